#include "cli/encode_input.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "cli/command_error.h"
#include "cli/video_export.h"

namespace pelmora::cli {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest picture a movie frame can be (two bytes per pixel, 32-bit sizes, four bytes per
// pixel in the viewer's working buffers).
constexpr std::int64_t kMaxPixels = std::numeric_limits<std::int32_t>::max() / 4;

[[noreturn]] void Fail(const std::string& path, const std::string& problem) {
    throw CommandError(kExitFailed, "Cannot read the picture \"" + path + "\": " + problem);
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path, std::strerror(errno));
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail(path, "the file cannot be read");
    return bytes;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const Bytes& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0;
}

bool IsBmp(const Bytes& bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Le16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// offset  size  field
// 0       2     "BM"
// 10      4     offset of the pixel rows
// 14      4     info header size (40 or more)
// 18      4     width; 22: height (negative: rows top-down)
// 26      2     planes (1); 28: bits per pixel (24 or 32)
// 30      4     compression (0: none)
RgbPicture DecodeBmp(const std::string& path, const Bytes& bytes) {
    if (bytes.size() < 54) Fail(path, "the BMP header is cut short");
    const std::uint32_t pixelOffset = Le32(bytes, 10);
    const std::uint32_t infoSize = Le32(bytes, 14);
    const auto width = static_cast<std::int32_t>(Le32(bytes, 18));
    const auto storedHeight = static_cast<std::int32_t>(Le32(bytes, 22));
    const std::uint16_t bits = Le16(bytes, 28);
    const std::uint32_t compression = Le32(bytes, 30);
    if (infoSize < 40) Fail(path, "a BMP info header of " + std::to_string(infoSize) + " bytes");
    if ((bits != 24 && bits != 32) || compression != 0) {
        Fail(path,
             "only uncompressed BMP pictures of 24 or 32 bits per pixel are read (this "
             "one has " +
                 std::to_string(bits) + " bits, compression " + std::to_string(compression) + ")");
    }
    const std::int64_t height =
        storedHeight < 0 ? -static_cast<std::int64_t>(storedHeight) : storedHeight;
    if (width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > kMaxPixels) {
        Fail(path, "a BMP picture of " + std::to_string(width) + " x " + std::to_string(height));
    }
    const std::size_t pixelBytes = bits / 8;
    const std::size_t rowBytes =
        (static_cast<std::size_t>(width) * pixelBytes + 3) & ~std::size_t{3};
    const auto rows = static_cast<std::size_t>(height);
    if (pixelOffset > bytes.size() || (bytes.size() - pixelOffset) / rowBytes < rows) {
        Fail(path, "the BMP pixel rows run past the end of the file");
    }
    RgbPicture picture{width, static_cast<int>(height), {}};
    picture.rgb.resize(3 * static_cast<std::size_t>(width) * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t stored = storedHeight < 0 ? y : rows - 1 - y;
        const std::uint8_t* in = bytes.data() + pixelOffset + stored * rowBytes;
        std::uint8_t* out = picture.rgb.data() + 3 * static_cast<std::size_t>(width) * y;
        for (std::int32_t x = 0; x < width; ++x) {
            out[3 * x] = in[pixelBytes * x + 2];
            out[3 * x + 1] = in[pixelBytes * x + 1];
            out[3 * x + 2] = in[pixelBytes * x];
        }
    }
    return picture;
}

// ---- PNG through libpng ----

struct PngSource {
    const Bytes* bytes;
    std::size_t position;
    char message[200];
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes->size() - source->position < length) png_error(png, "the file ends early");
    std::memcpy(data, source->bytes->data() + source->position, length);
    source->position += length;
}

// Decodes into picture with libpng's transformations to 8-bit RGB. libpng reports errors by
// jumping back here, past every frame in between: nothing in this function has a destructor;
// picture and rows belong to the caller. Returns false with source.message set.
bool DecodePngRows(PngSource& source, RgbPicture& picture, std::vector<png_bytep>& rows) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadPngBytes);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<std::int64_t>(width) * height > kMaxPixels || width == 0 || height == 0) {
        png_error(png, "the picture is too large for a movie");
    }
    if (png_get_rowbytes(png, info) != 3 * static_cast<std::size_t>(width)) {
        png_error(png, "unexpected row layout");
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgb.resize(3 * static_cast<std::size_t>(width) * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = picture.rgb.data() + 3 * static_cast<std::size_t>(width) * y;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

RgbPicture DecodePng(const std::string& path, const Bytes& bytes) {
    PngSource source{&bytes, 0, "out of memory"};
    RgbPicture picture;
    std::vector<png_bytep> rows;
    if (!DecodePngRows(source, picture, rows)) Fail(path, source.message);
    return picture;
}

// ---- scaling ----

// Halves the width (or the height) by averaging neighbouring pairs; an odd last one stays.
RgbPicture Halve(const RgbPicture& in, bool across) {
    RgbPicture out;
    out.width = across ? (in.width + 1) / 2 : in.width;
    out.height = across ? in.height : (in.height + 1) / 2;
    out.rgb.resize(3 * static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const int x0 = across ? 2 * x : x;
            const int y0 = across ? y : 2 * y;
            const int x1 = across ? std::min(x0 + 1, in.width - 1) : x0;
            const int y1 = across ? y0 : std::min(y0 + 1, in.height - 1);
            for (int c = 0; c < 3; ++c) {
                const int a = in.rgb[3 * (static_cast<std::size_t>(y0) * in.width + x0) + c];
                const int b = in.rgb[3 * (static_cast<std::size_t>(y1) * in.width + x1) + c];
                out.rgb[3 * (static_cast<std::size_t>(y) * out.width + x) + c] =
                    static_cast<std::uint8_t>((a + b + 1) / 2);
            }
        }
    }
    return out;
}

// Bilinear sampling with pixel centres aligned: target pixel i samples the source at
// (i + 0.5) * in / out - 0.5, clamped to the picture.
RgbPicture Bilinear(const RgbPicture& in, int width, int height) {
    RgbPicture out{width, height, {}};
    out.rgb.resize(3 * static_cast<std::size_t>(width) * height);
    const auto sample = [](int i, int inSize, int outSize, int& first, double& weight) {
        double at = (i + 0.5) * inSize / outSize - 0.5;
        at = std::clamp(at, 0.0, static_cast<double>(inSize - 1));
        first = std::min(static_cast<int>(at), inSize - 1);
        weight = at - first;
    };
    for (int y = 0; y < height; ++y) {
        int y0;
        double wy;
        sample(y, in.height, height, y0, wy);
        const int y1 = std::min(y0 + 1, in.height - 1);
        for (int x = 0; x < width; ++x) {
            int x0;
            double wx;
            sample(x, in.width, width, x0, wx);
            const int x1 = std::min(x0 + 1, in.width - 1);
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) {
                    return static_cast<double>(
                        in.rgb[3 * (static_cast<std::size_t>(py) * in.width + px) + c]);
                };
                const double top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
                const double bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
                const double value = top * (1 - wy) + bottom * wy;
                out.rgb[3 * (static_cast<std::size_t>(y) * width + x) + c] =
                    static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
            }
        }
    }
    return out;
}

