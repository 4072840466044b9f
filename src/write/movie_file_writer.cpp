/*
 * Writes movies in three containers, from a layout and the pixels of one frame after another. The
 * free functions fill in, fit and check a MovieLayout and work out the timing its container can
 * store. The constructor refuses a bad layout, then writes a header whose poster is blank and
 * whose frame count is 0. Each AddFrame appends at end_ and records the stored size in
 * imageSizes_. Finish must come last, as it writes the real count and, for Xvd, the size tables
 * into the file.
 */
#include "write/movie_file_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>

#include "movie/movie_limits.h"
#include "movie/raw_movie_layout.h"
#include "movie/xvd_layout.h"

namespace pelmora::write {

namespace {

// Held in 64 bits, so that comparing it with the wide products and offsets below narrows neither
// side.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::string Size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Takes 64 bits so that an unsigned 32-bit size field fits; only the low 32 bits are stored.
std::array<std::uint8_t, 4> Be32(std::int64_t value) {
    std::array<std::uint8_t, 4> bytes;
    StoreBe32(bytes.data(), static_cast<std::uint32_t>(value));
    return bytes;
}

// The row of a format that has a container, or null.
const MovieFormatEntry* WrittenFormat(std::int32_t code) {
    const MovieFormatEntry* format = FindMovieFormat(code);
    return format != nullptr && format->container != MovieContainer::None ? format : nullptr;
}

// The whole sixtieths of a second between frames nearest to seconds / frames, at least 1; of
// two equally near, the longer, whose rate lies nearer.
std::int64_t NearestPeriod(FrameRate rate) {
    // The division rounds down, so the answer is shorter or the period after it. At 24 frames a
    // second, 60 / 24 gives 2; periods 2 and 3 both miss by 12 (48 and 72 against 60), and the tie
    // goes to 3, which is 20 frames a second rather than 30. At 100 the quotient is 0, raised to 1
    // because a period of 0 would be no time at all.
    const std::int64_t ticks = kFramePeriodsPerSecond;
    const std::int64_t shorter = std::max<std::int64_t>(1, ticks * rate.seconds / rate.frames);
    const std::int64_t longer = shorter + 1;
    // |p / ticks - seconds / frames| compared as |p * frames - ticks * seconds|.
    const auto distance = [&](std::int64_t period) {
        const std::int64_t difference = period * rate.frames - ticks * rate.seconds;
        return difference < 0 ? -difference : difference;
    };
    return distance(longer) <= distance(shorter) ? longer : shorter;
}

FrameRate Reduced(FrameRate rate) {
    // The divisor is 0 only when both terms are 0; LayoutProblem refuses terms below 1.
    const std::int64_t divisor = std::gcd(rate.frames, rate.seconds);
    return {rate.frames / divisor, rate.seconds / divisor};
}

// What the format's container asks of frame size, aspect and storage.
std::string ContainerProblem(const MovieFormatEntry& format, const MovieLayout& layout) {
    // An empty string means no problem. LayoutProblem calls this last, so the sides are known to
    // be positive and the rate's terms to lie within 32 bits, which the division by rate.frames
    // below needs.
    const int width = layout.width;
    const int height = layout.height;
    const std::string name = format.name;
    switch (format.container) {
        case MovieContainer::Vdt:
            if (width != kVdtWidth || height != kVdtHeight) {
                return name + " movies are " + Size(kVdtWidth, kVdtHeight) + " pixels, not " +
                       Size(width, height);
            }
            if (layout.aspect != PixelAspect::Wide) return name + " pixels are always 1.25 wide";
            break;
        case MovieContainer::Svd:
            if (width > kSvdLargestSide || height > kSvdLargestSide) {
                return name + " movies are at most " + Size(kSvdLargestSide, kSvdLargestSide) +
                       " pixels, not " + Size(width, height);
            }
            if (layout.aspect != PixelAspect::Square) return name + " pixels are always square";
            break;
        case MovieContainer::Xvd:
            // An even width makes the pixel count even at any height, which FrameEncoder demands
            // of compressed frames. Raw Xvd frames are held to the same rule.
            if (width % 2 != 0) {
                return name + " frame widths are even, not " + std::to_string(width);
            }
            if (layout.storage == FrameStorage::Unpacked && height % 2 != 0) {
                return "unpacked codes need an even frame height, not " + std::to_string(height);
            }
            // Leaves before the checks below the switch: Xvd may hold compressed frames, and it
            // stores the rate as a fraction instead of a period.
            return {};
        case MovieContainer::None:
            break;
    }
    // The two containers of a magic line hold raw frames with a period in sixtieths.
    if (layout.storage != FrameStorage::Raw) return name + " movies hold raw frames only";
    // The quotient is rounded down and NearestPeriod may choose the period one above it, so the
    // quotient must stay strictly below the 32-bit maximum for the stored period to fit.
    if (kFramePeriodsPerSecond * layout.rate.seconds / layout.rate.frames >= kInt32Max) {
        return "the frame rate is too low for a period in sixtieths of a second";
    }
    return {};
}

}  // namespace

// Returns the first problem found, or an empty string when the layout can be written. The order
// matters: the format is looked up before anything reads its container, and size and rate are
// proved positive and bounded before ContainerProblem calculates with them.
std::string LayoutProblem(const MovieLayout& layout) {
    const MovieFormatEntry* format = WrittenFormat(layout.format);
    if (format == nullptr) return "movies of this format cannot be written";
    const int width = layout.width;
    const int height = layout.height;
    if (width < 1 || height < 1) return "a movie's frames are at least 1 x 1 pixels";
    // One side is widened before multiplying, as the product of two ints could overflow.
    if (static_cast<std::int64_t>(width) * height > kLargestFramePixels) {
        return "frames of " + Size(width, height) + " pixels are too large for a movie";
    }
    const FrameRate rate = layout.rate;
    // Both terms at most 32 bits keep every product below in 64 bits.
    if (rate.frames < 1 || rate.seconds < 1 || rate.frames > kInt32Max ||
        rate.seconds > kInt32Max) {
        return "the frame rate must be a positive fraction of 32-bit numbers";
    }
    if (layout.keyframeInterval < 0) return "the keyframe interval cannot be negative";
    if (layout.expectedFrames < 0 || layout.expectedFrames > kMaxFrames) {
        return "a movie holds at most " + std::to_string(kMaxFrames) + " frames";
    }
    if (layout.shortSizeForm && (format->container != MovieContainer::Svd ||
                                 width != kSvdShortFormWidth || height != kSvdShortFormHeight)) {
        return "the short size field stands for SVD movies of " +
               Size(kSvdShortFormWidth, kSvdShortFormHeight) + " only";
    }
    return ContainerProblem(*format, layout);
}

// Gives None both for an unknown code and for a known format without a container, so callers need
// no separate test.
MovieContainer ContainerOf(std::int32_t format) {
    const MovieFormatEntry* row = WrittenFormat(format);
    return row != nullptr ? row->container : MovieContainer::None;
}

MovieLayout ContainerDefaults(std::int32_t format) {
    MovieLayout layout;
    layout.format = format;
    // A size of 0 x 0 fails LayoutProblem, so a caller that forgets to set the size is told
    // instead of getting a movie of some default size.
    layout.width = 0;
    layout.height = 0;
    const MovieContainer container = ContainerOf(format);
    layout.storage = container == MovieContainer::Xvd ? FrameStorage::Packed : FrameStorage::Raw;
    layout.aspect = container == MovieContainer::Vdt ? PixelAspect::Wide : PixelAspect::Square;
    return layout;
}

MovieLayout AtAnyFrameSize(MovieLayout layout) {
    const bool vdt = ContainerOf(layout.format) == MovieContainer::Vdt;
    // 2 x 2 meets the even width of Xvd and the even height of unpacked codes; a Vdt movie has
    // just the one size.
    layout.width = vdt ? kVdtWidth : 2;
    layout.height = vdt ? kVdtHeight : 2;
    return layout;
}

void FitFrameSize(MovieLayout& layout) {
    const MovieContainer container = ContainerOf(layout.format);
    if (container == MovieContainer::Vdt) {
        layout.width = kVdtWidth;
        layout.height = kVdtHeight;
        return;
    }
    // Too large for the container: reduced, proportions kept.
    const double widest = container == MovieContainer::Svd ? kSvdLargestSide : 1e9;
    const double pixels = static_cast<double>(layout.width) * layout.height;
    const double maxPixels = static_cast<double>(kLargestFramePixels);
    // The tightest limit decides. The pixel limit goes through a square root because both sides
    // shrink by the factor: a frame with four times the pixels allowed is halved each way. A side
    // of 0 divides to infinity, leaves the factor at 1 and stays 0, for LayoutProblem to refuse.
    double factor = std::min(
        {1.0, widest / layout.width, widest / layout.height, std::sqrt(maxPixels / pixels)});
    if (factor < 1.0) {
        // A little below, so the rounding up to even below stays inside.
        factor *= 0.999;
        // The conversion rounds down, which could take a short side to 0: 3 rows at a factor of
        // 0.2 come to 0.6, so they are kept at 1.
        layout.width = std::max(1, static_cast<int>(layout.width * factor));
        layout.height = std::max(1, static_cast<int>(layout.height * factor));
    }
    if (container == MovieContainer::Xvd) {
        // Comes after the reduction, which can itself produce odd sides. An odd side grows by one,
        // 641 to 642, and an even one stays as it is.
        layout.width += layout.width % 2;
        if (layout.storage == FrameStorage::Unpacked) layout.height += layout.height % 2;
    }
}

std::optional<std::int32_t> WrittenFormatNamed(std::string_view name) {
    const MovieFormatEntry* format = FindMovieFormatNamed(name);
    if (format == nullptr || format->container == MovieContainer::None) return std::nullopt;
    return format->code;
}

std::string WrittenFormatChoices() { return Listed(WrittenFormatNames(), "or"); }

// The casts to 32 bits rely on a layout that LayoutProblem accepts. Xvd keeps the fraction itself
// in lowest terms, so 30000 / 1001 is stored as scale 30000 and duration 1001.
StoredTiming TimingFor(const MovieLayout& layout) {
    StoredTiming timing;
    const MovieFormatEntry* format = WrittenFormat(layout.format);
    if (format != nullptr && format->container == MovieContainer::Xvd) {
        const FrameRate rate = Reduced(layout.rate);
        timing.timeScale = static_cast<std::int32_t>(rate.frames);
        timing.frameDuration = static_cast<std::int32_t>(rate.seconds);
        timing.stored = rate;
        return timing;
    }
    const std::int64_t period = NearestPeriod(layout.rate);
    timing.framePeriod = static_cast<std::int32_t>(period);
    // The rate that will really play, which may differ from the one asked for: 24 frames a second
    // gets period 3 and is stored as 20 / 1. It is not exact, since 3 * 24 is 72 and not 60; 15
    // gets period 4 and is exact, as 4 * 15 is 60.
    timing.stored = Reduced({kFramePeriodsPerSecond, period});
    timing.exact = period * layout.rate.frames == kFramePeriodsPerSecond * layout.rate.seconds;
    return timing;
}

void StorePixels(const std::uint16_t* pixels, std::size_t count, std::vector<std::uint8_t>& bytes) {
    // Replaces whatever the vector held; a buffer passed again for the same count needs no new
    // allocation.
    bytes.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) StoreBe16(bytes.data() + 2 * i, pixels[i]);
}

