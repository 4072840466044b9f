#include "write/colour_quantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "decode/pixel_table.h"

namespace pelmora::write {
namespace {

std::uint32_t SquaredError(Colour a, int red, int green, int blue) {
    const int r = a.red - red;
    const int g = a.green - green;
    const int b = a.blue - blue;
    return static_cast<std::uint32_t>(r * r + g * g + b * b);
}

// The colour each pixel shows is the viewer's conversion of it, and quantising that colour gives
// the pixel back: every one of the 65536 pixels survives a trip through 24-bit colour.
TEST(ColourQuantiser, EveryPixelComesBackFromTheColourItShows) {
    PixelTable table;
    BuildPixelTable(table);
    for (std::uint32_t pixel = 0; pixel < 65536; ++pixel) {
        const Colour shown = ShownColour(static_cast<std::uint16_t>(pixel));
        // The table is indexed by the stored bytes read little-endian: the value byte-swapped.
        const std::uint32_t entry = table[(pixel >> 8) | (pixel & 0xFF) << 8];
        ASSERT_EQ(shown,
                  (Colour{static_cast<std::uint8_t>(entry >> 16),
                          static_cast<std::uint8_t>(entry >> 8), static_cast<std::uint8_t>(entry)}))
            << pixel;
        ASSERT_EQ(QuantiseColour(shown.red, shown.green, shown.blue), pixel) << pixel;
    }
}

// Against every pixel there is: no pixel shows a colour nearer the one asked for.
TEST(ColourQuantiser, ChoosesThePixelWithTheLeastError) {
    std::vector<Colour> shown(65536);
    for (std::uint32_t pixel = 0; pixel < 65536; ++pixel) {
        shown[pixel] = ShownColour(static_cast<std::uint16_t>(pixel));
    }
    std::mt19937 random(7);
    std::vector<std::array<int, 3>> colours = {
        {2, 2, 2}, {255, 0, 128}, {6, 130, 250}, {1, 254, 3}};
    for (int i = 0; i < 200; ++i) {
        colours.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                           static_cast<int>(random() % 256)});
    }
    for (const auto& [red, green, blue] : colours) {
        std::uint32_t best = UINT32_MAX;
        for (const Colour& candidate : shown) {
            best = std::min(best, SquaredError(candidate, red, green, blue));
        }
        const std::uint16_t chosen =
            QuantiseColour(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                           static_cast<std::uint8_t>(blue));
        EXPECT_EQ(SquaredError(shown[chosen], red, green, blue), best)
            << red << " " << green << " " << blue;
    }
}

struct Picture {
    int width;
    int height;
    std::size_t rowBytes;
    std::vector<std::uint8_t> rgb;
};

// A picture of one colour everywhere, rows padded with junk bytes that must not be read.
Picture Flat(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    Picture picture{width, height, static_cast<std::size_t>(width) * 3 + 5, {}};
    picture.rgb.assign(picture.rowBytes * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* at = &picture.rgb[static_cast<std::size_t>(y) * picture.rowBytes +
                                            3 * static_cast<std::size_t>(x)];
            at[0] = red;
            at[1] = green;
            at[2] = blue;
        }
    }
    return picture;
}

std::vector<std::uint16_t> Quantised(const Picture& picture, Dither dither) {
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(picture.width) * picture.height);
    ColourQuantiser quantiser(dither);
    quantiser.Quantise(picture.width, picture.height, picture.rgb.data(), picture.rowBytes,
                       pixels.data());
    return pixels;
}

