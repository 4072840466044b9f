/*
 * Counts heap allocations by replacing the global operator new and delete, and provides the memcpy
 * baseline, the ratio counters and seeded random bytes. Each allocation bumps one process-wide
 * counter, which the timing loops read before and after the timed code, so an allocation on
 * another thread in that span counts too.
 */
#include "bench_support.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>

namespace {

// Constant-initialized, so allocations made by other static initializers already find it ready.
// Relaxed order is enough because no other data is published through the count.
std::atomic<std::uint64_t> allocations{0};

void* Allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    // A size of 100 with alignment 64 was rounded to 128. Size 0 rounds to 0 and takes one full
    // alignment unit instead.
    if (void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return block;
    throw std::bad_alloc();
}

}  // namespace

// Counting replacements of the global allocation functions. The nothrow and array forms of the
// standard library forward to these two.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
// free releases blocks from malloc and aligned_alloc alike, so the delete forms need neither size
// nor alignment.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace pelmora::bench {

std::uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

double MemcpySecondsPerCall(std::size_t bytes) {
    // One pair of buffers per size, kept for the whole run so the baseline copies warm memory
    // as the kernels do.
    static std::map<std::size_t, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>>
        buffers;
    // The first call for a size creates an empty pair, which the size test below then fills; later
    // calls reuse it.
    auto& pair = buffers[bytes];
    if (pair.first.size() != bytes) {
        pair.first = RandomBytes(bytes, 1);
        pair.second.assign(bytes, 0);
    }
    std::uint8_t* destination = pair.second.data();
    const std::uint8_t* source = pair.first.data();
    return MedianSecondsPerCall([&](std::size_t) {
        std::memcpy(destination, source, bytes);
        // Makes the copied bytes count as observed; otherwise the copy could be optimized away,
        // since nothing reads the destination.
        benchmark::ClobberMemory();
    });
}

void ReportRatio(benchmark::State& state, double ownSeconds, double baselineSeconds) {
    // 30 us against a baseline of 20 us gives 1.5; a baseline of zero reports 0 instead of
    // dividing by it.
    state.counters["ratio"] = baselineSeconds > 0 ? ownSeconds / baselineSeconds : 0.0;
    state.counters["baseline_us"] = baselineSeconds * 1e6;
}

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    // Keeps the top 8 of the generator's 32 bits. The standard fixes the mt19937 sequence, so a
    // seed gives the same bytes on every platform.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
    return bytes;
}

}  // namespace pelmora::bench
