#include "cli/video_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/command_error.h"

namespace pelmora::cli {

namespace {

std::string Fraction(Rational value) {
    return std::to_string(value.numerator) + "/" + std::to_string(value.denominator);
}

// True when the output's container cannot hold FFV1 and takes lossless RGB H.264 instead.
bool WantsH264ForLossless(const std::string& output) {
    const std::size_t slash = output.find_last_of('/');
    const std::size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = output.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "mp4" || extension == "m4v" || extension == "mov";
}

}  // namespace

std::vector<std::string> FfmpegArguments(const VideoRequest& request) {
    std::vector<std::string> arguments = {
        "ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-y",
        // The input: the frames as the movie's pictures, top row first, no row padding.
        "-f", "rawvideo", "-pixel_format", "bgr24", "-video_size",
        std::to_string(request.width) + "x" + std::to_string(request.height), "-framerate",
        Fraction(request.frameRate), "-i", "pipe:0"};
    const std::string aspect = "setsar=" + Fraction(request.pixelAspect);
    if (request.codec == VideoCodec::H264) {
        // 4:2:0 needs an even width and height: pad with black rather than scale, so that every
        // stored pixel stays one pixel of the video.
        arguments.insert(arguments.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2," + aspect, "-c:v",
                                           "libx264", "-pix_fmt", "yuv420p", "-crf", "18"});
    } else if (WantsH264ForLossless(request.output)) {
        arguments.insert(arguments.end(), {"-vf", aspect, "-c:v", "libx264rgb", "-qp", "0"});
    } else {
        arguments.insert(arguments.end(), {"-vf", aspect, "-c:v", "ffv1", "-level", "3"});
    }
    arguments.push_back("file:" + request.output);
    return arguments;
}

// ---- ExportVideo ----

namespace {

// Copies the picture in ImageBuffer (rows bottom-up, padded to 4 bytes) into frame, top row
// first and unpadded, as ffmpeg's raw video wants it.
void TopDownRows(const MovieSession& movie, std::vector<std::uint8_t>& frame) {
    const RowGeometry& geometry = movie.header().geometry;
    const std::int32_t height = movie.info().FrameHeight;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(movie.info().FrameWidth);
    const std::uint8_t* image = movie.buffers().ImageBuffer();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t stored = static_cast<std::size_t>(height - 1 - y) * geometry.RowBytes;
        std::memcpy(frame.data() + static_cast<std::size_t>(y) * rowBytes, image + stored,
                    rowBytes);
    }
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t end = text.find_last_not_of("\r\n \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string LastLine(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    const std::size_t feed = trimmed.find_last_of('\n');
    return feed == std::string::npos ? trimmed : trimmed.substr(feed + 1);
}

std::string Milliseconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

void ExportVideo(MovieSession& movie, FrameRange range, VideoCodec codec, const std::string& output,
                 Console& console) {
    const MovieInfo& info = movie.info();
    CheckRange(info, range);
    const std::optional<Rational> rate = StoredFrameRate(info.FrameRate);
    if (!rate) {
        throw CommandError(kExitFailed, "Cannot make a video: the frame time of " +
                                            Milliseconds(info.FrameTime) +
                                            " ms gives no frame rate");
    }
    const long long count = static_cast<long long>(LastFrameIn(info, range)) - range.first + 1;
    // ffmpeg writes the video under a temporary name; it is removed unless the video is good.
    FileReplacement video(output);
    ::close(video.releaseDescriptor());  // ffmpeg opens it by name
    VideoRequest request;
    request.width = info.FrameWidth;
    request.height = info.FrameHeight;
    request.frameRate = *rate;
    request.pixelAspect = NearestRational(info.PixelAspect, 1000);
    request.codec = codec;
    request.output = video.temporaryPath();

    // A broken pipe shows up as EPIPE from write, not as a signal that ends this process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::uint8_t> frame(3 * static_cast<std::size_t>(info.FrameWidth) *
                                    static_cast<std::size_t>(info.FrameHeight));
    FfmpegProcess ffmpeg(FfmpegArguments(request));
    ExportProgress progress(console, 1);
    bool stoppedReading = false;
    ForEachFrame(movie, range, [&](std::int32_t n) {
        TopDownRows(movie, frame);
        stoppedReading = !ffmpeg.Write(frame.data(), frame.size());
        progress.Advance(0, n - range.first + 1, count);
        return !stoppedReading;
    });
    const std::string ended = ffmpeg.Finish();
    // ffmpeg's messages name the temporary file; the user knows the video by its own name.
    const std::string messages = Trimmed(Replaced(ffmpeg.messages(), request.output, output));
    if (!messages.empty()) console.Message(messages);
    if (stoppedReading) {
        throw CommandError(kExitFailed, "ffmpeg stopped reading the frames" +
                                            (ended.empty() ? std::string() : " (" + ended + ")"));
    }
    if (!ended.empty()) throw CommandError(kExitFailed, "ffmpeg failed (" + ended + ")");
    // At the log level it runs with, ffmpeg writes only errors; some of them, such as a trailer
    // that could not be written, still end it with status 0.
    if (!messages.empty()) {
        throw CommandError(kExitFailed, "ffmpeg failed: " + LastLine(messages));
    }
    struct stat written;
    if (::stat(request.output.c_str(), &written) != 0 || written.st_size == 0) {
        throw CommandError(kExitFailed, "ffmpeg failed: it wrote no video");
    }
    video.commit();
}

}  // namespace pelmora::cli