// Colours between the levels: without dithering one pixel everywhere; dithered, a mix of pixels
// whose mean shows the colour more closely than that one pixel does. Greys between two levels
// mix across the shared low bit, colours pinned to one parity mix within it.
TEST(ColourQuantiser, DitheringMixesPixelsToTheColourInBetween) {
    const std::array<std::array<int, 3>, 4> colours = {
        {{100, 170, 20}, {10, 10, 10}, {132, 132, 132}, {250, 6, 129}}};
    for (const auto& asked : colours) {
        const Picture picture =
            Flat(64, 64, static_cast<std::uint8_t>(asked[0]), static_cast<std::uint8_t>(asked[1]),
                 static_cast<std::uint8_t>(asked[2]));
        const auto meanError = [&](const std::vector<std::uint16_t>& pixels) {
            double sum[3] = {0, 0, 0};
            for (std::uint16_t pixel : pixels) {
                const Colour shown = ShownColour(pixel);
                sum[0] += shown.red;
                sum[1] += shown.green;
                sum[2] += shown.blue;
            }
            double worst = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                worst = std::max(worst,
                                 std::abs(sum[c] / static_cast<double>(pixels.size()) - asked[c]));
            }
            return worst;
        };
        SCOPED_TRACE(testing::Message() << asked[0] << " " << asked[1] << " " << asked[2]);
        const std::vector<std::uint16_t> plain = Quantised(picture, Dither::None);
        EXPECT_EQ(std::set<std::uint16_t>(plain.begin(), plain.end()).size(), 1u);
        const double plainError = meanError(plain);
        ASSERT_GT(plainError, 1.0);
        for (Dither dither : {Dither::Ordered, Dither::ErrorDiffusion}) {
            const std::vector<std::uint16_t> mixed = Quantised(picture, dither);
            EXPECT_GT(std::set<std::uint16_t>(mixed.begin(), mixed.end()).size(), 1u);
            EXPECT_LT(meanError(mixed), 0.5) << static_cast<int>(dither);
        }
    }
}

// Every colour a pixel shows, as an 8 x 8 block so that it meets every threshold of the ordered
// matrix, comes back as that pixel under every dither: such colours leave nothing to dither and
// no error to pass on. (Black and white are two of them.)
TEST(ColourQuantiser, ColoursPixelsShowStayExactUnderEveryDither) {
    constexpr int kBlocks = 256;  // 256 x 256 blocks: one per pixel value
    Picture picture = Flat(8 * kBlocks, 8 * kBlocks, 0, 0, 0);
    std::vector<std::uint16_t> expected(picture.rgb.size() / 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const auto pixel = static_cast<std::uint16_t>((y / 8) * kBlocks + x / 8);
            const Colour shown = ShownColour(pixel);
            std::uint8_t* at = &picture.rgb[static_cast<std::size_t>(y) * picture.rowBytes +
                                            3 * static_cast<std::size_t>(x)];
            at[0] = shown.red;
            at[1] = shown.green;
            at[2] = shown.blue;
            expected[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                     static_cast<std::size_t>(x)] = pixel;
        }
    }
    expected.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (Dither dither : {Dither::None, Dither::Ordered, Dither::ErrorDiffusion}) {
        const std::vector<std::uint16_t> pixels = Quantised(picture, dither);
        const auto differs = std::mismatch(pixels.begin(), pixels.end(), expected.begin());
        EXPECT_EQ(differs.first, pixels.end())
            << "dither " << static_cast<int>(dither) << ": pixel "
            << (differs.first - pixels.begin()) << " is " << *differs.first << ", not "
            << *differs.second;
    }
}

// The same for a picture of random pixels of an odd width, where every neighbour differs.
TEST(ColourQuantiser, PicturesFromMoviesStayExactUnderEveryDither) {
    const int width = 37;
    const int height = 11;
    std::mt19937 random(3);
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::uint16_t& pixel : pixels) pixel = static_cast<std::uint16_t>(random());
    Picture picture = Flat(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour shown = ShownColour(pixels[static_cast<std::size_t>(y) * width + x]);
            std::uint8_t* at = &picture.rgb[static_cast<std::size_t>(y) * picture.rowBytes +
                                            3 * static_cast<std::size_t>(x)];
            at[0] = shown.red;
            at[1] = shown.green;
            at[2] = shown.blue;
        }
    }
    EXPECT_EQ(Quantised(picture, Dither::None), pixels);
    EXPECT_EQ(Quantised(picture, Dither::ErrorDiffusion), pixels);
    EXPECT_EQ(Quantised(picture, Dither::Ordered), pixels);
}

}  // namespace
}  // namespace pelmora::write
