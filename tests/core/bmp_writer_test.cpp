/*
 * Checks the BMP headers byte by byte, then checks what WriteBmpFile leaves behind on success, on
 * a write that fails part way and on a close that fails. Expected files are built by hand: Picture
 * makes the padded rows, Concatenate puts the two headers in front, and SameBytes reports the
 * first offset that differs. MemoryFile stands in for the disk where a test needs to limit writes,
 * fail the close or count closes. The last two tests go through DiskFile, to see real system
 * errors and the replacement of an existing file.
 */
#include "export/bmp_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "byte_compare.h"

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

using pelmora::testing::SameBytes;

// A bottom-up 24-bit picture as the viewer keeps it: rows of 3 * width bytes padded with zeros
// to a multiple of 4; every pixel byte distinct enough to spot a shifted row.
Bytes Picture(int width, int height) {
    // The outer % 4 turns a pad of 4 into 0 when the row already fits: width 4 gives 12 bytes and
    // no pad, width 6 gives 18 bytes and (4 - 2) % 4 = 2.
    const int rowPad = (4 - (3 * width) % 4) % 4;
    Bytes image;
    for (int row = 0; row < height; ++row) {
        for (int i = 0; i < 3 * width; ++i)
            image.push_back(static_cast<std::uint8_t>(row * 50 + i + 1));
        image.insert(image.end(), static_cast<std::size_t>(rowPad), 0);
    }
    return image;
}

Bytes Concatenate(const BmpFileHeader& fileHeader, const BmpInfoHeader& infoHeader,
                  const Bytes& image) {
    Bytes all(fileHeader.begin(), fileHeader.end());
    all.insert(all.end(), infoHeader.begin(), infoHeader.end());
    all.insert(all.end(), image.begin(), image.end());
    return all;
}

// A file that cannot be opened reads as empty, so the caller's comparison then fails on length.
// The stream buffer iterators take raw bytes; formatted reads would skip those that look like
// white space.
Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process id keeps test runs going on at the same time from writing each other's files. Within
// one process the same leaf gives the same path, so each use needs its own leaf.
std::string TemporaryPath(const std::string& leaf) {
    return (std::filesystem::temp_directory_path() /
            ("pelmora-bmp-" + std::to_string(::getpid()) + "-" + leaf))
        .string();
}

TEST(BmpWriter, HeadersOfASixByTwoPicture) {
    // 6 pixels: 18 bytes of pixels + 2 pad bytes = rows of 20, two rows = 40 bytes.
    const Bytes expectedFileHeader = {
        0x42, 0x4D,              // "BM"
        0x5E, 0x00, 0x00, 0x00,  // file size 94 = 40 + 54
        0x00, 0x00, 0x00, 0x00,  // two reserved words
        0x36, 0x00, 0x00, 0x00,  // pixel data at 54
    };
    const Bytes expectedInfoHeader = {
        0x28, 0x00, 0x00, 0x00,  // header size 40
        0x06, 0x00, 0x00, 0x00,  // width 6
        0x02, 0x00, 0x00, 0x00,  // height 2, positive: bottom-up
        0x01, 0x00,              // one plane
        0x18, 0x00,              // 24 bits per pixel
        0x00, 0x00, 0x00, 0x00,  // BI_RGB
        0x00, 0x00, 0x00, 0x00,  // image size field left 0
        0x00, 0x00, 0x00, 0x00,  // horizontal pixels per metre
        0x00, 0x00, 0x00, 0x00,  // vertical pixels per metre
        0x00, 0x00, 0x00, 0x00,  // colours used
        0x00, 0x00, 0x00, 0x00,  // important colours
    };
    // The argument counts the image bytes alone, padding included; the 54 bytes of headers are
    // added to it in the size field.
    const BmpFileHeader fileHeader = MakeBmpFileHeader(40);
    const BmpInfoHeader infoHeader = MakeBmpInfoHeader(6, 2);
    EXPECT_TRUE(SameBytes(expectedFileHeader, Bytes(fileHeader.begin(), fileHeader.end())));
    EXPECT_TRUE(SameBytes(expectedInfoHeader, Bytes(infoHeader.begin(), infoHeader.end())));
}

