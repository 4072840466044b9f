// Moves through compressed movies, where a move other than one frame forward decodes from the
// nearest checkpoint or frame that reads no reference to its frame.
//
//   BM_SeekRandom: ReadFrame of frames drawn at random, after a first pass has decoded the
//     movie in order and left its checkpoints. Baseline: ReadFrame of the next frame in order
//     in the same movie, the fetch BM_Pipeline times. Target: ratio <= 10. Movies: 3000 frames
//     of 320 x 240 with the footage mix (no keyframes); testsrc2 (ffmpeg) encoded by pelmora-cli
//     with a keyframe every 256 frames, 3000 frames of 1920 x 1080 and 1200 of 3840 x 2160,
//     made once per run in a temporary folder (skipped without ffmpeg or pelmora-cli beside
//     this program). Reports the frames each seek reads (frames_per_seek_p90, target <= 64 for
//     the testsrc2 movies, and the median) and the milliseconds of a seek (seek_ms_p90).
//   BM_SeekFirst: the first ReadFrame of a just-opened movie, of its last frame. Baseline:
//     decoding every frame of a just-opened movie in order (DecodeRange). Target: ratio <= 1.2
//     for the footage movie; for 18000 frames of 640 x 480 mostly still pictures with a
//     keyframe every 256 frames, ratio <= 0.05 and at most 512 frames read (frames_read, code
//     streams read included; random_frames_read: the most a random seek after it reads).
//
// Both report the memory the checkpoints hold (checkpoint_MiB) and how many frames they keep;
// BM_SeekRandom also the heap allocations of its first pass after frame 0 (pass_allocations).

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "benchmarks.h"
#include "code_streams.h"
#include "fixtures/movie_writer.h"
#include "session/movie_session.h"
#include "write/frame_encoder.h"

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
        fixtures::XvdDraft draft;
        draft.width = kWidth;
        draft.height = kHeight;
        draft.compressMode = 1;
        draft.storedFrames = std::move(stored);
        return fixtures::WriteXvd(draft);
    }();
    return bytes;
}

// The movie file, counting the seeks: every frame read, code streams included, starts with one.
class CountingFile final : public File {
public:
    explicit CountingFile(std::unique_ptr<File> inner)
        : File(inner->name()), inner_(std::move(inner)) {}

    std::uint64_t seeks = 0;

    bool isOpen() const override { return inner_->isOpen(); }
    void seek(std::int64_t offset) override {
        ++seeks;
        inner_->seek(offset);
    }
    std::int64_t position() const override { return inner_->position(); }
    std::int64_t size() const override { return inner_->size(); }
    std::size_t readUpTo(void* destination, std::size_t count) override {
        return inner_->readUpTo(destination, count);
    }
    void write(const void* source, std::size_t count) override { inner_->write(source, count); }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<File> inner_;
};

struct CountedMovie {
    std::unique_ptr<MovieSession> session;
    CountingFile* file = nullptr;
};

CountedMovie OpenCounted(std::unique_ptr<File> bytes) {
    auto counting = std::make_unique<CountingFile>(std::move(bytes));
    CountingFile* file = counting.get();
    auto movie = MovieSession::OpenWithPoster(std::move(counting), [](const std::string&) {});
    if (!movie) {
        throw std::runtime_error("a seek benchmark movie was refused: " + movie.refusal().message);
    }
    return {movie.TakeSession(), file};
}

std::unique_ptr<MovieSession> OpenSeekMovie() {
    return OpenCounted(std::make_unique<MemoryFile>(SeekMovieBytes(), "seek")).session;
}

// 18000 frames of 640 x 480, as still as the demo's: a picture that stays, with a small block
// moving across it. A keyframe every 256 frames; the frames between are stored against the one
// before. One cycle of 256 stored frames is encoded and repeated: frame 256k + i decodes from
// frame 256k + i - 1 as frame i does from frame i - 1.
constexpr int kStillWidth = 640;
constexpr int kStillHeight = 480;
constexpr std::int32_t kStillFrames = 18000;
constexpr int kKeyframeSpacing = 256;

