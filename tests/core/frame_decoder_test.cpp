#include "decode/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "byte_compare.h"
#include "decode/reference_kernels.h"

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Pixels written as the 16-bit value of their two stored bytes: 0x07C0 is the bytes 07 C0.
using Pixels = std::vector<std::uint16_t>;

constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::size_t kSentinelBytes = 16;
constexpr std::uint8_t kStale = 0xEE;  // what an output buffer holds before a decode

// Reference pixel i: distinct, and neither of its bytes is zero, so a pixel that reads 00 00
// did not come from the reference.
constexpr std::uint16_t R(int i) { return static_cast<std::uint16_t>(0x8101 + i * 0x0101); }

Pixels ReferencePattern(std::size_t count) {
    Pixels pixels;
    for (std::size_t i = 0; i < count; ++i) pixels.push_back(R(static_cast<int>(i)));
    return pixels;
}

using pelmora::testing::FirstDifference;

// A frame buffer laid out as the working buffers lay it out: zero guard bands of (2W+1) pixels
// before the frame and (W+1) after it, and sentinel bytes beyond both to catch stray writes.
class GuardedFrame {
public:
    GuardedFrame(std::int32_t width, std::int32_t height)
        : pixels_(static_cast<std::size_t>(width) * height),
          before_((2 * static_cast<std::size_t>(width) + 1) * 2),
          after_((static_cast<std::size_t>(width) + 1) * 2),
          bytes_(kSentinelBytes + before_ + pixels_ * 2 + after_ + kSentinelBytes, 0) {
        for (std::size_t i = 0; i < kSentinelBytes; ++i) {
            bytes_[i] = kSentinel;
            bytes_[bytes_.size() - 1 - i] = kSentinel;
        }
    }

    std::uint8_t* frame() { return bytes_.data() + kSentinelBytes + before_; }
    const Bytes& block() const { return bytes_; }

    void Fill(std::uint8_t value) { std::fill(frame(), frame() + pixels_ * 2, value); }
    void Set(const Pixels& pixels) {
        for (std::size_t i = 0; i < pixels_; ++i) {
            frame()[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
            frame()[2 * i + 1] = static_cast<std::uint8_t>(pixels[i]);
        }
    }
    Pixels Get() {
        Pixels pixels;
        for (std::size_t i = 0; i < pixels_; ++i) {
            pixels.push_back(static_cast<std::uint16_t>(frame()[2 * i] << 8 | frame()[2 * i + 1]));
        }
        return pixels;
    }
    // Guard bands still zero and sentinels untouched.
    bool Intact() const {
        for (std::size_t i = 0; i < kSentinelBytes; ++i) {
            if (bytes_[i] != kSentinel || bytes_[bytes_.size() - 1 - i] != kSentinel) return false;
        }
        for (std::size_t i = 0; i < before_; ++i) {
            if (bytes_[kSentinelBytes + i] != 0) return false;
        }
        for (std::size_t i = 0; i < after_; ++i) {
            if (bytes_[kSentinelBytes + before_ + pixels_ * 2 + i] != 0) return false;
        }
        return true;
    }

private:
    std::size_t pixels_;
    std::size_t before_;
    std::size_t after_;
    Bytes bytes_;
};

// CodeBuffer: 4 + W*H/2 bytes, prefilled with stale bytes, sentinels after it.
class GuardedCodes {
public:
    GuardedCodes(std::int32_t width, std::int32_t height)
        : size_(4 + static_cast<std::size_t>(width) * height),
          bytes_(size_ + kSentinelBytes, kSentinel) {
        std::fill(bytes_.begin(), bytes_.begin() + size_, kStale);
    }
    std::uint8_t* data() { return bytes_.data(); }
    Bytes Contents() const { return Bytes(bytes_.begin(), bytes_.begin() + size_); }
    bool Intact() const {
        for (std::size_t i = size_; i < bytes_.size(); ++i) {
            if (bytes_[i] != kSentinel) return false;
        }
        return true;
    }

private:
    std::size_t size_;
    Bytes bytes_;
};

// Decodes frame against ReferencePattern into a stale output and checks that nothing outside
// the buffers was written and that the reference is unchanged.
Pixels DecodeAgainstPattern(std::int32_t width, std::int32_t height, const Bytes& frame,
                            Bytes* codesOut = nullptr) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    GuardedFrame output(width, height);
    GuardedFrame reference(width, height);
    GuardedCodes codes(width, height);
    output.Fill(kStale);
    reference.Set(ReferencePattern(count));

    DecodeFrame(width, height, frame, output.frame(), reference.frame(), codes.data(),
                MakeDeltaTable(width));

    EXPECT_TRUE(output.Intact()) << "output guard band or sentinel written";
    EXPECT_TRUE(reference.Intact()) << "reference guard band or sentinel written";
    EXPECT_EQ(reference.Get(), ReferencePattern(count)) << "reference frame written";
    EXPECT_TRUE(codes.Intact()) << "write past the code buffer";
    if (codesOut != nullptr) *codesOut = codes.Contents();
    return output.Get();
}

