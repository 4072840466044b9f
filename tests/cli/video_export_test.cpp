// pelmora-cli export --ffmpeg: the frame rate and aspect handed to ffmpeg, the argument vector,
// the frames on ffmpeg's standard input (checked with a stand-in ffmpeg that records them), the
// failures of ffmpeg, and the videos the real ffmpeg makes (checked with ffprobe; skipped where
// ffmpeg is not installed).

#include "cli/video_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pelmora::cli::FfmpegArguments;
using pelmora::cli::NearestRational;
using pelmora::cli::Rational;
using pelmora::cli::StoredFrameRate;
using pelmora::cli::VideoCodec;
using pelmora::cli::VideoRequest;
using pelmora::fixtures::PatternFrames;
using pelmora::testing::CliResult;
using pelmora::testing::ReadWholeFile;
using pelmora::testing::RunCli;
using pelmora::testing::RunProgram;

// ---- frame rate and aspect ----

// ffmpeg gets the rate the file stores, in lowest terms, whatever its frame time in
// milliseconds rounds to.
TEST(VideoRate, TheStoredRateGoesOnInLowestTerms) {
    // 1000/40 divides by 40 to 25/1 and 90000/3003 by 3 to 30000/1001. A rate made from whole
    // milliseconds would turn 30000/1001, about 33.37 ms a frame, into 1000/33.
    const struct {
        Rational stored;
        Rational rate;
    } cases[] = {
        {{60, 2}, {30, 1}},  // VDT/SVD: FramePeriod 2 sixtieths
        {{60, 7}, {60, 7}},  // FramePeriod 7
        {{30, 1}, {30, 1}},  // XVD: TimeScale 30, Duration 1
        {{30000, 1001}, {30000, 1001}},
        {{90000, 3003}, {30000, 1001}},
        {{1000, 40}, {25, 1}},
        {{1000, 33}, {1000, 33}},  // the rate before any movie was opened
        {{1, 5}, {1, 5}},          // a frame every five seconds
        {{2147483647, 1}, {2147483647, 1}},
    };
    for (const auto& c : cases) {
        const auto rate = StoredFrameRate(c.stored);
        // An empty optional must stop the test here, as the next line dereferences it.
        ASSERT_TRUE(rate.has_value()) << c.stored.numerator << "/" << c.stored.denominator;
        EXPECT_EQ(*rate, c.rate) << c.stored.numerator << "/" << c.stored.denominator;
    }
    // A frame time of zero (a duration of 0), a negative period or duration: no rate.
    for (const Rational none :
         {Rational{30, 0}, Rational{0, 1}, Rational{60, -2}, Rational{-30, 1}}) {
        // Both a zero and a negative term must give no rate, wherever the sign or the zero stands.
        EXPECT_FALSE(StoredFrameRate(none).has_value())
            << none.numerator << "/" << none.denominator;
    }
}

// The limit holds for both terms: after 355/113 the next convergent of pi is 103993/33102, far
// past 1000.
TEST(VideoRate, NearestRationalKeepsItsTermsWithinTheLimit) {
    EXPECT_EQ(NearestRational(1.25, 1000), (Rational{5, 4}));
    EXPECT_EQ(NearestRational(1.0, 1000), (Rational{1, 1}));
    // Pi has no small exact ratio: the closest convergent with terms up to 1000.
    EXPECT_EQ(NearestRational(3.14159265358979, 1000), (Rational{355, 113}));
}

// ---- the argument vector ----

std::string ValueAfter(const std::vector<std::string>& arguments, const std::string& option) {
    // Comparing i + 1 with the size keeps arguments[i + 1] in range, also for an empty vector. An
    // option in last place counts as having no value, and of a repeated option the first one wins.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option) return arguments[i + 1];
    }
    // A text no option takes as its value makes the caller's comparison fail and names the missing
    // option in the message.
    return "(no " + option + ")";
}

