#include "support/alloc_guard.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVIX_SANITIZER_ALLOCATOR 1
#else
#define TAVIX_SANITIZER_ALLOCATOR 0
#endif

namespace {

#if defined(_WIN32)
// The thread's state in the system's own thread-local slots: the compiler's thread_local allocates
// with malloc on a thread's first use, which would call back into the counting below. The slots are
// made at first use without a guarded static (whose guard may allocate too).
class ThreadSlot {
public:
    std::size_t get() { return reinterpret_cast<std::size_t>(::TlsGetValue(index())); }
    void set(std::size_t v) { ::TlsSetValue(index(), reinterpret_cast<void*>(v)); }

private:
    DWORD index() {
        DWORD current = mIndex.load(std::memory_order_acquire);
        if (current != TLS_OUT_OF_INDEXES) return current;
        const DWORD made = ::TlsAlloc();
        if (!mIndex.compare_exchange_strong(current, made, std::memory_order_acq_rel)) {
            ::TlsFree(made);
            return current;
        }
        return made;
    }
    std::atomic<DWORD> mIndex{TLS_OUT_OF_INDEXES};
};
ThreadSlot sArmed, sAllocations, sFrees;
ThreadSlot& armedSlot() {
    return sArmed;
}
ThreadSlot& allocationsSlot() {
    return sAllocations;
}
ThreadSlot& freesSlot() {
    return sFrees;
}
bool armed() {
    return armedSlot().get() != 0;
}
void setArmed(bool on) {
    armedSlot().set(on ? 1 : 0);
}
std::size_t allocations() {
    return allocationsSlot().get();
}
std::size_t frees() {
    return freesSlot().get();
}
void resetCounts() {
    allocationsSlot().set(0);
    freesSlot().set(0);
}
void countAllocation() {
    if (armed()) allocationsSlot().set(allocations() + 1);
}
void countFree(const void* p) {
    if (p && armed()) freesSlot().set(frees() + 1);
}
#else
// Initial-exec thread-local state: reading it takes no allocation, so the malloc family may use it.
thread_local bool tArmed = false;
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tFrees = 0;

bool armed() {
    return tArmed;
}
void setArmed(bool on) {
    tArmed = on;
}
std::size_t allocations() {
    return tAllocations;
}
std::size_t frees() {
    return tFrees;
}
void resetCounts() {
    tAllocations = 0;
    tFrees = 0;
}
void countAllocation() {
    if (armed()) ++tAllocations;
}
void countFree(const void* p) {
    if (p && armed()) ++tFrees;
}
#endif

// C++ allocations go to the C allocator, where they are counted with every other allocation.
#if defined(_WIN32)
// Over-aligned blocks are cut from malloc's (the runtime's _aligned_malloc is reached through the
// import table, which the wrapping does not see), with the block's own address just before them.
void* allocateAligned(std::size_t size, std::size_t alignment) {
    void* raw = std::malloc(size + alignment + sizeof(void*));
    if (raw == nullptr) return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + alignment - 1) &
                              ~(std::uintptr_t(alignment) - 1);
    reinterpret_cast<void**>(at)[-1] = raw;
    return reinterpret_cast<void*>(at);
}
void releaseAligned(void* p) {
    if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}
#else
void* allocateAligned(std::size_t size, std::size_t alignment) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
}
void releaseAligned(void* p) {
    std::free(p);
}
#endif

void* allocate(std::size_t size, std::size_t alignment) {
    if (size == 0) size = 1;
    return alignment <= alignof(std::max_align_t) ? std::malloc(size) : allocateAligned(size, alignment);
}

void release(void* p) {
    std::free(p);
}

void releaseOverAligned(void* p, std::align_val_t alignment) {
    if (static_cast<std::size_t>(alignment) <= alignof(std::max_align_t)) return release(p);
    releaseAligned(p);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

// The C allocator. Libraries on the audio path (the transform, the C library) allocate with the
// malloc family, not with operator new, so that family is watched too: in the sanitizer builds
// through the sanitizer's allocator hooks, elsewhere by replacing the family with functions that
// count and hand the call to the C library's allocator.
#if TAVIX_SANITIZER_ALLOCATOR
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));

namespace {
void onMalloc(const volatile void*, std::size_t) {
    countAllocation();
}
void onFree(const volatile void* p) {
    countFree(const_cast<const void*>(p));
}
const bool sHooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
} // namespace
#elif defined(_WIN32)
// Windows: the C runtime's allocator lives in a system DLL. The test programs are linked with the
// linker's --wrap for malloc, calloc, realloc and free (tests/CMakeLists.txt), so that every call from
// code linked into them (ours, the C++ library, GoogleTest) comes here first; calls made inside the
// system's DLLs, and the runtime's functions declared for import only (_aligned_malloc, _strdup), are
// not seen.
extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);

void* __wrap_malloc(std::size_t size) {
    countAllocation();
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, std::size_t size) {
    countAllocation();
    return __real_realloc(p, size);
}
void __wrap_free(void* p) {
    countFree(p);
    __real_free(p);
}
} // extern "C"
#else
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    // Growing, shrinking, allocating (p null) or freeing (size 0) alike: the heap is touched.
    countAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) {
    countFree(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    countAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) {
    countAllocation();
    return __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}
} // extern "C"
#endif

void* operator new(std::size_t n) {
    return allocateOrThrow(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n) {
    return allocateOrThrow(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t a) noexcept {
    releaseOverAligned(p, a);
}
void operator delete[](void* p, std::align_val_t a) noexcept {
    releaseOverAligned(p, a);
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    releaseOverAligned(p, a);
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    releaseOverAligned(p, a);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace tavix::test {

bool allocGuardSeesTheMallocFamily() {
#if TAVIX_SANITIZER_ALLOCATOR
    return sHooksInstalled;
#else
    return true;
#endif
}

void armAllocGuard() {
    resetCounts();
    setArmed(true);
}

AllocCounts disarmAllocGuard() {
    setArmed(false);
    return {allocations(), frees()};
}

AllocGuard::AllocGuard() {
    armAllocGuard();
}

AllocGuard::~AllocGuard() {
    if (mArmed) check();
}

AllocCounts AllocGuard::check() {
    mArmed = false;
    const AllocCounts counts = disarmAllocGuard();
    EXPECT_TRUE(counts.allocations == 0 && counts.frees == 0)
        << "memory was allocated " << counts.allocations << " times and freed " << counts.frees
        << " times on this thread while the guard was armed";
    return counts;
}

} // namespace tavix::test
