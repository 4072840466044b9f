// Writes the seeds of the fuzz targets into folders below DIR: movies of every format and form
// built by the project's own fixture writers, kept small so that the fuzzers mutate them
// quickly (movies/), stored frames (frames/), the movies behind the bytes that steer the
// element's pushes and seeks (pushed/, pulled/), pictures of every PNG colour type and depth
// and of each BMP form (pictures/), and ffmpeg's PPM streams (ppm/).
//
//   pelmora-fuzz-seeds DIR

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/movie_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace pelmora::fixtures;

std::vector<Pixels> Frames(int width, int height, int count) {
    std::vector<Pixels> frames;
    for (int i = 0; i < count; ++i) frames.push_back(TestPattern(width, height, i));
    return frames;
}

std::vector<std::vector<std::uint8_t>> movies;  // every movie seed, for the steered copies

void WriteMovie(const fs::path& path, const std::vector<std::uint8_t>& movie) {
    WriteFile(path.string(), movie);
    movies.push_back(movie);
}

void WriteMovieSeeds(const fs::path& dir) {
    VdtDraft vdt;
    vdt.frames = Frames(128, 120, 1);
    WriteMovie(dir / "vdt", WriteVdt(vdt));

    SvdDraft svd;
    svd.width = 6;
    svd.height = 4;
    svd.frames = Frames(6, 4, 3);
    svd.pcmSize = 3;
    WriteMovie(dir / "svd", WriteSvd(svd));

    SvdDraft svdShort;
    svdShort.width = 192;
    svdShort.height = 128;
    svdShort.shortSizeForm = true;
    svdShort.frames = Frames(192, 128, 1);
    WriteMovie(dir / "svd-192x128", WriteSvd(svdShort));

    XvdDraft raw;
    raw.width = 8;
    raw.height = 4;
    raw.frames = Frames(8, 4, 3);
    raw.frameGap = 2;
    WriteMovie(dir / "xvd-raw", WriteXvd(raw));

    for (auto codes : {CodeStorage::Packed, CodeStorage::Unpacked}) {
        XvdDraft compressed;
        compressed.width = 10;
        compressed.height = 6;
        compressed.frames = Frames(10, 6, 6);
        compressed.compressMode = 1;
        compressed.codes = codes;
        compressed.aspectRatio = 1;
        WriteMovie(dir / (codes == CodeStorage::Packed ? "xvd-packed" : "xvd-unpacked"),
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
    WriteMovie(dir / "xvd-320x240-60-frames", WriteXvd(large));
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

// Each movie behind `steering` bytes: the push target's piece sizes, the pull target's seeks.
void WriteSteeredSeeds(const fs::path& dir, const std::vector<std::uint8_t>& steering) {
    int number = 0;
    for (const auto& movie : movies) {
        std::vector<std::uint8_t> seed = steering;
        seed.insert(seed.end(), movie.begin(), movie.end());
        WriteFile((dir / ("movie-" + std::to_string(number++))).string(), seed);
    }
}

// A PNG of 5 x 3 pixels through libpng into memory.
void AppendPngBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

std::vector<std::uint8_t> Png(int colourType, int depth, bool interlaced) {
    constexpr int kWidth = 5, kHeight = 3;
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, kWidth, kHeight, depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Every index the rows can hold has a colour: 2, 4 or 16 of them.
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = {png_byte(i * 16), png_byte(255 - i), png_byte(i)};
        png_set_PLTE(png, info, palette, 1 << std::min(depth, 4));
        png_byte alpha[2] = {0, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = (std::size_t(kWidth) * channels * depth + 7) / 8;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < kHeight; ++y) {
            std::vector<std::uint8_t> row(rowBytes);
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = std::uint8_t(37 * (y + 1) * (i + 3));
            if (colourType == PNG_COLOR_TYPE_PALETTE && depth == 8) {
                for (auto& b : row) b &= 15;
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void Le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A BMP of 3 x 2 pixels: 24 or 32 bits per pixel, rows bottom-up or top-down.
std::vector<std::uint8_t> Bmp(int bits, bool topDown) {
    constexpr int kWidth = 3, kHeight = 2;
    const std::uint32_t rowBytes = (kWidth * bits / 8 + 3) & ~3u;
    std::vector<std::uint8_t> out = {'B', 'M'};
    Le(out, 54 + rowBytes * kHeight, 4);
    Le(out, 0, 4);
    Le(out, 54, 4);
    Le(out, 40, 4);
    Le(out, kWidth, 4);
    Le(out, static_cast<std::uint32_t>(topDown ? -kHeight : kHeight), 4);
    Le(out, 1, 2);
    Le(out, bits, 2);
    for (int i = 0; i < 6; ++i) Le(out, 0, 4);
    for (std::uint32_t i = 0; i < rowBytes * kHeight; ++i) out.push_back(std::uint8_t(i * 29));
    return out;
}

void WritePictureSeeds(const fs::path& dir) {
    const struct {
        int type;
        std::vector<int> depths;
    } types[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                 {PNG_COLOR_TYPE_RGB, {8, 16}},
                 {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                 {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}}};
    for (const auto& type : types) {
        for (int depth : type.depths) {
            for (bool interlaced : {false, true}) {
                const std::string name = "png-" + std::to_string(type.type) + "-" +
                                         std::to_string(depth) + (interlaced ? "-adam7" : "");
                WriteFile((dir / name).string(), Png(type.type, depth, interlaced));
            }
        }
    }
    for (int bits : {24, 32}) {
        for (bool topDown : {false, true}) {
            WriteFile(
                (dir / ("bmp-" + std::to_string(bits) + (topDown ? "-top-down" : ""))).string(),
                Bmp(bits, topDown));
        }
    }
}

// Two pictures as ffmpeg writes them into its pipe, the second with other white space.
void WritePpmSeeds(const fs::path& dir) {
    std::vector<std::uint8_t> stream;
    for (const char* header : {"P6\n3 2\n255\n", "P6 2\t1 255\r"}) {
        stream.insert(stream.end(), header, header + std::strlen(header));
        const std::size_t pixels = header[3] == '3' ? 6 : 2;
        for (std::size_t i = 0; i < 3 * pixels; ++i) stream.push_back(std::uint8_t(i * 41));
    }
    WriteFile((dir / "two-pictures").string(), stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-fuzz-seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* dir : {"movies", "frames", "pushed", "pulled", "pictures", "ppm"}) {
        fs::create_directories(root / dir);
    }
    WriteMovieSeeds(root / "movies");
    WriteFrameSeeds(root / "frames");
    // Pieces of 257, 4,113, 1 and 16,384 bytes; seeks to the middle, the start, past the end and
    // a quarter in, accurate and to key units, flushing and not.
    WriteSteeredSeeds(root / "pushed", {1, 16, 0, 63});
    WriteSteeredSeeds(root / "pulled", {0x80, 0x01, 0x00, 0x00, 0xFF, 0x03, 0x40, 0x02});
    WritePictureSeeds(root / "pictures");
    WritePpmSeeds(root / "ppm");
    return 0;
}
