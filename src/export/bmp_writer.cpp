#include "export/bmp_writer.h"

#include <cstddef>
#include <stdexcept>

namespace pelmora {

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kPixelDataOffset = kFileHeaderBytes + kInfoHeaderBytes;

template <std::size_t N>
void PutLe16(std::array<std::uint8_t, N>& header, std::size_t offset, std::uint16_t value) {
    header[offset] = static_cast<std::uint8_t>(value);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

template <std::size_t N>
void PutLe32(std::array<std::uint8_t, N>& header, std::size_t offset, std::uint32_t value) {
    header[offset] = static_cast<std::uint8_t>(value);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    header[offset + 2] = static_cast<std::uint8_t>(value >> 16);
    header[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

BmpFileHeader MakeBmpFileHeader(std::int32_t imageBytes) {
    if (imageBytes < 0) throw std::invalid_argument("negative BMP image size");
    BmpFileHeader header{};
    header[0] = 'B';
    header[1] = 'M';
    // Below 2^31 + 54, so the file size always fits the unsigned 32-bit field.
    PutLe32(header, 2, static_cast<std::uint32_t>(imageBytes) + kPixelDataOffset);
    PutLe32(header, 10, kPixelDataOffset);  // the two reserved words at 6 and 8 stay 0
    return header;
}

BmpInfoHeader MakeBmpInfoHeader(std::int32_t width, std::int32_t height) {
    BmpInfoHeader header{};
    PutLe32(header, 0, kInfoHeaderBytes);
    PutLe32(header, 4, static_cast<std::uint32_t>(width));
    PutLe32(header, 8, static_cast<std::uint32_t>(height));  // positive: bottom row first
    PutLe16(header, 12, 1);                                  // planes
    PutLe16(header, 14, 24);                                 // bits per pixel
    // Compression (BI_RGB), image size, both resolutions and both colour counts stay 0.
    return header;
}

void WriteBmpFile(File& file, const BmpFileHeader& fileHeader, const BmpInfoHeader& infoHeader,
                  const std::uint8_t* image, std::int32_t imageBytes) {
    if (imageBytes < 0 || (imageBytes > 0 && image == nullptr)) {
        throw std::invalid_argument("BMP image missing");
    }
    file.write(fileHeader.data(), fileHeader.size());
    file.write(infoHeader.data(), infoHeader.size());
    // The rows go out in one block straight from the picture, as they lie in memory.
    file.write(image, static_cast<std::size_t>(imageBytes));
    file.close();
}

}  // namespace pelmora
