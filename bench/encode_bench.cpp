// The compressed-frame encoder: one 320 x 240 frame against the frame before it, for each code
// storage and code mix, against decoding the frame it writes (the ratio says how many decodes
// one encode costs). The frames are made by decoding a stored frame of the mix against random
// pixels, so that the encoder finds the mix's runs, neighbours and literals in them.

#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "benchmarks.h"
#include "code_streams.h"
#include "decode/frame_decoder.h"
#include "decode/reference_kernels.h"
#include "movie/row_geometry.h"
#include "session/working_buffers.h"
#include "write/frame_encoder.h"

namespace pelmora::bench {

namespace {

constexpr std::size_t kRotation = 8;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

std::vector<std::uint16_t> Values(const std::uint8_t* bytes) {
    std::vector<std::uint16_t> values(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) {
        values[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    return values;
}

void Encode(benchmark::State& state, write::CodeStorage storage, CodeMix mix) {
    const RowGeometry geometry = ComputeRowGeometry(kWidth, kHeight);
    WorkingBuffers buffers(geometry, kWidth);
    const DeltaTable delta = MakeDeltaTable(kWidth);
    const auto frameBytes = static_cast<std::size_t>(geometry.Frame16Bytes);
    std::vector<std::vector<std::uint16_t>> references;
    std::vector<std::vector<std::uint16_t>> frames;
    for (std::uint32_t i = 0; i < kRotation; ++i) {
        const std::vector<std::uint8_t> reference = RandomBytes(frameBytes, 400 + i);
        std::memcpy(buffers.FrameBufferOdd(), reference.data(), frameBytes);
        DecodeFrameReference(
            kWidth, kHeight, StoreCodes(MakeCodes(mix, kWidth, kHeight, 500 + i), storage, 600 + i),
            buffers.FrameBufferEven(), buffers.FrameBufferOdd(), buffers.CodeBuffer(), delta);
        references.push_back(Values(reference.data()));
        frames.push_back(Values(buffers.FrameBufferEven()));
    }

    write::FrameEncoder encoder(kWidth, kHeight, storage);
    // Once through the frames first: the encoder's buffers grow to their size here, not in the
    // timed loop. Decoding what it wrote gives the baseline's inputs and checks the encoder.
    std::vector<std::vector<std::uint8_t>> encoded;
    double storedBytes = 0;
    for (std::size_t i = 0; i < kRotation; ++i) {
        const auto bytes = encoder.Encode(frames[i].data(), references[i].data());
        encoded.emplace_back(bytes.begin(), bytes.end());
        storedBytes += static_cast<double>(bytes.size());
    }
    for (std::size_t i = 0; i < kRotation; ++i) {
        for (std::size_t p = 0; p < kPixels; ++p) {
            buffers.FrameBufferOdd()[2 * p] = static_cast<std::uint8_t>(references[i][p] >> 8);
            buffers.FrameBufferOdd()[2 * p + 1] = static_cast<std::uint8_t>(references[i][p]);
        }
        DecodeFrame(kWidth, kHeight, encoded[i], buffers.FrameBufferEven(),
                    buffers.FrameBufferOdd(), buffers.CodeBuffer(), delta);
        if (Values(buffers.FrameBufferEven()) != frames[i]) {
            state.SkipWithError("the encoded frame does not decode to the frame");
            return;
        }
    }

    const double own = TimedLoop(state, [&](std::size_t i) {
        benchmark::DoNotOptimize(
            encoder.Encode(frames[i % kRotation].data(), references[i % kRotation].data()).data());
        benchmark::ClobberMemory();
    });
    const double baseline = MedianSecondsPerCall([&](std::size_t i) {
        DecodeFrame(kWidth, kHeight, encoded[i % kRotation], buffers.FrameBufferEven(),
                    buffers.FrameBufferOdd(), buffers.CodeBuffer(), delta);
        benchmark::ClobberMemory();
    });
    ReportRatio(state, own, baseline);
    state.counters["stored_bytes"] = storedBytes / kRotation;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

}  // namespace

void RegisterEncodeBenchmarks() {
    for (const auto storage : {write::CodeStorage::Packed, write::CodeStorage::Unpacked}) {
        for (const CodeMix mix : {CodeMix::Footage, CodeMix::Typical, CodeMix::Literals}) {
            const std::string name =
                std::string("BM_EncodeFrame/") +
                (storage == write::CodeStorage::Packed ? "packed/" : "unpacked/") + MixName(mix) +
                "/320x240";
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                Encode(state, storage, mix);
            })->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace pelmora::bench
