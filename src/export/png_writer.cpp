#include "export/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELMORA_PNG_SSSE3 1
#endif

namespace pelmora {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kHeaderBytes = 33;    // the signature and the IHDR chunk
constexpr std::size_t kChunkOverhead = 12;  // a chunk's length, type and CRC
constexpr std::size_t kEndBytes = 12;       // the IEND chunk

// Deflate levels, measured on 640 x 480 camera footage, the same with strong noise and colour
// bars: filtered rows at 2 came out within 1.5% of level 6 in half the time; unfiltered rows
// need the lazy match search of 5 and up to beat zlib's default level on noisy pictures.
constexpr int kFilteredLevel = 2;
constexpr int kUnfilteredLevel = 6;

constexpr std::int32_t kSampleBands = 2;
constexpr std::int32_t kSampleRows = 4;

// When streaming: filtered rows deflated per call and compressed bytes per IDAT chunk.
constexpr std::size_t kStreamBandBytes = std::size_t{1} << 20;
constexpr std::size_t kStreamChunkBytes = std::size_t{1} << 20;

void StoreBe32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Completes the chunk at `at` whose length bytes of data already stand at at + 8: its length,
// its type and the CRC after the data. Returns the chunk's size.
std::size_t PutChunk(std::uint8_t* at, const char (&type)[5], std::size_t length) {
    StoreBe32(at, static_cast<std::uint32_t>(length));
    std::memcpy(at + 4, type, 4);
    StoreBe32(at + 8 + length, libdeflate_crc32(0, at + 4, 4 + length));
    return kChunkOverhead + length;
}

void PutHeader(std::uint8_t* at, std::int32_t width, std::int32_t height) {
    std::memcpy(at, kSignature.data(), kSignature.size());
    std::uint8_t* data = at + 16;
    StoreBe32(data, static_cast<std::uint32_t>(width));
    StoreBe32(data + 4, static_cast<std::uint32_t>(height));
    const std::uint8_t rest[] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive, progressive
    std::memcpy(data + 8, rest, sizeof rest);
    PutChunk(at + 8, "IHDR", 13);
}

std::size_t FilteredRowBytes(std::int32_t width) { return 1 + 3 * static_cast<std::size_t>(width); }

void CheckPicture(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                  std::int32_t rowBytes) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("PNG picture without pixels");
    if (std::int64_t{rowBytes} < 3 * std::int64_t{width} || image == nullptr) {
        throw std::invalid_argument("PNG picture rows shorter than its width");
    }
}

// The picture's rows, top row first, as the PNG numbers them.
struct Rows {
    const std::uint8_t* image;
    std::int32_t width;
    std::int32_t height;
    std::int32_t rowBytes;

    const std::uint8_t* At(std::int32_t y) const {
        return image +
               static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(rowBytes);
    }
};

#if PELMORA_PNG_SSSE3
// Five pixels from at, as red, green, blue, and the blue of a sixth.
__attribute__((target("ssse3"))) inline __m128i LoadRgb(const std::uint8_t* at) {
    const __m128i toRgb = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), toRgb);
}

