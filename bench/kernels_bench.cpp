// The frame kernels one by one: conversion, decoding and the view stretch, each against a
// std::memcpy of the bytes it writes; the decoder also against plainly written peers.

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "bench_support.h"
#include "benchmarks.h"
#include "code_streams.h"
#include "decode/frame_decoder.h"
#include "decode/kernel_paths.h"
#include "decode/pixel_table.h"
#include "decode/reference_kernels.h"
#include "decode_peers.h"
#include "session/frame_source.h"
#include "session/working_buffers.h"
#include "view/present_geometry.h"
#include "view/view_surface.h"
#include "view/view_surface_paths.h"

namespace pelmora::bench {

namespace {

// Inputs rotate through this many frames, so that no branch predictor learns one of them.
constexpr std::size_t kRotation = 8;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

const PixelTable& Table() {
    static const auto table = [] {
        auto built = std::make_unique<PixelTable>();
        BuildPixelTable(*built);
        return built;
    }();
    return *table;
}

void Memcpy(benchmark::State& state, std::size_t bytes) {
    const std::vector<std::uint8_t> source = RandomBytes(bytes, 2);
    std::vector<std::uint8_t> destination(bytes);
    TimedLoop(state, [&](std::size_t) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// path: the path ConvertFrame takes on this processor when empty, else that one.
void Convert(benchmark::State& state, int width, int height,
             std::optional<KernelPath> path = std::nullopt) {
    const RowGeometry geometry = ComputeRowGeometry(width, height);
    std::vector<std::vector<std::uint8_t>> sources;
    for (std::uint32_t i = 0; i < kRotation; ++i) {
        sources.push_back(RandomBytes(static_cast<std::size_t>(geometry.Frame16Bytes), 100 + i));
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(geometry.ImageBytes));
    const PixelTable& table = Table();
    const double own = TimedLoop(state, [&](std::size_t i) {
        if (path) {
            ConvertFrameOn(*path, width, height, sources[i % kRotation].data(), image.data(),
                           table);
        } else {
            ConvertFrame(width, height, sources[i % kRotation].data(), image.data(), table);
        }
        benchmark::ClobberMemory();
    });
    ReportRatio(state, own, MemcpySecondsPerCall(3 * static_cast<std::size_t>(width) * height));
}

// A decoder with DecodeFrame's arguments.
using FrameDecoder = void (*)(std::int32_t, std::int32_t, std::span<const std::uint8_t>,
                              std::uint8_t*, const std::uint8_t*, std::uint8_t*, const DeltaTable&);

// DecodeFrame itself, its answer whether the frame reads its reference left out.
constexpr FrameDecoder kDecodeFrame = [](std::int32_t width, std::int32_t height,
                                         std::span<const std::uint8_t> frame, std::uint8_t* output,
                                         const std::uint8_t* reference, std::uint8_t* codes,
                                         const DeltaTable& delta) {
    DecodeFrame(width, height, frame, output, reference, codes, delta);
};

// The peers, which leave CodeBuffer alone, with DecodeFrame's arguments.
constexpr FrameDecoder kPackedPeer = [](std::int32_t width, std::int32_t height,
                                        std::span<const std::uint8_t> frame, std::uint8_t* output,
                                        const std::uint8_t* reference, std::uint8_t*,
                                        const DeltaTable& delta) {
    DecodePackedPeer(width, height, frame, output, reference, delta);
};
constexpr FrameDecoder kFixedCopyPeer = [](std::int32_t width, std::int32_t height,
                                           std::span<const std::uint8_t> frame,
                                           std::uint8_t* output, const std::uint8_t* reference,
                                           std::uint8_t*, const DeltaTable& delta) {
    DecodePackedFixedCopyPeer(width, height, frame, output, reference, delta);
};
constexpr FrameDecoder kSwitchPeer = [](std::int32_t width, std::int32_t height,
                                        std::span<const std::uint8_t> frame, std::uint8_t* output,
                                        const std::uint8_t* reference, std::uint8_t*,
                                        const DeltaTable& delta) {
    DecodeUnpackedSwitchPeer(width, height, frame, output, reference, delta);
};
constexpr FrameDecoder kSelectPeer = [](std::int32_t width, std::int32_t height,
                                        std::span<const std::uint8_t> frame, std::uint8_t* output,
                                        const std::uint8_t* reference, std::uint8_t*,
                                        const DeltaTable& delta) {
    DecodeUnpackedSelectPeer(width, height, frame, output, reference, delta);
};

// The stored frames of one code storage and mix, 320 x 240, decoded into the even frame buffer
// against a random previous frame in the odd one.
class DecodeInputs {
public:
    DecodeInputs(write::CodeStorage storage, CodeMix mix)
        : geometry_(ComputeRowGeometry(kWidth, kHeight)),
          buffers_(geometry_, kWidth),
          previous_(RandomBytes(static_cast<std::size_t>(geometry_.Frame16Bytes), 7)),
          delta_(MakeDeltaTable(kWidth)) {
        std::memcpy(buffers_.FrameBufferOdd(), previous_.data(), previous_.size());
        for (std::uint32_t i = 0; i < kRotation; ++i) {
            frames_.push_back(
                StoreCodes(MakeCodes(mix, kWidth, kHeight, 200 + i), storage, 300 + i));
        }
    }

    void Decode(FrameDecoder decoder, std::size_t i) const {
        decoder(kWidth, kHeight, frames_[i % kRotation], buffers_.FrameBufferEven(),
                buffers_.FrameBufferOdd(), buffers_.CodeBuffer(), delta_);
    }

    // Median seconds per frame of decoder, timed call by call.
    double SecondsPerFrame(FrameDecoder decoder) const {
        return MedianSecondsPerCall([&](std::size_t i) {
            Decode(decoder, i);
            benchmark::ClobberMemory();
        });
    }

    // True when decoder gives the reference decoder's bytes on every frame, each decoded into
    // a stale output.
    bool MatchesReference(FrameDecoder decoder) const {
        WorkingBuffers plain(geometry_, kWidth);
        std::memcpy(plain.FrameBufferOdd(), previous_.data(), previous_.size());
        const auto bytes = static_cast<std::size_t>(geometry_.Frame16Bytes);
        for (std::size_t i = 0; i < kRotation; ++i) {
            std::memset(buffers_.FrameBufferEven(), 0xEE, bytes);
            Decode(decoder, i);
            DecodeFrameReference(kWidth, kHeight, frames_[i], plain.FrameBufferEven(),
                                 plain.FrameBufferOdd(), plain.CodeBuffer(), delta_);
            if (std::memcmp(buffers_.FrameBufferEven(), plain.FrameBufferEven(), bytes) != 0) {
                return false;
            }
        }
        return true;
    }

    // Pixels per run byte over the frames, for packed codes.
    double PixelsPerRun() const {
        std::size_t runBytes = 0;
        for (const auto& frame : frames_) {
            runBytes += LoadBe32(frame.data());
        }
        return static_cast<double>(kWidth * kHeight * frames_.size()) /
               static_cast<double>(runBytes);
    }

    std::size_t FrameBytes() const { return static_cast<std::size_t>(geometry_.Frame16Bytes); }

    const std::vector<std::uint8_t>& Frame(std::size_t i) const { return frames_[i % kRotation]; }
    const std::vector<std::uint8_t>& Previous() const { return previous_; }

private:
    RowGeometry geometry_;
    WorkingBuffers buffers_;
    std::vector<std::uint8_t> previous_;
    DeltaTable delta_;
    std::vector<std::vector<std::uint8_t>> frames_;
};

// The peer of a code storage: whichever of its two forms is faster on these frames on this
// processor, timed now. Packed: the run decoder with a copy of the run's length, or the one
// with a copy of a fixed 16 pixels; unpacked: the switch or the select.
struct Peer {
    FrameDecoder decoder;
    double seconds;
};

std::array<FrameDecoder, 2> PeerForms(write::CodeStorage storage) {
    if (storage == write::CodeStorage::Packed) return {kPackedPeer, kFixedCopyPeer};
    return {kSwitchPeer, kSelectPeer};
}

Peer FastestPeer(const DecodeInputs& inputs, write::CodeStorage storage) {
    const auto [first, second] = PeerForms(storage);
    const Peer one{first, inputs.SecondsPerFrame(first)};
    const Peer other{second, inputs.SecondsPerFrame(second)};
    return other.seconds < one.seconds ? other : one;
}

// DecodeFrame on one storage and mix. Counters: ratio to a memcpy of the frame, and
// peer_ratio to the fastest peer, timed in turn with it (TimedPairLoop); alone_us, the median
// microseconds of DecodeFrame called back to back, as builds before the timing in turn reported
// it in median_us: the peer's call in between leaves less of a frame of literals in the caches
// (6.4 against 5.1 us for unpacked literals), so only alone_us compares with their figures.
void Decode(benchmark::State& state, write::CodeStorage storage, CodeMix mix) {
    const DecodeInputs inputs(storage, mix);
    if (!inputs.MatchesReference(kDecodeFrame)) {
        state.SkipWithError("DecodeFrame differs from the reference decoder");
        return;
    }
    if (storage == write::CodeStorage::Packed) {
        state.counters["pixels_per_run"] = inputs.PixelsPerRun();
    }
    const FrameDecoder peer = FastestPeer(inputs, storage).decoder;
    const PairedMedians medians = TimedPairLoop(
        state,
        [&](std::size_t i) {
            inputs.Decode(kDecodeFrame, i);
            benchmark::ClobberMemory();
        },
        [&](std::size_t i) {
            inputs.Decode(peer, i);
            benchmark::ClobberMemory();
        });
    ReportRatio(state, medians.own, MemcpySecondsPerCall(inputs.FrameBytes()));
    state.counters["peer_ratio"] = medians.peer > 0 ? medians.own / medians.peer : 0.0;
    state.counters["alone_us"] = 1e6 * MedianSecondsPerCall([&](std::size_t i) {
        inputs.Decode(kDecodeFrame, i);
        benchmark::ClobberMemory();
    });
}

// The peer on one storage and mix, both its forms checked against the reference decoder
// first. Counter "select" is 1 when the branch-free select won over the switch (unpacked
// codes), "fixed_copy" 1 when the fixed-size copy won over the copy of each run's length
// (packed codes).
void DecodePeer(benchmark::State& state, write::CodeStorage storage, CodeMix mix) {
    const DecodeInputs inputs(storage, mix);
    for (const FrameDecoder decoder : PeerForms(storage)) {
        if (!inputs.MatchesReference(decoder)) {
            state.SkipWithError("a peer differs from the reference decoder");
            return;
        }
    }
    const Peer peer = FastestPeer(inputs, storage);
    if (storage == write::CodeStorage::Packed) {
        state.counters["fixed_copy"] = peer.decoder == kFixedCopyPeer ? 1.0 : 0.0;
    } else {
        state.counters["select"] = peer.decoder == kSelectPeer ? 1.0 : 0.0;
    }
    const double own = TimedLoop(state, [&](std::size_t i) {
        inputs.Decode(peer.decoder, i);
        benchmark::ClobberMemory();
    });
    ReportRatio(state, own, MemcpySecondsPerCall(inputs.FrameBytes()));
}

using PictureAreas = FrameSource::PictureAreas;

// Where new differs from old, compared plainly: each row whole, then pixel by pixel in from
// either end of a row that differs; rows joined into areas as FrameSource::ChangedAreas joins
// them.
PictureAreas PlainDifferingAreas(const std::uint8_t* now, const std::uint8_t* before) {
    constexpr std::size_t kRowBytes = 2 * kWidth;
    PictureAreas areas;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        const std::uint8_t* a = now + y * kRowBytes;
        const std::uint8_t* b = before + y * kRowBytes;
        if (std::memcmp(a, b, kRowBytes) == 0) continue;
        std::int32_t left = 0;
        while (std::memcmp(a + 2 * left, b + 2 * left, 2) == 0) ++left;
        std::int32_t right = kWidth - 1;
        while (std::memcmp(a + 2 * right, b + 2 * right, 2) == 0) --right;
        FrameSource::PictureArea* last = areas.count > 0 ? &areas.areas[areas.count - 1] : nullptr;
        if (last == nullptr ||
            (y - last->last >= FrameSource::kJoinGap && areas.count < PictureAreas::kMost)) {
            last = &areas.areas[areas.count++];
            *last = {y, y, left, right};
        }
        last->last = y;
        last->left = std::min(last->left, left);
        last->right = std::max(last->right, right);
    }
    return areas;
}

// A chain of frames decoded in order, each into the buffer of its parity against the frame
// before it, and compared with it: the fetch of the next frame, less reading it and converting
// the areas.
class FetchChain {
public:
    explicit FetchChain(const DecodeInputs& inputs)
        : inputs_(inputs), buffers_(ComputeRowGeometry(kWidth, kHeight), kWidth) {
        std::memcpy(buffers_.FrameBufferOdd(), inputs.Previous().data(), inputs.FrameBytes());
        std::memset(buffers_.FrameBufferEven(), 0, inputs.FrameBytes());
    }

    // Frame i as FrameSource fetches the next frame: DecodeFrame told which rows of the output
    // may differ from the reference (those where the frame before changed), then the areas
    // compared skipping the rows whose codes say they are the reference's.
    const PictureAreas& Own(std::size_t i) {
        const std::vector<std::uint8_t>& frame = inputs_.Frame(i);
        std::array<RowSpan, PictureAreas::kMost> rows{};
        StaleRows stale;
        if (i >= 2) {
            for (int a = 0; a < areas_.count; ++a) {
                rows[static_cast<std::size_t>(a)] = {areas_.areas[a].first, areas_.areas[a].last};
            }
            stale = {false,
                     std::span<const RowSpan>(rows.data(), static_cast<std::size_t>(areas_.count))};
        }
        DecodeFrame(kWidth, kHeight, frame, Output(i), Reference(i), buffers_.CodeBuffer(), delta_,
                    stale);
        const std::uint8_t* codes = CodesPacked(frame) ? buffers_.CodeBuffer() + 4 : nullptr;
        areas_ = DifferingAreas(Output(i), Reference(i), kWidth, kHeight, codes);
        return areas_;
    }

    // The same with a peer decoder and the plain comparison.
    const PictureAreas& Peer(FrameDecoder decoder, std::size_t i) {
        decoder(kWidth, kHeight, inputs_.Frame(i), Output(i), Reference(i), nullptr, delta_);
        areas_ = PlainDifferingAreas(Output(i), Reference(i));
        return areas_;
    }

    // The frame buffer frame i was decoded into.
    const std::uint8_t* Decoded(std::size_t i) const {
        return i % 2 == 0 ? buffers_.FrameBufferEven() : buffers_.FrameBufferOdd();
    }

private:
    std::uint8_t* Output(std::size_t i) {
        return i % 2 == 0 ? buffers_.FrameBufferEven() : buffers_.FrameBufferOdd();
    }
    const std::uint8_t* Reference(std::size_t i) const {
        return i % 2 == 0 ? buffers_.FrameBufferOdd() : buffers_.FrameBufferEven();
    }

    const DecodeInputs& inputs_;
    WorkingBuffers buffers_;
    DeltaTable delta_ = MakeDeltaTable(kWidth);
    PictureAreas areas_;
};

// True when both chains give the same frames and the same areas for two rotations of frames.
bool FetchesAgree(const DecodeInputs& inputs, FrameDecoder peer) {
    FetchChain own(inputs);
    FetchChain plain(inputs);
    for (std::size_t i = 0; i < 2 * kRotation; ++i) {
        const PictureAreas ownAreas = own.Own(i);
        const PictureAreas& peerAreas = plain.Peer(peer, i);
        if (ownAreas.count != peerAreas.count ||
            !std::equal(ownAreas.begin(), ownAreas.end(), peerAreas.begin()) ||
            std::memcmp(own.Decoded(i), plain.Decoded(i), inputs.FrameBytes()) != 0) {
            return false;
        }
    }
    return true;
}

// The decode and the changed areas of the next frame, as FrameSource fetches it, against the
// peer pipeline: the fastest peer decoder and a plain comparison of the new frame with the
// old. Counter ratio: own / the peer pipeline, timed in turn with it.
void DecodeFetch(benchmark::State& state, write::CodeStorage storage, CodeMix mix) {
    const DecodeInputs inputs(storage, mix);
    const FrameDecoder peer = FastestPeer(inputs, storage).decoder;
    if (!FetchesAgree(inputs, peer)) {
        state.SkipWithError("the fetch and the peer pipeline differ");
        return;
    }
    FetchChain own(inputs);
    FetchChain plain(inputs);
    const PairedMedians medians = TimedPairLoop(
        state,
        [&](std::size_t i) {
            own.Own(i);
            benchmark::ClobberMemory();
        },
        [&](std::size_t i) {
            plain.Peer(peer, i);
            benchmark::ClobberMemory();
        });
    ReportRatio(state, medians.own, medians.peer);
}

// The window's view: the scroll box's 512 x 380 less its 2-pixel border.
constexpr int kViewWidth = 508;
constexpr int kViewHeight = 376;

struct Zoom {
    const char* name;
    double ScaleX;
    std::int32_t ScaleY;
};

// Aspect 1.25 at zoom 1, 2 and 8; aspect 1.0 at zoom 2 and 4.
constexpr std::array<Zoom, 5> kZooms = {{
    {"1.25", 1.25, 1},
    {"2", 2.0, 2},
    {"2.5", 2.5, 2},
    {"4", 4.0, 4},
    {"10", 10.0, 8},
}};

// PresentFrame at this zoom with the view centred on the magnified picture: the surface covers
// the part of the paint box in view, as the paint box widget sizes it.
void Stretch(benchmark::State& state, const Zoom& zoom,
             std::optional<KernelPath> path = std::nullopt) {
    const RowGeometry geometry = ComputeRowGeometry(kWidth, kHeight);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::uint32_t i = 0; i < kRotation; ++i) {
        pictures.push_back(RandomBytes(static_cast<std::size_t>(geometry.ImageBytes), 400 + i));
    }
    PresentInputs inputs;
    inputs.ScaleX = zoom.ScaleX;
    inputs.ScaleY = zoom.ScaleY;
    inputs.paintBoxWidth = RoundHalfEven(kWidth * zoom.ScaleX);
    inputs.paintBoxHeight = kHeight * zoom.ScaleY;
    inputs.scrollBoxWidth = kViewWidth + 4;
    inputs.scrollBoxHeight = kViewHeight + 4;
    inputs.horzPos = std::max(0, (inputs.paintBoxWidth - kViewWidth) / 2);
    inputs.vertPos = std::max(0, (inputs.paintBoxHeight - kViewHeight) / 2);
    const PresentPlan plan = PlanPresentFrame(inputs);

    ViewSurface surface;
    surface.Resize(std::min(kViewWidth, inputs.paintBoxWidth),
                   std::min(kViewHeight, inputs.paintBoxHeight));
    surface.originX = inputs.horzPos;
    surface.originY = inputs.vertPos;
    surface.Fill(0xFF000000u);

    const double own = TimedLoop(state, [&](std::size_t i) {
        const DibPicture picture{pictures[i % kRotation].data(), kWidth, kHeight,
                                 geometry.RowBytes};
        if (path) {
            StretchDibToSurfaceOn(*path, surface, plan.destLeft, plan.destTop, plan.destWidth,
                                  plan.destHeight, plan.srcLeft, plan.srcBottom, plan.srcWidth,
                                  plan.srcHeight, picture);
        } else {
            StretchDibToSurface(surface, plan.destLeft, plan.destTop, plan.destWidth,
                                plan.destHeight, plan.srcLeft, plan.srcBottom, plan.srcWidth,
                                plan.srcHeight, picture);
        }
        benchmark::ClobberMemory();
    });
    const std::size_t surfaceBytes = surface.pixels.size() * sizeof(std::uint32_t);
    state.counters["surface_bytes"] = static_cast<double>(surfaceBytes);
    ReportRatio(state, own, MemcpySecondsPerCall(surfaceBytes));
}

benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* benchmark) {
    return benchmark->Unit(benchmark::kMicrosecond);
}

}  // namespace

