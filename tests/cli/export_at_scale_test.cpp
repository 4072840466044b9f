// pelmora-cli export with several movies at once: worker pool, folders, failures, progress.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_process.h"
#include "cli/frame_export.h"
#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pelmora::fixtures::CodeStorage;
using pelmora::fixtures::PatternFrames;
using pelmora::testing::CliResult;
using pelmora::testing::ReadWholeFile;
using pelmora::testing::RunCli;

// Each test writes small synthetic movies into a temporary folder, exports them, and judges the
// result by exit status, messages and the files on disk. Most tests run the command-line program
// with that folder as its working folder. One calls the export functions in process so that it can
// throw inside a worker, and one runs the program on a pseudo-terminal to see its progress line.
// Where the number of jobs must not matter, a plain export is made first as the reference and the
// other folders are compared with it byte for byte.
class ExportAtScaleTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "movies"); }

    // The name may contain a folder, as in "elsewhere/packed.xvd", so the parent is created first.
    // The returned path is what the tests pass on the command line and look for in error messages.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / "movies" / name;
        fs::create_directories(path.parent_path());
        pelmora::fixtures::WriteFile(path.string(), bytes);
        return path.string();
    }

    // One movie of every format and frame storage, small enough to export in a moment.
    std::vector<std::string> WriteMixedMovies() {
        pelmora::fixtures::VdtDraft vdt;
        vdt.frames = PatternFrames(128, 120, 3);
        vdt.pcmSize = 16;
        pelmora::fixtures::SvdDraft svd;
        svd.width = 24;
        svd.height = 10;
        svd.frames = PatternFrames(24, 10, 4);
        pelmora::fixtures::XvdDraft packed;
        packed.width = 16;
        packed.height = 8;
        packed.frames = PatternFrames(16, 8, 7);
        packed.compressMode = 1;
        packed.aspectRatio = 1;
        // Starts as a copy of the packed draft, so it keeps the same compressMode and aspectRatio.
        // Size, frames and code storage are then replaced, and width and height must agree with
        // the PatternFrames call.
        pelmora::fixtures::XvdDraft unpacked = packed;
        unpacked.width = 10;
        unpacked.height = 6;
        unpacked.frames = PatternFrames(10, 6, 5);
        unpacked.codes = CodeStorage::Unpacked;
        pelmora::fixtures::SvdDraft odd;  // odd width: every BMP row padded
        // A row of 7 pixels at 3 bytes each is 21 bytes, which BMP rounds up to 24, the next
        // multiple of 4.
        odd.width = 7;
        odd.height = 5;
        odd.frames = PatternFrames(7, 5, 3);
        // The order is relied on: tests take index 0 as the raw VDT, 2 as the packed XVD and 3 as
        // the unpacked XVD. The frame counts are 3, 4, 7, 5 and 3 in this order, and checks such
        // as frame-00006 for the packed movie depend on them.
        return {Write("raw.vdt", pelmora::fixtures::WriteVdt(vdt)),
                Write("small.svd", pelmora::fixtures::WriteSvd(svd)),
                Write("packed.xvd", pelmora::fixtures::WriteXvd(packed)),
                Write("unpacked.xvd", pelmora::fixtures::WriteXvd(unpacked)),
                Write("odd.svd", pelmora::fixtures::WriteSvd(odd))};
    }

    // A packed XVD of 40 small frames: more pictures than a writer pool has slots.
    std::string WriteLongMovie() {
        pelmora::fixtures::XvdDraft packed;
        packed.width = 16;
        packed.height = 8;
        // Frames are numbered from 0, so the last picture is frame-00039. The range 7-31 used
        // below must stay inside this count.
        packed.frames = PatternFrames(16, 8, 40);
        packed.compressMode = 1;
        return Write("long.xvd", pelmora::fixtures::WriteXvd(packed));
    }

    pelmora::testing::TemporaryFolder folder_{"pelmora-scale"};
    // Initialised from folder_, so it must stay declared after it; members are initialised in
    // order of declaration.
    fs::path dir_ = folder_.path();
};