// ---- names ----

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names compared with runs of digits taken as numbers: "frame-2" before "frame-10".
bool NaturalLess(const std::string& a, const std::string& b) {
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
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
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
        picture = ReadPicture(paths_[next_++]);
        return true;
    }
    std::string name() const override { return name_; }
    int expectedFrames() const override {
        return static_cast<int>(std::min<std::size_t>(paths_.size(), write::kMaxFrames));
    }
    std::optional<std::string> posterPicture() const override { return poster_; }

private:
    std::vector<std::string> paths_;
    std::optional<std::string> poster_;
    std::string name_;
    std::size_t next_ = 0;
};

// What ffprobe says of the first video stream.
struct VideoFacts {
    std::optional<write::FrameRate> rate;
    int frames = 0;
};

// The last line the program wrote on its standard error, for the message of a failure.
std::string Because(const FfmpegProcess& process) {
    std::string messages = process.messages();
    while (!messages.empty() && std::isspace(static_cast<unsigned char>(messages.back()))) {
        messages.pop_back();
    }
    const std::size_t line = messages.find_last_of('\n');
    if (line != std::string::npos) messages.erase(0, line + 1);
    return messages.empty() ? std::string() : ": " + messages;
}

VideoFacts Probe(const std::string& video) {
    FfmpegProcess ffprobe(FfprobeArguments(video), FfmpegProcess::Pipe::FromStandardOutput);
    std::string text;
    std::uint8_t buffer[4096];
    while (const std::size_t got = ffprobe.Read(buffer, sizeof buffer)) {
        text.append(reinterpret_cast<const char*>(buffer), got);
        if (text.size() > 65536) break;  // a few short lines are expected
    }
    const std::string ended = ffprobe.Finish();
    if (!ended.empty()) {
        throw CommandError(kExitFailed, "ffprobe cannot read the video \"" + video + "\" (" +
                                            ended + ")" + Because(ffprobe));
    }
    if (text.empty()) {
        throw CommandError(kExitFailed, "\"" + video + "\" holds no video stream");
    }
    std::optional<write::FrameRate> average;
    std::optional<write::FrameRate> base;
    VideoFacts facts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "avg_frame_rate") average = ParseRate(value);
        if (key == "r_frame_rate") base = ParseRate(value);
        if (key == "nb_frames") {
            char* endOfNumber = nullptr;
            const long frames = std::strtol(value.c_str(), &endOfNumber, 10);
            if (*endOfNumber == '\0' && frames > 0) {
                facts.frames = static_cast<int>(std::min<long>(frames, write::kMaxFrames));
            }
        }
    }
    facts.rate = average ? average : base;
    return facts;
}