TEST(FfmpegArgumentsTest, TheCodecFollowsTheChoiceAndTheContainer) {
    struct Case {
        VideoCodec codec;
        const char* output;
        const char* encoder;
        // The pad filter rounds each side up to an even number: 7 x 5 becomes ceil(7/2)*2 = 8 by
        // ceil(5/2)*2 = 6. The lossless encoders get no padding, so their pictures keep the
        // movie's size.
        const char* filters;
    };
    // For lossless video the container decides: ffv1 by default, libx264rgb for mp4 and mov,
    // whatever the case of the extension. In "dir.mp4/clip" the dot belongs to the folder, so the
    // file has no extension and gets ffv1.
    const Case cases[] = {
        {VideoCodec::Lossless, "clip.mkv", "ffv1", "setsar=5/4"},
        {VideoCodec::Lossless, "clip.avi", "ffv1", "setsar=5/4"},
        {VideoCodec::Lossless, "clip.MP4", "libx264rgb", "setsar=5/4"},
        {VideoCodec::Lossless, "clip.mov", "libx264rgb", "setsar=5/4"},
        {VideoCodec::Lossless, "dir.mp4/clip", "ffv1", "setsar=5/4"},
        {VideoCodec::H264, "clip.mp4", "libx264", "pad=ceil(iw/2)*2:ceil(ih/2)*2,setsar=5/4"},
    };
    for (const Case& c : cases) {
        VideoRequest request;
        request.width = 7;
        request.height = 5;
        request.frameRate = {30000, 1001};
        request.pixelAspect = {5, 4};
        request.codec = c.codec;
        request.output = c.output;
        const std::vector<std::string> arguments = FfmpegArguments(request);
        EXPECT_EQ(arguments.front(), "ffmpeg");
        EXPECT_EQ(ValueAfter(arguments, "-c:v"), c.encoder) << c.output;
        EXPECT_EQ(ValueAfter(arguments, "-vf"), c.filters) << c.output;
        // The size given is that of the raw frames on the pipe, 7x5 even where the filter pads
        // them to 8x6. ffmpeg cuts its input into frames by this size, so the padded one would
        // shift every frame after the first.
        EXPECT_EQ(ValueAfter(arguments, "-video_size"), "7x5");
        EXPECT_EQ(ValueAfter(arguments, "-framerate"), "30000/1001");
        EXPECT_EQ(ValueAfter(arguments, "-i"), "pipe:0");
        // x264 is lossless only at a quantizer of 0; without this option the same encoder would
        // lose detail.
        if (std::string(c.encoder) == "libx264rgb") {
            EXPECT_EQ(ValueAfter(arguments, "-qp"), "0");
        }
        // yuv420p stores colour at half the width and height, which is why this codec alone needs
        // the padding to even sides.
        if (c.codec == VideoCodec::H264) {
            EXPECT_EQ(ValueAfter(arguments, "-pix_fmt"), "yuv420p");
        }
    }
}

TEST(FfmpegArgumentsTest, NoOutputNameIsTakenForAnOptionOrAProtocol) {
    for (const std::string name : {"-y.mkv", "-codecs", "pipe:1", "http://example.invalid/a.mkv",
                                   "concat:a.mkv|b.mkv", "a b 'c' $(d).mkv"}) {
        VideoRequest request;
        request.width = 2;
        request.height = 2;
        request.frameRate = {30, 1};
        request.pixelAspect = {1, 1};
        request.output = name;
        const std::vector<std::string> arguments = FfmpegArguments(request);
        // With "file:" in front, "-y.mkv" no longer begins with a dash and "pipe:1" is a file
        // name, not a protocol.
        EXPECT_EQ(arguments.back(), "file:" + name);
        // The bare name must not turn up in another place either, where ffmpeg could still read it
        // as an option or a protocol.
        EXPECT_EQ(std::count(arguments.begin(), arguments.end(), name), 0) << name;
    }
}

// ---- pelmora-cli export --ffmpeg ----

class VideoExportTest : public ::testing::Test {
protected:
    // FakeFfmpeg writes its script into this folder, so it must exist before a test body runs.
    void SetUp() override { fs::create_directories(dir_ / "bin"); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        pelmora::fixtures::WriteFile(path.string(), bytes);
        return path.string();
    }

    // Puts a shell script named ffmpeg into a folder of its own; returns a PATH that finds it
    // first.
    std::string FakeFfmpeg(const std::string& body) {
        const fs::path script = dir_ / "bin" / "ffmpeg";
        pelmora::fixtures::WriteFile(script.string(),
                                     Bytes(body.begin(), body.end()));  // "#!/bin/sh\n..."
        ::chmod(script.c_str(), 0755);
        return (dir_ / "bin").string() + ":/usr/bin:/bin";
    }

