/*
 * Turns picture files or a video into RGB frames that a caller pulls one at a time through
 * FrameInput::Next. Picture files are read one by one as they are asked for. For a video, ffprobe
 * runs first and its text becomes the rate, the expected frame count and the stream flags; then
 * ffmpeg decodes into a pipe, and PpmStream cuts the bytes into pictures. PpmStream reports a
 * damaged stream with its own exception, which the video input turns into a CommandError. The end
 * of the pipe alone does not count as success: the result of the process is checked before the
 * last frame is declared read.
 */
#include "cli/encode_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "cli/command_error.h"
#include "cli/ffmpeg_process.h"
#include "export/picture_scale.h"

namespace pelmora::cli {

namespace {

// ---- names ----

std::string Lower(std::string text) {
    // tolower is defined only for unsigned char values and EOF, so a byte above 127 must not reach
    // it as a negative char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names compared with runs of digits taken as numbers: "frame-2" before "frame-10".
bool NaturalLess(const std::string& a, const std::string& b) {
    // Two positions are kept because equal numbers can take different space: after "007" and "7"
    // one side has moved three characters and the other one.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            // Without leading zeros, the longer number is the larger.
            std::size_t startA = i;
            std::size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            // The numbers stay text, so a run of digits of any length cannot overflow. The loops
            // above leave at least one digit, "000" becoming "0". With equal lengths, text order
            // is numeric order: "2" against "10" is settled by 1 < 2 digits, "19" against "21" by
            // the text.
            const std::string numberA = a.substr(startA, endA - startA);
            const std::string numberB = b.substr(startB, endB - startB);
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up here, so the one with nothing left goes first: "frame" before
    // "frame-1".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // Names that differ only in leading zeros arrive here, such as "a01" and "a1". Plain text
    // order separates them, so that different names never count as equal and the sorted order does
    // not depend on the order they came in.
    return a < b;
}

// ---- inputs ----

class PictureInput final : public FrameInput {
public:
    PictureInput(std::vector<std::string> paths, std::optional<std::string> poster,
                 std::string name)
        : paths_(std::move(paths)), poster_(std::move(poster)), name_(std::move(name)) {}

    bool Next(RgbPicture& picture) override {
        if (next_ >= paths_.size()) return false;
        // The position moves on before the read, so a picture that throws is not tried again by a
        // later call.
        picture = ReadPicture(paths_[next_++]);
        return true;
    }
    std::string name() const override { return name_; }
    int expectedFrames() const override {
        // Limited before the cast, so the count fits an int; Next still delivers the paths beyond
        // that limit.
        return static_cast<int>(std::min<std::size_t>(paths_.size(), write::kMaxFrames));
    }
    std::optional<std::string> posterPicture() const override { return poster_; }

private:
    std::vector<std::string> paths_;
    std::optional<std::string> poster_;
    std::string name_;
    std::size_t next_ = 0;
};

// The last line the program wrote on its standard error, for the message of a failure.
std::string Because(const FfmpegProcess& process) {
    std::string messages = process.messages();
    // Trailing white space goes first, otherwise a closing newline would make the last line empty:
    // "a\nb\n" gives ": b".
    while (!messages.empty() && std::isspace(static_cast<unsigned char>(messages.back()))) {
        messages.pop_back();
    }
    const std::size_t line = messages.find_last_of('\n');
    if (line != std::string::npos) messages.erase(0, line + 1);
    // The separator is part of the result, so callers can append it whether or not there was a
    // message.
    return messages.empty() ? std::string() : ": " + messages;
}

// Runs ffprobe to its end and refuses a file without a video stream, so that no decoder is started
// for it.
VideoFacts Probe(const std::string& video) {
    FfmpegProcess ffprobe(FfprobeArguments(video), FfmpegProcess::Pipe::FromStandardOutput);
    std::string text;
    std::uint8_t buffer[4096];
    while (const std::size_t got = ffprobe.Read(buffer, sizeof buffer)) {
        text.append(reinterpret_cast<const char*>(buffer), got);
        // Bounds the text kept, whatever the program prints, to 65536 bytes and one buffer more.
        if (text.size() > 65536) break;  // a few short lines are expected
    }
    const std::string ended = ffprobe.Finish();
    if (!ended.empty()) {
        throw CommandError(kExitFailed, "ffprobe cannot read the video \"" + video + "\" (" +
                                            ended + ")" + Because(ffprobe));
    }
    VideoFacts facts = ParseVideoFacts(text);
    if (!facts.hasVideo) {
        throw CommandError(kExitFailed, "\"" + video + "\" holds no video stream");
    }
    return facts;
}

// The read function of stream_ captures this, so an object must stay where it was built; OpenVideo
// hands it out by pointer for that reason to hold.
class VideoInput final : public FrameInput {
public:
    explicit VideoInput(const std::string& video)
        : video_(video),
          facts_(Probe(video)),
          ffmpeg_(std::make_unique<FfmpegProcess>(FfmpegDecodeArguments(video),
                                                  FfmpegProcess::Pipe::FromStandardOutput)),
          stream_(
              [this](std::uint8_t* to, std::size_t count) { return ffmpeg_->Read(to, count); }) {}

    bool Next(RgbPicture& picture) override {
        try {
            if (stream_.Next(picture)) return true;
        } catch (const PpmStreamBroken&) {
            // The result is ignored here, as the error to report is the damaged picture.
            ffmpeg_->Finish();
            throw CommandError(kExitFailed,
                               "ffmpeg's pictures of \"" + video_ + "\" were cut short or garbled");
        }
        // The stream also ends between two pictures when ffmpeg gives up midway, so only an empty
        // answer from Finish makes this the regular end.
        const std::string ended = ffmpeg_->Finish();
        if (!ended.empty()) {
            throw CommandError(kExitFailed, "ffmpeg cannot decode the video \"" + video_ + "\" (" +
                                                ended + ")" + Because(*ffmpeg_));
        }
        return false;
    }
    std::string name() const override { return "\"" + video_ + "\""; }
    std::optional<write::FrameRate> rate() const override { return facts_.rate; }
    int expectedFrames() const override { return facts_.expectedFrames; }
    bool hasSound() const override { return facts_.hasSound; }

private:
    // Members are built in this order: Probe can throw before ffmpeg is started, and stream_ comes
    // last because it reads through ffmpeg_.
    std::string video_;
    VideoFacts facts_;
    std::unique_ptr<FfmpegProcess> ffmpeg_;
    PpmStream stream_;
};

}  // namespace

bool PpmStream::Next(RgbPicture& picture) {
    std::uint8_t first = 0;
    // Only here is the end of the stream a regular one; from the second byte on, a missing byte
    // means a broken picture.
    if (read_(&first, 1) == 0) return false;
    std::uint8_t second = 0;
    if (first != 'P' || read_(&second, 1) != 1 || second != '6') throw PpmStreamBroken();
    const long width = Number();
    const long height = Number();
    // Number takes exactly one white space character after the value, so the next byte read is the
    // first sample, even if that sample happens to equal a space or a newline.
    const long largest = Number();
    if (largest != 255 || width < 1 || height < 1 || width * height > kMaxPicturePixels) {
        throw PpmStreamBroken();
    }
    // The picture is changed only after its header has passed; if the rows then break off, it is
    // left partly filled.
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    ReadRows(picture);
    return true;
}

// The rows as they arrive, the picture growing by at most a mebibyte a read: a header that
// declares a huge picture, or one huge row, and then ends costs no memory for the bytes it does
// not send. After the first frame the picture's memory is reused.
void PpmStream::ReadRows(RgbPicture& picture) {
    constexpr std::size_t kMostAtOnce = std::size_t{1} << 20;
    const std::size_t bytes = 3 * static_cast<std::size_t>(picture.width) * picture.height;
    picture.rgb.clear();
    while (picture.rgb.size() < bytes) {
        // A 1920 x 1080 picture has 6220800 bytes: five reads of 1048576 and a last one of 977920.
        const std::size_t count = std::min(kMostAtOnce, bytes - picture.rgb.size());
        picture.rgb.resize(picture.rgb.size() + count);
        // The new part starts count bytes before the end of the grown buffer. The read function
        // returns less only at the end of the stream, so a short read cannot be made up by
        // another.
        if (read_(picture.rgb.data() + picture.rgb.size() - count, count) != count) {
            throw PpmStreamBroken();
        }
    }
}

// A decimal number after white space, and the one white space character that ends it.
long PpmStream::Number() {
    // Starting with a space makes the loop read at least one byte.
    std::uint8_t c = ' ';
    while (std::isspace(c)) {
        if (read_(&c, 1) != 1) throw PpmStreamBroken();
    }
    long value = 0;
    int digits = 0;
    while (std::isdigit(c)) {
        // Nine digits at most keep the value below 1000000000, which fits even a 32-bit long.
        if (++digits > 9) throw PpmStreamBroken();
        value = value * 10 + (c - '0');
        if (read_(&c, 1) != 1) throw PpmStreamBroken();
    }
    // Refuses "12a" and a header comment starting with "#", since a number must be followed
    // directly by white space.
    if (digits == 0 || !std::isspace(c)) throw PpmStreamBroken();
    return value;
}

RgbPicture ScalePicture(const RgbPicture& picture, int width, int height) {
    // A picture that already fits is copied without resampling.
    if (picture.width == width && picture.height == height) return picture;
    return {width, height,
            ScaleByArea(picture.rgb.data(), {picture.width, picture.height}, 3 * picture.width,
                        {width, height})};
}

FolderPictures ListFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    FolderPictures pictures;
    std::error_code error;
    // With an error code the failure to open the folder can be reported as a CommandError instead
    // of a filesystem exception.
    fs::directory_iterator entries(folder, error);
    if (error) {
        throw CommandError(kExitFailed,
                           "Cannot read the folder \"" + folder + "\": " + error.message());
    }
    for (const fs::directory_entry& entry : entries) {
        // A subfolder is skipped even if its name ends like a picture's, and so is an entry whose
        // type cannot be read.
        if (!entry.is_regular_file(error)) continue;
        const std::string extension = Lower(entry.path().extension().string());
        if (!IsPictureExtension(extension)) continue;
        if (Lower(entry.path().stem().string()) == "poster") {
            // Of several posters the first in natural order wins, poster.bmp before poster.png,
            // whatever order the folder lists them in. The others do not become frames either.
            if (!pictures.poster || NaturalLess(entry.path().string(), *pictures.poster)) {
                pictures.poster = entry.path().string();
            }
            continue;
        }
        pictures.frames.push_back(entry.path().string());
    }
    // A directory iterator promises no order, so the frames are sorted here. A folder without
    // pictures gives an empty list, not an error.
    std::sort(pictures.frames.begin(), pictures.frames.end(), NaturalLess);
    return pictures;
}

std::unique_ptr<FrameInput> OpenPictures(std::vector<std::string> paths,
                                         std::optional<std::string> poster, std::string name) {
    return std::make_unique<PictureInput>(std::move(paths), std::move(poster), std::move(name));
}

std::unique_ptr<FrameInput> OpenVideo(const std::string& path) {
    // The constructor probes the video and starts ffmpeg, so an unreadable video throws here,
    // before the first Next.
    return std::make_unique<VideoInput>(path);
}

std::vector<std::string> FfprobeArguments(const std::string& video) {
    // The fields asked for are the ones ParseVideoFacts looks up by name, and "flat" gives it one
    // key=value per line; change them together.
    return {"ffprobe",
            "-v",
            "error",
            "-show_entries",
            "stream=codec_type,avg_frame_rate,r_frame_rate,nb_frames,duration:format=duration",
            "-of",
            "flat",
            "file:" + video};
}

std::vector<std::string> FfmpegDecodeArguments(const std::string& video) {
    // "0:v:0" picks the first video stream, the one ParseVideoFacts describes. The ppm codec with
    // rgb24 gives the three bytes per pixel and the largest value of 255 that PpmStream insists
    // on, and the log level leaves only errors for the failure message.
    return {"ffmpeg",        "-hide_banner", "-nostdin", "-loglevel", "error",       "-i",
            "file:" + video, "-map",         "0:v:0",    "-fps_mode", "passthrough", "-f",
            "image2pipe",    "-c:v",         "ppm",      "-pix_fmt",  "rgb24",       "pipe:1"};
}

namespace {

// A count or a duration as ffprobe prints it: digits with an optional fraction; none for "N/A".
std::optional<double> ParseAmount(const std::string& text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    for (char c : text) {
        // Keeps out signs, exponents, "inf" and "nan", which strtod would accept.
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // "1.2.3" passes the character test but strtod stops at the second point. Zero counts as not
    // known.
    if (*end != '\0' || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

// The frames that a rate gives over a duration, rounded, within what a movie holds.
int FramesOver(double seconds, write::FrameRate rate) {
    // 10.01 seconds at 30000/1001 give 300 frames. The divisor is above zero because ParseRate
    // refuses anything else.
    const double frames =
        seconds * static_cast<double>(rate.frames) / static_cast<double>(rate.seconds);
    return static_cast<int>(std::min<double>(std::round(frames), write::kMaxFrames));
}

}  // namespace

VideoFacts ParseVideoFacts(const std::string& text) {
    // Per stream, its fields by name; the container's duration apart.
    std::vector<std::vector<std::pair<std::string, std::string>>> streams;
    // Used only after all lines are read, so it does not matter whether the container's line comes
    // before or after the streams.
    std::optional<double> containerSeconds;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still taken; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (key == "format.duration") {
            containerSeconds = ParseAmount(value);
            continue;
        }
        const std::string prefix = "streams.stream.";
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t dot = key.find('.', prefix.size());
        if (dot == std::string::npos) continue;
        // For "streams.stream.1.codec_type" this is 1, and the field name is what follows the next
        // dot.
        const std::size_t stream =
            std::strtoul(key.substr(prefix.size(), dot - prefix.size()).c_str(), nullptr, 10);
        // The index sizes the vector below, so a limit keeps an odd line from claiming much
        // memory.
        if (stream > 64) continue;  // a handful of streams is all there is
        if (streams.size() <= stream) streams.resize(stream + 1);
        streams[stream].emplace_back(key.substr(dot + 1), value);
    }
    VideoFacts facts;
    for (const auto& fields : streams) {
        // Gives an empty string for a missing field, which ParseRate and ParseAmount both take as
        // not known.
        const auto field = [&](const std::string& name) -> std::string {
            for (const auto& [key, value] : fields) {
                if (key == name) return value;
            }
            return {};
        };
        const std::string type = field("codec_type");
        if (type == "audio") facts.hasSound = true;
        // Later video streams are passed over, but the loop goes on because an audio stream may
        // still follow.
        if (type != "video" || facts.hasVideo) continue;
        facts.hasVideo = true;
        const std::optional<write::FrameRate> average = ParseRate(field("avg_frame_rate"));
        // The fallback serves only as the rate; frame counts are worked out from a duration with
        // the average rate alone.
        facts.rate = average ? average : ParseRate(field("r_frame_rate"));
        if (const auto frames = ParseAmount(field("nb_frames"))) {
            facts.expectedFrames = static_cast<int>(std::min<double>(*frames, write::kMaxFrames));
        } else if (average) {
            const std::optional<double> seconds = ParseAmount(field("duration"));
            if (seconds) {
                facts.expectedFrames = FramesOver(*seconds, *average);
            } else if (containerSeconds) {
                facts.expectedFrames = FramesOver(*containerSeconds, *average);
            }
        }
    }
    return facts;
}

std::optional<write::FrameRate> ParseRate(const std::string& text) {
    const std::size_t slash = text.find('/');
    const std::string framesText = text.substr(0, slash);
    const std::string secondsText = slash == std::string::npos ? "1" : text.substr(slash + 1);
    // Zero stands for anything unusable. Ten digits cannot overflow 64 bits, and the result is
    // then held to the 32-bit range.
    const auto number = [](const std::string& digits) -> std::int64_t {
        if (digits.empty() || digits.size() > 10) return 0;
        std::int64_t value = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
            value = value * 10 + (c - '0');
        }
        return value <= std::numeric_limits<std::int32_t>::max() ? value : 0;
    };
    const std::int64_t frames = number(framesText);
    const std::int64_t seconds = number(secondsText);
    // Refuses "0/0" as well as "1/2/3", whose second part "2/3" is not a number; "25" without a
    // slash passes as 25/1.
    if (frames <= 0 || seconds <= 0) return std::nullopt;
    return write::FrameRate{frames, seconds};
}

}  // namespace pelmora::cli
