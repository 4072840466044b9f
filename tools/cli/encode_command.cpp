#include "cli/encode_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/command_error.h"
#include "cli/encode_input.h"
#include "platform/file.h"

namespace pelmora::cli {

namespace {

namespace fs = std::filesystem;
using write::Container;
using write::FrameStorage;
using write::MovieLayout;
using write::PixelAspect;

const char* ContainerName(Container container) {
    switch (container) {
        case Container::Vdt:
            return "VDT";
        case Container::Svd:
            return "SVD";
        case Container::Xvd:
            return "XVD";
    }
    return "?";
}

const char* StorageName(FrameStorage storage) {
    switch (storage) {
        case FrameStorage::Raw:
            return "raw frames";
        case FrameStorage::Packed:
            return "packed codes";
        case FrameStorage::Unpacked:
            return "unpacked codes";
    }
    return "?";
}

// The layout asked for, with the container's own settings where the request leaves them open.
MovieLayout LayoutFor(const EncodeRequest& request, int width, int height) {
    MovieLayout layout;
    layout.container = request.container;
    layout.width = width;
    layout.height = height;
    const bool xvd = request.container == Container::Xvd;
    layout.storage = request.storage.value_or(xvd ? FrameStorage::Packed : FrameStorage::Raw);
    layout.aspect = request.aspect.value_or(
        request.container == Container::Vdt ? PixelAspect::Wide : PixelAspect::Square);
    layout.rate = request.rate.value_or(write::FrameRate{30, 1});
    layout.keyframeInterval = request.keyframeInterval;
    return layout;
}

std::unique_ptr<FrameInput> OpenInput(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::exists(input, error)) {
            throw CommandError(kExitFailed, "Cannot read \"" + input + "\": no such file");
        }
    }
    if (inputs.size() == 1 && fs::is_directory(inputs[0])) {
        FolderPictures pictures = ListFolder(inputs[0]);
        if (pictures.frames.empty()) {
            throw CommandError(kExitFailed,
                               "The folder \"" + inputs[0] + "\" holds no BMP or PNG pictures");
        }
        return OpenPictures(std::move(pictures.frames), std::move(pictures.poster),
                            "the pictures of \"" + inputs[0] + "\"");
    }
    const bool pictures = std::all_of(inputs.begin(), inputs.end(), LooksLikePicture);
    if (pictures) {
        const std::string name = inputs.size() == 1 ? "\"" + inputs[0] + "\""
                                                    : "the pictures from \"" + inputs[0] + "\" on";
        return OpenPictures(inputs, std::nullopt, name);
    }
    if (inputs.size() == 1) return OpenVideo(inputs[0]);
    throw CommandError(kExitUsage,
                       "pelmora-cli: encode takes one video, one folder or BMP and PNG pictures");
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Frames and the poster on their way into the movie: scaled when asked, then quantised.
class FramePipeline {
public:
    FramePipeline(const EncodeRequest& request, int sourceWidth, int sourceHeight,
                  const MovieLayout& layout)
        : scale_(request.scale),
          sourceWidth_(sourceWidth),
          sourceHeight_(sourceHeight),
          width_(layout.width),
          height_(layout.height),
          quantiser_(request.dither),
          pixels_(static_cast<std::size_t>(layout.width) *
                  static_cast<std::size_t>(layout.height)) {}

    // The picture as movie pixels, valid until the next call.
    const std::uint16_t* Pixels(const RgbPicture& picture, const std::string& what) {
        const RgbPicture* source = &picture;
        if (picture.width != width_ || picture.height != height_) {
            if (!scale_) {
                throw CommandError(kExitFailed, what + " is " +
                                                    SizeText(picture.width, picture.height) +
                                                    ", the movie's frames are " +
                                                    SizeText(sourceWidth_, sourceHeight_) +
                                                    " (--scale fits every picture to the movie)");
            }
            scaled_ = ScalePicture(picture, width_, height_);
            source = &scaled_;
        }
        quantiser_.Quantise(width_, height_, source->rgb.data(),
                            3 * static_cast<std::size_t>(width_), pixels_.data());
        return pixels_.data();
    }

private:
    bool scale_;
    int sourceWidth_;
    int sourceHeight_;
    int width_;
    int height_;
    write::ColourQuantiser quantiser_;
    RgbPicture scaled_;
    std::vector<std::uint16_t> pixels_;
};

std::string Progress(int done, int expected) {
    if (expected > 0 && done <= expected) {
        return "Encoding " + ProgressBar(done, expected) + " " + std::to_string(done) + "/" +
               std::to_string(expected);
    }
    return "Encoding frame " + std::to_string(done);
}

}  // namespace

std::string RateText(write::FrameRate rate) {
    if (rate.seconds == 1) return std::to_string(rate.frames);
    if (rate.frames % rate.seconds == 0) return std::to_string(rate.frames / rate.seconds);
    char text[96];
    std::snprintf(text, sizeof text, "%.3f (%lld/%lld)",
                  static_cast<double>(rate.frames) / static_cast<double>(rate.seconds),
                  static_cast<long long>(rate.frames), static_cast<long long>(rate.seconds));
    return text;
}

