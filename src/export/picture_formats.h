#pragma once

// The picture formats that frames and posters are written in: each one's name, file extension
// and encoder, in one table that the command line's --format, its picture writers, the
// thumbnailer and the window's Save all read.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/file.h"

namespace pelmora {

// The viewer's picture as it lies in ImageBuffer: 24-bit rows of rowBytes bytes (blue, green,
// red, then zero padding), bottom row first, imageBytes bytes in all.
struct PictureShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowBytes = 0;
    std::int32_t imageBytes = 0;
};

// Writes pictures of one format. An encoder may keep buffers between pictures so that a run of
// frames allocates nothing after the first; it is not for two threads at once, so every thread
// that writes pictures makes its own.
class PictureEncoder {
public:
    virtual ~PictureEncoder() = default;
    // Writes the picture to a file just created for writing, then closes it. A failing write
    // or close throws IoError at that step.
    virtual void Write(File& file, const PictureShape& shape, const std::uint8_t* image) = 0;
};

struct PictureFormat {
    std::string_view name;       // as the command line names it: "bmp"
    std::string_view extension;  // of the files written, without the dot
    std::unique_ptr<PictureEncoder> (*MakeEncoder)();
};

// Every picture format, the default (BMP, byte for byte what the viewer's Save writes) first.
std::span<const PictureFormat> PictureFormats();

// The format of that name (lower case, as the table writes it); null when there is none.
const PictureFormat* FindPictureFormat(std::string_view name);

// The two formats that parts of the program ask for by kind: the window saves BMP, the
// thumbnailer writes PNG.
const PictureFormat& BmpPictureFormat();
const PictureFormat& PngPictureFormat();

}  // namespace pelmora
