#include "write/movie_file_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace pelmora::write {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kXvdHeaderBytes = 192;
constexpr int kVdtWidth = 128;
constexpr int kVdtHeight = 120;
constexpr std::int32_t kXvdRevision = 0x00020000;
constexpr std::int32_t kCompressed = 1;  // any value but 0 marks compressed frames

std::string Size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

void PutBe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 24);
    out[at + 1] = static_cast<std::uint8_t>(value >> 16);
    out[at + 2] = static_cast<std::uint8_t>(value >> 8);
    out[at + 3] = static_cast<std::uint8_t>(value);
}

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    PutBe32(out, out.size() - 4, value);
}

std::vector<std::uint8_t> Be32(std::int64_t value) {
    std::vector<std::uint8_t> bytes(4);
    PutBe32(bytes, 0, static_cast<std::uint32_t>(value));
    return bytes;
}

// The whole sixtieths of a second between frames nearest to seconds / frames, at least 1; of
// two equally near, the longer, whose rate lies nearer.
std::int64_t NearestPeriod(FrameRate rate) {
    const std::int64_t shorter = std::max<std::int64_t>(1, 60 * rate.seconds / rate.frames);
    const std::int64_t longer = shorter + 1;
    // |p / 60 - seconds / frames| compared as |p * frames - 60 * seconds|.
    const auto distance = [&](std::int64_t period) {
        const std::int64_t difference = period * rate.frames - 60 * rate.seconds;
        return difference < 0 ? -difference : difference;
    };
    return distance(longer) <= distance(shorter) ? longer : shorter;
}

FrameRate Reduced(FrameRate rate) {
    const std::int64_t divisor = std::gcd(rate.frames, rate.seconds);
    return {rate.frames / divisor, rate.seconds / divisor};
}

}  // namespace

std::string LayoutProblem(const MovieLayout& layout) {
    const int width = layout.width;
    const int height = layout.height;
    if (width < 1 || height < 1) return "a movie's frames are at least 1 x 1 pixels";
    if (static_cast<std::int64_t>(width) * height > kInt32Max / 4) {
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
    if (layout.shortSizeForm &&
        (layout.container != Container::Svd || width != 192 || height != 128)) {
        return "the short size field stands for SVD movies of 192 x 128 only";
    }
    switch (layout.container) {
        case Container::Vdt:
            if (width != kVdtWidth || height != kVdtHeight) {
                return "VDT movies are 128 x 120 pixels, not " + Size(width, height);
            }
            if (layout.aspect != PixelAspect::Wide) return "VDT pixels are always 1.25 wide";
            break;
        case Container::Svd:
            if (width > 0xFFFF || height > 0xFFFF) {
                return "SVD movies are at most 65535 x 65535 pixels, not " + Size(width, height);
            }
            if (layout.aspect != PixelAspect::Square) return "SVD pixels are always square";
            break;
        case Container::Xvd:
            if (width % 2 != 0) {
                return "XVD frame widths are even, not " + std::to_string(width);
            }
            if (layout.storage == FrameStorage::Unpacked && height % 2 != 0) {
                return "unpacked codes need an even frame height, not " + std::to_string(height);
            }
            break;
    }
    if (layout.container != Container::Xvd && layout.storage != FrameStorage::Raw) {
        return std::string(layout.container == Container::Vdt ? "VDT" : "SVD") +
               " movies hold raw frames only";
    }
    if (layout.container != Container::Xvd && 60 * rate.seconds / rate.frames >= kInt32Max) {
        return "the frame rate is too low for a period in sixtieths of a second";
    }
    return {};
}

StoredTiming TimingFor(const MovieLayout& layout) {
    StoredTiming timing;
    if (layout.container == Container::Xvd) {
        const FrameRate rate = Reduced(layout.rate);
        timing.timeScale = static_cast<std::int32_t>(rate.frames);
        timing.frameDuration = static_cast<std::int32_t>(rate.seconds);
        timing.stored = rate;
        return timing;
    }
    const std::int64_t period = NearestPeriod(layout.rate);
    timing.framePeriod = static_cast<std::int32_t>(period);
    timing.stored = Reduced({60, period});
    timing.exact = period * layout.rate.frames == 60 * layout.rate.seconds;
    return timing;
}

void StorePixels(const std::uint16_t* pixels, std::size_t count, std::vector<std::uint8_t>& bytes) {
    bytes.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(pixels[i]);
    }
}

MovieFileWriter::MovieFileWriter(File& file, const MovieLayout& layout)
    : file_(file), layout_(layout) {
    const std::string problem = LayoutProblem(layout);
    if (!problem.empty()) throw std::invalid_argument(problem);
    timing_ = TimingFor(layout);
    pixelCount_ = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
    if (layout.storage != FrameStorage::Raw) {
        encoder_ = std::make_unique<FrameEncoder>(
            layout.width, layout.height,
            layout.storage == FrameStorage::Packed ? CodeStorage::Packed : CodeStorage::Unpacked);
    }
    WriteHeader();
}

std::int64_t RawXvdBytes(const MovieLayout& layout, std::int64_t frames) {
    const std::int64_t frameBytes =
        2 * static_cast<std::int64_t>(layout.width) * static_cast<std::int64_t>(layout.height);
    const std::int64_t tableFrames = std::max<std::int64_t>(layout.expectedFrames, frames);
    return static_cast<std::int64_t>(kXvdHeaderBytes) + frameBytes + 8 * tableFrames +
           frames * frameBytes;
}