// Filters the bytes from first on, five pixels a step, and returns where it stopped: the
// last 15 or fewer bytes are left for the plain loop. Each step stores 16 bytes, the last of
// which the next step (or the plain loop) writes again.
template <PngFilter filter>
__attribute__((target("ssse3"))) std::size_t FilterFiveAtATime(const std::uint8_t* row,
                                                               const std::uint8_t* above,
                                                               std::size_t first, std::size_t bytes,
                                                               std::uint8_t* out) {
    std::size_t i = first;
    for (; i + 16 <= bytes; i += 15) {
        __m128i result = LoadRgb(row + i);
        if constexpr (filter == PngFilter::Sub) result = _mm_sub_epi8(result, LoadRgb(row + i - 3));
        if constexpr (filter == PngFilter::Up) result = _mm_sub_epi8(result, LoadRgb(above + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
    return i;
}

std::size_t FilterFast(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                       std::size_t first, std::size_t bytes, std::uint8_t* out) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (!ssse3) return first;
    switch (filter) {
        case PngFilter::None:
            return FilterFiveAtATime<PngFilter::None>(row, above, first, bytes, out);
        case PngFilter::Sub:
            return FilterFiveAtATime<PngFilter::Sub>(row, above, first, bytes, out);
        case PngFilter::Up:
            return FilterFiveAtATime<PngFilter::Up>(row, above, first, bytes, out);
    }
    return first;
}
#else
std::size_t FilterFast(PngFilter, const std::uint8_t*, const std::uint8_t*, std::size_t first,
                       std::size_t, std::uint8_t*) {
    return first;
}
#endif

// Writes the filter type byte and the row filtered, its pixels turned from blue, green, red
// into the PNG's red, green, blue. Sub and Up work byte by byte on samples of the same colour,
// so they may read the picture's order and store the PNG's. above is null for the top row,
// whose row above counts as zeros: Up there stores the pixels as they are.
void FilterRow(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
               std::int32_t width, std::uint8_t* out) {
    *out++ = static_cast<std::uint8_t>(filter);
    const std::size_t bytes = 3 * static_cast<std::size_t>(width);
    if (filter == PngFilter::Up && above == nullptr) filter = PngFilter::None;
    std::size_t i = 0;
    if (filter == PngFilter::Sub) {  // the first pixel has none on its left
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        i = 3;
    }
    i = FilterFast(filter, row, above, i, bytes, out);
    for (; i < bytes; i += 3) {
        std::uint8_t red = row[i + 2], green = row[i + 1], blue = row[i];
        if (filter == PngFilter::Sub) {
            red = static_cast<std::uint8_t>(red - row[i - 1]);
            green = static_cast<std::uint8_t>(green - row[i - 2]);
            blue = static_cast<std::uint8_t>(blue - row[i - 3]);
        } else if (filter == PngFilter::Up) {
            red = static_cast<std::uint8_t>(red - above[i + 2]);
            green = static_cast<std::uint8_t>(green - above[i + 1]);
            blue = static_cast<std::uint8_t>(blue - above[i]);
        }
        out[i] = red;
        out[i + 1] = green;
        out[i + 2] = blue;
    }
}

// Filters count rows from first on into out, one after the other.
void FilterRows(const Rows& rows, PngFilter filter, std::int32_t first, std::int32_t count,
                std::uint8_t* out) {
    const std::size_t stride = FilteredRowBytes(rows.width);
    for (std::int32_t y = first; y < first + count; ++y) {
        FilterRow(filter, rows.At(y), y > 0 ? rows.At(y - 1) : nullptr, rows.width,
                  out + static_cast<std::size_t>(y - first) * stride);
    }
}

int LevelFor(PngFilter filter) {
    return filter == PngFilter::None ? kUnfilteredLevel : kFilteredLevel;
}

// zlib's stream, ended on every way out.
class DeflateStream {
public:
    explicit DeflateStream(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~DeflateStream() { deflateEnd(&stream_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream& operator*() { return stream_; }

private:
    z_stream stream_{};
};

}  // namespace

void PngWriter::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
}

PngWriter::PngWriter(std::size_t wholePictureLimit) : wholePictureLimit_(wholePictureLimit) {}

PngWriter::~PngWriter() = default;

std::uint8_t* PngWriter::Room(std::size_t at, std::size_t bytes) {
    // The buffer only grows: shrinking it to each file would have the next picture's growth
    // fill its compression bound with zeros again.
    if (encoded_.size() < at + bytes) encoded_.resize(std::max(at + bytes, 2 * encoded_.size()));
    encodedSize_ = at + bytes;
    return encoded_.data() + at;
}

libdeflate_compressor& PngWriter::CompressorFor(PngFilter filter) {
    Compressor& compressor =
        filter == PngFilter::None ? unfilteredCompressor_ : filteredCompressor_;
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(LevelFor(filter)));
        if (!compressor) throw std::bad_alloc();
    }
    return *compressor;
}

PngFilter PngWriter::ChooseFilter(const std::uint8_t* image, std::int32_t width,
                                  std::int32_t height, std::int32_t rowBytes) {
    CheckPicture(image, width, height, rowBytes);
    const Rows rows{image, width, height, rowBytes};
    const std::int32_t count = std::min(kSampleRows, height);
    const std::size_t bandBytes = static_cast<std::size_t>(count) * FilteredRowBytes(width);
    libdeflate_compressor& compressor = CompressorFor(PngFilter::Sub);
    const std::size_t bound = libdeflate_deflate_compress_bound(&compressor, bandBytes);
    scratch_.resize(bandBytes + bound);
    PngFilter best = PngFilter::None;
    std::size_t bestSize = std::numeric_limits<std::size_t>::max();
    for (const PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up}) {
        std::size_t size = 0;
        for (std::int32_t band = 0; band < kSampleBands; ++band) {
            const auto first = static_cast<std::int32_t>(std::int64_t{height - count} *
                                                         (2 * band + 1) / (2 * kSampleBands));
            FilterRows(rows, filter, first, count, scratch_.data());
            size += libdeflate_deflate_compress(&compressor, scratch_.data(), bandBytes,
                                                scratch_.data() + bandBytes, bound);
        }
        if (size < bestSize) {
            best = filter;
            bestSize = size;
        }
    }
    return best;
}