TEST(DeltaTable, HoldsTheNeighbourOffsetsOfTheWidth) {
    const DeltaTable expected128 = {0,   -129, -128, -127, -1,   0,    1,  127,
                                    128, 129,  -256, -129, -128, -127, -2, -1};
    EXPECT_EQ(MakeDeltaTable(128), expected128);
    const DeltaTable expected4 = {0, -5, -4, -3, -1, 0, 1, 3, 4, 5, -8, -5, -4, -3, -2, -1};
    EXPECT_EQ(MakeDeltaTable(4), expected4);
}

struct FrameSize {
    std::int32_t width;
    std::int32_t height;
};

struct ExpandCase {
    const char* name;
    FrameSize size;
    Bytes frame;
    Bytes codes;  // expected CodeBuffer after its four zero bytes: one code per pixel
    std::size_t count;
};

TEST(ExpandCodesReference, ExpandsRunsOneCodePerByte) {
    const ExpandCase cases[] = {
        {"runs of the worked example",
         {4, 2},
         {0x00, 0x00, 0x00, 0x04,   // L = 4
          0x00, 0xF2, 0x52, 0x00},  // 0 x1, 15 x3, 5 x3, 0 x1
         {0, 15, 15, 15, 5, 5, 5, 0},
         8},
        {"low nibble F repeats 16 times",
         {8, 4},
         {0x00, 0x00, 0x00, 0x02,  // L = 2
          0x3F, 0xAF},             // 3 x16, 10 x16
         {3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,
          10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
         32},
        {"runs of odd lengths",
         {4, 2},
         {0x00, 0x00, 0x00, 0x05,         // L = 5
          0x10, 0x22, 0x31, 0x40, 0x50},  // 1 x1, 2 x3, 3 x2, 4 x1, 5 x1
         {1, 2, 2, 2, 3, 3, 4, 5},
         8},
        {"last run cut at the pixel count",
         {2, 2},
         {0x00, 0x00, 0x00, 0x02,  // L = 2
          0x12, 0x7F},             // 1 x3, 7 x16 of which 1 is used
         {1, 1, 1, 7},
         4},
        {"stream runs short: the codes after it zero",
         {4, 2},
         {0x00, 0x00, 0x00, 0x08,  // L = 8, but only two run bytes stored
          0x12, 0x31},             // 1 x3, 3 x2
         {1, 1, 1, 3, 3, 0, 0, 0},
         5},
        {"L shorter than the runs does not stop them",
         {2, 2},
         {0x00, 0x00, 0x00, 0x01,  // L = 1
          0x11, 0x21},             // 1 x2, 2 x2
         {1, 1, 2, 2},
         4},
        {"no run bytes at all", {2, 2}, {0x00, 0x00, 0x00, 0x04}, {0, 0, 0, 0}, 0},
        {"odd pixel count: the last pixel has no code",
         {3, 1},
         {0x00, 0x00, 0x00, 0x01,  // L = 1
          0x5F},                   // 5 x16
         {5, 5, 0},
         2},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedCodes codes(c.size.width, c.size.height);
        EXPECT_EQ(ExpandCodesReference(c.size.width, c.size.height, c.frame, codes.data()),
                  c.count);
        const Bytes contents = codes.Contents();
        EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 4), Bytes(4, 0x00));
        EXPECT_EQ(Bytes(contents.begin() + 4, contents.end()), c.codes);
        EXPECT_TRUE(codes.Intact());
    }
}

TEST(DecodeFrame, WorkedExampleDecodesAlikePackedAndUnpacked) {
    // 4 x 2 frame: top row literal 07 C0 copied left to right by code 15, bottom row pixels 4-6
    // copied from the reference by code 5, pixel 7 the literal 00 3E.
    const Pixels expected = {0x07C0, 0x07C0, 0x07C0, 0x07C0, R(4), R(5), R(6), 0x003E};

    const Bytes packed = {
        0x00, 0x00, 0x00, 0x04,  // L = 4: packed, four run bytes
        0x00, 0xF2, 0x52, 0x00,  // runs: 0 x1, 15 x3, 5 x3, 0 x1
        0x07, 0xC0, 0x00, 0x3E,  // literals at 4 + 4
    };
    Bytes codes;
    EXPECT_EQ(DecodeAgainstPattern(4, 2, packed, &codes), expected);
    EXPECT_EQ(codes, (Bytes{0, 0, 0, 0, 0, 15, 15, 15, 5, 5, 5, 0}));

    const Bytes unpacked = {
        0x00, 0x00, 0x00, 0x00,  // L = 0: codes stored unpacked, W*H/2 = 4 bytes
        0x0F, 0xFF, 0x55, 0x50,  // codes 0 15 15 15 5 5 5 0
        0x07, 0xC0, 0x00, 0x3E,  // literals at 4 + 4
    };
    EXPECT_EQ(DecodeAgainstPattern(4, 2, unpacked), expected);
}

// Unpacked 4 x 4 frame (8 code bytes) from a list of 16 codes, followed by literals.
Bytes Unpacked4x4(const std::vector<std::uint8_t>& codes, const Pixels& literals) {
    Bytes frame = {0x00, 0x00, 0x00, 0x00};
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        frame.push_back(static_cast<std::uint8_t>(codes[i] << 4 | codes[i + 1]));
    }
    for (std::uint16_t literal : literals) {
        frame.push_back(static_cast<std::uint8_t>(literal >> 8));
        frame.push_back(static_cast<std::uint8_t>(literal));
    }
    return frame;
}

