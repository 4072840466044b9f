#include "view/view_surface.h"

#include <algorithm>
#include <cstring>

namespace pelmora {

namespace {

// Half-open interval of 64-bit positions; every clip is an intersection of a few of these, done
// in 64 bits so that no sum of an int coordinate and an int size can overflow.
struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;

    Span Intersect(Span other) const {
        return {std::max(begin, other.begin), std::min(end, other.end)};
    }
    bool Empty() const { return begin >= end; }
};

std::uint32_t PixelAt(const std::uint8_t* bgr) {
    return 0xFF000000u | (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) |
           std::uint32_t{bgr[0]};
}

const std::uint8_t* PictureRow(const DibPicture& picture, std::int64_t bottomUpRow) {
    return picture.bits +
           static_cast<std::size_t>(bottomUpRow) * static_cast<std::size_t>(picture.rowBytes);
}

std::uint32_t* SurfaceRow(ViewSurface& surface, std::int64_t row) {
    return surface.pixels.data() +
           static_cast<std::size_t>(row) * static_cast<std::size_t>(surface.width);
}

bool PictureUsable(const DibPicture& picture) {
    return picture.bits != nullptr && picture.width > 0 && picture.height > 0 &&
           picture.rowBytes >= 3 * std::int64_t{picture.width};
}

// Walks floor((2i + 1) * source / (2 * dest)) for i = first, first + 1, ... with one division
// at the start and only additions afterwards: the sampling position of destination pixel i,
// taken at the pixel's centre. The products fit in 64 bits: (2i + 1) < 2^32, source < 2^31.
class SamplePositions {
public:
    SamplePositions(std::int64_t first, std::int64_t source, std::int64_t dest)
        : divisor_(2 * dest),
          stepWhole_((2 * source) / divisor_),
          stepRest_((2 * source) % divisor_) {
        const std::int64_t numerator = (2 * first + 1) * source;
        whole_ = numerator / divisor_;
        rest_ = numerator % divisor_;
    }

    std::int64_t Current() const { return whole_; }

    void Advance() {
        whole_ += stepWhole_;
        rest_ += stepRest_;
        if (rest_ >= divisor_) {
            rest_ -= divisor_;
            ++whole_;
        }
    }

private:
    std::int64_t divisor_;
    std::int64_t stepWhole_;
    std::int64_t stepRest_;
    std::int64_t whole_ = 0;
    std::int64_t rest_ = 0;
};

// The destination offsets (0 .. size - 1) that fall on the surface, which covers picture area
// positions origin .. origin + surfaceSize - 1.
Span VisibleOffsets(int destPosition, int size, int origin, int surfaceSize) {
    const Span rectangle{0, size};
    const Span surface{std::int64_t{origin} - destPosition,
                       std::int64_t{origin} - destPosition + surfaceSize};
    return rectangle.Intersect(surface);
}

}  // namespace

void ViewSurface::Resize(int newWidth, int newHeight) {
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    // std::vector keeps its storage when it shrinks, so only growth past the capacity allocates.
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    columnOffsets.reserve(static_cast<std::size_t>(width));
}

void ViewSurface::Fill(std::uint32_t colour) { std::fill(pixels.begin(), pixels.end(), colour); }

void CopyDibToSurface(ViewSurface& surface, int xDest, int yDest, int width, int height, int xSrc,
                      int ySrc, int startScan, int numScans, const DibPicture& picture) {
    if (width <= 0 || height <= 0 || numScans <= 0 || !PictureUsable(picture)) return;

    // Columns j of the rectangle: picture column xSrc + j, surface column xDest + j - originX.
    const Span columns = VisibleOffsets(xDest, width, surface.originX, surface.width)
                             .Intersect({-std::int64_t{xSrc}, picture.width - std::int64_t{xSrc}});
    // Rows i of the rectangle: bottom-up picture row ySrc + height - 1 - i, which must be one of
    // the picture's rows and one of the scan lines handed over.
    const Span available =
        Span{0, picture.height}.Intersect({startScan, std::int64_t{startScan} + numScans});
    const std::int64_t topRow = std::int64_t{ySrc} + height - 1;
    const Span rows = VisibleOffsets(yDest, height, surface.originY, surface.height)
                          .Intersect({topRow + 1 - available.end, topRow + 1 - available.begin});
    if (columns.Empty() || rows.Empty() || available.Empty()) return;

    const std::int64_t count = columns.end - columns.begin;
    const std::int64_t surfaceLeft = xDest + columns.begin - surface.originX;
    const std::size_t sourceLeft = static_cast<std::size_t>(xSrc + columns.begin) * 3;
    for (std::int64_t i = rows.begin; i < rows.end; ++i) {
        const std::uint8_t* source = PictureRow(picture, topRow - i) + sourceLeft;
        std::uint32_t* out = SurfaceRow(surface, yDest + i - surface.originY) + surfaceLeft;
        for (std::int64_t j = 0; j < count; ++j, source += 3) out[j] = PixelAt(source);
    }
}

void StretchDibToSurface(ViewSurface& surface, int xDest, int yDest, int destWidth, int destHeight,
                         int xSrc, int ySrc, int srcWidth, int srcHeight,
                         const DibPicture& picture) {
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 ||
        !PictureUsable(picture)) {
        return;
    }
    const Span columns = VisibleOffsets(xDest, destWidth, surface.originX, surface.width);
    const Span rows = VisibleOffsets(yDest, destHeight, surface.originY, surface.height);
    if (columns.Empty() || rows.Empty()) return;

    // One column map per call. The source column never decreases from one destination column to
    // the next, so the columns that land inside the picture are one run.
    std::vector<std::uint32_t>& offsets = surface.columnOffsets;
    offsets.clear();
    std::int64_t firstDrawn = columns.end;
    SamplePositions across(columns.begin, srcWidth, destWidth);
    for (std::int64_t dx = columns.begin; dx < columns.end; ++dx, across.Advance()) {
        const std::int64_t column = xSrc + across.Current();
        if (column < 0) continue;
        if (column >= picture.width) break;
        if (offsets.empty()) firstDrawn = dx;
        offsets.push_back(static_cast<std::uint32_t>(column * 3));
    }
    if (offsets.empty()) return;

    const std::size_t count = offsets.size();
    const std::int64_t surfaceLeft = xDest + firstDrawn - surface.originX;
    const std::int64_t topRow = std::int64_t{ySrc} + srcHeight - 1;
    const std::uint32_t* previous = nullptr;  // the last row drawn, while its source row repeats
    std::int64_t previousRow = -1;
    SamplePositions down(rows.begin, srcHeight, destHeight);
    for (std::int64_t dy = rows.begin; dy < rows.end; ++dy, down.Advance()) {
        const std::int64_t row = topRow - down.Current();
        if (row < 0 || row >= picture.height) {
            previous = nullptr;
            continue;
        }
        std::uint32_t* out = SurfaceRow(surface, yDest + dy - surface.originY) + surfaceLeft;
        if (previous != nullptr && row == previousRow) {
            std::memcpy(out, previous, count * sizeof(std::uint32_t));
        } else {
            const std::uint8_t* source = PictureRow(picture, row);
            for (std::size_t j = 0; j < count; ++j) out[j] = PixelAt(source + offsets[j]);
        }
        previous = out;
        previousRow = row;
    }
}

}  // namespace pelmora
