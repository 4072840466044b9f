#include "write/frame_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/frame_decoder.h"
#include "decode/reference_kernels.h"

namespace pelmora::write {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint16_t>;

Bytes StoredBytes(const Pixels& pixels) {
    Bytes bytes;
    for (std::uint16_t pixel : pixels) {
        bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));
        bytes.push_back(static_cast<std::uint8_t>(pixel));
    }
    return bytes;
}

// The pixels the plain reference decoder rebuilds from a stored frame.
Pixels Decoded(int width, int height, const Bytes& stored, const Pixels& reference) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    Bytes output(2 * count);
    const Bytes referenceBytes = StoredBytes(reference);
    Bytes codes(4 + count);
    DecodeFrameReference(width, height, stored, output.data(), referenceBytes.data(), codes.data(),
                         MakeDeltaTable(width));
    Pixels pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<std::uint16_t>(output[2 * i] << 8 | output[2 * i + 1]);
    }
    return pixels;
}

// Checks the layout of a stored frame and returns its codes: L (0 unpacked, else even and every
// run byte used up to exactly width * height codes), a literal for every code 0 and nothing
// after them, and no code whose neighbour lies outside the frame.
::testing::AssertionResult WellFormed(int width, int height, CodeStorage storage,
                                      const Bytes& stored, std::vector<std::uint8_t>& codes) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (stored.size() < 4) return ::testing::AssertionFailure() << "shorter than L";
    const std::uint32_t length = static_cast<std::uint32_t>(stored[0]) << 24 |
                                 static_cast<std::uint32_t>(stored[1]) << 16 |
                                 static_cast<std::uint32_t>(stored[2]) << 8 | stored[3];
    codes.clear();
    std::size_t codeBytes = 0;
    if (storage == CodeStorage::Unpacked) {
        if (length != 0) return ::testing::AssertionFailure() << "L " << length;
        codeBytes = count / 2;
        if (stored.size() < 4 + codeBytes) return ::testing::AssertionFailure() << "short codes";
        for (std::size_t k = 0; k < codeBytes; ++k) {
            codes.push_back(stored[4 + k] >> 4);
            codes.push_back(stored[4 + k] & 15);
        }
    } else {
        if (length == 0 || length % 2 != 0 || stored.size() < 4 + length) {
            return ::testing::AssertionFailure() << "L " << length;
        }
        codeBytes = length;
        for (std::size_t k = 0; k < length; ++k) {
            if (codes.size() >= count) return ::testing::AssertionFailure() << "unused run byte";
            codes.insert(codes.end(), (stored[4 + k] & 15u) + 1, stored[4 + k] >> 4);
        }
        if (codes.size() != count) {
            return ::testing::AssertionFailure() << codes.size() << " codes for " << count;
        }
    }
    const DeltaTable delta = MakeDeltaTable(width);
    std::size_t literals = 0;
    for (std::size_t p = 0; p < count; ++p) {
        if (codes[p] == 0) {
            ++literals;
            continue;
        }
        const auto from = static_cast<std::int64_t>(p) + delta[codes[p]];
        const bool decoded = codes[p] <= 9 || from < static_cast<std::int64_t>(p);
        if (from < 0 || from >= static_cast<std::int64_t>(count) || !decoded) {
            return ::testing::AssertionFailure()
                   << "code " << int{codes[p]} << " at pixel " << p << " reads outside or ahead";
        }
    }
    if (stored.size() != 4 + codeBytes + 2 * literals) {
        return ::testing::AssertionFailure()
               << stored.size() << " bytes for " << literals << " literals";
    }
    return ::testing::AssertionSuccess();
}

using FrameMaker = std::function<Pixels(int width, int height, int frame)>;

// Frames that differ from one to the next in the ways movies do.
struct Kind {
    std::string name;
    FrameMaker make;
};

Pixels Noise(int width, int height, int frame, std::uint32_t colours) {
    std::mt19937 random(static_cast<std::uint32_t>(frame) * 977u + 1u);
    Pixels pixels(static_cast<std::size_t>(width) * height);
    for (std::uint16_t& pixel : pixels) {
        pixel = static_cast<std::uint16_t>(colours == 0 ? random() : 0x1111 * (random() % colours));
    }
    return pixels;
}

// Diagonal stripes that move one pixel right per frame: what the reference holds one pixel to
// the left, plus a block that stays put.
Pixels Panning(int width, int height, int frame) {
    Pixels pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool still = x < width / 3 && y < height / 3;
            pixels[static_cast<std::size_t>(y) * width + x] =
                still ? 0xF801 : static_cast<std::uint16_t>(0x0842 * ((x + y - frame) / 3 % 7 + 7));
        }
    }
    return pixels;
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"black", [](int w, int h, int) { return Pixels(static_cast<std::size_t>(w) * h, 0); }},
        {"four colours", [](int w, int h, int n) { return Noise(w, h, n, 4); }},
        {"noise", [](int w, int h, int n) { return Noise(w, h, n, 0); }},
        {"panning", Panning},
        {"noise then still", [](int w, int h, int) { return Noise(w, h, 5, 3); }},
    };
    return kinds;
}

