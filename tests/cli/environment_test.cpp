// pelmora-cli against its surroundings rather than its movies: a movie name that is a named
// pipe, a device, a socket or a folder; standard output full or closed; a range past the end;
// an ffmpeg that fails but exits 0; and disks that fill up under each kind of output. Every
// case checks the exit status, the message and the files left behind.

#include "fixtures/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::CliResult;
using pelmora::testing::ReadWholeFile;
using pelmora::testing::RunCli;
using pelmora::testing::RunOptions;
using pelmora::testing::StandardOutput;

// Every file under root (hidden ones included) with its bytes, by path relative to root.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = ReadWholeFile(entry.path());
        }
    }
    return files;
}

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "bin");
        // 8 frames of 16 x 8.
        pelmora::fixtures::SvdDraft draft;
        draft.width = 16;
        draft.height = 8;
        draft.frames = pelmora::fixtures::PatternFrames(16, 8, 8);
        movie_ = Write("eight.svd", pelmora::fixtures::WriteSvd(draft));
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        pelmora::fixtures::WriteFile(path.string(), bytes);
        return path.string();
    }

    // A PATH whose ffmpeg is this shell script.
    std::string FakeFfmpeg(const std::string& body) {
        const fs::path script = dir_ / "bin" / "ffmpeg";
        pelmora::fixtures::WriteFile(script.string(),
                                     std::vector<std::uint8_t>(body.begin(), body.end()));
        ::chmod(script.c_str(), 0755);
        return (dir_ / "bin").string() + ":/usr/bin:/bin";
    }

    // Runs the command in a scratch folder of its own with a short deadline: a program that
    // waits on a named pipe ends as a timed-out failure instead of holding the test up.
    CliResult Run(const std::vector<std::string>& arguments, RunOptions options = {}) {
        const fs::path scratch = dir_ / "scratch";
        fs::create_directories(scratch);
        options.timeoutSeconds = 20;
        return RunCli(arguments, scratch, options);
    }

    pelmora::testing::TemporaryFolder folder_{"pelmora-environment"};
    fs::path dir_ = folder_.path();
    std::string movie_;
};

// Named pipe, socket, folder and character device, given to each command that reads a movie:
// refused at once with the file's name, nothing written, the pipe never opened.
TEST_F(EnvironmentTest, AMovieThatIsNoRegularFileIsRefusedAtOnce) {
    pelmora::testing::FifoWatchdog fifo((dir_ / "pipe.xvd").string());
    pelmora::testing::MakeSocketFile((dir_ / "socket.xvd").string());
    fs::create_directory(dir_ / "folder.xvd");
    const std::string out = (dir_ / "out").string();
    const std::string video = (dir_ / "video.mkv").string();
    const std::string path =
        FakeFfmpeg("#!/bin/sh\ntouch '" + (dir_ / "ffmpeg-ran").string() + "'\ncat > /dev/null\n");
    for (const std::string& name : {fifo.path(), (dir_ / "socket.xvd").string(),
                                    (dir_ / "folder.xvd").string(), std::string("/dev/zero")}) {
        const std::vector<std::vector<std::string>> commands = {
            {"info", name},
            {"info", "--json", name},
            {"verify", name},
            {"export", name, "--out", out},
            {"export", name, "--ffmpeg", video},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + command[1] + " " + name);
            RunOptions options;
            options.path = path;
            const CliResult result = Run(command, options);
            EXPECT_FALSE(result.timedOut);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "Cannot open \"" + name + "\" for reading: not a regular file\n");
            EXPECT_EQ(result.out, "");
        }
    }
    EXPECT_FALSE(fifo.readerSeen()) << "the named pipe was opened for reading";
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(dir_ / "ffmpeg-ran"));
}

// A description or a verdict that never reached standard output is a failure.
TEST_F(EnvironmentTest, StandardOutputFullOrClosedFailsTheCommand) {
    const std::pair<StandardOutput, std::string> outputs[] = {
        {StandardOutput::Full, "Cannot write to standard output: No space left on device\n"},
        {StandardOutput::Closed, "Cannot write to standard output: it is closed\n"},
    };
    for (const auto& [output, message] : outputs) {
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"info", movie_}, {"info", "--json", movie_}, {"verify", movie_}}) {
            SCOPED_TRACE(command[0] + " " + command[1] + " " + message);
            RunOptions options;
            options.output = output;
            const CliResult result = Run(command, options);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, message);
        }
    }
    // With standard output closed, a picture opened first must not take its place.
    RunOptions closed;
    closed.output = StandardOutput::Closed;
    const CliResult exported = Run({"export", movie_, "--out", (dir_ / "out").string()}, closed);
    EXPECT_EQ(exported.status, 0) << exported.err;
    const std::string poster = ReadWholeFile(dir_ / "out" / "poster.bmp");
    EXPECT_EQ(poster.size(), 54u + 16 * 8 * 3);
}

