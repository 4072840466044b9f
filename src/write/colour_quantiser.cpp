#include "write/colour_quantiser.h"

#include <algorithm>
#include <array>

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

// The 8 x 8 threshold matrix of ordered dithering, as offsets added to each colour: a spread of
// one step between five-bit values (255 / 31), centred on zero.
constexpr std::array<std::array<std::int8_t, 8>, 8> MakeOrderedOffsets() {
    constexpr std::array<std::array<int, 8>, 8> order = {{{0, 32, 8, 40, 2, 34, 10, 42},
                                                          {48, 16, 56, 24, 50, 18, 58, 26},
                                                          {12, 44, 4, 36, 14, 46, 6, 38},
                                                          {60, 28, 52, 20, 62, 30, 54, 22},
                                                          {3, 35, 11, 43, 1, 33, 9, 41},
                                                          {51, 19, 59, 27, 49, 17, 57, 25},
                                                          {15, 47, 7, 39, 13, 45, 5, 37},
                                                          {63, 31, 55, 23, 61, 29, 53, 21}}};
    std::array<std::array<std::int8_t, 8>, 8> offsets{};
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            // ((order + 0.5) / 64 - 0.5) * 255 / 31, rounded, in integers: (2 * order - 63) *
            // 255 / (128 * 31).
            const int scaled = (2 * order[y][x] - 63) * 255;
            const int divisor = 128 * 31;
            offsets[y][x] =
                static_cast<std::int8_t>(scaled >= 0 ? (scaled + divisor / 2) / divisor
                                                     : -((-scaled + divisor / 2) / divisor));
        }
    }
    return offsets;
}

constexpr auto kOrderedOffsets = MakeOrderedOffsets();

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
        const auto& offsets = kOrderedOffsets[static_cast<std::size_t>(y) % 8];
        for (std::size_t x = 0; x < columns; ++x) {
            const int offset = offsets[x % 8];
            out[x] =
                PackLevels(NearestLevels(Clamp8(in[3 * x] + offset), Clamp8(in[3 * x + 1] + offset),
                                         Clamp8(in[3 * x + 2] + offset)));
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
