// One frame of a compressed movie as playback fetches it: seek and read the stored bytes from
// the movie file (here held in memory), rebuild the frame against the other parity's buffer and
// convert it into ImageBuffer. BM_Pipeline runs the viewer's own FrameSource; the baseline,
// BM_PipelineReference, does the same steps with the plain reference kernels the project
// started with, on the same movie: the demo movie, or (/footage/) frames like camera footage.

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "benchmarks.h"
#include "code_streams.h"
#include "decode/reference_kernels.h"
#include "fixtures/movie_writer.h"
#include "session/movie_session.h"

namespace pelmora::bench {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Frames played in a loop, ascending; more than enough to keep a predictor from learning one.
constexpr int kFrames = 16;

// The movies the pipeline plays: the demo movie, whose test pattern compresses to about 6 KB a
// frame, and frames of the decoder benchmarks' footage mix (about 45 KB a frame, a fifth of the
// pixels literals).
enum class PipelineMovie { Pattern, Footage };

std::unique_ptr<MovieSession> OpenDemoMovie(PipelineMovie kind = PipelineMovie::Pattern) {
    fixtures::XvdDraft draft;
    draft.width = kWidth;
    draft.height = kHeight;
    draft.compressMode = 1;
    draft.codes = write::CodeStorage::Packed;
    if (kind == PipelineMovie::Pattern) {
        draft.frames = fixtures::PatternFrames(kWidth, kHeight, kFrames);
    } else {
        std::vector<std::vector<std::uint8_t>> stored;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            stored.push_back(StoreCodes(MakeCodes(CodeMix::Footage, kWidth, kHeight, 500 + i),
                                        write::CodeStorage::Packed, 600 + i));
        }
        draft.storedFrames = std::move(stored);
    }
    auto movie = MovieSession::OpenWithPoster(
        std::make_unique<MemoryFile>(fixtures::WriteXvd(draft), "demo"), [](const std::string&) {});
    if (!movie)
        throw std::runtime_error("the benchmark movie was refused: " + movie.refusal().message);
    return movie.TakeSession();
}

// FrameSource::ReadFrame with the reference kernels.
class ReferencePipeline {
public:
    explicit ReferencePipeline(MovieSession& movie) : movie_(movie) { BuildPixelTable(*table_); }

    void ReadFrame(std::int32_t n) {
        const MovieHeader& header = movie_.header();
        const WorkingBuffers& buffers = movie_.buffers();
        const auto stored = static_cast<std::size_t>(header.index.ImageSizeTable[n]);
        movie_.file().seek(header.index.FrameOffsetTable[n]);
        movie_.file().read(buffers.ReadBuffer(), stored);
        std::uint8_t* output = n % 2 == 0 ? buffers.FrameBufferEven() : buffers.FrameBufferOdd();
        const std::uint8_t* reference =
            n % 2 == 0 ? buffers.FrameBufferOdd() : buffers.FrameBufferEven();
        DecodeFrameReference(kWidth, kHeight, std::span(buffers.ReadBuffer(), stored), output,
                             reference, buffers.CodeBuffer(), delta_);
        ConvertFrameReference(kWidth, kHeight, output, buffers.ImageBuffer(), *table_);
    }

private:
    MovieSession& movie_;
    const DeltaTable delta_ = MakeDeltaTable(kWidth);
    std::unique_ptr<PixelTable> table_ = std::make_unique<PixelTable>();
};

double ReferenceSecondsPerFrame(PipelineMovie kind) {
    const std::unique_ptr<MovieSession> movie = OpenDemoMovie(kind);
    ReferencePipeline pipeline(*movie);
    return MedianSecondsPerCall(
        [&](std::size_t i) { pipeline.ReadFrame(static_cast<std::int32_t>(i % kFrames)); });
}

void Pipeline(benchmark::State& state, PipelineMovie kind) {
    const std::unique_ptr<MovieSession> movie = OpenDemoMovie(kind);
    const double own = TimedLoop(state, [&](std::size_t i) {
        movie->source().ReadFrame(static_cast<std::int32_t>(i % kFrames));
        benchmark::ClobberMemory();
    });
    ReportRatio(state, own, ReferenceSecondsPerFrame(kind));
}

void PipelineReference(benchmark::State& state, PipelineMovie kind) {
    const std::unique_ptr<MovieSession> movie = OpenDemoMovie(kind);
    ReferencePipeline pipeline(*movie);
    const double own = TimedLoop(state, [&](std::size_t i) {
        pipeline.ReadFrame(static_cast<std::int32_t>(i % kFrames));
        benchmark::ClobberMemory();
    });
    // For scale: the reference pipeline against a copy of the picture it writes.
    ReportRatio(state, own, MemcpySecondsPerCall(3 * kWidth * kHeight));
}

}  // namespace

void RegisterPipelineBenchmarks() {
    const std::pair<const char*, PipelineMovie> movies[] = {{"", PipelineMovie::Pattern},
                                                            {"footage/", PipelineMovie::Footage}};
    for (const auto& [name, kind] : movies) {
        benchmark::RegisterBenchmark((std::string("BM_Pipeline/") + name + "320x240").c_str(),
                                     [kind](benchmark::State& state) { Pipeline(state, kind); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            (std::string("BM_PipelineReference/") + name + "320x240").c_str(),
            [kind](benchmark::State& state) { PipelineReference(state, kind); })
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace pelmora::bench