TEST(DecodeFrame, EachCodeReadsItsNeighbour) {
    // 4 x 4 frame, pixels numbered
    //    0  1  2  3
    //    4  5  6  7
    //    8  9 10 11
    //   12 13 14 15
    // Codes 1-9 at pixel 5 read the reference around it; codes 10-15 at pixel 9 read pixels of
    // this frame, all literals before it.
    const int referenceSource[10] = {-1, 0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (std::uint8_t code = 1; code <= 9; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        std::vector<std::uint8_t> codes(16, 5);
        codes[5] = code;
        const Pixels out = DecodeAgainstPattern(4, 4, Unpacked4x4(codes, {}));
        EXPECT_EQ(out[5], R(referenceSource[code]));
    }
    const int frameSource[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 5, 6, 7, 8};
    const Pixels literals = {0x1010, 0x1111, 0x1212, 0x1313, 0x1414,
                             0x1515, 0x1616, 0x1717, 0x1818};
    for (std::uint8_t code = 10; code <= 15; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        std::vector<std::uint8_t> codes = {0, 0, 0, 0, 0, 0, 0, 0, 0, code, 5, 5, 5, 5, 5, 5};
        const Pixels out = DecodeAgainstPattern(4, 4, Unpacked4x4(codes, literals));
        EXPECT_EQ(out[9], literals[frameSource[code]]);
    }
}

struct DecodeCase {
    const char* name;
    FrameSize size;
    Bytes frame;
    Pixels expected;
};

void RunDecodeCases(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeAgainstPattern(c.size.width, c.size.height, c.frame), c.expected);
    }
}

// A frame of codes as stored: packed in runs of up to 16 equal codes (extra run bytes after
// them, if any), or unpacked; one literal 12 34 for every code 0.
Bytes StoreCodes(const std::vector<std::uint8_t>& codes, bool packed, const Bytes& extraRuns = {}) {
    Bytes stream;
    if (packed) {
        for (std::size_t p = 0; p < codes.size();) {
            std::size_t run = 1;
            while (run < 16 && p + run < codes.size() && codes[p + run] == codes[p]) ++run;
            stream.push_back(static_cast<std::uint8_t>(codes[p] << 4 | (run - 1)));
            p += run;
        }
        stream.insert(stream.end(), extraRuns.begin(), extraRuns.end());
        if (stream.size() % 2 != 0) stream.push_back(0x00);
    } else {
        for (std::size_t p = 0; p < codes.size(); p += 2) {
            stream.push_back(static_cast<std::uint8_t>(codes[p] << 4 | codes[p + 1]));
        }
    }
    const auto length = static_cast<std::uint32_t>(packed ? stream.size() : 0);
    Bytes frame = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                   static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    frame.insert(frame.end(), stream.begin(), stream.end());
    for (std::uint8_t code : codes) {
        if (code == 0) frame.insert(frame.end(), {0x12, 0x34});
    }
    return frame;
}

bool DecodeReadsReference(std::int32_t width, std::int32_t height, const Bytes& frame) {
    GuardedFrame output(width, height);
    GuardedFrame reference(width, height);
    GuardedCodes codes(width, height);
    return DecodeFrame(width, height, frame, output.frame(), reference.frame(), codes.data(),
                       MakeDeltaTable(width));
}

// DecodeFrame tells whether any pixel copied from the reference frame (codes 1 to 9): a frame
// that did not decodes alike against any reference. One code changed at the first pixel, in
// the middle and at the last, packed (long runs, and single codes) and unpacked.
TEST(DecodeFrame, TellsWhetherAPixelCameFromTheReference) {
    constexpr std::int32_t kWidth = 34;  // 68 code bytes: blocks of 8 and a tail
    constexpr std::int32_t kHeight = 4;
    constexpr std::size_t kPixels = kWidth * kHeight;
    const std::uint8_t ownCodes[] = {0, 15, 12, 14, 10, 13, 11, 15};
    std::vector<std::uint8_t> base(kPixels);
    for (std::size_t p = 0; p < kPixels; ++p) base[p] = ownCodes[(p / 16) % 8];
    for (const bool packed : {true, false}) {
        EXPECT_FALSE(DecodeReadsReference(kWidth, kHeight, StoreCodes(base, packed)));
        for (const std::size_t at : {std::size_t{0}, std::size_t{70}, kPixels - 1}) {
            for (const std::uint8_t code : {1, 5, 9, 0, 10, 15}) {
                std::vector<std::uint8_t> codes = base;
                codes[at] = code;
                EXPECT_EQ(DecodeReadsReference(kWidth, kHeight, StoreCodes(codes, packed)),
                          code >= 1 && code <= 9)
                    << (packed ? "packed" : "unpacked") << ", code " << int{code} << " at " << at;
            }
        }
    }
    // Single-code runs take the decoder's way for short runs.
    std::vector<std::uint8_t> alternating(kPixels);
    for (std::size_t p = 0; p < kPixels; ++p) alternating[p] = p % 2 == 0 ? 15 : 12;
    EXPECT_FALSE(DecodeReadsReference(kWidth, kHeight, StoreCodes(alternating, true)));
    alternating[kPixels - 1] = 7;
    EXPECT_TRUE(DecodeReadsReference(kWidth, kHeight, StoreCodes(alternating, true)));
    // Runs past the last pixel are never used.
    EXPECT_FALSE(DecodeReadsReference(kWidth, kHeight, StoreCodes(base, true, {0x5F, 0x1F})));
    EXPECT_FALSE(DecodeReadsReference(kWidth, kHeight, Bytes{0, 0, 0}));
}

