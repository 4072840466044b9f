// Format detection and the three header readers, on movies built in code.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "fixtures/movie_writer.h"
#include "movie/movie_formats.h"
#include "movie/movie_reader.h"
#include "movie/xvd_layout.h"

namespace pelmora {
namespace {

using fixtures::Pixels;
using Bytes = std::vector<std::uint8_t>;

// Takes the characters without a closing zero byte, so an empty text gives an empty file.
Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Different numbers serve as the different frames of a test movie.
Pixels Frame(int width, int height, int number) {
    return fixtures::TestPattern(width, height, number);
}

// Runs the whole header step as the open does and records the messages the open shows: the
// reports as they come, then a refusal's message.
struct OpenAttempt {
    // Filled in by the constructor. After a refusal its contents are not a usable description.
    std::unique_ptr<MovieHeader> header = std::make_unique<MovieHeader>();
    std::vector<std::string> messages;
    bool accepted = false;
    // Means something only when accepted is false; after an accepted open it still holds this
    // initial value.
    RefusalKind kind = RefusalKind::HeaderField;
    // An accepted movie keeps its file open for the frames to be read later, while a refused one
    // must have it closed.
    bool fileOpenAfter = false;

    // An IoError from ReadMovieHeader passes straight through this constructor and leaves no
    // object to inspect. Tests of file errors therefore call ReadMovieHeader themselves.
    explicit OpenAttempt(MemoryFile& file) {
        const ReaderResult result = ReadMovieHeader(
            file, *header, [this](const std::string& text) { messages.push_back(text); });
        accepted = result.accepted;
        if (!accepted) {
            messages.push_back(result.message);
            kind = result.kind;
        }
        fileOpenAfter = file.isOpen();
    }
};

// Overwrites four bytes in place, the highest first, to damage one field of a finished file. It
// does not grow the vector, so offset + 3 must lie inside it. Negative values are passed in as
// their two's complement pattern.
void StoreBig32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// On a little-endian machine the bytes 00 00 78 00 load as 0x00780000, and swapping gives
// 0x00007800, which is 30720. Copying with memcpy loads them without alignment trouble.
TEST(SwapLong, ReversesTheBytesOfAFieldLoadedInHostOrder) {
    const std::uint8_t size[4] = {0x00, 0x00, 0x78, 0x00};
    const std::uint8_t pattern[4] = {0x12, 0x34, 0x56, 0x78};
    std::uint32_t loaded;
    std::memcpy(&loaded, size, 4);
    EXPECT_EQ(SwapLong(loaded), 30720u);
    std::memcpy(&loaded, pattern, 4);
    EXPECT_EQ(SwapLong(loaded), 0x12345678u);
}

// The first four writes take 3 + 1 + 2 + 4 = 10 of the 12 bytes, with -2 stored as FF FF FF FE.
// The 32-bit value after them needs four bytes, and a write that does not fit must leave the last
// two at zero instead of storing half a number.
TEST(ByteWriter, StoresBigEndianAndNothingPastTheEnd) {
    std::uint8_t bytes[12] = {};
    ByteWriter writer(bytes);
    writer.text("SjV");
    writer.u8(0x0A);
    writer.be16(0x1234);
    writer.be32Signed(-2);
    EXPECT_FALSE(writer.overflowed());
    EXPECT_EQ(writer.remaining(), 2u);
    writer.be32(0xAABBCCDD);  // two bytes left: stores nothing
    EXPECT_TRUE(writer.overflowed());
    const std::uint8_t expected[12] = {'S', 'j', 'V', 0x0A, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

TEST(XvdLayout, FieldsGoBackAndForthAtTheirOffsets) {
    XvdFileHeader header;
    std::int32_t value = 0x01020304;
    // Consecutive values give each field its own number, so two swapped fields show up, and the
    // four differing bytes of the first value reveal a wrong byte order.
    for (const XvdField& field : kXvdFields) header.*field.field = value++;
    const XvdHeaderBytes bytes = StoreXvdFileHeader(header, "XVDF");
    EXPECT_EQ(std::memcmp(bytes.data(), "XVDF", 4), 0);
    EXPECT_EQ(LoadBe32(bytes.data() + 136), 0x01020304u);  // xfFormatRevision
    EXPECT_EQ(LoadBe32(bytes.data() + 188), 0x0102030Eu);  // xfFrameGap, the eleventh field
    // These bytes belong to no field. Each field's value begins with the byte 1, so a field stored
    // at one of these offsets by mistake would show here.
    for (std::size_t at : {4u, 100u, 135u, 176u, 180u, 184u}) EXPECT_EQ(bytes[at], 0) << at;
    // The round trip alone would miss an offset that is wrong in the same way for storing and
    // loading, which is why two offsets are checked as plain numbers above.
    const XvdFileHeader back = LoadXvdFileHeader(bytes);
    for (const XvdField& field : kXvdFields) {
        EXPECT_EQ(back.*field.field, header.*field.field) << field.offset;
    }
}

// The format names as help texts and messages list them.
TEST(FormatTable, ListsNamesAsASentenceDoes) {
    // The joining word stands before the last name without a comma, and an empty list gives an
    // empty text instead of a stray word.
    EXPECT_EQ(Listed({}, "or"), "");
    EXPECT_EQ(Listed({"a"}, "or"), "a");
    EXPECT_EQ(Listed({"a", "b"}, "or"), "a or b");
    EXPECT_EQ(Listed({"a", "b", "c", "d"}, "and"), "a, b, c and d");
    EXPECT_EQ(MovieFormatNamesListed(), "VDT, SVD and XVD");
}

// The lists that the dialog, the desktop files and GStreamer are made from.
TEST(FormatTable, ListsEachFactOnceInTheOpenDialogsOrder) {
    // Extensions shared between formats appear once in the full list, yet again in the list of
    // each format that can use them. There the format's own extension comes first: svd v16 svx for
    // SVD, xvd v16 svx for XVD.
    EXPECT_EQ(Joined(MovieExtensions(), " "), "vdt v16 svd svx xvd");
    EXPECT_EQ(Joined(MovieExtensionsOf(*FindMovieFormat(kFormatSvd)), " "), "svd v16 svx");
    EXPECT_EQ(Joined(MovieExtensionsOf(*FindMovieFormat(kFormatXvd)), " "), "xvd v16 svx");
    // Comparing pointers shows that both lookups reach the same table entry. Names match in any
    // letter case but must be complete, so xv finds nothing.
    EXPECT_EQ(FindMovieFormatNamed("xVd"), FindMovieFormat(kFormatXvd));
    EXPECT_EQ(FindMovieFormatNamed("xv"), nullptr);
    EXPECT_EQ(FindMovieFormat(kFormatUnknown), nullptr);
    // An insert reports false for a value already present, so a name, signature, MIME type or
    // extension entered twice fails. In the table itself an extension therefore stands under one
    // format, even where MovieExtensionsOf lists it for several.
    std::set<std::string_view> names, signatures, mimeTypes, extensions;
    for (const MovieFormatEntry& format : MovieFormats()) {
        EXPECT_TRUE(names.insert(format.name).second) << format.name;
        EXPECT_TRUE(signatures.insert(format.signature).second) << format.name;
        EXPECT_TRUE(mimeTypes.insert(format.mimeType).second) << format.name;
        for (const MovieExtension& extension : format.extensions) {
            EXPECT_TRUE(extensions.insert(extension.name).second) << extension.name;
        }
    }
}

// Four bytes are needed before anything is decided, so SiV alone is too short although it would
// match. After that three letters settle VDT and SVD, while XVDF must match in full.
TEST(DetectFormat, ClassifiesByTheFirstBytesAndRewinds) {
    struct Case {
        std::string start;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"", kFormatTooShort},
        {"S", kFormatTooShort},
        {"SiV", kFormatTooShort},
        {"SiVx", kFormatVdt},       // the fourth byte does not matter
        {"SjV\n", kFormatSvd},
        {"Siv\n....", kFormatUnknown},  // case matters
        {"XVDE", kFormatUnknown},
        {"XVDF", kFormatXvd},
        {"SjVXVDF", kFormatSvd},
    };
    for (const Case& c : cases) {
        MemoryFile file(FromText(c.start));
        EXPECT_EQ(DetectFormat(file), c.expected) << '"' << c.start << '"';
        // The position is back at 0 even for unknown and too short files, so a header reader can
        // start from the first byte.
        EXPECT_EQ(file.position(), 0) << c.start;
    }
}

// A frame begins after the one before it and the gap: 1000 + 500 + 10 = 1510, then 1510 + 300 + 10
// = 1820. The 2 is the index of the last frame, not a count, and that frame's own size moves
// nothing.
TEST(FrameIndex, ChainsOffsetsFromSizesAndGap) {
    auto index = std::make_unique<FrameIndex>();
    index->FrameOffsetTable[0] = 1000;
    index->ImageSizeTable[0] = 500;
    index->ImageSizeTable[1] = 300;
    index->ImageSizeTable[2] = 400;
    ChainFrameOffsets(*index, 2, 10);
    EXPECT_EQ(index->FrameOffsetTable[1], 1510);
    EXPECT_EQ(index->FrameOffsetTable[2], 1820);
}

// The sum is 6442385406, beyond even an unsigned 32-bit number, so the chain has to be added up in
// 64 bits throughout.
TEST(FrameIndex, ChainPastTwoGigabytesDoesNotWrap) {
    auto index = std::make_unique<FrameIndex>();
    index->FrameOffsetTable[0] = 0x7FFF0000;
    index->ImageSizeTable[0] = 0x7FFFFFFF;
    ChainFrameOffsets(*index, 1, 0x7FFFFFFF);
    EXPECT_EQ(index->FrameOffsetTable[1], std::int64_t{0x7FFF0000} + 2 * std::int64_t{0x7FFFFFFF});
}

// ---- VDT ----

fixtures::VdtDraft VdtWithFrames(int count) {
    // VDT pictures have one fixed size, 128 x 120 pixels of two bytes, which makes the 30720 bytes
    // used throughout these tests.
    fixtures::VdtDraft draft;
    for (int i = 0; i < count; ++i) draft.frames.push_back(Frame(128, 120, i));
    return draft;
}

TEST(VdtReader, ReadsTheHeaderAndChainsEqualFrames) {
    struct Case {
        std::string magicLine;
        std::int32_t pcmSize;
        // The length of the magic line plus the four bytes of the size field: the line with the
        // carriage return has 11 bytes, which gives 15.
        std::int64_t posterOffset;
    };
    const Case cases[] = {
        {"SiV\n", 0, 8},
        {"SiV\n", 1000, 8},
        {"SiV movie\r\n", 6, 15},  // a carriage return is just part of the line
    };
    for (const Case& c : cases) {
        auto draft = VdtWithFrames(3);
        draft.magicLine = c.magicLine;
        draft.pcmSize = c.pcmSize;
        draft.framePeriod = 2;
        MemoryFile file(fixtures::WriteVdt(draft));
        OpenAttempt open(file);
        ASSERT_TRUE(open.accepted) << c.magicLine;
        const MovieInfo& info = open.header->info;
        EXPECT_EQ(info.FormatCode, kFormatVdt);
        EXPECT_EQ(info.FrameWidth, 128);
        EXPECT_EQ(info.FrameHeight, 120);
        EXPECT_EQ(info.LastFrame, 2);
        EXPECT_EQ(info.PixelAspect, 1.25);
        EXPECT_EQ(info.CompressMode, 0);
        EXPECT_NEAR(info.FrameTime, 100.0 / 3.0, 1e-9);
        EXPECT_EQ(info.FrameGap, c.pcmSize);
        EXPECT_EQ(info.PosterOffset, c.posterOffset);
        EXPECT_EQ(info.CanDrop, 1);
        EXPECT_EQ(info.CanSeek, 1);
        const FrameIndex& index = open.header->index;
        // After the poster come 24 bytes of fields and then the first frame's sound, which lies
        // ahead of its picture. With 1000 bytes of sound, frame 0 is at 8 + 30720 + 24 + 1000 =
        // 31752 and frame 1 is 31720 bytes further on.
        const std::int64_t first = c.posterOffset + 30720 + 24 + c.pcmSize;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(index.FrameOffsetTable[i], first + i * (30720 + c.pcmSize));
            EXPECT_EQ(index.ImageSizeTable[i], 30720);
            EXPECT_EQ(index.PcmSizeTable[i], c.pcmSize);
        }
        EXPECT_TRUE(open.messages.empty());
        EXPECT_TRUE(open.fileOpenAfter);
    }
}

// The period counts sixtieths of a second, so 7 gives 7 * 1000 / 60, about 116.67 milliseconds.
// Zero and negative periods do not refuse the movie; they carry through into the frame time as 0
// and -50.
TEST(VdtReader, OneFrameAndFramePeriods) {
    struct Case {
        std::int32_t framePeriod;
        double frameTime;
    };
    // The rate stays the ratio the file stores (60 over the period), unreduced, even where the
    // period gives no usable time.
    const Case cases[] = {{1, 50.0 / 3.0}, {2, 100.0 / 3.0}, {7, 700.0 / 6.0}, {0, 0.0}, {-3, -50.0}};
    for (const Case& c : cases) {
        auto draft = VdtWithFrames(1);
        draft.framePeriod = c.framePeriod;
        MemoryFile file(fixtures::WriteVdt(draft));
        OpenAttempt open(file);
        ASSERT_TRUE(open.accepted) << c.framePeriod;
        EXPECT_EQ(open.header->info.LastFrame, 0);
        EXPECT_NEAR(open.header->info.FrameTime, c.frameTime, 1e-9) << c.framePeriod;
        EXPECT_EQ(open.header->info.FrameRate, (Rational{60, c.framePeriod}));
    }
}

// Starts from a valid draft of two frames and spoils one field at a time. The message must give
// the value as stored, sign included, and must be the only one shown.
TEST(VdtReader, RefusesBadFieldsWithTheirValueAndClosesTheFile) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(fixtures::VdtDraft&);
        const char* message;
    };
    const Case cases[] = {
        {"size", [](fixtures::VdtDraft& d) { d.sizePerFrame = 30721; }, "VDT.SizePerFrame = 30721"},
        {"negative size", [](fixtures::VdtDraft& d) { d.sizePerFrame = -5; },
         "VDT.SizePerFrame = -5"},
        {"type", [](fixtures::VdtDraft& d) { d.type = 1; }, "VDT.Type = 1"},
        {"no frames", [](fixtures::VdtDraft& d) { d.frameCount = 0; }, "VDT.FrameCount = 0"},
        {"negative count", [](fixtures::VdtDraft& d) { d.frameCount = -3; },
         "VDT.FrameCount = -3"},
        {"too many", [](fixtures::VdtDraft& d) { d.frameCount = 65537; },
         "VDT.FrameCount = 65537"},
    };
    for (const Case& c : cases) {
        auto draft = VdtWithFrames(2);
        c.change(draft);
        MemoryFile file(fixtures::WriteVdt(draft));
        OpenAttempt open(file);
        EXPECT_FALSE(open.accepted) << c.name;
        EXPECT_EQ(open.messages, std::vector<std::string>{c.message}) << c.name;
        EXPECT_FALSE(open.fileOpenAfter) << c.name;
    }
}

