#include "decode/pixel_table.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "decode/reference_kernels.h"

namespace pelmora {

namespace {

// round(i * 255 / 63) in integers: i * 255 + 31.5 never falls on a multiple of 63, so adding 31
// and truncating rounds every entry to the nearest integer.
constexpr std::array<std::int32_t, 64> MakeLevelTable() {
    std::array<std::int32_t, 64> levels{};
    for (std::int32_t i = 0; i < 64; ++i) levels[i] = (i * 255 + 31) / 63;
    return levels;
}

// One 24-bit row, padded with zero bytes to a multiple of 4 (the row layout of ImageBuffer).
std::size_t RowBytesFor(std::size_t width) { return (width * 3 + 3) & ~std::size_t{3}; }

}  // namespace

const std::array<std::int32_t, 64> LevelTable = MakeLevelTable();

void BuildPixelTable(PixelTable& table) {
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        // The index holds the pixel's first file byte in its low 8 bits: swap to get the
        // big-endian value whose bits the pixel layout describes.
        const std::uint32_t value = (index >> 8) | ((index & 0xFF) << 8);
        const std::uint32_t lowBit = value & 1;
        const std::uint32_t green = ((value >> 11) & 31) * 2 + lowBit;
        const std::uint32_t red = ((value >> 6) & 31) * 2 + lowBit;
        const std::uint32_t blue = value & 63;
        table[index] = static_cast<std::uint32_t>(LevelTable[blue]) |
                       static_cast<std::uint32_t>(LevelTable[green]) << 8 |
                       static_cast<std::uint32_t>(LevelTable[red]) << 16;
    }
}

// One 32-bit little-endian load yields the table indices of two pixels (first pixel in the low
// half); their two 24-bit colours go out as one 6-byte store. Only whole pixels of the current
// row are written, so the row before it in memory (already converted) is never touched.
void ConvertFrame(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  std::uint8_t* destination, const PixelTable& table) {
    if constexpr (std::endian::native != std::endian::little) {
        ConvertFrameReference(width, height, source, destination, table);
        return;
    }
    if (width <= 0 || height <= 0) return;
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    const std::size_t rowBytes = RowBytesFor(columns);
    const std::size_t pad = rowBytes - columns * 3;
    const std::size_t pairs = columns / 2;

    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint8_t* in = source + row * columns * 2;
        std::uint8_t* out = destination + (rows - 1 - row) * rowBytes;
        for (std::size_t pair = 0; pair < pairs; ++pair) {
            std::uint32_t indices;
            std::memcpy(&indices, in, 4);
            const std::uint64_t first = table[indices & 0xFFFF] & 0xFFFFFF;
            const std::uint64_t second = table[indices >> 16] & 0xFFFFFF;
            const std::uint64_t both = first | second << 24;
            std::memcpy(out, &both, 6);
            in += 4;
            out += 6;
        }
        if (columns % 2 != 0) {
            std::uint16_t index;
            std::memcpy(&index, in, 2);
            const std::uint32_t colour = table[index];
            std::memcpy(out, &colour, 3);
            out += 3;
        }
        for (std::size_t i = 0; i < pad; ++i) out[i] = 0;
    }
}

}  // namespace pelmora