struct ReadsReferenceCase {
    const char* name;
    FrameSize size;
    Bytes frame;
    bool readsReference;
};

// The answer on each way through the decoder, for frames whose only code 1 to 9 sits where one
// way alone reaches it. 34 x 4 frames have 136 pixels, 68 code bytes: eight blocks of eight and
// four bytes after them.
TEST(DecodeFrame, TellsWhetherAPixelCameFromTheReferenceOnEveryPath) {
    constexpr std::size_t kPixels = 34 * 4;
    // kPixels codes of fill, with the given codes at the given pixels.
    const auto codes = [](std::uint8_t fill,
                          std::initializer_list<std::pair<std::size_t, int>> at) {
        std::vector<std::uint8_t> result(kPixels, fill);
        for (const auto& [pixel, code] : at) result[pixel] = static_cast<std::uint8_t>(code);
        return result;
    };
    // Runs of one code each (fewer than 3 pixels a run byte: the way for short runs, which
    // expands 256 codes at a time), with the given code at one pixel.
    const auto alternatingWith = [](std::size_t pixel, std::uint8_t code) {
        std::vector<std::uint8_t> result(kPixels);
        for (std::size_t p = 0; p < kPixels; ++p) result[p] = p % 2 == 0 ? 15 : 12;
        result[pixel] = code;
        return result;
    };
    // The stream cut after its 135th run byte: 135 codes, the last in a high nibble.
    Bytes oddCodeCount = StoreCodes(alternatingWith(134, 6), true);
    oddCodeCount.resize(4 + kPixels - 1);
    // 34 x 10: the 3 lies past the first 256 codes.
    std::vector<std::uint8_t> longerAlternating(340);
    for (std::size_t p = 0; p < longerAlternating.size(); ++p) {
        longerAlternating[p] = p % 2 == 0 ? 15 : 12;
    }
    longerAlternating[300] = 3;
    Bytes literalArea = StoreCodes(codes(12, {}), false);
    literalArea.insert(literalArea.end(), 8, 0x55);
    const ReadsReferenceCase cases[] = {
        {"packed, a run of 3 decoded as one block",
         {34, 4},
         StoreCodes(codes(15, {{32, 3}, {33, 3}, {34, 3}}), true),
         true},
        {"packed, literal runs copied at once", {34, 4}, StoreCodes(codes(0, {}), true), false},
        {"packed, a single 1 after literal runs copied at once",
         {34, 4},
         StoreCodes(codes(0, {{100, 1}}), true),
         true},
        {"packed short runs, a 4 in a low nibble of a block of code bytes",
         {34, 4},
         StoreCodes(alternatingWith(17, 4), true),
         true},
        {"packed short runs, a 2 in a low nibble after the last block",
         {34, 4},
         StoreCodes(alternatingWith(131, 2), true),
         true},
        {"packed short runs, a 3 only after the first 256 codes",
         {34, 10},
         StoreCodes(longerAlternating, true),
         true},
        {"packed short runs ending after an odd number of codes, the last one a 6",
         {34, 4},
         oddCodeCount,
         true},
        {"unpacked, literals only", {34, 4}, StoreCodes(codes(0, {}), false), false},
        {"unpacked, a 1 in a low nibble after blocks of literals",
         {34, 4},
         StoreCodes(codes(0, {{79, 1}}), false),
         true},
        {"unpacked, a 7 in a low nibble after the last block",
         {34, 4},
         StoreCodes(codes(12, {{133, 7}}), false),
         true},
        {"unpacked, 5s only in the literals after the code bytes", {34, 4}, literalArea, false},
        {"unpacked with odd height: a code byte that is also a literal still counts",
         {2, 3},
         {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x05, 0x12},
         true},
        {"unpacked, odd pixel count: the byte after the codes is not a code",
         {3, 1},
         {0x00, 0x00, 0x00, 0x00, 0xFF, 0x50},
         false},
        {"packed, odd pixel count: a run for the pixel without a code is not used",
         {3, 1},
         {0x00, 0x00, 0x00, 0x02, 0xF1, 0x50},
         false},
    };
    for (const ReadsReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeReadsReference(c.size.width, c.size.height, c.frame), c.readsReference);
        GuardedCodes plainCodes(c.size.width, c.size.height);
        EXPECT_EQ(FrameReadsReference(c.size.width, c.size.height, c.frame, plainCodes.data()),
                  c.readsReference);
    }
}