namespace {

// Runs in the constructor's initialiser list, so a bad layout throws before any byte reaches the
// file. The pointer can be dereferenced because LayoutProblem reports a format that is not found.
const MovieFormatEntry& CheckedFormat(const MovieLayout& layout) {
    const std::string problem = LayoutProblem(layout);
    if (!problem.empty()) throw std::invalid_argument(problem);
    return *FindMovieFormat(layout.format);
}

}  // namespace

MovieFileWriter::MovieFileWriter(File& file, const MovieLayout& layout)
    : file_(file), layout_(layout), format_(CheckedFormat(layout)) {
    timing_ = TimingFor(layout);
    pixelCount_ = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
    // For raw storage encoder_ stays null, and AddFrame chooses the way to store a frame by that.
    if (layout.storage != FrameStorage::Raw) {
        encoder_ = std::make_unique<FrameEncoder>(
            layout.width, layout.height,
            layout.storage == FrameStorage::Packed ? CodeStorage::Packed : CodeStorage::Unpacked);
    }
    // Must come last: the header is built from timing_ and pixelCount_.
    WriteHeader();
}

std::int64_t RawXvdBytes(const MovieLayout& layout, std::int64_t frames) {
    // The size of one raw frame, counted once for the poster and once for each frame: 2 x 2 pixels
    // and 3 frames give 8 and 24 bytes.
    const std::int64_t frameBytes =
        2 * static_cast<std::int64_t>(layout.width) * static_cast<std::int64_t>(layout.height);
    const std::int64_t tableFrames = std::max<std::int64_t>(layout.expectedFrames, frames);
    const auto tableBytes = static_cast<std::int64_t>(2 * kXvdTableEntryBytes);  // image, sound
    return static_cast<std::int64_t>(kXvdHeaderBytes) + frameBytes + tableBytes * tableFrames +
           frames * frameBytes;
}