// ffmpeg writes each frame as a binary PPM: "P6", the width, the height and the largest sample
// value (255) as decimal numbers separated by white space, one white space character, then the
// rows top first, three bytes per pixel.
class VideoInput final : public FrameInput {
public:
    explicit VideoInput(const std::string& video) : video_(video), facts_(Probe(video)) {
        ffmpeg_ = std::make_unique<FfmpegProcess>(FfmpegDecodeArguments(video),
                                                  FfmpegProcess::Pipe::FromStandardOutput);
    }

    bool Next(RgbPicture& picture) override {
        std::uint8_t first = 0;
        if (ffmpeg_->Read(&first, 1) == 0) {
            const std::string ended = ffmpeg_->Finish();
            if (!ended.empty()) {
                throw CommandError(kExitFailed, "ffmpeg cannot decode the video \"" + video_ +
                                                    "\" (" + ended + ")" + Because(*ffmpeg_));
            }
            return false;
        }
        std::uint8_t second = 0;
        if (first != 'P' || ffmpeg_->Read(&second, 1) != 1 || second != '6') Broken();
        const long width = Number();
        const long height = Number();
        const long largest = Number();
        if (largest != 255 || width < 1 || height < 1 || width * height > kMaxPixels) Broken();
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.rgb.resize(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (ffmpeg_->Read(picture.rgb.data(), picture.rgb.size()) != picture.rgb.size()) Broken();
        return true;
    }
    std::string name() const override { return "\"" + video_ + "\""; }
    std::optional<write::FrameRate> rate() const override { return facts_.rate; }
    int expectedFrames() const override { return facts_.frames; }

private:
    [[noreturn]] void Broken() {
        ffmpeg_->Finish();
        throw CommandError(kExitFailed,
                           "ffmpeg's pictures of \"" + video_ + "\" were cut short or garbled");
    }

    // A decimal number after white space, and the one white space character that ends it.
    long Number() {
        std::uint8_t c = ' ';
        while (std::isspace(c)) {
            if (ffmpeg_->Read(&c, 1) != 1) Broken();
        }
        long value = 0;
        int digits = 0;
        while (std::isdigit(c)) {
            if (++digits > 9) Broken();
            value = value * 10 + (c - '0');
            if (ffmpeg_->Read(&c, 1) != 1) Broken();
        }
        if (digits == 0 || !std::isspace(c)) Broken();
        return value;
    }

    std::string video_;
    VideoFacts facts_;
    std::unique_ptr<FfmpegProcess> ffmpeg_;
};

}  // namespace