TEST(DecodeFrame, DecodesInPixelOrderWithLinearOffsets) {
    RunDecodeCases({
        {"code 4 at a row start copies the reference's last pixel of the row above",
         {2, 2},
         {0x00, 0x00, 0x00, 0x00,  // unpacked
          0x50, 0x45,              // codes 5 0 | 4 5
          0x12, 0x34},             // literal for pixel 1
         {R(0), 0x1234, R(1), R(3)}},
        {"code 15 at a row start copies this frame's last pixel of the row above",
         {2, 2},
         {0x00, 0x00, 0x00, 0x00,  // unpacked
          0x50, 0xF5,              // codes 5 0 | 15 5
          0x12, 0x34},             // literal for pixel 1
         {R(0), 0x1234, 0x1234, R(3)}},
        {"code 15 in a low nibble copies the pixel its high nibble just produced",
         {2, 2},
         {0x00, 0x00, 0x00, 0x00,  // unpacked
          0x0F, 0x0F,              // codes 0 15 | 0 15
          0x12, 0x34, 0x56, 0x78},
         {0x1234, 0x1234, 0x5678, 0x5678}},
        {"code 14 in a low nibble copies the pixel before the high nibble's",
         {2, 2},
         {0x00, 0x00, 0x00, 0x00,  // unpacked
          0x00, 0x0E,              // codes 0 0 | 0 14
          0x11, 0x11, 0x22, 0x22, 0x33, 0x33},
         {0x1111, 0x2222, 0x3333, 0x2222}},
        {"only codes 0 read one literal per pixel, in order",
         {2, 2},
         {0x00, 0x00, 0x00, 0x02,  // L = 2
          0x03, 0x00,              // 0 x4; the second run byte is past P codes and unused
          0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44},
         {0x1111, 0x2222, 0x3333, 0x4444}},
        {"last run cut at P codes; the literals still start at 4 + L",
         {2, 2},
         {0x00, 0x00, 0x00, 0x02,  // L = 2
          0x02, 0x1F,              // 0 x3, 1 x16 of which 1 is used
          0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC},
         {0xAAAA, 0xBBBB, 0xCCCC, R(0)}},
    });
}

TEST(DecodeFrame, CodeFiveEverywhereReproducesTheReference) {
    // 6 x 5 = 30 pixels: 15 code bytes 55 unpacked, or the runs 5 x16 and 5 x14 packed.
    Bytes unpacked = {0x00, 0x00, 0x00, 0x00};
    unpacked.insert(unpacked.end(), 15, 0x55);
    const Bytes packed = {0x00, 0x00, 0x00, 0x02, 0x5F, 0x5D};
    EXPECT_EQ(DecodeAgainstPattern(6, 5, unpacked), ReferencePattern(30));
    EXPECT_EQ(DecodeAgainstPattern(6, 5, packed), ReferencePattern(30));
}

// Frames that break the format. Every row decodes and stays in bounds (DecodeAgainstPattern
// checks guards, sentinels and the reference); the pixels the format leaves open get 00 00.
TEST(DecodeFrame, MalformedFramesDecodeAndStayInBounds) {
    const char* const kOutcome = "decodes, stays in bounds";
    const std::vector<DecodeCase> cases = {
        {"codes 1, 2, 3, 10, 11, 12, 13 in the top row: 00 00",
         {8, 2},
         {0x00, 0x00, 0x00, 0x00,   // unpacked
          0x12, 0x3A, 0xBC, 0xD5,   // top row
          0x55, 0x55, 0x55, 0x55},  // bottom row: reference
         {0, 0, 0, 0, 0, 0, 0, R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14), R(15)}},
        {"code 4 at pixel 0: 00 00",
         {2, 2},
         {0x00, 0x00, 0x00, 0x00, 0x45, 0x55},
         {0, R(1), R(2), R(3)}},
        {"code 15 at pixel 0: 00 00",
         {2, 2},
         {0x00, 0x00, 0x00, 0x00, 0xF5, 0x55},
         {0, R(1), R(2), R(3)}},
        {"code 14 at pixels 0 and 1: 00 00",
         {2, 2},
         {0x00, 0x00, 0x00, 0x00, 0xEE, 0x55},
         {0, 0, R(2), R(3)}},
        {"codes 8, 7, 9, 6 past the bottom row: 00 00",
         {4, 2},
         {0x00, 0x00, 0x00, 0x00,  // unpacked
          0x55, 0x55,              // top row: reference
          0x87, 0x96},             // bottom row: below, below-left, below-right, right
         {R(0), R(1), R(2), R(3), 0, 0, 0, 0}},
        {"packed stream runs short: pixels without a code 00 00",
         {4, 2},
         {0x00, 0x00, 0x00, 0x02,  // L = 2
          0x51, 0x00},             // 5 x2, 0 x1, then the bytes end; no literal stored
         {R(0), R(1), 0, 0, 0, 0, 0, 0}},
        {"unpacked code bytes run short: pixels without a code 00 00",
         {4, 2},
         {0x00, 0x00, 0x00, 0x00, 0x55},
         {R(0), R(1), 0, 0, 0, 0, 0, 0}},
        {"literals run past the end: 00 00, later codes still decode",
         {4, 2},
         {0x00, 0x00, 0x00, 0x00,  // unpacked
          0x00, 0x05, 0x05, 0x55,  // codes 0 0 | 0 5 | 0 5 | 5 5
          0x07, 0xC0, 0x00, 0x3E,  // two whole literals
          0xAB},                   // half a literal
         {0x07C0, 0x003E, 0, R(3), 0, R(5), R(6), R(7)}},
        {"L = FFFFFFFF: literals past the end",
         {2, 2},
         {0xFF, 0xFF, 0xFF, 0xFF,  // L far beyond the frame
          0x50, 0x01, 0x50,        // 5 x1, 0 x2, 5 x1
          0x12, 0x34, 0x56, 0x78},
         {R(0), 0, 0, R(3)}},
        {"L = 80000000 (negative as signed): literals past the end",
         {2, 2},
         {0x80, 0x00, 0x00, 0x00, 0x50, 0x01, 0x50, 0x12, 0x34, 0x56, 0x78},
         {R(0), 0, 0, R(3)}},
        {"L = 3 (odd): literals start at 3 + L",
         {2, 2},
         {0x00, 0x00, 0x00, 0x03,  // L = 3
          0x03,                    // 0 x4
          0x99,                    // offset 5: skipped
          0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22},
         {0xAABB, 0xCCDD, 0xEEFF, 0x1122}},
        {"unpacked with odd height: literals start at 4 + (H / 2) * W",
         {2, 3},
         {0x00, 0x00, 0x00, 0x00,  // unpacked, 3 code bytes
          0x55, 0x55, 0x00,        // the third code byte is also the first literal's high byte
          0x12, 0x34, 0x56},
         {R(0), R(1), R(2), R(3), 0x0012, 0x3456}},
        {"frame shorter than 4 bytes: every pixel 00 00", {2, 2}, {0x00, 0x00, 0x00}, {0, 0, 0, 0}},
        {"empty frame: every pixel 00 00", {2, 2}, {}, {0, 0, 0, 0}},
        {"odd pixel count: the last pixel has no code, 00 00",
         {3, 1},
         {0x00, 0x00, 0x00, 0x00, 0x55, 0x55},
         {R(0), R(1), 0}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + kOutcome);
        EXPECT_EQ(DecodeAgainstPattern(c.size.width, c.size.height, c.frame), c.expected);
    }
}

