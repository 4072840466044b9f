#pragma once

// The compressed-frame encoder: the stored form of a frame that the decoder expands to exactly
// the frame's pixels.
//
// Every pixel gets one of the sixteen codes: 0 (the next literal pixel), 1-9 (a pixel of the
// 3 x 3 neighbourhood in the reference frame) or 10-15 (a pixel of this frame decoded before it).
// The encoder first marks, for every pixel, the codes that would give it its own value, leaving
// out every code whose neighbour lies outside the frame, so no code it writes reads one. Then it
// splits the pixels into pieces of at most sixteen, one run byte each: from each pixel on, the
// longest piece that some code fits throughout, or a run of literals where no code fits. That
// gives the fewest run bytes and the fewest literals a frame can be stored with (the proof is
// beside ChooseCodes), so the smallest stored frame.
//
// Keyframes are encoded without a reference: codes 0 and 10-15 only, so they decode to the same
// pixels whatever the decoder holds as its reference.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelmora::write {

enum class CodeStorage { Packed, Unpacked };

class FrameEncoder {
public:
    // Throws std::invalid_argument when frames of this size cannot be stored compressed:
    // width or height below 1, an odd pixel count, more pixels than a frame can hold, or
    // unpacked codes with an odd height (the decoder looks for that frame's literals inside its
    // codes).
    FrameEncoder(int width, int height, CodeStorage storage);

    // The stored frame: L (big-endian; 0 for unpacked codes, else the even byte length of the
    // packed runs), the code stream and the literal pixels, big-endian. current and reference
    // hold width * height pixel values (v, green 15-11, red 10-6, blue 5-1, low bit 0);
    // reference null encodes a keyframe. The bytes stay valid until the next call. A frame
    // with many literals may be longer than the raw frame (width * height * 2 bytes).
    std::span<const std::uint8_t> Encode(const std::uint16_t* current,
                                         const std::uint16_t* reference);

    int width() const { return width_; }
    int height() const { return height_; }
    CodeStorage storage() const { return storage_; }

    // The codes chosen for the last frame encoded, one per pixel.
    const std::vector<std::uint8_t>& codes() const { return codes_; }

private:
    void MarkFittingCodes(const std::uint16_t* current, const std::uint16_t* reference);
    void ChooseCodes(const std::uint16_t* current);
    void StorePackedCodes();
    void StoreUnpackedCodes();

    int width_;
    int height_;
    CodeStorage storage_;
    std::size_t pixelCount_;
    std::vector<std::uint16_t> fits_;  // per pixel: bit c set when code c gives its value
    std::vector<std::uint8_t> codes_;  // per pixel: the code chosen
    std::vector<std::uint16_t> literals_;
    std::vector<std::uint8_t> stored_;
};

}  // namespace pelmora::write
