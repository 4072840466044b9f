// pelmora-cli thumbnail run as a file manager runs it: the Exec line of the installed
// thumbnailer entry with its fields filled in, pelmora-cli found on the PATH.

#include "cli/thumbnail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "core/byte_compare.h"
#include "export/picture_scale.h"
#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"
#include "session/movie_session.h"
#include "session/poster_strips.h"
#include "view/present_geometry.h"

namespace {

namespace fs = std::filesystem;
using pelmora::fixtures::MakePixel;
using pelmora::fixtures::Pixels;
using pelmora::testing::CliResult;
using pelmora::testing::RunCli;
using pelmora::testing::RunProgram;

// The entry's Exec line split into words, with %s, %i and %o replaced as a file manager fills
// them in: the size, the input file, the output file.
std::vector<std::string> ExecLine(const std::string& size, const std::string& input,
                                  const std::string& output) {
    std::ifstream entry(PELMORA_THUMBNAILER);
    std::string line;
    while (std::getline(entry, line) && line.rfind("Exec=", 0) != 0) {
    }
    std::istringstream words(line.substr(5));
    std::vector<std::string> command;
    for (std::string word; words >> word;) {
        if (word == "%s") word = size;
        if (word == "%i") word = input;
        if (word == "%o") word = output;
        command.push_back(word);
    }
    return command;
}

class Thumbnailer : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        pelmora::fixtures::WriteFile((dir_ / name).string(), bytes);
        return dir_ / name;
    }

    // Runs the entry's Exec line on movie, its program looked up as on a PATH holding only the
    // folder of the pelmora-cli under test.
    CliResult RunEntry(const fs::path& movie, const fs::path& output, int size) {
        std::vector<std::string> command =
            ExecLine(std::to_string(size), movie.string(), output.string());
        EXPECT_EQ(command.at(0), "pelmora-cli");
        const fs::path program = fs::path(PELMORA_CLI).parent_path() / command.front();
        command.erase(command.begin());
        return RunProgram(program.string(), command, dir_);
    }

    // The poster as pelmora-cli exports it: the picture the thumbnail is made from.
    QImage Poster(const fs::path& movie) {
        const CliResult exported =
            RunCli({"export", movie.string(), "--out", (dir_ / "poster").string(), "--format",
                    "png", "--frames", "0-0"},
                   dir_);
        EXPECT_EQ(exported.status, 0) << exported.err;
        return QImage(QString::fromStdString((dir_ / "poster" / "poster.png").string()));
    }

    pelmora::testing::TemporaryFolder folder_{"pelmora-thumbnail"};
    fs::path dir_ = folder_.path();
};

// A poster of three flat areas: left of column split one colour, right of it another above row
// middle and a third below, so that a mirrored, turned or shifted thumbnail shows.
Pixels ThreeAreas(int width, int height, int split) {
    Pixels poster(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            poster[y * width + x] = x < split        ? MakePixel(31, 0, 4)
                                    : y < height / 2 ? MakePixel(2, 30, 9)
                                                     : MakePixel(10, 12, 31);
        }
    }
    return poster;
}

