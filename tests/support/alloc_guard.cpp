#include "support/alloc_guard.h"

#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

namespace {

thread_local bool tArmed = false;
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tFrees = 0;

void* allocate(std::size_t size, std::size_t alignment) {
    if (tArmed) ++tAllocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    return p;
}

void release(void* p) {
    if (!p) return;
    if (tArmed) ++tFrees;
    std::free(p);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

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
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace tavix::test {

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
