/*
 * Four decoders that rebuild a frame of two-byte pixels from its stored codes, two for packed runs
 * and two for unpacked nibbles. Each works from the first pixel to the last, because codes 10 to
 * 15 copy pixels already written to output, while codes 1 to 9 copy from the reference and code 0
 * takes the next literal. Literals missing from the stored bytes become 00 00, and pixels without
 * a code are cleared at the end. Neighbour offsets are applied without bounds tests, so both frame
 * buffers need their guard bands.
 */
#include "decode_peers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/byte_reader.h"

namespace pelmora::bench {

namespace {

void CopyPixel(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 2); }

// Where the unpacked codes and their literals lie.
struct UnpackedFrame {
    // Pixels whose code is present in the stored bytes; the callers clear the rest.
    std::size_t codedPixels = 0;
    // Byte offset of the first literal from the start of the stored frame.
    std::size_t literal = 0;
};

// size must be at least 4, or size - 4 wraps around; both callers test this first.
UnpackedFrame LocateUnpacked(std::int32_t width, std::int32_t height, std::size_t size) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    UnpackedFrame located;
    // One byte holds two codes. A 320 x 240 frame needs 38400 code bytes, so one of only 1004
    // bytes yields codes for 2000 pixels.
    located.codedPixels = 2 * std::min(size - 4, pixels / 2);
    // Follows from the dimensions, not from the stored size: 4 + 120 * 320 = 38404 for 320 x 240.
    // In a frame cut short before that offset, every literal reads as zero.
    located.literal = 4 + static_cast<std::size_t>(height / 2) * static_cast<std::size_t>(width);
    return located;
}

}  // namespace

void DecodePackedPeer(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                      std::uint8_t* output, const std::uint8_t* reference,
                      const DeltaTable& delta) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t size = frame.size();
    std::size_t pixel = 0;
    if (size >= 4) {
        // The sum is taken in 64 bits so that a large L cannot wrap, then rounded down to an even
        // offset: L = 301 gives 305, then 304.
        std::uint64_t literal = (4 + std::uint64_t{LoadBe32(frame.data())}) & ~std::uint64_t{1};
        // L only places the literals. The runs end when the frame is full or the stored bytes run
        // out.
        for (std::size_t position = 4; position < size && pixel < pixels; ++position) {
            const unsigned code = frame[position] >> 4;
            // The low nibble holds the length less one, so 0x5F is code 5 for 16 pixels. The clamp
            // keeps the last run inside the frame.
            const std::size_t count =
                std::min<std::size_t>((frame[position] & 15u) + 1, pixels - pixel);
            std::uint8_t* out = output + 2 * pixel;
            if (code == 0) {
                if (literal + 2 * count <= size) {
                    std::memcpy(out, frame.data() + literal, 2 * count);
                } else {
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::uint64_t at = literal + 2 * i;
                        // A literal counts only if both its bytes are present; half a pixel at the
                        // end becomes 00 00.
                        out[2 * i] = at + 2 <= size ? frame[at] : 0;
                        out[2 * i + 1] = at + 2 <= size ? frame[at + 1] : 0;
                    }
                }
                // Advances even when the literals have run out, so later runs of code 0 also find
                // nothing and write zeros.
                literal += 2 * count;
            } else if (code <= 9) {
                // The source lies in another buffer than the output, so the whole run can be one
                // memcpy. The offset is in pixels and may point into a guard band.
                std::memcpy(out, reference + 2 * (static_cast<std::ptrdiff_t>(pixel) + delta[code]),
                            2 * count);
            } else if (code == 15) {
                std::uint8_t left[2];
                // Every pixel of the run equals the one before the run, so it is read once. For
                // the first pixel of the frame it comes from the guard band ahead of output.
                CopyPixel(left, out - 2);
                for (std::size_t i = 0; i < count; ++i) CopyPixel(out + 2 * i, left);
            } else {
                const std::ptrdiff_t offset = 2 * static_cast<std::ptrdiff_t>(delta[code]);
                // Must go forward one pixel at a time, since a run may read what it has just
                // written. Code 14 looks two pixels back, so after pixels A B a run of 4 gives A B
                // A B.
                for (std::size_t i = 0; i < count; ++i)
                    CopyPixel(out + 2 * i, out + 2 * i + offset);
            }
            pixel += count;
        }
    }
    std::memset(output + 2 * pixel, 0, 2 * (pixels - pixel));
}

