#include "decode/pixel_table.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "decode/kernel_paths.h"

#if PELMORA_SSE41_KERNELS
#include <immintrin.h>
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
// written from the top source row to the bottom one, each only within the span's pixel bytes
// and the pad: a row converter never stores past the last pixel it is given, since the pixels
// after it (the rest of the row, the source row above) are already converted or must stay.
template <typename RowConverter>
void ConvertRows(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                 std::uint8_t* destination, const PixelTable& table, ColumnSpan span,
                 RowConverter convertRow) {
    if (width <= 0 || height <= 0) return;
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    const std::size_t rowBytes = RowBytesFor(columns);
    const std::size_t pad = rowBytes - columns * 3;
    const std::int32_t left = std::clamp(span.left, 0, width);
    const std::int32_t right = std::min(span.right, width - 1);
    const auto first = static_cast<std::size_t>(left);
    const std::size_t count = right >= left ? static_cast<std::size_t>(right - left) + 1 : 0;
    for (std::size_t row = 0; row < rows; ++row) {
        std::uint8_t* out = destination + (rows - 1 - row) * rowBytes;
        convertRow(source + (row * columns + first) * 2, out + first * 3, count, table);
        std::memset(out + columns * 3, 0, pad);
    }
}

// On a little-endian host one 64-bit load holds the table indices of four pixels (the first
// pixel in the low 16 bits), and their four 24-bit colours leave as one 8-byte and one 4-byte
// store. The last one to three pixels, and every pixel on any other host, go one by one.
void ConvertRowPortable(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                        const PixelTable& table) {
    std::size_t column = 0;
    if constexpr (std::endian::native == std::endian::little) {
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
    }
    for (; column < count; ++column) {
        const std::uint32_t colour = table[in[2 * column] | in[2 * column + 1] << 8];
        out[3 * column] = static_cast<std::uint8_t>(colour);
        out[3 * column + 1] = static_cast<std::uint8_t>(colour >> 8);
        out[3 * column + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
}

#if PELMORA_SSE41_KERNELS
// A 6-bit level c placed at the top of a 16-bit lane, above the constant kRounding, widens to 8
// bits with one high multiply: ((c << 10 | 131) * 259) >> 16 equals round(c * 255 / 63) for
// every c from 0 to 63.
constexpr short kRounding = 131;
constexpr short kWiden = 259;
constexpr short kGreenBits = static_cast<short>(0xF800);

// The byte shuffles of eight pixels, for the SSE4.1 path and for each 128-bit half of the AVX2
// path. kSwapBytes turns each stored pixel (high byte first) into its value; the others take
// bytes of blueGreen (blue 0-7, green 8-15) and of red (0-7) in output order, -1 for none.
alignas(16) constexpr std::int8_t kSwapBytes[16] = {1, 0, 3,  2,  5,  4,  7,  6,
                                                    9, 8, 11, 10, 13, 12, 15, 14};
alignas(16) constexpr std::int8_t kFirstFromBlueGreen[16] = {0,  8, -1, 1,  9, -1, 2,  10,
                                                             -1, 3, 11, -1, 4, 12, -1, 5};
alignas(16) constexpr std::int8_t kFirstFromRed[16] = {-1, -1, 0,  -1, -1, 1,  -1, -1,
                                                       2,  -1, -1, 3,  -1, -1, 4,  -1};
alignas(16) constexpr std::int8_t kRestFromBlueGreen[16] = {13, -1, 6,  14, -1, 7,  15, -1,
                                                            -1, -1, -1, -1, -1, -1, -1, -1};
alignas(16) constexpr std::int8_t kRestFromRed[16] = {-1, 5,  -1, -1, 6,  -1, -1, 7,
                                                      -1, -1, -1, -1, -1, -1, -1, -1};

inline __m128i Shuffle(const std::int8_t (&bytes)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

PELMORA_TARGET_SSE41 inline __m128i WidenLevels(__m128i levelsAtTop) {
    return _mm_mulhi_epu16(levelsAtTop, _mm_set1_epi16(kWiden));
}

// Eight pixels, worked out from their bits in 16-bit lanes rather than looked up: a random
// pixel's table entry is seldom in the first-level cache, and the lookups would cost more than
// all of this. The levels are packed to bytes and shuffled into blue-green-red order: 24 bytes
// out, 16 of them stored at out and 8 at out + 16.
PELMORA_TARGET_SSE41 inline void ConvertEightSse41(const std::uint8_t* in,
                                                                      std::uint8_t* out) {
    const __m128i swapBytes = Shuffle(kSwapBytes);
    const __m128i greenBits = _mm_set1_epi16(kGreenBits);
    const __m128i lowBitMask = _mm_set1_epi16(1);
    const __m128i rounding = _mm_set1_epi16(kRounding);
    const __m128i firstFromBlueGreen = Shuffle(kFirstFromBlueGreen);
    const __m128i firstFromRed = Shuffle(kFirstFromRed);
    const __m128i restFromBlueGreen = Shuffle(kRestFromBlueGreen);
    const __m128i restFromRed = Shuffle(kRestFromRed);
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Each pixel is stored high byte first: swap the bytes of every lane to get its value.
    const __m128i value = _mm_shuffle_epi8(stored, swapBytes);
    // Each colour's level at the top of its lane: green's five bits are there already, red's
    // move up by five; the shared low bit completes both just below them. Blue's six bits (its
    // low bit is the shared one) move up by ten.
    const __m128i lowBitBelow =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, lowBitMask), 10), rounding);
    const __m128i green = _mm_or_si128(_mm_and_si128(value, greenBits), lowBitBelow);
    const __m128i red =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(value, 5), greenBits), lowBitBelow);
    const __m128i blue = _mm_or_si128(_mm_slli_epi16(value, 10), rounding);
    const __m128i blueGreen = _mm_packus_epi16(WidenLevels(blue), WidenLevels(green));
    const __m128i reds = _mm_packus_epi16(WidenLevels(red), _mm_setzero_si128());
    const __m128i first = _mm_or_si128(_mm_shuffle_epi8(blueGreen, firstFromBlueGreen),
                                       _mm_shuffle_epi8(reds, firstFromRed));
    const __m128i rest = _mm_or_si128(_mm_shuffle_epi8(blueGreen, restFromBlueGreen),
                                      _mm_shuffle_epi8(reds, restFromRed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), rest);
}