// Does not call Finish: a writer destroyed without it leaves a file whose header still says 0
// frames.
MovieFileWriter::~MovieFileWriter() = default;

// The table offset is a parameter because FinishXvd may place the tables elsewhere than planned,
// while the frames stay at frameOffset_, which must be set before this is called.
XvdFileHeader MovieFileWriter::XvdHeader(std::int32_t frameCount, std::int64_t tableOffset) const {
    XvdFileHeader header;
    header.xfFrameOffset = static_cast<std::int32_t>(frameOffset_);
    header.xfTableOffset = static_cast<std::int32_t>(tableOffset);
    header.xfFrameCount = frameCount;
    header.xfXLength = layout_.width;
    header.xfYLength = layout_.height;
    header.xfAspectRatio = layout_.aspect == PixelAspect::Wide ? kXvdWidePixels : kXvdSquarePixels;
    // Packed and unpacked codes share one mode; the length at the start of each stored frame tells
    // them apart, being 0 for unpacked codes.
    header.xfCompressMode =
        layout_.storage == FrameStorage::Raw ? kXvdRawFrames : kXvdCompressedFrames;
    header.xfTimeScale = timing_.timeScale;
    header.xfFrameDuration = timing_.frameDuration;
    return header;
}

TimingBlock MovieFileWriter::Timing(std::int32_t frameCount) const {
    TimingBlock block;
    block.FramePeriod = timing_.framePeriod;
    block.FrameCount = frameCount;
    return block;
}

