#include "export/picture_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FitWithin, KeepsProportionsWithinTheBoxAndNeverEnlarges) {
    struct Case {
        PictureSize picture;
        std::int32_t box;
        PictureSize fitted;
    };
    const Case cases[] = {
        {{200, 150}, 256, {200, 150}},  // already fits: unchanged, not enlarged
        {{256, 256}, 256, {256, 256}},  // exactly the box
        {{512, 256}, 256, {256, 128}},  // wide
        {{256, 512}, 256, {128, 256}},  // tall
        {{400, 240}, 128, {128, 77}},   // 76.8 rounds to 77
        {{400, 250}, 128, {128, 80}},  {{300, 299}, 256, {256, 255}},  // 255.15
        {{3, 5}, 2, {1, 2}},                                           // 1.2 rounds to 1
        {{5, 3}, 2, {2, 1}},           {{1000, 1}, 256, {256, 1}},     // a side never drops to 0
        {{1, 1000}, 16, {1, 16}},      {{7, 2}, 4, {4, 1}},            // 1.14
        {{8, 3}, 4, {4, 2}},                                           // 1.5 rounds up
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitWithin(c.picture, c.box), c.fitted)
            << c.picture.width << "x" << c.picture.height << " in " << c.box;
    }
    EXPECT_THROW(FitWithin({0, 10}, 256), std::invalid_argument);
    EXPECT_THROW(FitWithin({10, 10}, 0), std::invalid_argument);
}

// One channel value per pixel, repeated into all three bytes plus an offset per channel
// (+0, +1, +2), so that a channel mixed with another shows.
Bytes Grey(const std::vector<int>& values, int rowPad = 0, int width = 0) {
    Bytes bytes;
    int column = 0;
    for (int value : values) {
        for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<std::uint8_t>(value + c));
        if (width != 0 && ++column == width) {
            bytes.insert(bytes.end(), static_cast<std::size_t>(rowPad), 0xEE);
            column = 0;
        }
    }
    return bytes;
}

TEST(ScaleByArea, EachPixelIsTheMeanOfTheAreaItCovers) {
    struct Case {
        const char* what;
        PictureSize from;
        std::vector<int> pixels;
        PictureSize to;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"same size copies", {3, 2}, {10, 20, 30, 40, 50, 60}, {3, 2}, {10, 20, 30, 40, 50, 60}},
        {"2x2 blocks", {4, 2}, {10, 20, 100, 100, 30, 40, 0, 50}, {2, 1}, {25, 63}},  // 62.5 up
        {"rows only", {1, 4}, {0, 2, 4, 9}, {1, 2}, {1, 7}},  // 6.5 rounds up
        {"thirds", {3, 1}, {0, 30, 90}, {2, 1}, {10, 70}},    // (2*0+30)/3, (30+2*90)/3
        {"a third of a row", {1, 3}, {0, 30, 90}, {1, 2}, {10, 70}},
        {"widened by 1.25", {4, 1}, {0, 40, 80, 120}, {5, 1}, {0, 30, 60, 90, 120}},
        {"one pixel", {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1}, {5}},
        {"all to one row", {2, 3}, {0, 10, 20, 30, 40, 51}, {1, 1}, {25}},  // 151 / 6 = 25.2
    };
    for (const Case& c : cases) {
        const Bytes picture = Grey(c.pixels);
        EXPECT_EQ(ScaleByArea(picture.data(), c.from, 3 * c.from.width, c.to), Grey(c.expected))
            << c.what;
    }
}

// A picture of distinct pixels given a row at a time in parts of every width gives ScaleByArea's
// bytes: parts that split an output pixel's columns, a part per pixel, widened and narrowed.
TEST(AreaScaler, RowsInPartsGiveTheWholePictureScaled) {
    struct Case {
        PictureSize from;
        PictureSize to;
        std::vector<std::int32_t> parts;  // widths, repeated along each row
    };
    const Case cases[] = {
        {{13, 7}, {4, 3}, {13}},    {{13, 7}, {4, 3}, {1}}, {{13, 7}, {4, 3}, {5, 3}},
        {{13, 7}, {17, 9}, {2, 7}}, {{9, 4}, {9, 4}, {4}},  {{40, 3}, {3, 2}, {6, 1, 12}},
        {{5, 11}, {2, 10}, {3}},
    };
    for (const Case& c : cases) {
        Bytes picture(3 * static_cast<std::size_t>(c.from.width) * c.from.height);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
        AreaScaler scaler(c.from, c.to);
        for (std::int32_t y = 0; y < c.from.height; ++y) {
            const std::uint8_t* row =
                picture.data() + 3 * static_cast<std::size_t>(y) * c.from.width;
            for (std::int32_t x = 0, part = 0; x < c.from.width; ++part) {
                const std::int32_t count =
                    std::min(c.parts[part % c.parts.size()], c.from.width - x);
                scaler.AddPixels(row + 3 * x, x, count);
                x += count;
            }
        }
        EXPECT_EQ(scaler.Result(), ScaleByArea(picture.data(), c.from, 3 * c.from.width, c.to))
            << c.from.width << "x" << c.from.height << " to " << c.to.width << "x" << c.to.height
            << " in parts of " << c.parts.front();
    }
}

TEST(AreaScaler, RefusesPixelsOutOfOrderAndAResultBeforeTheLastRow) {
    const Bytes row(3 * 4, 9);
    AreaScaler scaler({4, 2}, {2, 1});
    EXPECT_THROW(scaler.AddPixels(row.data(), 1, 2), std::logic_error);  // not where the row is
    scaler.AddPixels(row.data(), 0, 3);
    EXPECT_THROW(scaler.AddPixels(row.data(), 3, 2), std::logic_error);  // past the row's end
    EXPECT_THROW(scaler.Result(), std::logic_error);
    scaler.AddPixels(row.data(), 3, 1);
    scaler.AddPixels(row.data(), 0, 4);
    EXPECT_EQ(scaler.Result(), Bytes(3 * 2, 9));
    EXPECT_THROW(scaler.AddPixels(row.data(), 0, 4), std::logic_error);  // a row too many
}

TEST(ScaleByArea, SkipsRowPaddingAndKeepsAUniformColourAtAnyRatio) {
    // 37 x 23 of one colour with padded rows, to sizes that share no factor with it: every
    // weight counted once, none lost or doubled, and the padding never read as pixels.
    const int width = 37;
    const int height = 23;
    const Bytes picture = Grey(std::vector<int>(width * height, 200), 1, width);
    for (const PictureSize to : {PictureSize{11, 7}, PictureSize{36, 22}, PictureSize{46, 23},
                                 PictureSize{1, 23}, PictureSize{37, 1}}) {
        EXPECT_EQ(ScaleByArea(picture.data(), {width, height}, 3 * width + 1, to),
                  Grey(std::vector<int>(to.width * to.height, 200)))
            << to.width << "x" << to.height;
    }
}

TEST(ScaleByArea, RefusesSizesItCannotWorkWith) {
    const Bytes picture(12, 0);
    EXPECT_THROW(ScaleByArea(picture.data(), {2, 2}, 5, {1, 1}), std::invalid_argument);
    EXPECT_THROW(ScaleByArea(picture.data(), {2, 2}, 6, {0, 1}), std::invalid_argument);
    EXPECT_THROW(ScaleByArea(picture.data(), {0, 2}, 6, {1, 1}), std::invalid_argument);
}

}  // namespace
}  // namespace pelmora