void FitFrameSize(MovieLayout& layout) {
    if (layout.container == Container::Vdt) {
        layout.width = 128;
        layout.height = 120;
        return;
    }
    // Too large for the container: reduced, proportions kept.
    const double widest = layout.container == Container::Svd ? 65535.0 : 1e9;
    const double pixels = static_cast<double>(layout.width) * layout.height;
    const double maxPixels = std::numeric_limits<std::int32_t>::max() / 4;
    double factor = std::min(
        {1.0, widest / layout.width, widest / layout.height, std::sqrt(maxPixels / pixels)});
    if (factor < 1.0) {
        // A little below, so the rounding up to even below stays inside.
        factor *= 0.999;
        layout.width = std::max(1, static_cast<int>(layout.width * factor));
        layout.height = std::max(1, static_cast<int>(layout.height * factor));
    }
    if (layout.container == Container::Xvd) {
        layout.width += layout.width % 2;
        if (layout.storage == FrameStorage::Unpacked) layout.height += layout.height % 2;
    }
}

std::string EncodeOptionProblem(const EncodeRequest& request) {
    // Every size problem aside: the layout at a size the container takes.
    const bool vdt = request.container == Container::Vdt;
    return write::LayoutProblem(LayoutFor(request, vdt ? 128 : 2, vdt ? 120 : 2));
}

namespace {

// The layout the first picture and the request make, fitted when request.scale; refuses (with
// CommandError) a size the container cannot hold and a poster past the known frames.
MovieLayout PlanLayout(const EncodeRequest& request, const FrameInput& input,
                       const RgbPicture& picture) {
    MovieLayout layout = LayoutFor(request, picture.width, picture.height);
    if (!request.rate && input.rate()) layout.rate = *input.rate();
    layout.expectedFrames = input.expectedFrames();
    std::string problem = write::LayoutProblem(layout);
    if (!problem.empty() && request.scale) {
        FitFrameSize(layout);
        problem = write::LayoutProblem(layout);
    }
    if (!problem.empty()) {
        // The options passed on their own, so it is the size: --scale would fit it.
        throw CommandError(kExitFailed,
                           "Cannot encode " + input.name() + ": " + problem +
                               (request.scale ? "" : " (--scale fits the pictures to the movie)"));
    }
    if (request.posterFrame && input.expectedFrames() > 0 &&
        *request.posterFrame >= input.expectedFrames()) {
        throw CommandError(kExitFailed, "--poster " + std::to_string(*request.posterFrame) +
                                            ": there are only " +
                                            std::to_string(input.expectedFrames()) + " frames");
    }
    return layout;
}

struct Written {
    int frames = 0;
    std::int64_t storedBytes = 0;
};

// Writes every frame of input, picture being its first, and the poster into request.out.
Written WriteMovie(const EncodeRequest& request, FrameInput& input, RgbPicture& picture,
                   const MovieLayout& layout, Console& console) {
    FramePipeline pipeline(request, picture.width, picture.height, layout);
    Written written;
    try {
        // Written beside its name and put in place by close(): a failure leaves no movie and
        // keeps a file that was there.
        auto file = DiskFile::createReplacing(request.out);
        write::MovieFileWriter writer(*file, layout);
        do {
            const std::uint16_t* pixels = pipeline.Pixels(
                picture, "Frame " + std::to_string(written.frames) + " of " + input.name());
            writer.AddFrame(pixels);
            if (request.posterFrame && *request.posterFrame == written.frames) {
                writer.SetPoster(pixels);
            }
            ++written.frames;
            console.ShowProgress(Progress(written.frames, layout.expectedFrames));
        } while (input.Next(picture));
        if (request.posterFrame && *request.posterFrame >= written.frames) {
            throw CommandError(kExitFailed, "--poster " + std::to_string(*request.posterFrame) +
                                                ": there are only " +
                                                std::to_string(written.frames) + " frames");
        }
        if (!request.posterFrame && input.posterPicture()) {
            const std::string path = *input.posterPicture();
            writer.SetPoster(pipeline.Pixels(ReadPicture(path), "The poster \"" + path + "\""));
        }
        writer.Finish();
        file->close();
        written.storedBytes = writer.storedImageBytes();
    } catch (const write::MovieWriteError& error) {
        throw CommandError(kExitFailed, "Cannot write \"" + request.out + "\": " + error.what());
    }
    return written;
}

void PrintWritten(const EncodeRequest& request, const MovieLayout& layout,
                  const write::StoredTiming& timing, const Written& written) {
    std::printf("%s: %s, %d x %d, %d frames at %s a second, %s", request.out.c_str(),
                ContainerName(layout.container), layout.width, layout.height, written.frames,
                RateText(timing.stored).c_str(), StorageName(layout.storage));
    if (layout.storage != FrameStorage::Raw) {
        const double raw = 2.0 * layout.width * layout.height;
        const double average = static_cast<double>(written.storedBytes) / written.frames;
        std::printf("; frames average %.0f bytes, %.1f%% of a raw frame", average,
                    100.0 * average / raw);
    }
    std::printf("\n");
}

}  // namespace

void RunEncode(const EncodeRequest& request, Console& console) {
    const std::string optionProblem = EncodeOptionProblem(request);
    if (!optionProblem.empty()) throw CommandError(kExitUsage, "pelmora-cli: " + optionProblem);
    std::unique_ptr<FrameInput> input = OpenInput(request.inputs);
    RgbPicture picture;
    if (!input->Next(picture)) {
        throw CommandError(kExitFailed, input->name() + " holds no frames");
    }
    const MovieLayout layout = PlanLayout(request, *input, picture);
    const write::StoredTiming timing = write::TimingFor(layout);
    if (!timing.exact) {
        console.Message(std::string("pelmora-cli: ") + ContainerName(layout.container) +
                        " stores the time between frames in whole sixtieths of a second: " +
                        RateText(layout.rate) + " frames a second are stored as " +
                        RateText(timing.stored));
    }
    const Written written = WriteMovie(request, *input, picture, layout, console);
    console.ShowProgress("");
    PrintWritten(request, layout, timing, written);
}

}  // namespace pelmora::cli
