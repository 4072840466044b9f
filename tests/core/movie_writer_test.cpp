// The fixture writers build every movie the other tests open, so their byte layouts are pinned
// here field by field, and the frame encoder is checked against a small decoder of its own.

#include "fixtures/movie_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "byte_compare.h"
#include "decode/frame_decoder.h"
#include "decode/guard_bands.h"
#include "platform/io_error.h"

namespace pelmora::fixtures {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 128 x 120 pixels of two bytes each come to 30720, the value the VDT tests expect in
// SizePerFrame. It is also the distance from one VDT frame to the next when there is no sound.
constexpr std::size_t kVdtFrameBytes = 128 * 120 * 2;

// Reading through at() turns a file that is too short into an exception, and so a failed test,
// instead of a read past the end. The bytes 00 78 00 80 give 0x00780080, whatever the byte order
// of the machine running the tests.
std::uint32_t Be32At(const Bytes& bytes, std::size_t offset) {
    // The top byte is widened to 32 unsigned bits before its shift. Left as a byte it would be
    // promoted to a signed int, and a value of 0x80 or more shifted by 24 would not fit there. The
    // smaller shifts do fit.
    return static_cast<std::uint32_t>(bytes.at(offset)) << 24 | bytes.at(offset + 1) << 16 |
           bytes.at(offset + 2) << 8 | bytes.at(offset + 3);
}

// Gives a field in the signed type the drafts use, so it can be compared with a draft's value
// without mixing signed and unsigned. The bytes FF FF FF FC come back as -4.
std::int32_t Signed32At(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::int32_t>(Be32At(bytes, offset));
}

// A range beyond the file records its own failure before the empty result goes back. This matters
// because AllBytesAre accepts empty bytes: without the recorded failure, a file cut off before its
// sound bytes would pass that check.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
    // The offset is tested first so that the subtraction cannot go below zero and wrap. Comparing
    // the remainder with count, and not offset + count with the size, keeps a huge count from
    // wrapping as well.
    if (offset > bytes.size() || bytes.size() - offset < count) {
        ADD_FAILURE() << "slice " << offset << "+" << count << " beyond " << bytes.size();
        return {};
    }
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

using pelmora::testing::SameBytes;

::testing::AssertionResult AllBytesAre(const Bytes& bytes, std::uint8_t value) {
    // Empty input succeeds, which the NoSound case relies on: its sound slices have length 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != value) {
            // The braces turn the byte into an int, because a stream prints a std::uint8_t as a
            // character and not as a number.
            return ::testing::AssertionFailure() << "byte " << i << " is " << int{bytes[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

// Both factors are widened before they are multiplied, so the product is not computed in int.
Pixels Uniform(int width, int height, std::uint16_t value) {
    return Pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
}

// ---- pixels and patterns ----

TEST(MovieWriterPixels, MakePixelPlacesEachColourInItsBits) {
    struct Case {
        int green, red, blue, low;
        std::uint16_t expected;
    };
    // From the top bit down a pixel holds five bits of green, five of red, five of blue and the
    // low bit. For 1, 2, 3, 0 that is 1 << 11 = 0x0800, 2 << 6 = 0x0080 and 3 << 1 = 0x0006,
    // together 0x0886.
    const Case cases[] = {
        {0, 31, 0, 0, 0x07C0},                          // red alone
        {31, 0, 0, 0, 0xF800},                          // green alone
        {0, 0, 31, 0, 0x003E},                          // blue alone
        {0, 0, 0, 1, 0x0001},                           // the shared low bit alone
        {31, 31, 31, 1, 0xFFFF}, {1, 2, 3, 0, 0x0886},  // 00001 00010 00011 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakePixel(c.green, c.red, c.blue, c.low), c.expected)
            << c.green << " " << c.red << " " << c.blue << " " << c.low;
    }
}

TEST(MovieWriterPixels, PixelBytesAreBigEndian) {
    // Each pixel has two different bytes, so a writer that swapped them, or copied them in the
    // order of a little-endian host, would fail on the first pixel.
    EXPECT_TRUE(
        SameBytes({0x07, 0xC0, 0x00, 0x3E, 0xF8, 0x01}, PixelBytes({0x07C0, 0x003E, 0xF801})));
}

TEST(MovieWriterPixels, TestPatternIsDeterministicMovesAndDiffersFromThePoster) {
    const Pixels frame0 = TestPattern(320, 240, 0);
    ASSERT_EQ(frame0.size(), 320u * 240u);
    EXPECT_EQ(frame0, TestPattern(320, 240, 0));
    // Neighbouring frames have to differ for the layout tests to mean anything: with equal frames,
    // two stored in the wrong order would compare as correct.
    EXPECT_NE(frame0, TestPattern(320, 240, 1));
    EXPECT_NE(TestPattern(320, 240, 1), TestPattern(320, 240, 2));
    EXPECT_NE(frame0, PosterPattern(320, 240));
    // The colour bars: the top-left pixel is white (the square starts there, so look lower
    // right of it) and the last bar is black.
    EXPECT_EQ(frame0[100 * 320 + 5], 0xFFFF);
    // Row 100, column 315 of 320, far to the right on the same row as the white pixel checked
    // above.
    EXPECT_EQ(frame0[100 * 320 + 315], 0x0000);
}

TEST(MovieWriterPixels, PatternsCoverEverySizeAndFrameNumber) {
    const int sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {3, 5}, {128, 120}, {192, 128}};
    for (const auto& size : sizes) {
        // Only the number of pixels is checked for these. The list has a negative number, for
        // which the C++ remainder operator gives a result of zero or less, and the step from 255
        // to 256, where a single byte would wrap.
        for (int frame : {-7, 0, 1, 255, 256, 100000}) {
            EXPECT_EQ(TestPattern(size[0], size[1], frame).size(),
                      static_cast<std::size_t>(size[0] * size[1]));
        }
        EXPECT_EQ(PosterPattern(size[0], size[1]).size(),
                  static_cast<std::size_t>(size[0] * size[1]));
    }
    // A frame without area is an empty vector and not an error.
    EXPECT_TRUE(TestPattern(0, 5, 3).empty());
    const std::vector<Pixels> frames = PatternFrames(6, 4, 3);
    ASSERT_EQ(frames.size(), 3u);
    // The frames are numbered from 0, so the last of three is pattern 2.
    EXPECT_EQ(frames[2], TestPattern(6, 4, 2));
}

// ---- VDT ----

struct RawLayoutCase {
    // Becomes the end of the test's name through the lambda below. GoogleTest wants such names
    // unique and made of letters, digits and underscores.
    const char* name;
    // Its length moves every later offset. The nine characters of the carriage return case put the
    // poster at 13, so the fields behind it are read at odd offsets.
    std::string magicLine;
    // Counts the sound bytes after the format block and again after each frame. The test casts it
    // to an unsigned size, so it must not be negative here.
    std::int32_t pcmSize;
};

class VdtLayout : public ::testing::TestWithParam<RawLayoutCase> {};

// Each offset is the one before it plus the length of the block between, so a wrong length shows
// up in all the checks behind it. With a four-byte magic line and no sound the blocks start at 8,
// 30728, 30740 and 30752. With 1000 sound bytes the last two move to 31740 and 31752.
TEST_P(VdtLayout, FieldsAndFramesLieWhereTheReaderLooks) {
    const RawLayoutCase c = GetParam();
    VdtDraft draft;
    draft.magicLine = c.magicLine;
    draft.pcmSize = c.pcmSize;
    draft.framePeriod = 3;
    draft.frames = PatternFrames(128, 120, 3);
    const Bytes file = WriteVdt(draft);

    const std::size_t magic = c.magicLine.size();
    const auto sound = static_cast<std::size_t>(c.pcmSize);
    const std::size_t poster = magic + 4;
    const std::size_t formatBlock = poster + kVdtFrameBytes;
    const std::size_t timingBlock = formatBlock + 12 + sound;
    const std::size_t frame0 = timingBlock + 12;

    EXPECT_TRUE(SameBytes(Bytes(c.magicLine.begin(), c.magicLine.end()), Slice(file, 0, magic)));
    EXPECT_EQ(Be32At(file, magic), 30720u);  // SizePerFrame
    EXPECT_TRUE(
        SameBytes(PixelBytes(PosterPattern(128, 120)), Slice(file, poster, kVdtFrameBytes)));
    EXPECT_EQ(Be32At(file, formatBlock), 0u);                 // not interpreted
    EXPECT_EQ(Be32At(file, formatBlock + 4), 0u);             // Type
    EXPECT_EQ(Signed32At(file, formatBlock + 8), c.pcmSize);  // PcmSize
    EXPECT_TRUE(AllBytesAre(Slice(file, formatBlock + 12, sound), 0x80));
    EXPECT_EQ(Be32At(file, timingBlock), 3u);      // FramePeriod
    EXPECT_EQ(Be32At(file, timingBlock + 4), 0u);  // not interpreted
    EXPECT_EQ(Be32At(file, timingBlock + 8), 3u);  // FrameCount
    for (std::size_t i = 0; i < 3; ++i) {
        // Every frame is followed by its own sound block, so the step is 30720 plus the sound
        // size: 31720 for the case with 1000 bytes.
        const std::size_t at = frame0 + i * (kVdtFrameBytes + sound);
        EXPECT_TRUE(SameBytes(PixelBytes(draft.frames[i]), Slice(file, at, kVdtFrameBytes)))
            << "frame " << i;
        EXPECT_TRUE(AllBytesAre(Slice(file, at + kVdtFrameBytes, sound), 0x80)) << "frame " << i;
    }
    // The checks above look only at known places; the exact size also rules out padding or extra
    // bytes after the last sound block.
    EXPECT_EQ(file.size(), frame0 + 3 * (kVdtFrameBytes + sound));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VdtLayout,
    ::testing::Values(RawLayoutCase{"NoSound", "SiV\n", 0},  // frame 0 at 8 + 30720 + 24
                      RawLayoutCase{"ThousandSoundBytes", "SiV\n", 1000},
                      RawLayoutCase{"CarriageReturnInTheMagicLine", "SiV 1.0\r\n", 6}),
    [](const ::testing::TestParamInfo<RawLayoutCase>& info) { return info.param.name; });

TEST(VdtWriter, FrameZeroOfTheShortestHeaderIsAt30752) {
    VdtDraft draft;
    draft.frames = {Uniform(128, 120, 0x1234)};
    const Bytes file = WriteVdt(draft);
    ASSERT_EQ(file.size(), 8u + 30720u + 24u + 30720u);
    EXPECT_EQ(file[8 + 30720 + 24], 0x12);
    EXPECT_EQ(file[8 + 30720 + 25], 0x34);
    // The draft sets no frame count, so this 1 is the number of frames given. Being the low byte
    // of a big-endian field, it lies directly before frame 0.
    EXPECT_EQ(file[8 + 30720 + 23], 1);  // last byte of FrameCount
}

TEST(VdtWriter, OverridesChangeOnlyTheDeclaredFields) {
    VdtDraft draft;
    draft.frames = {Uniform(128, 120, 7)};
    draft.poster = Uniform(128, 120, 0xABCD);
    // One more than the bytes really stored per frame. The offsets below still count 30720, which
    // shows that the declared size does not change what is written.
    draft.sizePerFrame = 30721;
    draft.type = 1;
    draft.frameCount = 5;
    draft.pcmSize = 0x7FFFFFFF;  // promises far more sound than the file holds
    // Sets how many sound bytes are written, apart from the size declared in the line before. It
    // applies after the format block and after the frame, hence the two separate 2s in the file
    // size below.
    draft.writtenPcmBytes = 2;
    const Bytes file = WriteVdt(draft);

    EXPECT_EQ(Be32At(file, 4), 30721u);
    EXPECT_EQ(file[8], 0xAB);
    EXPECT_EQ(file[9], 0xCD);
    EXPECT_EQ(Be32At(file, 8 + 30720 + 4), 1u);
    EXPECT_EQ(Be32At(file, 8 + 30720 + 8), 0x7FFFFFFFu);
    EXPECT_EQ(Be32At(file, 8 + 30720 + 12 + 2 + 8), 5u);  // FrameCount after 2 sound bytes
    EXPECT_EQ(file.size(), 8u + 30720u + 24u + 2u + 30720u + 2u)
        << "only the frame given is stored";
}

// ---- SVD ----

TEST(SvdLayout, SizeFieldIsRowsThenColumns) {
    struct Case {
        const char* name;
        SvdDraft draft;
        Bytes sizeField;
        std::size_t frameBytes;
    };
    SvdDraft normal;
    normal.width = 128;
    normal.height = 120;
    SvdDraft shortForm;
    shortForm.width = 192;
    shortForm.height = 128;
    shortForm.shortSizeForm = true;
    SvdDraft longForm = shortForm;
    longForm.shortSizeForm = false;
    SvdDraft oddWidth;
    oddWidth.width = 5;
    oddWidth.height = 3;
    SvdDraft overridden = oddWidth;
    // Replaces only the four size bytes. The poster and the frames still follow the width and
    // height, so the expected frame size stays 5 x 3 x 2 = 30.
    overridden.sizeField = 0x000000C0;  // YSize 0 with XSize 192: refused by the reader

    // In the long form 0x0078 is 120 rows and 0x0080 is 128 columns. The short form has 0 where
    // the rows would stand and the width 0xC0 = 192 in the byte after them, while the long form of
    // the same size spells out 0x0080 rows and 0x00C0 columns.
    const Case cases[] = {
        {"128x120", normal, {0x00, 0x78, 0x00, 0x80}, 30720},
        {"192x128 short form", shortForm, {0x00, 0x00, 0xC0, 0x00}, 49152},
        {"192x128 long form", longForm, {0x00, 0x80, 0x00, 0xC0}, 49152},
        {"5x3", oddWidth, {0x00, 0x03, 0x00, 0x05}, 30},
        {"override", overridden, {0x00, 0x00, 0x00, 0xC0}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the frames are added to a copy.
        SvdDraft draft = c.draft;
        draft.frames = PatternFrames(draft.width, draft.height, 2);
        const Bytes file = WriteSvd(draft);
        EXPECT_TRUE(SameBytes({'S', 'j', 'V', '\n'}, Slice(file, 0, 4)));
        EXPECT_TRUE(SameBytes(c.sizeField, Slice(file, 4, 4)));
        EXPECT_TRUE(SameBytes(PixelBytes(PosterPattern(draft.width, draft.height)),
                              Slice(file, 8, c.frameBytes)));
        // The 12 skips the format block and the 8 the first two timing fields. No sound size is
        // set in these drafts, so nothing lies between the two blocks.
        EXPECT_EQ(Be32At(file, 8 + c.frameBytes + 12 + 8), 2u);  // FrameCount
        // Frame 0 at 8 + S + 24, frame 1 right after it.
        EXPECT_TRUE(SameBytes(PixelBytes(draft.frames[0]),
                              Slice(file, 8 + c.frameBytes + 24, c.frameBytes)));
        EXPECT_TRUE(SameBytes(PixelBytes(draft.frames[1]),
                              Slice(file, 8 + 2 * c.frameBytes + 24, c.frameBytes)));
        EXPECT_EQ(file.size(), 8 + 3 * c.frameBytes + 24);
    }
}

TEST(SvdLayout, SoundAndTimingFields) {
    SvdDraft draft;
    draft.magicLine = "SjV svd\n";
    draft.width = 4;
    draft.height = 2;
    draft.type = 2;
    draft.pcmSize = 3;
    draft.framePeriod = 1;
    draft.frameCount = 9;
    draft.frames = PatternFrames(4, 2, 1);
    const Bytes file = WriteSvd(draft);
    const Bytes expectedTail = {
        0x00, 0x00, 0x00, 0x00,  // format block: not interpreted
        0x00, 0x00, 0x00, 0x02,  // Type
        0x00, 0x00, 0x00, 0x03,  // PcmSize
        0x80, 0x80, 0x80,        // sound bytes
        0x00, 0x00, 0x00, 0x01,  // FramePeriod
        0x00, 0x00, 0x00, 0x00,  // not interpreted
        0x00, 0x00, 0x00, 0x09,  // FrameCount (declared, one frame stored)
    };
    // This comes to 28. The tail of 12 + 3 + 12 = 27 bytes then puts the frame at 55: three sound
    // bytes leave it at an odd offset, and the writer adds no padding to even it out.
    const std::size_t formatBlock = 8 + 4 + 16;  // magic line, size field, 4 x 2 poster
    EXPECT_TRUE(SameBytes(expectedTail, Slice(file, formatBlock, expectedTail.size())));
    EXPECT_TRUE(SameBytes(PixelBytes(draft.frames[0]), Slice(file, formatBlock + 27, 16)));
    EXPECT_TRUE(AllBytesAre(Slice(file, formatBlock + 27 + 16, 3), 0x80));
    EXPECT_EQ(file.size(), formatBlock + 27 + 16 + 3);
}

TEST(SvdLayout, ShortFormOfAnotherSizeIsAMistake) {
    SvdDraft draft;
    draft.width = 128;
    draft.height = 120;
    draft.shortSizeForm = true;
    // The writer throws and does not fall back to the long form, so a draft cannot end up testing
    // a different size field from the one it asked for.
    EXPECT_THROW(WriteSvd(draft), std::invalid_argument);
}

// ---- XVD ----

struct XvdHeaderFields {
    // ReadXvdHeader fills these by position, so the order here must match the order of its reads.
    // All are unsigned, so a negative value shows up as its bit pattern: a gap of -4 reads as
    // 0xFFFFFFFC.
    std::uint32_t formatRevision, frameOffset, tableOffset, frameCount, xLength, yLength,
        aspectRatio, compressMode, timeScale, frameDuration, frameGap;
};

// The first ten fields are consecutive four-byte words from 136 to 175. The gap field stands apart
// at 188, and RawMovieHeaderTablesAndFrames checks that the twelve bytes between are zero.
XvdHeaderFields ReadXvdHeader(const Bytes& file) {
    return {Be32At(file, 136), Be32At(file, 140), Be32At(file, 144), Be32At(file, 148),
            Be32At(file, 152), Be32At(file, 156), Be32At(file, 160), Be32At(file, 164),
            Be32At(file, 168), Be32At(file, 172), Be32At(file, 188)};
}

// In numbers: a frame takes 48 bytes, so the tables start at 192 + 48 = 240 and the frames at 240
// + 24 = 264. With the gap of 2 they are 50 bytes apart, and the file ends at 264 + 150 = 414.
TEST(XvdLayout, RawMovieHeaderTablesAndFrames) {
    XvdDraft draft;
    draft.width = 6;
    draft.height = 4;
    draft.aspectRatio = 1;
    draft.timeScale = 600;
    draft.frameDuration = 20;
    draft.frameGap = 2;
    // These only fill the sound size table. No sound is written, as the step between frames shows:
    // it is the frame plus the gap, even behind the frame that declares 1502 bytes.
    draft.pcmSizes = {1502, 0, 8};
    draft.frames = PatternFrames(6, 4, 3);
    const Bytes file = WriteXvd(draft);

    const std::size_t frameBytes = 6 * 4 * 2;
    const std::size_t tables = 192 + frameBytes;
    // Three frames, four bytes an entry, two tables. The whole image size table comes first and
    // the sound size table after it, which is why the sound sizes are read 12 bytes further on.
    const std::size_t frames = tables + 3 * 4 * 2;
    EXPECT_TRUE(SameBytes({'X', 'V', 'D', 'F'}, Slice(file, 0, 4)));
    EXPECT_TRUE(AllBytesAre(Slice(file, 4, 132), 0));
    EXPECT_TRUE(AllBytesAre(Slice(file, 176, 12), 0));
    const XvdHeaderFields h = ReadXvdHeader(file);
    EXPECT_EQ(h.formatRevision, 0x00020000u);
    EXPECT_EQ(h.frameOffset, frames);
    EXPECT_EQ(h.tableOffset, tables);
    EXPECT_EQ(h.frameCount, 3u);
    EXPECT_EQ(h.xLength, 6u);
    EXPECT_EQ(h.yLength, 4u);
    EXPECT_EQ(h.aspectRatio, 1u);
    EXPECT_EQ(h.compressMode, 0u);
    EXPECT_EQ(h.timeScale, 600u);
    EXPECT_EQ(h.frameDuration, 20u);
    EXPECT_EQ(h.frameGap, 2u);

    EXPECT_TRUE(SameBytes(PixelBytes(PosterPattern(6, 4)), Slice(file, 192, frameBytes)));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Be32At(file, tables + 4 * i), frameBytes) << "image size " << i;
        EXPECT_EQ(Be32At(file, tables + 12 + 4 * i), static_cast<std::uint32_t>(draft.pcmSizes[i]))
            << "sound size " << i;
        const std::size_t at = frames + i * (frameBytes + 2);
        EXPECT_TRUE(SameBytes(PixelBytes(draft.frames[i]), Slice(file, at, frameBytes))) << i;
        // The gap is filled with 0x55, which tells it apart from the zeros of the header, and it
        // follows the last frame too.
        EXPECT_TRUE(AllBytesAre(Slice(file, at + frameBytes, 2), 0x55)) << i;
    }
    EXPECT_EQ(file.size(), frames + 3 * (frameBytes + 2));
}

// The expected bytes come from EncodeFrame itself, so this pins down which reference each frame is
// coded against, the size entries and the placement. That the encoding is right is shown by the
// EncodeFrame tests.
TEST(XvdLayout, CompressedFramesAreEncodedAlongTheChain) {
    for (CodeStorage storage : {CodeStorage::Packed, CodeStorage::Unpacked}) {
        XvdDraft draft;
        draft.width = 8;
        draft.height = 6;
        draft.compressMode = 1;
        draft.codes = storage;
        draft.frames = PatternFrames(8, 6, 3);
        const Bytes file = WriteXvd(draft);

        // Frame 0 against zeros (the viewer's buffers start zero-filled), then each frame
        // against the one before.
        const std::vector<Bytes> stored = {
            EncodeFrame(8, 6, draft.frames[0], {}, storage),
            EncodeFrame(8, 6, draft.frames[1], draft.frames[0], storage),
            EncodeFrame(8, 6, draft.frames[2], draft.frames[1], storage),
        };
        const std::size_t tables = 192 + 8 * 6 * 2;
        // Each frame has an image size and a sound size, 8 bytes together, so frame 0 lies at 288
        // + 24 = 312. Compressed sizes vary, so the later offsets have to be summed up one by one.
        std::size_t at = tables + 3 * 8;
        EXPECT_EQ(Be32At(file, 140), at);
        EXPECT_EQ(Be32At(file, 164), 1u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Be32At(file, tables + 4 * i), stored[i].size());
            EXPECT_EQ(stored[i].size() % 2, 0u) << "a well-formed frame has an even length";
            EXPECT_TRUE(SameBytes(stored[i], Slice(file, at, stored[i].size())));
            at += stored[i].size();
        }
        EXPECT_EQ(file.size(), at);
    }
}

TEST(XvdLayout, TablesAfterTheFrames) {
    XvdDraft draft;
    draft.width = 2;
    draft.height = 2;
    draft.frames = {Uniform(2, 2, 0x0102), Uniform(2, 2, 0x0304)};
    // An odd gap makes a frame 8 + 1 bytes long, so frame 1 starts at 209 and the tables at 200 +
    // 2 x 9 = 218.
    draft.frameGap = 1;
    draft.tablesAfterFrames = true;
    const Bytes file = WriteXvd(draft);
    const Bytes expected = {
        0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x55,  // frame 0 at 200, gap byte
        0x03, 0x04, 0x03, 0x04, 0x03, 0x04, 0x03, 0x04, 0x55,  // frame 1, gap byte
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08,        // image sizes at 218
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // sound sizes
    };
    EXPECT_EQ(Be32At(file, 140), 200u);
    EXPECT_EQ(Be32At(file, 144), 218u);
    // The slice runs to the end of the file, so any bytes written behind the tables would be
    // compared as well.
    EXPECT_TRUE(SameBytes(expected, Slice(file, 200, file.size() - 200)));
}

TEST(XvdLayout, OverridesDeclareWithoutMovingAnything) {
    XvdDraft draft;
    draft.width = 2;
    draft.height = 2;
    draft.frames = {Uniform(2, 2, 0x0102)};
    draft.formatRevision = 0x00010000;
    // The count does decide the length of the tables: three entries in each take 24 bytes from 200
    // on, so the only frame lies at 224, whatever frameOffset declares below.
    draft.frameCount = 3;  // two more than stored
    draft.xLength = 321;
    draft.yLength = 7;
    draft.frameOffset = 192;
    draft.tableOffset = 0x7FFFFFF0;
    draft.imageSizes = std::vector<std::int32_t>{0x7801};
    // Fewer sizes than declared frames are allowed. A missing sound size is written as 0, a
    // missing image size as the 8 bytes of a raw 2 x 2 frame.
    draft.pcmSizes = {0, 0x05DD};
    draft.frameGap = -4;
    const Bytes file = WriteXvd(draft);
    const XvdHeaderFields h = ReadXvdHeader(file);
    EXPECT_EQ(h.formatRevision, 0x00010000u);
    EXPECT_EQ(h.frameOffset, 192u);
    EXPECT_EQ(h.tableOffset, 0x7FFFFFF0u);
    EXPECT_EQ(h.frameCount, 3u);
    EXPECT_EQ(h.xLength, 321u);
    EXPECT_EQ(h.yLength, 7u);
    EXPECT_EQ(h.frameGap, 0xFFFFFFFCu);
    const Bytes expectedTables = {
        0x00, 0x00, 0x78, 0x01,  // image size 0, as given
        0x00, 0x00, 0x00, 0x08,  // declared frames 1 and 2: a raw frame's size
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,  // sound sizes, as given, then 0
        0x00, 0x00, 0x05, 0xDD, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_TRUE(SameBytes(expectedTables, Slice(file, 200, 24)));
    EXPECT_TRUE(SameBytes({0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x01, 0x02}, Slice(file, 224, 8)));
    EXPECT_EQ(file.size(), 232u) << "a negative gap writes no gap bytes";
}

TEST(XvdLayout, StoredFramesAndHugeCounts) {
    XvdDraft draft;
    draft.width = 4;
    draft.height = 2;
    draft.compressMode = 1;
    // These bytes are written as they are, without the encoder, so a test can store malformed
    // frames. Their lengths, 5 and 1, go into the size table.
    draft.storedFrames = std::vector<Bytes>{{0x00, 0x00, 0x00, 0x02, 0x5F}, {0xEE}};
    draft.frameCount = 0x7FFFFFFF;  // too many to list: the tables hold the frames given
    const Bytes file = WriteXvd(draft);
    const std::size_t tables = 192 + 16;
    EXPECT_EQ(Be32At(file, 148), 0x7FFFFFFFu);
    EXPECT_EQ(Be32At(file, tables), 5u);
    EXPECT_EQ(Be32At(file, tables + 4), 1u);
    EXPECT_EQ(Be32At(file, tables + 8), 0u);
    // Two entries in each table take 16 bytes. The frames then follow one another without padding,
    // although the first has an odd length.
    EXPECT_TRUE(SameBytes({0x00, 0x00, 0x00, 0x02, 0x5F, 0xEE}, Slice(file, tables + 16, 6)));
    EXPECT_EQ(file.size(), tables + 16 + 6);

    // A negative count is treated like the huge one: it is declared, and the tables again hold
    // just the two frames given.
    draft.frameCount = -1;
    EXPECT_EQ(WriteXvd(draft).size(), file.size());
    draft.frameCount = 1;
    // With a count of 1 the table has one entry, and the second size has no place in it. The
    // writer throws and does not drop it.
    draft.imageSizes = std::vector<std::int32_t>{5, 1};
    EXPECT_THROW(WriteXvd(draft), std::invalid_argument) << "size entries beyond the table";
}

// ---- the frame encoder ----

// A decoder of the compressed frame written for this test alone, strict where the viewer's is
// forgiving: any position outside the frame, any missing code or literal, or anything left
// over is a test failure, so it also proves the encoder writes well-formed frames.
std::optional<Pixels> StrictDecode(int width, int height, const Bytes& frame,
                                   const Pixels& reference) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto w = static_cast<long long>(width);
    // Codes 1 to 9 pick a pixel of the reference from the 3 x 3 block around the current place,
    // row by row, so 5 is the same place. Codes 10 to 15 pick one already written in this frame:
    // two rows up, above left, above, above right, two back and one back. Entry 0 is never used,
    // because code 0 takes a literal.
    const long long delta[16] = {0, -w - 1, -w,     -w + 1, -1, 0,      1,  w - 1,
                                 w, w + 1,  -2 * w, -w - 1, -w, -w + 1, -2, -1};
    if (frame.size() < 4) return std::nullopt;
    const std::uint32_t length = Be32At(frame, 0);
    std::vector<int> codes;
    std::size_t literalAt = 0;
    // A length of 0 marks unpacked codes, two to a byte with the first in the high half. This form
    // needs an even number of pixels, or the last one would have no code; the round trip uses it
    // only with even heights.
    if (length == 0) {
        if (frame.size() < 4 + count / 2) return std::nullopt;
        for (std::size_t k = 0; k < count / 2; ++k) {
            codes.push_back(frame[4 + k] >> 4);
            codes.push_back(frame[4 + k] & 15);
        }
        literalAt = 4 + count / 2;
    } else {
        // The length counts the code bytes alone, without its own four, and has to be even so that
        // the literals start at an even offset.
        if (length % 2 != 0 || frame.size() < 4 + length) return std::nullopt;
        for (std::size_t i = 4; i < 4 + length && codes.size() < count; ++i) {
            // The low half is the run length less one, hence the <=: 0x5F stands for sixteen codes
            // 5 and 0x00 for a single literal.
            for (int r = 0; r <= (frame[i] & 15) && codes.size() < count; ++r) {
                codes.push_back(frame[i] >> 4);
            }
        }
        if (codes.size() != count) return std::nullopt;
        literalAt = 4 + length;
    }
    Pixels out(count);
    for (std::size_t p = 0; p < count; ++p) {
        const int code = codes[p];
        if (code == 0) {
            if (literalAt + 2 > frame.size()) return std::nullopt;
            out[p] = static_cast<std::uint16_t>(frame[literalAt] << 8 | frame[literalAt + 1]);
            literalAt += 2;
            continue;
        }
        // Signed arithmetic keeps a position before the frame negative, so that the check below
        // can see it.
        const long long source = static_cast<long long>(p) + delta[code];
        const bool fromReference = code <= 9;
        // A copy within the frame must come from a pixel already decoded. In a frame one pixel
        // wide, code 13 has the offset -1 + 1 = 0 and would copy the pixel from itself, so it is
        // refused here.
        if (source < 0 || source >= static_cast<long long>(count) ||
            (!fromReference && source >= static_cast<long long>(p))) {
            return std::nullopt;
        }
        // The reference is indexed directly, so it must be a full frame even for the first one.
        // EncodeFrame takes an empty reference for zeros; this decoder does not.
        out[p] = fromReference ? reference[static_cast<std::size_t>(source)]
                               : out[static_cast<std::size_t>(source)];
    }
    if (literalAt != frame.size()) return std::nullopt;  // literals left over
    return out;
}

TEST(EncodeFrame, WorkedExampleInBothStorages) {
    // 4 x 2: the top row red, copied along; pixels 4..6 as in the reference; pixel 7 new blue.
    const Pixels reference = {1, 2, 3, 4, 0x1111, 0x2222, 0x3333, 0x4444};
    const Pixels current = {0x07C0, 0x07C0, 0x07C0, 0x07C0, 0x1111, 0x2222, 0x3333, 0x003E};
    const Bytes packed = {
        0x00, 0x00, 0x00, 0x04,  // L = 4
        0x00, 0xF2, 0x52, 0x00,  // runs: 0 once, 15 three times, 5 three times, 0 once
        0x07, 0xC0, 0x00, 0x3E,  // literals
    };
    // Eight codes at two to a byte take four bytes, as many as the packed runs, so both forms come
    // to 12 bytes here.
    const Bytes unpacked = {
        0x00, 0x00, 0x00, 0x00,  // L = 0
        0x0F, 0xFF, 0x55, 0x50,  // codes 0 15 15 15 5 5 5 0
        0x07, 0xC0, 0x00, 0x3E,  // literals
    };
    EXPECT_TRUE(SameBytes(packed, EncodeFrame(4, 2, current, reference, CodeStorage::Packed)));
    EXPECT_TRUE(SameBytes(unpacked, EncodeFrame(4, 2, current, reference, CodeStorage::Unpacked)));
}

TEST(EncodeFrame, CopiesFromAboveAndKeepsThePackedLengthEven) {
    // 2 x 2 keyframe: A B / A C. Pixel 2 repeats the pixel above (12); of the three runs
    // (0 twice, 12, 0) the first is split in two, so that the literals start evenly.
    const Pixels current = {0x0A0A, 0x0B0B, 0x0A0A, 0x0C0C};
    // Without the split the runs would be 01 C0 00, three bytes, and the literals would start at
    // the odd offset 7.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x04,  // L = 4
        0x00, 0x00, 0xC0, 0x00,  // 0 once, 0 once, 12 once, 0 once
        0x0A, 0x0A, 0x0B, 0x0B, 0x0C, 0x0C,
    };
    EXPECT_TRUE(SameBytes(expected, EncodeFrame(2, 2, current, {}, CodeStorage::Packed)));
}

