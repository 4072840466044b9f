// decodebin with the plugin, on every demo movie, from a file and from a pipe: every picture is
// the one pelmora-cli export writes for that frame, at frame n's time, with the movie's caps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/cli_process.h"
#include "core/byte_compare.h"
#include "gst/pipeline_support.h"
#include "movie/frame_rate.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::Bytes;
using pelmora::testing::PipelineRun;

// The stream opens in binary mode so that no byte is translated on the way in. A file that can't
// be opened gives an empty result, not an error.
Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The picture of a BMP that pelmora-cli wrote, rows turned top row first.
Bytes TopDownPicture(const Bytes& bmp, int width, int height) {
    // BMP rows are padded to a multiple of four bytes. A width of 5 gives 15 bytes of pixels, and
    // (15 + 3) / 4 * 4 = 16 bytes per row. The padding stays in the result, so it takes part in
    // the comparison too.
    const std::size_t rowBytes = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    Bytes picture;
    for (int row = height - 1; row >= 0; --row) {
        // Pixels follow the 14-byte file header and the 40-byte info header. The file keeps its
        // bottom row first, so with height 3 the loop copies stored rows 2, 1, 0.
        const auto start = bmp.begin() + 54 + static_cast<std::ptrdiff_t>(row * rowBytes);
        picture.insert(picture.end(), start, start + static_cast<std::ptrdiff_t>(rowBytes));
    }
    return picture;
}

// Makes the demo movies once for the whole suite in a scratch directory, which the static helpers
// share and the last test's teardown removes.
class DemoMovies : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        scratch_ = fs::temp_directory_path() / ("pelmora-gst-demos-" + std::to_string(::getpid()));
        fs::create_directories(scratch_);
        const auto made = pelmora::testing::RunProgram(PELMORA_MAKE_DEMOS, {"demos"}, scratch_);
        ASSERT_EQ(made.status, 0) << made.err;
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_); }

    static std::vector<fs::path> Movies() {
        std::vector<fs::path> movies;
        for (const auto& entry : fs::directory_iterator(scratch_ / "demos")) {
            movies.push_back(entry.path());
        }
        // Directory iteration has no fixed order; sorting makes each run visit the movies in the
        // same sequence.
        std::sort(movies.begin(), movies.end());
        return movies;
    }

    // What pelmora-cli export writes for movie, as top-down pictures.
    static std::vector<Bytes> CliFrames(const fs::path& movie, const pelmora::MovieInfo& info) {
        // Exports go beside "demos", not inside it, so Movies() never lists them.
        const fs::path out = scratch_ / ("export-" + movie.stem().string());
        const auto exported = pelmora::testing::RunCli(
            {"export", "--no-poster", "--out", out.string(), movie.string()}, scratch_);
        // ASSERT_EQ can't be used in a function that returns a value, so a failed export is
        // recorded and the loop below collects whatever was written.
        EXPECT_EQ(exported.status, 0) << exported.err;
        std::vector<Bytes> frames;
        // Names are tried from frame-00000.bmp until one is missing, so an index in the result is
        // the frame's number.
        for (int n = 0;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.bmp", n);
            if (!fs::exists(out / name)) break;
            frames.push_back(
                TopDownPicture(ReadBytes(out / name), info.FrameWidth, info.FrameHeight));
        }
        return frames;
    }

    // Returns a copy, because the session that owns the info is gone once this function returns.
    static pelmora::MovieInfo InfoOf(const fs::path& movie) {
        auto open = pelmora::MovieSession::OpenWithPoster(
            pelmora::DiskFile::openReadOnly(movie.string()), [](const std::string&) {});
        return open->info();
    }

    // A fatal assertion here leaves only this function, so the calling test still goes on to the
    // next movie.
    static void ExpectSameMovie(const fs::path& movie, const PipelineRun& run,
                                const std::vector<Bytes>& expected,
                                const pelmora::MovieInfo& info) {
        SCOPED_TRACE(movie.filename().string());
        EXPECT_FALSE(run.outcome.error) << *run.outcome.error;
        EXPECT_TRUE(run.ended);
        // Must come before the loop, which indexes the run's frames by the expected count.
        ASSERT_EQ(run.outcome.frames.size(), expected.size());
        for (std::size_t n = 0; n < expected.size(); ++n) {
            ASSERT_TRUE(pelmora::testing::SameBytes(expected[n], run.outcome.frames[n]))
                << "frame " << n;
            // As applications reckon frame n's time from the rate the movie stores.
            const GstClockTime start = gst_util_uint64_scale(
                n, GST_SECOND * static_cast<guint64>(info.FrameRate.denominator),
                static_cast<guint64>(info.FrameRate.numerator));
            EXPECT_EQ(run.timestamps[n], start) << "frame " << n;
            if (n > 0) {
                // A duration is checked once the next start is known, so the last frame's is not
                // compared.
                EXPECT_EQ(run.durations[n - 1], run.timestamps[n] - run.timestamps[n - 1]);
            }
        }
        ASSERT_TRUE(run.caps);
        const auto rate = pelmora::StoredFrameRate(info.FrameRate);
        ASSERT_TRUE(rate);
        EXPECT_EQ(run.caps->width, info.FrameWidth);
        EXPECT_EQ(run.caps->height, info.FrameHeight);
        EXPECT_EQ(run.caps->rateNumerator, rate->numerator);
        EXPECT_EQ(run.caps->rateDenominator, rate->denominator);
        // 1.25 for VDT movies and XVD movies that ask for it, square pixels otherwise.
        if (info.PixelAspect == 1.25) {
            EXPECT_EQ(run.caps->aspectNumerator, 5);
            EXPECT_EQ(run.caps->aspectDenominator, 4);
        } else {
            // Any equal pair counts as square, whatever its terms.
            EXPECT_EQ(run.caps->aspectNumerator, run.caps->aspectDenominator);
        }
    }

    static fs::path scratch_;
};

