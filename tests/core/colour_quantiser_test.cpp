#include "write/colour_quantiser.h"

#include <gtest/gtest.h>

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

// A colour between the levels: without dithering one pixel everywhere; dithered, a mix of
// pixels whose mean shows the colour more closely than that one pixel does.
TEST(ColourQuantiser, DitheringMixesPixelsToTheColourInBetween) {
    const Picture picture = Flat(64, 64, 100, 170, 20);
    const double asked[3] = {100, 170, 20};
    const auto meanError = [&](const std::vector<std::uint16_t>& pixels) {
        double sum[3] = {0, 0, 0};
        for (std::uint16_t pixel : pixels) {
            const Colour shown = ShownColour(pixel);
            sum[0] += shown.red;
            sum[1] += shown.green;
            sum[2] += shown.blue;
        }
        double worst = 0;
        for (int c = 0; c < 3; ++c) {
            worst =
                std::max(worst, std::abs(sum[c] / static_cast<double>(pixels.size()) - asked[c]));
        }
        return worst;
    };
    const std::vector<std::uint16_t> plain = Quantised(picture, Dither::None);
    EXPECT_EQ(std::set<std::uint16_t>(plain.begin(), plain.end()).size(), 1u);
    const double plainError = meanError(plain);
    ASSERT_GT(plainError, 1.0);
    for (Dither dither : {Dither::Ordered, Dither::ErrorDiffusion}) {
        const std::vector<std::uint16_t> mixed = Quantised(picture, dither);
        EXPECT_GT(std::set<std::uint16_t>(mixed.begin(), mixed.end()).size(), 1u);
        EXPECT_LT(meanError(mixed), 1.0) << static_cast<int>(dither);
    }
}

// Colours that pixels show leave no error to pass on: error diffusion keeps such a picture exact,
// as does no dithering, whatever the row padding.
TEST(ColourQuantiser, PicturesFromMoviesStayExactWithoutAndWithErrorDiffusion) {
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
}

}  // namespace
}  // namespace pelmora::write
