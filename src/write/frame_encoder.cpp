#include "write/frame_encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "base/byte_writer.h"
#include "decode/frame_decoder.h"
#include "movie/movie_limits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora::write {

namespace {

// The longest run one run byte holds.
constexpr std::size_t kLongestRun = 16;

// Among codes that fit a whole piece: the unchanged pixel first, then the neighbours
// that ordinary pictures repeat most (left, above), then the rest.
constexpr std::array<std::uint8_t, 15> kPreference = {5,  15, 12, 4, 6, 2, 8, 14,
                                                      10, 11, 13, 1, 3, 7, 9};

std::uint8_t PreferredCode(std::uint16_t codes) {
    for (std::uint8_t code : kPreference) {
        if (codes >> code & 1) return code;
    }
    return 0;
}

// fits[p] |= bit where current[p] == source[p + offset], for p in first .. end - 1. Eight pixels
// at a time where SSE2 is there (every x86-64 processor).
void MarkCode(std::uint16_t* fits, const std::uint16_t* current, const std::uint16_t* source,
              std::ptrdiff_t offset, std::ptrdiff_t first, std::ptrdiff_t end, std::uint16_t bit) {
    std::ptrdiff_t p = first;
#if defined(__SSE2__)
    const __m128i bits = _mm_set1_epi16(static_cast<short>(bit));
    for (; p + 8 <= end; p += 8) {
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + p));
        const __m128i other =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (p + offset)));
        const __m128i marked = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fits + p));
        const __m128i equal = _mm_and_si128(_mm_cmpeq_epi16(own, other), bits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fits + p), _mm_or_si128(marked, equal));
    }
#endif
    for (; p < end; ++p) {
        if (current[p] == source[p + offset]) fits[p] = static_cast<std::uint16_t>(fits[p] | bit);
    }
}

}  // namespace

FrameEncoder::FrameEncoder(int width, int height, CodeStorage storage)
    : width_(width), height_(height), storage_(storage), pixelCount_(0) {
    if (width < 1 || height < 1) throw std::invalid_argument("a frame has at least one pixel");
    const auto count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (count > static_cast<std::uint64_t>(kLargestFramePixels)) {
        throw std::invalid_argument("the frame is too large");
    }
    if (count % 2 != 0) {
        throw std::invalid_argument("a compressed frame has an even number of pixels");
    }
    if (storage == CodeStorage::Unpacked && height % 2 != 0) {
        throw std::invalid_argument("unpacked codes need an even frame height");
    }
    pixelCount_ = static_cast<std::size_t>(count);
    fits_.resize(pixelCount_);
    codes_.resize(pixelCount_);
}

std::span<const std::uint8_t> FrameEncoder::Encode(const std::uint16_t* current,
                                                   const std::uint16_t* reference) {
    MarkFittingCodes(current, reference);
    ChooseCodes(current);
    stored_.clear();
    if (storage_ == CodeStorage::Packed) {
        StorePackedCodes();
    } else {
        StoreUnpackedCodes();
    }
    // The literals, big-endian, into room made once: two push_backs a literal took about a
    // quarter of the time of encoding a frame of new pixels.
    const std::size_t first = stored_.size();
    stored_.resize(first + 2 * literals_.size());
    std::uint8_t* at = stored_.data() + first;
    for (const std::uint16_t literal : literals_) {
        StoreBe16(at, literal);
        at += 2;
    }
    return stored_;
}

// Bit c of fits_[p] is set when code c gives pixel p its value and reads a pixel of the frame:
// p + delta[c] within 0 .. P - 1.
void FrameEncoder::MarkFittingCodes(const std::uint16_t* current, const std::uint16_t* reference) {
    std::fill(fits_.begin(), fits_.end(), 0);
    const DeltaTable delta = MakeDeltaTable(width_);
    const auto count = static_cast<std::ptrdiff_t>(pixelCount_);
    for (std::size_t code = reference ? 1 : 10; code < 16; ++code) {
        const std::uint16_t* source = code <= 9 ? reference : current;
        const std::ptrdiff_t offset = delta[code];
        // This frame's pixels are there only before p: in a frame one pixel wide, code 13
        // (up and right) would read p itself.
        if (code >= 10 && offset >= 0) continue;
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, -offset);
        const std::ptrdiff_t end = std::min<std::ptrdiff_t>(count, count - offset);
        MarkCode(fits_.data(), current, source, offset, first, end,
                 static_cast<std::uint16_t>(1u << code));
    }
}