    // A stand-in ffmpeg that writes its arguments, one a line, to argv.txt and its standard
    // input to stdin.raw, and then, as ffmpeg does, the video: here the text "video" into the
    // file its last argument names after "file:".
    std::string RecordingFfmpeg() {
        const std::string argv = (dir_ / "argv.txt").string();
        const std::string input = (dir_ / "stdin.raw").string();
        // The empty loop leaves the last argument in last, and the expansion strips "file:" from
        // it. cat reads up to the end of input, so the writer meets no broken pipe. The two paths
        // stand in single quotes, so the test folder's path must not contain one.
        return FakeFfmpeg(
            "#!/bin/sh\n"
            "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > '" +
            argv + "'\ncat > '" + input +
            "'\nfor last; do :; done\nprintf video > \"${last#file:}\"\n");
    }

    // True when argument names, after "file:", a hidden file beside output whose name ends in
    // output's own name: the video ffmpeg writes before it takes output's place.
    static bool NamesTheVideoBeside(const std::string& argument, const std::string& output) {
        const fs::path path(output);
        const std::string prefix = "file:" + (path.parent_path() / ".pelmora-").string();
        const std::string leaf = path.filename().string();
        // For /d/clip.mkv this accepts "file:/d/.pelmora-x1clip.mkv" but not
        // "file:/d/.pelmora-clip.mkv", since something must stand between prefix and leaf. The
        // size test also keeps the start of the last compare from wrapping below zero. The leaf at
        // the end keeps the extension, from which ffmpeg chooses the container.
        return argument.rfind(prefix, 0) == 0 && argument.size() > prefix.size() + leaf.size() &&
               argument.compare(argument.size() - leaf.size(), leaf.size(), leaf) == 0;
    }

