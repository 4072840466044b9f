#pragma once

#include <glib.h>

namespace pelmora::gst {

// The largest frame the plugin takes by default, in pixels: 4096 x 4096, 4K and DCI 4K
// included. Programs that run on files nobody chose (indexers, thumbnailers, discoverers) then
// take at most about 200 MB of buffers for a movie whatever size its header declares; the type
// finder claims no larger frame by content, and a player that wants more sets the element's
// max-frame-pixels.
inline constexpr guint64 kDefaultMaxFramePixels = guint64{4096} * 4096;

}  // namespace pelmora::gst
