#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/ffmpeg_process.h"
#include "cli/frame_export.h"
#include "movie/frame_rate.h"
#include "session/movie_session.h"

namespace pelmora::cli {

// The frame rate rules live with the movie description; the video export names them here.
using pelmora::StoredFrameRate;
using pelmora::NearestRational;
using pelmora::Rational;

enum class VideoCodec { Lossless, H264 };

struct VideoRequest {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Rational frameRate;    // frames per second
    Rational pixelAspect;  // display width of one stored pixel over its height
    VideoCodec codec = VideoCodec::Lossless;
    std::string output;  // the video file as the user named it
};

// The argument vector ffmpeg runs with, argv[0] included: raw 24-bit BGR frames of
// width x height, top row first, on its standard input at frameRate; the output written over
// an existing file. The sample aspect ratio carries pixelAspect. Lossless: FFV1, or RGB H.264
// at quantiser 0 for the MP4 and QuickTime containers that cannot hold FFV1. H264: 4:2:0
// H.264, the picture padded with one black column or row to an even width and height.
// The output is given behind "file:", so that no name is taken for an option or a protocol.
std::vector<std::string> FfmpegArguments(const VideoRequest& request);

// Decodes the frames of range in order and pipes them to ffmpeg, which makes the video
// output. ffmpeg writes a temporary file beside output, which takes output's place only when
// ffmpeg exited with status 0, reported no error and wrote something: ffmpeg can exit 0 after
// failing to finish the file (a full disk when it writes the trailer). Any failure throws
// (CommandError with the reason) and leaves output as it was.
void ExportVideo(MovieSession& movie, FrameRange range, VideoCodec codec, const std::string& output,
                 Console& console);

}  // namespace pelmora::cli
