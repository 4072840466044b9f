#pragma once

// What every benchmark of pelmora-bench shares: per-iteration timing, the baselines measured in
// the same repetition, and a count of heap allocations.
//
// Ratios: every benchmark but BM_Memcpy times each of its iterations and then, in the same
// repetition, times its baseline (a std::memcpy of a given size, or the reference pipeline)
// call by call, and reports ratio = the median time of one of its iterations / the median time
// of one baseline call. Both are measured within a second of each other, and medians of single
// calls leave out the calls during which another process had the core, so the ratio holds on a
// busy machine; --benchmark_repetitions=N and the median of the N ratios take care of the rest.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::bench {

// Heap allocations made by this process so far (operator new of every form).
std::uint64_t AllocationCount();

using Clock = std::chrono::steady_clock;

// Robust time per call: the median of the durations of single calls, each timed on its own, so
// that a call during which another process had the core does not count more than once. Keeps
// the durations of the last kCapacity calls; storage is taken once, before any timing.
class CallTimes {
public:
    static constexpr std::size_t kCapacity = 1 << 16;

    CallTimes() : seconds_(kCapacity) {}
    void Add(double seconds) {
        seconds_[count_ % kCapacity] = seconds;
        ++count_;
    }
    std::size_t Count() const { return count_; }
    double Median() {
        const std::size_t size = std::min(count_, kCapacity);
        if (size == 0) return 0.0;
        const auto middle = seconds_.begin() + static_cast<std::ptrdiff_t>(size / 2);
        std::nth_element(seconds_.begin(), middle,
                         seconds_.begin() + static_cast<std::ptrdiff_t>(size));
        return *middle;
    }

private:
    std::vector<double> seconds_;
    std::size_t count_ = 0;
};

// Runs the benchmark loop, timing every iteration on its own as well (the library's Time
// column is the mean over the loop), and returns the median seconds per iteration. iteration(i)
// does one iteration; i counts from 0, so inputs can be rotated with i % count. Fails the benchmark
// when an iteration allocated.
template <typename Iteration>
double TimedLoop(benchmark::State& state, Iteration&& iteration) {
    CallTimes times;
    std::size_t index = 0;
    const std::uint64_t allocationsBefore = AllocationCount();
    for (auto _ : state) {
        const auto start = Clock::now();
        iteration(index++);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        times.Add(elapsed.count());
    }
    const std::uint64_t allocations = AllocationCount() - allocationsBefore;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) state.SkipWithError("the frame path allocated");
    state.counters["median_us"] = times.Median() * 1e6;
    return times.Median();
}

// The median seconds of one iteration of own and of one call of its peer, timed in turn.
struct PairedMedians {
    double own = 0.0;
    double peer = 0.0;
};

// TimedLoop for own, with a call of peer timed after every iteration: both see the same states
// of the machine, whose speed on a shared host may drift by a third within seconds, so their
// ratio holds where two loops timed one after the other would not. The library's Time column
// covers both. Fails the benchmark when an iteration of own allocated.
template <typename Own, typename Peer>
PairedMedians TimedPairLoop(benchmark::State& state, Own&& own, Peer&& peer) {
    for (std::size_t i = 0; i < 4; ++i) peer(i);
    CallTimes ownTimes;
    CallTimes peerTimes;
    std::size_t index = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t allocationsBefore = AllocationCount();
        const auto start = Clock::now();
        own(index);
        const auto middle = Clock::now();
        allocations += AllocationCount() - allocationsBefore;
        peer(index++);
        const auto end = Clock::now();
        ownTimes.Add(std::chrono::duration<double>(middle - start).count());
        peerTimes.Add(std::chrono::duration<double>(end - middle).count());
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) state.SkipWithError("the frame path allocated");
    state.counters["median_us"] = ownTimes.Median() * 1e6;
    return {ownTimes.Median(), peerTimes.Median()};
}

// Median seconds per call of call(i), timed call by call as TimedLoop does, over at least 200
// calls and 20 ms after a few calls of warm-up.
template <typename Call>
double MedianSecondsPerCall(Call&& call) {
    for (std::size_t i = 0; i < 4; ++i) call(i);
    CallTimes times;
    const auto begin = Clock::now();
    std::size_t index = 4;
    while (times.Count() < 200 || Clock::now() - begin < std::chrono::milliseconds(20)) {
        const auto start = Clock::now();
        call(index++);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        times.Add(elapsed.count());
    }
    return times.Median();
}

// Median seconds per std::memcpy of bytes bytes between two buffers that stay warm.
double MemcpySecondsPerCall(std::size_t bytes);

// Sets the counters "ratio" (own / baseline) and "baseline_us".
void ReportRatio(benchmark::State& state, double ownSeconds, double baselineSeconds);

// Deterministic random bytes.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed);

}  // namespace pelmora::bench
