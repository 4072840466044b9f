// The element's push path: a movie pushed in pieces whose sizes the input's first four bytes
// choose (one byte to 16 KiB), then the end of the stream. Every open attempt that runs short
// is retried as more arrives, frames are read in order as their bytes come in, and the bytes
// before the next frame are let go. Every picture that comes out is the one the viewer shows.
//
// One element serves every input, taken back to READY in between, as a player reuses its
// pipeline for the next stream.

#include <algorithm>

#include "gst_fuzz_support.h"

namespace {

using pelmora::fuzz::ReferenceMovie;

ReferenceMovie* reference = nullptr;  // the input's, while it is pushed

GstFlowReturn CheckFrame(GstPad*, GstObject*, GstBuffer* frame) {
    GstMapInfo map;
    if (!gst_buffer_map(frame, &map, GST_MAP_READ)) __builtin_trap();
    reference->Check(GST_BUFFER_OFFSET(frame), map.data, map.size);
    gst_buffer_unmap(frame, &map);
    gst_buffer_unref(frame);
    return GST_FLOW_OK;
}

gboolean TakeEvent(GstPad*, GstObject*, GstEvent* event) {
    gst_event_unref(event);
    return TRUE;
}

// The element adds its source pad once the movie is open.
void LinkSourcePad(GstElement*, GstPad* pad, gpointer downstream) {
    if (gst_pad_link(pad, static_cast<GstPad*>(downstream)) != GST_PAD_LINK_OK) __builtin_trap();
}

struct PushRig {
    GstElement* element;
    GstPad* upstream;
    GstPad* downstream;
};

PushRig& Rig() {
    static PushRig rig = [] {
        PushRig made;
        made.element = gst_element_factory_make("pelmoradec", nullptr);
        if (made.element == nullptr) __builtin_trap();
        g_object_set(made.element, "max-frame-pixels", pelmora::fuzz::kLargestFramePixels, nullptr);
        made.upstream = gst_pad_new("upstream", GST_PAD_SRC);
        made.downstream = gst_pad_new("downstream", GST_PAD_SINK);
        gst_pad_set_chain_function(made.downstream, CheckFrame);
        gst_pad_set_event_function(made.downstream, TakeEvent);
        GstPad* sink = gst_element_get_static_pad(made.element, "sink");
        if (gst_pad_link(made.upstream, sink) != GST_PAD_LINK_OK) __builtin_trap();
        gst_object_unref(sink);
        g_signal_connect(made.element, "pad-added", G_CALLBACK(LinkSourcePad), made.downstream);
        return made;
    }();
    return rig;
}

void StartStream(GstPad* upstream) {
    gst_pad_push_event(upstream, gst_event_new_stream_start("fuzz"));
    GstCaps* caps = gst_caps_new_empty_simple("application/x-pelmora-xvd");
    gst_pad_push_event(upstream, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    gst_pad_push_event(upstream, gst_event_new_segment(&segment));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelmora::fuzz::StartGStreamer();
    if (size < 4) return 0;
    const std::uint8_t* pieces = data;
    data += 4;
    size -= 4;
    ReferenceMovie movie(data, size);
    reference = &movie;

    PushRig& rig = Rig();
    // Fresh pads: no caps or end of stream left from the input before.
    gst_pad_set_active(rig.upstream, TRUE);
    gst_pad_set_active(rig.downstream, TRUE);
    if (gst_element_set_state(rig.element, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        __builtin_trap();
    }
    StartStream(rig.upstream);
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < size; ++i) {
        const std::size_t piece = 1 + (pieces[i % 4] * std::size_t{257} + i) % 16384;
        const std::size_t count = std::min(piece, size - offset);
        GstBuffer* buffer = gst_buffer_new_memdup(data + offset, count);
        offset += count;
        if (gst_pad_push(rig.upstream, buffer) != GST_FLOW_OK) break;
    }
    gst_pad_push_event(rig.upstream, gst_event_new_eos());
    gst_element_set_state(rig.element, GST_STATE_READY);
    gst_pad_set_active(rig.upstream, FALSE);
    gst_pad_set_active(rig.downstream, FALSE);
    reference = nullptr;
    return 0;
}
