/*
 * Windows mapping of the flock registry through Boost.Interprocess: a named section in the
 * session's Local namespace is opened read-only and mapped at the registry's size in one step,
 * then its header checked for magic and version.
 */
#include "host/registry_probe.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/windows_shared_memory.hpp>

namespace tavix::host {

namespace bip = boost::interprocess;

struct RegistryProbe::Mapping {
    // Members are built in declaration order, so the object is open before the region maps it;
    // either failing throws from the constructor.
    explicit Mapping(const std::string& name)
        : object(bip::open_only, name.c_str(), bip::read_only),
          region(object, bip::read_only, 0, sizeof(FlockRegistry)) {}
    bip::windows_shared_memory object;
    bip::mapped_region region;
};

RegistryProbe::RegistryProbe() = default;
RegistryProbe::~RegistryProbe() = default;

bool RegistryProbe::map() {
    mRegistry = nullptr;
    mMapping.reset();
    try {
        // A section smaller than the registry cannot be mapped at its size: the mapping throws.
        auto mapping = std::make_unique<Mapping>(std::string("Local\\") + kFlockRegistryName);
        const auto* registry = static_cast<const FlockRegistry*>(mapping->region.get_address());
        // A section that maps but carries another magic or version is released when the local
        // unique_ptr goes out of scope.
        if (shmLoad(registry->magic) != kFlockMagic || shmLoad(registry->version) != kFlockRegistryVersion)
            return false;
        mMapping = std::move(mapping);
        mRegistry = registry;
        return true;
    } catch (const bip::interprocess_exception&) {
        // A missing section and one too small both land here.
        return false;
    }
}

} // namespace tavix::host
