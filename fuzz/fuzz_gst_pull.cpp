// The element's pull path with seeks: a movie read at any offset from upstream, as from a file
// source, a few frames of each segment taken, then up to four flushing seeks that the input's
// first eight bytes choose (a place from the start to past the end, accurate or to a key unit,
// forward or refused backward playback). Every picture that comes out is the one the viewer
// shows for that frame.
//
// One element serves every input, taken back to READY in between.

#include <algorithm>

#include "gst_fuzz_support.h"

namespace {

using pelmora::fuzz::ReferenceMovie;

constexpr int kSeeks = 4;
constexpr int kFramesPerSegment = 6;

// What the streaming thread and the input's thread share; under lock.
struct Run {
    GMutex lock;
    GCond ended;
    bool done = false;
    int frames = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    ReferenceMovie* reference = nullptr;
};
Run run;

void EndSegment() {
    g_mutex_lock(&run.lock);
    run.done = true;
    g_cond_signal(&run.ended);
    g_mutex_unlock(&run.lock);
}

void WaitForSegmentEnd() {
    g_mutex_lock(&run.lock);
    while (!run.done) g_cond_wait(&run.ended, &run.lock);
    g_mutex_unlock(&run.lock);
}

// ---- upstream: the input as a file ----

GstFlowReturn GetRange(GstPad*, GstObject*, guint64 offset, guint length, GstBuffer** buffer) {
    if (offset >= run.size) return GST_FLOW_EOS;
    const std::size_t count = std::min<std::size_t>(length, run.size - offset);
    *buffer = gst_buffer_new_memdup(run.data + offset, count);
    GST_BUFFER_OFFSET(*buffer) = offset;
    return GST_FLOW_OK;
}

gboolean AnswerQuery(GstPad*, GstObject*, GstQuery* query) {
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_SCHEDULING:
            gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
            gst_query_add_scheduling_mode(query, GST_PAD_MODE_PULL);
            return TRUE;
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, nullptr);
            if (format != GST_FORMAT_BYTES) return FALSE;
            gst_query_set_duration(query, GST_FORMAT_BYTES, static_cast<gint64>(run.size));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

gboolean ActivateUpstream(GstPad*, GstObject*, GstPadMode mode, gboolean) {
    return mode == GST_PAD_MODE_PULL;
}

// ---- downstream: a sink that checks each frame ----

GstFlowReturn CheckFrame(GstPad*, GstObject*, GstBuffer* frame) {
    GstMapInfo map;
    if (!gst_buffer_map(frame, &map, GST_MAP_READ)) __builtin_trap();
    run.reference->Check(GST_BUFFER_OFFSET(frame), map.data, map.size);
    gst_buffer_unmap(frame, &map);
    gst_buffer_unref(frame);
    // Enough of this segment: the element pauses and ends it.
    return ++run.frames < kFramesPerSegment ? GST_FLOW_OK : GST_FLOW_EOS;
}

gboolean TakeEvent(GstPad*, GstObject*, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) EndSegment();
    gst_event_unref(event);
    return TRUE;
}

GstBusSyncReply TakeMessage(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) EndSegment();
    gst_message_unref(message);
    return GST_BUS_DROP;
}

pelmora::fuzz::ElementRig& Rig() {
    static pelmora::fuzz::ElementRig rig = [] {
        g_mutex_init(&run.lock);
        g_cond_init(&run.ended);
        pelmora::fuzz::ElementRig made = pelmora::fuzz::MakeElementRig(CheckFrame, TakeEvent);
        GstBus* bus = gst_bus_new();
        gst_bus_set_sync_handler(bus, TakeMessage, nullptr, nullptr);
        gst_element_set_bus(made.element, bus);
        gst_object_unref(bus);
        // Upstream is a file: any range at any time, activated for pulling.
        gst_pad_set_getrange_function(made.upstream, GetRange);
        gst_pad_set_query_function(made.upstream, AnswerQuery);
        gst_pad_set_activatemode_function(made.upstream, ActivateUpstream);
        return made;
    }();
    return rig;
}

// A seek as the two steering bytes say; false when the element refuses it.
bool Seek(GstPad* downstream, std::uint8_t place, std::uint8_t kind) {
    gint64 duration = -1;
    if (!gst_pad_peer_query_duration(downstream, GST_FORMAT_TIME, &duration) || duration < 0) {
        return false;
    }
    // 0 .. 254: that many 254ths of the movie; 255: past its end.
    const gint64 position = place == 255 ? duration + GST_SECOND : duration / 254 * place;
    int flags = GST_SEEK_FLAG_FLUSH;
    if (kind & 1) flags |= GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE;
    if (kind & 2) flags |= GST_SEEK_FLAG_ACCURATE;
    const gdouble rate = (kind & 4) ? -1.0 : 1.0;
    g_mutex_lock(&run.lock);
    run.done = false;
    run.frames = 0;
    g_mutex_unlock(&run.lock);
    return gst_pad_push_event(
               downstream,
               gst_event_new_seek(rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags),
                                  GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, -1)) != FALSE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelmora::fuzz::StartGStreamer();
    if (size < 2 * kSeeks) return 0;
    const std::uint8_t* seeks = data;
    data += 2 * kSeeks;
    size -= 2 * kSeeks;
    ReferenceMovie movie(data, size);

    auto& rig = Rig();
    run.data = data;
    run.size = size;
    run.reference = &movie;
    run.done = false;
    run.frames = 0;
    gst_pad_set_active(rig.downstream, TRUE);
    if (gst_element_set_state(rig.element, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        __builtin_trap();
    }
    WaitForSegmentEnd();
    for (int i = 0; i < kSeeks; ++i) {
        if (Seek(rig.downstream, seeks[2 * i], seeks[2 * i + 1])) WaitForSegmentEnd();
    }
    gst_element_set_state(rig.element, GST_STATE_READY);
    gst_pad_set_active(rig.downstream, FALSE);
    run.reference = nullptr;
    return 0;
}
