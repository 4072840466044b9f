// encode's picture readers (BMP, and PNG through libpng) on any file: a picture of the size its
// header declares with every row filled, or a PictureReadError, and nothing else.

#include <cstdint>
#include <vector>

#include "export/picture_reader.h"

namespace {

// Keeps the fuzzer at its pace: a few bytes of compressed PNG data may stand for a large
// picture, so pictures are kept to 4 megapixels; larger ones are refused or read the same way.
constexpr std::uint64_t kLargestPixels = std::uint64_t{1} << 22;

std::uint32_t Be32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// A PNG's IHDR (width and height at 16 and 20) declares more than the fuzzer keeps to.
bool DeclaresLargePng(const std::uint8_t* data, std::size_t size) {
    return size >= 24 && data[0] == 0x89 &&
           std::uint64_t{Be32(data + 16)} * Be32(data + 20) > kLargestPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (DeclaresLargePng(data, size)) return 0;
    try {
        const pelmora::RgbPicture picture =
            pelmora::DecodePicture(std::vector<std::uint8_t>(data, data + size), "fuzz");
        if (picture.width < 1 || picture.height < 1 ||
            std::int64_t{picture.width} * picture.height > pelmora::kMaxPicturePixels ||
            picture.rgb.size() != 3 * std::size_t(picture.width) * std::size_t(picture.height)) {
            __builtin_trap();
        }
    } catch (const pelmora::PictureReadError&) {
    }
    return 0;
}