void DecodePackedFixedCopyPeer(std::int32_t width, std::int32_t height,
                               std::span<const std::uint8_t> frame, std::uint8_t* output,
                               const std::uint8_t* reference, const DeltaTable& delta) {
    // Equals the longest run a byte can hold, 15 + 1, so one block covers any run.
    constexpr std::size_t kBlock = 16;  // pixels copied per run
    // In wider frames a source at least a row back stays clear of the 32 bytes being written, as
    // memcpy requires.
    if (width <= static_cast<std::int32_t>(kBlock)) {
        DecodePackedPeer(width, height, frame, output, reference, delta);
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t size = frame.size();
    const std::uint8_t* bytes = frame.data();
    // Pixel p's source for code c (1 to 13) is source[c] + 2p.
    const std::uint8_t* source[16] = {output};
    for (unsigned code = 1; code < 16; ++code) {
        // The table counts in pixels, hence the factor 2. Folding the offset in here leaves one
        // addition per run.
        source[code] = (code <= 9 ? reference : output) + 2 * delta[code];
    }
    std::size_t pixel = 0;
    if (size >= 4) {
        std::uint64_t literal = (4 + std::uint64_t{LoadBe32(bytes)}) & ~std::uint64_t{1};
        for (std::size_t position = 4; position < size && pixel < pixels; ++position) {
            const unsigned code = bytes[position] >> 4;
            const std::size_t count =
                std::min<std::size_t>((bytes[position] & 15u) + 1, pixels - pixel);
            std::uint8_t* out = output + 2 * pixel;
            if (code == 0) {
                // Tests for a full block, not for the run: a run of 3 with 20 bytes left takes the
                // loop below, though its 6 bytes are there.
                if (literal + 2 * kBlock <= size) {
                    std::memcpy(out, bytes + literal, 2 * kBlock);
                } else {
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::uint64_t at = literal + 2 * i;
                        out[2 * i] = at + 2 <= size ? bytes[at] : 0;
                        out[2 * i + 1] = at + 2 <= size ? bytes[at + 1] : 0;
                    }
                }
                // Advances by the run, not by the block, so the next literal run starts right
                // after the ones used.
                literal += 2 * count;
            } else if (code < 14) {
                std::memcpy(out, source[code] + 2 * pixel, 2 * kBlock);
            } else {
                // These sources are one or two pixels back, inside the block itself, so a block
                // copy would read pixels not yet written.
                const std::ptrdiff_t back = code == 15 ? 2 : 4;
                for (std::size_t i = 0; i < count; ++i) CopyPixel(out + 2 * i, out + 2 * i - back);
            }
            // The next run starts right after this one and overwrites the surplus: after a run of
            // 3, the 13 extra pixels are replaced from pixel 3 on.
            pixel += count;
        }
    }
    // The pixels without a code, and what the last copies left past them in the guard band.
    std::memset(output + 2 * pixel, 0, 2 * (pixels - pixel + kBlock));
}

void DecodeUnpackedSwitchPeer(std::int32_t width, std::int32_t height,
                              std::span<const std::uint8_t> frame, std::uint8_t* output,
                              const std::uint8_t* reference, const DeltaTable& delta) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t coded = 0;
    if (frame.size() >= 4) {
        const UnpackedFrame located = LocateUnpacked(width, height, frame.size());
        coded = located.codedPixels;
        std::size_t literal = located.literal;
        const std::uint8_t* codes = frame.data() + 4;
        for (std::size_t pixel = 0; pixel < coded; ++pixel) {
            // Even pixels use the high nibble, odd ones the low: 0x5F gives code 5, then code 15.
            const unsigned code = pixel % 2 == 0 ? codes[pixel / 2] >> 4 : codes[pixel / 2] & 15u;
            std::uint8_t* out = output + 2 * pixel;
            // A signed pixel index, because a neighbour of an early pixel can lie before the
            // buffer's first pixel, in the guard band.
            const auto at = static_cast<std::ptrdiff_t>(pixel) + delta[code];
            switch (code) {
                case 0:
                    if (literal + 2 <= frame.size()) {
                        CopyPixel(out, frame.data() + literal);
                    } else {
                        out[0] = 0;
                        out[1] = 0;
                    }
                    literal += 2;
                    break;
                case 1:
                case 2:
                case 3:
                case 4:
                case 5:
                case 6:
                case 7:
                case 8:
                case 9:
                    CopyPixel(out, reference + 2 * at);
                    break;
                // Codes 10 to 15, as a nibble holds nothing larger. Their pixels are already
                // decoded because the loop runs forward.
                default:
                    CopyPixel(out, output + 2 * at);
                    break;
            }
        }
    }
    std::memset(output + 2 * coded, 0, 2 * (pixels - coded));
}

void DecodeUnpackedSelectPeer(std::int32_t width, std::int32_t height,
                              std::span<const std::uint8_t> frame, std::uint8_t* output,
                              const std::uint8_t* reference, const DeltaTable& delta) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t coded = 0;
    if (frame.size() >= 4) {
        const UnpackedFrame located = LocateUnpacked(width, height, frame.size());
        coded = located.codedPixels;
        // Pixel p's source for code c is source[c] + 2p; code 0 takes the next literal instead,
        // or a black pixel once the literal stream has run out.
        const std::uint8_t* source[16] = {output};
        for (unsigned code = 1; code < 16; ++code) {
            source[code] = (code <= 9 ? reference : output) + 2 * delta[code];
        }
        static constexpr std::uint8_t kBlack[2] = {0, 0};
        const std::uint8_t* codes = frame.data() + 4;
        std::size_t literal = located.literal;
        for (std::size_t pixel = 0; pixel < coded; ++pixel) {
            const unsigned code = (codes[pixel / 2] >> (pixel % 2 == 0 ? 4 : 0)) & 15u;
            // Chosen for every pixel before the code is looked at, so it must point at two
            // readable bytes even when no literal remains.
            const std::uint8_t* next =
                literal + 2 <= frame.size() ? frame.data() + literal : kBlack;
            const std::uint8_t* from = code == 0 ? next : source[code] + 2 * pixel;
            // Only code 0 consumes a literal; any other code adds 0, which keeps the step free of
            // a branch on the code.
            literal += code == 0 ? 2 : 0;
            CopyPixel(output + 2 * pixel, from);
        }
    }
    // Clears the whole frame when fewer than 4 bytes were stored, since coded is then still 0.
    std::memset(output + 2 * coded, 0, 2 * (pixels - coded));
}

}  // namespace pelmora::bench
