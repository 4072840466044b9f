// pelmora-cli run as a user runs it, on movies written by the tests.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pelmora::fixtures::Pixels;
using pelmora::fixtures::TestPattern;

// Runs the built pelmora-cli through the shell on small movies made in code and checks its exit
// status, both output streams and the pictures it exports. A test that needs a movie stores it
// with Write in the fixture's folder, hands the quoted path to Run and compares the Result.
// Exported BMPs are compared byte for byte with ExpectedBmp, which works from the draft's pixels
// and not from the program's output; PNGs are compared pixel by pixel with BMP bytes. The tests
// expect status 0 for success, 1 for a movie that cannot be opened or read, and 2 for wrong usage.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, not an error, so a missing output shows up
// as a failed comparison in the test.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The conversion from char to uint8_t keeps the bit pattern, so bytes from 0x80 up survive the
// detour through a string. A missing file gives no bytes, which can never equal an ExpectedBmp of
// at least 54 bytes.
Bytes ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

class CliTest : public ::testing::Test {
protected:
    // Returns the full path, ready for Quote, because the program is not started inside the
    // folder. A second call with the same name replaces the earlier movie.
    fs::path Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        pelmora::fixtures::WriteFile(path.string(), bytes);
        return path;
    }

    // Both output files are reused by every call within a test, so their text is copied into the
    // Result before returning; earlier Results stay valid after a later Run.
    Result Run(const std::string& arguments) {
        const fs::path out = dir_ / "stdout.txt";
        const fs::path err = dir_ / "stderr.txt";
        // arguments goes in unquoted, so the shell splits it at spaces: info --json and a quoted
        // path become three arguments, and an empty string passes none. Callers must therefore
        // quote each path themselves.
        const std::string command = std::string("'") + PELMORA_CLI + "' " + arguments + " >'" +
                                    out.string() + "' 2>'" + err.string() + "' </dev/null";
        // Blocks until the program ends, with no deadline, so a program that hangs also hangs the
        // test.
        const int raw = std::system(command.c_str());
        Result result;
        // The raw value is a wait status, not an exit code. If the shell did not exit normally, or
        // could not be started, the status is -1, which matches none of the expected 0, 1 or 2.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = ReadText(out);
        result.err = ReadText(err);
        return result;
    }

    // Single quotes keep spaces and other shell characters literal. The path itself must hold no
    // single quote, since that would end the quoting.
    static std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

    // Must stay declared before dir_: members are initialized in declaration order, and dir_ takes
    // its value from folder_.path().
    pelmora::testing::TemporaryFolder folder_{"pelmora-cli"};
    fs::path dir_ = folder_.path();
};

// The BMP the viewer writes for a picture, built here from the pixels' bits.
Bytes ExpectedBmp(int width, int height, const Pixels& pixels) {
    // Rounds a row of 3-byte pixels up to a multiple of 4, as BMP requires: 6 pixels take 18 bytes
    // and are padded to 20, while 8 pixels take exactly 24.
    const int rowBytes = (3 * width + 3) / 4 * 4;
    const int imageBytes = rowBytes * height;
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
    // row padding and the header fields not set below, and these count too, because the tests
    // compare whole files.
    Bytes file(54 + imageBytes, 0);
    // Writes the low byte first whatever the host's byte order. For a 6 x 4 picture the file size
    // 54 + 80 = 134 is stored as 86 00 00 00.
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    // A positive height means that the rows are stored bottom row first, which the offset computed
    // in the pixel loop has to match.
    put32(22, height);
    file[26] = 1;
    file[28] = 24;
    // Scales a 6-bit level to 8 bits, rounded to nearest: 0 gives 0, 1 gives 4, 32 gives 130 and
    // 63 gives 255.
    auto level = [](int six) { return static_cast<std::uint8_t>((six * 255 + 31) / 63); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint16_t v = pixels[y * width + x];
            const int low = v & 1;
            // Flips the rows: with 4 rows of 20 bytes, the top row y = 0 starts at 54 + 3 * 20 =
            // 114 and the bottom row at 54.
            const int at = 54 + (height - 1 - y) * rowBytes + 3 * x;
            // BMP stores blue, green, red. Each 5-bit colour gets the shared low bit as its sixth
            // bit; for blue, v & 63 already holds both. The value 0xF801 has green 31, red 0, blue
            // 0 and low bit 1, so the levels are 1, 63, 1 and the bytes 4, 255, 4.
            file[at] = level(v & 63);
            file[at + 1] = level(((v >> 11) & 31) * 2 + low);
            file[at + 2] = level(((v >> 6) & 31) * 2 + low);
        }
    }
    return file;
}

