#pragma once

// Runs GStreamer pipelines that end in an appsink named "out" and gathers what comes out: the
// pictures with their timestamps and caps, and the warnings and the error on the bus. The
// plugin is found in the build folder (GST_PLUGIN_PATH and GST_REGISTRY are set by CTest).

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/movie_session.h"

namespace pelmora::testing {

using Bytes = std::vector<std::uint8_t>;

// Everything a run of a movie produced, in the viewer's terms or in GStreamer's.
struct Outcome {
    std::vector<std::string> warnings;
    std::optional<std::string> error;
    std::vector<Bytes> frames;  // 24-bit BGR rows, top row first, each padded to 4 bytes
};

struct VideoCaps {
    int width = 0;
    int height = 0;
    int rateNumerator = -1, rateDenominator = -1;
    int aspectNumerator = -1, aspectDenominator = -1;
};

struct PipelineRun {
    Outcome outcome;
    std::vector<GstClockTime> timestamps;
    std::vector<GstClockTime> durations;
    std::optional<VideoCaps> caps;
    bool ended = false;     // end of stream reached the appsink
    bool timedOut = false;  // neither an end nor an error within the time allowed
};

inline Bytes SampleBytes(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    Bytes bytes(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

inline VideoCaps CapsOf(GstSample* sample) {
    VideoCaps caps;
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(s, "width", &caps.width);
    gst_structure_get_int(s, "height", &caps.height);
    gst_structure_get_fraction(s, "framerate", &caps.rateNumerator, &caps.rateDenominator);
    gst_structure_get_fraction(s, "pixel-aspect-ratio", &caps.aspectNumerator,
                               &caps.aspectDenominator);
    return caps;
}

inline std::string MessageText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &error, &debug);
    } else {
        gst_message_parse_warning(message, &error, &debug);
    }
    std::string text = error != nullptr ? error->message : "";
    g_clear_error(&error);
    g_free(debug);
    return text;
}

// Takes the messages waiting on the bus; true when an error was among them.
inline bool DrainBus(GstElement* pipeline, PipelineRun& run) {
    GstBus* bus = gst_element_get_bus(pipeline);
    bool failed = false;
    while (GstMessage* message = gst_bus_pop_filtered(
               bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            if (!run.outcome.error) run.outcome.error = MessageText(message);
            failed = true;
        } else {
            run.outcome.warnings.push_back(MessageText(message));
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return failed;
}

inline GstElement* ParsePipeline(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        ADD_FAILURE() << "cannot build \"" << description << "\": " << error->message;
        g_clear_error(&error);
    }
    return pipeline;
}

inline GstAppSink* OutputSink(GstElement* pipeline) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_object_unref(sink);  // the pipeline keeps it alive
    return GST_APP_SINK(sink);
}

// Whether the sink was ever linked: until the decoder adds its source pad, nothing is, and no
// picture can be on its way.
inline bool SinkLinked(GstAppSink* sink) {
    GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(sink), "sink");
    const bool linked = pad != nullptr && gst_pad_is_linked(pad);
    if (pad != nullptr) gst_object_unref(pad);
    return linked;
}

// Plays description to its end (or its error) as fast as it goes, gathering every picture.
inline PipelineRun PlayToEnd(const std::string& description,
                             std::chrono::seconds allowed = std::chrono::seconds(60)) {
    PipelineRun run;
    GstElement* pipeline = ParsePipeline(description);
    if (pipeline == nullptr) return run;
    GstAppSink* sink = OutputSink(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    auto deadline = std::chrono::steady_clock::now() + allowed;
    bool failed = false;
    for (;;) {
        // After an error the pictures put out before it may still be on their way through
        // decodebin's queue: they are taken while they keep coming.
        if (!failed && DrainBus(pipeline, run)) {
            failed = true;
            if (!SinkLinked(sink)) break;  // the movie never opened: nothing more will come
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
        if (GstSample* sample = gst_app_sink_try_pull_sample(sink, 50 * GST_MSECOND)) {
            if (!run.caps) run.caps = CapsOf(sample);
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            run.timestamps.push_back(GST_BUFFER_PTS(buffer));
            run.durations.push_back(GST_BUFFER_DURATION(buffer));
            run.outcome.frames.push_back(SampleBytes(sample));
            gst_sample_unref(sample);
            if (failed) {
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            }
            continue;
        }
        if (gst_app_sink_is_eos(sink)) {
            run.ended = true;
            DrainBus(pipeline, run);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = !failed;
            break;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return run;
}

// A pipe whose write end a thread fills with bytes, for sources that read a stream once.
class BytePipe {
public:
    explicit BytePipe(Bytes bytes) {
        if (::pipe(ends_) != 0) ADD_FAILURE() << "no pipe";
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t put = ::write(ends_[1], bytes.data() + done, bytes.size() - done);
                if (put <= 0) break;  // the reader has gone
                done += static_cast<std::size_t>(put);
            }
            ::close(ends_[1]);
        });
    }
    ~BytePipe() {
        ::close(ends_[0]);
        writer_.join();
    }
    int readEnd() const { return ends_[0]; }

private:
    int ends_[2] = {-1, -1};
    std::thread writer_;
};

// The viewer's run of a movie: the open with its messages, the poster, then every frame in
// order until the first error. Frames come out top row first, as the plugin puts them out.
inline Outcome ViewerOutcome(const Bytes& bytes, const std::string& name) {
    Outcome outcome;
    std::vector<std::string> messages;
    try {
        auto movie = MovieSession::OpenWithPoster(
            std::make_unique<MemoryFile>(bytes, name),
            [&](const std::string& text) { messages.push_back(text); });
        if (!movie) {
            outcome.error = movie.refusal().message;
            outcome.warnings = messages;
            return outcome;
        }
        outcome.warnings = messages;
        const RowGeometry& geometry = movie->header().geometry;
        const auto rowBytes = static_cast<std::size_t>(geometry.RowBytes);
        const std::int32_t height = movie->info().FrameHeight;
        for (std::int32_t n = 0; n <= movie->info().LastFrame; ++n) {
            movie->source().ReadFrame(n);
            const std::uint8_t* image = movie->buffers().ImageBuffer();
            Bytes frame;
            for (std::int32_t row = height - 1; row >= 0; --row) {
                const std::uint8_t* start = image + static_cast<std::size_t>(row) * rowBytes;
                frame.insert(frame.end(), start, start + rowBytes);
            }
            outcome.frames.push_back(std::move(frame));
        }
    } catch (const IoError& error) {
        outcome.warnings = messages;
        outcome.error = error.what();
    }
    return outcome;
}

}  // namespace pelmora::testing