// Every kind of frame, at sizes down to two pixels, one row and one column, packed and unpacked, as
// a keyframe and against the frame before: the codes are well-formed, keyframes read nothing of the
// reference, and the reference decoder rebuilds the very pixels.
TEST(FrameEncoder, DecodesToTheSamePixelsAndReadsOnlyInsideTheFrame) {
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{2, 1}, Size{1, 4}, Size{2, 2}, Size{2, 9}, Size{18, 1},
                            Size{40, 30}, Size{64, 17}}) {
        for (CodeStorage storage : {CodeStorage::Packed, CodeStorage::Unpacked}) {
            if (storage == CodeStorage::Unpacked && size.height % 2 != 0) continue;
            for (const Kind& kind : Kinds()) {
                SCOPED_TRACE(kind.name + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) +
                             (storage == CodeStorage::Packed ? " packed" : " unpacked"));
                FrameEncoder encoder(size.width, size.height, storage);
                const Pixels before = kind.make(size.width, size.height, 0);
                const Pixels frame = kind.make(size.width, size.height, 1);
                // A keyframe must not depend on the reference: decode it against noise.
                const Pixels unrelated = Noise(size.width, size.height, 99, 0);
                for (const bool keyframe : {true, false}) {
                    const auto span =
                        encoder.Encode(frame.data(), keyframe ? nullptr : before.data());
                    const Bytes stored(span.begin(), span.end());
                    std::vector<std::uint8_t> codes;
                    ASSERT_TRUE(WellFormed(size.width, size.height, storage, stored, codes));
                    EXPECT_EQ(codes, encoder.codes());
                    EXPECT_EQ(
                        Decoded(size.width, size.height, stored, keyframe ? unrelated : before),
                        frame)
                        << (keyframe ? "keyframe" : "against the frame before");
                    if (keyframe) {
                        for (std::uint8_t code : codes) ASSERT_TRUE(code == 0 || code >= 10);
                    }
                }
            }
        }
    }
}

// Frames that repeat their reference or a neighbour store no literal; noise stores a literal
// per pixel.
TEST(FrameEncoder, LiteralsOnlyWhereNoNeighbourHasThePixel) {
    const int width = 40;
    const int height = 32;  // 1280 pixels: 80 full runs of 16
    const std::size_t count = width * height;
    FrameEncoder encoder(width, height, CodeStorage::Packed);
    const Pixels still = Panning(width, height, 0);
    const Pixels moved = Panning(width, height, 1);
    const Pixels noise = Noise(width, height, 0, 0);
    const auto literals = [&] {
        return std::count(encoder.codes().begin(), encoder.codes().end(), 0);
    };
    encoder.Encode(still.data(), still.data());
    EXPECT_EQ(literals(), 0);
    // One run byte per 16 pixels of code 5, nothing else.
    EXPECT_EQ(encoder.Encode(still.data(), still.data()).size(), 4 + count / 16);
    encoder.Encode(moved.data(), still.data());
    EXPECT_EQ(literals(), 0);
    encoder.Encode(noise.data(), nullptr);
    EXPECT_GT(literals(), static_cast<long>(count * 99 / 100));
}