TEST(VdtReader, AcceptsTheLargestFrameCount) {
    auto draft = VdtWithFrames(1);
    draft.frameCount = 65536;  // declared; the frames are not there, which only a fetch notices
    MemoryFile file(fixtures::WriteVdt(draft));
    OpenAttempt open(file);
    ASSERT_TRUE(open.accepted);
    EXPECT_EQ(open.header->info.LastFrame, 65535);
    // The span between first and last frame is 65535 * 30720 = 2013235200 bytes, which shows that
    // the index is filled to its last entry.
    EXPECT_EQ(open.header->index.FrameOffsetTable[65535] - open.header->index.FrameOffsetTable[0],
              std::int64_t{65535} * 30720);
}

TEST(VdtReader, FileErrorsEndTheOpenAndCloseTheFile) {
    const Bytes whole = fixtures::WriteVdt(VdtWithFrames(1));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes negativeSound = whole;
    // The offset skips the magic line, the size field and the poster, then 8 bytes of the block
    // behind them, to reach the sound size. With -100000 there, the first picture would begin at 8
    // + 30720 + 24 - 100000, which is below zero.
    StoreBig32(negativeSound, 4 + 4 + 30720 + 8, static_cast<std::uint32_t>(-100000));
    // The cuts fall in successive parts of the header: after two of the size field's four bytes,
    // within the poster, and after 16 of the 24 bytes that follow it.
    const Case cases[] = {
        {"no line feed", FromText("SiV and no end of line")},
        {"ends in the size field", Bytes(whole.begin(), whole.begin() + 6)},
        {"ends inside the poster", Bytes(whole.begin(), whole.begin() + 1000)},
        {"ends in the timing block", Bytes(whole.begin(), whole.begin() + 8 + 30720 + 16)},
        {"sound size before the start of the file", negativeSound},
    };
    for (const Case& c : cases) {
        MemoryFile file(c.bytes);
        auto header = std::make_unique<MovieHeader>();
        std::vector<std::string> messages;
        EXPECT_THROW(ReadMovieHeader(file, *header,
                                     [&](const std::string& text) { messages.push_back(text); }),
                     IoError)
            << c.name;
        EXPECT_TRUE(messages.empty()) << c.name;
        // The file must be closed on the way out of an exception too, not only after a refusal.
        EXPECT_FALSE(file.isOpen()) << c.name;
    }
}