TEST(EncodeFrame, UnchangedFrameIsOnlyCode5) {
    const Pixels frame = TestPattern(32, 4, 9);
    // With the frame as its own reference every pixel matches under code 5. It has to win over
    // copies within the frame that match as well, or the run would break up.
    const Bytes packed = EncodeFrame(32, 4, frame, frame, CodeStorage::Packed);
    // 128 codes 5: eight runs of 16.
    EXPECT_TRUE(SameBytes({0, 0, 0, 8, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F}, packed));
}

TEST(EncodeFrame, RejectsFramesItCannotStore) {
    EXPECT_THROW(EncodeFrame(3, 1, Pixels(3), {}, CodeStorage::Packed), std::invalid_argument);
    EXPECT_THROW(EncodeFrame(2, 2, Pixels(3), {}, CodeStorage::Packed), std::invalid_argument);
    // The reference may be empty or a full frame, nothing in between.
    EXPECT_THROW(EncodeFrame(2, 2, Pixels(4), Pixels(2), CodeStorage::Packed),
                 std::invalid_argument);
    // Six pixels would fill three code bytes, but the unpacked form is refused for an odd height.
    // The next line stores a frame of the same size packed.
    EXPECT_THROW(EncodeFrame(2, 3, Pixels(6), {}, CodeStorage::Unpacked), std::invalid_argument);
    // The first pixel is a literal, since the reference is all zeros, and the other five are one
    // run of copies: four bytes of length, two of codes and two of literal.
    EXPECT_EQ(EncodeFrame(2, 3, Pixels(6, 1), {}, CodeStorage::Packed).size(), 4u + 2u + 2u);
}