    // The recording has one argument a line, so an argument holding a line break would come back
    // as two. Tests that take back() of the result first assert that the export succeeded, as
    // back() needs a line to be there.
    std::vector<std::string> RecordedArguments() {
        std::vector<std::string> lines;
        std::istringstream in(ReadWholeFile(dir_ / "argv.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The frames of movie as ffmpeg must receive them, made from the BMP files pelmora-cli
    // exports for the same frames: rows top first, three bytes a pixel, no padding.
    std::string ExpectedRawFrames(const std::string& movie, int width, int height, int frames) {
        const fs::path pictures = dir_ / "pictures";
        const CliResult exported =
            RunCli({"export", movie, "--out", pictures.string(), "--no-poster"}, dir_);
        EXPECT_EQ(exported.status, 0) << exported.err;
        // BMP pads each row to a multiple of 4 bytes: at width 6 a row has 18 bytes of pixels and
        // takes 20 in the file.
        const std::size_t row = 3 * static_cast<std::size_t>(width);
        const std::size_t stride = (row + 3) / 4 * 4;
        std::string raw;
        for (int n = 0; n < frames; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.bmp", n);
            const std::string bmp = ReadWholeFile(pictures / name);
            // The pixels start after 54 bytes, the 14-byte file header and the 40-byte info
            // header. An EXPECT does not end the function, so the next line returns an empty
            // string instead of cutting rows from a file of the wrong size.
            EXPECT_EQ(bmp.size(), 54 + stride * height) << name;
            if (bmp.size() != 54 + stride * height) return {};
            // BMP stores the bottom row first, so the rows are taken from the last to the first.
            // At 6 x 5 the top row is row 4 of the file, at byte 54 + 4 * 20 = 134; taking only
            // row bytes drops the padding.
            for (int y = height - 1; y >= 0; --y) raw += bmp.substr(54 + y * stride, row);
        }
        // A test may call this again for the same movie, and each call has to read only the
        // pictures of its own export.
        fs::remove_all(pictures);
        return raw;
    }

    // Fields not set here keep the draft's defaults; tests that need another compression mode,
    // rate or aspect change the returned draft before writing it.
    static pelmora::fixtures::XvdDraft Xvd(int width, int height, int frames) {
        pelmora::fixtures::XvdDraft draft;
        draft.width = width;
        draft.height = height;
        draft.frames = PatternFrames(width, height, frames);
        return draft;
    }

    // Members are initialised in the order they are declared, so folder_ must stay above dir_,
    // which takes its path from it.
    pelmora::testing::TemporaryFolder folder_{"pelmora-video"};
    fs::path dir_ = folder_.path();
};

TEST_F(VideoExportTest, FfmpegGetsEveryFrameInOrderOnItsStandardInput) {
    auto draft = Xvd(6, 5, 4);  // 6 wide: BMP rows carry two bytes of padding, the video's none
    draft.compressMode = 1;
    draft.timeScale = 30000;
    draft.frameDuration = 1001;
    draft.aspectRatio = 1;
    const std::string movie = Write("clip.xvd", pelmora::fixtures::WriteXvd(draft));
    const std::string output = (dir_ / "clip.mkv").string();
    // One script serves both exports below: it opens its recordings with ">", so the second run
    // replaces those of the first.
    const std::string path = RecordingFfmpeg();

    const CliResult result = RunCli({"export", movie, "--ffmpeg", output}, dir_, path);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> arguments = RecordedArguments();
    EXPECT_EQ(ValueAfter(arguments, "-video_size"), "6x5");
    EXPECT_EQ(ValueAfter(arguments, "-framerate"), "30000/1001");
    EXPECT_EQ(ValueAfter(arguments, "-vf"), "setsar=5/4");
    // ffmpeg is given a hidden name beside the output, and the next check finds its text under the
    // real name, so the export must have moved it there after ffmpeg ended.
    EXPECT_TRUE(NamesTheVideoBeside(arguments.back(), output)) << arguments.back();
    EXPECT_EQ(ReadWholeFile(output), "video");
    const std::string raw = ReadWholeFile(dir_ / "stdin.raw");
    EXPECT_EQ(raw.size(), 4u * 6 * 5 * 3);
    // The strings are compared inside EXPECT_TRUE so that a mismatch prints the short message, not
    // hundreds of raw bytes.
    EXPECT_TRUE(raw == ExpectedRawFrames(movie, 6, 5, 4)) << "the frames differ";

    // A range: frames 2 and 3 only, still rebuilt from frame 0 on.
    const CliResult range =
        RunCli({"export", movie, "--ffmpeg", output, "--frames", "2-9"}, dir_, path);
    // The range runs past the last frame, 3, and is cut there without an error. The expected bytes
    // skip two frames of 6 * 5 * 3 = 90 bytes, so 180 of the 360 remain.
    ASSERT_EQ(range.status, 0) << range.err;
    EXPECT_TRUE(ReadWholeFile(dir_ / "stdin.raw") ==
                ExpectedRawFrames(movie, 6, 5, 4).substr(2 * 6 * 5 * 3));
}

TEST_F(VideoExportTest, NamesWithSpacesQuotesAndCommandsReachFfmpegAsTheyAre) {
    // A shell would make the marker in the folder the program runs in, dir_.
    const fs::path marker = dir_ / "a-shell-ran";
    // Each way a shell could start the command is here: $( ), backticks and a semicolon, with both
    // kinds of quotes to break out of a quoted word. The marker's name is relative and has no
    // slash, so it can be part of a file name.
    const std::string odd =
        "my movie 'quoted' \"double\" $(touch a-shell-ran) `touch a-shell-ran`; touch a-shell-ran";
    const std::string movie = Write(odd + ".xvd", pelmora::fixtures::WriteXvd(Xvd(4, 2, 2)));
    const std::string output = (dir_ / (odd + ".mkv")).string();

    const CliResult result = RunCli({"export", movie, "--ffmpeg", output}, dir_, RecordingFfmpeg());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(NamesTheVideoBeside(RecordedArguments().back(), output))
        << RecordedArguments().back();
    EXPECT_EQ(ReadWholeFile(output), "video");
    EXPECT_EQ(ReadWholeFile(dir_ / "stdin.raw").size(), 2u * 4 * 2 * 3);
    EXPECT_FALSE(fs::exists(marker)) << "a shell ran a command from the file name";
}

TEST_F(VideoExportTest, AnFfmpegThatFailsOrIsMissingEndsTheExportWithOne) {
    // 64 x 64 x 20 frames: 245,760 bytes, more than a pipe holds, so an ffmpeg that reads
    // nothing breaks the pipe while frames are still being written.
    const std::string movie = Write("big.xvd", pelmora::fixtures::WriteXvd(Xvd(64, 64, 20)));
    const std::string output = (dir_ / "out.mkv").string();
    struct Case {
        const char* label;
        std::string script;
        // Only a part of the error text; the one for signal 9 leaves the bracket open, so more may
        // follow the number.
        std::string message;
    };
    // The first two scripts never read their input, so the frames may fail to be written, yet the
    // message must still give how ffmpeg ended. The third takes every byte, so only its exit
    // status tells of the failure.
    const Case cases[] = {
        {"exits at once", "#!/bin/sh\nexit 3\n", "(exit status 3)"},
        {"is killed", "#!/bin/sh\nkill -KILL $$\n", "(ended by signal 9"},
        {"reads all, then fails", "#!/bin/sh\ncat > /dev/null\nexit 4\n",
         "ffmpeg failed (exit status 4)"},
    };
    for (const Case& c : cases) {
        const CliResult result =
            RunCli({"export", movie, "--ffmpeg", output}, dir_, FakeFfmpeg(c.script));
        // Writing to a pipe nobody reads raises SIGPIPE, which by default kills the writer. The
        // export must outlive it to report the error and exit with 1.
        EXPECT_EQ(result.signal, 0) << c.label << ": ended by a signal (SIGPIPE?)";
        EXPECT_EQ(result.status, 1) << c.label;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.label << ": " << result.err;
    }

    fs::remove(dir_ / "bin" / "ffmpeg");
    const CliResult missing =
        RunCli({"export", movie, "--ffmpeg", output}, dir_, (dir_ / "bin").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("ffmpeg"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("not installed"), std::string::npos) << missing.err;
}

TEST_F(VideoExportTest, AMovieWithoutAFrameRateStartsNoFfmpeg) {
    pelmora::fixtures::VdtDraft draft;
    draft.frames = PatternFrames(128, 120, 2);
    // A period of 0 would make the rate 60/0, one of those StoredFrameRate refuses.
    draft.framePeriod = 0;
    const std::string movie = Write("still.vdt", pelmora::fixtures::WriteVdt(draft));
    const CliResult result =
        RunCli({"export", movie, "--ffmpeg", (dir_ / "v.mkv").string()}, dir_, RecordingFfmpeg());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("gives no frame rate"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "argv.txt"));
}

// ---- with the real ffmpeg ----

class RealFfmpegTest : public VideoExportTest {
protected:
    void SetUp() override {
        // Both programs are needed: ffmpeg encodes and decodes, ffprobe describes the result.
        // GTEST_SKIP returns from SetUp, and the test body then does not run.
        if (!pelmora::testing::OnPath("ffmpeg") || !pelmora::testing::OnPath("ffprobe")) {
            GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
        }
        VideoExportTest::SetUp();
    }

    // ffprobe's key=value description of the video stream, frames counted by decoding.
    std::map<std::string, std::string> Probe(const std::string& video) {
        // nb_read_frames is filled only with -count_frames, which makes ffprobe read the whole
        // stream. noprint_wrappers leaves out the section lines around the key=value pairs, and
        // "file:" lets names with a dash or a colon through.
        const CliResult probe = RunProgram(
            "ffprobe",
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,r_frame_rate,sample_aspect_ratio,nb_read_frames",
             "-of", "default=noprint_wrappers=1", "file:" + video},
            dir_);
        EXPECT_EQ(probe.status, 0) << probe.err;
        std::map<std::string, std::string> fields;
        std::istringstream in(probe.out);
        for (std::string line; std::getline(in, line);) {
            // The line is split at its first equals sign, so a value may contain others.
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return fields;
    }

    // The video decoded back into raw 24-bit BGR frames.
    std::string DecodedFrames(const std::string& video) {
        // Each call writes the same file, and -y lets ffmpeg replace it without asking. bgr24 is
        // the byte order of 24-bit BMP pixels, so the result can be compared with
        // ExpectedRawFrames as it is.
        const fs::path raw = dir_ / "decoded.raw";
        const CliResult decode =
            RunProgram("ffmpeg",
                       {"-v", "error", "-y", "-i", "file:" + video, "-f", "rawvideo", "-pix_fmt",
                        "bgr24", "file:" + raw.string()},
                       dir_);
        EXPECT_EQ(decode.status, 0) << decode.err;
        return ReadWholeFile(raw);
    }
};

TEST_F(RealFfmpegTest, VideosHaveTheMoviesFramesSizeRateAndAspect) {
    struct Case {
        const char* label;
        Bytes movie;
        int width, height, frames;
        const char* codecOption;
        const char* output;
        // What ffprobe must report.
        const char* codec;
        // Kept apart from width and height because h264 pads odd sides: the 6 x 5 movie must come
        // out as 6x6 and the 7 x 5 one as 8x6.
        const char* size;  // width x height of the video
        const char* rate;
        const char* aspect;
        bool lossless;
    };
    pelmora::fixtures::VdtDraft vdt;
    vdt.frames = PatternFrames(128, 120, 5);
    vdt.framePeriod = 2;
    auto ntsc = Xvd(6, 5, 4);
    ntsc.compressMode = 1;
    ntsc.timeScale = 30000;
    ntsc.frameDuration = 1001;
    auto pal = Xvd(16, 8, 6);
    pal.compressMode = 1;
    // 1000 / 40 is 25 frames a second; the SVD below has a period of 3 sixtieths, 60 / 3 = 20.
    pal.timeScale = 1000;
    pal.frameDuration = 40;
    pal.aspectRatio = 1;
    pelmora::fixtures::SvdDraft svd;
    svd.width = 24;
    svd.height = 10;
    svd.frames = PatternFrames(24, 10, 3);
    svd.framePeriod = 3;
    pelmora::fixtures::SvdDraft odd;
    odd.width = 7;
    odd.height = 5;
    odd.frames = PatternFrames(7, 5, 2);
    const Case cases[] = {
        {"VDT lossless mkv", pelmora::fixtures::WriteVdt(vdt), 128, 120, 5, "lossless", "vdt.mkv",
         "ffv1", "128x120", "30/1", "5:4", true},
        {"XVD odd height h264", pelmora::fixtures::WriteXvd(ntsc), 6, 5, 4, "h264", "ntsc.mp4",
         "h264", "6x6", "30000/1001", "1:1", false},
        {"SVD odd size h264", pelmora::fixtures::WriteSvd(odd), 7, 5, 2, "h264", "odd.mkv", "h264",
         "8x6", "30/1", "1:1", false},
        {"XVD aspect lossless mp4", pelmora::fixtures::WriteXvd(pal), 16, 8, 6, "lossless",
         "pal.mp4", "h264", "16x8", "25/1", "5:4", true},
        {"SVD lossless mkv", pelmora::fixtures::WriteSvd(svd), 24, 10, 3, "lossless", "svd.mkv",
         "ffv1", "24x10", "20/1", "1:1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The movie's name ends in ".movie" whatever its format, so the extension does not tell
        // pelmora-cli which one it reads.
        const std::string movie = Write(std::string(c.output) + ".movie", c.movie);
        const std::string video = (dir_ / c.output).string();
        const CliResult result =
            RunCli({"export", movie, "--ffmpeg", video, "--codec", c.codecOption}, dir_);
        ASSERT_EQ(result.status, 0) << result.err;
        // A key ffprobe did not report reads as an empty string through operator[], so the
        // comparison fails and the other checks still run.
        auto fields = Probe(video);
        EXPECT_EQ(fields["codec_name"], c.codec);
        EXPECT_EQ(fields["width"] + "x" + fields["height"], c.size);
        EXPECT_EQ(fields["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(fields["r_frame_rate"], c.rate);
        EXPECT_EQ(fields["sample_aspect_ratio"], c.aspect);
        // The h264 cases cannot be compared byte for byte: yuv420p drops colour detail, and
        // padding changes the frame size.
        if (c.lossless) {
            EXPECT_TRUE(DecodedFrames(video) ==
                        ExpectedRawFrames(movie, c.width, c.height, c.frames))
                << "the video's pixels are not the movie's";
        }
    }
}

TEST_F(RealFfmpegTest, AnOddlyNamedMovieBecomesAnOddlyNamedVideoAndNothingElseRuns) {
    const fs::path marker = dir_ / "a-shell-ran";
    // The name also starts with a dash and holds a pipe sign. The paths passed on begin with the
    // folder, so the dash opens the file name, not the argument.
    const std::string odd =
        "-my movie 'quoted' \"double\" $(touch a-shell-ran) `touch a-shell-ran` | touch "
        "a-shell-ran";
    const std::string movie = Write(odd + ".xvd", pelmora::fixtures::WriteXvd(Xvd(6, 4, 3)));
    const std::string video = (dir_ / (odd + ".mkv")).string();
    const CliResult result = RunCli({"export", movie, "--ffmpeg", video}, dir_);
    ASSERT_EQ(result.status, 0) << result.err;
    // Counting 3 decoded frames shows that a complete video stands under exactly this name.
    EXPECT_EQ(Probe(video)["nb_read_frames"], "3");
    EXPECT_FALSE(fs::exists(marker)) << "a shell ran a command from the file name";
}

}  // namespace
