/*
 * POSIX mapping of the flock registry through Boost.Interprocess: the shared segment is opened
 * read-only, swapped for this user's own segment when another user owns it, checked for size, and
 * its header checked for magic and version. Any interprocess exception, such as a segment that
 * does not exist, makes map() answer false.
 */
#include "host/registry_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

namespace tavix::host {

namespace bip = boost::interprocess;

struct RegistryProbe::Mapping {
    bip::shared_memory_object object;
    bip::mapped_region region;
};

RegistryProbe::RegistryProbe() = default;
RegistryProbe::~RegistryProbe() = default;

bool RegistryProbe::map() {
    mRegistry = nullptr;
    mMapping.reset();
    try {
        auto mapping = std::make_unique<Mapping>();
        mapping->object = bip::shared_memory_object(bip::open_only, kFlockRegistryName, bip::read_only);
        // The instances of this user meet in a segment of their own when the shared one is another
        // user's.
        struct stat st {};
        // The owner comes from fstat on the open handle; when fstat fails the shared segment is
        // kept.
        if (::fstat(mapping->object.get_mapping_handle().handle, &st) == 0 && st.st_uid != ::geteuid()) {
            const std::string own =
                userSegmentName(kFlockRegistryName, static_cast<std::uint32_t>(::geteuid()));
            // Move-assigning replaces the other user's segment, which is released, with this
            // user's.
            mapping->object = bip::shared_memory_object(bip::open_only, own.c_str(), bip::read_only);
        }
        bip::offset_t size = 0;
        if (!mapping->object.get_size(size) || size < static_cast<bip::offset_t>(sizeof(FlockRegistry)))
            return false;
        // Only the registry's size is mapped, from offset zero, after the size check above.
        mapping->region = bip::mapped_region(mapping->object, bip::read_only, 0, sizeof(FlockRegistry));
        const auto* registry = static_cast<const FlockRegistry*>(mapping->region.get_address());
        if (shmLoad(registry->magic) != kFlockMagic || shmLoad(registry->version) != kFlockRegistryVersion)
            return false;
        mMapping = std::move(mapping);
        mRegistry = registry;
        return true;
    } catch (const bip::interprocess_exception&) {
        // Failures before the move leave mMapping null and mRegistry null, so mapped() stays
        // false.
        return false;
    }
}

} // namespace tavix::host