pelmora::fixtures::XvdDraft CompressedMovie(int width, int height, int frames) {
    pelmora::fixtures::XvdDraft draft;
    draft.width = width;
    draft.height = height;
    // Pattern number 50 lies beyond the frame counts used in these tests, so the poster is not
    // drawn from the number of any frame.
    draft.poster = TestPattern(width, height, 50);
    for (int i = 0; i < frames; ++i) draft.frames.push_back(TestPattern(width, height, i));
    draft.compressMode = 1;
    return draft;
}

// Every printed value follows from the draft: aspectRatio 1 is shown as 1.25, LastFrame is 3 - 1,
// and the default time scale 30 with duration 1 gives 1000 / 30 = 33.333333 milliseconds.
TEST_F(CliTest, InfoAsLinesAndAsJson) {
    auto draft = CompressedMovie(250, 6, 3);
    draft.aspectRatio = 1;
    draft.frameGap = 4;
    const fs::path movie = Write("m.xvd", pelmora::fixtures::WriteXvd(draft));
    const Result text = Run("info " + Quote(movie));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "Format: XVD\nFormatCode: 4\nFrameWidth: 250\nFrameHeight: 6\nLastFrame: 2\n"
              "PixelAspect: 1.25\nCompressMode: 1\nFrameTime: 33.333333\nFrameGap: 4\n"
              "PosterOffset: 192\nFrames: 3\n");
    const Result json = Run("info --json " + Quote(movie));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\"Format\": \"XVD\", \"FormatCode\": 4, \"FrameWidth\": 250, \"FrameHeight\": 6, "
              "\"LastFrame\": 2, \"PixelAspect\": 1.25, \"CompressMode\": 1, "
              "\"FrameTime\": 33.333333, \"FrameGap\": 4, \"PosterOffset\": 192, \"Frames\": 3}\n");
}

TEST_F(CliTest, ExportWritesThePosterAndEveryFrameAsTheViewerSavesThem) {
    const auto draft = CompressedMovie(6, 4, 5);  // 6 wide: rows padded to 20 bytes
    const fs::path movie = Write("m.xvd", pelmora::fixtures::WriteXvd(draft));
    const Result all = Run("export " + Quote(movie) + " --out " + Quote(dir_ / "all"));
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(ReadBytes(dir_ / "all" / "poster.bmp"), ExpectedBmp(6, 4, draft.poster));
    for (int n = 0; n < 5; ++n) {
        char name[32];
        // The frame number is padded to five digits, so frame 3 is expected as frame-00003.bmp.
        std::snprintf(name, sizeof name, "frame-%05d.bmp", n);
        EXPECT_EQ(ReadBytes(dir_ / "all" / name), ExpectedBmp(6, 4, draft.frames[n])) << name;
    }

    // A range starting later still rebuilds frames from frame 0 on.
    const Result some = Run("export " + Quote(movie) + " --out " + Quote(dir_ / "some") +
                            " --frames 3-4 --no-poster");
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_FALSE(fs::exists(dir_ / "some" / "poster.bmp"));
    // Frame 2 is needed to rebuild frame 3 but lies outside the range, so it must not be written.
    EXPECT_FALSE(fs::exists(dir_ / "some" / "frame-00002.bmp"));
    EXPECT_EQ(ReadBytes(dir_ / "some" / "frame-00003.bmp"), ExpectedBmp(6, 4, draft.frames[3]));
    EXPECT_EQ(ReadBytes(dir_ / "some" / "frame-00004.bmp"), ExpectedBmp(6, 4, draft.frames[4]));
}

TEST_F(CliTest, ExportAsPng) {
    const auto draft = CompressedMovie(8, 3, 2);
    const fs::path movie = Write("m.xvd", pelmora::fixtures::WriteXvd(draft));
    const Result result = Run("export " + Quote(movie) + " --out " + Quote(dir_ / "png") +
                              " --format png --frames 1-1");
    ASSERT_EQ(result.status, 0) << result.err;
    const QImage png(QString::fromStdString((dir_ / "png" / "frame-00001.png").string()), "png");
    // An image that failed to load has width 0, so these assertions also stop the test before
    // pixel is called on it.
    ASSERT_EQ(png.width(), 8);
    ASSERT_EQ(png.height(), 3);
    // The same colours, top row first, as the BMP holds bottom row first.
    const Bytes bmp = ExpectedBmp(8, 3, draft.frames[1]);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Steps back from the bottom-up BMP rows: with 3 rows of 24 bytes, PNG row 0 is found
            // at 54 + 2 * 24 = 102. The bytes are blue, green, red, hence the reversed order in
            // qRgb.
            const std::uint8_t* bgr = &bmp[54 + (2 - y) * 24 + 3 * x];
            EXPECT_EQ(png.pixel(x, y), qRgb(bgr[2], bgr[1], bgr[0])) << x << "," << y;
        }
    }
    // The range 1-1 limits the frames alone; without --no-poster the poster is still exported.
    EXPECT_TRUE(fs::exists(dir_ / "png" / "poster.png"));
}

