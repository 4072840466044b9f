/*
 * Makes a movie file from a video, a folder of pictures or a list of pictures, and prints a line
 * about the result. RunEncode checks the options, opens the input and reads its first picture,
 * which settles the layout; WriteMovie then draws the remaining pictures one by one, passes them
 * through FramePipeline and hands them to the writer. The layout is shared by reference and may
 * change while writing, so the printed line describes what was stored and not what was planned.
 * The movie grows in a scratch file that takes its real name as the last step.
 */
#include "cli/encode_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/command_error.h"
#include "cli/encode_input.h"
#include "platform/file.h"
#include "session/movie_session.h"

namespace pelmora::cli {

namespace {

namespace fs = std::filesystem;
using write::FrameStorage;
using write::MovieLayout;
using write::PixelAspect;

const char* StorageName(FrameStorage storage) {
    switch (storage) {
        case FrameStorage::Raw:
            return "raw frames";
        case FrameStorage::Packed:
            return "packed codes";
        case FrameStorage::Unpacked:
            return "unpacked codes";
    }
    // Reached for a value outside the enumeration.
    return "?";
}

// The layout asked for, with the container's own settings where the request leaves them open.
MovieLayout LayoutFor(const EncodeRequest& request, int width, int height) {
    // The container's defaults come first, so that what the request sets replaces them.
    MovieLayout layout = write::ContainerDefaults(request.format);
    layout.width = width;
    layout.height = height;
    if (request.storage) layout.storage = *request.storage;
    if (request.aspect) layout.aspect = *request.aspect;
    // 30 frames a second is the last resort: PlanLayout puts the input's own rate in its place
    // when the request names none.
    layout.rate = request.rate.value_or(write::FrameRate{30, 1});
    layout.keyframeInterval = request.keyframeInterval;
    return layout;
}

// Decides what the inputs are, in this order: a single folder, pictures throughout, a single
// video. Anything else, such as two videos, is wrong usage.
std::unique_ptr<FrameInput> OpenInput(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code error;
        // With an error code exists() does not throw; a path whose status cannot be read gives
        // false and is reported as missing too.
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
        // This name goes into messages; a list of pictures is known by its first.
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
        // Points at the caller's picture when its size already fits, which saves a copy.
        const RgbPicture* source = &picture;
        if (picture.width != width_ || picture.height != height_) {
            if (!scale_) {
                // Without --scale the movie has the first picture's size, so this refuses a later
                // picture, or a poster, of another size. The size named is that of the first
                // picture.
                throw CommandError(kExitFailed, what + " is " +
                                                    SizeText(picture.width, picture.height) +
                                                    ", the movie's frames are " +
                                                    SizeText(sourceWidth_, sourceHeight_) +
                                                    " (--scale fits every picture to the movie)");
            }
            scaled_ = ScalePicture(picture, width_, height_);
            source = &scaled_;
        }
        // The rows lie close together at three bytes a pixel: a width of 320 gives a step of 960
        // bytes.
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

// A movie written under a hidden name beside its own, removed unless put in place.
struct ScratchMovie {
    explicit ScratchMovie(const std::string& name)
        : replacement(name), file(DiskFile::createForWriting(replacement.temporaryPath())) {}
    // The written file takes the movie's name.
    void Commit() {
        // Closed first, so that the movie's name goes to a file that is no longer being written.
        file->close();
        replacement.commit();
    }
    // Must stay declared before file: file is opened under the path that replacement gives, and
    // members are destroyed in reverse, so the file goes before the replacement that looks after
    // its name.
    FileReplacement replacement;
    std::unique_ptr<DiskFile> file;
};

// Stores the frames (and the poster) of the finished movie in from again through writer,
// decoded one after the other: the rest of a movie laid out anew or in other frames.
void CopyFrames(ScratchMovie& from, write::MovieFileWriter& writer) {
    // The writer of from must have finished it, since it is opened here as a complete movie. from
    // cannot be written to afterwards.
    from.file->close();
    std::string problems;
    auto movie =
        MovieSession::OpenWithPoster(DiskFile::openReadOnly(from.replacement.temporaryPath()),
                                     [&](const std::string& text) { problems += text; });
    if (!movie) throw write::MovieWriteError("the frames written cannot be read back: " + problems);
    const MovieInfo& info = movie->info();
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(info.FrameWidth) *
                                      static_cast<std::size_t>(info.FrameHeight));
    const auto values = [&](const std::uint8_t* bytes) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The high byte comes first: 0x12 and 0x34 make 0x1234. Each call fills the same
            // buffer, so a result lasts until the next one.
            pixels[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
        return pixels.data();
    };
    for (int n = 0; n <= info.LastFrame; ++n) {
        movie->source().ReadFrame(n);
        writer.AddFrame(values(movie->source().DecodedFrame()));
    }
    // The poster is carried over as well, because the frame chosen by --poster may have passed
    // before the movie is begun anew.
    movie->source().ReadPoster();
    writer.SetPoster(values(movie->buffers().ReadBuffer()));
}

// Refuses raw XVD frames that would pass the offsets' reach, before any is written.
void CheckRawSize(const MovieLayout& layout, int frames, const std::string& name) {
    if (write::ContainerOf(layout.format) != MovieContainer::Xvd ||
        layout.storage != FrameStorage::Raw)
        return;
    // Raw frames take two bytes a pixel, so 640 x 480 needs 614,400 bytes a frame and about 3,495
    // of them reach 2 GiB. A movie that ends exactly at the limit still passes.
    if (write::RawXvdBytes(layout, frames) <= kXvdOffsetLimit) return;
    throw CommandError(kExitFailed, "Cannot encode " + name + ": " + std::to_string(frames) +
                                        " raw frames of " + SizeText(layout.width, layout.height) +
                                        " pass the 2 GiB that XVD offsets reach");
}

// The bar is drawn while the count is within the expected number. An input that announces no
// number, or delivers more than it announced, gets the plain count, which also keeps ProgressBar
// from being asked for more than a full bar.
std::string Progress(int done, int expected) {
    if (expected > 0 && done <= expected) {
        return "Encoding " + ProgressBar(done, expected) + " " + std::to_string(done) + "/" +
               std::to_string(expected);
    }
    return "Encoding frame " + std::to_string(done);
}

}  // namespace

// Adds a tenth, rounded up, as room for an input that delivers more than it announced: 95 expected
// frames reserve 105. The result stays within kMaxFrames, and an unknown number reserves nothing.
int ReservedFrames(int expected) {
    if (expected <= 0) return 0;
    return std::min(write::kMaxFrames, expected + (expected + 9) / 10);
}

// One frame or one per cent may be missing, whichever is more: of 50 announced, 49 are enough and
// 48 are short; of 1000, 990 are enough and 989 are short. An unknown number cannot be short.
bool DeliveredShort(int expected, int received) {
    if (expected <= 0) return false;
    return received < expected - std::max(1.0, expected / 100.0);
}

// 60/2 gives "30" and 30000/1001 gives "29.970 (30000/1001)". rate.seconds must not be 0, as it
// divides.
std::string RateText(write::FrameRate rate) {
    if (rate.seconds == 1) return std::to_string(rate.frames);
    if (rate.frames % rate.seconds == 0) return std::to_string(rate.frames / rate.seconds);
    char text[96];
    std::snprintf(text, sizeof text, "%.3f (%lld/%lld)",
                  static_cast<double>(rate.frames) / static_cast<double>(rate.seconds),
                  static_cast<long long>(rate.frames), static_cast<long long>(rate.seconds));
    return text;
}

// The size is not known before a picture is read, so 0 x 0 stands in for it and AtAnyFrameSize
// takes it out of the question. PlanLayout builds on this check having passed.
std::string EncodeOptionProblem(const EncodeRequest& request) {
    // Every size problem aside.
    return write::LayoutProblem(write::AtAnyFrameSize(LayoutFor(request, 0, 0)));
}

namespace {

// The layout the first picture and the request make, fitted when request.scale; refuses (with
// CommandError) a size the container cannot hold and a poster past the known frames.
MovieLayout PlanLayout(const EncodeRequest& request, const FrameInput& input,
                       const RgbPicture& picture) {
    MovieLayout layout = LayoutFor(request, picture.width, picture.height);
    // The rate asked for wins over the input's, and the input's over the default from LayoutFor.
    if (!request.rate && input.rate()) layout.rate = *input.rate();
    const int expected = input.expectedFrames();
    if (write::ContainerOf(layout.format) == MovieContainer::Xvd)
        layout.expectedFrames = ReservedFrames(expected);
    std::string problem = write::LayoutProblem(layout);
    // The size is fitted when the layout was refused, and checked again; a size that the container
    // takes is left as it is, even with --scale.
    if (!problem.empty() && request.scale) {
        write::FitFrameSize(layout);
        problem = write::LayoutProblem(layout);
    }
    if (!problem.empty()) {
        // The options passed on their own, so it is the size: --scale would fit it.
        throw CommandError(kExitFailed,
                           "Cannot encode " + input.name() + ": " + problem +
                               (request.scale ? "" : " (--scale fits the pictures to the movie)"));
    }
    // Frames count from 0, so with 90 frames 89 is the last one allowed. When the number is
    // unknown, WriteMovie makes this check after the last frame.
    if (request.posterFrame && expected > 0 && *request.posterFrame >= expected) {
        throw CommandError(kExitFailed, "--poster " + std::to_string(*request.posterFrame) +
                                            ": there are only " + std::to_string(expected) +
                                            " frames");
    }
    CheckRawSize(layout, expected, input.name());
    return layout;
}

// storedBytes is the total over the images, from which PrintWritten takes the average.
struct Written {
    int frames = 0;
    std::int64_t storedBytes = 0;
};

// Writes every frame of input, picture being its first, and the poster into request.out. With
// request.autoCodes, layout turns to raw frames at the first frame that does not compress.
Written WriteMovie(const EncodeRequest& request, FrameInput& input, RgbPicture& picture,
                   MovieLayout& layout, Console& console) {
    // The pipeline's size is fixed here; layout may later change its storage and expectedFrames,
    // but not its width and height.
    FramePipeline pipeline(request, picture.width, picture.height, layout);
    const int expected = input.expectedFrames();
    Written written;
    try {
        // Written beside its name and put in place at the end: a failure leaves no movie and
        // keeps a file that was there.
        auto scratch = std::make_unique<ScratchMovie>(request.out);
        auto writer = std::make_unique<write::MovieFileWriter>(*scratch->file, layout);
        // A fresh movie of layout, holding the frames written so far.
        const auto startAgain = [&] {
            // Uses layout as it stands at the call, so changes to it have to be made before. The
            // old movie stays until its frames are copied, so the disk holds both for a while.
            auto next = std::make_unique<ScratchMovie>(request.out);
            auto nextWriter = std::make_unique<write::MovieFileWriter>(*next->file, layout);
            if (writer->frameCount() > 0) {
                // Finished first, because CopyFrames opens the file as a complete movie. With no
                // frames written there is nothing to copy.
                writer->Finish();
                CopyFrames(*scratch, *nextWriter);
            }
            scratch = std::move(next);
            writer = std::move(nextWriter);
        };
        // picture already holds the first frame, read by RunEncode, so the body runs before Next
        // is asked.
        do {
            const std::uint16_t* pixels = pipeline.Pixels(
                picture, "Frame " + std::to_string(written.frames) + " of " + input.name());
            try {
                writer->AddFrame(pixels);
            } catch (const write::MovieWriteError& error) {
                // Only a frame too large for its room leaves room to go on, in raw frames.
                const bool tooLarge =
                    layout.storage != FrameStorage::Raw && writer->frameCount() < write::kMaxFrames;
                // Raw storage is no help once the frame limit is reached or the frames are raw
                // already. Thrown again, the error reaches the outer handler, which adds the name
                // of the movie.
                if (!request.autoCodes || !tooLarge) throw;
                console.Message("pelmora-cli: " + std::string(error.what()) +
                                " (--codes auto: raw frames from here on)");
                layout.storage = FrameStorage::Raw;
                // The refused frame is not counted yet, hence the + 1: with 12 frames written and
                // no number announced, 13 are checked.
                CheckRawSize(layout, std::max(expected, written.frames + 1), input.name());
                // The frames before this one are stored again as raw too, since one movie has one
                // kind of storage. This switch happens once at most, as the storage is Raw from
                // now on.
                startAgain();
                writer->AddFrame(pixels);
            }
            // Compared before the count goes up, so written.frames is still this frame's index,
            // from 0. pixels stays valid because the pipeline has not been called since.
            if (request.posterFrame && *request.posterFrame == written.frames) {
                writer->SetPoster(pixels);
            }
            ++written.frames;
            console.ShowProgress(Progress(written.frames, expected));
        } while (input.Next(picture));
        // Thrown before Commit, so the scratch file is dropped and a movie already under that name
        // stays.
        if (DeliveredShort(expected, written.frames) && !request.allowShort) {
            throw CommandError(kExitFailed,
                               input.name() + " announced " + std::to_string(expected) +
                                   " frames and delivered " + std::to_string(written.frames) +
                                   "; no movie written (--allow-short keeps it)");
        }
        // Needed here for an input that announced no number, or one that --allow-short lets end
        // early.
        if (request.posterFrame && *request.posterFrame >= written.frames) {
            throw CommandError(kExitFailed, "--poster " + std::to_string(*request.posterFrame) +
                                                ": there are only " +
                                                std::to_string(written.frames) + " frames");
        }
        // A frame chosen by --poster takes precedence over the input's poster picture. That
        // picture goes through the same pipeline, so it has to match the size or be scaled.
        if (!request.posterFrame && input.posterPicture()) {
            const std::string path = *input.posterPicture();
            writer->SetPoster(pipeline.Pixels(ReadPicture(path), "The poster \"" + path + "\""));
        }
        if (write::ContainerOf(layout.format) == MovieContainer::Xvd &&
            written.frames > layout.expectedFrames) {
            // More frames than there was room for in the tables: the movie again, its tables
            // before the frames, so that it can be read front to back.
            CheckRawSize(layout, written.frames, input.name());
            // With 95 frames announced there is room for 105, and the 106th leads here. An input
            // that announces no number reserved none, so its XVD movie is written a second time.
            layout.expectedFrames = written.frames;
            startAgain();
        }
        // The order matters: the movie is completed, its size read, and the name taken last, so a
        // failure in any earlier step leaves the old file in place.
        writer->Finish();
        written.storedBytes = writer->storedImageBytes();
        scratch->Commit();
    } catch (const write::MovieWriteError& error) {
        throw CommandError(kExitFailed, "Cannot write \"" + request.out + "\": " + error.what());
    }
    return written;
}

void PrintWritten(const EncodeRequest& request, const MovieLayout& layout,
                  const write::StoredTiming& timing, const Written& written) {
    std::printf("%s: %s, %d x %d, %d frames at %s a second, %s", request.out.c_str(),
                FormatName(layout.format), layout.width, layout.height, written.frames,
                RateText(timing.stored).c_str(), StorageName(layout.storage));
    if (layout.storage != FrameStorage::Raw) {
        // A raw frame has two bytes a pixel: 320 x 240 makes 153,600 bytes, and an average of
        // 38,400 is shown as 25.0%. WriteMovie counts at least one frame, so the division below
        // has no zero.
        const double raw = 2.0 * layout.width * layout.height;
        const double average = static_cast<double>(written.storedBytes) / written.frames;
        std::printf("; frames average %.0f bytes, %.1f%% of a raw frame", average,
                    100.0 * average / raw);
    }
    std::printf("\n");
}

}  // namespace

void RunEncode(const EncodeRequest& request, Console& console) {
    // Checked before any input is opened, so a wrong option is reported as wrong usage even when
    // the files are missing as well.
    const std::string optionProblem = EncodeOptionProblem(request);
    if (!optionProblem.empty()) throw CommandError(kExitUsage, "pelmora-cli: " + optionProblem);
    std::unique_ptr<FrameInput> input = OpenInput(request.inputs);
    RgbPicture picture;
    if (!input->Next(picture)) {
        throw CommandError(kExitFailed, input->name() + " holds no frames");
    }
    MovieLayout layout = PlanLayout(request, *input, picture);
    // Can be taken before writing, since WriteMovie leaves the layout's rate alone.
    const write::StoredTiming timing = write::TimingFor(layout);
    if (!timing.exact) {
        console.Message(std::string("pelmora-cli: ") + FormatName(layout.format) +
                        " stores the time between frames in whole sixtieths of a second: " +
                        RateText(layout.rate) + " frames a second are stored as " +
                        RateText(timing.stored));
    }
    if (input->hasSound()) {
        console.Message("pelmora-cli: the sound of " + input->name() + " is not kept");
    }
    const Written written = WriteMovie(request, *input, picture, layout, console);
    // An empty line clears the progress line, so the report does not land behind it on a terminal.
    console.ShowProgress("");
    PrintWritten(request, layout, timing, written);
}

}  // namespace pelmora::cli