MovieFileWriter::~MovieFileWriter() = default;

// Everything before the first frame, with the poster still blank and the count 0.
void MovieFileWriter::WriteHeader() {
    const std::size_t posterBytes = 2 * pixelCount_;
    std::vector<std::uint8_t> header;
    if (layout_.container == Container::Xvd) {
        header.assign(kXvdHeaderBytes, 0);
        std::memcpy(header.data(), "XVDF", 4);
        posterOffset_ = kXvdHeaderBytes;
        tableOffset_ = posterOffset_ + static_cast<std::int64_t>(posterBytes);
        frameOffset_ = tableOffset_ + 8 * static_cast<std::int64_t>(layout_.expectedFrames);
        PutBe32(header, 136, kXvdRevision);
        PutBe32(header, 152, static_cast<std::uint32_t>(layout_.width));
        PutBe32(header, 156, static_cast<std::uint32_t>(layout_.height));
        PutBe32(header, 160, layout_.aspect == PixelAspect::Wide ? 1 : 0);
        PutBe32(header, 164, layout_.storage == FrameStorage::Raw ? 0 : kCompressed);
        PutBe32(header, 168, static_cast<std::uint32_t>(timing_.timeScale));
        PutBe32(header, 172, static_cast<std::uint32_t>(timing_.frameDuration));
        // Frame offset, table offset and count (140, 144, 148) are written by Finish.
        header.resize(static_cast<std::size_t>(frameOffset_), 0);
    } else {
        const bool vdt = layout_.container == Container::Vdt;
        const std::string magic = vdt ? "SiV\n" : "SjV\n";
        header.assign(magic.begin(), magic.end());
        if (vdt) {
            AppendBe32(header, static_cast<std::uint32_t>(posterBytes));
        } else if (layout_.shortSizeForm) {
            AppendBe32(header, 0x0000C000);  // YSize 0, XSize 49152: 192 * 128 * 2 bytes
        } else {
            AppendBe32(header, static_cast<std::uint32_t>(layout_.height) << 16 |
                                   static_cast<std::uint32_t>(layout_.width));
        }
        posterOffset_ = static_cast<std::int64_t>(header.size());
        header.resize(header.size() + posterBytes, 0);
        AppendBe32(header, 0);  // format block: not interpreted,
        AppendBe32(header, 0);  // Type 0 (raw),
        AppendBe32(header, 0);  // PcmSize 0 (no sound)
        AppendBe32(header, static_cast<std::uint32_t>(timing_.framePeriod));
        AppendBe32(header, 0);  // not interpreted
        countOffset_ = static_cast<std::int64_t>(header.size());
        AppendBe32(header, 0);  // FrameCount, written by Finish
        frameOffset_ = static_cast<std::int64_t>(header.size());
    }
    file_.seek(0);
    file_.write(header.data(), header.size());
    end_ = frameOffset_;
}

void MovieFileWriter::AddFrame(const std::uint16_t* pixels) {
    if (imageSizes_.size() >= static_cast<std::size_t>(kMaxFrames)) {
        throw MovieWriteError("a movie holds at most " + std::to_string(kMaxFrames) + " frames");
    }
    if (!posterSet_) SetPoster(pixels);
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
    end_ += static_cast<std::int64_t>(bytes_.size());
    storedImageBytes_ += static_cast<std::int64_t>(bytes_.size());
    imageSizes_.push_back(static_cast<std::int32_t>(bytes_.size()));
}

void MovieFileWriter::WriteCompressedFrame(const std::uint16_t* pixels) {
    const std::size_t number = imageSizes_.size();
    const int interval = layout_.keyframeInterval;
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
    previous_.assign(pixels, pixels + pixelCount_);
}

void MovieFileWriter::SetPoster(const std::uint16_t* pixels) {
    StorePixels(pixels, pixelCount_, bytes_);
    file_.seek(posterOffset_);
    file_.write(bytes_.data(), bytes_.size());
    posterSet_ = true;
}

void MovieFileWriter::WriteAt(std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
    file_.seek(offset);
    file_.write(bytes.data(), bytes.size());
}

void MovieFileWriter::Finish() {
    if (imageSizes_.empty()) throw MovieWriteError("a movie needs at least one frame");
    if (layout_.container == Container::Xvd) {
        FinishXvd();
    } else {
        FinishRawContainer();
    }
}

void MovieFileWriter::FinishRawContainer() { WriteAt(countOffset_, Be32(frameCount())); }

void MovieFileWriter::FinishXvd() {
    const std::size_t count = imageSizes_.size();
    std::int64_t tables = tableOffset_;
    if (count > static_cast<std::size_t>(layout_.expectedFrames)) tables = end_;
    // The header holds both offsets in 32 bits.
    if (tables > kInt32Max) {
        throw MovieWriteError(
            "the movie grew past the 2 GiB that XVD offsets reach; give the "
            "number of frames ahead or store fewer frames");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(8 * count);
    for (std::int32_t size : imageSizes_) AppendBe32(bytes, static_cast<std::uint32_t>(size));
    bytes.resize(8 * count, 0);  // the sound size table: no sound
    WriteAt(tables, bytes);
    std::vector<std::uint8_t> fields(12);
    PutBe32(fields, 0, static_cast<std::uint32_t>(frameOffset_));
    PutBe32(fields, 4, static_cast<std::uint32_t>(tables));
    PutBe32(fields, 8, static_cast<std::uint32_t>(count));
    WriteAt(140, fields);
}

}  // namespace pelmora::write