// Every picture of an export holds the same pixels as PNG as it does as BMP, also where the
// BMP rows carry padding (7 pixels: 21 bytes and 3 pad bytes a row).
TEST_F(CliTest, PngAndBmpExportsHoldTheSamePixels) {
    pelmora::fixtures::SvdDraft draft;
    draft.width = 7;
    draft.height = 5;
    for (int i = 0; i < 3; ++i) draft.frames.push_back(TestPattern(7, 5, i));
    const fs::path movie = Write("m.svd", pelmora::fixtures::WriteSvd(draft));
    ASSERT_EQ(Run("export " + Quote(movie) + " --out " + Quote(dir_ / "bmp")).status, 0);
    const Result png =
        Run("export " + Quote(movie) + " --out " + Quote(dir_ / "png") + " --format png");
    ASSERT_EQ(png.status, 0) << png.err;
    for (const char* name : {"poster", "frame-00000", "frame-00001", "frame-00002"}) {
        const Bytes bmp = ReadBytes(dir_ / "bmp" / (std::string(name) + ".bmp"));
        // Guards the indexing below: 5 rows of 24 bytes after the 54 header bytes make 174, and a
        // missing or short file would otherwise be read out of bounds.
        ASSERT_EQ(bmp.size(), 54u + 5 * 24) << name;
        const QImage picture(QString::fromStdString((dir_ / "png" / name).string() + ".png"),
                             "png");
        ASSERT_EQ(picture.size(), QSize(7, 5)) << name;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const std::uint8_t* bgr = &bmp[54 + (4 - y) * 24 + 3 * x];
                EXPECT_EQ(picture.pixel(x, y), qRgb(bgr[2], bgr[1], bgr[0]))
                    << name << " " << x << "," << y;
            }
        }
    }
}