TEST(PackCodes, RunsAreCutAtSixteen) {
    std::vector<std::uint8_t> codes(17, 5);
    codes.push_back(15);
    codes.push_back(0);
    codes.push_back(0);
    // Seventeen codes 5 become a run of sixteen, 0x5F, and a run of one, 0x50. Then come 15 once,
    // 0xF0, and 0 twice, 0x01.
    EXPECT_TRUE(SameBytes({0x5F, 0x50, 0xF0, 0x01}, PackCodes(codes)));
    EXPECT_TRUE(PackCodes({}).empty());
    // A code has only four bits in its byte, so 15 is the largest that can be packed.
    EXPECT_THROW(PackCodes({16}), std::invalid_argument);
}

// Frames that put every branch of the encoder to work: a moving pattern, a frame of noise
// (literals everywhere), noise repeated along rows and columns, and a frame back to zeros.
std::vector<Pixels> MixedSequence(int width, int height) {
    std::vector<Pixels> frames;
    // A fixed seed gives the same frames on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The upper half is taken because the low bits of a generator of this kind repeat after a
        // short period.
        return static_cast<std::uint16_t>(seed >> 16);
    };
    frames.push_back(TestPattern(width, height, 0));
    frames.push_back(TestPattern(width, height, 5));
    Pixels noise(static_cast<std::size_t>(width * height));
    for (auto& value : noise) value = next();
    frames.push_back(noise);
    Pixels columns = noise;  // every row repeats the first: code 12 below it
    // Row 0 keeps the noise and so equals the reference. Row 1 is row 0 with the bits of 0x5A5A
    // flipped, so it differs from the row above it; from row 2 on each row equals the one above.
    for (int y = 1; y < height; ++y) {
        for (int x = 0; x < width; ++x) columns[y * width + x] = noise[x] ^ 0x5A5A;
    }
    frames.push_back(columns);
    Pixels stripes(static_cast<std::size_t>(width * height));
    // One value for each row, so that after the first pixel the rest of the row can be copied from
    // the left.
    for (int y = 0; y < height; ++y) {
        const std::uint16_t value = next();
        for (int x = 0; x < width; ++x) stripes[y * width + x] = value;
    }
    frames.push_back(stripes);
    frames.push_back(Uniform(width, height, 0));
    return frames;
}