void PngWriter::EncodeWhole(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                            std::int32_t rowBytes, PngFilter filter) {
    const std::size_t total = static_cast<std::size_t>(height) * FilteredRowBytes(width);
    filtered_.resize(total);
    FilterRows(Rows{image, width, height, rowBytes}, filter, 0, height, filtered_.data());
    libdeflate_compressor& compressor = CompressorFor(filter);
    const std::size_t bound = libdeflate_zlib_compress_bound(&compressor, total);
    std::uint8_t* file = Room(0, kHeaderBytes + kChunkOverhead + bound + kEndBytes);
    PutHeader(file, width, height);
    std::uint8_t* idat = file + kHeaderBytes;
    // A buffer of the bound always holds the stream.
    const std::size_t compressed =
        libdeflate_zlib_compress(&compressor, filtered_.data(), total, idat + 8, bound);
    const std::size_t idatBytes = PutChunk(idat, "IDAT", compressed);
    PutChunk(idat + idatBytes, "IEND", 0);
    encodedSize_ = kHeaderBytes + idatBytes + kEndBytes;
}

void PngWriter::EncodeStreamed(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                               std::int32_t rowBytes, PngFilter filter) {
    const Rows rows{image, width, height, rowBytes};
    const std::size_t stride = FilteredRowBytes(width);
    const auto bandRows = static_cast<std::int32_t>(
        std::clamp<std::size_t>(kStreamBandBytes / stride, 1, static_cast<std::size_t>(height)));
    filtered_.resize(static_cast<std::size_t>(bandRows) * stride);
    scratch_.resize(kStreamChunkBytes);
    PutHeader(Room(0, kHeaderBytes), width, height);
    std::size_t pending = 0;  // compressed bytes in scratch_ not yet in a chunk
    const auto putIdat = [&] {
        std::uint8_t* chunk = Room(encodedSize_, kChunkOverhead + pending);
        std::memcpy(chunk + 8, scratch_.data(), pending);
        PutChunk(chunk, "IDAT", pending);
        pending = 0;
    };

    DeflateStream deflater(LevelFor(filter));
    z_stream& stream = *deflater;
    for (std::int32_t first = 0; first < height; first += bandRows) {
        const std::int32_t count = std::min(bandRows, height - first);
        FilterRows(rows, filter, first, count, filtered_.data());
        stream.next_in = filtered_.data();
        stream.avail_in = static_cast<uInt>(static_cast<std::size_t>(count) * stride);
        const bool last = first + count == height;
        int status = Z_OK;
        do {
            stream.next_out = scratch_.data() + pending;
            stream.avail_out = static_cast<uInt>(kStreamChunkBytes - pending);
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            pending = kStreamChunkBytes - stream.avail_out;
            if (pending == kStreamChunkBytes) putIdat();
        } while (stream.avail_in > 0 || (last && status != Z_STREAM_END));
    }
    if (pending > 0) putIdat();
    PutChunk(Room(encodedSize_, kEndBytes), "IEND", 0);
}

std::span<const std::uint8_t> PngWriter::Encode(const std::uint8_t* image, std::int32_t width,
                                                std::int32_t height, std::int32_t rowBytes) {
    const PngFilter filter = ChooseFilter(image, width, height, rowBytes);
    const std::uint64_t filteredBytes =
        static_cast<std::uint64_t>(height) * FilteredRowBytes(width);
    if (filteredBytes <= wholePictureLimit_) {
        EncodeWhole(image, width, height, rowBytes, filter);
    } else {
        EncodeStreamed(image, width, height, rowBytes, filter);
    }
    return {encoded_.data(), encodedSize_};
}

void PngWriter::Write(File& file, const std::uint8_t* image, std::int32_t width,
                      std::int32_t height, std::int32_t rowBytes) {
    const std::span<const std::uint8_t> bytes = Encode(image, width, height, rowBytes);
    file.write(bytes.data(), bytes.size());
    file.close();
}

}  // namespace pelmora