TEST_F(CliTest, ExportStopsAtAFrameThatCannotBeRead) {
    pelmora::fixtures::SvdDraft draft;
    draft.width = 4;
    draft.height = 2;
    for (int i = 0; i < 4; ++i) draft.frames.push_back(TestPattern(4, 2, i));
    Bytes bytes = pelmora::fixtures::WriteSvd(draft);
    // A raw 4 x 2 frame takes 16 bytes and there is no sound, so removing 20 bytes drops all of
    // frame 3 and the last 4 bytes of frame 2.
    bytes.resize(bytes.size() - 20);  // frame 2 is cut short, frame 3 missing
    const fs::path movie = Write("cut.svd", bytes);
    const Result result = Run("export " + Quote(movie) + " --out " + Quote(dir_ / "out"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Read error"), std::string::npos) << result.err;
    // Frames exported before the failure stay on disk, while the frame that failed leaves no file
    // behind.
    EXPECT_TRUE(fs::exists(dir_ / "out" / "frame-00001.bmp"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "frame-00002.bmp"));

    const Result verify = Run("verify " + Quote(movie));
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.err.find("Read error"), std::string::npos);
}

TEST_F(CliTest, OpenMessagesGoToStandardErrorInOrder) {
    struct Case {
        const char* name;
        Bytes bytes;
        int status;
        std::string err;
    };
    // Odd values that are reported but do not stop the movie from opening, so status 0 is expected
    // together with two messages, the header's before the table's.
    auto reported = CompressedMovie(4, 2, 2);
    reported.aspectRatio = 7;
    reported.pcmSizes = {3, 0};
    // Unlike the odd values above, an unexpected revision makes the program refuse the movie, with
    // status 1.
    auto badRevision = CompressedMovie(4, 2, 1);
    badRevision.formatRevision = 0x00010000;
    const std::vector<Case> cases = {
        {"short", Bytes{'S', 'i'}, 1, "File Read Error\n"},
        {"unknown", Bytes{'X', 'V', 'D', 'E', 0}, 1, "Unkown Format\n"},
        {"refused", pelmora::fixtures::WriteXvd(badRevision), 1,
         "XvdFileHeader.xfFormatRevision = $00010000\n"},
        {"reported", pelmora::fixtures::WriteXvd(reported), 0,
         "XvdFileHeader.xfAspectRatio = 7\nPcmSizeTable[0] = $00000003\n"},
    };
    for (const Case& c : cases) {
        const fs::path movie = Write(c.name, c.bytes);
        const Result result = Run("info " + Quote(movie));
        EXPECT_EQ(result.status, c.status) << c.name;
        // Compares the whole text, so an extra message, a missing one or a changed order fails the
        // case.
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    const Result missing = Run("info " + Quote(dir_ / "no-such-movie"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no-such-movie"), std::string::npos);
}

// info opens the movie as the viewer does, poster included: a poster that runs past the end of
// the file fails it with the read error, and nothing is printed on standard output.
TEST_F(CliTest, InfoFailsOnAPosterPastTheEndOfTheFile) {
    pelmora::fixtures::XvdDraft draft = CompressedMovie(16, 8, 1);
    // The zeros matter because the size tables are read from these bytes: a nonzero sound size
    // would be reported as an extra message.
    draft.poster = Pixels(16 * 8, 0);
    // At their default place the tables would start at 192 + 256 = 448, beyond the cut at 292, and
    // the poster would not be the only part out of reach. The override changes the header field
    // and moves no data.
    draft.tableOffset = 192;  // the size tables lie inside the poster and read as zeros
    Bytes bytes = pelmora::fixtures::WriteXvd(draft);
    // Leaves 100 of the poster's 16 * 8 * 2 = 256 bytes, the numbers expected in the message.
    bytes.resize(192 + 100);
    const fs::path movie = Write("short-poster.xvd", bytes);
    for (const char* command : {"info ", "info --json "}) {
        const Result result = Run(command + Quote(movie));
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_NE(result.err.find("Read error in \"" + movie.string() +
                                  "\" at offset 192: 100 of 256 bytes read (end of file)"),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(CliTest, VerifyAcceptsAGoodMovie) {
    const fs::path movie =
        Write("good.xvd", pelmora::fixtures::WriteXvd(CompressedMovie(16, 8, 10)));
    const Result result = Run("verify " + Quote(movie));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("10 frames"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    // A good movie, so that status 2 in the cases using it can come from the arguments alone.
    const fs::path movie = Write("m.xvd", pelmora::fixtures::WriteXvd(CompressedMovie(4, 2, 1)));
    const std::vector<std::string> wrong = {std::string(""),
                                            "info",
                                            "frobnicate " + Quote(movie),
                                            "export " + Quote(movie),
                                            "export " + Quote(movie) + " --out x --frames 5-2",
                                            "export " + Quote(movie) + " --out x --format gif",
                                            "info --bogus " + Quote(movie)};
    for (const std::string& arguments : wrong) {
        EXPECT_EQ(Run(arguments).status, 2) << arguments;
    }
    const Result help = Run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("export"), std::string::npos);
    const Result version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("pelmora-cli"), std::string::npos);
}

// Wrong usage names the problem and then gives the one usage line of the command it was meant
// for (or of the program, when no command is named), not the whole help.
TEST_F(CliTest, UsageErrorsShowOneUsageLine) {
    // No m.xvd is written for these cases: the expected text holds the usage problem and no file
    // error, so arguments have to be checked before the movie is opened.
    const struct {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"thumbnail --size 0 m.xvd out.png",
         "pelmora-cli: --size takes a number of pixels from 1 up\n"
         "Usage: pelmora-cli thumbnail [--size N] FILE OUT\n"},
        {"info --bogus m.xvd",
         "pelmora-cli: Unknown option 'bogus'.\nUsage: pelmora-cli info [--json] FILE\n"},
        {"verify --codes packed m.xvd",
         "pelmora-cli: --codes is an option of encode\nUsage: pelmora-cli verify FILE\n"},
        {"formats m.xvd", "pelmora-cli: formats takes no file\nUsage: pelmora-cli formats\n"},
        {"frobnicate m.xvd",
         "pelmora-cli: unknown command \"frobnicate\"\nUsage: pelmora-cli COMMAND [OPTIONS] "
         "FILE... (COMMAND: info, export, verify, thumbnail, encode or formats)\n"},
    };
    for (const auto& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
    }
}

TEST_F(CliTest, FormatsListsEveryMovieFormatAndWhetherEncodeWritesIt) {
    const Result result = Run("formats");
    EXPECT_EQ(result.status, 0) << result.err;
    // The whole table is compared, column spacing included, so adding a format or changing whether
    // encode writes one means updating this text.
    EXPECT_EQ(result.out,
              "Format   Written by encode\n"
              "VDT      yes\n"
              "SVD      yes\n"
              "XVD      yes\n");
}

}  // namespace
