// The picture writers on pictures of any size and content, into memory: the BMP file must be
// the two headers and the rows exactly as given; the PNG must read back (with libpng's own
// reader) to the same pixels, pad bytes left out, whether compressed whole or streamed. One PNG
// writer serves every input, as one serves every frame of an export. A disk that fills up at
// any byte ends the write with IoError.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "export/bmp_writer.h"
#include "export/png_writer.h"
#include "platform/file.h"

namespace {

void Check(bool rule) {
    if (!rule) __builtin_trap();
}

// The PNG's pixels as blue, green, red rows, bottom row first, each rowBytes long.
std::vector<std::uint8_t> DecodeBottomUp(const std::vector<std::uint8_t>& png, int width,
                                         int height, int rowBytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Check(png_image_begin_read_from_memory(&image, png.data(), png.size()) != 0);
    Check(image.width == static_cast<png_uint_32>(width));
    Check(image.height == static_cast<png_uint_32>(height));
    image.format = PNG_FORMAT_BGR;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rowBytes) * height, 0);
    Check(png_image_finish_read(&image, nullptr, out.data(), -rowBytes, nullptr) != 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int width = 1 + data[0] % 96;
    const int height = 1 + data[1] % 64;
    const std::size_t fullAt = std::size_t{data[2]} << 4 | (data[3] >> 4);  // where the disk fills
    data += 4;
    size -= 4;
    const int rowBytes = (3 * width + 3) / 4 * 4;
    const int imageBytes = rowBytes * height;
    // The picture: the input's bytes over and over, pad bytes included (the writers must not
    // carry a pad byte into a pixel).
    std::vector<std::uint8_t> image(static_cast<std::size_t>(imageBytes), 0x5A);
    for (std::size_t i = 0; size > 0 && i < image.size(); ++i) image[i] = data[i % size];

    // BMP.
    pelmora::MemoryFile bmp({}, "picture.bmp");
    const pelmora::BmpFileHeader fileHeader = pelmora::MakeBmpFileHeader(imageBytes);
    const pelmora::BmpInfoHeader infoHeader = pelmora::MakeBmpInfoHeader(width, height);
    pelmora::WriteBmpFile(bmp, fileHeader, infoHeader, image.data(), imageBytes);
    Check(bmp.bytes().size() == 54 + image.size());
    Check(std::memcmp(bmp.bytes().data(), fileHeader.data(), 14) == 0);
    Check(std::memcmp(bmp.bytes().data() + 14, infoHeader.data(), 40) == 0);
    Check(std::memcmp(bmp.bytes().data() + 54, image.data(), image.size()) == 0);

    // PNG.
    static pelmora::PngWriter writer;
    pelmora::MemoryFile png({}, "picture.png");
    writer.Write(png, image.data(), width, height, rowBytes);
    std::vector<std::uint8_t> pixels = image;
    for (int row = 0; row < height; ++row) {
        for (int i = 3 * width; i < rowBytes; ++i) pixels[row * rowBytes + i] = 0;
    }
    Check(DecodeBottomUp(png.bytes(), width, height, rowBytes) == pixels);
    static pelmora::PngWriter streamingWriter(0);
    pelmora::MemoryFile streamed({}, "streamed.png");
    streamingWriter.Write(streamed, image.data(), width, height, rowBytes);
    Check(DecodeBottomUp(streamed.bytes(), width, height, rowBytes) == pixels);

    // Both again onto a disk that fills up.
    for (const bool asPng : {false, true}) {
        pelmora::MemoryFile full({}, "full");
        full.limitWrites(static_cast<std::int64_t>(fullAt));
        const std::size_t complete = asPng ? png.bytes().size() : bmp.bytes().size();
        try {
            if (asPng) {
                writer.Write(full, image.data(), width, height, rowBytes);
            } else {
                pelmora::WriteBmpFile(full, fileHeader, infoHeader, image.data(), imageBytes);
            }
            Check(fullAt >= complete);
        } catch (const pelmora::IoError&) {
            Check(fullAt < complete && full.bytes().size() == fullAt);
        }
    }
    return 0;
}