// The stored frame as the decoder sees it in ReadBuffer: followed by bytes that are not the
// frame's (the rest of the buffer). A decoder that reads a literal past the stored bytes takes
// them, where it should take 00 00.
std::span<const std::uint8_t> StoredWithBytesAfter(const Bytes& frame) {
    static Bytes buffer;
    buffer = frame;
    buffer.insert(buffer.end(), 64, 0xA5);
    return std::span<const std::uint8_t>(buffer.data(), frame.size());
}

// Random frames of every shape: packed runs, unpacked codes, garbage with odd, huge or short L,
// each cut at a random length.
Bytes RandomFrame(std::mt19937& random, std::int32_t width, std::int32_t height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    Bytes frame(4, 0);
    const unsigned kind = random() % 4;
    std::uint32_t packedLength = 0;
    if (kind == 0) {  // packed runs covering the frame, biased towards code 0 and long runs
        std::size_t produced = 0;
        while (produced < pixels) {
            const std::uint8_t run = static_cast<std::uint8_t>(random());
            frame.push_back(random() % 3 == 0 ? static_cast<std::uint8_t>(run & 0x0F) : run);
            produced += (run & 15u) + 1;
        }
        packedLength = static_cast<std::uint32_t>(frame.size() - 4);
    } else if (kind == 1) {  // unpacked codes
        for (std::size_t i = 0; i < pixels / 2; ++i)
            frame.push_back(static_cast<std::uint8_t>(random()));
    } else {  // any L at all
        const std::uint32_t choices[] = {
            1, 2, 3, static_cast<std::uint32_t>(random() % 64), 0xFFFFFFFF, 0x80000001};
        packedLength = choices[random() % 6];
    }
    frame[0] = static_cast<std::uint8_t>(packedLength >> 24);
    frame[1] = static_cast<std::uint8_t>(packedLength >> 16);
    frame[2] = static_cast<std::uint8_t>(packedLength >> 8);
    frame[3] = static_cast<std::uint8_t>(packedLength);
    const std::size_t literalBytes = random() % (2 * pixels + 8);
    for (std::size_t i = 0; i < literalBytes; ++i)
        frame.push_back(static_cast<std::uint8_t>(random()));
    if (random() % 4 == 0) frame.resize(random() % (frame.size() + 1));
    return frame;
}

