#include "export/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_compare.h"
#include "platform/file.h"

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using pelmora::testing::SameBytes;

// A bottom-up 24-bit picture as the viewer keeps it, every pixel byte distinct enough to spot
// a flipped or shifted row; the pad bytes are set, not zero, so that a writer that copies them
// into the picture is caught.
Bytes Picture(int width, int height, int seed) {
    const int rowPad = (4 - (3 * width) % 4) % 4;
    Bytes image;
    for (int row = 0; row < height; ++row) {
        for (int i = 0; i < 3 * width; ++i) {
            image.push_back(static_cast<std::uint8_t>(seed + row * 37 + i * 11 + 1));
        }
        image.insert(image.end(), static_cast<std::size_t>(rowPad), 0xEE);
    }
    return image;
}

int RowBytes(int width) { return (3 * width + 3) / 4 * 4; }

// The picture the PNG holds, read back by libpng's own reader as blue, green, red, top row
// first, and turned bottom-up with padded rows to compare with the input as it is.
Bytes DecodeToBottomUp(const Bytes& png, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << "not a PNG: " << image.message;
        return {};
    }
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    image.format = PNG_FORMAT_BGR;
    const int rowBytes = RowBytes(width);
    Bytes out(static_cast<std::size_t>(rowBytes) * height, 0);
    // A negative stride lets libpng fill the rows bottom row first.
    if (!png_image_finish_read(&image, nullptr, out.data(), -rowBytes, nullptr)) {
        ADD_FAILURE() << "PNG does not decode: " << image.message;
        return {};
    }
    return out;
}

// The input with its pad bytes zeroed: the pixels alone.
Bytes PixelsOnly(Bytes image, int width) {
    const int rowBytes = RowBytes(width);
    for (std::size_t row = 0; row * rowBytes < image.size(); ++row) {
        for (int i = 3 * width; i < rowBytes; ++i) image[row * rowBytes + i] = 0;
    }
    return image;
}

TEST(PngWriter, HoldsEveryPixelOfPicturesOfAnyRowPadding) {
    struct Case {
        int width;
        int height;
    };
    // Row padding of 0, 1, 2 and 3 bytes, a single pixel, a single row and a single column.
    const Case cases[] = {{4, 3}, {5, 2}, {6, 2}, {7, 5}, {1, 1}, {33, 1}, {1, 9}, {130, 4}};
    PngWriter writer;  // one writer for every picture, as an export uses it
    for (const Case& c : cases) {
        const Bytes image = Picture(c.width, c.height, c.width);
        const std::span<const std::uint8_t> encoded =
            writer.Encode(image.data(), c.width, c.height, RowBytes(c.width));
        const Bytes png(encoded.begin(), encoded.end());
        ASSERT_GT(png.size(), 8u);
        EXPECT_TRUE(SameBytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                              Bytes(png.begin(), png.begin() + 8)));
        EXPECT_TRUE(SameBytes(PixelsOnly(image, c.width), DecodeToBottomUp(png, c.width, c.height)))
            << c.width << " x " << c.height;
    }
}

// A bottom-up picture whose pixel bytes (blue, green, red) at column x of row y, counted from the
// top, are sample(x, y, channel).
Bytes PictureOf(int width, int height, const std::function<int(int, int, int)>& sample) {
    const int rowBytes = RowBytes(width);
    Bytes image(static_cast<std::size_t>(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<std::uint8_t>(sample(x, y, c));
        }
    }
    return image;
}

TEST(PngWriter, ChoosesTheFilterThatLeavesTheLeastToStore) {
    std::mt19937 random(7);
    std::vector<int> perRow(64), perColumn(3 * 64);
    for (int& value : perRow) value = static_cast<int>(random() % 7) + 1;
    for (int& value : perColumn) value = static_cast<int>(random() % 256);
    std::vector<int> noise(3 * 64 * 32);
    for (int& value : noise) value = 100 + static_cast<int>(random() % 4);
    struct Case {
        const char* picture;
        std::function<int(int, int, int)> sample;
        PngFilter filter;
    };
    const Case cases[] = {
        // Four levels at random: any difference spreads them over seven.
        {"faint noise on grey", [&](int x, int y, int c) { return noise[(y * 64 + x) * 3 + c]; },
         PngFilter::None},
        // Each row a ramp of its own slope: the difference to the left is the slope throughout.
        {"ramps", [&](int x, int y, int c) { return 40 * c + x * perRow[y]; }, PngFilter::Sub},
        // Random columns, a shade lighter each row: the difference to the row above is 1.
        {"columns", [&](int x, int y, int c) { return perColumn[3 * x + c] + y; }, PngFilter::Up},
    };
    PngWriter writer;
    for (const Case& c : cases) {
        const Bytes image = PictureOf(64, 32, c.sample);
        EXPECT_EQ(writer.ChooseFilter(image.data(), 64, 32, RowBytes(64)), c.filter) << c.picture;
        const std::span<const std::uint8_t> png = writer.Encode(image.data(), 64, 32, RowBytes(64));
        EXPECT_TRUE(SameBytes(image, DecodeToBottomUp(Bytes(png.begin(), png.end()), 64, 32)))
            << c.picture;
    }
}