TEST(VdtReader, FramesMissingFromTheFileStillOpen) {
    Bytes bytes = fixtures::WriteVdt(VdtWithFrames(3));
    // Cuts off the last picture whole. The open must still succeed, since frame positions are
    // calculated and not looked up in the file.
    bytes.resize(bytes.size() - 30720);
    MemoryFile file(bytes);
    EXPECT_TRUE(OpenAttempt(file).accepted);
}

// ---- SVD ----

TEST(SvdReader, ReadsBothFormsOfTheSizeField) {
    // The normal form has the height in the upper 16 bits and the width in the lower: 0x00780080
    // is 120 rows of 128 pixels. The value 0x0000C000 would mean a height of 0 that way, but it is
    // taken as the byte size 49152 and opens as 192 x 128.
    struct Case {
        std::uint32_t sizeField;
        int width;
        int height;
    };
    const Case cases[] = {
        {0x00780080, 128, 120},
        {0x0000C000, 192, 128},  // the byte size of a 192 x 128 picture
        {0x008000C0, 192, 128},
        {0x00010001, 1, 1},
    };
    for (const Case& c : cases) {
        fixtures::SvdDraft draft;
        draft.width = c.width;
        draft.height = c.height;
        draft.sizeField = c.sizeField;
        draft.frames = {Frame(c.width, c.height, 0), Frame(c.width, c.height, 1)};
        MemoryFile file(fixtures::WriteSvd(draft));
        OpenAttempt open(file);
        ASSERT_TRUE(open.accepted) << std::hex << c.sizeField;
        const MovieInfo& info = open.header->info;
        EXPECT_EQ(info.FormatCode, kFormatSvd);
        EXPECT_EQ(info.FrameWidth, c.width);
        EXPECT_EQ(info.FrameHeight, c.height);
        EXPECT_EQ(info.PixelAspect, 1.0);
        EXPECT_EQ(info.PosterOffset, 8);
        const std::int32_t picture = c.width * c.height * 2;
        // For 128 x 120 pixels the first frame is at 8 + 30720 + 24 = 30752 and the second at
        // 61472; no sound lies between them.
        EXPECT_EQ(open.header->index.FrameOffsetTable[0], 8 + picture + 24);
        EXPECT_EQ(open.header->index.FrameOffsetTable[1], 8 + 2 * picture + 24);
        EXPECT_EQ(open.header->index.ImageSizeTable[1], picture);
        // The rate keeps the stored terms, so a period of 2 stays 60 / 2 and is not reduced to 30
        // / 1.
        EXPECT_EQ(info.FrameRate, (Rational{60, 2}));
    }
}