// Decodes frame against a random previous frame with the fast and the reference decoder, each
// into an output block filled with the same stale byte, and expects the same bytes, the guard
// bands and sentinels intact, the reference frame untouched and the same answer whether the
// frame reads its reference. The code buffers are compared too where the fast decoder leaves
// the codes (packed frames).
void ExpectFastDecodeEqualsReference(std::mt19937& random, std::int32_t width, std::int32_t height,
                                     const Bytes& frame) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    Pixels previous(count);
    for (auto& pixel : previous) pixel = static_cast<std::uint16_t>(random());
    const auto stale = static_cast<std::uint8_t>(random());

    GuardedFrame reference(width, height);
    reference.Set(previous);
    GuardedFrame fast(width, height);
    GuardedFrame plain(width, height);
    fast.Fill(stale);
    plain.Fill(stale);
    GuardedCodes fastCodes(width, height);
    GuardedCodes plainCodes(width, height);
    const DeltaTable delta = MakeDeltaTable(width);

    const bool readsReference =
        DecodeFrame(width, height, StoredWithBytesAfter(frame), fast.frame(), reference.frame(),
                    fastCodes.data(), delta);
    DecodeFrameReference(width, height, frame, plain.frame(), reference.frame(), plainCodes.data(),
                         delta);

    const auto difference = FirstDifference(fast.block(), plain.block());
    EXPECT_FALSE(difference.has_value()) << "output blocks differ first at byte " << *difference;

    // An output that already holds the reference's pixels but in a few spans of rows, and is
    // told so, decodes as it does untold.
    std::vector<RowSpan> staleRows(random() % 4);
    GuardedFrame told(width, height);
    told.Set(previous);
    for (RowSpan& rows : staleRows) {
        rows.first = static_cast<std::int32_t>(random() % height);
        rows.last = std::min<std::int32_t>(height - 1, rows.first + random() % 3);
        std::fill(told.frame() + 2 * static_cast<std::size_t>(rows.first) * width,
                  told.frame() + 2 * static_cast<std::size_t>(rows.last + 1) * width, stale);
    }
    GuardedFrame untold = told;
    GuardedCodes scratch(width, height);
    DecodeFrame(width, height, StoredWithBytesAfter(frame), untold.frame(), reference.frame(),
                scratch.data(), delta);
    DecodeFrame(width, height, StoredWithBytesAfter(frame), told.frame(), reference.frame(),
                scratch.data(), delta, {false, staleRows});
    const auto toldDifference = FirstDifference(told.block(), untold.block());
    EXPECT_FALSE(toldDifference.has_value())
        << "told of " << staleRows.size() << " stale spans of rows, output blocks differ first at "
        << "byte " << *toldDifference;
    if (CodesPacked(frame)) {
        const auto codeDifference = FirstDifference(fastCodes.Contents(), plainCodes.Contents());
        EXPECT_FALSE(codeDifference.has_value())
            << "code buffers differ first at byte " << *codeDifference;
    }
    EXPECT_TRUE(fast.Intact());
    EXPECT_TRUE(fastCodes.Intact());
    EXPECT_EQ(reference.Get(), previous);
    EXPECT_EQ(readsReference, FrameReadsReference(width, height, frame, plainCodes.data()))
        << "answer whether the frame reads its reference";
}

TEST(DecodeFrame, EqualsReferenceKernelOnRandomFrames) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {2, 1},   {2, 2},   {4, 2}, {2, 5}, {6, 3}, {8, 8}, {16, 9},
        {128, 3}, {130, 4}, {1, 1}, {1, 6}, {3, 3}, {5, 7},  // odd widths are no compressed
                                                             // movie's, but must hold
    };
    for (std::uint32_t seed : {11u, 12u, 13u, 14u}) {
        std::mt19937 random(seed);
        for (const auto& [width, height] : sizes) {
            for (int round = 0; round < 8; ++round) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(width) +
                             "x" + std::to_string(height) + " round " + std::to_string(round));
                const Bytes frame = RandomFrame(random, width, height);
                ExpectFastDecodeEqualsReference(random, width, height, frame);
            }
        }
    }
}

// Packed frames whose runs exercise the decoder's block path at its edges: widths on both sides
// of 16 (codes 10-13 reach back 2W, W+1, W and W-1 pixels, so at width 17 code 13 reads the 16
// pixels just before a 16-pixel run, and at width 16 the run's own first pixel), runs of every
// code and length back to back, fills of codes 14 and 15 after runs of every length, the last
// 33 codes of the frame, literal streams that end inside a run of code 0 (also half-way through
// a pixel), stream lengths L of either parity, and stretches of full runs of code 5 (a still
// part of the picture, copied without a decision per run) of any length, up to and past the end.
Bytes RandomRunFrame(std::mt19937& random, std::size_t pixels) {
    Bytes runs;
    std::size_t produced = 0;
    std::size_t literals = 0;
    std::vector<std::size_t> literalRunStarts;          // literal counts where runs of code 0 begin
    const std::size_t target = pixels + random() % 40;  // the last run is often cut
    while (produced < target) {
        const unsigned kind = random() % 5;
        if (kind == 4) {
            for (unsigned k = 2 + random() % 30; k > 0 && produced < target; --k) {
                runs.push_back(0x5F);
                produced += 16;
            }
            continue;
        }
        const unsigned code = kind == 0   ? 14 + random() % 2  // fills
                              : kind == 1 ? 10 + random() % 4  // this frame, rows above
                              : kind == 2 ? 0                  // literals
                                          : random() % 16;
        const unsigned length = random() % 2 == 0 ? 16 : 1 + random() % 16;
        runs.push_back(static_cast<std::uint8_t>(code << 4 | (length - 1)));
        if (code == 0 && produced < pixels) {
            literalRunStarts.push_back(literals);
            literals += std::min<std::size_t>(length, pixels - produced);
        }
        produced += length;
    }
    // L, then the runs.
    Bytes frame(4 + runs.size());
    const auto length = static_cast<std::uint32_t>(runs.size());
    frame[0] = static_cast<std::uint8_t>(length >> 24);
    frame[1] = static_cast<std::uint8_t>(length >> 16);
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    std::copy(runs.begin(), runs.end(), frame.begin() + 4);
    if (length % 2 != 0) frame.push_back(0x5A);  // an odd L: the literals start at 3 + L
    // Every literal, or the stream cut inside a run of code 0, after a whole pixel or half-way
    // through one.
    std::size_t literalBytes = 2 * literals;
    if (!literalRunStarts.empty() && random() % 2 == 0) {
        const std::size_t start = literalRunStarts[random() % literalRunStarts.size()];
        literalBytes = std::min(literalBytes, 2 * (start + random() % 17) + random() % 2);
    }
    for (std::size_t i = 0; i < literalBytes; ++i) {
        frame.push_back(static_cast<std::uint8_t>(random()));
    }
    return frame;
}