// At a pixel where several codes fit, the one whose run reaches furthest, not the favourite: the
// second pixel is both unchanged (code 5) and its reference's left neighbour (code 4), and only
// code 4 goes on fitting. One literal, one run of 15 codes 4.
TEST(FrameEncoder, StartsTheRunThatReachesFurthest) {
    const Pixels reference = {2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Pixels frame = {99, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    FrameEncoder encoder(8, 2, CodeStorage::Packed);
    const auto stored = encoder.Encode(frame.data(), reference.data());
    EXPECT_EQ(Bytes(stored.begin(), stored.end()),
              (Bytes{0x00, 0x00, 0x00, 0x02, 0x00, 0x4E, 0x00, 0x63}));
}

// The fewest bytes a frame can be stored in with packed codes, found the long way: every split
// of the pixels into runs of 1 to 16 that one code fits, literals where no code fits (a literal
// where a code fits never pays: two bytes for at most two run bytes saved), and L made even.
std::size_t SmallestPackedSize(int width, const Pixels& frame, const Pixels* reference) {
    const std::size_t count = frame.size();
    const DeltaTable delta = MakeDeltaTable(width);
    std::vector<std::uint16_t> fitting(count, 0);
    std::size_t literals = 0;
    for (std::size_t p = 0; p < count; ++p) {
        for (int code = 1; code < 16; ++code) {
            const auto from = static_cast<std::int64_t>(p) + delta[static_cast<std::size_t>(code)];
            if (from < 0 || from >= static_cast<std::int64_t>(count)) continue;
            const auto at = static_cast<std::size_t>(from);
            if (code <= 9 && reference && (*reference)[at] == frame[p]) fitting[p] |= 1u << code;
            if (code >= 10 && at < p && frame[at] == frame[p]) fitting[p] |= 1u << code;
        }
        if (fitting[p] == 0) {
            fitting[p] = 1;
            ++literals;
        }
    }
    std::vector<std::size_t> runs(count + 1, SIZE_MAX);
    runs[0] = 0;
    for (std::size_t end = 1; end <= count; ++end) {
        std::uint16_t common = 0xFFFF;
        for (std::size_t length = 1; length <= 16 && length <= end; ++length) {
            common &= fitting[end - length];
            if (common == 0) break;
            runs[end] = std::min(runs[end], runs[end - length] + 1);
        }
    }
    // An odd count becomes even by splitting a run of two or more into two.
    const std::size_t runBytes = runs[count] + runs[count] % 2;
    return 4 + runBytes + 2 * literals;
}

// One row of 48 where the run reaching furthest from pixel 0 is the wrong start: code 5
// (unchanged) fits pixels 0-19, code 4 (the reference's left neighbour) fits 1-40, code 5 again
// 41-47. Runs of 20 and then 21 take four run bytes to pixel 40; sixteen of code 5 and then
// code 4 from pixel 16 take three.
TEST(FrameEncoder, TheFurthestRunIsNotAlwaysTheBestStart) {
    Pixels reference(48);
    Pixels frame(48);
    for (std::size_t p = 0; p < 48; ++p) {
        reference[p] = p < 20 ? 7 : static_cast<std::uint16_t>(100 + p);
        frame[p] = p <= 40 && p >= 20 ? reference[p - 1] : reference[p];
    }
    FrameEncoder encoder(48, 1, CodeStorage::Packed);
    const auto stored = encoder.Encode(frame.data(), reference.data());
    // Three run bytes to pixel 40 and one for 41-47, no literal.
    EXPECT_EQ(stored.size(), 4u + 4u);
    EXPECT_EQ(stored.size(), SmallestPackedSize(48, frame, &reference));
}

// Frames with many fitting codes, where the run that reaches furthest from a pixel is not always
// the best start for the next sixteen: the encoder stores each in the fewest bytes there are.
TEST(FrameEncoder, PackedFramesAreAsSmallAsTheFormatAllows) {
    const int width = 24;
    const int height = 20;
    FrameEncoder encoder(width, height, CodeStorage::Packed);
    for (int frame = 0; frame < 12; ++frame) {
        const auto colours = static_cast<std::uint32_t>(2 + frame % 3);
        const Pixels before = Noise(width, height, frame, colours);
        const Pixels current = Noise(width, height, frame + 100, colours);
        for (const bool keyframe : {true, false}) {
            const Pixels* reference = keyframe ? nullptr : &before;
            const auto stored = encoder.Encode(current.data(), keyframe ? nullptr : before.data());
            EXPECT_EQ(stored.size(), SmallestPackedSize(width, current, reference))
                << "frame " << frame << (keyframe ? " keyframe" : "");
        }
    }
}

// An odd number of runs is made even by splitting a run; the last run is not padded.
TEST(FrameEncoder, PackedLengthIsEvenWithoutPadding) {
    // Codes: literal, 15 x 2, literal: three runs, one of two codes.
    const Pixels frame = {7, 7, 7, 8};
    FrameEncoder encoder(4, 1, CodeStorage::Packed);
    const auto stored = encoder.Encode(frame.data(), nullptr);
    EXPECT_EQ(Bytes(stored.begin(), stored.end()),
              (Bytes{0x00, 0x00, 0x00, 0x04, 0x00, 0xF0, 0xF0, 0x00, 0x00, 0x07, 0x00, 0x08}));
}

TEST(FrameEncoder, RefusesFramesItCannotStore) {
    struct Case {
        int width;
        int height;
        CodeStorage storage;
    };
    for (const Case& c : {Case{0, 2, CodeStorage::Packed}, Case{2, 0, CodeStorage::Packed},
                          Case{3, 3, CodeStorage::Packed}, Case{4, 3, CodeStorage::Unpacked},
                          Case{65536, 65536, CodeStorage::Packed}}) {
        EXPECT_THROW(FrameEncoder(c.width, c.height, c.storage), std::invalid_argument)
            << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace pelmora::write
