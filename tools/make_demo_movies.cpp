// pelmora-make-demos DIR: writes a few seconds of moving test pattern in every format and frame
// storage the viewer reads, so there is something to open without any movie at hand.
// pelmora-make-demos --footage FILE: writes a 640 x 480 raw XVD movie of 300 frames that looks
// like camera footage (gradients, motion and sensor noise), for measuring exports on pictures
// that do not compress like a flat test pattern.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/movie_writer.h"

namespace {

using pelmora::write::CodeStorage;
using pelmora::fixtures::PatternFrames;

struct Demo {
    const char* fileName;
    const char* description;
    int frames;
    double seconds;
    std::function<std::vector<std::uint8_t>()> build;
};

// 8-bit sound at about 22 kHz, 30 frames a second: the silence VDT and SVD movies carry.
constexpr std::int32_t kSoundBytesPerFrame = 736;

std::vector<std::uint8_t> Vdt(int frames) {
    pelmora::fixtures::VdtDraft draft;
    draft.frames = PatternFrames(128, 120, frames);
    draft.framePeriod = 2;  // 30 frames a second
    draft.pcmSize = kSoundBytesPerFrame;
    return pelmora::fixtures::WriteVdt(draft);
}

std::vector<std::uint8_t> Svd(int width, int height, bool shortSizeForm, int frames) {
    pelmora::fixtures::SvdDraft draft;
    draft.width = width;
    draft.height = height;
    draft.shortSizeForm = shortSizeForm;
    draft.frames = PatternFrames(width, height, frames);
    draft.framePeriod = 2;
    draft.pcmSize = kSoundBytesPerFrame;
    return pelmora::fixtures::WriteSvd(draft);
}

pelmora::fixtures::XvdDraft Xvd(int width, int height, int frames) {
    pelmora::fixtures::XvdDraft draft;
    draft.width = width;
    draft.height = height;
    draft.frames = PatternFrames(width, height, frames);
    return draft;
}

std::vector<Demo> Demos() {
    return {
        {"demo-vdt.vdt", "VDT 128 x 120, raw, aspect 1.25", 90, 3.0, [] { return Vdt(90); }},
        {"demo-svd.svd", "SVD 192 x 128 (short size field), raw", 90, 3.0,
         [] { return Svd(192, 128, true, 90); }},
        {"demo-svd-320x240.svd", "SVD 320 x 240, raw", 90, 3.0,
         [] { return Svd(320, 240, false, 90); }},
        {"demo-xvd-raw.xvd", "XVD 320 x 240, raw", 90, 3.0,
         [] { return pelmora::fixtures::WriteXvd(Xvd(320, 240, 90)); }},
        {"demo-xvd-packed.xvd", "XVD 320 x 240, compressed, packed codes", 150, 5.0,
         [] {
             auto draft = Xvd(320, 240, 150);
             draft.compressMode = 1;
             draft.codes = CodeStorage::Packed;
             draft.timeScale = 30;
             draft.frameDuration = 1;
             return pelmora::fixtures::WriteXvd(draft);
         }},
        {"demo-xvd-unpacked.xvd", "XVD 320 x 240, compressed, unpacked codes, 25 fps", 120, 4.8,
         [] {
             auto draft = Xvd(320, 240, 120);
             draft.compressMode = 1;
             draft.codes = CodeStorage::Unpacked;
             draft.timeScale = 1000;
             draft.frameDuration = 40;
             return pelmora::fixtures::WriteXvd(draft);
         }},
        {"demo-xvd-aspect.xvd", "XVD 256 x 192, compressed, packed codes, aspect 1.25", 120, 4.0,
         [] {
             auto draft = Xvd(256, 192, 120);
             draft.aspectRatio = 1;
             draft.compressMode = 1;
             draft.timeScale = 600;
             draft.frameDuration = 20;
             draft.frameGap = 64;  // bytes after each frame that the viewer skips
             return pelmora::fixtures::WriteXvd(draft);
         }},
    };
}

// One frame like camera footage: gradients that drift, a bright disc that moves across them,
// and noise of one or two levels in every channel, different in every frame.
pelmora::fixtures::Pixels FootageFrame(int width, int height, int frame) {
    pelmora::fixtures::Pixels pixels(static_cast<std::size_t>(width) * height);
    const double centreX = width * (0.5 + 0.3 * std::cos(frame / 30.0));
    const double centreY = height * (0.5 + 0.3 * std::sin(frame / 45.0));
    const double radius = height / 6.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t noise = static_cast<std::uint32_t>(x) * 73856093u ^
                                  static_cast<std::uint32_t>(y) * 19349663u ^
                                  static_cast<std::uint32_t>(frame) * 83492791u;
            noise = (noise ^ (noise >> 13)) * 0x5bd1e995u;
            noise ^= noise >> 15;
            const double dx = x - centreX;
            const double dy = y - centreY;
            const int lift = dx * dx + dy * dy < radius * radius ? 10 : 0;
            const auto level = [&](int base, int shift) {
                return std::clamp(base + lift + static_cast<int>((noise >> shift) % 3) - 1, 0, 31);
            };
            const int green = level(x * 20 / width + (frame / 6) % 8, 0);
            const int red = level(y * 24 / height, 4);
            const int blue = level((x + y) * 16 / (width + height) + 8, 8);
            pixels[static_cast<std::size_t>(y) * width + x] =
                pelmora::fixtures::MakePixel(green, red, blue, static_cast<int>(noise >> 20) & 1);
        }
    }
    return pixels;
}

std::vector<std::uint8_t> Footage() {
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    constexpr int kFrames = 300;
    pelmora::fixtures::XvdDraft draft;
    draft.width = kWidth;
    draft.height = kHeight;
    for (int n = 0; n < kFrames; ++n) draft.frames.push_back(FootageFrame(kWidth, kHeight, n));
    // Raw: with noise in every pixel a compressed frame would be larger than a raw one, which
    // the viewer refuses.
    return pelmora::fixtures::WriteXvd(draft);
}

void PrintUsage(std::FILE* stream) {
    std::fputs(
        "usage: pelmora-make-demos DIR\n"
        "       pelmora-make-demos --footage FILE\n"
        "Writes demo movies in every format the viewer reads into DIR (created if "
        "needed),\nor one 640 x 480 raw XVD movie of 300 frames like camera footage into "
        "FILE.\n",
        stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--footage") {
        try {
            const std::vector<std::uint8_t> bytes = Footage();
            pelmora::fixtures::WriteFile(argv[2], bytes);
            std::printf("wrote %s: XVD 640 x 480, raw, 300 frames, %zu bytes\n", argv[2],
                        bytes.size());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "pelmora-make-demos: %s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        PrintUsage(stderr);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    try {
        std::filesystem::create_directories(directory);
        for (const Demo& demo : Demos()) {
            const std::filesystem::path path = directory / demo.fileName;
            const std::vector<std::uint8_t> bytes = demo.build();
            pelmora::fixtures::WriteFile(path.string(), bytes);
            std::printf("wrote %s: %s, %d frames, %.1f s, %zu bytes\n", path.string().c_str(),
                        demo.description, demo.frames, demo.seconds, bytes.size());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelmora-make-demos: %s\n", error.what());
        return 1;
    }
    return 0;
}