// A height of 0 is reported together with the width, as the two halves then form one number that
// is not the accepted short form. With a valid height, a width of 0 is reported by itself.
TEST(SvdReader, RefusesBadSizesAndTypes) {
    struct Case {
        std::uint32_t sizeField;
        std::int32_t type;
        const char* message;
    };
    const Case cases[] = {
        {0x000000C0, 0, "Svd.YSize = 0 and Svd.XSize = 192"},
        {0x00000000, 0, "Svd.YSize = 0 and Svd.XSize = 0"},
        {0x00780080, 2, "Svd.Type = 2"},
        {0x00780000, 0, "Svd.XSize = 0"},
        // 65535 x 65535 pixels do not fit a 32-bit buffer size.
        {0xFFFFFFFF, 0, "Svd.YSize = 65535"},
    };
    for (const Case& c : cases) {
        fixtures::SvdDraft draft;
        // The pictures stay 128 x 120 whatever the size field claims, so the refusal can only come
        // from the header.
        draft.width = 128;
        draft.height = 120;
        draft.sizeField = c.sizeField;
        draft.type = c.type;
        draft.frames = {Frame(128, 120, 0)};
        MemoryFile file(fixtures::WriteSvd(draft));
        OpenAttempt open(file);
        EXPECT_FALSE(open.accepted) << c.message;
        EXPECT_EQ(open.messages, std::vector<std::string>{c.message});
        EXPECT_FALSE(open.fileOpenAfter) << c.message;
    }
}