TEST(DecodeFrame, EqualsReferenceKernelOnRunsAroundTheBlockEdges) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {15, 6}, {16, 4}, {16, 7}, {17, 3}, {17, 6}, {18, 5}, {20, 2}, {24, 6}, {33, 3}, {64, 5},
    };
    for (std::uint32_t seed : {21u, 22u, 23u}) {
        std::mt19937 random(seed);
        for (const auto& [width, height] : sizes) {
            for (int round = 0; round < 40; ++round) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(width) +
                             "x" + std::to_string(height) + " round " + std::to_string(round));
                const Bytes frame =
                    RandomRunFrame(random, static_cast<std::size_t>(width) * height);
                ExpectFastDecodeEqualsReference(random, width, height, frame);
            }
        }
    }
}

// Frames for the decoder's other fast paths, each with its literal stream complete or cut at a
// random point (also half-way through a pixel):
//   - packed, mostly full runs of literals (0F) back to back, which decode as one copy, between
//     runs of other codes, so the copies start in high and in low nibbles and end at the frame's
//     last code;
//   - packed, runs of one or two pixels of any code (fewer than 3 pixels a run byte, decoded a
//     stretch of expanded codes at a time), some streams ending after an odd number of codes;
//   - unpacked, stretches of zero code bytes (literals only) of every length and alignment
//     between other code bytes, up to the last code byte.
Bytes RandomLiteralStretchFrame(std::mt19937& random, std::size_t pixels) {
    Bytes frame(4, 0);
    std::size_t literals = 0;
    const unsigned kind = random() % 3;
    if (kind < 2) {
        std::size_t produced = 0;
        const std::size_t target = pixels + (kind == 0 ? random() % 40 : 0) - random() % 3;
        while (produced < target) {
            const bool full = kind == 0 && random() % 4 != 0;
            const unsigned code = full ? 0 : random() % 16;
            const unsigned length = full ? 16 : kind == 0 ? 1 + random() % 16 : 1 + random() % 2;
            frame.push_back(static_cast<std::uint8_t>(code << 4 | (length - 1)));
            if (code == 0)
                literals += std::min<std::size_t>(length, pixels - std::min(pixels, produced));
            produced += length;
        }
        const auto length = static_cast<std::uint32_t>(frame.size() - 4);
        frame[2] = static_cast<std::uint8_t>(length >> 8);
        frame[3] = static_cast<std::uint8_t>(length);
        if (length % 2 != 0) frame.push_back(0x5A);
    } else {
        Bytes codes;
        while (codes.size() < pixels / 2) {
            const std::size_t stretch = random() % 40;
            for (std::size_t i = 0; i < stretch && codes.size() < pixels / 2; ++i)
                codes.push_back(0);
            if (codes.size() < pixels / 2) codes.push_back(static_cast<std::uint8_t>(random()));
        }
        for (std::uint8_t both : codes) literals += (both >> 4 == 0) + ((both & 15) == 0);
        frame.insert(frame.end(), codes.begin(), codes.end());
    }
    std::size_t literalBytes = 2 * literals;
    if (random() % 2 == 0) literalBytes = random() % (literalBytes + 1);
    for (std::size_t i = 0; i < literalBytes; ++i) {
        frame.push_back(static_cast<std::uint8_t>(random()));
    }
    return frame;
}

TEST(DecodeFrame, EqualsReferenceKernelOnLiteralStretchesAndShortRuns) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {2, 2}, {4, 3}, {8, 8}, {17, 4}, {18, 6}, {20, 9}, {32, 8}, {40, 7}, {64, 6}, {96, 4},
    };
    for (std::uint32_t seed : {31u, 32u, 33u}) {
        std::mt19937 random(seed);
        for (const auto& [width, height] : sizes) {
            for (int round = 0; round < 40; ++round) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(width) +
                             "x" + std::to_string(height) + " round " + std::to_string(round));
                const Bytes frame =
                    RandomLiteralStretchFrame(random, static_cast<std::size_t>(width) * height);
                ExpectFastDecodeEqualsReference(random, width, height, frame);
            }
        }
    }
}

}  // namespace
}  // namespace pelmora