TEST_F(Thumbnailer, ThePosterWithItsAspectScaledDownToFitTheSize) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> movie;
        int size;
        int width, height;  // of the thumbnail
        int split;          // the column of the poster's split in the thumbnail
    };
    pelmora::fixtures::XvdDraft xvd;  // 200 x 100 shown 250 x 100; 1.6 columns per pixel at 125
    xvd.width = 200;
    xvd.height = 100;
    xvd.aspectRatio = 1;
    xvd.poster = ThreeAreas(200, 100, 80);
    xvd.frames = {pelmora::fixtures::TestPattern(200, 100, 0)};
    pelmora::fixtures::SvdDraft svd;  // 400 x 200, a quarter of it in each direction
    svd.width = 400;
    svd.height = 200;
    svd.poster = ThreeAreas(400, 200, 100);
    svd.frames = {pelmora::fixtures::TestPattern(400, 200, 0)};
    pelmora::fixtures::VdtDraft vdt;  // 128 x 120 shown 160 x 120, fitted to 128 x 96
    vdt.poster = ThreeAreas(128, 120, 64);
    vdt.frames = {pelmora::fixtures::TestPattern(128, 120, 0)};
    const Case cases[] = {
        {"XVD of pixel aspect 1.25", pelmora::fixtures::WriteXvd(xvd), 125, 125, 50, 50},
        {"SVD", pelmora::fixtures::WriteSvd(svd), 100, 100, 50, 25},
        {"VDT", pelmora::fixtures::WriteVdt(vdt), 128, 128, 96, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path movie = Write("movie", c.movie);
        const QImage poster = Poster(movie);
        ASSERT_FALSE(poster.isNull());
        const QRgb left = poster.pixel(0, 0);
        const QRgb upperRight = poster.pixel(poster.width() - 1, 0);
        const QRgb lowerRight = poster.pixel(poster.width() - 1, poster.height() - 1);

        const fs::path png = dir_ / "thumbnail.png";
        const CliResult run = RunEntry(movie, png, c.size);
        ASSERT_EQ(run.status, 0) << run.err;
        const QImage thumbnail(QString::fromStdString(png.string()));
        ASSERT_EQ(thumbnail.width(), c.width);
        ASSERT_EQ(thumbnail.height(), c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const QRgb expected = x < c.split        ? left
                                      : y < c.height / 2 ? upperRight
                                                         : lowerRight;
                ASSERT_EQ(thumbnail.pixel(x, y), expected) << x << "," << y;
            }
        }
        fs::remove(png);
    }
}

TEST_F(Thumbnailer, APosterThatFitsKeepsItsSizeAndEveryPixel) {
    pelmora::fixtures::SvdDraft svd;  // the colour ramp poster, smaller than any size asked
    svd.width = 60;
    svd.height = 40;
    svd.frames = {pelmora::fixtures::TestPattern(60, 40, 0)};
    const fs::path movie = Write("small.svd", pelmora::fixtures::WriteSvd(svd));
    const QImage poster = Poster(movie).convertToFormat(QImage::Format_RGB32);
    for (const int size : {60, 256}) {
        const fs::path png = dir_ / ("small-" + std::to_string(size) + ".png");
        const CliResult run = RunEntry(movie, png, size);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(
            QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32),
            poster)
            << size;
    }
    // Without --size: at most 256 pixels.
    svd.width = 512;
    svd.height = 128;
    svd.poster.clear();
    svd.frames = {pelmora::fixtures::TestPattern(512, 128, 0)};
    const fs::path wide = Write("wide.svd", pelmora::fixtures::WriteSvd(svd));
    const CliResult run = RunCli({"thumbnail", wide.string(), "wide.png"}, dir_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QImage(QString::fromStdString((dir_ / "wide.png").string())).size(), QSize(256, 64));
}

TEST_F(Thumbnailer, ABrokenMovieExitsWithOneAndLeavesNoFile) {
    pelmora::fixtures::XvdDraft draft;
    draft.width = 64;
    draft.height = 48;
    draft.frames = {pelmora::fixtures::TestPattern(64, 48, 0)};
    std::vector<std::uint8_t> cut = pelmora::fixtures::WriteXvd(draft);
    cut.resize(192 + 64 * 48);  // half the poster
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"not a movie", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"empty", {}},
        {"poster cut short", cut},
    };
    for (const auto& c : cases) {
        const fs::path movie = Write("broken.xvd", c.bytes);
        const fs::path png = dir_ / "broken.png";
        const CliResult run = RunEntry(movie, png, 128);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_FALSE(run.err.empty()) << c.what;
        EXPECT_FALSE(fs::exists(png)) << c.what;
    }
    const CliResult missing = RunEntry(dir_ / "missing.xvd", dir_ / "missing.png", 128);
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "missing.png"));
}