TEST(BmpWriter, LargeSizesAreStoredLittleEndian) {
    const BmpFileHeader fileHeader = MakeBmpFileHeader(0x01020304);
    EXPECT_EQ(fileHeader[2], 0x3A);  // 0x01020304 + 54 = 0x0102033A
    EXPECT_EQ(fileHeader[3], 0x03);
    EXPECT_EQ(fileHeader[4], 0x02);
    EXPECT_EQ(fileHeader[5], 0x01);

    // Both sizes need two bytes, so swapped bytes would show: 640 is stored as 80 02 from offset
    // 4, 480 as E0 01 from offset 8.
    const BmpInfoHeader infoHeader = MakeBmpInfoHeader(0x0280, 0x01E0);  // 640 x 480
    EXPECT_EQ(infoHeader[4], 0x80);
    EXPECT_EQ(infoHeader[5], 0x02);
    EXPECT_EQ(infoHeader[8], 0xE0);
    EXPECT_EQ(infoHeader[9], 0x01);
}

// rowBytes includes the padding, and imageBytes must equal rowBytes * height: for width 130, 390 +
// 2 = 392, twice 784.
struct PictureCase {
    int width;
    int height;
    int rowBytes;
    std::int32_t imageBytes;
};

class BmpFileLayout : public ::testing::TestWithParam<PictureCase> {};

TEST_P(BmpFileLayout, FileIsHeadersThenTheRowsUnchanged) {
    const PictureCase c = GetParam();
    const Bytes image = Picture(c.width, c.height);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(c.imageBytes));
    ASSERT_EQ(static_cast<int>(image.size()) / c.height, c.rowBytes);

    MemoryFile file({});
    WriteBmpFile(file, MakeBmpFileHeader(c.imageBytes), MakeBmpInfoHeader(c.width, c.height),
                 image.data(), c.imageBytes);

    const Bytes& written = file.bytes();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(c.imageBytes) + 54);
    // The top byte is widened to unsigned before its shift, since a value of 128 or more moved up
    // 24 places would reach the sign bit of int. Only the 130-pixel case needs more than the
    // lowest byte: 784 + 54 = 838 = 0x0346.
    const std::uint32_t sizeField = written[2] | written[3] << 8 | written[4] << 16 |
                                    static_cast<std::uint32_t>(written[5]) << 24;
    EXPECT_EQ(sizeField, written.size());
    EXPECT_TRUE(SameBytes(image, Bytes(written.begin() + 54, written.end())));
    // WriteBmpFile closes the file itself, and just once; callers need not do it.
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.closeCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BmpFileLayout,
                         ::testing::Values(PictureCase{6, 2, 20, 40},  // 2 pad bytes a row
                                           PictureCase{4, 3, 12, 36},  // no padding
                                           PictureCase{1, 1, 4, 4},    // 1 pad byte
                                           PictureCase{5, 2, 16, 32},  // 1 pad byte
                                           PictureCase{130, 2, 392, 784}));

struct WriteFailureCase {
    const char* name;
    std::int64_t writeLimit;  // the disk is full after this many bytes
};

class BmpWriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