// ---- XVD ----

fixtures::XvdDraft XvdMovie(int width, int height, int frames) {
    fixtures::XvdDraft draft;
    draft.width = width;
    draft.height = height;
    for (int i = 0; i < frames; ++i) draft.frames.push_back(Frame(width, height, i));
    return draft;
}

TEST(XvdReader, ReadsTheHeaderTablesAndDeltaTable) {
    auto draft = XvdMovie(128, 6, 3);
    draft.compressMode = 1;
    draft.aspectRatio = 1;
    draft.frameGap = 10;
    draft.timeScale = 1000;
    draft.frameDuration = 40;
    // These sizes pass without a report, unlike the 0x5DD and 7 used in the test of odd table
    // entries.
    draft.pcmSizes = {4, 8, 12};
    draft.formatRevision = 0x00020007;  // the last two bytes are not examined
    MemoryFile file(fixtures::WriteXvd(draft));
    OpenAttempt open(file);
    ASSERT_TRUE(open.accepted);
    EXPECT_TRUE(open.messages.empty());
    const MovieInfo& info = open.header->info;
    EXPECT_EQ(info.FormatCode, kFormatXvd);
    EXPECT_EQ(info.FrameWidth, 128);
    EXPECT_EQ(info.FrameHeight, 6);
    EXPECT_EQ(info.LastFrame, 2);
    EXPECT_EQ(info.PixelAspect, 1.25);
    EXPECT_EQ(info.CompressMode, 1);
    EXPECT_EQ(info.FrameTime, 40.0);
    EXPECT_EQ(info.FrameGap, 10);
    // The poster follows directly on the 192 bytes of the file header.
    EXPECT_EQ(info.PosterOffset, 192);
    const FrameIndex& index = open.header->index;
    for (int i = 0; i < 2; ++i) {
        // A step is the stored size plus the gap of 10. The sound sizes 4, 8 and 12 have no part
        // in it, whereas in a VDT file the sound makes up the gap.
        EXPECT_EQ(index.FrameOffsetTable[i + 1],
                  index.FrameOffsetTable[i] + index.ImageSizeTable[i] + 10);
    }
    EXPECT_EQ(index.PcmSizeTable[2], 12);
}

