// Seeks through GStreamer's API on a compressed movie: each lands on the frame on show at the
// time asked for, with the picture that decoding in order from the open gives, and playback
// goes on from there with the following frames.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/byte_compare.h"
#include "fixtures/movie_writer.h"
#include "fixtures/temporary_folder.h"
#include "gst/pipeline_support.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::Bytes;

constexpr int kFrames = 40;
// When frame n starts, as applications reckon it for 30 frames a second, a frame time that no
// nanosecond count holds.
GstClockTime Timestamp(int n) { return gst_util_uint64_scale(n, GST_SECOND, 30); }

class AccurateSeek : public ::testing::Test {
protected:
    void SetUp() override {
        pelmora::fixtures::XvdDraft draft;
        draft.width = 64;
        draft.height = 48;
        draft.frames = pelmora::fixtures::PatternFrames(64, 48, kFrames);
        draft.compressMode = 1;
        draft.codes = pelmora::fixtures::CodeStorage::Packed;
        draft.timeScale = 30;
        draft.frameDuration = 1;
        bytes_ = pelmora::fixtures::WriteXvd(draft);
        pelmora::fixtures::WriteFile(path_.string(), bytes_);
        expected_ = pelmora::testing::ViewerOutcome(bytes_, path_.string()).frames;
        ASSERT_EQ(expected_.size(), static_cast<std::size_t>(kFrames));
    }

    void TearDown() override { Stop(); }

    // Prerolls the movie through decoder (decodebin, or the element alone).
    void Start(const std::string& decoder) {
        Stop();
        pipeline_ = pelmora::testing::ParsePipeline("filesrc location=\"" + path_.string() +
                                                    "\" ! " + decoder + " ! appsink name=out");
        ASSERT_NE(pipeline_, nullptr);
        sink_ = pelmora::testing::OutputSink(pipeline_);
        ASSERT_EQ(Settle(GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
    }

    void Stop() {
        if (pipeline_ == nullptr) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }

    GstStateChangeReturn Settle(GstState state) {
        gst_element_set_state(pipeline_, state);
        return gst_element_get_state(pipeline_, nullptr, nullptr, 30 * GST_SECOND);
    }

    // The picture that stands prerolled at the sink, with its timestamp.
    std::pair<Bytes, GstClockTime> Prerolled() {
        GstSample* sample = gst_app_sink_try_pull_preroll(sink_, 10 * GST_SECOND);
        if (sample == nullptr) return {{}, GST_CLOCK_TIME_NONE};
        const GstClockTime timestamp = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        Bytes picture = pelmora::testing::SampleBytes(sample);
        gst_sample_unref(sample);
        return {std::move(picture), timestamp};
    }

    Bytes bytes_;
    pelmora::testing::TemporaryFolder folder_{"pelmora-gst-seek"};
    fs::path path_ = folder_ / "seek.xvd";
    std::vector<Bytes> expected_;
    GstElement* pipeline_ = nullptr;
    GstAppSink* sink_ = nullptr;
};

TEST_F(AccurateSeek, LandsOnTheFrameOnShowAtTheTimeAskedFor) {
    struct Case {
        int frame;
        GstClockTime into;  // how far into the frame's time the seek asks
        GstSeekFlags flags;
    };
    const auto accurate = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    const auto keyUnit = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT |
                                                   GST_SEEK_FLAG_SNAP_BEFORE);
    const Case cases[] = {
        {17, 0, accurate},                 // forward, from the poster's chain
        {3, 0, accurate},                  // back: the chain is rebuilt from the start
        {39, 20 * GST_MSECOND, accurate},  // the last frame, asked for inside its time
        {0, 0, accurate},
        {20, 33 * GST_MSECOND, accurate},  // just before frame 21 begins
        {21, 0, accurate},                 // the next frame: decoded on, no rebuild
        {21, 0, accurate},                 // the same frame again
        {10, 5 * GST_MSECOND, keyUnit},    // every frame is a key unit
    };
    for (const std::string decoder : {"decodebin", "pelmoradec"}) {
        SCOPED_TRACE(decoder);
        Start(decoder);
        for (const Case& c : cases) {
            SCOPED_TRACE("frame " + std::to_string(c.frame));
            ASSERT_TRUE(gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, c.flags,
                                                static_cast<gint64>(Timestamp(c.frame) + c.into)));
            ASSERT_EQ(gst_element_get_state(pipeline_, nullptr, nullptr, 30 * GST_SECOND),
                      GST_STATE_CHANGE_SUCCESS);
            const auto [picture, timestamp] = Prerolled();
            EXPECT_TRUE(pelmora::testing::SameBytes(expected_[c.frame], picture));
            EXPECT_EQ(timestamp, Timestamp(c.frame));
            // The element answers with the frame it put out last. Alone, after a seek to the
            // start of a frame, that is the frame waiting at the sink; decodebin's queue, or a
            // sink that clipped the frame's start, may already have let the next one come.
            if (decoder == "pelmoradec" && c.into == 0) {
                gint64 position = -1;
                ASSERT_TRUE(gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position));
                EXPECT_EQ(static_cast<GstClockTime>(position), Timestamp(c.frame));
            }
        }
        gint64 duration = -1;
        ASSERT_TRUE(gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration));
        EXPECT_EQ(static_cast<GstClockTime>(duration), Timestamp(kFrames));
    }
}