// The IDAT chunks of a PNG file as the writer lays it out.
int CountIdatChunks(std::span<const std::uint8_t> png) {
    int count = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") ++count;
        at += 12 + length;
    }
    return count;
}

TEST(PngWriter, PicturesAboveTheLimitAreStreamedToTheSamePixels) {
    // Noise that does not compress: over a mebibyte of rows and of compressed bytes, so that
    // streaming takes more than one band of rows and writes more than one chunk.
    constexpr int width = 700, height = 500;
    std::mt19937 random(3);
    const Bytes image =
        PictureOf(width, height, [&](int, int, int) { return static_cast<int>(random() & 0xFF); });
    PngWriter whole;
    PngWriter streamed(0);
    const std::span<const std::uint8_t> inOneCall =
        whole.Encode(image.data(), width, height, RowBytes(width));
    EXPECT_EQ(CountIdatChunks(inOneCall), 1);
    EXPECT_TRUE(SameBytes(
        image, DecodeToBottomUp(Bytes(inOneCall.begin(), inOneCall.end()), width, height)));
    const std::span<const std::uint8_t> inChunks =
        streamed.Encode(image.data(), width, height, RowBytes(width));
    EXPECT_GT(CountIdatChunks(inChunks), 1);
    EXPECT_TRUE(
        SameBytes(image, DecodeToBottomUp(Bytes(inChunks.begin(), inChunks.end()), width, height)));
}

TEST(PngWriter, AReusedWriterEncodesAsAFreshOne) {
    PngWriter reused;
    const Bytes large = Picture(40, 30, 1);
    const Bytes small = Picture(3, 2, 2);
    reused.Encode(large.data(), 40, 30, RowBytes(40));
    const std::span<const std::uint8_t> again = reused.Encode(small.data(), 3, 2, RowBytes(3));
    PngWriter fresh;
    const std::span<const std::uint8_t> once = fresh.Encode(small.data(), 3, 2, RowBytes(3));
    EXPECT_TRUE(SameBytes(Bytes(once.begin(), once.end()), Bytes(again.begin(), again.end())));
}

TEST(PngWriter, WritesThePngInOneBlockAndClosesTheFile) {
    const Bytes image = Picture(6, 2, 5);
    PngWriter writer;
    MemoryFile file({}, "frame.png");
    writer.Write(file, image.data(), 6, 2, RowBytes(6));
    EXPECT_EQ(file.closeCount(), 1);
    EXPECT_TRUE(SameBytes(PixelsOnly(image, 6), DecodeToBottomUp(file.bytes(), 6, 2)));

    MemoryFile full({}, "full.png");
    full.limitWrites(20);
    EXPECT_THROW(writer.Write(full, image.data(), 6, 2, RowBytes(6)), IoError);
    EXPECT_EQ(full.closeCount(), 0) << "nothing runs after the failing write";
}

TEST(PngWriter, RefusesPicturesPngCannotHold) {
    const Bytes image = Picture(4, 4, 0);
    PngWriter writer;
    EXPECT_THROW(writer.Encode(image.data(), 0, 4, 12), std::invalid_argument);
    EXPECT_THROW(writer.Encode(image.data(), 4, 0, 12), std::invalid_argument);
    EXPECT_THROW(writer.Encode(image.data(), 4, 4, 11), std::invalid_argument);
    // The writer is still usable after a refusal.
    const std::span<const std::uint8_t> png = writer.Encode(image.data(), 4, 4, 12);
    EXPECT_TRUE(SameBytes(image, DecodeToBottomUp(Bytes(png.begin(), png.end()), 4, 4)));
}

}  // namespace
}  // namespace pelmora
