/*
 * Keeps the classes a module registers and answers a host's questions about them, narrowing or
 * converting the stored PClassInfo2 record for the older and the UTF-16 info forms. createInstance
 * finds a class by its id, builds it through the registered function and hands out only the
 * interface asked for. The factory counts its own references; its last release deletes it and,
 * under the module mutex, clears the module's kept pointer, so AcquireModuleFactory can only share
 * a factory that is still alive. A host context given to it is held with one reference until it is
 * replaced or the factory goes away.
 */
#include "platform/iplug/iplug_vst3_factory.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/iplug/iplug_vst3_support.h"

namespace iplug {

using namespace vst3;

namespace {

// The module's factory and the lock that keeps handing it out and forgetting it apart.
std::mutex& moduleFactoryMutex() {
    static std::mutex sMutex;
    return sMutex;
}

// Read and written only under moduleFactoryMutex. It holds no reference of its own: the factory
// lives on the references of those that acquired it, and release clears this pointer when the
// count reaches zero.
VST3Factory* sModuleFactory = nullptr;

void copyUtf16(char16* out, std::size_t capacity, const char* text) {
    Utf8ToUtf16(text, out, capacity);
}

} // namespace

VST3Factory::VST3Factory(const PFactoryInfo& info) : mInfo(info) {}

VST3Factory::~VST3Factory() {
    if (mHostContext) CallHost(mHostContext, &FUnknown::release);
}

void VST3Factory::RegisterClass(const PClassInfo2& info, CreateFunc create, void* context) {
    mClasses.push_back({info, create, context});
}

tresult VST3Factory::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // One IPluginFactory3 pointer answers all four ids, because in the VST3 interfaces each of
    // these derives from the one before it.
    if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IPluginFactory::iid) ||
        tuidEqual(iid, IPluginFactory2::iid) || tuidEqual(iid, IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 VST3Factory::addRef() {
    return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 VST3Factory::release() {
    return CallGuarded<uint32>(1, [&]() -> uint32 {
        std::unique_lock<std::mutex> lock(moduleFactoryMutex());
        // Counted down while holding the same lock AcquireModuleFactory holds when it adds a
        // reference, so a factory whose count has reached zero can no longer be handed out.
        const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            if (sModuleFactory == this) sModuleFactory = nullptr;
            // The lock is dropped before the delete, so the destructor's release of the host
            // context runs without it.
            lock.unlock();
            delete this;
        }
        return left;
    });
}

tresult VST3Factory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = mInfo;
    return kResultOk;
}

int32 VST3Factory::countClasses() {
    return static_cast<int32>(mClasses.size());
}

tresult VST3Factory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = mClasses[static_cast<std::size_t>(index)].info;
    *info = PClassInfo{};
    copyTuid(info->cid, c.cid);
    info->cardinality = c.cardinality;
    CopyFixedString(info->category, sizeof info->category, c.category);
    CopyFixedString(info->name, sizeof info->name, c.name);
    return kResultOk;
}

tresult VST3Factory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = mClasses[static_cast<std::size_t>(index)].info;
    return kResultOk;
}

tresult VST3Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
        const PClassInfo2& c = mClasses[static_cast<std::size_t>(index)].info;
        // The fixed fields need not be terminated: bound every read by the field.
        char text[PClassInfo2::kSubCategoriesSize + 1];
        // Every call overwrites the one buffer, so each result is used within its own statement
        // before the next call. Example: a name field full to its last byte with no zero comes
        // back as those bytes plus a terminator.
        const auto field = [&text](const char* src, std::size_t size) {
            CopyFixedString(text, size + 1, std::string(src, ::strnlen(src, size)).c_str());
            return text;
        };
        *info = PClassInfoW{};
        copyTuid(info->cid, c.cid);
        info->cardinality = c.cardinality;
        CopyFixedString(info->category, sizeof info->category, field(c.category, sizeof c.category));
        // Converted to UTF-16 within the name's units; a character that would not fit whole is
        // left out.
        copyUtf16(info->name, PClassInfo::kNameSize, field(c.name, sizeof c.name));
        info->classFlags = c.classFlags;
        CopyFixedString(info->subCategories, sizeof info->subCategories,
                        field(c.subCategories, sizeof c.subCategories));
        copyUtf16(info->vendor, PClassInfoW::kVendorSize, field(c.vendor, sizeof c.vendor));
        copyUtf16(info->version, PClassInfoW::kVersionSize, field(c.version, sizeof c.version));
        copyUtf16(info->sdkVersion, PClassInfoW::kVersionSize, field(c.sdkVersion, sizeof c.sdkVersion));
        return kResultOk;
    });
}

tresult VST3Factory::createInstance(FIDString cid, FIDString interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    const ClassEntry* entry = nullptr;
    // The loop keeps the last match, so a class id registered twice creates from the later entry.
    for (const ClassEntry& c : mClasses) {
        if (tuidEqual(cid, c.info.cid)) entry = &c;
    }
    if (!entry || !entry->create) return kNoInterface;

    FUnknown* instance = nullptr;
    try {
        instance = entry->create(entry->context);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
    // A create function that answers null without throwing counts as running out of memory.
    if (!instance) return kOutOfMemory;

    // The new object answers the asked interface with a reference of its own; the creation's
    // reference is then given up, so an object without that interface goes away again.
    void* found = nullptr;
    const tresult result = instance->queryInterface(interfaceId, &found);
    instance->release();
    // A queryInterface that claims success but yields null answers kNoInterface; any other failure
    // is passed on as the object answered it.
    if (result != kResultOk || !found) return result == kResultOk ? kNoInterface : result;
    *obj = found;
    return kResultOk;
}

tresult VST3Factory::setHostContext(FUnknown* context) {
    if (context == mHostContext) return kResultOk;
    if (context) CallHost(context, &FUnknown::addRef);
    if (mHostContext) CallHost(mHostContext, &FUnknown::release);
    mHostContext = context;
    return kResultOk;
}

IPluginFactory* AcquireModuleFactory(VST3Factory* (*make)()) noexcept {
    try {
        {
            std::lock_guard<std::mutex> lock(moduleFactoryMutex());
            if (sModuleFactory) {
                sModuleFactory->addRef();
                return sModuleFactory;
            }
        }
        // Made outside the lock (a failed make releases what it made, which takes the lock).
        VST3Factory* made = make ? make() : nullptr;
        if (!made) return nullptr;
        VST3Factory* kept = nullptr;
        {
            std::lock_guard<std::mutex> lock(moduleFactoryMutex());
            if (!sModuleFactory) {
                // The made factory's one reference goes to this caller; the kept pointer adds
                // none, as in the shared case above.
                sModuleFactory = made;
                return made;
            }
            // Another thread made one meanwhile: share that one and drop this.
            sModuleFactory->addRef();
            kept = sModuleFactory;
        }
        // Released outside the lock, since release takes the same non-recursive mutex and, at
        // zero, deletes the factory.
        made->release();
        return kept;
    } catch (...) {
        // Any exception, such as a mutex that fails to lock or a throwing make, answers null.
        return nullptr;
    }
}

} // namespace iplug