// Every file under root, by its path relative to root.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
    // The map keeps paths sorted, so two trees can be compared whatever order the directory is
    // read in. Folders are not recorded, so an extra empty folder goes unnoticed. A root that does
    // not exist makes the iterator throw, which fails the test.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = ReadWholeFile(entry.path());
        }
    }
    return files;
}

// The same file names under both folders, and each file byte for byte the same; a difference
// is reported at its first offset.
void ExpectSameFiles(const fs::path& expected, const fs::path& actual) {
    const auto want = FilesUnder(expected);
    const auto got = FilesUnder(actual);
    std::vector<std::string> wantNames, gotNames;
    for (const auto& [name, bytes] : want) wantNames.push_back(name);
    for (const auto& [name, bytes] : got) gotNames.push_back(name);
    // Stops this helper when the names differ, which is what makes got.at(name) below certain to
    // find its entry. The calling test itself carries on.
    ASSERT_EQ(wantNames, gotNames);
    for (const auto& [name, bytes] : want) {
        const std::string& other = got.at(name);
        if (bytes == other) continue;
        // The four-iterator form stops at the end of the shorter file. If one file is the
        // beginning of the other, the offset reported is the shorter size, and the sizes in the
        // message show the truncation.
        const auto [a, b] = std::mismatch(bytes.begin(), bytes.end(), other.begin(), other.end());
        ADD_FAILURE() << name << " differs first at offset " << (a - bytes.begin()) << " (sizes "
                      << bytes.size() << " and " << other.size() << ")";
    }
}

// The file name without folder or last extension: "movies/raw.vdt" gives "raw". This is the name
// of the folder that an export of several movies makes for each one.
std::string BaseName(const std::string& path) { return fs::path(path).stem().string(); }

