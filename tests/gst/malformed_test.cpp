// Malformed and cut-short movies through the plugin, from a file and from a pipe: the bus
// carries the viewer's messages for the file (its reports as warnings, the message that ends
// it as the error), the pictures before a failure are the viewer's, and nothing hangs.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>

#include "core/byte_compare.h"
#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"
#include "gst/pipeline_support.h"

namespace {

namespace fs = std::filesystem;
using pelmora::fixtures::XvdDraft;
using pelmora::testing::Bytes;
using pelmora::testing::Outcome;

// Every XVD movie of these tests starts from this draft: 32 x 16 pixels, 6 frames. The test
// without a frame time counts on those 6 frames, and the noise and size rows are scaled to this
// picture.
XvdDraft SmallXvd(bool compressed) {
    XvdDraft draft;
    draft.width = 32;
    draft.height = 16;
    draft.frames = pelmora::fixtures::PatternFrames(32, 16, 6);
    draft.compressMode = compressed ? 1 : 0;
    return draft;
}

// The change runs on the finished defaults and before the writer, so a row names just the fields
// it spoils.
Bytes Xvd(const std::function<void(XvdDraft&)>& change, bool compressed = true) {
    XvdDraft draft = SmallXvd(compressed);
    change(draft);
    return pelmora::fixtures::WriteXvd(draft);
}

// Takes its own copy, so the caller's movie stays whole for the next row. The minimum keeps a keep
// beyond the end from growing the movie with zero bytes.
Bytes Cut(Bytes bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// The cut row relies on these 3 frames of 128 x 120: it keeps 2 x 30720 + 500 = 61940 bytes, where
// 30720 is 128 x 120 x 2, so the frames cannot all be there.
Bytes Vdt(const std::function<void(pelmora::fixtures::VdtDraft&)>& change) {
    pelmora::fixtures::VdtDraft draft;
    draft.frames = pelmora::fixtures::PatternFrames(128, 120, 3);
    draft.pcmSize = 16;
    change(draft);
    return pelmora::fixtures::WriteVdt(draft);
}

struct Case {
    const char* name;
    Bytes movie;
    // A piece of text the outcome must hold, so that each row shows the fault it is for.
    const char* shows;
    // Straight into the element: decodebin's type finder rightly passes these files by (a
    // header the reader refuses, or too short to tell, is not claimed by its content).
    bool direct = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Case's namespace;
// otherwise a failure would print the struct as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// GoogleTest calls this while InitGoogleTest registers the tests, which main runs before gst_init,
// so no row may call GStreamer.
std::vector<Case> Cases() {
    // The undamaged movie that the cut rows shorten: to 100 bytes, to 192 + 32 x 16 x 2 = 1216
    // bytes, and by its last 300 bytes.
    const Bytes whole = Xvd([](XvdDraft&) {});
    std::vector<Case> cases = {
        {"revision refused", Xvd([](XvdDraft& d) { d.formatRevision = 0x00010000; }),
         "XvdFileHeader.xfFormatRevision = $00010000", true},
        {"odd width refused", Xvd([](XvdDraft& d) { d.xLength = 33; }),
         "XvdFileHeader.xfXLength = 33", true},
        {"time scale 0 refused", Xvd([](XvdDraft& d) { d.timeScale = 0; }), "xfTimeScale", true},
        {"aspect reported, plays", Xvd([](XvdDraft& d) { d.aspectRatio = 2; }),
         "XvdFileHeader.xfAspectRatio = 2"},
        {"odd sound sizes reported, plays", Xvd([](XvdDraft& d) {
             // The 7 stands at index 2, which is the entry the expected text names.
             d.pcmSizes = {5, 0, 7};
         }),
         "PcmSizeTable[2] = $00000007"},
        {"frame larger than a picture", Xvd([](XvdDraft& d) {
             // 40000 bytes is far more than the 32 x 16 x 3 = 1536 bytes of the whole picture in
             // 24-bit colour.
             d.imageSizes = std::vector<std::int32_t>{8, 8, 40000};
         }),
         "declares 40000 bytes"},
        {"frames past the end (huge gap)", Xvd([](XvdDraft& d) {
             // The gap is declared as 1 << 30 = 1073741824 bytes but none of it is written, so the
             // test needs no gigabyte of memory or disk.
             d.frameGap = 1 << 30;
             d.writtenGapBytes = 0;
         }),
         "end of file"},
        {"cut in the header", Cut(whole, 100), "end of file", true},
        {"cut after the poster", Cut(whole, 192 + 32 * 16 * 2), "end of file"},
        {"cut in the frames", Cut(whole, whole.size() - 300), "end of file"},
        {"codes of noise decode in bounds", Xvd([](XvdDraft& d) {
             // The row expects no particular text: its check is that the plugin and the viewer
             // make the same pictures and messages out of the same noise.
             std::vector<std::vector<std::uint8_t>> noise;
             for (int f = 0; f < 4; ++f) {
                 std::vector<std::uint8_t> frame(200 + 37 * f);
                 for (std::size_t i = 0; i < frame.size(); ++i) {
                     // A fixed formula instead of random numbers, so a failure can be repeated.
                     // For f = 1 and i = 10 it gives 730 + 11 + 1 = 742, stored as 742 - 512 =
                     // 230.
                     frame[i] = static_cast<std::uint8_t>(i * 73 + f * 11 + (i >> 3));
                 }
                 noise.push_back(frame);
             }
             d.storedFrames = noise;
         }),
         ""},
        {"no frame time: plays without a rate", Xvd([](XvdDraft& d) { d.frameDuration = 0; }), ""},
        {"no frames refused", Xvd([](XvdDraft& d) { d.frameCount = 0; }), "xfFrameCount", true},
        {"overlapping frames refused", Xvd([](XvdDraft& d) { d.frameGap = -2; }),
         "Frame 1 overlaps the frame before it", true},
        {"VDT frame size refused", Vdt([](auto& d) { d.sizePerFrame = 30000; }), "SizePerFrame",
         true},
        {"VDT cut in the frames", Cut(Vdt([](auto&) {}), 2 * 30720 + 500), "end of file"},
        {"VDT sound size promised, not held", Vdt([](auto& d) { d.writtenPcmBytes = 0; }),
         "VDT.FrameCount = ", true},
        {"too short to tell", Bytes{'X', 'V'}, "File Read Error", true},
        {"unknown first bytes", Bytes{'X', 'V', 'D', 'E', 0, 0, 0, 0}, "Unkown Format", true},
    };
    return cases;
}

// An empty text holds for any outcome, even one without messages. Otherwise the text may be part
// of the error or of any one warning.
bool Holds(const Outcome& outcome, const std::string& text) {
    if (text.empty()) return true;
    if (outcome.error && outcome.error->find(text) != std::string::npos) return true;
    for (const std::string& warning : outcome.warnings) {
        if (warning.find(text) != std::string::npos) return true;
    }
    return false;
}

// The viewer's code plays the same bytes in memory and its outcome is the reference. Messages are
// compared as whole texts, in number and order, so name must be the one the pipeline gives its
// source.
void ExpectViewersOutcome(const Case& c, const std::string& name,
                          const pelmora::testing::PipelineRun& run) {
    const Outcome expected = pelmora::testing::ViewerOutcome(c.movie, name);
    EXPECT_FALSE(run.timedOut);
    // This looks at the viewer's outcome, not the run's: it proves that the row still provokes its
    // fault. The equalities below then tie the plugin to it.
    EXPECT_TRUE(Holds(expected, c.shows)) << "the case does not show what it is for";
    EXPECT_EQ(run.outcome.warnings, expected.warnings);
    EXPECT_EQ(run.outcome.error, expected.error);
    // Must end the function on a mismatch, since the loop indexes both lists by the expected
    // count.
    ASSERT_EQ(run.outcome.frames.size(), expected.frames.size());
    for (std::size_t n = 0; n < expected.frames.size(); ++n) {
        EXPECT_TRUE(pelmora::testing::SameBytes(expected.frames[n], run.outcome.frames[n]))
            << "frame " << n;
    }
}

std::string Decoder(const Case& c) { return c.direct ? "pelmoradec" : "decodebin"; }

class MalformedMovie : public ::testing::Test {
protected:
    // Declared before path_, whose initializer uses it; members are built in the order of their
    // declaration.
    pelmora::testing::TemporaryFolder folder_{"pelmora-gst-malformed"};
    fs::path path_ = folder_ / "malformed.movie";
};

// Each case a test of its own, so that the cases' pipelines run side by side.
class MalformedCase : public MalformedMovie, public ::testing::WithParamInterface<Case> {};

// GoogleTest takes only letters, digits and underscores here, and no name twice. A run of other
// characters becomes one underscore: "frames past the end (huge gap)" gives
// "frames_past_the_end_huge_gap_". Two rows that differ in punctuation alone would clash.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* letter = info.param.name; *letter != '\0'; ++letter) {
        // Without the cast a negative char would be undefined behaviour in isalnum.
        if (std::isalnum(static_cast<unsigned char>(*letter)))
            name += *letter;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Movies, MalformedCase, ::testing::ValuesIn(Cases()), CaseName);

TEST_P(MalformedCase, FromAFilePostsTheViewersMessages) {
    const Case& c = GetParam();
    pelmora::fixtures::WriteFile(path_.string(), c.movie);
    // The quotes keep a path with spaces in one piece, and sync=false hands over pictures without
    // waiting for their timestamps.
    const auto run = pelmora::testing::PlayToEnd("filesrc location=\"" + path_.string() + "\" ! " +
                                                 Decoder(c) + " ! appsink name=out sync=false");
    ExpectViewersOutcome(c, path_.string(), run);
}

TEST_P(MalformedCase, FromAPipePostsTheViewersMessages) {
    const Case& c = GetParam();
    // Must outlive the run, as its thread feeds the pipeline. When a movie is refused early the
    // thread may still be blocked in a write; the destructor closes the read end, which makes that
    // write fail, and only then joins.
    pelmora::testing::BytePipe pipe(c.movie);
    const std::string fd = std::to_string(pipe.readEnd());
    const auto run = pelmora::testing::PlayToEnd("fdsrc fd=" + fd + " ! " + Decoder(c) +
                                                 " ! appsink name=out sync=false");
    // The movie is named as the pipeline names its source.
    ExpectViewersOutcome(c, "fd://" + fd, run);
}

TEST_F(MalformedMovie, TablesAfterTheFramesNeedASeekableSource) {
    const Bytes movie = Xvd([](XvdDraft& d) { d.tablesAfterFrames = true; });
    pelmora::fixtures::WriteFile(path_.string(), movie);
    const auto fromFile = pelmora::testing::PlayToEnd(
        "filesrc location=\"" + path_.string() + "\" ! decodebin ! appsink name=out sync=false");
    ExpectViewersOutcome({"tables after frames", movie, ""}, path_.string(), fromFile);

    // The viewer's outcome is no reference here, because it reads from memory, where it can seek.
    // The pipe run is checked for its own error instead.
    pelmora::testing::BytePipe pipe(movie);
    const auto fromPipe = pelmora::testing::PlayToEnd("fdsrc fd=" + std::to_string(pipe.readEnd()) +
                                                      " ! decodebin ! appsink name=out");
    EXPECT_FALSE(fromPipe.timedOut);
    EXPECT_TRUE(fromPipe.outcome.frames.empty());
    // Guards the dereferences that follow.
    ASSERT_TRUE(fromPipe.outcome.error);
    EXPECT_NE(fromPipe.outcome.error->find("seekable source"), std::string::npos)
        << *fromPipe.outcome.error;
}

}  // namespace

// A movie without a frame time must still deliver all its pictures, with 0/1 as the frame rate,
// GStreamer's form for no fixed rate. VideoCaps starts at -1, so caps lacking a rate fail too.
TEST_F(MalformedMovie, WithoutAFrameTimeFramesComeWithoutARate) {
    const Bytes movie = Xvd([](XvdDraft& d) { d.frameDuration = 0; });
    pelmora::fixtures::WriteFile(path_.string(), movie);
    const auto run = pelmora::testing::PlayToEnd("filesrc location=\"" + path_.string() +
                                                 "\" ! decodebin ! appsink name=out sync=false");
    ASSERT_EQ(run.outcome.frames.size(), 6u);
    ASSERT_TRUE(run.caps);
    EXPECT_EQ(run.caps->rateNumerator, 0);
    EXPECT_EQ(run.caps->rateDenominator, 1);
    for (std::size_t n = 0; n < run.timestamps.size(); ++n) {
        EXPECT_EQ(run.timestamps[n], 0u) << "frame " << n;  // n x 0 ms
        // An unknown duration is GST_CLOCK_TIME_NONE; 0 would claim that the frame lasts no time.
        EXPECT_EQ(run.durations[n], GST_CLOCK_TIME_NONE) << "frame " << n;
    }
}