TEST(EncodeFrame, RoundTripsThroughAStrictDecoder) {
    const int sizes[][2] = {{2, 1}, {4, 2}, {6, 3}, {1, 4}, {128, 120}, {322, 9}};
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        for (CodeStorage storage : {CodeStorage::Packed, CodeStorage::Unpacked}) {
            // EncodeFrame throws for this combination.
            if (storage == CodeStorage::Unpacked && height % 2 != 0) continue;
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                         (storage == CodeStorage::Packed ? " packed" : " unpacked"));
            Pixels reference = Uniform(width, height, 0);
            for (const Pixels& frame : MixedSequence(width, height)) {
                const Bytes stored = EncodeFrame(width, height, frame, reference, storage);
                const std::optional<Pixels> decoded =
                    StrictDecode(width, height, stored, reference);
                // An ASSERT, because the next line reads the value and must not be reached without
                // one.
                ASSERT_TRUE(decoded.has_value()) << "malformed frame";
                ASSERT_EQ(*decoded, frame);
                reference = frame;
            }
        }
    }
}

// A frame buffer as the viewer allocates it: zero-filled, with zero guard bands around it.
class GuardedFrame {
public:
    // The guard sizes come from the decoder's own header and depend on the width alone. Everything
    // is one block, so a write just outside the frame lands in a guard, where the test can find
    // it.
    explicit GuardedFrame(int width, int height)
        : before_(GuardBytesBefore(width)),
          frameBytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2),
          block_(before_ + frameBytes_ + GuardBytesAfter(width), 0) {}

    // Points at the first pixel, behind the leading guard, and stays valid as long as this object
    // does.
    std::uint8_t* frame() { return block_.data() + before_; }
    Bytes frameBytes() const {
        return Bytes(block_.begin() + static_cast<std::ptrdiff_t>(before_),
                     block_.begin() + static_cast<std::ptrdiff_t>(before_ + frameBytes_));
    }
    bool guardsAreZero() const {
        for (std::size_t i = 0; i < block_.size(); ++i) {
            if ((i < before_ || i >= before_ + frameBytes_) && block_[i] != 0) return false;
        }
        return true;
    }