// The time is duration * 1000 / time scale: 40 * 1000 / 1000 gives 40 milliseconds. The
// multiplication must not be done in 32 bits, as the last row would overflow. A negative scale is
// accepted and gives a negative time.
TEST(XvdReader, FrameTimeFromTheTimeScale) {
    struct Case {
        std::int32_t timeScale;
        std::int32_t duration;
        double frameTime;
    };
    const Case cases[] = {{30, 1, 100.0 / 3.0},
                          {1000, 40, 40.0},
                          {600, 20, 100.0 / 3.0},
                          {30000, 1001, 1001.0 / 30.0},
                          {-30, 1, -100.0 / 3.0},
                          {1, 2147483647, 2147483647000.0}};  // no 32-bit overflow
    for (const Case& c : cases) {
        auto draft = XvdMovie(4, 2, 1);
        draft.timeScale = c.timeScale;
        draft.frameDuration = c.duration;
        MemoryFile file(fixtures::WriteXvd(draft));
        OpenAttempt open(file);
        ASSERT_TRUE(open.accepted);
        EXPECT_NEAR(open.header->info.FrameTime, c.frameTime, 1e-6);
        // The rate as stored: 600 / 20 stays 600 / 20.
        EXPECT_EQ(open.header->info.FrameRate, (Rational{c.timeScale, c.duration}));
    }
}