void RegisterPathBenchmarks() {
    // Each path of the kernels that have several, so the portable (baseline x86-64) figures
    // show beside those of the path this processor takes.
    for (const KernelPath path : ConvertFramePaths()) {
        Timed(benchmark::RegisterBenchmark(
            (std::string("BM_PathConvertFrame/") + KernelPathName(path) + "/320x240").c_str(),
            [path](benchmark::State& state) { Convert(state, kWidth, kHeight, path); }));
    }
    for (const KernelPath path : DibDrawingPaths()) {
        for (const Zoom& zoom : kZooms) {
            Timed(benchmark::RegisterBenchmark(
                (std::string("BM_PathStretch/") + KernelPathName(path) + "/" + zoom.name).c_str(),
                [path, &zoom](benchmark::State& state) { Stretch(state, zoom, path); }));
        }
    }
}

void RegisterKernelBenchmarks() {
    // The two sizes the targets name (one 320 x 240 frame in: 16-bit; out: 24-bit), then the
    // other baselines: the other conversions' outputs and the stretch surfaces (400 x 240 and
    // 508 x 376 pixels of 4 bytes).
    for (std::size_t bytes : {153600, 230400, 46080, 73728, 384000, 764032}) {
        Timed(benchmark::RegisterBenchmark(
            ("BM_Memcpy/" + std::to_string(bytes)).c_str(),
            [bytes](benchmark::State& state) { Memcpy(state, bytes); }));
    }
    const std::pair<int, int> sizes[] = {{128, 120}, {192, 128}, {320, 240}};
    for (const auto& [width, height] : sizes) {
        const std::string name =
            "BM_ConvertFrame/" + std::to_string(width) + "x" + std::to_string(height);
        Timed(benchmark::RegisterBenchmark(
            name.c_str(), [=](benchmark::State& state) { Convert(state, width, height); }));
    }
    constexpr CodeMix kMixes[] = {CodeMix::Typical, CodeMix::Random, CodeMix::Keyframe,
                                  CodeMix::Footage, CodeMix::Literals};
    for (const char* kind : {"BM_DecodeFrame/", "BM_DecodePeer/"}) {
        const bool peer = std::string(kind) == "BM_DecodePeer/";
        for (const auto storage : {write::CodeStorage::Packed, write::CodeStorage::Unpacked}) {
            for (const CodeMix mix : kMixes) {
                const std::string name =
                    kind +
                    std::string(storage == write::CodeStorage::Packed ? "packed/" : "unpacked/") +
                    MixName(mix) + "/320x240";
                Timed(benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    if (peer) {
                        DecodePeer(state, storage, mix);
                    } else {
                        Decode(state, storage, mix);
                    }
                }));
            }
        }
    }
    for (const auto storage : {write::CodeStorage::Packed, write::CodeStorage::Unpacked}) {
        for (const CodeMix mix : kMixes) {
            const std::string name =
                std::string("BM_DecodeFetch/") +
                (storage == write::CodeStorage::Packed ? "packed/" : "unpacked/") + MixName(mix) +
                "/320x240";
            Timed(benchmark::RegisterBenchmark(
                name.c_str(), [=](benchmark::State& state) { DecodeFetch(state, storage, mix); }));
        }
    }
    for (const Zoom& zoom : kZooms) {
        Timed(benchmark::RegisterBenchmark(
            (std::string("BM_Stretch/") + zoom.name).c_str(),
            [&zoom](benchmark::State& state) { Stretch(state, zoom); }));
    }
}

}  // namespace pelmora::bench