// Everything before the first frame, with the poster still blank and the count 0.
void MovieFileWriter::WriteHeader() {
    const std::size_t posterBytes = 2 * pixelCount_;
    std::vector<std::uint8_t> header;
    if (format_.container == MovieContainer::Xvd) {
        // Xvd order: poster, room for two tables of expectedFrames entries, frames. With
        // expectedFrames 0 there is no room, the frames follow the poster at once, and FinishXvd
        // puts the tables at the end.
        posterOffset_ = kXvdPosterOffset;
        tableOffset_ = posterOffset_ + static_cast<std::int64_t>(posterBytes);
        frameOffset_ = tableOffset_ +
                       2 * static_cast<std::int64_t>(kXvdTableEntryBytes) * layout_.expectedFrames;
        // The offsets and the count are written again by Finish.
        const XvdHeaderBytes fields = StoreXvdFileHeader(XvdHeader(0, 0), format_.signature);
        header.assign(fields.begin(), fields.end());
        // The zeros cover the poster and the table room, so the first frame already has its final
        // place.
        header.resize(static_cast<std::size_t>(frameOffset_), 0);
    } else {
        header.assign(format_.signature.begin(), format_.signature.end());
        header.push_back(kMagicLineEnd);
        // The meaning of this field depends on the container: the frame size for Svd, or a fixed
        // value in its short form, but the byte length of the poster for Vdt.
        std::uint32_t sizeField = SvdSizeField(layout_.width, layout_.height);
        if (format_.container == MovieContainer::Vdt) {
            sizeField = static_cast<std::uint32_t>(posterBytes);
        } else if (layout_.shortSizeForm) {
            sizeField = kSvdShortSizeField;
        }
        const auto size = Be32(sizeField);
        header.insert(header.end(), size.begin(), size.end());
        // Offsets are read off the growing header, since the signature before them differs from
        // format to format. SetPoster and FinishRawContainer later write at these places, so each
        // must be taken just before its block is added.
        posterOffset_ = static_cast<std::int64_t>(header.size());
        header.resize(header.size() + posterBytes, 0);
        const RawBlockBytes format = StoreFormatBlock(FormatBlock{});  // raw, no sound
        header.insert(header.end(), format.begin(), format.end());
        timingOffset_ = static_cast<std::int64_t>(header.size());
        const RawBlockBytes timing = StoreTimingBlock(Timing(0));
        header.insert(header.end(), timing.begin(), timing.end());
        frameOffset_ = static_cast<std::int64_t>(header.size());
    }
    file_.seek(0);
    file_.write(header.data(), header.size());
    end_ = frameOffset_;
}

void MovieFileWriter::AddFrame(const std::uint16_t* pixels) {
    // Checked before anything is written, so a refused frame leaves the file as it was.
    if (imageSizes_.size() >= static_cast<std::size_t>(kMaxFrames)) {
        throw MovieWriteError("a movie holds at most " + std::to_string(kMaxFrames) + " frames");
    }
    // The first frame becomes the poster unless the caller has set one already.
    if (!posterSet_) SetPoster(pixels);
    // SetPoster and WriteAt leave the file position elsewhere, so each frame finds its own place
    // from end_.
    file_.seek(end_);
    if (encoder_) {
        WriteCompressedFrame(pixels);
    } else {
        WriteRawFrame(pixels);
    }
}