// Eight pixels at a time. The last one to seven pixels of a row are converted in a block of
// eight of their own, padded with zeros, and only their bytes are copied out: as a row may
// start or end anywhere, looking them up in the table would miss the cache on every row.
PELMORA_TARGET_SSE41 void ConvertRowSse41(const std::uint8_t* in,
                                                             std::uint8_t* out, std::size_t count,
                                                             const PixelTable&) {
    std::size_t column = 0;
    for (; column + 8 <= count; column += 8) ConvertEightSse41(in + 2 * column, out + 3 * column);
    const std::size_t remaining = count - column;
    if (remaining == 0) return;
    std::uint8_t pixels[16] = {};
    std::uint8_t colours[24];
    std::memcpy(pixels, in + 2 * column, remaining * 2);
    ConvertEightSse41(pixels, colours);
    std::memcpy(out + 3 * column, colours, remaining * 3);
}

#if PELMORA_AVX2_KERNELS
__attribute__((target("avx2"))) inline __m256i BothHalves(__m128i half) {
    return _mm256_broadcastsi128_si256(half);
}

__attribute__((target("avx2"))) inline __m256i WidenLevels(__m256i levelsAtTop) {
    return _mm256_mulhi_epu16(levelsAtTop, _mm256_set1_epi16(kWiden));
}