TEST(XvdReader, RefusesBadHeadersBeforeTakingAnythingOver) {
    struct Case {
        const char* name;
        void (*change)(fixtures::XvdDraft&);
        const char* message;
    };
    // The revision is reported as eight hexadecimal digits, the other fields as signed decimal
    // numbers. The huge frame is 8 pixels wide and 268435456 high, which makes 2^31 pixels and is
    // refused under the name of the height.
    const Case cases[] = {
        {"revision", [](fixtures::XvdDraft& d) { d.formatRevision = 0x00010000; },
         "XvdFileHeader.xfFormatRevision = $00010000"},
        {"odd width", [](fixtures::XvdDraft& d) { d.xLength = 321; },
         "XvdFileHeader.xfXLength = 321"},
        {"zero width", [](fixtures::XvdDraft& d) { d.xLength = 0; },
         "XvdFileHeader.xfXLength = 0"},
        {"negative width", [](fixtures::XvdDraft& d) { d.xLength = -4; },
         "XvdFileHeader.xfXLength = -4"},
        {"zero height", [](fixtures::XvdDraft& d) { d.yLength = 0; },
         "XvdFileHeader.xfYLength = 0"},
        {"huge frame", [](fixtures::XvdDraft& d) { d.yLength = 0x10000000; },
         "XvdFileHeader.xfYLength = 268435456"},
        {"no frames", [](fixtures::XvdDraft& d) { d.frameCount = 0; },
         "XvdFileHeader.xfFrameCount = 0"},
        {"too many frames", [](fixtures::XvdDraft& d) { d.frameCount = 70000; },
         "XvdFileHeader.xfFrameCount = 70000"},
        {"time scale", [](fixtures::XvdDraft& d) { d.timeScale = 0; },
         "XvdFileHeader.xfTimeScale = 0"},
    };
    for (const Case& c : cases) {
        auto draft = XvdMovie(8, 4, 2);
        c.change(draft);
        MemoryFile file(fixtures::WriteXvd(draft));
        auto header = std::make_unique<MovieHeader>();
        // A marker that no draft here contains: if it is still there afterwards, the refused
        // header did not overwrite the width.
        header->info.FrameWidth = 77;  // left from an earlier movie
        std::vector<std::string> reports;
        const ReaderResult result = ReadMovieHeader(
            file, *header, [&](const std::string& text) { reports.push_back(text); });
        EXPECT_FALSE(result.accepted) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.kind, RefusalKind::HeaderField) << c.name;
        // The refusal travels in the result alone. The callback is for reports about a movie that
        // is still being accepted, so it must stay silent here.
        EXPECT_TRUE(reports.empty()) << c.name;
        EXPECT_FALSE(file.isOpen()) << c.name;
        // For a time scale of 0 the test leaves open what the width holds, so nothing should rely
        // on the header's contents after that refusal.
        if (std::string(c.name) != "time scale") {
            EXPECT_EQ(header->info.FrameWidth, 77) << c.name;
        }
    }
}

TEST(XvdReader, ReportsOddAspectAndOddTableEntriesAndGoesOn) {
    auto draft = XvdMovie(8, 4, 5);
    draft.aspectRatio = 2;
    draft.pcmSizes = {0x5DD, 0, 0, 7, 0};
    // 64 bytes is the raw size of a frame here, 8 * 4 * 2, and gives no report. Entries 3 and 4
    // are then replaced by sizes that do.
    std::vector<std::int32_t> sizes(5, 64);
    sizes[3] = 0x7801;
    sizes[4] = 63;
    draft.imageSizes = sizes;
    MemoryFile file(fixtures::WriteXvd(draft));
    OpenAttempt open(file);
    ASSERT_TRUE(open.accepted);
    // Reports follow the order of reading: the header field first, then frame by frame, with the
    // image size ahead of the sound size, as frame 3 shows. Table values are given in hexadecimal.
    const std::vector<std::string> expected = {
        "XvdFileHeader.xfAspectRatio = 2", "PcmSizeTable[0] = $000005DD",
        "ImageSizeTable[3] = $00007801",   "PcmSizeTable[3] = $00000007",
        "ImageSizeTable[4] = $0000003F",
    };
    EXPECT_EQ(open.messages, expected);
    // An unknown aspect value falls back to square pixels.
    EXPECT_EQ(open.header->info.PixelAspect, 1.0);
    // A reported size is still taken over unchanged, so the offsets chained from it follow what
    // the file says.
    EXPECT_EQ(open.header->index.ImageSizeTable[3], 0x7801);
    EXPECT_TRUE(open.fileOpenAfter);
}

