#include "movie_type_find.h"

#include <vector>

#include "movie/movie_reader.h"

namespace pelmora::gst {

namespace {

void FindMovieType(GstTypeFind* find, gpointer) {
    const guint8* first = gst_type_find_peek(find, 0, 4);
    if (first == nullptr) return;
    // The viewer's own detection, run over the peeked bytes, so the two can never disagree.
    MemoryFile head(std::vector<std::uint8_t>(first, first + 4));
    const char* mediaType = nullptr;
    guint probability = GST_TYPE_FIND_LIKELY;
    switch (DetectFormat(head)) {
        case kFormatVdt:
            mediaType = kVdtMediaType;
            break;
        case kFormatSvd:
            mediaType = kSvdMediaType;
            break;
        case kFormatXvd:
            mediaType = kXvdMediaType;
            probability = GST_TYPE_FIND_MAXIMUM;  // four bytes are a firmer sign than three
            break;
        default:
            return;
    }
    gst_type_find_suggest_empty_simple(find, probability, mediaType);
}

}  // namespace

gboolean RegisterMovieTypeFinder(GstPlugin* plugin) {
    static const gchar* const kExtensions = "vdt,v16,svd,svx,xvd";
    GstCaps* caps = gst_caps_from_string(
        "application/x-pelmora-vdt; application/x-pelmora-svd; application/x-pelmora-xvd");
    const gboolean registered =
        gst_type_find_register(plugin, "pelmora-movie", GST_RANK_PRIMARY, FindMovieType,
                               kExtensions, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return registered;
}

}  // namespace pelmora::gst