const std::vector<std::uint8_t>& StillMovieBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        const fixtures::Pixels still = fixtures::TestPattern(kStillWidth, kStillHeight, 0);
        write::FrameEncoder encoder(kStillWidth, kStillHeight, write::CodeStorage::Packed);
        std::vector<std::vector<std::uint8_t>> cycle;
        fixtures::Pixels previous;
        for (int i = 0; i < kKeyframeSpacing; ++i) {
            fixtures::Pixels picture = still;
            const int left = 2 * i % (kStillWidth - 32);
            for (int y = 200; y < 232; ++y) {
                for (int x = left; x < left + 32; ++x) {
                    picture[static_cast<std::size_t>(y) * kStillWidth + x] =
                        static_cast<std::uint16_t>(0xF800 + 64 * i);
                }
            }
            const auto stored = encoder.Encode(picture.data(), i == 0 ? nullptr : previous.data());
            cycle.emplace_back(stored.begin(), stored.end());
            previous = std::move(picture);
        }
        fixtures::XvdDraft draft;
        draft.width = kStillWidth;
        draft.height = kStillHeight;
        draft.compressMode = 1;
        std::vector<std::vector<std::uint8_t>> stored(kStillFrames);
        for (std::int32_t n = 0; n < kStillFrames; ++n) stored[n] = cycle[n % kKeyframeSpacing];
        draft.storedFrames = std::move(stored);
        return fixtures::WriteXvd(draft);
    }();
    return bytes;
}

// A testsrc2 movie encoded by pelmora-cli with a keyframe every 256 frames, made once per run;
// an empty path when ffmpeg or pelmora-cli is missing or fails.
std::string TestsrcMovie(int width, int height, int frames) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("pelmora-seek-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(folder); });
        return path;
    }();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto movie = folder / ("testsrc2-" + size + ".xvd");
    if (std::filesystem::exists(movie)) return movie.string();
    const auto cli = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pelmora-cli";
    const auto clip = folder / ("testsrc2-" + size + ".mkv");
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                             ":rate=30 -frames:v " + std::to_string(frames) + " -c:v ffv1 '" +
                             clip.string() + "' && '" + cli.string() +
                             "' encode --keyframes 256 --out '" + movie.string() + "' '" +
                             clip.string() + "' >/dev/null";
    const bool made = std::filesystem::exists(cli) && std::system(make.c_str()) == 0;
    std::filesystem::remove(clip);
    return made ? movie.string() : std::string();
}

// The value below which a share p of values lie.
double Quantile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

void ReportCheckpoints(benchmark::State& state, const CheckpointStore& checkpoints) {
    state.counters["checkpoint_MiB"] = static_cast<double>(checkpoints.BytesHeld()) / (1 << 20);
    state.counters["checkpoints"] = static_cast<double>(checkpoints.StoredCount());
}

