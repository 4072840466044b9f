#pragma once

// What the fuzz targets over the GStreamer plugin share: GStreamer started once with the plugin
// registered statically (no plugin of the system is loaded), and the movie the element's
// pictures are held against.

#include <gst/gst.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "frame_output.h"
#include "platform/file.h"
#include "session/movie_session.h"

// What GST_PLUGIN_DEFINE gives a plugin built as a static one (C linkage).
extern "C" void gst_plugin_pelmora_register(void);

namespace pelmora::fuzz {

// Keeps the fuzzers at their pace: frames as large as the demo movies' 320 x 240.
inline constexpr guint64 kLargestFramePixels = 320 * 240;

inline void StartGStreamer() {
    static const bool started = [] {
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
        setenv("GST_PLUGIN_PATH_1_0", "", 1);
        setenv("GST_REGISTRY_UPDATE", "no", 1);
        setenv("GST_REGISTRY_1_0", "/dev/null", 1);
        gst_init(nullptr, nullptr);
        gst_plugin_pelmora_register();
        GstElementFactory* factory = gst_element_factory_find("pelmoradec");
        if (factory == nullptr) return false;
        gst_object_unref(factory);
        return true;
    }();
    if (!started) __builtin_trap();
}

// The element between two pads of the harness's own: upstream feeds the element's sink pad and
// downstream takes its pictures, linked when the element adds its source pad once the movie is
// open. Upstream's functions are the caller's to set: a file source's or a pipe's.
struct ElementRig {
    GstElement* element;
    GstPad* upstream;
    GstPad* downstream;
};

inline void LinkSourcePad(GstElement*, GstPad* pad, gpointer downstream) {
    if (gst_pad_link(pad, static_cast<GstPad*>(downstream)) != GST_PAD_LINK_OK) __builtin_trap();
}

inline ElementRig MakeElementRig(GstPadChainFunction takeFrame, GstPadEventFunction takeEvent) {
    ElementRig rig;
    rig.element = gst_element_factory_make("pelmoradec", nullptr);
    if (rig.element == nullptr) __builtin_trap();
    g_object_set(rig.element, "max-frame-pixels", kLargestFramePixels, nullptr);
    rig.upstream = gst_pad_new("upstream", GST_PAD_SRC);
    rig.downstream = gst_pad_new("downstream", GST_PAD_SINK);
    gst_pad_set_chain_function(rig.downstream, takeFrame);
    gst_pad_set_event_function(rig.downstream, takeEvent);
    GstPad* sink = gst_element_get_static_pad(rig.element, "sink");
    if (gst_pad_link(rig.upstream, sink) != GST_PAD_LINK_OK) __builtin_trap();
    gst_object_unref(sink);
    g_signal_connect(rig.element, "pad-added", G_CALLBACK(LinkSourcePad), rig.downstream);
    return rig;
}

// The same bytes opened as a file by the viewer's open, its poster read, then read frame by
// frame in the order the element puts its frames out: each picture the element gives must be
// the one read here, and the element gives none that cannot be read here.
class ReferenceMovie {
public:
    ReferenceMovie(const std::uint8_t* data, std::size_t size) {
        // One header for every input, its tables taken once.
        static const auto header = std::make_unique<MovieHeader>();
        try {
            auto file = std::make_unique<MemoryFile>(std::vector<std::uint8_t>(data, data + size),
                                                     "reference");
            OpenResult opened = MovieSession::Open(std::move(file), *header, [](auto&&) {});
            if (opened) {
                opened->ReadPoster();
                movie_ = opened.TakeSession();
            }
        } catch (const IoError&) {
        }
    }

    // The element put out picture (size bytes, rows top first) as frame n.
    void Check(std::uint64_t n, const std::uint8_t* picture, std::size_t size) {
        if (!movie_ || n > static_cast<std::uint64_t>(movie_->info().LastFrame)) __builtin_trap();
        const auto frame = static_cast<std::int32_t>(n);
        try {
            movie_->source().ReadFrame(frame);
        } catch (const IoError&) {
            __builtin_trap();
        }
        const auto bytes = static_cast<std::size_t>(movie_->header().geometry.ImageBytes);
        if (size != bytes) __builtin_trap();
        if (!Comparable(frame)) return;
        expected_.resize(bytes);
        gst::CopyTopDown(*movie_, expected_.data());
        if (std::memcmp(expected_.data(), picture, bytes) != 0) __builtin_trap();
    }

private:
    // A raw frame shorter than a picture keeps the rest of the previous read, which depends on
    // what was read before it: after a seek the element may have read a frame it never put out.
    bool Comparable(std::int32_t n) const {
        return movie_->info().CompressMode != 0 ||
               movie_->header().index.ImageSizeTable[n] >= movie_->header().geometry.Frame16Bytes;
    }

    std::unique_ptr<MovieSession> movie_;
    std::vector<std::uint8_t> expected_;
};

}  // namespace pelmora::fuzz
