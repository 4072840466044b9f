#pragma once

// pelmoradec: reads a VDT, SVD or XVD movie from upstream (pulled from a file source, or pushed
// from a pipe) and puts out its frames as raw 24-bit BGR video, each picture exactly as the
// viewer shows it.

#include <gst/gst.h>

G_BEGIN_DECLS

#define PELMORA_TYPE_MOVIE_DECODER (pelmora_movie_decoder_get_type())
G_DECLARE_FINAL_TYPE(PelmoraMovieDecoder, pelmora_movie_decoder, PELMORA, MOVIE_DECODER, GstElement)

GST_ELEMENT_REGISTER_DECLARE(pelmoradec);

G_END_DECLS
