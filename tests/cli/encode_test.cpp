// pelmora-cli encode: movies made from pictures and videos read back exactly; requests a movie
// cannot hold are refused before anything is written; a failed write leaves no movie behind.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/encode_command.h"
#include "cli/encode_input.h"
#include "export/png_writer.h"
#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"
#include "session/movie_session.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pelmora::MovieSession;
using pelmora::cli::RgbPicture;
using pelmora::testing::CliResult;
using pelmora::testing::ReadWholeFile;
using pelmora::testing::RunCli;
namespace fixtures = pelmora::fixtures;
namespace write = pelmora::write;

// The stored 16-bit pixels of a movie's poster and of every frame, decoded in order.
struct MoviePixels {
    pelmora::MovieInfo info;
    Bytes poster;
    std::vector<Bytes> frames;
};

MoviePixels ReadMovie(const fs::path& path) {
    std::string messages;
    auto movie =
        MovieSession::OpenWithPoster(pelmora::DiskFile::openReadOnly(path.string()),
                                     [&](const std::string& text) { messages += text + "\n"; });
    EXPECT_TRUE(movie) << path << ": " << messages;
    EXPECT_EQ(messages, "");
    MoviePixels pixels;
    if (!movie) return pixels;
    pixels.info = movie->info();
    const std::size_t bytes = 2 * static_cast<std::size_t>(pixels.info.FrameWidth) *
                              static_cast<std::size_t>(pixels.info.FrameHeight);
    movie->source().ReadPoster();
    pixels.poster.assign(movie->buffers().ReadBuffer(), movie->buffers().ReadBuffer() + bytes);
    for (int n = 0; n <= pixels.info.LastFrame; ++n) {
        movie->source().ReadFrame(n);
        const std::uint8_t* frame = movie->source().DecodedFrame();
        pixels.frames.emplace_back(frame, frame + bytes);
    }
    return pixels;
}

// Writes picture as a PNG (through the exporter's writer, which takes bottom-up BGR rows).
void WritePng(const fs::path& path, const RgbPicture& picture) {
    const std::size_t rowBytes =
        (3 * static_cast<std::size_t>(picture.width) + 3) & ~std::size_t{3};
    Bytes image(rowBytes * static_cast<std::size_t>(picture.height), 0);
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = &image[(static_cast<std::size_t>(picture.height) - 1 - y) * rowBytes];
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* rgb =
                &picture.rgb[3 * (static_cast<std::size_t>(y) * picture.width + x)];
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
    }
    pelmora::PngWriter writer;
    auto file = pelmora::DiskFile::createForWriting(path.string());
    writer.Write(*file, image.data(), picture.width, picture.height,
                 static_cast<std::int32_t>(rowBytes));
}

// A BMP of bits 24 or 32, bottom-up or (topDown) top-down, written field by field.
Bytes MakeBmp(const RgbPicture& picture, int bits, bool topDown) {
    const std::size_t pixelBytes = static_cast<std::size_t>(bits) / 8;
    const std::size_t rowBytes = (picture.width * pixelBytes + 3) & ~std::size_t{3};
    Bytes bmp(54 + rowBytes * static_cast<std::size_t>(picture.height), 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(picture.width));
    put32(22, static_cast<std::uint32_t>(topDown ? -picture.height : picture.height));
    bmp[26] = 1;
    bmp[28] = static_cast<std::uint8_t>(bits);
    for (int y = 0; y < picture.height; ++y) {
        const int stored = topDown ? y : picture.height - 1 - y;
        std::uint8_t* row = &bmp[54 + static_cast<std::size_t>(stored) * rowBytes];
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* rgb =
                &picture.rgb[3 * (static_cast<std::size_t>(y) * picture.width + x)];
            row[pixelBytes * x] = rgb[2];
            row[pixelBytes * x + 1] = rgb[1];
            row[pixelBytes * x + 2] = rgb[0];
        }
    }
    return bmp;
}

// Blocks of 3 x 2 pixels in colours that seed shifts: pictures that compress.
RgbPicture Blocks(int width, int height, int seed) {
    RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.rgb.push_back(static_cast<std::uint8_t>(x / 3 * 21 + seed));
            picture.rgb.push_back(static_cast<std::uint8_t>(y / 2 * 37 + 3 * seed));
            picture.rgb.push_back(static_cast<std::uint8_t>((x / 3 ^ y / 2) * 5));
        }
    }
    return picture;
}

