#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decode/pixel_table.h"
#include "movie/movie_info.h"
#include "platform/file.h"

namespace pelmora {

// The raw poster read and converted a strip at a time, for a program that wants only a picture
// made from it (the thumbnailer): its memory follows the strip, never the poster, whatever
// frame size a header declares. A strip is a few whole rows, or a part of one row as wide as the
// rows may be. Each strip's pixels come out as ImageBuffer's would hold them: blue, green, red,
// converted through the same pixel table.
class PosterStrips {
public:
    // The most pixels a strip holds: 512 KiB of raw pixels.
    static constexpr std::int32_t kStripPixels = 256 * 1024;

    // Reads from file, whose header OpenHeader has taken as info.
    PosterStrips(File& file, const MovieInfo& info);

    // Reads and converts the next strip; false once the whole poster was read. Throws IoError.
    bool Next();

    // The strip read last: rows() rows top first from row(), each of width() pixels starting at
    // column column() (3 bytes each, no padding between pixels).
    std::int32_t row() const { return row_; }
    std::int32_t rows() const { return rows_; }
    std::int32_t column() const { return column_; }
    std::int32_t width() const { return width_; }
    // Strip row i (0 = the top one).
    const std::uint8_t* Pixels(std::int32_t i) const;

private:
    File& MovieFile_;
    const MovieInfo& info_;
    const PixelTable& pixels_;
    std::vector<std::uint8_t> raw_;
    std::vector<std::uint8_t> converted_;
    std::int32_t nextRow_ = 0;
    std::int32_t nextColumn_ = 0;
    std::int32_t row_ = 0;
    std::int32_t rows_ = 0;
    std::int32_t column_ = 0;
    std::int32_t width_ = 0;
    std::size_t convertedRowBytes_ = 0;
};

}  // namespace pelmora
