#include "write/colour_quantiser.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "decode/pixel_table.h"

namespace pelmora::write {

namespace {

// For one parity of the shared low bit and each 8-bit value: the nearest level of that parity
// and the squared distance of its 8-bit value.
struct ParityChoice {
    std::array<std::uint8_t, 256> level{};
    std::array<std::uint32_t, 256> error{};
};

constexpr std::int32_t EightBits(std::int32_t level) { return (level * 255 + 31) / 63; }

constexpr ParityChoice MakeParityChoice(std::int32_t parity) {
    ParityChoice choice;
    for (std::int32_t value = 0; value < 256; ++value) {
        std::int32_t best = parity;
        for (std::int32_t level = parity; level < 64; level += 2) {
            const std::int32_t distance = EightBits(level) - value;
            const std::int32_t bestDistance = EightBits(best) - value;
            if (distance * distance < bestDistance * bestDistance) best = level;
        }
        const std::int32_t distance = EightBits(best) - value;
        choice.level[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(best);
        choice.error[static_cast<std::size_t>(value)] =
            static_cast<std::uint32_t>(distance * distance);
    }
    return choice;
}

constexpr std::array<ParityChoice, 2> kChoices = {MakeParityChoice(0), MakeParityChoice(1)};

// The three levels of a pixel, each of the pixel's parity.
struct Levels {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

Levels NearestLevels(int red, int green, int blue) {
    const auto r = static_cast<std::size_t>(red);
    const auto g = static_cast<std::size_t>(green);
    const auto b = static_cast<std::size_t>(blue);
    const std::uint32_t evenError =
        kChoices[0].error[r] + kChoices[0].error[g] + kChoices[0].error[b];
    const std::uint32_t oddError =
        kChoices[1].error[r] + kChoices[1].error[g] + kChoices[1].error[b];
    const ParityChoice& choice = oddError < evenError ? kChoices[1] : kChoices[0];
    return {choice.level[r], choice.level[g], choice.level[b]};
}

std::uint16_t PackLevels(Levels levels) {
    // The three levels share their low bit, which becomes bit 0.
    return static_cast<std::uint16_t>((levels.green >> 1) << 11 | (levels.red >> 1) << 6 |
                                      (levels.blue >> 1) << 1 | (levels.blue & 1));
}

int Clamp8(int value) { return std::clamp(value, 0, 255); }

// Ordered dither. The pixels of one parity of the shared low bit form a plain grid: each colour
// independently on its 32 levels of that parity, about 8 apart. The pixels of both parities
// together are finer (greys step by one level, about 4), but a colour can move by one level only
// with the other two, since the bit is shared. So the threshold of a place makes two choices in
// turn. First the parity: below a weight w, the odd one, where w = evenDistance / (evenDistance +
// oddDistance) from the colour's distances to the nearest pixel of each parity. Then, with the
// threshold stretched back over the whole range within the part it fell in, each colour takes
// one of the two levels of that parity around it: the value plus (threshold - 0.5) times its
// local step, rounded. Each parity's grid thus gets the colour's mean, and a colour that a pixel
// shows has distance 0 to its parity and lies on one of its levels: neither choice moves it.

// The 8 x 8 threshold matrix: every value 0 .. 63 once, neighbours far apart.
constexpr std::array<std::array<std::uint8_t, 8>, 8> kOrder = {{{0, 32, 8, 40, 2, 34, 10, 42},
                                                                {48, 16, 56, 24, 50, 18, 58, 26},
                                                                {12, 44, 4, 36, 14, 46, 6, 38},
                                                                {60, 28, 52, 20, 62, 30, 54, 22},
                                                                {3, 35, 11, 43, 1, 33, 9, 41},
                                                                {51, 19, 59, 27, 49, 17, 57, 25},
                                                                {15, 47, 7, 39, 13, 45, 5, 37},
                                                                {63, 31, 55, 23, 61, 29, 53, 21}}};

// For one parity and each 8-bit value: the level of that parity at or below the value (the
// lowest one below the first), the 8-bit step to the next level of that parity (0 above the
// last), and how far the value lies above the lower level.
struct ParityGrid {
    std::array<std::uint8_t, 256> lower{};
    std::array<std::uint8_t, 256> step{};
    std::array<std::uint8_t, 256> above{};
};

constexpr ParityGrid MakeParityGrid(std::int32_t parity) {
    ParityGrid grid;
    for (std::int32_t value = 0; value < 256; ++value) {
        std::int32_t lower = parity;
        while (lower + 2 < 64 && EightBits(lower + 2) <= value) lower += 2;
        const bool top = lower + 2 >= 64;
        const auto at = static_cast<std::size_t>(value);
        grid.lower[at] = static_cast<std::uint8_t>(lower);
        grid.step[at] =
            static_cast<std::uint8_t>(top ? 0 : EightBits(lower + 2) - EightBits(lower));
        // Below the parity's lowest level (odd levels start at 4) the value counts as on it.
        grid.above[at] = static_cast<std::uint8_t>(std::max(0, value - EightBits(lower)));
    }
    return grid;
}

constexpr std::array<ParityGrid, 2> kGrids = {MakeParityGrid(0), MakeParityGrid(1)};

// The level of one colour in a parity's grid at threshold t (0 < t < 1): the upper of the two
// levels around the value when above >= step * (1 - t). On a level (above 0) never the upper.
std::uint8_t DitheredLevel(const ParityGrid& grid, std::size_t value, double threshold) {
    const bool upper =
        grid.step[value] != 0 && grid.above[value] >= grid.step[value] * (1 - threshold);
    return static_cast<std::uint8_t>(grid.lower[value] + (upper ? 2 : 0));
}

Levels OrderedLevels(int red, int green, int blue, double threshold) {
    const auto r = static_cast<std::size_t>(red);
    const auto g = static_cast<std::size_t>(green);
    const auto b = static_cast<std::size_t>(blue);
    const double evenDistance = std::sqrt(
        static_cast<double>(kChoices[0].error[r] + kChoices[0].error[g] + kChoices[0].error[b]));
    const double oddDistance = std::sqrt(
        static_cast<double>(kChoices[1].error[r] + kChoices[1].error[g] + kChoices[1].error[b]));
    // No two pixels show the same colour, so at most one distance is 0 and the sum is not.
    const double oddWeight = evenDistance / (evenDistance + oddDistance);
    const bool odd = threshold < oddWeight;
    // The part of the range the threshold fell in, stretched back over 0 .. 1; strictly inside
    // it, since the threshold is.
    const double within = odd ? threshold / oddWeight : (threshold - oddWeight) / (1 - oddWeight);
    const ParityGrid& grid = kGrids[odd ? 1 : 0];
    return {DitheredLevel(grid, r, within), DitheredLevel(grid, g, within),
            DitheredLevel(grid, b, within)};
}

}  // namespace

std::uint16_t QuantiseColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return PackLevels(NearestLevels(red, green, blue));
}

Colour ShownColour(std::uint16_t pixel) {
    const int low = pixel & 1;
    const int green = (pixel >> 11 & 31) * 2 + low;
    const int red = (pixel >> 6 & 31) * 2 + low;
    const int blue = pixel & 63;
    return {static_cast<std::uint8_t>(LevelTable[static_cast<std::size_t>(red)]),
            static_cast<std::uint8_t>(LevelTable[static_cast<std::size_t>(green)]),
            static_cast<std::uint8_t>(LevelTable[static_cast<std::size_t>(blue)])};
}

void ColourQuantiser::Quantise(int width, int height, const std::uint8_t* rgb, std::size_t rowBytes,
                               std::uint16_t* pixels) {
    if (width <= 0 || height <= 0) return;
    if (dither_ == Dither::ErrorDiffusion) {
        QuantiseDiffused(width, height, rgb, rowBytes, pixels);
        return;
    }
    const auto columns = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb + static_cast<std::size_t>(y) * rowBytes;
        std::uint16_t* out = pixels + static_cast<std::size_t>(y) * columns;
        if (dither_ == Dither::None) {
            for (std::size_t x = 0; x < columns; ++x) {
                out[x] = QuantiseColour(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
            }
            continue;
        }
        const auto row = static_cast<std::size_t>(y) % 8;
        for (std::size_t x = 0; x < columns; ++x) {
            const double threshold = (kOrder[row][x % 8] + 0.5) / 64;
            out[x] = PackLevels(OrderedLevels(in[3 * x], in[3 * x + 1], in[3 * x + 2], threshold));
        }
    }
}

// Floyd and Steinberg's weights: 7/16 to the right, 3/16 below left, 5/16 below, 1/16 below
// right. Rows run left to right.
void ColourQuantiser::QuantiseDiffused(int width, int height, const std::uint8_t* rgb,
                                       std::size_t rowBytes, std::uint16_t* pixels) {
    const auto columns = static_cast<std::size_t>(width);
    // Three colours per pixel, one spare pixel at each end.
    const std::size_t entries = 3 * (columns + 2);
    errorThisRow_.assign(entries, 0);
    errorNextRow_.assign(entries, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb + static_cast<std::size_t>(y) * rowBytes;
        std::uint16_t* out = pixels + static_cast<std::size_t>(y) * columns;
        std::fill(errorNextRow_.begin(), errorNextRow_.end(), 0);
        for (std::size_t x = 0; x < columns; ++x) {
            int* owed = &errorThisRow_[3 * (x + 1)];
            int wanted[3];
            for (std::size_t c = 0; c < 3; ++c) {
                // owed / 16, rounded to nearest (the error may be negative).
                const int carried = owed[c] >= 0 ? (owed[c] + 8) / 16 : -((-owed[c] + 8) / 16);
                wanted[c] = Clamp8(in[3 * x + c] + carried);
            }
            const Levels levels = NearestLevels(wanted[0], wanted[1], wanted[2]);
            out[x] = PackLevels(levels);
            const int shown[3] = {LevelTable[levels.red], LevelTable[levels.green],
                                  LevelTable[levels.blue]};
            // Entries of the pixels below left, below and below right.
            int* belowLeft = &errorNextRow_[3 * x];
            int* below = belowLeft + 3;
            int* belowRight = belowLeft + 6;
            for (std::size_t c = 0; c < 3; ++c) {
                const int error = wanted[c] - shown[c];
                owed[3 + c] += 7 * error;
                belowLeft[c] += 3 * error;
                below[c] += 5 * error;
                belowRight[c] += error;
            }
        }
        std::swap(errorThisRow_, errorNextRow_);
    }
}

}  // namespace pelmora::write
