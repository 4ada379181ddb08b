/*
 * Replaces the program's global new and delete with versions built on malloc and free, and counts
 * the allocations of a thread that holds a Counting object. That object switches a thread-local
 * flag, which both allocate helpers test before adding to one shared total. The count is the total
 * now less the total at construction, so frees never lower it.
 */
#include "CountedNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> gAllocations{0};
// Only the thread that asked counts, and only while asked to.
thread_local bool tCounting = false;

void* allocate(std::size_t n) {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al) {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t a = static_cast<std::size_t>(al);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at 16 become
    // 32. Zero stays zero and is replaced by one alignment unit below.
    std::size_t size = (n + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, size ? size : a)) return p;
    throw std::bad_alloc();
}
} // namespace

namespace bench {
Counting::Counting() : start_(gAllocations.load()) { tCounting = true; }
Counting::~Counting() { tCounting = false; }
long long Counting::made() const { return gAllocations.load() - start_; }
} // namespace bench

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
// Memory from aligned_alloc is released with free just like malloc's, so the sized and aligned
// forms need nothing of their own.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