class EncodeTest : public ::testing::Test {
protected:
    fs::path WriteMovie(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        fixtures::WriteFile(path.string(), bytes);
        return path;
    }

    // The files of a folder, names only.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    pelmora::testing::TemporaryFolder folder_{"pelmora-encode"};
    fs::path dir_ = folder_.path();
};

// Each format and form: the movie exported to PNG pictures and encoded again has the same
// description and the same 16-bit pixels in its poster and every frame.
TEST_F(EncodeTest, MoviesExportedToPicturesComeBackPixelForPixel) {
    struct Case {
        std::string name;
        Bytes movie;
        std::vector<std::string> options;
    };
    const auto xvd = [](int width, int height, int frames) {
        fixtures::XvdDraft draft;
        draft.width = width;
        draft.height = height;
        draft.frames = fixtures::PatternFrames(width, height, frames);
        return draft;
    };
    fixtures::XvdDraft packed = xvd(40, 30, 12);
    packed.compressMode = 1;
    packed.timeScale = 30000;
    packed.frameDuration = 1001;
    fixtures::XvdDraft unpacked = packed;
    unpacked.codes = fixtures::CodeStorage::Unpacked;
    fixtures::XvdDraft wide = xvd(22, 9, 3);
    wide.aspectRatio = 1;
    fixtures::VdtDraft vdt;
    vdt.frames = fixtures::PatternFrames(128, 120, 3);
    fixtures::SvdDraft svd;
    svd.width = 31;
    svd.height = 7;
    svd.frames = fixtures::PatternFrames(31, 7, 4);
    const std::vector<Case> cases = {
        {"vdt", fixtures::WriteVdt(vdt), {"--format", "vdt"}},
        {"svd", fixtures::WriteSvd(svd), {"--format", "svd"}},
        {"xvd packed", fixtures::WriteXvd(packed), {}},
        {"xvd unpacked", fixtures::WriteXvd(unpacked), {"--codes", "unpacked", "--keyframes", "0"}},
        {"xvd raw wide", fixtures::WriteXvd(wide), {"--codes", "none", "--aspect", "1.25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path original = WriteMovie("original", c.movie);
        const fs::path pictures = dir_ / "pictures";
        fs::remove_all(pictures);
        ASSERT_EQ(
            RunCli({"export", original.string(), "--out", pictures.string(), "--format", "png"},
                   dir_)
                .status,
            0);
        const MoviePixels before = ReadMovie(original);
        // The movie's own rate, unless it is the pictures' default.
        std::vector<std::string> arguments = {"encode", pictures.string(), "--out",
                                              (dir_ / "again").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        if (before.info.FrameTime != 1000.0 / 30) {
            arguments.insert(arguments.end(), {"--rate", "30000/1001"});
        }
        const CliResult result = RunCli(arguments, dir_);
        ASSERT_EQ(result.status, 0) << result.err;
        const MoviePixels after = ReadMovie(dir_ / "again");
        EXPECT_EQ(after.info.FormatCode, before.info.FormatCode);
        EXPECT_EQ(after.info.FrameWidth, before.info.FrameWidth);
        EXPECT_EQ(after.info.FrameHeight, before.info.FrameHeight);
        EXPECT_DOUBLE_EQ(after.info.FrameTime, before.info.FrameTime);
        EXPECT_EQ(after.info.PixelAspect, before.info.PixelAspect);
        EXPECT_EQ(after.info.CompressMode != 0, before.info.CompressMode != 0);
        EXPECT_TRUE(after.poster == before.poster);
        ASSERT_EQ(after.frames.size(), before.frames.size());
        for (std::size_t n = 0; n < before.frames.size(); ++n) {
            EXPECT_TRUE(after.frames[n] == before.frames[n]) << "frame " << n;
        }
        EXPECT_EQ(Names(dir_),
                  (std::vector<std::string>{"again", "cli-stderr.txt", "cli-stdout.txt", "original",
                                            "pictures"}));
        fs::remove(dir_ / "again");
    }
}

// A movie made into a lossless video by ffmpeg and encoded from it again: the same pixels, the
// video's own rate.
TEST_F(EncodeTest, VideosComeBackThroughFfmpeg) {
    if (!pelmora::testing::OnPath("ffmpeg") || !pelmora::testing::OnPath("ffprobe")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    fixtures::XvdDraft draft;
    draft.width = 40;
    draft.height = 30;
    draft.frames = fixtures::PatternFrames(40, 30, 20);
    draft.timeScale = 25;
    const fs::path original = WriteMovie("original.xvd", fixtures::WriteXvd(draft));
    ASSERT_EQ(RunCli({"export", original.string(), "--ffmpeg", (dir_ / "video.mkv").string()}, dir_)
                  .status,
              0);
    const CliResult result = RunCli(
        {"encode", (dir_ / "video.mkv").string(), "--out", (dir_ / "again.xvd").string()}, dir_);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("20 frames at 25 a second, packed codes"), std::string::npos)
        << result.out;
    const MoviePixels before = ReadMovie(original);
    const MoviePixels after = ReadMovie(dir_ / "again.xvd");
    EXPECT_DOUBLE_EQ(after.info.FrameTime, 40.0);
    ASSERT_EQ(after.frames.size(), before.frames.size());
    for (std::size_t n = 0; n < before.frames.size(); ++n) {
        EXPECT_TRUE(after.frames[n] == before.frames[n]) << "frame " << n;
    }
    EXPECT_TRUE(after.poster == before.frames[0]);
}

// Pictures are taken in the order of their numbers, the folder's poster picture as the poster;
// --poster chooses a frame instead. BMP of 24 and 32 bits, bottom-up and top-down, and PNG.
TEST_F(EncodeTest, FolderOrderAndPoster) {
    const fs::path folder = dir_ / "pictures";
    fs::create_directories(folder);
    const std::vector<RgbPicture> pictures = {Blocks(6, 4, 0), Blocks(6, 4, 1), Blocks(6, 4, 2),
                                              Blocks(6, 4, 3)};
    fixtures::WriteFile((folder / "shot-1.bmp").string(), MakeBmp(pictures[0], 24, false));
    fixtures::WriteFile((folder / "shot-2.bmp").string(), MakeBmp(pictures[1], 32, true));
    WritePng(folder / "shot-10.png", pictures[2]);
    fixtures::WriteFile((folder / "poster.bmp").string(), MakeBmp(pictures[3], 24, true));
    fixtures::WriteFile((folder / "notes.txt").string(), {'h', 'i'});
    const auto pixels = [](const RgbPicture& picture) {
        Bytes bytes;
        for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
            const std::uint16_t pixel =
                write::QuantiseColour(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]);
            bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));
            bytes.push_back(static_cast<std::uint8_t>(pixel));
        }
        return bytes;
    };
    ASSERT_EQ(RunCli({"encode", folder.string(), "--out", (dir_ / "a.xvd").string()}, dir_).status,
              0);
    const MoviePixels movie = ReadMovie(dir_ / "a.xvd");
    ASSERT_EQ(movie.frames.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) EXPECT_TRUE(movie.frames[n] == pixels(pictures[n])) << n;
    EXPECT_TRUE(movie.poster == pixels(pictures[3]));

    ASSERT_EQ(
        RunCli({"encode", folder.string(), "--out", (dir_ / "b.xvd").string(), "--poster", "2"},
               dir_)
            .status,
        0);
    EXPECT_TRUE(ReadMovie(dir_ / "b.xvd").poster == pixels(pictures[2]));

    // Pictures named one by one keep the order given.
    ASSERT_EQ(RunCli({"encode", (folder / "shot-10.png").string(), (folder / "shot-1.bmp").string(),
                      "--out", (dir_ / "c.xvd").string()},
                     dir_)
                  .status,
              0);
    const MoviePixels named = ReadMovie(dir_ / "c.xvd");
    ASSERT_EQ(named.frames.size(), 2u);
    EXPECT_TRUE(named.frames[0] == pixels(pictures[2]));
    EXPECT_TRUE(named.poster == pixels(pictures[2]));
}

