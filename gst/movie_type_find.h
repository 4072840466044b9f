#pragma once

#include <gst/gst.h>

namespace pelmora::gst {

// The media types of the three formats, as the desktop's MIME database names them.
inline constexpr const char* kVdtMediaType = "application/x-pelmora-vdt";
inline constexpr const char* kSvdMediaType = "application/x-pelmora-svd";
inline constexpr const char* kXvdMediaType = "application/x-pelmora-xvd";

// Registers the type finder that tells the formats apart by the first bytes of a stream, by
// the same rule as the viewer's open.
gboolean RegisterMovieTypeFinder(GstPlugin* plugin);

}  // namespace pelmora::gst