// A range that starts past the last frame is wrong usage, refused before a file is made or
// ffmpeg runs; one that only runs past the end is cut at the last frame.
TEST_F(EnvironmentTest, ARangePastTheEndIsWrongUsage) {
    const std::string out = (dir_ / "out").string();
    const std::string video = (dir_ / "video.mkv").string();
    RunOptions options;
    options.path =
        FakeFfmpeg("#!/bin/sh\ntouch '" + (dir_ / "ffmpeg-ran").string() + "'\ncat > /dev/null\n");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"export", movie_, "--out", out, "--frames", "100-200"},
             {"export", movie_, "--out", out, "--frames", "8-8", "--format", "png"},
             {"export", movie_, "--ffmpeg", video, "--frames", "100-200"}}) {
        SCOPED_TRACE(command[2] + " " + command.back());
        const CliResult result = Run(command, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("past the end of the movie, whose frames are 0-7"),
                  std::string::npos)
            << result.err;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(dir_ / "ffmpeg-ran"));

    const CliResult clipped = Run({"export", movie_, "--out", out, "--frames", "6-200"});
    EXPECT_EQ(clipped.status, 0) << clipped.err;
    EXPECT_EQ(FilesUnder(out).size(), 3u);  // poster, frames 6 and 7
}

// ffmpeg can end with status 0 after failing to finish the video. The export fails with
// ffmpeg's reason, and the file of that name stays as it was; no temporary file is left.
TEST_F(EnvironmentTest, AnFfmpegThatFailsButExitsZeroLeavesNoVideo) {
    struct Case {
        const char* label;
        std::string script;  // as ffmpeg; its last argument is file:<the file to write>
        std::string message;
    };
    const std::string writeHalf =
        "#!/bin/sh\ncat > /dev/null\nfor last; do :; done\nprintf 'half a video' > "
        "\"${last#file:}\"\n";
    const Case cases[] = {
        {"trailer not written",
         writeHalf + "echo \"Error writing trailer of $last: No space left on device\" >&2\n"
                     "exit 0\n",
         "ffmpeg failed: Error writing trailer of file:" + (dir_ / "video.mkv").string() +
             ": No space left on device\n"},
        {"nothing written", "#!/bin/sh\ncat > /dev/null\nexit 0\n",
         "ffmpeg failed: it wrote no video\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path video = dir_ / "video.mkv";
        pelmora::fixtures::WriteFile(video.string(), {'o', 'l', 'd'});
        RunOptions options;
        options.path = FakeFfmpeg(c.script);
        const CliResult result = Run({"export", movie_, "--ffmpeg", video.string()}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(".pelmora-"), std::string::npos) << result.err;
        const auto files = FilesUnder(dir_);
        EXPECT_EQ(ReadWholeFile(video), "old");
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(name.find(".pelmora-"), std::string::npos) << name << " left behind";
        }
    }
}

// Each kind of output onto a disk that fills up: exit 1 with the reason, and every file left
// is complete, byte for byte as on a disk with room; nothing half-written, no temporary file.
TEST_F(EnvironmentTest, AFullDiskLeavesOnlyCompleteFiles) {
    if (const std::string why = pelmora::testing::SmallDisk::Skipped(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // 128 x 120 frames of noise, which neither PNG nor the video codec can make much smaller:
    // each picture takes about 46 KB, so a 64 KiB disk holds the poster and no more.
    pelmora::fixtures::VdtDraft draft;
    std::uint32_t noise = 12345;
    for (int n = 0; n < 12; ++n) {
        pelmora::fixtures::Pixels frame(128 * 120);
        for (std::uint16_t& pixel : frame) {
            noise = noise * 1664525u + 1013904223u;
            pixel = static_cast<std::uint16_t>(noise >> 16);
        }
        draft.frames.push_back(frame);
    }
    const std::string movie = Write("big.vdt", pelmora::fixtures::WriteVdt(draft));
    struct Case {
        const char* label;
        std::vector<std::string> options;  // after "export movie"; OUT stands for the target
        bool needsFfmpeg;
    };
    const Case cases[] = {
        {"bmp", {"--out", "OUT"}, false},
        {"png", {"--out", "OUT", "--format", "png"}, false},
        {"video", {"--ffmpeg", "OUT/video.mkv"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsFfmpeg && !pelmora::testing::OnPath("ffmpeg")) {
            ADD_FAILURE() << "ffmpeg is not installed (scripts/setup.sh installs it)";
            continue;
        }
        const auto arguments = [&](const fs::path& out) {
            std::vector<std::string> all = {"export", movie};
            for (const std::string& option : c.options) {
                all.push_back(option.rfind("OUT", 0) == 0 ? out.string() + option.substr(3)
                                                          : option);
            }
            return all;
        };
        const fs::path roomy = dir_ / "roomy" / c.label;
        fs::create_directories(roomy);
        const CliResult whole = Run(arguments(roomy));
        ASSERT_EQ(whole.status, 0) << whole.err;
        const auto complete = FilesUnder(roomy);

        const fs::path full = dir_ / "full" / c.label;
        fs::create_directories(full);
        const pelmora::testing::SmallDisk disk(full.string(), 64);
        const CliResult result = Run(arguments(full));
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
        const auto left = FilesUnder(full);
        EXPECT_LT(left.size(), complete.size()) << "everything fitted: the disk is too large";
        // A video is one file: complete means not there at all (two runs of the encoder need
        // not give the same bytes, so no comparison can stand in).
        if (c.needsFfmpeg) {
            EXPECT_TRUE(left.empty());
        }
        for (const auto& [name, bytes] : left) {
            const auto same = complete.find(name);
            ASSERT_NE(same, complete.end()) << name << " left behind";
            EXPECT_TRUE(bytes == same->second) << name << " is not complete";
        }
    }
}

}  // namespace
