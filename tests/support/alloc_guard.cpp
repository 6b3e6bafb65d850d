#include "support/alloc_guard.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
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

// Initial-exec thread-local state: reading it takes no allocation, so the malloc family may use it.
thread_local bool tArmed = false;
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tFrees = 0;

void countAllocation() {
    if (tArmed) ++tAllocations;
}

void countFree(const void* p) {
    if (p && tArmed) ++tFrees;
}

#if defined(_WIN32)
// The C runtime's allocator lives in a system DLL and is not replaced: operator new and delete count
// their own calls. Over-aligned blocks come from _aligned_malloc and must go back to _aligned_free.
constexpr bool kOperatorsCount = true;
void* allocateAligned(std::size_t size, std::size_t alignment) {
    return _aligned_malloc(size, alignment);
}
void releaseAligned(void* p) {
    _aligned_free(p);
}
#else
// C++ allocations go to the C allocator, where they are counted with every other allocation.
constexpr bool kOperatorsCount = false;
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
    if (kOperatorsCount) countAllocation();
    return alignment <= alignof(std::max_align_t) ? std::malloc(size) : allocateAligned(size, alignment);
}

void release(void* p) {
    if (kOperatorsCount) countFree(p);
    std::free(p);
}

void releaseOverAligned(void* p, std::align_val_t alignment) {
    if (static_cast<std::size_t>(alignment) <= alignof(std::max_align_t)) return release(p);
    if (kOperatorsCount) countFree(p);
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
#elif !defined(_WIN32)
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
    return !kOperatorsCount;
#endif
}

void armAllocGuard() {
    tAllocations = 0;
    tFrees = 0;
    tArmed = true;
}

AllocCounts disarmAllocGuard() {
    tArmed = false;
    return {tAllocations, tFrees};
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