// Random seeks after a first pass over movie, as BM_SeekRandom times them.
void SeekRandomIn(benchmark::State& state, const CountedMovie& movie) {
    FrameSource& source = movie.session->source();
    const std::int32_t frames = movie.session->info().LastFrame + 1;
    // The first pass; after its first frame, keeping checkpoints may take their block once.
    source.ReadFrame(0);
    const std::uint64_t allocationsBefore = AllocationCount();
    source.DecodeRange(1, frames - 1);
    state.counters["pass_allocations"] = static_cast<double>(AllocationCount() - allocationsBefore);
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> anyFrame(0, frames - 1);
    std::vector<std::int32_t> targets(4096);
    for (std::int32_t& target : targets) target = anyFrame(random);

    std::vector<double> framesRead;
    std::vector<double> seekSeconds;
    framesRead.reserve(targets.size());  // the timed loop must not allocate
    seekSeconds.reserve(targets.size());
    const double own = TimedLoop(state, [&](std::size_t i) {
        const std::uint64_t before = movie.file->seeks;
        const auto start = Clock::now();
        source.ReadFrame(targets[i % targets.size()]);
        benchmark::ClobberMemory();
        if (framesRead.size() < targets.size()) {
            seekSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            framesRead.push_back(static_cast<double>(movie.file->seeks - before));
        }
    });
    std::int32_t next = targets[(state.iterations() - 1) % targets.size()];
    const double inOrder = MedianSecondsPerCall([&](std::size_t) {
        next = next + 1 < frames ? next + 1 : 0;
        source.ReadFrame(next);
        benchmark::ClobberMemory();
    });
    ReportRatio(state, own, inOrder);
    ReportCheckpoints(state, source.Checkpoints());
    state.counters["frames_per_seek_p90"] = Quantile(framesRead, 0.9);
    state.counters["frames_per_seek_median"] = Quantile(framesRead, 0.5);
    state.counters["seek_ms_p90"] = Quantile(seekSeconds, 0.9) * 1e3;
    state.counters["seek_ms_median"] = Quantile(seekSeconds, 0.5) * 1e3;
}

void SeekRandom(benchmark::State& state) {
    SeekRandomIn(state, OpenCounted(std::make_unique<MemoryFile>(SeekMovieBytes(), "seek")));
}

void SeekRandomTestsrc(benchmark::State& state, int width, int height, int frames) {
    const std::string path = TestsrcMovie(width, height, frames);
    if (path.empty()) {
        state.SkipWithError("no testsrc2 movie: ffmpeg or pelmora-cli is missing");
        return;
    }
    SeekRandomIn(state, OpenCounted(DiskFile::openReadOnly(path)));
}

// End on a just-opened long still movie, then a random seek: the frames read, against
// decoding the whole movie.
void SeekFirstStill(benchmark::State& state) {
    CallTimes seeks;
    CallTimes inOrder;
    double framesRead = 0;
    double randomFramesRead = 0;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> anyFrame(0, kStillFrames - 1);
    for (auto _ : state) {
        {
            const CountedMovie movie =
                OpenCounted(std::make_unique<MemoryFile>(StillMovieBytes(), "still"));
            const auto start = Clock::now();
            movie.session->source().DecodeRange(0, kStillFrames - 1);
            inOrder.Add(std::chrono::duration<double>(Clock::now() - start).count());
        }
        const CountedMovie movie =
            OpenCounted(std::make_unique<MemoryFile>(StillMovieBytes(), "still"));
        const std::uint64_t before = movie.file->seeks;
        const auto start = Clock::now();
        movie.session->source().ReadFrame(kStillFrames - 1);
        benchmark::ClobberMemory();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        seeks.Add(elapsed.count());
        state.SetIterationTime(elapsed.count());
        framesRead = std::max(framesRead, static_cast<double>(movie.file->seeks - before));
        const std::uint64_t beforeRandom = movie.file->seeks;
        movie.session->source().ReadFrame(anyFrame(random));
        randomFramesRead =
            std::max(randomFramesRead, static_cast<double>(movie.file->seeks - beforeRandom));
    }
    state.counters["median_us"] = seeks.Median() * 1e6;
    ReportRatio(state, seeks.Median(), inOrder.Median());
    state.counters["frames_read"] = framesRead;
    state.counters["random_frames_read"] = randomFramesRead;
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
    benchmark::RegisterBenchmark(
        "BM_SeekRandom/testsrc2/1920x1080x3000",
        [](benchmark::State& state) { SeekRandomTestsrc(state, 1920, 1080, 3000); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "BM_SeekRandom/testsrc2/3840x2160x1200",
        [](benchmark::State& state) { SeekRandomTestsrc(state, 3840, 2160, 1200); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SeekFirst/footage/320x240x3000", SeekFirst)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("BM_SeekFirst/still/640x480x18000", SeekFirstStill)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
}

}  // namespace pelmora::bench
