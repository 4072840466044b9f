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

pelmora::fuzz::ElementRig& Rig() {
    static pelmora::fuzz::ElementRig rig = pelmora::fuzz::MakeElementRig(CheckFrame, TakeEvent);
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

    auto& rig = Rig();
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
