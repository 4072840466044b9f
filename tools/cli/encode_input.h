#pragma once

// The pictures pelmora-cli encode makes a movie of: a list or a folder of BMP and PNG pictures,
// or a video that ffmpeg decodes into a pipe.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/picture_reader.h"
#include "write/movie_file_writer.h"

namespace pelmora::cli {

// The pictures are read where they are written, in export/.
using pelmora::LooksLikePicture;
using pelmora::ReadPicture;
using pelmora::RgbPicture;

// picture resized to width x height by area averaging (the scaler of the thumbnails).
RgbPicture ScalePicture(const RgbPicture& picture, int width, int height);

// The pictures of a folder in the order of their names, numbers in names compared by value
// (frame-2 before frame-10); a picture named poster (poster.png, poster.bmp) apart.
struct FolderPictures {
    std::vector<std::string> frames;
    std::optional<std::string> poster;
};
FolderPictures ListFolder(const std::string& folder);

// A source of frames, read one after the other.
class FrameInput {
public:
    virtual ~FrameInput() = default;
    // The next frame into picture; false after the last one. Throws CommandError.
    virtual bool Next(RgbPicture& picture) = 0;
    // Where the frames come from, for messages.
    virtual std::string name() const = 0;
    // The frames' own rate, when they have one.
    virtual std::optional<write::FrameRate> rate() const { return std::nullopt; }
    // How many frames there will be; 0 when not known ahead.
    virtual int expectedFrames() const { return 0; }
    // The input carries sound, which a movie made of it does not keep.
    virtual bool hasSound() const { return false; }
    // A picture of its own for the poster, when the input has one.
    virtual std::optional<std::string> posterPicture() const { return std::nullopt; }
};

// The pictures, in the order given; name says where they come from in messages.
std::unique_ptr<FrameInput> OpenPictures(std::vector<std::string> paths,
                                         std::optional<std::string> poster, std::string name);

// The pictures ffmpeg writes into a pipe, each a binary PPM: "P6", the width, the height and
// the largest sample value (255) as decimal numbers separated by white space, one white space
// character, then the rows top first, three bytes per pixel.
class PpmStreamBroken : public std::exception {
public:
    const char* what() const noexcept override { return "PPM stream cut short or garbled"; }
};

class PpmStream {
public:
    // Reads up to count bytes into the place given; fewer only at the end of the stream.
    using ReadFn = std::function<std::size_t(std::uint8_t*, std::size_t)>;
    explicit PpmStream(ReadFn read) : read_(std::move(read)) {}

    // The next picture into picture; false when the stream ends before its first byte. Throws
    // PpmStreamBroken for anything but a whole picture of at most kMaxPicturePixels.
    bool Next(RgbPicture& picture);

private:
    void ReadRows(RgbPicture& picture);
    long Number();

    ReadFn read_;
};

// A video decoded by ffmpeg into 24-bit pictures, every frame once (no frames dropped or
// repeated to keep a constant rate), its rate from ffprobe.
std::unique_ptr<FrameInput> OpenVideo(const std::string& path);

// The argument vectors of the two programs, argv[0] included; the video given behind "file:" so
// that no name is taken for an option or a protocol.
std::vector<std::string> FfprobeArguments(const std::string& video);
std::vector<std::string> FfmpegDecodeArguments(const std::string& video);

// What ffprobe says of a video: the first video stream's rate and how many frames it should
// deliver (its frame count, else its duration, else the container's, times the average rate;
// 0 when none is known), and whether there is a video stream and any sound.
struct VideoFacts {
    std::optional<write::FrameRate> rate;
    int expectedFrames = 0;
    bool hasVideo = false;
    bool hasSound = false;
};
// From ffprobe's output in its "flat" form (streams.stream.N.key="value", format.key="value").
VideoFacts ParseVideoFacts(const std::string& text);

// A rate as ffprobe prints it ("30000/1001", "25/1"); none for "0/0" or anything unusable.
std::optional<write::FrameRate> ParseRate(const std::string& text);

}  // namespace pelmora::cli
