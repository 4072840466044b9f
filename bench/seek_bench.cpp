// Moves through a compressed movie of 3000 frames of 320 x 240 with the footage mix, where a
// move other than one frame forward decodes from the nearest checkpoint to its frame.
//
//   BM_SeekRandom: ReadFrame of frames drawn at random, after a first pass has decoded the
//     movie in order and left its checkpoints. Baseline: ReadFrame of the next frame in order
//     in the same movie, the fetch BM_Pipeline times. Target: ratio <= 10.
//   BM_SeekFirst: the first ReadFrame of a just-opened movie, of its last frame. Baseline:
//     decoding every frame of a just-opened movie in order (DecodeRange). Target: ratio <= 1.2.
//
// Both report the memory the checkpoints hold (checkpoint_MiB) and how many frames they keep;
// BM_SeekRandom also the heap allocations of its first pass after frame 0 (pass_allocations).

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "benchmarks.h"
#include "code_streams.h"
#include "session/movie_session.h"
#include "write/movie_writer.h"

namespace pelmora::bench {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::int32_t kFrames = 3000;
// Stored frames drawn; the movie repeats them. Each decodes to a new picture all the same, as
// its reference differs every time.
constexpr std::uint32_t kDrawnFrames = 256;

const std::vector<std::uint8_t>& SeekMovieBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::vector<std::uint8_t>> drawn;
        for (std::uint32_t i = 0; i < kDrawnFrames; ++i) {
            drawn.push_back(StoreCodes(MakeCodes(CodeMix::Footage, kWidth, kHeight, 700 + i),
                                       write::CodeStorage::Packed, 900 + i));
        }
        std::vector<std::vector<std::uint8_t>> stored;
        stored.reserve(kFrames);
        for (std::int32_t n = 0; n < kFrames; ++n) stored.push_back(drawn[n % kDrawnFrames]);
        write::XvdDraft draft;
        draft.width = kWidth;
        draft.height = kHeight;
        draft.compressMode = 1;
        draft.storedFrames = std::move(stored);
        return write::WriteXvd(draft);
    }();
    return bytes;
}

std::unique_ptr<MovieSession> OpenSeekMovie() {
    auto movie = MovieSession::OpenWithPoster(
        std::make_unique<MemoryFile>(SeekMovieBytes(), "seek"), [](const std::string&) {});
    if (!movie) throw std::runtime_error("the seek benchmark movie was refused");
    return movie;
}

void ReportCheckpoints(benchmark::State& state, const CheckpointStore& checkpoints) {
    state.counters["checkpoint_MiB"] = static_cast<double>(checkpoints.BytesHeld()) / (1 << 20);
    state.counters["checkpoints"] = static_cast<double>(checkpoints.StoredCount());
}

void SeekRandom(benchmark::State& state) {
    const std::unique_ptr<MovieSession> movie = OpenSeekMovie();
    FrameSource& source = movie->source();
    // The first pass; after its first frame, keeping checkpoints may take their block once.
    source.ReadFrame(0);
    const std::uint64_t allocationsBefore = AllocationCount();
    source.DecodeRange(1, kFrames - 1);
    state.counters["pass_allocations"] =
        static_cast<double>(AllocationCount() - allocationsBefore);
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> anyFrame(0, kFrames - 1);
    std::vector<std::int32_t> targets(4096);
    for (std::int32_t& target : targets) target = anyFrame(random);

    const double own = TimedLoop(state, [&](std::size_t i) {
        source.ReadFrame(targets[i % targets.size()]);
        benchmark::ClobberMemory();
    });
    std::int32_t next = targets[(state.iterations() - 1) % targets.size()];
    const double inOrder = MedianSecondsPerCall([&](std::size_t) {
        next = next + 1 < kFrames ? next + 1 : 0;
        source.ReadFrame(next);
        benchmark::ClobberMemory();
    });
    ReportRatio(state, own, inOrder);
    ReportCheckpoints(state, source.Checkpoints());
}

// Each iteration times both on a fresh frame source, as the open makes it, over the same
// movie and buffers: the seek as the iteration's time, the baseline beside it.
void SeekFirst(benchmark::State& state) {
    const std::unique_ptr<MovieSession> movie = OpenSeekMovie();
    auto pixels = std::make_unique<PixelTable>();
    BuildPixelTable(*pixels);
    CallTimes seeks;
    CallTimes inOrder;
    std::size_t checkpointBytes = 0;
    std::size_t checkpointCount = 0;
    for (auto _ : state) {
        {
            FrameSource fresh(movie->file(), movie->header(), movie->buffers(), *pixels);
            const auto start = Clock::now();
            fresh.DecodeRange(0, kFrames - 1);
            inOrder.Add(std::chrono::duration<double>(Clock::now() - start).count());
        }
        FrameSource fresh(movie->file(), movie->header(), movie->buffers(), *pixels);
        const auto start = Clock::now();
        fresh.ReadFrame(kFrames - 1);
        benchmark::ClobberMemory();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        seeks.Add(elapsed.count());
        state.SetIterationTime(elapsed.count());
        checkpointBytes = fresh.Checkpoints().BytesHeld();
        checkpointCount = fresh.Checkpoints().StoredCount();
    }
    state.counters["median_us"] = seeks.Median() * 1e6;
    ReportRatio(state, seeks.Median(), inOrder.Median());
    state.counters["checkpoint_MiB"] = static_cast<double>(checkpointBytes) / (1 << 20);
    state.counters["checkpoints"] = static_cast<double>(checkpointCount);
}

}  // namespace

void RegisterSeekBenchmarks() {
    benchmark::RegisterBenchmark("BM_SeekRandom/footage/320x240x3000", SeekRandom)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SeekFirst/footage/320x240x3000", SeekFirst)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
}

}  // namespace pelmora::bench