private:
    // This and frameBytes_ must stay declared before block_: members are initialised in the order
    // of declaration, and the size of block_ is computed from both.
    std::size_t before_;
    std::size_t frameBytes_;
    Bytes block_;
};

TEST(EncodeFrame, RoundTripsThroughTheViewersDecoderAlongTheParityChain) {
    // As the viewer fetches frames in order after an open: frame n into the buffer of its
    // parity, against the other buffer, both zero-filled at the start.
    const int sizes[][2] = {{2, 1}, {4, 2}, {5, 2}, {6, 3}, {128, 120}, {322, 9}};
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        // Depends only on the width, so one table serves both storages and all frames of a size.
        const DeltaTable delta = MakeDeltaTable(width);
        for (CodeStorage storage : {CodeStorage::Packed, CodeStorage::Unpacked}) {
            if (storage == CodeStorage::Unpacked && height % 2 != 0) continue;
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                         (storage == CodeStorage::Packed ? " packed" : " unpacked"));
            GuardedFrame even(width, height);
            GuardedFrame odd(width, height);
            // Working space for the decoder, reused from frame to frame: one byte for each pixel
            // and four more.
            Bytes codes(4 + static_cast<std::size_t>(width * height));
            const std::vector<Pixels> frames = MixedSequence(width, height);
            // Null stands for the zeros before frame 0 and becomes an empty reference for the
            // encoder. Later it points into frames, which is const and outlives it.
            const Pixels* previous = nullptr;
            for (std::size_t n = 0; n < frames.size(); ++n) {
                const Bytes stored =
                    EncodeFrame(width, height, frames[n], previous ? *previous : Pixels{}, storage);
                // Frame 0 goes into even against the zeros in odd, frame 1 into odd against frame
                // 0. From frame 2 on the output still holds the frame two before, so a pixel the
                // decoder failed to write would show up as an old one.
                GuardedFrame& output = n % 2 == 0 ? even : odd;
                GuardedFrame& reference = n % 2 == 0 ? odd : even;
                DecodeFrame(width, height, stored, output.frame(), reference.frame(), codes.data(),
                            delta);
                ASSERT_TRUE(SameBytes(PixelBytes(frames[n]), output.frameBytes())) << "frame " << n;
                ASSERT_TRUE(output.guardsAreZero());
                previous = &frames[n];
            }
        }
    }
}