TEST(XvdReader, FileErrorsEndTheOpenAndCloseTheFile) {
    auto draft = XvdMovie(8, 4, 2);
    const Bytes whole = fixtures::WriteXvd(draft);
    // One byte less than the header's 192.
    Bytes shortHeader(whole.begin(), whole.begin() + 191);
    auto farTables = draft;
    // Points far past the end of this small file, while the -8 below points before its start; both
    // must end as an IoError and not as a refusal with a message.
    farTables.tableOffset = 1 << 30;
    auto negativeTables = draft;
    negativeTables.tableOffset = -8;
    for (const Bytes& bytes :
         {shortHeader, fixtures::WriteXvd(farTables), fixtures::WriteXvd(negativeTables)}) {
        MemoryFile file(bytes);
        auto header = std::make_unique<MovieHeader>();
        EXPECT_THROW(ReadMovieHeader(file, *header, [](const std::string&) {}), IoError);
        EXPECT_FALSE(file.isOpen());
    }
}

// The two refusals that come from detection, before any header is read. The kind lets a caller
// tell them apart without comparing texts, and the file is closed in both cases.
TEST(ReadMovieHeader, RefusesUnusableFilesWithTheOpenMessages) {
    struct Case {
        Bytes bytes;
        const char* message;
        RefusalKind kind;
    };
    const Case cases[] = {
        {FromText("SV"), "File Read Error", RefusalKind::TooShort},
        {FromText("XVDE and more"), "Unkown Format", RefusalKind::UnknownFormat},
    };
    for (const Case& c : cases) {
        MemoryFile file(c.bytes);
        OpenAttempt open(file);
        EXPECT_FALSE(open.accepted);
        EXPECT_EQ(open.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(open.kind, c.kind) << c.message;
        EXPECT_FALSE(open.fileOpenAfter);
    }
}

// A row takes three bytes a pixel, padded to a multiple of four: 130 pixels are 390 bytes, so 2
// are added to make 392. The 16-bit and 32-bit frame sizes have no padding, and InfoBytes is the
// same for each size tested.
TEST(WorkingBuffers, RowGeometryAndBitmapHeader) {
    struct Case {
        int width;
        int height;
        int rowPad;
        int rowBytes;
    };
    const Case cases[] = {{128, 120, 0, 384}, {130, 2, 2, 392}, {1, 1, 1, 4}, {2, 3, 2, 8}};
    for (const Case& c : cases) {
        const RowGeometry geometry = ComputeRowGeometry(c.width, c.height);
        EXPECT_EQ(geometry.RowPad, c.rowPad) << c.width;
        EXPECT_EQ(geometry.RowBytes, c.rowBytes) << c.width;
        EXPECT_EQ(geometry.ImageBytes, c.rowBytes * c.height);
        EXPECT_EQ(geometry.Frame16Bytes, c.width * c.height * 2);
        EXPECT_EQ(geometry.Frame32Bytes, c.width * c.height * 4);
        EXPECT_EQ(geometry.InfoBytes, 1064);
    }
    std::uint8_t info[40];
    // The filling makes a byte that FillBitmapInfo leaves alone differ from the zero expected
    // there.
    std::memset(info, 0xAA, sizeof info);
    FillBitmapInfo(320, 240, 24, info);
    // Numbers are stored low byte first, so 320, or 0x0140, appears as 0x40, 1. The elements not
    // listed are zero by the language's rules, which demands zeros for the rest of the header.
    const std::uint8_t expected[40] = {40, 0, 0, 0, 0x40, 1, 0, 0, 240, 0, 0, 0, 1, 0, 24, 0};
    EXPECT_EQ(std::memcmp(info, expected, 40), 0);
}

// Both sides must be positive and the frame, at four bytes a pixel, must stay below 2^31 bytes.
// 16384 x 32767 takes 2147418112 bytes and fits; one more row reaches the limit exactly and does
// not.
TEST(WorkingBuffers, FrameSizeLimits) {
    EXPECT_TRUE(FrameSizeFits(1, 1));
    EXPECT_TRUE(FrameSizeFits(16384, 32767));
    EXPECT_FALSE(FrameSizeFits(16384, 32768));  // 2^31 bytes at four per pixel
    EXPECT_FALSE(FrameSizeFits(0, 5));
    EXPECT_FALSE(FrameSizeFits(5, -1));
    EXPECT_FALSE(FrameSizeFits(65535, 65535));
}

}  // namespace
}  // namespace pelmora