TEST_F(Thumbnailer, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> usages = {
        {"thumbnail", "movie.xvd"},
        {"thumbnail", "movie.xvd", "a.png", "b.png"},
        {"thumbnail", "--size", "0", "movie.xvd", "out.png"},
        {"thumbnail", "--size", "big", "movie.xvd", "out.png"},
    };
    for (const auto& arguments : usages) {
        EXPECT_EQ(RunCli(arguments, dir_).status, 2) << arguments.size();
    }
}

}  // namespace

namespace pelmora {
namespace {

// The thumbnail read in strips holds the bytes of the whole poster scaled at once, as the
// thumbnailer made it before: formats, the pixel aspect, rows wider than a strip (read in parts)
// and posters of many strips, at sizes that shrink, keep and widen them.
TEST(ThumbnailStrips, GiveThePixelsOfTheWholePosterScaled) {
    const std::int32_t wide = PosterStrips::kStripPixels + 6;  // a row in two parts
    fixtures::XvdDraft wideMovie;
    wideMovie.width = wide;
    wideMovie.height = 3;
    wideMovie.aspectRatio = 1;
    wideMovie.frames = {fixtures::TestPattern(wide, 3, 0)};
    fixtures::XvdDraft tallMovie;  // three strips, the last one short
    tallMovie.width = 2;
    tallMovie.height = 2 * PosterStrips::kStripPixels / 2 + 5;
    tallMovie.frames = {fixtures::TestPattern(2, tallMovie.height, 0)};
    fixtures::XvdDraft aspect;
    aspect.width = 200;
    aspect.height = 100;
    aspect.aspectRatio = 1;
    aspect.frames = {fixtures::TestPattern(200, 100, 0)};
    fixtures::SvdDraft svd;
    svd.width = 400;
    svd.height = 200;
    svd.frames = {fixtures::TestPattern(400, 200, 0)};
    fixtures::VdtDraft vdt;
    vdt.frames = {fixtures::TestPattern(128, 120, 0)};
    const struct {
        const char* what;
        std::vector<std::uint8_t> movie;
    } movies[] = {
        {"row wider than a strip", fixtures::WriteXvd(wideMovie)},
        {"many strips", fixtures::WriteXvd(tallMovie)},
        {"XVD of pixel aspect 1.25", fixtures::WriteXvd(aspect)},
        {"SVD", fixtures::WriteSvd(svd)},
        {"VDT", fixtures::WriteVdt(vdt)},
    };
    for (const auto& m : movies) {
        OpenResult whole = MovieSession::OpenWithPoster(
            std::make_unique<MemoryFile>(m.movie, "whole"), [](const std::string&) {});
        ASSERT_TRUE(whole) << m.what;
        const MovieInfo& info = whole->info();
        for (const std::int32_t size : {256, 7, 1000}) {
            const PictureSize fitted = FitWithin(
                {std::max(1, RoundHalfEven(info.FrameWidth * info.PixelAspect)), info.FrameHeight},
                size);
            const std::vector<std::uint8_t> expected =
                ScaleByArea(whole->buffers().ImageBuffer(), {info.FrameWidth, info.FrameHeight},
                            whole->header().geometry.RowBytes, fitted);

            MemoryFile file(m.movie, "strips");
            auto header = std::make_unique<MovieHeader>();
            ASSERT_FALSE(OpenHeader(file, *header, [](const std::string&) {})) << m.what;
            const cli::Thumbnail thumbnail = cli::MakeThumbnail(file, header->info, size);
            EXPECT_EQ(thumbnail.shape.width, fitted.width) << m.what;
            EXPECT_EQ(thumbnail.shape.height, fitted.height) << m.what;
            EXPECT_TRUE(testing::SameBytes(expected, thumbnail.pixels)) << m.what << " at " << size;
        }
    }
}

}  // namespace
}  // namespace pelmora