// The SSE4.1 row's work on sixteen pixels at a time: each 128-bit half of the registers holds
// eight pixels and is worked exactly as the SSE4.1 path works them (AVX2 byte shuffles stay
// within their half), and each half leaves as its own 24 bytes. Rows whose width is not a
// multiple of 16 end on the SSE4.1 row.
__attribute__((target("avx2"))) void ConvertRowAvx2(const std::uint8_t* in, std::uint8_t* out,
                                                    std::size_t count, const PixelTable& table) {
    const __m256i swapBytes = BothHalves(Shuffle(kSwapBytes));
    const __m256i greenBits = _mm256_set1_epi16(kGreenBits);
    const __m256i lowBitMask = _mm256_set1_epi16(1);
    const __m256i rounding = _mm256_set1_epi16(kRounding);
    const __m256i firstFromBlueGreen = BothHalves(Shuffle(kFirstFromBlueGreen));
    const __m256i firstFromRed = BothHalves(Shuffle(kFirstFromRed));
    const __m256i restFromBlueGreen = BothHalves(Shuffle(kRestFromBlueGreen));
    const __m256i restFromRed = BothHalves(Shuffle(kRestFromRed));
    std::size_t column = 0;
    for (; column + 16 <= count; column += 16) {
        const __m256i stored =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * column));
        const __m256i value = _mm256_shuffle_epi8(stored, swapBytes);
        const __m256i lowBitBelow =
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(value, lowBitMask), 10), rounding);
        const __m256i green = _mm256_or_si256(_mm256_and_si256(value, greenBits), lowBitBelow);
        const __m256i red =
            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(value, 5), greenBits), lowBitBelow);
        const __m256i blue = _mm256_or_si256(_mm256_slli_epi16(value, 10), rounding);
        const __m256i blueGreen = _mm256_packus_epi16(WidenLevels(blue), WidenLevels(green));
        const __m256i reds = _mm256_packus_epi16(WidenLevels(red), _mm256_setzero_si256());
        const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, firstFromBlueGreen),
                                              _mm256_shuffle_epi8(reds, firstFromRed));
        const __m256i rest = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, restFromBlueGreen),
                                             _mm256_shuffle_epi8(reds, restFromRed));
        std::uint8_t* at = out + 3 * column;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm256_castsi256_si128(rest));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 24), _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 40), _mm256_extracti128_si256(rest, 1));
    }
    ConvertRowSse41(in + 2 * column, out + 3 * column, count - column, table);
}

__attribute__((target("avx2"))) void ConvertFrameAvx2(std::int32_t width, std::int32_t height,
                                                      const std::uint8_t* source,
                                                      std::uint8_t* destination,
                                                      const PixelTable& table, ColumnSpan span) {
    ConvertRows(width, height, source, destination, table, span, ConvertRowAvx2);
}
#endif

PELMORA_TARGET_SSE41 void ConvertFrameSse41(
    std::int32_t width, std::int32_t height, const std::uint8_t* source, std::uint8_t* destination,
    const PixelTable& table, ColumnSpan span) {
    ConvertRows(width, height, source, destination, table, span, ConvertRowSse41);
}
#endif

void ConvertFramePortable(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                          std::uint8_t* destination, const PixelTable& table, ColumnSpan span) {
    ConvertRows(width, height, source, destination, table, span, ConvertRowPortable);
}

using ConvertFrameFunction = void (*)(std::int32_t, std::int32_t, const std::uint8_t*,
                                      std::uint8_t*, const PixelTable&, ColumnSpan);

ConvertFrameFunction ConvertFrameFor(KernelPath path) {
#if PELMORA_SSE41_KERNELS
    if (path == KernelPath::Sse41) return ConvertFrameSse41;
#endif
#if PELMORA_AVX2_KERNELS
    if (path == KernelPath::Avx2) return ConvertFrameAvx2;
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
            std::array<KernelPath, 3> list{};
            std::size_t count = 0;
        } result;
        for (const KernelPath path : PortableAndSse41Paths()) result.list[result.count++] = path;
        // The AVX2 row ends on the SSE4.1 row, so it needs both.
        if (result.count == 2 && KernelPathSupported(KernelPath::Avx2)) {
            result.list[result.count++] = KernelPath::Avx2;
        }
        return result;
    }();
    return {paths.list.data(), paths.count};
}

void ConvertFrameOn(KernelPath path, std::int32_t width, std::int32_t height,
                    const std::uint8_t* source, std::uint8_t* destination, const PixelTable& table,
                    ColumnSpan columns) {
    ConvertFrameFor(path)(width, height, source, destination, table, columns);
}

// The portable path looks every pixel up in the table, which holds all arithmetic on the
// pixel's bits; the SSE4.1 path works eight pixels out at once from their bits, the AVX2 path
// sixteen. The fastest path this processor runs is chosen once.
void ConvertFrame(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  std::uint8_t* destination, const PixelTable& table, ColumnSpan columns) {
    static const ConvertFrameFunction convert = ConvertFrameFor(ConvertFramePaths().back());
    convert(width, height, source, destination, table, columns);
}

}  // namespace pelmora
