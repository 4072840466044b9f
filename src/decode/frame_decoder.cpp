#include "decode/frame_decoder.h"

#include <cstring>

namespace pelmora {

namespace {

std::size_t PixelCount(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

std::uint32_t ReadPackedLength(std::span<const std::uint8_t> frame) {
    return static_cast<std::uint32_t>(frame[0]) << 24 | static_cast<std::uint32_t>(frame[1]) << 16 |
           static_cast<std::uint32_t>(frame[2]) << 8 | frame[3];
}

// Where a frame's codes and literals are, once its first four bytes are known.
struct CodeLayout {
    const std::uint8_t* codeBytes = nullptr;
    std::size_t codedPixels = 0;  // pixels that have a code; the rest receive 00 00
    std::uint64_t literal = 0;    // offset of the first literal; may lie past the stored bytes
};

CodeLayout LocateCodes(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                       std::uint8_t* codes) {
    CodeLayout layout;
    if (frame.size() < 4) return layout;
    const std::uint32_t packedLength = ReadPackedLength(frame);
    if (packedLength != 0) {
        layout.codedPixels = ExpandCodes(width, height, frame, codes);
        layout.codeBytes = codes + 4;
        // 64-bit: L may be close to 4G. An odd L gives 3 + L.
        layout.literal = (std::uint64_t{4} + packedLength) & ~std::uint64_t{1};
    } else {
        const std::size_t codeBytes = PixelCount(width, height) / 2;
        const std::size_t stored = frame.size() - 4;
        layout.codedPixels = 2 * (stored < codeBytes ? stored : codeBytes);
        layout.codeBytes = frame.data() + 4;
        // (H / 2) * W rather than W * H / 2: for an odd height the literals start inside the
        // code bytes, as the format lays such frames out.
        layout.literal =
            4 + static_cast<std::uint64_t>(height / 2) * static_cast<std::uint64_t>(width);
    }
    return layout;
}

// The decode loop's state: for each code 1..15 the address of the neighbour of pixel 0 (inside
// the guard bands for the offsets MakeDeltaTable gives), so pixel p's source is base + 2p.
class PixelDecoder {
public:
    PixelDecoder(std::span<const std::uint8_t> frame, std::uint64_t literal, std::uint8_t* output,
                 const std::uint8_t* reference, const DeltaTable& delta)
        : frame_(frame.data()), frameSize_(frame.size()), literal_(literal), output_(output) {
        base_[0] = nullptr;
        for (std::size_t code = 1; code < 16; ++code) {
            const std::uint8_t* frameStart = code <= 9 ? reference : output;
            base_[code] = frameStart + static_cast<std::ptrdiff_t>(delta[code]) * 2;
        }
    }

    void Decode(unsigned code, std::size_t pixel) {
        std::uint8_t* out = output_ + 2 * pixel;
        std::uint16_t value = 0;
        if (code != 0) {
            std::memcpy(&value, base_[code] + 2 * pixel, 2);
        } else {
            if (literal_ + 2 <= frameSize_) std::memcpy(&value, frame_ + literal_, 2);
            literal_ += 2;
        }
        std::memcpy(out, &value, 2);
    }

private:
    const std::uint8_t* frame_;
    std::uint64_t frameSize_;
    std::uint64_t literal_;
    std::uint8_t* output_;
    const std::uint8_t* base_[16];
};

}  // namespace

DeltaTable MakeDeltaTable(std::int32_t frameWidth) {
    // 64-bit arithmetic and a modular narrowing keep absurd widths free of signed overflow.
    const std::int64_t w = frameWidth;
    const std::int64_t wide[16] = {0, -w - 1, -w,     -w + 1, -1, 0,      1,  w - 1,
                                   w, w + 1,  -2 * w, -w - 1, -w, -w + 1, -2, -1};
    DeltaTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int32_t>(wide[i]);
    return table;
}

// Whole pairs of equal codes are stored as bytes; only a run that starts or ends in the middle
// of a code byte touches a single nibble.
std::size_t ExpandCodes(std::int32_t width, std::int32_t height,
                        std::span<const std::uint8_t> frame, std::uint8_t* codes) {
    const std::size_t codeBytes = PixelCount(width, height) / 2;
    const std::size_t wanted = codeBytes * 2;
    std::memset(codes, 0, 4);
    std::uint8_t* out = codes + 4;

    std::size_t produced = 0;
    for (std::size_t position = 4; position < frame.size() && produced < wanted; ++position) {
        const auto value = static_cast<std::uint8_t>(frame[position] >> 4);
        std::size_t repeats = (frame[position] & 15u) + 1;
        if (repeats > wanted - produced) repeats = wanted - produced;
        if (produced % 2 != 0) {
            out[produced / 2] = static_cast<std::uint8_t>(out[produced / 2] | value);
            ++produced;
            --repeats;
        }
        const std::size_t pairs = repeats / 2;
        std::memset(out + produced / 2, value * 0x11, pairs);
        produced += pairs * 2;
        if (repeats % 2 != 0) {
            out[produced / 2] = static_cast<std::uint8_t>(value << 4);
            ++produced;
        }
    }
    const std::size_t touched = (produced + 1) / 2;
    std::memset(out + touched, 0, codeBytes - touched);
    return produced;
}

void DecodeFrame(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                 std::uint8_t* output, const std::uint8_t* reference, std::uint8_t* codes,
                 const DeltaTable& delta) {
    const std::size_t pixels = PixelCount(width, height);
    const CodeLayout layout = LocateCodes(width, height, frame, codes);
    PixelDecoder decoder(frame, layout.literal, output, reference, delta);

    const std::size_t wholeBytes = layout.codedPixels / 2;
    for (std::size_t k = 0; k < wholeBytes; ++k) {
        const std::uint8_t both = layout.codeBytes[k];
        decoder.Decode(both >> 4, 2 * k);
        decoder.Decode(both & 15u, 2 * k + 1);
    }
    if (layout.codedPixels % 2 != 0)
        decoder.Decode(layout.codeBytes[wholeBytes] >> 4, 2 * wholeBytes);

    std::memset(output + 2 * layout.codedPixels, 0, 2 * (pixels - layout.codedPixels));
}

}  // namespace pelmora
