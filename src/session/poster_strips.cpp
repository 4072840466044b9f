#include "session/poster_strips.h"

#include <algorithm>

namespace pelmora {

namespace {

// ConvertFrame's rows: 3 bytes a pixel, padded to a multiple of 4.
std::size_t ConvertedRowBytes(std::int32_t width) {
    return (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
}

// The table depends on nothing of a movie: built once for every poster.
const PixelTable& SharedPixelTable() {
    static const auto table = [] {
        auto built = std::make_unique<PixelTable>();
        BuildPixelTable(*built);
        return built;
    }();
    return *table;
}

}  // namespace

PosterStrips::PosterStrips(File& file, const MovieInfo& info)
    : MovieFile_(file), info_(info), pixels_(SharedPixelTable()) {
    // A poster smaller than a strip takes only its own size.
    const std::int32_t stripWidth = std::min(info.FrameWidth, kStripPixels);
    const std::int32_t stripRows =
        std::min(info.FrameHeight, std::max(1, kStripPixels / std::max(1, info.FrameWidth)));
    raw_.resize(2 * static_cast<std::size_t>(stripWidth) * static_cast<std::size_t>(stripRows));
    converted_.resize(ConvertedRowBytes(stripWidth) * static_cast<std::size_t>(stripRows));
}

bool PosterStrips::Next() {
    const std::int32_t width = info_.FrameWidth;
    if (nextRow_ >= info_.FrameHeight) return false;
    if (nextRow_ == 0 && nextColumn_ == 0) MovieFile_.seek(info_.PosterOffset);
    row_ = nextRow_;
    column_ = nextColumn_;
    if (width <= kStripPixels) {
        // Whole rows, as many as a strip holds.
        width_ = width;
        rows_ = std::min(kStripPixels / width, info_.FrameHeight - nextRow_);
        nextRow_ += rows_;
    } else {
        // A row wider than a strip comes in parts.
        width_ = std::min(kStripPixels, width - nextColumn_);
        rows_ = 1;
        nextColumn_ += width_;
        if (nextColumn_ == width) {
            nextColumn_ = 0;
            ++nextRow_;
        }
    }
    const std::size_t rawBytes =
        2 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows_);
    MovieFile_.read(raw_.data(), rawBytes);
    convertedRowBytes_ = ConvertedRowBytes(width_);
    ConvertFrame(width_, rows_, raw_.data(), converted_.data(), pixels_);
    return true;
}

const std::uint8_t* PosterStrips::Pixels(std::int32_t i) const {
    // ConvertFrame puts the top row last, as in a bottom-up bitmap.
    return converted_.data() + static_cast<std::size_t>(rows_ - 1 - i) * convertedRowBytes_;
}

}  // namespace pelmora