void MovieFileWriter::WriteRawFrame(const std::uint16_t* pixels) {
    StorePixels(pixels, pixelCount_, bytes_);
    file_.write(bytes_.data(), bytes_.size());
    // Moves on only after the write has returned, so end_ covers complete frames.
    end_ += static_cast<std::int64_t>(bytes_.size());
    storedImageBytes_ += static_cast<std::int64_t>(bytes_.size());
    imageSizes_.push_back(static_cast<std::int32_t>(bytes_.size()));
}

void MovieFileWriter::WriteCompressedFrame(const std::uint16_t* pixels) {
    const std::size_t number = imageSizes_.size();
    const int interval = layout_.keyframeInterval;
    // Frame 0 has to be a keyframe, as previous_ is still empty then. An interval of 10 makes
    // frames 0, 10 and 20 keyframes; an interval of 0 makes frame 0 the only one.
    const bool keyframe =
        number == 0 || (interval > 0 && number % static_cast<std::size_t>(interval) == 0);
    const auto stored = encoder_->Encode(pixels, keyframe ? nullptr : previous_.data());
    // The viewer reads a frame into a buffer the size of a raw frame.
    if (stored.size() > 2 * pixelCount_) {
        throw MovieWriteError("frame " + std::to_string(number) + " does not compress: it takes " +
                              std::to_string(stored.size()) + " bytes, more than the " +
                              std::to_string(2 * pixelCount_) +
                              " of a raw frame; store the frames raw");
    }
    file_.write(stored.data(), stored.size());
    end_ += static_cast<std::int64_t>(stored.size());
    storedImageBytes_ += static_cast<std::int64_t>(stored.size());
    imageSizes_.push_back(static_cast<std::int32_t>(stored.size()));
    // A copy, so the caller may reuse its buffer. The encoding is lossless, so these are also the
    // pixels a decoder holds as its reference for the next frame.
    previous_.assign(pixels, pixels + pixelCount_);
}

void MovieFileWriter::SetPoster(const std::uint16_t* pixels) {
    // Uses the same working buffer as WriteRawFrame. The poster is exactly one raw frame long, so
    // it fills the room left in the header and may be set again at any time.
    StorePixels(pixels, pixelCount_, bytes_);
    file_.seek(posterOffset_);
    file_.write(bytes_.data(), bytes_.size());
    posterSet_ = true;
}

// Leaves end_ alone, so writing into the header does not move the place of the next frame.
void MovieFileWriter::WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
    file_.seek(offset);
    file_.write(bytes.data(), bytes.size());
}

void MovieFileWriter::Finish() {
    if (imageSizes_.empty()) throw MovieWriteError("a movie needs at least one frame");
    if (format_.container == MovieContainer::Xvd) {
        FinishXvd();
    } else {
        FinishRawContainer();
    }
}

void MovieFileWriter::FinishRawContainer() {
    // The frames have one fixed size and follow the header directly, so the count is all that is
    // still missing; the block is written whole, with the same period as before.
    WriteAt(timingOffset_, StoreTimingBlock(Timing(frameCount())));
}

void MovieFileWriter::FinishXvd() {
    const std::size_t count = imageSizes_.size();
    std::int64_t tables = tableOffset_;
    // More frames than expected do not fit the reserved room, where the tables would run into the
    // first frame. They go after the last frame instead, and the room stays zero. end_ does not
    // move, so a frame added later overwrites these tables and Finish must be called again.
    if (count > static_cast<std::size_t>(layout_.expectedFrames)) tables = end_;
    // The header holds both offsets in 32 bits.
    if (tables > kInt32Max) {
        throw MovieWriteError("the movie grew past the 2 GiB that " + std::string(format_.name) +
                              " offsets reach; give the number of frames ahead or store fewer "
                              "frames");
    }
    // The image size table, then the sound size table: no sound.
    std::vector<std::uint8_t> bytes(2 * kXvdTableEntryBytes * count, 0);
    ByteWriter writer(bytes);
    for (std::int32_t size : imageSizes_) writer.be32Signed(size);
    WriteAt(tables, bytes);
    // Written after the tables, so the header never gives a count and offset for tables that are
    // not yet in the file.
    WriteAt(0, StoreXvdFileHeader(XvdHeader(frameCount(), tables), format_.signature));
}

}  // namespace pelmora::write