// Sizes a format cannot hold are fitted with --scale.
TEST_F(EncodeTest, ScaleFitsThePicturesToTheMovie) {
    const fs::path folder = dir_ / "pictures";
    fs::create_directories(folder);
    // Halves of two colours, which stay flat apart from their border when scaled.
    const auto halves = [](int width, int height) {
        RgbPicture picture{width, height, {}};
        for (int i = 0; i < width * height; ++i) {
            const bool left = i % width < width / 2;
            picture.rgb.insert(picture.rgb.end(), {left ? std::uint8_t{200} : std::uint8_t{10}, 40,
                                                   left ? std::uint8_t{0} : std::uint8_t{250}});
        }
        return picture;
    };
    WritePng(folder / "1.png", halves(33, 21));
    WritePng(folder / "2.png", halves(50, 40));  // a different size: fitted as well
    struct Case {
        std::vector<std::string> options;
        int width;
        int height;
    };
    for (const Case& c : {Case{{}, 34, 21}, Case{{"--codes", "unpacked"}, 34, 22},
                          Case{{"--format", "vdt"}, 128, 120}}) {
        std::vector<std::string> arguments = {"encode", folder.string(), "--out",
                                              (dir_ / "scaled").string(), "--scale"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CliResult result = RunCli(arguments, dir_);
        ASSERT_EQ(result.status, 0) << result.err;
        const MoviePixels movie = ReadMovie(dir_ / "scaled");
        EXPECT_EQ(movie.info.FrameWidth, c.width);
        EXPECT_EQ(movie.info.FrameHeight, c.height);
        EXPECT_EQ(movie.frames.size(), 2u);
    }
}

// Every malformed request is refused with its reason, and nothing is left where the movie would
// go: no movie, no temporary file; a movie already there stays as it was.
TEST_F(EncodeTest, RefusedAndFailedRequestsLeaveNoMovie) {
    const fs::path folder = dir_ / "pictures";
    fs::create_directories(folder);
    for (int n = 0; n < 3; ++n)
        WritePng(folder / ("frame-" + std::to_string(n) + ".png"), Blocks(33, 20, n));
    const fs::path mixed = dir_ / "mixed";
    fs::create_directories(mixed);
    WritePng(mixed / "1.png", Blocks(34, 20, 0));
    WritePng(mixed / "2.png", Blocks(36, 20, 0));
    const fs::path broken = dir_ / "broken";
    fs::create_directories(broken);
    WritePng(broken / "1.png", Blocks(34, 20, 0));
    fixtures::WriteFile((broken / "2.png").string(),
                        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    const fs::path noise = dir_ / "noise";
    fs::create_directories(noise);
    RgbPicture random = Blocks(34, 20, 0);
    std::mt19937 generator(5);
    for (std::uint8_t& byte : random.rgb) byte = static_cast<std::uint8_t>(generator());
    WritePng(noise / "1.png", random);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::string out = (dir_ / "movie").string();
    const std::vector<Case> cases = {
        {{"encode", folder.string(), "--out", out},
         1,
         "XVD frame widths are even, not 33 (--scale fits the pictures to the movie)"},
        {{"encode", folder.string(), "--out", out, "--format", "vdt"},
         1,
         "VDT movies are 128 x 120 pixels, not 33 x 20"},
        {{"encode", folder.string(), "--out", out, "--format", "vdt", "--codes", "packed"},
         2,
         "VDT movies hold raw frames only"},
        {{"encode", folder.string(), "--out", out, "--format", "svd", "--aspect", "1.25"},
         2,
         "SVD pixels are always square"},
        {{"encode", folder.string(), "--out", out, "--format", "vdt", "--aspect", "1"},
         2,
         "VDT pixels are always 1.25 wide"},
        {{"encode", folder.string(), "--out", out, "--rate", "30/0"}, 2, "--rate takes N or N/D"},
        {{"encode", folder.string(), "--out", out, "--format", "avi"},
         2,
         "--format takes vdt, svd or xvd"},
        {{"encode", folder.string(), "--out", out, "--format", "svd", "--poster", "3"},
         1,
         "--poster 3: there are only 3 frames"},
        {{"encode", folder.string()}, 2, "encode needs --out MOVIE"},
        {{"encode", (dir_ / "missing.png").string(), "--out", out}, 1, "no such file"},
        {{"encode", mixed.string(), "--out", out}, 1, "is 36 x 20, the movie's frames are 34 x 20"},
        {{"encode", broken.string(), "--out", out}, 1, "Cannot read the picture"},
        {{"encode", noise.string(), "--out", out}, 1, "frame 0 does not compress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CliResult result = RunCli(c.arguments, dir_);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Names(dir_),
                  (std::vector<std::string>{"broken", "cli-stderr.txt", "cli-stdout.txt", "mixed",
                                            "noise", "pictures"}));
    }
    // A failure halfway keeps the movie that was there.
    fixtures::WriteFile(out, {'o', 'l', 'd'});
    EXPECT_EQ(RunCli({"encode", broken.string(), "--out", out}, dir_).status, 1);
    EXPECT_EQ(ReadWholeFile(out), "old");
}

// The rate a VDT or SVD cannot hold exactly is rounded to whole sixtieths, with a warning that
// names the rate stored.
TEST_F(EncodeTest, RatesOfWholeSixtiethsAreRoundedWithAWarning) {
    const fs::path folder = dir_ / "pictures";
    fs::create_directories(folder);
    WritePng(folder / "1.png", Blocks(8, 6, 0));
    const CliResult result = RunCli({"encode", folder.string(), "--out", (dir_ / "a.svd").string(),
                                     "--format", "svd", "--rate", "24"},
                                    dir_);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "pelmora-cli: SVD stores the time between frames in whole sixtieths of a second: 24 "
              "frames a second are stored as 20\n");
    EXPECT_DOUBLE_EQ(ReadMovie(dir_ / "a.svd").info.FrameTime, 50.0);
}

// The header's frame offset and table offset (bytes 140 and 144, big-endian) of an XVD.
std::pair<std::uint32_t, std::uint32_t> FrameAndTableOffsets(const fs::path& movie) {
    const std::string bytes = ReadWholeFile(movie);
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
        }
        return value;
    };
    return {be32(140), be32(144)};
}

