/*
 * Converts, expands and decodes frames one pixel or one code at a time. Decoding and the reference
 * test both begin by locating the codes and the first literal: the frame's first four bytes, read
 * big-endian, choose between runs, which are expanded into the caller's codes buffer, and 4-bit
 * codes read straight from the frame. The decoder then walks the pixels in order and moves a
 * literal offset along. Nothing is kept between calls.
 */
#include "decode/reference_kernels.h"

#include "base/byte_reader.h"

namespace pelmora {

namespace {

std::size_t PixelCount(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Where a frame's codes and literals are: the codes of the first coded pixels at codeStream
// (expanded into codes, one per byte, when packed; two per byte as stored when unpacked), the
// first literal at offset literal.
struct PlainCodes {
    // Points into the caller's codes buffer or into the frame, so both must stay in place and
    // unchanged while codes are read.
    const std::uint8_t* codeStream = nullptr;
    bool onePerByte = false;
    std::size_t coded = 0;
    std::uint64_t literal = 0;

    std::uint8_t CodeAt(std::size_t pixel) const {
        if (onePerByte) return codeStream[pixel];
        const std::uint8_t both = codeStream[pixel / 2];
        return pixel % 2 == 0 ? both >> 4 : both & 15;
    }
};

PlainCodes LocateCodes(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                       std::uint8_t* codes) {
    PlainCodes located;
    if (frame.size() < 4) return located;
    const std::size_t codeBytes = PixelCount(width, height) / 2;
    const std::uint32_t packedLength = LoadBe32(frame.data());
    if (packedLength != 0) {
        located.coded = ExpandCodesReference(width, height, frame, codes);
        located.codeStream = codes + 4;
        located.onePerByte = true;
        // Literals start at an even offset, rounded down: a packed length of 7 gives 11, then 10.
        // The sum is 64-bit because a length near 2^32 would wrap.
        located.literal = (4 + std::uint64_t{packedLength}) / 2 * 2;
    } else {
        // A frame cut short yields fewer codes: 10 bytes at 4 x 4 hold 6 of the 8 code bytes, so
        // coded is 12 and the last four pixels become 00 00.
        const std::size_t stored = frame.size() - 4 < codeBytes ? frame.size() - 4 : codeBytes;
        located.coded = stored * 2;
        located.codeStream = frame.data() + 4;
        located.literal = 4 + std::uint64_t(height / 2) * std::uint64_t(width);
    }
    return located;
}

}  // namespace

void ConvertFrameReference(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                           std::uint8_t* destination, const PixelTable& table) {
    if (width <= 0 || height <= 0) return;
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    // Width 5 has 15 % 4 = 3, so a pad of 1 and 16-byte rows; width 4 gives 4 here, which the next
    // line turns into no pad.
    std::size_t rowPad = 4 - (3 * columns) % 4;
    if (rowPad == 4) rowPad = 0;
    const std::size_t rowBytes = 3 * columns + rowPad;

    for (std::size_t row = 0; row < rows; ++row) {
        std::uint8_t* out = destination + (rows - 1 - row) * rowBytes;
        for (std::size_t column = 0; column < columns; ++column) {
            const std::uint8_t* pixel = source + (row * columns + column) * 2;
            const std::uint32_t colour = table[pixel[0] + 256u * pixel[1]];
            out[3 * column] = static_cast<std::uint8_t>(colour);
            out[3 * column + 1] = static_cast<std::uint8_t>(colour >> 8);
            out[3 * column + 2] = static_cast<std::uint8_t>(colour >> 16);
        }
        for (std::size_t i = 0; i < rowPad; ++i) out[3 * columns + i] = 0;
    }
}

std::size_t ExpandCodesReference(std::int32_t width, std::int32_t height,
                                 std::span<const std::uint8_t> frame, std::uint8_t* codes) {
    const std::size_t pixels = PixelCount(width, height);
    const std::size_t wanted = pixels / 2 * 2;
    // Clears four bytes more than there are pixels, so codes needs that much room even for a frame
    // without runs.
    for (std::size_t i = 0; i < 4 + pixels; ++i) codes[i] = 0;

    std::uint8_t* out = codes + 4;
    std::size_t produced = 0;
    // The frame's end bounds the runs, not the packed length. A byte 0x52 gives three codes 5, and
    // a run that would pass wanted is cut there.
    for (std::size_t position = 4; position < frame.size() && produced < wanted; ++position) {
        const std::uint8_t value = frame[position] >> 4;
        const unsigned repeats = (frame[position] & 15u) + 1;
        for (unsigned i = 0; i < repeats && produced < wanted; ++i, ++produced) {
            out[produced] = value;
        }
    }
    return produced;
}

void DecodeFrameReference(std::int32_t width, std::int32_t height,
                          std::span<const std::uint8_t> frame, std::uint8_t* output,
                          const std::uint8_t* reference, std::uint8_t* codes,
                          const DeltaTable& delta) {
    const std::size_t pixels = PixelCount(width, height);
    const PlainCodes located = LocateCodes(width, height, frame, codes);
    const std::size_t coded = located.coded;
    std::uint64_t literal = located.literal;

    const auto count = static_cast<std::int64_t>(pixels);
    // Ascending order matters: codes 10 to 15 copy from output, where a neighbour before p must
    // already hold this frame's pixel.
    for (std::size_t p = 0; p < pixels; ++p) {
        std::uint8_t* out = output + 2 * p;
        if (p >= coded) {
            out[0] = 0;
            out[1] = 0;
            continue;
        }
        const std::uint8_t code = located.CodeAt(p);
        if (code == 0) {
            // Both bytes must lie inside the frame, or the pixel is 00 00; the offset moves on
            // either way.
            const bool present = literal + 2 <= frame.size();
            out[0] = present ? frame[literal] : 0;
            out[1] = present ? frame[literal + 1] : 0;
            literal += 2;
            continue;
        }
        const std::int64_t source = static_cast<std::int64_t>(p) + delta[code];
        if (source < 0 || source >= count) {
            out[0] = 0;
            out[1] = 0;
            continue;
        }
        const std::uint8_t* from = (code <= 9 ? reference : output) + 2 * source;
        const std::uint8_t high = from[0];
        const std::uint8_t low = from[1];
        out[0] = high;
        out[1] = low;
    }
}

bool FrameReadsReference(std::int32_t width, std::int32_t height,
                         std::span<const std::uint8_t> frame, std::uint8_t* codes) {
    const PlainCodes located = LocateCodes(width, height, frame, codes);
    for (std::size_t p = 0; p < located.coded; ++p) {
        const std::uint8_t code = located.CodeAt(p);
        // A code counts even if its neighbour falls outside the picture and would decode as 00 00.
        if (code >= 1 && code <= 9) return true;
    }
    return false;
}

}  // namespace pelmora