TEST_F(AccurateSeek, PlaysOnFromTheFrameSoughtToTheEnd) {
    Start("decodebin");
    Prerolled();  // the first picture, so the chain has moved past the start
    ASSERT_TRUE(gst_element_seek_simple(
        pipeline_, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        static_cast<gint64>(Timestamp(29))));
    ASSERT_EQ(Settle(GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    int n = 29;
    while (GstSample* sample = gst_app_sink_try_pull_sample(sink_, 10 * GST_SECOND)) {
        ASSERT_LT(n, kFrames);
        EXPECT_TRUE(
            pelmora::testing::SameBytes(expected_[n], pelmora::testing::SampleBytes(sample)))
            << "frame " << n;
        EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(sample)), Timestamp(n));
        gst_sample_unref(sample);
        ++n;
    }
    EXPECT_EQ(n, kFrames);
    EXPECT_TRUE(gst_app_sink_is_eos(sink_));
}

// Seeks to the times applications compute for frame n, gst_util_uint64_scale(n, GST_SECOND *
// den, num), on a movie long enough for frame numbers whose times round differently.
class ApplicationFrameTimes : public AccurateSeek {
protected:
    static constexpr int kLongFrames = 3000;

    void SetUp() override {
        pelmora::fixtures::XvdDraft draft;
        draft.width = 8;
        draft.height = 4;
        draft.frames = pelmora::fixtures::PatternFrames(8, 4, kLongFrames);
        draft.timeScale = 30;
        draft.frameDuration = 1;
        path_ = fs::temp_directory_path() /
                ("pelmora-gst-frame-times-" + std::to_string(::getpid()) + ".xvd");
        pelmora::fixtures::WriteFile(path_.string(), pelmora::fixtures::WriteXvd(draft));
    }
};

TEST_F(ApplicationFrameTimes, LandOnThatFrame) {
    std::vector<int> frames;
    for (int n = 0; n < 100; ++n) frames.push_back(n);
    for (int n = kLongFrames - 100; n < kLongFrames; ++n) frames.push_back(n);
    for (int n = 2; n < 300; n += 3) frames.push_back(n);  // n % 3 == 2: one nanosecond early
    for (int n = 0; n < kLongFrames; n += 997) frames.push_back(n);
    Start("pelmoradec");
    int misses = 0;
    for (const int n : frames) {
        const GstClockTime time = gst_util_uint64_scale(n, GST_SECOND, 30);
        ASSERT_TRUE(gst_element_seek_simple(
            pipeline_, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            static_cast<gint64>(time)));
        GstSample* sample = gst_app_sink_try_pull_preroll(sink_, 10 * GST_SECOND);
        ASSERT_NE(sample, nullptr) << "frame " << n;
        const GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (GST_BUFFER_OFFSET(buffer) != static_cast<guint64>(n) || GST_BUFFER_PTS(buffer) != time) {
            ADD_FAILURE() << "a seek to frame " << n << " gave frame " << GST_BUFFER_OFFSET(buffer)
                          << " at " << GST_BUFFER_PTS(buffer);
            ++misses;
        }
        gst_sample_unref(sample);
    }
    EXPECT_EQ(misses, 0) << "of " << frames.size() << " seeks";
}

TEST_F(AccurateSeek, RefusesReversePlaybackSayingWhy) {
    Start("pelmoradec");
    EXPECT_FALSE(gst_element_seek(pipeline_, -1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                  GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET,
                                  static_cast<gint64>(Timestamp(10))));
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
    gst_object_unref(bus);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_warning(message, &error, nullptr);
    EXPECT_STREQ(error->message, "Movies play forwards only: a seek at rate -1 is refused");
    g_error_free(error);
    gst_message_unref(message);
}

}  // namespace