// Runs ffmpeg with arguments in dir, for clips made of its own test sources.
bool MakeClip(const fs::path& dir, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return pelmora::testing::RunProgram("ffmpeg", all, dir).status == 0;
}

bool HaveFfmpeg() {
    return pelmora::testing::OnPath("ffmpeg") && pelmora::testing::OnPath("ffprobe");
}

// Plays movie from a pipe, as a stream that cannot seek, through the plugin into fakesink.
CliResult PlayFromPipe(const fs::path& movie, const fs::path& dir) {
#ifdef PELMORA_GST_PLUGIN_DIR
    const std::string command = "GST_PLUGIN_PATH='" PELMORA_GST_PLUGIN_DIR "' GST_REGISTRY='" +
                                (dir / "registry.bin").string() +
                                "' gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! fakesink < '" +
                                movie.string() + "'";
    return pelmora::testing::RunProgram("sh", {"-c", command}, dir);
#else
    (void)movie;
    (void)dir;
    return {};
#endif
}

// Every XVD encode writes keeps its tables before its frames, whatever the input tells of its
// length: Matroska (no frame count, only a duration; and sound, which is not kept), MP4 (a frame
// count), a bare MPEG-4 stream (neither: laid out again once all frames are in) and pictures;
// each plays from a pipe through the plugin.
TEST_F(EncodeTest, MoviesOfVideosKeepTheirTablesFirstAndPlayFromAPipe) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string source = "testsrc=size=64x48:rate=25";
    ASSERT_TRUE(
        MakeClip(dir_, {"-f", "lavfi", "-i", source, "-f", "lavfi", "-i", "sine=sample_rate=8000",
                        "-t", "2.4", "-c:v", "ffv1", "-c:a", "pcm_s16le", "clip.mkv"}));
    ASSERT_TRUE(
        MakeClip(dir_, {"-f", "lavfi", "-i", source, "-t", "2.4", "-c:v", "mpeg4", "clip.mp4"}));
    ASSERT_TRUE(MakeClip(
        dir_, {"-f", "lavfi", "-i", source, "-t", "1", "-c:v", "mpeg4", "-f", "m4v", "clip.m4v"}));
    const fs::path folder = dir_ / "pictures";
    fs::create_directories(folder);
    for (int n = 0; n < 5; ++n) {
        WritePng(folder / ("frame-" + std::to_string(n) + ".png"), Blocks(34, 20, n));
    }
    struct Case {
        std::string input;
        int frames;
        bool sound;
    };
