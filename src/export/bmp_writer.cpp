#include "export/bmp_writer.h"

#include <cstddef>
#include <stdexcept>

#include "movie/row_geometry.h"

namespace pelmora {

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kPixelDataOffset = kFileHeaderBytes + kInfoHeaderBytes;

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
    // The same 40 bytes as the movie's BitmapInfo: bottom-up, 24 bits, uncompressed.
    BmpInfoHeader header{};
    FillBitmapInfo(width, height, 24, header.data());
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
