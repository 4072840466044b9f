// One frame's work as the page does it, decode and conversion, timed the same way in
// WebAssembly under Node and natively, so that scripts/bench-web.sh can give their ratio: the
// stored frames of the decoder benchmarks (320 x 240, packed codes, each mix), decoded against
// the frame before and converted into a picture on the path the program picks.
//
// Prints one line per mix: "MIX NANOSECONDS_PER_FRAME" (the median of repeated rounds).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/code_streams.h"
#include "decode/frame_decoder.h"
#include "decode/kernel_paths.h"
#include "decode/pixel_table.h"
#include "movie/row_geometry.h"
#include "session/working_buffers.h"

namespace {

using pelmora::bench::CodeMix;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRotation = 8;
constexpr int kRounds = 15;
constexpr double kRoundSeconds = 0.2;

volatile std::uint8_t sink;

double NanosecondsPerFrame(CodeMix mix, const pelmora::PixelTable& table) {
    const pelmora::RowGeometry geometry = pelmora::ComputeRowGeometry(kWidth, kHeight);
    const pelmora::WorkingBuffers buffers(geometry, kWidth);
    std::mt19937 random(7);
    for (int i = 0; i < geometry.Frame16Bytes; ++i) {
        buffers.FrameBufferOdd()[i] = static_cast<std::uint8_t>(random());
    }
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < kRotation; ++i) {
        frames.push_back(pelmora::bench::StoreCodes(
            pelmora::bench::MakeCodes(mix, kWidth, kHeight, 200 + i),
            pelmora::write::CodeStorage::Packed, 300 + i));
    }
    const pelmora::DeltaTable delta = pelmora::MakeDeltaTable(kWidth);
    using Clock = std::chrono::steady_clock;
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        std::size_t count = 0;
        const auto start = Clock::now();
        auto now = start;
        while (std::chrono::duration<double>(now - start).count() < kRoundSeconds) {
            for (int i = 0; i < kRotation; ++i, ++count) {
                pelmora::DecodeFrame(kWidth, kHeight, frames[i], buffers.FrameBufferEven(),
                                     buffers.FrameBufferOdd(), buffers.CodeBuffer(), delta);
                pelmora::ConvertFrame(kWidth, kHeight, buffers.FrameBufferEven(),
                                      buffers.ImageBuffer(), table);
                sink = buffers.ImageBuffer()[count % 64];
            }
            now = Clock::now();
        }
        rounds.push_back(std::chrono::duration<double, std::nano>(now - start).count() /
                         static_cast<double>(count));
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
    auto table = std::make_unique<pelmora::PixelTable>();
    pelmora::BuildPixelTable(*table);
    std::printf("path %s\n", pelmora::KernelPathName(pelmora::ConvertFramePaths().back()));
    for (const CodeMix mix : {CodeMix::Typical, CodeMix::Footage, CodeMix::Random,
                              CodeMix::Keyframe}) {
        std::printf("%s %.0f\n", pelmora::bench::MixName(mix), NanosecondsPerFrame(mix, *table));
        std::fflush(stdout);
    }
    return 0;
}