#ifdef PELMORA_GST_PLUGIN_DIR
    const bool canPlay = true;
#else
    const bool canPlay = false;  // a build without the plugin
#endif
    for (const Case& c : {Case{"clip.mkv", 60, true}, Case{"clip.mp4", 60, false},
                          Case{"clip.m4v", 25, false}, Case{"pictures", 5, false}}) {
        SCOPED_TRACE(c.input);
        const fs::path movie = dir_ / "movie.xvd";
        const CliResult result =
            RunCli({"encode", (dir_ / c.input).string(), "--out", movie.string()}, dir_);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("is not kept") != std::string::npos, c.sound) << result.err;
        const auto [frameOffset, tableOffset] = FrameAndTableOffsets(movie);
        EXPECT_LT(tableOffset, frameOffset);
        EXPECT_EQ(ReadMovie(movie).frames.size(), static_cast<std::size_t>(c.frames));
        if (canPlay) {
            const CliResult played = PlayFromPipe(movie, dir_);
            EXPECT_EQ(played.status, 0) << played.out << played.err;
        }
    }
}

// A truncated video (ffmpeg decodes what is there and exits 0) is refused, naming the frames
// announced and delivered, and an existing movie stays; --allow-short keeps what arrived.
TEST_F(EncodeTest, ShortVideosAreRefusedUnlessAllowed) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(MakeClip(dir_, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "2.4",
                                "-c:v", "ffv1", "whole.mkv"}));
    const std::string whole = ReadWholeFile(dir_ / "whole.mkv");
    fixtures::WriteFile((dir_ / "cut.mkv").string(),
                        Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    const fs::path movie = dir_ / "movie.xvd";
    fixtures::WriteFile(movie.string(), {'o', 'l', 'd'});
    const CliResult refused =
        RunCli({"encode", (dir_ / "cut.mkv").string(), "--out", movie.string()}, dir_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("announced 60 frames and delivered "), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadWholeFile(movie), "old");
    const CliResult kept = RunCli(
        {"encode", (dir_ / "cut.mkv").string(), "--out", movie.string(), "--allow-short"}, dir_);
    ASSERT_EQ(kept.status, 0) << kept.err;
    const std::size_t frames = ReadMovie(movie).frames.size();
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 59u);
    // The whole clip is not short.
    EXPECT_EQ(
        RunCli({"encode", (dir_ / "whole.mkv").string(), "--out", movie.string()}, dir_).status, 0);
}