// Each run byte covers 1 to 16 pixels that share a code, so the fewest run bytes is the fewest
// pieces of at most 16 pixels into which the frame splits with some code fitting every pixel of
// its piece (a pixel that no code fits counts as fitting only code 0, its literal). A piece
// that fits stays fitting when shortened, so taking at each start the longest piece that fits
// is the fewest: by induction, the k-th greedy piece ends no earlier than the k-th piece of any
// other split. Literals only where no code fits cost least too: a pixel stored as a literal
// although a code fits it costs two bytes, and taking it out of its run of literals splits that
// run into at most three, two run bytes at most.
void FrameEncoder::ChooseCodes(const std::uint16_t* current) {
    literals_.clear();
    std::size_t p = 0;
    while (p < pixelCount_) {
        if (fits_[p] == 0) {
            codes_[p] = 0;
            literals_.push_back(current[p]);
            ++p;
            continue;
        }
        // The codes that fit every pixel from p to end - 1, narrowed until none fits further or
        // the piece is as long as a run byte holds.
        std::uint16_t lasting = fits_[p];
        std::size_t end = p + 1;
        const std::size_t limit = std::min(pixelCount_, p + kLongestRun);
        while (end < limit && (lasting & fits_[end]) != 0) {
            lasting &= fits_[end];
            ++end;
        }
        std::fill(codes_.begin() + static_cast<std::ptrdiff_t>(p),
                  codes_.begin() + static_cast<std::ptrdiff_t>(end), PreferredCode(lasting));
        p = end;
    }
}

// Run bytes: code in the high nibble, repeat count - 1 in the low one. L must be even so that
// the literals start at 4 + L; an odd number of run bytes is made even by splitting a run in
// two, which always exists: the repeat counts add up to the even pixel count, so an odd number
// of runs cannot all be single codes.
void FrameEncoder::StorePackedCodes() {
    stored_.resize(4);
    std::size_t p = 0;
    while (p < pixelCount_) {
        const std::uint8_t code = codes_[p];
        std::size_t length = 1;
        while (length < kLongestRun && p + length < pixelCount_ && codes_[p + length] == code) {
            ++length;
        }
        stored_.push_back(static_cast<std::uint8_t>(code << 4 | (length - 1)));
        p += length;
    }
    if ((stored_.size() - 4) % 2 != 0) {
        auto longer = std::find_if(stored_.rbegin(), stored_.rend() - 4,
                                   [](std::uint8_t run) { return (run & 15) != 0; });
        // longer.base() - 1 is the run byte; its first code goes into a run byte of its own.
        const auto at = longer.base() - 1;
        *at = static_cast<std::uint8_t>(*at - 1);
        stored_.insert(at, static_cast<std::uint8_t>(*at & 0xF0));
    }
    const auto length = static_cast<std::uint32_t>(stored_.size() - 4);
    stored_[0] = static_cast<std::uint8_t>(length >> 24);
    stored_[1] = static_cast<std::uint8_t>(length >> 16);
    stored_[2] = static_cast<std::uint8_t>(length >> 8);
    stored_[3] = static_cast<std::uint8_t>(length);
}

void FrameEncoder::StoreUnpackedCodes() {
    stored_.assign(4, 0);
    for (std::size_t k = 0; k < pixelCount_ / 2; ++k) {
        stored_.push_back(static_cast<std::uint8_t>(codes_[2 * k] << 4 | codes_[2 * k + 1]));
    }
}

}  // namespace pelmora::write