TEST(EncodeFrame, TestPatternCompressesWell) {
    // The moving square and the counter change a few percent of the picture from one frame to
    // the next; frames that came out near raw size would mean the copy codes are not used.
    const Pixels previous = TestPattern(320, 240, 40);
    const Pixels current = TestPattern(320, 240, 41);
    const std::size_t raw = 320 * 240 * 2;
    EXPECT_LT(EncodeFrame(320, 240, current, previous, CodeStorage::Packed).size(), raw / 20);
    // The limit is looser because unpacked codes have a fixed cost: 76800 pixels need 38400 bytes
    // before any literal, a quarter of the 153600 raw bytes. The packed limit of 7680 could not be
    // met in this form.
    EXPECT_LT(EncodeFrame(320, 240, current, previous, CodeStorage::Unpacked).size(), raw / 3);
    EXPECT_LT(EncodeFrame(320, 240, current, {}, CodeStorage::Packed).size(), raw / 10)
        << "the first frame, against zeros, is mostly runs of code 15";
}

// ---- files ----

TEST(WriteFile, WritesTheBytesAndReportsFailure) {
    // The process id keeps test programs running at the same time from writing to the same file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pelmora-writer-" + std::to_string(::getpid()) + ".xvd"))
                                 .string();
    XvdDraft draft;
    draft.width = 4;
    draft.height = 2;
    draft.frames = PatternFrames(4, 2, 2);
    const Bytes movie = WriteXvd(draft);
    WriteFile(path, movie);
    std::ifstream in(path, std::ios::binary);
    // These iterators read the raw stream buffer. A std::istream_iterator would skip bytes that
    // happen to be white space.
    EXPECT_TRUE(SameBytes(
        movie, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    // EXPECT_TRUE does not end the test, so the file is removed even when the comparison above
    // fails.
    std::filesystem::remove(path);
    // The directory is missing, so the file cannot be created, and the writer has to report that
    // as an IoError and not return quietly.
    EXPECT_THROW(WriteFile("/nonexistent-directory/movie.xvd", movie), IoError);
}

}  // namespace
}  // namespace pelmora::fixtures