// --codes auto: the frames before the first one that does not compress are stored again raw,
// the same pixels as a raw movie of the same pictures; without it, that frame stops the encoding.
TEST_F(EncodeTest, CodesAutoTurnsToRawFramesAtTheFirstThatDoesNotCompress) {
    const fs::path folder = dir_ / "pictures";
    fs::create_directories(folder);
    RgbPicture noise = Blocks(34, 20, 0);
    std::mt19937 generator(9);
    for (std::uint8_t& byte : noise.rgb) byte = static_cast<std::uint8_t>(generator());
    for (int n = 0; n < 5; ++n) {
        WritePng(folder / ("frame-" + std::to_string(n) + ".png"),
                 n == 3 ? noise : Blocks(34, 20, n));
    }
    const fs::path packed = dir_ / "packed.xvd";
    const CliResult stopped = RunCli({"encode", folder.string(), "--out", packed.string()}, dir_);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("frame 3 does not compress"), std::string::npos) << stopped.err;
    const fs::path automatic = dir_ / "auto.xvd";
    const CliResult switched =
        RunCli({"encode", folder.string(), "--out", automatic.string(), "--codes", "auto"}, dir_);
    ASSERT_EQ(switched.status, 0) << switched.err;
    EXPECT_NE(switched.err.find("frame 3 does not compress"), std::string::npos) << switched.err;
    EXPECT_NE(switched.out.find("5 frames at 30 a second, raw frames"), std::string::npos)
        << switched.out;
    const fs::path raw = dir_ / "raw.xvd";
    ASSERT_EQ(
        RunCli({"encode", folder.string(), "--out", raw.string(), "--codes", "none"}, dir_).status,
        0);
    EXPECT_EQ(ReadWholeFile(automatic), ReadWholeFile(raw));
}

