/*
 * Holds a fixed table that ties each format's name and extension to a function making its encoder;
 * lookups hand out pointers into that table, and the encoders pass the picture on to the BMP or
 * PNG writer.
 */
#include "export/picture_formats.h"

#include <algorithm>
#include <array>

#include "export/bmp_writer.h"
#include "export/png_writer.h"

namespace pelmora {

namespace {

class BmpEncoder final : public PictureEncoder {
public:
    void Write(File& file, const PictureShape& shape, const std::uint8_t* image) override {
        WriteBmpFile(file, MakeBmpFileHeader(shape.imageBytes),
                     MakeBmpInfoHeader(shape.width, shape.height), image, shape.imageBytes);
    }
};

class PngEncoder final : public PictureEncoder {
public:
    void Write(File& file, const PictureShape& shape, const std::uint8_t* image) override {
        png_.Write(file, image, shape.width, shape.height, shape.rowBytes);
    }

private:
    // Kept across Write calls, so one encoder uses the same writer for a whole run of pictures.
    PngWriter png_;
};

template <class Encoder>
std::unique_ptr<PictureEncoder> Make() {
    return std::make_unique<Encoder>();
}

constexpr std::array kFormats = {
    PictureFormat{"bmp", "bmp", Make<BmpEncoder>},
    PictureFormat{"png", "png", Make<PngEncoder>},
};

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

const PictureFormat* FindPictureFormat(std::string_view name) {
    const auto found =
        std::find_if(kFormats.begin(), kFormats.end(),
                     [&](const PictureFormat& format) { return format.name == name; });
    // The table has static storage, so the pointer stays valid; the match is exact, and "BMP"
    // finds nothing.
    return found == kFormats.end() ? nullptr : &*found;
}

// Dereferenced without a null test, so the table must keep an entry named "bmp".
const PictureFormat& BmpPictureFormat() { return *FindPictureFormat("bmp"); }

const PictureFormat& PngPictureFormat() { return *FindPictureFormat("png"); }

}  // namespace pelmora
