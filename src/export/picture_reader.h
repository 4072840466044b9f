#pragma once

// Pictures read in: the BMP and PNG files that movies are made of.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmora {

// A 24-bit picture: rows of width pixels (red, green, blue), top row first, without padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// A picture that cannot be read; the text names the file and what is wrong with it.
class PictureReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most pixels a picture read may have: as many as the largest movie frame (two bytes per
// pixel, 32-bit sizes, four bytes per pixel in the viewer's working buffers).
inline constexpr std::int64_t kMaxPicturePixels = 0x7FFFFFFF / 4;

// Reads a BMP (uncompressed, 24 or 32 bits per pixel, rows bottom-up or top-down) or a PNG
// (any colour type and depth; transparency is dropped, 16-bit samples keep their high byte)
// by its first bytes. Memory for the pixels is taken as decoded rows arrive, so a header that
// declares a huge picture costs nothing until its rows are there. Throws PictureReadError.
RgbPicture ReadPicture(const std::string& path);

// ReadPicture on the bytes of a file already read; name stands for the file in messages.
RgbPicture DecodePicture(const std::vector<std::uint8_t>& bytes, const std::string& name);

// True when the file starts like a BMP or a PNG picture.
bool LooksLikePicture(const std::string& path);

// The file extensions of the pictures ReadPicture takes, lower case with the dot.
bool IsPictureExtension(const std::string& lowerCaseExtension);

}  // namespace pelmora