// A raw XVD whose frames would pass the 2 GiB its offsets reach is refused before a frame is
// encoded, from the number of pictures: 300 names for one 2048 x 2048 picture, 8 MiB raw each.
TEST_F(EncodeTest, RawMoviesPastTheOffsetLimitAreRefusedAhead) {
    const fs::path folder = dir_ / "pictures";
    fs::create_directories(folder);
    WritePng(folder / "frame-0.png", Blocks(2048, 2048, 0));
    for (int n = 1; n < 300; ++n) {
        fs::create_hard_link(folder / "frame-0.png",
                             folder / ("frame-" + std::to_string(n) + ".png"));
    }
    const fs::path movie = dir_ / "movie.xvd";
    const CliResult result =
        RunCli({"encode", folder.string(), "--out", movie.string(), "--codes", "none"}, dir_);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("300 raw frames of 2048 x 2048 pass the 2 GiB"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(movie));
}

TEST(EncodeParts, FramesExpectedFromWhatFfprobeSays) {
    struct Case {
        std::string text;
        int expected;
        bool sound;
    };
    const Case cases[] = {
        // A frame count wins.
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.avg_frame_rate=\"25/1\"\n"
         "streams.stream.0.nb_frames=\"60\"\nstreams.stream.0.duration=\"9.0\"\n",
         60, false},
        // Matroska: no count, no stream duration, the container's; sound in another stream.
        {"streams.stream.0.codec_type=\"audio\"\nstreams.stream.0.avg_frame_rate=\"0/0\"\n"
         "streams.stream.1.codec_type=\"video\"\nstreams.stream.1.avg_frame_rate=\"30000/1001\"\n"
         "streams.stream.1.nb_frames=\"N/A\"\nstreams.stream.1.duration=\"N/A\"\n"
         "format.duration=\"10.010000\"\n",
         300, true},
        // The stream's duration before the container's.
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.avg_frame_rate=\"25/1\"\n"
         "streams.stream.0.duration=\"2.0\"\nformat.duration=\"4.0\"\n",
         50, false},
        // Nothing to go by.
        {"streams.stream.0.codec_type=\"video\"\nstreams.stream.0.avg_frame_rate=\"0/0\"\n"
         "format.duration=\"N/A\"\n",
         0, false},
    };
    for (const Case& c : cases) {
        const pelmora::cli::VideoFacts facts = pelmora::cli::ParseVideoFacts(c.text);
        EXPECT_TRUE(facts.hasVideo) << c.text;
        EXPECT_EQ(facts.expectedFrames, c.expected) << c.text;
        EXPECT_EQ(facts.hasSound, c.sound) << c.text;
    }
    EXPECT_FALSE(pelmora::cli::ParseVideoFacts("streams.stream.0.codec_type=\"audio\"\n").hasVideo);
    // Room for a tenth more; short by more than a hundredth, at least one frame.
    EXPECT_EQ(pelmora::cli::ReservedFrames(0), 0);
    EXPECT_EQ(pelmora::cli::ReservedFrames(60), 66);
    EXPECT_EQ(pelmora::cli::ReservedFrames(65000), 65536);
    EXPECT_FALSE(pelmora::cli::DeliveredShort(0, 5));
    EXPECT_FALSE(pelmora::cli::DeliveredShort(60, 59));
    EXPECT_TRUE(pelmora::cli::DeliveredShort(60, 58));
    EXPECT_FALSE(pelmora::cli::DeliveredShort(1000, 990));
    EXPECT_TRUE(pelmora::cli::DeliveredShort(1000, 989));
}

TEST(EncodeParts, FitFrameSize) {
    struct Case {
        std::int32_t format;
        write::FrameStorage storage;
        int width;
        int height;
        int fittedWidth;
        int fittedHeight;
    };
    const Case cases[] = {
        {pelmora::kFormatVdt, write::FrameStorage::Raw, 640, 480, 128, 120},
        {pelmora::kFormatXvd, write::FrameStorage::Packed, 33, 21, 34, 21},
        {pelmora::kFormatXvd, write::FrameStorage::Unpacked, 33, 21, 34, 22},
        {pelmora::kFormatXvd, write::FrameStorage::Raw, 1, 1, 2, 1},
        {pelmora::kFormatSvd, write::FrameStorage::Raw, 70000, 10, 65469, 9},
    };
    for (const Case& c : cases) {
        write::MovieLayout layout;
        layout.format = c.format;
        layout.storage = c.storage;
        layout.width = c.width;
        layout.height = c.height;
        write::FitFrameSize(layout);
        EXPECT_EQ(layout.width, c.fittedWidth) << c.width;
        EXPECT_EQ(layout.height, c.fittedHeight) << c.width;
        if (c.format != pelmora::kFormatVdt) {
            EXPECT_EQ(write::LayoutProblem(layout), "");
        }
    }
}

