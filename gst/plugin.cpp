// The "pelmora" GStreamer plugin: a type finder for VDT, SVD and XVD movies and the element that
// decodes them, ranked so that decodebin and playbin pick them for these movies.

#include <gst/gst.h>

#include "movie_decoder.h"
#include "movie_type_find.h"

#ifndef PACKAGE
#define PACKAGE "pelmora"
#endif

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    const gboolean typeFinder = pelmora::gst::RegisterMovieTypeFinder(plugin);
    const gboolean decoder = GST_ELEMENT_REGISTER(pelmoradec, plugin);
    return typeFinder && decoder;
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, pelmora,
                  "Plays VDT, SVD and XVD movies as the Pelmora viewer shows them", PluginInit,
                  PELMORA_VERSION, "MIT/X11", "Pelmora", "https://pelmora.invalid/")
