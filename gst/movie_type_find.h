#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <span>

namespace pelmora::gst {

// The media types of the movie formats, as the desktop's MIME database names them, one structure
// each: the type finder's caps and the element's sink caps. The caller owns the caps.
GstCaps* MovieCaps();

// What the first bytes of a stream say: a movie format (0: none) and how sure that is.
struct TypeGuess {
    std::int32_t format = 0;
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
};

// Runs the viewer's header reader over peek, the first bytes of a stream (whole: all of it).
// A movie is claimed when the reader accepts it, or stops for want of bytes only after the
// bytes that tell its format apart (the XVD header; the magic line and size field of VDT and
// SVD), never on its magic alone: VDT and XVD, which fix more bytes, more firmly than SVD, and
// a reader that read to its end more firmly than one cut short. A refused header, a magic line
// longer than peek and an SVD size field of text are not claimed.
TypeGuess GuessMovieType(std::span<const std::uint8_t> peek, bool whole);

// Registers the type finder (GuessMovieType over the first 64 KiB of a stream, or fewer when
// fewer have arrived); the extensions still route a file whose content is not claimed.
gboolean RegisterMovieTypeFinder(GstPlugin* plugin);

}  // namespace pelmora::gst
