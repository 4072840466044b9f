#pragma once

// From 24-bit colour to the 16-bit pixel of the movie formats.
//
// A pixel holds five bits of green, red and blue and one shared low bit that completes all
// three to six-bit levels (green = G * 2 + x, red = R * 2 + x, blue = B * 2 + x), and a level
// shows as the 8-bit value LevelTable[level] = round(level * 255 / 63). So the three levels of
// a pixel are all even or all odd. The quantiser picks, for each pixel, the parity and the three
// levels of that parity whose 8-bit values lie nearest the colour (least squared error, the even
// parity on a tie). A colour that some pixel shows comes back as exactly that pixel: a picture
// exported from a movie is quantised to the movie's own pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora::write {

enum class Dither {
    None,            // each pixel on its own: exact for pictures that came from a movie
    Ordered,         // an 8 x 8 threshold matrix: colours between pixels mix the pixels around
    ErrorDiffusion,  // the error of each colour passed on to the neighbours still to come
};

// The pixel nearest the colour.
std::uint16_t QuantiseColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The 8-bit red, green and blue that a pixel shows (the viewer's conversion).
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};
Colour ShownColour(std::uint16_t pixel);

// Quantises whole pictures; keeps its working rows between pictures of the same width, so a
// run of frames allocates once.
class ColourQuantiser {
public:
    explicit ColourQuantiser(Dither dither) : dither_(dither) {}

    // rgb: height rows of width pixels, three bytes each (red, green, blue), top row first,
    // each row rowBytes after the one before. pixels: width * height values, raster order.
    void Quantise(int width, int height, const std::uint8_t* rgb, std::size_t rowBytes,
                  std::uint16_t* pixels);

private:
    void QuantiseDiffused(int width, int height, const std::uint8_t* rgb, std::size_t rowBytes,
                          std::uint16_t* pixels);

    Dither dither_;
    // Error diffusion: per colour, the error owed to this row and to the next, in 1/16 units,
    // with one spare entry on each side.
    std::vector<int> errorThisRow_;
    std::vector<int> errorNextRow_;
};

}  // namespace pelmora::write