RgbPicture ReadPicture(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    if (IsPng(bytes)) return DecodePng(path, bytes);
    if (IsBmp(bytes)) return DecodeBmp(path, bytes);
    Fail(path, "it is neither a BMP nor a PNG picture");
}

bool LooksLikePicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes head(8, 0);
    in.read(reinterpret_cast<char*>(head.data()), 8);
    head.resize(static_cast<std::size_t>(in.gcount()));
    return IsPng(head) || IsBmp(head);
}

RgbPicture ScalePicture(const RgbPicture& picture, int width, int height) {
    if (picture.width == width && picture.height == height) return picture;
    RgbPicture reduced = picture;
    while (reduced.width >= 2 * width) reduced = Halve(reduced, true);
    while (reduced.height >= 2 * height) reduced = Halve(reduced, false);
    return Bilinear(reduced, width, height);
}

FolderPictures ListFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    FolderPictures pictures;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        throw CommandError(kExitFailed,
                           "Cannot read the folder \"" + folder + "\": " + error.message());
    }
    for (const fs::directory_entry& entry : entries) {
        if (!entry.is_regular_file(error)) continue;
        const std::string extension = Lower(entry.path().extension().string());
        if (extension != ".bmp" && extension != ".png") continue;
        if (Lower(entry.path().stem().string()) == "poster") {
            if (!pictures.poster || NaturalLess(entry.path().string(), *pictures.poster)) {
                pictures.poster = entry.path().string();
            }
            continue;
        }
        pictures.frames.push_back(entry.path().string());
    }
    std::sort(pictures.frames.begin(), pictures.frames.end(), NaturalLess);
    return pictures;
}

std::unique_ptr<FrameInput> OpenPictures(std::vector<std::string> paths,
                                         std::optional<std::string> poster, std::string name) {
    return std::make_unique<PictureInput>(std::move(paths), std::move(poster), std::move(name));
}

std::unique_ptr<FrameInput> OpenVideo(const std::string& path) {
    return std::make_unique<VideoInput>(path);
}

std::vector<std::string> FfprobeArguments(const std::string& video) {
    return {"ffprobe",
            "-v",
            "error",
            "-select_streams",
            "v:0",
            "-show_entries",
            "stream=avg_frame_rate,r_frame_rate,nb_frames",
            "-of",
            "default=noprint_wrappers=1",
            "file:" + video};
}

std::vector<std::string> FfmpegDecodeArguments(const std::string& video) {
    return {"ffmpeg",        "-hide_banner", "-nostdin", "-loglevel", "error",       "-i",
            "file:" + video, "-map",         "0:v:0",    "-fps_mode", "passthrough", "-f",
            "image2pipe",    "-c:v",         "ppm",      "-pix_fmt",  "rgb24",       "pipe:1"};
}

std::optional<write::FrameRate> ParseRate(const std::string& text) {
    const std::size_t slash = text.find('/');
    const std::string framesText = text.substr(0, slash);
    const std::string secondsText = slash == std::string::npos ? "1" : text.substr(slash + 1);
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
    if (frames <= 0 || seconds <= 0) return std::nullopt;
    return write::FrameRate{frames, seconds};
}

}  // namespace pelmora::cli
