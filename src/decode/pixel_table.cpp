#include "decode/pixel_table.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "decode/kernel_paths.h"
#include "decode/reference_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELMORA_X86 1
#endif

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

// The conversion of a frame, row by row, whatever converts the pixels of one row. Rows are
// written from the top source row to the bottom one, each only within its own pixel bytes and
// pad: a row converter never stores past the row's last pixel, since the row after it in memory
// (the source row above) is already converted.
template <typename RowConverter>
void ConvertRows(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                 std::uint8_t* destination, const PixelTable& table, RowConverter convertRow) {
    if (width <= 0 || height <= 0) return;
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    const std::size_t rowBytes = RowBytesFor(columns);
    const std::size_t pad = rowBytes - columns * 3;
    for (std::size_t row = 0; row < rows; ++row) {
        std::uint8_t* out = destination + (rows - 1 - row) * rowBytes;
        convertRow(source + row * columns * 2, out, columns, table);
        std::memset(out + columns * 3, 0, pad);
    }
}

// Little-endian hosts only: one 64-bit load holds the table indices of four pixels (the first
// pixel in the low 16 bits), and their four 24-bit colours leave as one 8-byte and one 4-byte
// store. A last one to three pixels go one by one.
void ConvertRowPortable(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                        const PixelTable& table) {
    std::size_t column = 0;
    for (; column + 4 <= count; column += 4) {
        std::uint64_t indices;
        std::memcpy(&indices, in + 2 * column, 8);
        const std::uint64_t first = table[indices & 0xFFFF];
        const std::uint64_t second = table[(indices >> 16) & 0xFFFF];
        const std::uint64_t third = table[(indices >> 32) & 0xFFFF];
        const std::uint64_t fourth = table[indices >> 48];
        const std::uint64_t low = first | second << 24 | third << 48;
        const auto high = static_cast<std::uint32_t>(third >> 16 | fourth << 8);
        std::memcpy(out + 3 * column, &low, 8);
        std::memcpy(out + 3 * column + 8, &high, 4);
    }
    for (; column < count; ++column) {
        std::uint16_t index;
        std::memcpy(&index, in + 2 * column, 2);
        const std::uint32_t colour = table[index];
        std::memcpy(out + 3 * column, &colour, 3);
    }
}

#if PELMORA_X86
// Four table entries (blue, green, red, 0 each) in one register, looked up by the four pixels
// whose indices a 64-bit load gave.
__attribute__((target("ssse3,sse4.1"))) inline __m128i LookUpFour(const PixelTable& table,
                                                                  std::uint64_t indices) {
    __m128i entries = _mm_cvtsi32_si128(static_cast<int>(table[indices & 0xFFFF]));
    entries = _mm_insert_epi32(entries, static_cast<int>(table[(indices >> 16) & 0xFFFF]), 1);
    entries = _mm_insert_epi32(entries, static_cast<int>(table[(indices >> 32) & 0xFFFF]), 2);
    return _mm_insert_epi32(entries, static_cast<int>(table[indices >> 48]), 3);
}

// Sixteen pixels at a time: four registers of four entries, each squeezed to 12 bytes by a
// byte shuffle that drops the zero fourth byte, then laid end to end as three 16-byte stores.
// The table lookups stay scalar loads: they are what the conversion costs (the table does not
// fit the first-level cache), and a gather instruction does them no faster.
__attribute__((target("ssse3,sse4.1"))) void ConvertRowSse41(const std::uint8_t* in,
                                                             std::uint8_t* out, std::size_t count,
                                                             const PixelTable& table) {
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t column = 0;
    for (; column + 16 <= count; column += 16) {
        std::uint64_t indices[4];
        std::memcpy(indices, in + 2 * column, 32);
        const __m128i a = _mm_shuffle_epi8(LookUpFour(table, indices[0]), squeeze);
        const __m128i b = _mm_shuffle_epi8(LookUpFour(table, indices[1]), squeeze);
        const __m128i c = _mm_shuffle_epi8(LookUpFour(table, indices[2]), squeeze);
        const __m128i d = _mm_shuffle_epi8(LookUpFour(table, indices[3]), squeeze);
        // a holds bytes 0-11 of the 48, b 12-23, c 24-35, d 36-47.
        const __m128i first = _mm_or_si128(a, _mm_slli_si128(b, 12));
        const __m128i second = _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8));
        const __m128i third = _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4));
        std::uint8_t* at = out + 3 * column;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), third);
    }
    ConvertRowPortable(in + 2 * column, out + 3 * column, count - column, table);
}

__attribute__((target("ssse3,sse4.1"))) void ConvertFrameSse41(std::int32_t width,
                                                               std::int32_t height,
                                                               const std::uint8_t* source,
                                                               std::uint8_t* destination,
                                                               const PixelTable& table) {
    ConvertRows(width, height, source, destination, table, ConvertRowSse41);
}
#endif

void ConvertFramePortable(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                          std::uint8_t* destination, const PixelTable& table) {
    if constexpr (std::endian::native != std::endian::little) {
        ConvertFrameReference(width, height, source, destination, table);
    } else {
        ConvertRows(width, height, source, destination, table, ConvertRowPortable);
    }
}

using ConvertFrameFunction = void (*)(std::int32_t, std::int32_t, const std::uint8_t*,
                                      std::uint8_t*, const PixelTable&);

ConvertFrameFunction ConvertFrameFor(KernelPath path) {
#if PELMORA_X86
    if (path == KernelPath::Sse41) return ConvertFrameSse41;
#endif
    (void)path;
    return ConvertFramePortable;
}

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

std::span<const KernelPath> ConvertFramePaths() {
    static const auto paths = [] {
        struct Paths {
            std::array<KernelPath, 2> list{};
            std::size_t count = 0;
        } result;
        result.list[result.count++] = KernelPath::Portable;
#if PELMORA_X86
        if (KernelPathSupported(KernelPath::Sse41)) result.list[result.count++] = KernelPath::Sse41;
#endif
        return result;
    }();
    return {paths.list.data(), paths.count};
}

void ConvertFrameOn(KernelPath path, std::int32_t width, std::int32_t height,
                    const std::uint8_t* source, std::uint8_t* destination,
                    const PixelTable& table) {
    ConvertFrameFor(path)(width, height, source, destination, table);
}

// Every pixel is one lookup in the table, which holds all arithmetic on the pixel's bits; the
// lookup also costs most of the time, so the fastest path is chosen once for the processor.
void ConvertFrame(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  std::uint8_t* destination, const PixelTable& table) {
    static const ConvertFrameFunction convert = ConvertFrameFor(ConvertFramePaths().back());
    convert(width, height, source, destination, table);
}

}  // namespace pelmora
