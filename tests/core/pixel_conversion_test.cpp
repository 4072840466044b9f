#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "byte_compare.h"
#include "decode/kernel_paths.h"
#include "decode/pixel_table.h"
#include "decode/reference_kernels.h"

namespace pelmora {
namespace {

constexpr std::uint8_t kSentinel = 0xCD;
constexpr std::size_t kSentinelBytes = 16;

using ConvertFunction = std::function<void(std::int32_t, std::int32_t, const std::uint8_t*,
                                           std::uint8_t*, const PixelTable&, ColumnSpan)>;

const PixelTable& BuiltTable() {
    static const auto table = [] {
        auto built = std::make_unique<PixelTable>();
        BuildPixelTable(*built);
        return built;
    }();
    return *table;
}

using pelmora::testing::FirstDifference;

// A destination of height * rowBytes bytes with sentinel bytes on both sides, prefilled with the
// sentinel so that pad bytes left unwritten show up too.
struct GuardedImage {
    GuardedImage(std::size_t imageBytes) : bytes(imageBytes + 2 * kSentinelBytes, kSentinel) {}
    std::uint8_t* image() { return bytes.data() + kSentinelBytes; }
    std::size_t imageBytes() const { return bytes.size() - 2 * kSentinelBytes; }
    bool SentinelsIntact() const {
        for (std::size_t i = 0; i < kSentinelBytes; ++i) {
            if (bytes[i] != kSentinel || bytes[bytes.size() - 1 - i] != kSentinel) return false;
        }
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

TEST(LevelTable, IsTheRoundedScaleOfSixBitLevels) {
    // The entries that tell a rounded scale from a repeat of the level's top bits (which would
    // give 44 and 130, or 45 and 132) and the two ends.
    EXPECT_EQ(LevelTable[0], 0);
    EXPECT_EQ(LevelTable[1], 4);
    EXPECT_EQ(LevelTable[10], 40);
    EXPECT_EQ(LevelTable[11], 45);
    EXPECT_EQ(LevelTable[31], 125);
    EXPECT_EQ(LevelTable[32], 130);
    EXPECT_EQ(LevelTable[62], 251);
    EXPECT_EQ(LevelTable[63], 255);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(LevelTable[i], std::lround(i * 255.0 / 63.0)) << "level " << i;
    }
}

struct ColourCase {
    const char* name;
    std::uint8_t first;   // pixel byte as stored first in the file (high byte)
    std::uint8_t second;  // pixel byte stored second
    std::uint8_t blue, green, red;
};

// Bytes as stored, big-endian: green 15..11, red 10..6, blue 5..1, shared low bit 0.
const ColourCase kColourCases[] = {
    {"black", 0x00, 0x00, 0, 0, 0},
    {"white", 0xFF, 0xFF, 255, 255, 255},
    {"white without the shared low bit", 0xFF, 0xFE, 251, 251, 251},
    {"shared low bit alone", 0x00, 0x01, 4, 4, 4},
    {"red field full", 0x07, 0xC0, 0, 0, 251},
    {"green field full", 0xF8, 0x00, 0, 251, 0},
    {"blue field full", 0x00, 0x3E, 251, 0, 0},
    // green 10001, red 00011, blue 00010, low bit 1: levels g 35, r 7, b 5
    {"mixed fields", 0x88, 0xC5, 20, 142, 28},
};

TEST(PixelTable, MapsStoredBytesToBlueGreenRed) {
    const PixelTable& table = BuiltTable();
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t entry = table[c.first + 256u * c.second];
        EXPECT_EQ(entry & 0xFF, c.blue);
        EXPECT_EQ((entry >> 8) & 0xFF, c.green);
        EXPECT_EQ((entry >> 16) & 0xFF, c.red);
        EXPECT_EQ(entry >> 24, 0u);

        // The same pixel through ConvertFrame: a 1 x 1 frame is one 4-byte row, B G R and a
        // zero pad byte.
        const std::uint8_t source[2] = {c.first, c.second};
        GuardedImage image(4);
        ConvertFrame(1, 1, source, image.image(), table);
        EXPECT_EQ(image.image()[0], c.blue);
        EXPECT_EQ(image.image()[1], c.green);
        EXPECT_EQ(image.image()[2], c.red);
        EXPECT_EQ(image.image()[3], 0);
        EXPECT_TRUE(image.SentinelsIntact());
    }
}

struct GeometryCase {
    std::int32_t width;
    std::int32_t height;
    std::size_t rowBytes;  // 3 * width rounded up to a multiple of 4
};

// 128: no pad; 130: 2 pad bytes; odd widths convert a lone last pixel per row.
const GeometryCase kGeometryCases[] = {
    {128, 3, 384}, {130, 3, 392}, {1, 4, 4}, {2, 3, 8}, {3, 2, 12}, {5, 3, 16}, {7, 2, 24},
};

// Source pixels that differ from row to row and column to column. The shared low bit is set, so
// every colour byte is non-zero and a stray zero byte written by a neighbour cannot hide.
std::vector<std::uint8_t> DistinctSource(std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> source;
    for (std::int32_t row = 0; row < height; ++row) {
        for (std::int32_t column = 0; column < width; ++column) {
            source.push_back(static_cast<std::uint8_t>(row * 37 + column * 8));
            source.push_back(static_cast<std::uint8_t>(column * 2 + row * 64 + 1));
        }
    }
    return source;
}

TEST(ConvertFrame, WritesRowsBottomUpWithZeroPadAndNothingElse) {
    const PixelTable& table = BuiltTable();
    for (const GeometryCase& c : kGeometryCases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " height " + std::to_string(c.height));
        const std::vector<std::uint8_t> source = DistinctSource(c.width, c.height);
        GuardedImage image(c.rowBytes * c.height);
        ConvertFrame(c.width, c.height, source.data(), image.image(), table);

        for (std::int32_t memoryRow = 0; memoryRow < c.height; ++memoryRow) {
            // The first row in memory is the bottom of the picture: the last source row.
            const std::int32_t sourceRow = c.height - 1 - memoryRow;
            const std::uint8_t* row = image.image() + memoryRow * c.rowBytes;
            for (std::int32_t column = 0; column < c.width; ++column) {
                const std::uint8_t* pixel = &source[(sourceRow * c.width + column) * 2];
                const std::uint32_t entry = table[pixel[0] + 256u * pixel[1]];
                ASSERT_EQ(row[3 * column], entry & 0xFF)
                    << "row " << memoryRow << " col " << column;
                ASSERT_EQ(row[3 * column + 1], (entry >> 8) & 0xFF);
                ASSERT_EQ(row[3 * column + 2], (entry >> 16) & 0xFF);
            }
            for (std::size_t pad = 3 * c.width; pad < c.rowBytes; ++pad) {
                EXPECT_EQ(row[pad], 0) << "pad byte " << pad << " of memory row " << memoryRow;
            }
        }
        EXPECT_TRUE(image.SentinelsIntact());
    }
}

TEST(ConvertFrame, FirstSourceRowIsLastRowInMemory) {
    // 2 x 2: top row red, bottom row blue.
    const std::uint8_t source[] = {
        0x07, 0xC0, 0x07, 0xC0,  // row 0 (top): red, red
        0x00, 0x3E, 0x00, 0x3E,  // row 1 (bottom): blue, blue
    };
    GuardedImage image(2 * 8);
    ConvertFrame(2, 2, source, image.image(), BuiltTable());
    const std::vector<std::uint8_t> expected = {
        251, 0, 0,   251, 0, 0,   0, 0,  // memory row 0: the bottom row, blue
        0,   0, 251, 0,   0, 251, 0, 0,  // memory row 1: the top row, red
    };
    const std::vector<std::uint8_t> written(image.image(), image.image() + 16);
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(image.SentinelsIntact());
}

// ConvertFrame and each of its paths that this processor runs, against the reference kernel.
// The widths take every remainder of the 16-pixel blocks and the 4-pixel groups, so each path's
// tail code runs too, with rows that have 0 to 3 pad bytes. Given columns, a conversion writes
// those columns (clipped to the row) and the pad, and leaves every other byte as it was.
TEST(ConvertFrame, EqualsReferenceKernelOnRandomFrames) {
    const PixelTable& table = BuiltTable();
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {1, 1},  {1, 7},  {2, 5},  {3, 3},  {4, 4},  {7, 9},  {15, 2},  {16, 3},  {17, 2},  {18, 3},
        {19, 2}, {31, 2}, {32, 2}, {33, 3}, {47, 2}, {64, 8}, {129, 5}, {131, 4}, {320, 3},
    };
    std::vector<std::pair<std::string, ConvertFunction>> converters = {
        {"ConvertFrame",
         [](std::int32_t width, std::int32_t height, const std::uint8_t* source,
            std::uint8_t* destination, const PixelTable& pixels, ColumnSpan columns) {
             ConvertFrame(width, height, source, destination, pixels, columns);
         }}};
    for (const KernelPath path : ConvertFramePaths()) {
        converters.emplace_back(
            KernelPathName(path),
            [path](std::int32_t width, std::int32_t height, const std::uint8_t* source,
                   std::uint8_t* destination, const PixelTable& pixels, ColumnSpan columns) {
                ConvertFrameOn(path, width, height, source, destination, pixels, columns);
            });
    }
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        for (const auto& [width, height] : sizes) {
            std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * height * 2);
            for (auto& byte : source) byte = static_cast<std::uint8_t>(random());
            const std::size_t rowBytes = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
            GuardedImage plain(rowBytes * height);
            ConvertFrameReference(width, height, source.data(), plain.image(), table);
            const ColumnSpan spans[] = {
                {},                           // every column
                {1, width - 2},               // all but the ends
                {width / 2, width / 2 + 16},  // one column to a block and a bit
                {-4, 2},                      // clipped on the left
                {width - 3, width + 40},      // clipped on the right
                {width, width + 3},           // right of the row: only the pad
                {5, 4},                       // no column
            };
            for (const ColumnSpan& span : spans) {
                // The reference's bytes in the span's columns and the pad, the prefill elsewhere.
                GuardedImage expected(rowBytes * height);
                for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
                    for (std::size_t at = 0; at < rowBytes; ++at) {
                        const auto column = static_cast<std::int64_t>(at / 3);
                        const bool written =
                            column >= width || (column >= span.left && column <= span.right);
                        const std::size_t offset = row * rowBytes + at;
                        if (written) expected.image()[offset] = plain.image()[offset];
                    }
                }
                for (const auto& [name, convert] : converters) {
                    SCOPED_TRACE(name + " seed " + std::to_string(seed) + " size " +
                                 std::to_string(width) + "x" + std::to_string(height) +
                                 " columns " + std::to_string(span.left) + ".." +
                                 std::to_string(span.right));
                    GuardedImage fast(rowBytes * height);
                    convert(width, height, source.data(), fast.image(), table, span);
                    const auto difference = FirstDifference(fast.bytes, expected.bytes);
                    EXPECT_FALSE(difference.has_value())
                        << "first difference at byte " << *difference;
                    EXPECT_TRUE(fast.SentinelsIntact());
                }
            }
        }
    }
}

// Every one of the 65536 pixel values, on every path: a path that works the colours out from
// the bits rather than looking them up must agree with the table for each of them.
TEST(ConvertFrame, EveryPixelValueOnEveryPathEqualsTheTable) {
    const PixelTable& table = BuiltTable();
    std::vector<std::uint8_t> source(65536 * 2);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        source[2 * v] = static_cast<std::uint8_t>(v >> 8);
        source[2 * v + 1] = static_cast<std::uint8_t>(v);
    }
    GuardedImage plain(256 * 3 * 256);
    ConvertFrameReference(256, 256, source.data(), plain.image(), table);
    for (const KernelPath path : ConvertFramePaths()) {
        SCOPED_TRACE(KernelPathName(path));
        GuardedImage fast(256 * 3 * 256);
        ConvertFrameOn(path, 256, 256, source.data(), fast.image(), table);
        const auto difference = FirstDifference(fast.bytes, plain.bytes);
        EXPECT_FALSE(difference.has_value()) << "first difference at byte " << *difference;
    }
}

}  // namespace
}  // namespace pelmora
