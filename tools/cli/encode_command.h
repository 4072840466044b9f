#pragma once

// pelmora-cli encode: a movie from a video or from pictures.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "write/colour_quantiser.h"
#include "write/movie_file_writer.h"

namespace pelmora::cli {

struct EncodeRequest {
    std::vector<std::string> inputs;  // one video, one folder, or pictures
    std::string out;
    std::int32_t format = kFormatXvd;  // a MovieFormat that write/ writes
    // Unset: the container's own (XVD packed codes and square pixels, VDT raw frames and wide
    // pixels, SVD raw frames and square pixels).
    std::optional<write::FrameStorage> storage;
    // Packed codes until the first frame that does not compress, raw frames from there on (the
    // packed frames before it stored again raw).
    bool autoCodes = false;
    // Keep a movie of a video that delivered fewer frames than it announced.
    bool allowShort = false;
    std::optional<write::PixelAspect> aspect;
    std::optional<write::FrameRate> rate;  // unset: the video's own, 30 for pictures
    std::optional<int> posterFrame;        // unset: a poster picture of the folder, or frame 0
    int keyframeInterval = 256;
    write::Dither dither = write::Dither::None;
    bool scale = false;  // fit pictures the container cannot hold instead of refusing them
};

// True when encode --format writes the movie format of that name (any case).
bool EncodeWrites(std::string_view formatName);

// Why no input could make these options work together (a VDT with compressed codes, an SVD
// with wide pixels); empty when they can.
std::string EncodeOptionProblem(const EncodeRequest& request);

// Reads the input, writes the movie into a temporary file beside request.out and renames it
// to request.out once it is complete; on any failure the temporary file is removed and
// CommandError (kExitFailed) says why. An XVD keeps room for its tables before the frames for
// the frames expected and a tenth more, and is laid out again when still more arrive, so that
// it can be read front to back. A video that delivers fewer frames than expected (less a
// hundredth, at least one) is refused unless request.allowShort. A size the container cannot hold
// is refused before anything is written, unless request.scale. Options that EncodeOptionProblem
// refuses are wrong usage (kExitUsage). Prints what it wrote on standard output.
void RunEncode(const EncodeRequest& request, Console& console);

// The frames an XVD keeps table room for when expected frames are announced: a tenth more.
int ReservedFrames(int expected);

// True when a video that announced expected frames and delivered received is cut short.
bool DeliveredShort(int expected, int received);

// "24", "29.970 (30000/1001)".
std::string RateText(write::FrameRate rate);

}  // namespace pelmora::cli