TEST(EncodeParts, RatesAsTextAndFromText) {
    EXPECT_EQ(pelmora::cli::RateText({24, 1}), "24");
    EXPECT_EQ(pelmora::cli::RateText({60, 2}), "30");
    EXPECT_EQ(pelmora::cli::RateText({30000, 1001}), "29.970 (30000/1001)");
    using pelmora::cli::ParseRate;
    EXPECT_EQ(ParseRate("30000/1001"), (write::FrameRate{30000, 1001}));
    EXPECT_EQ(ParseRate("25"), (write::FrameRate{25, 1}));
    for (const char* bad : {"0/0", "", "30/", "-5", "1e3", "99999999999", "2.5", "30/1/2"}) {
        EXPECT_FALSE(ParseRate(bad)) << bad;
    }
}

// BMP files the reader refuses, each with its reason; none is read past its end.
TEST(EncodeParts, MalformedBmpPicturesAreRefused) {
    const Bytes good = MakeBmp(Blocks(3, 2, 0), 24, false);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message;
    };
    Bytes sixteenBits = good;
    sixteenBits[28] = 16;
    Bytes compressed = good;
    compressed[30] = 1;
    Bytes shortRows = good;
    shortRows.resize(good.size() - 1);
    Bytes hugeOffset = good;
    hugeOffset[13] = 0x7F;
    Bytes zeroWidth = good;
    zeroWidth[18] = 0;
    const std::vector<Case> cases = {
        {"header cut short", Bytes(good.begin(), good.begin() + 40), "the BMP header is cut short"},
        {"16 bits", sixteenBits, "only uncompressed BMP pictures of 24 or 32 bits per pixel"},
        {"compressed", compressed, "only uncompressed BMP pictures of 24 or 32 bits per pixel"},
        {"rows cut short", shortRows, "the BMP pixel rows run past the end of the file"},
        {"rows far away", hugeOffset, "the BMP pixel rows run past the end of the file"},
        {"no width", zeroWidth, "a BMP picture of 0 x 2"},
    };
    const fs::path path = fs::temp_directory_path() / ("pelmora-bmp-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        fixtures::WriteFile(path.string(), c.bytes);
        try {
            pelmora::cli::ReadPicture(path.string());
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
    fs::remove(path);
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    const auto put32 = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    png.insert(png.end(), typed.begin(), typed.end());
    put32(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A header that declares a huge picture over a few bytes of image data ends with libpng's
// message for missing rows, whether the rows are interlaced or not: 23170 x 23170 at its
// missing rows (a reader that took the whole picture first would need 1.6 GB before finding
// out), and one row of 536,870,911 pixels before any row is taken (its one row alone would
// need 1.6 GB, more than a file this small can inflate to).
TEST(EncodeParts, APngThatDeclaresAHugePictureEndsAtItsMissingRows) {
    const fs::path path = fs::temp_directory_path() / ("pelmora-png-" + std::to_string(::getpid()));
    const struct {
        std::uint8_t size[8];  // width and height, big-endian
        std::uint8_t interlace;
    } cases[] = {
        {{0, 0, 0x5A, 0x82, 0, 0, 0x5A, 0x82}, 0},
        {{0, 0, 0x5A, 0x82, 0, 0, 0x5A, 0x82}, 1},
        {{0x1F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        const std::uint8_t interlace = c.interlace;
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes header(c.size, c.size + 8);
        header.insert(header.end(), {8, 2, 0, 0, interlace});  // 8-bit RGB
        PutChunk(png, "IHDR", header);
        Bytes data(64);
        uLongf size = data.size();
        const Bytes zeros(10, 0);
        ASSERT_EQ(compress(data.data(), &size, zeros.data(), zeros.size()), Z_OK);
        data.resize(size);
        PutChunk(png, "IDAT", data);
        PutChunk(png, "IEND", {});
        fixtures::WriteFile(path.string(), png);
        try {
            pelmora::cli::ReadPicture(path.string());
            ADD_FAILURE() << "read, width byte " << int{c.size[0]} << ", interlace "
                          << int{interlace};
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot read the picture \"" + path.string() + "\": Not enough image data");
        }
    }
    fs::remove(path);
}

}  // namespace
