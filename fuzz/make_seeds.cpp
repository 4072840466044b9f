// Writes seed movies for the fuzz targets, built by the project's own fixture writers: every
// format and form, kept small so that the fuzzers mutate them quickly.
//
//   pelmora-fuzz-seeds HEADER_DIR DECODER_DIR

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/movie_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace pelmora::write;

std::vector<Pixels> Frames(int width, int height, int count) {
    std::vector<Pixels> frames;
    for (int i = 0; i < count; ++i) frames.push_back(TestPattern(width, height, i));
    return frames;
}

void WriteMovieSeeds(const fs::path& dir) {
    VdtDraft vdt;
    vdt.frames = Frames(128, 120, 1);
    WriteFile((dir / "vdt").string(), WriteVdt(vdt));

    SvdDraft svd;
    svd.width = 6;
    svd.height = 4;
    svd.frames = Frames(6, 4, 3);
    svd.pcmSize = 3;
    WriteFile((dir / "svd").string(), WriteSvd(svd));

    SvdDraft svdShort;
    svdShort.width = 192;
    svdShort.height = 128;
    svdShort.shortSizeForm = true;
    svdShort.frames = Frames(192, 128, 1);
    WriteFile((dir / "svd-192x128").string(), WriteSvd(svdShort));

    XvdDraft raw;
    raw.width = 8;
    raw.height = 4;
    raw.frames = Frames(8, 4, 3);
    raw.frameGap = 2;
    WriteFile((dir / "xvd-raw").string(), WriteXvd(raw));

    for (auto codes : {CodeStorage::Packed, CodeStorage::Unpacked}) {
        XvdDraft compressed;
        compressed.width = 10;
        compressed.height = 6;
        compressed.frames = Frames(10, 6, 6);
        compressed.compressMode = 1;
        compressed.codes = codes;
        compressed.aspectRatio = 1;
        WriteFile((dir / (codes == CodeStorage::Packed ? "xvd-packed" : "xvd-unpacked")).string(),
                  WriteXvd(compressed));
    }

    // The size of the demo movies and more frames than the open path walks in full, each
    // frame a small change of the one before, so that the whole movie stays small.
    XvdDraft large;
    large.width = 320;
    large.height = 240;
    Pixels frame(320 * 240, 0x4210);
    for (int n = 0; n < 60; ++n) {
        for (int x = 0; x < 320; ++x) frame[static_cast<std::size_t>(n * 4 % 240) * 320 + x] += n;
        large.frames.push_back(frame);
    }
    large.poster = large.frames.front();
    large.compressMode = 1;
    large.aspectRatio = 1;
    WriteFile((dir / "xvd-320x240-60-frames").string(), WriteXvd(large));
}

void WriteFrameSeeds(const fs::path& dir) {
    // Two size bytes (width 2 * (1 + b0 % 40), height 1 + b1 % 40), then a stored frame.
    const int width = 10;
    const int height = 6;
    const auto frames = Frames(width, height, 2);
    int number = 0;
    for (auto codes : {CodeStorage::Packed, CodeStorage::Unpacked}) {
        for (const Pixels& previous : {Pixels(width * height, 0), frames[0]}) {
            std::vector<std::uint8_t> seed = {width / 2 - 1, height - 1};
            const auto stored = EncodeFrame(width, height, frames[1], previous, codes);
            seed.insert(seed.end(), stored.begin(), stored.end());
            WriteFile((dir / ("frame-" + std::to_string(number++))).string(), seed);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelmora-fuzz-seeds MOVIE_DIR FRAME_DIR\n");
        return 2;
    }
    fs::create_directories(argv[1]);
    fs::create_directories(argv[2]);
    WriteMovieSeeds(argv[1]);
    WriteFrameSeeds(argv[2]);
    return 0;
}