TEST_F(ExportAtScaleTest, TwoJobsWriteTheSameFilesAsOneMovieAtATime) {
    const std::vector<std::string> movies = WriteMixedMovies();
    struct Case {
        const char* label;
        std::vector<std::string> options;
    };
    // The range 2-3 also covers movies that end inside it: the three-frame ones have frames 0-2,
    // so they give frame 2 alone, while the four-frame one gives 2 and 3.
    const Case cases[] = {
        {"bmp", {}},
        {"png", {"--format", "png"}},
        {"bmp-range", {"--frames", "2-3", "--no-poster"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path single = dir_ / c.label / "single";
        // A single movie is written straight into the --out folder, while several movies get a
        // subfolder each. Adding the base name here gives both trees the same layout, so they can
        // be compared as a whole.
        for (const std::string& movie : movies) {
            std::vector<std::string> arguments = {"export", movie, "--out",
                                                  (single / BaseName(movie)).string()};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const CliResult one = RunCli(arguments, dir_);
            ASSERT_EQ(one.status, 0) << movie << ": " << one.err;
        }
        const fs::path pooled = dir_ / c.label / "pooled";
        std::vector<std::string> arguments = {"export"};
        arguments.insert(arguments.end(), movies.begin(), movies.end());
        arguments.insert(arguments.end(), {"--out", pooled.string(), "--jobs", "2"});
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CliResult all = RunCli(arguments, dir_);
        ASSERT_EQ(all.status, 0) << all.err;
        EXPECT_EQ(all.err, "");  // not a terminal: no progress bar
        ExpectSameFiles(single, pooled);
    }
    // Something was compared: the packed movie's last frame is there.
    EXPECT_TRUE(fs::exists(dir_ / "bmp" / "pooled" / "packed" / "frame-00006.bmp"));
    EXPECT_TRUE(fs::exists(dir_ / "png" / "pooled" / "raw" / "poster.png"));
}

// One movie and more jobs than movies: the spare jobs encode and write its pictures while one
// thread decodes the frames in order. The files are those of one job for every picture format
// and range; 40 frames go round the writers' slots several times.
TEST_F(ExportAtScaleTest, OneMovieOnSeveralJobsWritesTheSameFilesAsOneJob) {
    const std::string movie = WriteLongMovie();
    struct Case {
        const char* label;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"bmp", {}},
        {"png", {"--format", "png"}},
        {"png-range", {"--format", "png", "--frames", "7-31", "--no-poster"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each job count writes into a folder named after it. The one-job run is the reference for
        // the other two, so a difference shows up as a file mismatch under "2" or "4".
        for (const char* jobs : {"1", "2", "4"}) {
            std::vector<std::string> arguments = {"export", movie, "--out",
                                                  (dir_ / c.label / jobs).string(), "--jobs", jobs};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const CliResult result = RunCli(arguments, dir_);
            ASSERT_EQ(result.status, 0) << jobs << ": " << result.err;
        }
        ExpectSameFiles(dir_ / c.label / "1", dir_ / c.label / "2");
        ExpectSameFiles(dir_ / c.label / "1", dir_ / c.label / "4");
    }
    EXPECT_TRUE(fs::exists(dir_ / "bmp" / "4" / "frame-00039.bmp"));
    EXPECT_TRUE(fs::exists(dir_ / "png" / "4" / "poster.png"));
    // Pictures carry the frame's number in the movie, not its place in the range, so the last of
    // the 25 pictures of 7-31 is number 31.
    EXPECT_TRUE(fs::exists(dir_ / "png-range" / "4" / "frame-00031.png"));
}

// Whatever the jobs, an export that fails part way reports what one job reports and keeps every
// picture before the failure: the earliest picture that cannot be written (two are blocked by
// folders of their names), or the first frame that cannot be read.
TEST_F(ExportAtScaleTest, OneMovieOnSeveralJobsFailsAtTheSamePictureAsOneJob) {
    const std::string whole = WriteLongMovie();
    pelmora::fixtures::SvdDraft cut;
    cut.width = 24;
    cut.height = 10;
    cut.frames = PatternFrames(24, 10, 30);
    Bytes cutBytes = pelmora::fixtures::WriteSvd(cut);
    // A frame takes 24 x 10 pixels of 2 bytes, 480 bytes, so 14 frames are 6720 bytes off the end.
    // Of the 30 frames, 0-15 stay whole and the cut falls exactly between two frames.
    cutBytes.resize(cutBytes.size() - 14 * 24 * 10 * 2);  // frames 16-29 missing
    const std::string cutMovie = Write("cut.svd", cutBytes);

    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(jobs);
        const fs::path blocked = dir_ / "blocked" / jobs;
        // A folder cannot be replaced by a picture of the same name. With several jobs, frame 20
        // may be tried before the failure at frame 12 is known, yet 12 must be the one reported.
        fs::create_directories(blocked / "frame-00012.png");
        fs::create_directories(blocked / "frame-00020.png");
        const CliResult write = RunCli(
            {"export", whole, "--out", blocked.string(), "--format", "png", "--jobs", jobs}, dir_);
        EXPECT_EQ(write.status, 1);
        // The whole of standard error is compared, so a second message about frame 20 would fail
        // the test. With one movie the message has no movie name in front.
        EXPECT_EQ(write.err, "Cannot create \"" + (blocked / "frame-00012.png").string() +
                                 "\": not a regular file\n");

        const fs::path short_ = dir_ / "cut" / jobs;
        const CliResult read = RunCli({"export", cutMovie, "--out", short_.string(), "--jobs", jobs},
                                      dir_);
        EXPECT_EQ(read.status, 1);
        EXPECT_NE(read.err.find("Read error"), std::string::npos) << read.err;
        EXPECT_FALSE(fs::exists(short_ / "frame-00016.bmp"));
        for (int n = 0; n < 16; ++n) {
            // Pads the number to five digits: 7 gives frame-00007 and 12 gives frame-00012.
            const std::string name = "frame-000" + std::string(n < 10 ? "0" : "") +
                                     std::to_string(n);
            EXPECT_TRUE(fs::is_regular_file(short_ / (name + ".bmp"))) << name;
            // The blocked export is checked for frames 0-11 alone, since frame 12 is the folder in
            // the way. Nothing is required of pictures after it.
            if (n < 12) {
                EXPECT_TRUE(fs::is_regular_file(blocked / (name + ".png"))) << name;
            }
        }
    }
}

TEST_F(ExportAtScaleTest, AFailingMovieIsReportedByNameAndTheOthersAreStillExported) {
    const std::vector<std::string> good = WriteMixedMovies();
    pelmora::fixtures::XvdDraft refused;
    refused.width = 4;
    refused.height = 2;
    refused.frames = PatternFrames(4, 2, 2);
    // The message expected below shows this same value as eight hexadecimal digits after a dollar
    // sign.
    refused.formatRevision = 0x00010000;
    const std::string refusedMovie = Write("refused.xvd", pelmora::fixtures::WriteXvd(refused));
    pelmora::fixtures::SvdDraft cut;
    cut.width = 4;
    cut.height = 2;
    cut.frames = PatternFrames(4, 2, 4);
    Bytes cutBytes = pelmora::fixtures::WriteSvd(cut);
    // A frame is 4 x 2 pixels of 2 bytes, 16 bytes. Taking 20 off the end removes frame 3 and the
    // last 4 bytes of frame 2, so frames 0 and 1 are the ones that can still be read.
    cutBytes.resize(cutBytes.size() - 20);  // frame 2 is cut short, frame 3 missing
    const std::string cutMovie = Write("cut.svd", cutBytes);
    // No file is written under this name, so opening it must fail.
    const std::string missing = (dir_ / "movies" / "missing.xvd").string();

    // The three failing movies stand ahead of most of the good ones. A pool that gave up at its
    // first failure would leave later movies without their pictures.
    std::vector<std::string> arguments = {"export", refusedMovie, good[0], cutMovie, missing};
    arguments.insert(arguments.end(), good.begin() + 1, good.end());
    arguments.insert(arguments.end(), {"--out", (dir_ / "out").string(), "--jobs", "3"});
    const CliResult result = RunCli(arguments, dir_);
    EXPECT_EQ(result.status, 1);
    // With several movies each message starts with the movie's path. The messages are searched for
    // one by one because workers may finish in any order.
    EXPECT_NE(result.err.find(refusedMovie + ": XvdFileHeader.xfFormatRevision = $00010000\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(cutMovie + ": Read error"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(missing + ": Cannot open"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "cut" / "frame-00001.bmp"));
    // The frame cut short must leave no picture at all, not a partly filled one.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "cut" / "frame-00002.bmp"));
    for (const std::string& movie : good) {
        EXPECT_TRUE(fs::exists(dir_ / "out" / BaseName(movie) / "poster.bmp")) << movie;
    }
    EXPECT_TRUE(fs::exists(dir_ / "out" / "packed" / "frame-00006.bmp"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "raw" / "frame-00002.bmp"));
}

// A worker meets an exception in the middle of a movie, after two frames were written: that
// movie alone is reported failed, whatever was thrown, and every other movie is exported whole.
TEST_F(ExportAtScaleTest, AnythingThrownInOneWorkerFailsThatMovieOnly) {
    using pelmora::cli::MessageReport;
    using pelmora::cli::MovieJob;
    using pelmora::cli::ProgressReport;
    const std::vector<std::string> movies = WriteMixedMovies();
    const std::string& victim = movies[2];  // the packed XVD, 7 frames
    // Pairs every movie with a folder of its own name under out, so that each run has the same
    // layout as the "whole" reference.
    const auto jobsInto = [&](const fs::path& out) {
        std::vector<MovieJob> jobs;
        for (const std::string& movie : movies) {
            jobs.push_back({QString::fromStdString(movie),
                            QString::fromStdString((out / BaseName(movie)).string())});
        }
        return jobs;
    };
    pelmora::cli::PictureOptions options;
    pelmora::cli::Console console(false);
    // The reference export, with one job and nothing thrown. The comparisons below mean nothing
    // unless it succeeds, hence the assertion.
    ASSERT_EQ(pelmora::cli::ExportMovies(jobsInto(dir_ / "whole"), options, 1, console), 0);

    struct Case {
        const char* label;
        std::function<void()> raise;
        std::string message;
    };
    // The three kinds need different handling: the text of a standard exception is passed on,
    // running out of memory has a message of its own, and an int has no text and can be caught
    // only by its type or by a catch-all.
    const Case cases[] = {
        {"logic_error", [] { throw std::logic_error("injected fault"); }, "injected fault"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory"},
        {"not an exception class", [] { throw 42; }, "Unexpected error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path out = dir_ / "injected";
        // Without this, pictures from the previous case could satisfy the checks that files exist.
        fs::remove_all(out);
        ::testing::internal::CaptureStderr();
        // The function passed in does the work for one movie. This one calls the real ExportMovie
        // but puts its own progress callback in between, so the exception starts inside the export
        // itself, on the path a real fault would take.
        const int status = pelmora::cli::ExportMoviesWith(
            jobsInto(out), 3, console,
            [&](const MovieJob& job, const MessageReport& report, const ProgressReport& progress) {
                const bool isVictim = job.movie.toStdString() == victim;
                pelmora::cli::ExportMovie(job, options, report,
                                          [&](long long done, long long total) {
                                              // Thrown when the count reaches 2, before that
                                              // progress is passed on. Frames 0 and 1 are then on
                                              // disk and frame 2 is not, as the checks below
                                              // require.
                                              if (isVictim && done == 2) c.raise();
                                              progress(done, total);
                                          });
            });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(victim + ": " + c.message), std::string::npos) << err;
        // Counting line ends shows that exactly one message was printed, so no other movie was
        // reported.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(fs::exists(out / "packed" / "frame-00001.bmp"));
        EXPECT_FALSE(fs::exists(out / "packed" / "frame-00002.bmp"));
        for (const std::string& movie : movies) {
            if (movie != victim)
                ExpectSameFiles(dir_ / "whole" / BaseName(movie), out / BaseName(movie));
        }
    }
}

// A name that starts with a colon is a file name like any other: a movie called ":clip.svd" goes
// into out/:clip beside the others, and an output folder ":out" is made where it is asked for.
TEST_F(ExportAtScaleTest, NamesThatStartWithAColonAreOrdinaryNames) {
    pelmora::fixtures::SvdDraft draft;
    draft.width = 4;
    draft.height = 2;
    draft.frames = PatternFrames(4, 2, 2);
    const std::string colon = Write(":clip.svd", pelmora::fixtures::WriteSvd(draft));
    const std::string plain = Write("plain.svd", pelmora::fixtures::WriteSvd(draft));
    // The output folder is given relative to the working folder so that the colon is its first
    // character; Qt would otherwise take such a path for one of its built-in resources. A full
    // path would not exercise this.
    const CliResult both = RunCli({"export", colon, plain, "--out", ":out"}, dir_);
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / ":out" / ":clip" / "frame-00001.bmp"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / ":out" / "plain" / "frame-00001.bmp"));
    // A single movie goes directly into the output folder, so there is no ":clip" level below
    // ":single".
    const CliResult one = RunCli({"export", colon, "--out", ":single"}, dir_);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / ":single" / "poster.bmp"));
}

TEST_F(ExportAtScaleTest, WrongUsesOfTheNewOptionsExitWithTwo) {
    const std::vector<std::string> movies = WriteMixedMovies();
    const std::string& a = movies[2];
    const std::string& b = movies[3];
    pelmora::fixtures::XvdDraft twin;
    twin.width = 4;
    twin.height = 2;
    twin.frames = PatternFrames(4, 2, 1);
    // Lies in another folder but shares its base name with movies[2], so both would be exported to
    // the same place.
    const std::string sameName = Write("elsewhere/packed.xvd", pelmora::fixtures::WriteXvd(twin));
    const std::string out = (dir_ / "out").string();
    // Besides clashing output folders, these cover job counts that are out of range or not a
    // number, options that do not go with a video or need one, an unknown codec, and a second
    // movie for commands that take one.
    const std::vector<std::vector<std::string>> wrong = {
        {"export", a, sameName, "--out", out},  // both would go into out/packed
        {"export", a, a, "--out", out},
        {"export", a, "--out", out, "--jobs", "0"},
        {"export", a, "--out", out, "--jobs", "257"},
        {"export", a, "--out", out, "--jobs", "two"},
        {"export", a, b, "--ffmpeg", (dir_ / "v.mkv").string()},
        {"export", a, "--ffmpeg", (dir_ / "v.mkv").string(), "--out", out},
        {"export", a, "--ffmpeg", (dir_ / "v.mkv").string(), "--format", "png"},
        {"export", a, "--ffmpeg", (dir_ / "v.mkv").string(), "--codec", "vp9"},
        {"export", a, "--out", out, "--codec", "h264"},
        {"info", a, b},
        {"verify", a, b},
    };
    for (const auto& arguments : wrong) {
        std::string line;
        for (const std::string& argument : arguments) line += argument + " ";
        EXPECT_EQ(RunCli(arguments, dir_).status, 2) << line;
    }
    // Checked after the whole list: wrong usage must be found before any output folder is made.
    EXPECT_FALSE(fs::exists(out)) << "a refused command wrote something";
    // Run again because the loop keeps only the exit status. The message must name the movie that
    // clashes.
    const CliResult clash = RunCli({"export", a, sameName, "--out", out}, dir_);
    EXPECT_NE(clash.err.find(sameName), std::string::npos) << clash.err;
}

// The progress bar, drawn only on a terminal: one line for the whole job set that ends at
// every movie done and is then cleared.
TEST_F(ExportAtScaleTest, ATerminalShowsOneProgressLineForAllMovies) {
    const std::vector<std::string> movies = WriteMixedMovies();
    std::vector<std::string> argvStrings = {PELMORA_CLI, "export"};
    argvStrings.insert(argvStrings.end(), movies.begin(), movies.end());
    argvStrings.insert(argvStrings.end(), {"--out", (dir_ / "out").string(), "--jobs", "2"});
    std::vector<char*> argv;
    // These pointers lead into the strings of argvStrings, so that vector must not change from
    // here until execv has used them.
    for (std::string& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int terminal = -1;
    // The child gets the new terminal as standard input, output and error, so the program sees a
    // terminal and draws its bar. Both streams arrive together through the one descriptor. If
    // execv fails, the child ends with 127 and the status check below catches it.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string screen;
    char buffer[4096];
    // The output is read to its end before waitpid. In the other order a child that filled the
    // terminal's buffer would block on writing while the test waited for it to end.
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            screen.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has ended and closed the terminal
        }
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a program that exited by itself, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
    // Each redraw begins with a carriage return and the escape sequence that erases to the end of
    // the line, so the bar is replaced in place.
    const std::string full = "\r\033[K[########################################] 5/5 movies 100%";
    EXPECT_NE(screen.find(full), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\n"), std::string::npos) << "the progress took more than one line";
    // The erase sequence is 4 characters long. With a shorter screen the subtraction below would
    // wrap round and substr would throw.
    ASSERT_GE(screen.size(), 4u);
    EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K") << "the line was not cleared";
}

}  // namespace