fs::path DemoMovies::scratch_;

TEST_F(DemoMovies, DecodebinFromAFileGivesTheCliExportFrames) {
    const auto movies = Movies();
    // Without a minimum count, an empty directory would let the loop pass with nothing checked.
    ASSERT_GE(movies.size(), 6u);
    for (const fs::path& movie : movies) {
        const pelmora::MovieInfo info = InfoOf(movie);
        // With sync=false the sink takes frames as they come instead of waiting for their clock
        // times.
        const PipelineRun run =
            pelmora::testing::PlayToEnd("filesrc location=\"" + movie.string() +
                                        "\" ! decodebin ! appsink name=out sync=false");
        ExpectSameMovie(movie, run, CliFrames(movie, info), info);
    }
}

// A pipe can't seek, so the movie has to be recognised and decoded from bytes that arrive strictly
// in order.
TEST_F(DemoMovies, DecodebinFromAPipeGivesTheCliExportFrames) {
    for (const fs::path& movie : Movies()) {
        const pelmora::MovieInfo info = InfoOf(movie);
        pelmora::testing::BytePipe pipe(ReadBytes(movie));
        const PipelineRun run =
            pelmora::testing::PlayToEnd("fdsrc fd=" + std::to_string(pipe.readEnd()) +
                                        " ! decodebin ! appsink name=out sync=false");
        ExpectSameMovie(movie, run, CliFrames(movie, info), info);
    }
}

// The pictures that reach a sink which writes into every buffer it is given (as an element
// that draws on the video in place does): what each held when it arrived, before the writing.
struct ScribbledRun {
    std::vector<Bytes> frames;
    bool ended = false;
};

GstPadProbeReturn KeepThenScribble(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& frames = *static_cast<std::vector<Bytes>*>(data);
    // This takes over the probe's reference and may return a different buffer, so the result must
    // be stored back in info for the rest of the pipeline to use.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        // The copy has to precede the fill, or every kept picture would be nothing but the marks.
        frames.emplace_back(map.data, map.data + map.size);
        std::fill(map.data, map.data + map.size, std::uint8_t{0xA5});
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

ScribbledRun PlayIntoAScribblingSink(const fs::path& movie) {
    ScribbledRun run;
    GstElement* pipeline = pelmora::testing::ParsePipeline("filesrc location=\"" + movie.string() +
                                                           "\" ! pelmoradec ! fakesink name=out");
    if (pipeline == nullptr) return run;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // The probe goes on before the pipeline plays, so the first picture is caught. It appends to
    // run.frames from the streaming thread, so run must outlive the streaming.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, KeepThenScribble, &run.frames, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits at most 60 seconds. A timeout gives null and an error gives another message type; both
    // leave ended false.
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    run.ended = end != nullptr && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end != nullptr) gst_message_unref(end);
    gst_object_unref(bus);
    // Going to NULL stops the streaming thread, so nothing appends to run.frames after this, and
    // an element must be in that state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return run;
}

// The element fills the pictures it gets back with the parts that changed only: a sink that
// writes into what it receives must not leave its marks in later frames.
TEST_F(DemoMovies, ASinkWritingIntoThePicturesLeavesLaterFramesWhole) {
    for (const fs::path& movie : Movies()) {
        SCOPED_TRACE(movie.filename().string());
        const std::vector<Bytes> expected = CliFrames(movie, InfoOf(movie));
        const ScribbledRun run = PlayIntoAScribblingSink(movie);
        EXPECT_TRUE(run.ended);
        ASSERT_EQ(run.frames.size(), expected.size());
        for (std::size_t n = 0; n < expected.size(); ++n) {
            // If a marked buffer were reused without repair, the unchanged parts of a later frame
            // would hold 0xA5 and differ here. This assertion sits in the test body, so the first
            // mismatch ends the test for the remaining movies too.
            ASSERT_TRUE(pelmora::testing::SameBytes(expected[n], run.frames[n])) << "frame " << n;
        }
    }
}

}  // namespace