// A write that fits only in part still leaves its first bytes in the file. With a limit of 81,
// both headers (54 bytes) and 27 image bytes remain: the first row of 20 and 7 bytes of the
// second.
TEST_P(BmpWriteFailure, StopsAtTheFailingWriteAndKeepsWhatWasWritten) {
    const WriteFailureCase c = GetParam();
    const Bytes image = Picture(6, 2);
    const BmpFileHeader fileHeader = MakeBmpFileHeader(40);
    const BmpInfoHeader infoHeader = MakeBmpInfoHeader(6, 2);
    const Bytes complete = Concatenate(fileHeader, infoHeader, image);

    MemoryFile file({}, "shot.bmp");
    file.limitWrites(c.writeLimit);
    EXPECT_THROW(WriteBmpFile(file, fileHeader, infoHeader, image.data(), 40), IoError);

    // The limit must not exceed the 94 bytes of the complete file, or this range would run past
    // its end.
    const Bytes kept(complete.begin(), complete.begin() + c.writeLimit);
    EXPECT_TRUE(SameBytes(kept, file.bytes()));
    EXPECT_EQ(file.closeCount(), 0) << "nothing runs after the failing step";
    EXPECT_TRUE(file.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Limits, BmpWriteFailure,
                         ::testing::Values(WriteFailureCase{"NothingFits", 0},
                                           WriteFailureCase{"InsideTheFileHeader", 9},
                                           WriteFailureCase{"AtTheInfoHeader", 14},
                                           WriteFailureCase{"InsideTheInfoHeader", 30},
                                           WriteFailureCase{"AtTheImage", 54},
                                           WriteFailureCase{"InsideTheImage", 81}),
                         [](const ::testing::TestParamInfo<WriteFailureCase>& info) {
                             // GoogleTest makes the name part of the test's own name, so names
                             // must be unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

TEST(BmpWriter, FailedCloseIsReportedAfterEveryByteIsWritten) {
    const Bytes image = Picture(4, 3);
    MemoryFile file({});
    file.failClose();
    EXPECT_THROW(
        WriteBmpFile(file, MakeBmpFileHeader(36), MakeBmpInfoHeader(4, 3), image.data(), 36),
        IoError);
    // 36 image bytes + 54 of headers: the data is complete, yet the caller still gets IoError. The
    // close is tried once and not repeated.
    EXPECT_EQ(file.bytes().size(), 90u);
    EXPECT_EQ(file.closeCount(), 1);
}

TEST(BmpWriter, FullDiskThrowsIoErrorNamingTheFile) {
    // On Linux, /dev/full opens normally but fails writes with "no space left"; systems without it
    // skip the test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const Bytes image = Picture(6, 2);
    // Declared outside the try block so that it outlives the exception and its state can be
    // checked afterwards.
    auto file = DiskFile::createForWriting("/dev/full");
    try {
        WriteBmpFile(*file, MakeBmpFileHeader(40), MakeBmpInfoHeader(6, 2), image.data(), 40);
        FAIL() << "writing to a full disk succeeded";
    } catch (const IoError& error) {
        EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(file->isOpen()) << "the close step is never reached";
}

TEST(BmpWriter, TwoSavesOfOnePictureAreIdenticalAndReplaceTheFile) {
    const Bytes image = Picture(6, 2);
    const Bytes expected = Concatenate(MakeBmpFileHeader(40), MakeBmpInfoHeader(6, 2), image);
    const std::string first = TemporaryPath("first.bmp");
    const std::string second = TemporaryPath("second.bmp");
    {
        // A longer file already in place must be replaced, not overwritten in part.
        std::ofstream(second, std::ios::binary) << std::string(500, 'x');
    }
    for (const std::string& path : {first, second}) {
        auto file = DiskFile::createForWriting(path);
        // The write also closes the file, so its bytes can be read back below.
        WriteBmpFile(*file, MakeBmpFileHeader(40), MakeBmpInfoHeader(6, 2), image.data(), 40);
    }
    // These checks do not end the test when they fail, so the files are still removed. Any rest of
    // the 500 old bytes in the second file would show as a wrong length, as the picture's file has
    // only 94.
    EXPECT_TRUE(SameBytes(expected, ReadWholeFile(first)));
    EXPECT_TRUE(SameBytes(expected, ReadWholeFile(second)));
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

}  // namespace
}  // namespace pelmora
