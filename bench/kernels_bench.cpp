// The frame kernels one by one: conversion, decoding and the view stretch, each against a
// std::memcpy of the bytes it writes.

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "benchmarks.h"
#include "code_streams.h"
#include "decode/frame_decoder.h"
#include "decode/kernel_paths.h"
#include "decode/pixel_table.h"
#include "movie/working_buffers.h"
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

void Decode(benchmark::State& state, fixtures::CodeStorage storage, CodeMix mix) {
    const RowGeometry geometry = ComputeRowGeometry(kWidth, kHeight);
    WorkingBuffers buffers(geometry, kWidth);
    const std::vector<std::uint8_t> previous =
        RandomBytes(static_cast<std::size_t>(geometry.Frame16Bytes), 7);
    std::memcpy(buffers.FrameBufferOdd(), previous.data(), previous.size());
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t i = 0; i < kRotation; ++i) {
        frames.push_back(StoreCodes(MakeCodes(mix, kWidth, kHeight, 200 + i), storage, 300 + i));
    }
    if (storage == fixtures::CodeStorage::Packed) {
        std::size_t runBytes = 0;
        for (const auto& frame : frames) {
            runBytes += std::size_t{frame[0]} << 24 | std::size_t{frame[1]} << 16 |
                        std::size_t{frame[2]} << 8 | frame[3];
        }
        state.counters["pixels_per_run"] =
            static_cast<double>(kWidth * kHeight * frames.size()) / static_cast<double>(runBytes);
    }
    const DeltaTable delta = MakeDeltaTable(kWidth);
    const double own = TimedLoop(state, [&](std::size_t i) {
        DecodeFrame(kWidth, kHeight, frames[i % kRotation], buffers.FrameBufferEven(),
                    buffers.FrameBufferOdd(), buffers.CodeBuffer(), delta);
        benchmark::ClobberMemory();
    });
    ReportRatio(state, own, MemcpySecondsPerCall(static_cast<std::size_t>(geometry.Frame16Bytes)));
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
    for (const auto storage : {fixtures::CodeStorage::Packed, fixtures::CodeStorage::Unpacked}) {
        for (const CodeMix mix : {CodeMix::Typical, CodeMix::Random, CodeMix::Keyframe}) {
            const std::string name =
                std::string("BM_DecodeFrame/") +
                (storage == fixtures::CodeStorage::Packed ? "packed/" : "unpacked/") +
                MixName(mix) + "/320x240";
            Timed(benchmark::RegisterBenchmark(
                name.c_str(), [=](benchmark::State& state) { Decode(state, storage, mix); }));
        }
    }
    for (const Zoom& zoom : kZooms) {
        Timed(benchmark::RegisterBenchmark(
            (std::string("BM_Stretch/") + zoom.name).c_str(),
            [&zoom](benchmark::State& state) { Stretch(state, zoom); }));
    }
}

}  // namespace pelmora::bench
