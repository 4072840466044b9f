#pragma once

#include <cstdint>
#include <vector>

namespace pelmora {

// The pixels of the part of the picture area that is in view, as 32-bit 0xFFRRGGBB values
// (the layout of QImage::Format_RGB32). The surface stands at (originX, originY) in picture
// area coordinates (the scroll positions), so a redraw costs the window's size, not the
// magnified picture's. Resize allocates only when the size grows past what it has.
//
// The pixels are the surface's own, or, after Attach, rows of someone else's picture (the
// window's own image, so that a paint draws the view straight into it).
struct ViewSurface {
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    std::vector<std::uint32_t> pixels;  // width * height, row after row, top row first
    // Set by Attach: the first pixel of the top row of the outside pixels drawn into instead of
    // pixels, and the distance from one row to the next in pixels. Null: the surface's own.
    std::uint32_t* attached = nullptr;
    std::ptrdiff_t attachedStride = 0;
    // Scratch of StretchDibToSurface: the byte offset in a picture row of the source pixel of
    // each drawn column. Reserved by Resize to the surface's width (a stretch never draws more
    // columns than that), so a redraw allocates nothing.
    std::vector<std::uint32_t> columnOffsets;

    // Negative sizes count as 0. Shrinking or keeping the size keeps the storage. Draws into
    // the surface's own pixels again.
    void Resize(int newWidth, int newHeight);
    // Draws into newHeight rows of newWidth pixels at bits, stride pixels apart (stride >=
    // newWidth), which the caller keeps alive until Resize or another Attach.
    void Attach(std::uint32_t* bits, int newWidth, int newHeight, std::ptrdiff_t stride);
    void Fill(std::uint32_t colour);
    std::uint32_t* Row(int y) {
        return attached != nullptr ? attached + y * attachedStride
                                   : pixels.data() + static_cast<std::size_t>(y) * width;
    }
    std::uint32_t At(int x, int y) const { return const_cast<ViewSurface*>(this)->Row(y)[x]; }
};

// A bottom-up 24-bit picture: height rows of rowBytes bytes, blue-green-red per pixel, the
// first row in memory being the bottom line of the picture.
// Invariant: width >= 0, height >= 0, rowBytes >= 3 * width, and bits holds height * rowBytes
// bytes (the whole picture, row 0 first, whatever scan lines a copy is told to use).
struct DibPicture {
    const std::uint8_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowBytes = 0;
};

// An unscaled copy of a bottom-up picture onto the picture area: the source rectangle
// (xSrc, ySrc, width, height) in bottom-up picture coordinates (ySrc counts rows up from the
// picture's bottom edge and names the rectangle's lowest row) lands with its top-left corner
// at (xDest, yDest) in picture area coordinates, so destination row i takes picture row
// ySrc + height - 1 - i. Scan lines (bottom-up rows) startScan .. startScan + numScans - 1 are
// the rows available. Clipped to the picture, the scan lines and the surface; what lies outside
// is not drawn. A width or height of 0 or less draws nothing.
void CopyDibToSurface(ViewSurface& surface, int xDest, int yDest, int width, int height, int xSrc,
                      int ySrc, int startScan, int numScans, const DibPicture& picture);

// A nearest-neighbour stretch of the source rectangle (bottom-up coordinates as above) onto the
// destination rectangle (picture area coordinates). Destination pixel (dx, dy) takes the source
// column xSrc + floor((dx + 0.5) * srcWidth / destWidth) and, counted from the rectangle's top
// row (ySrc + srcHeight - 1) downward, the row floor((dy + 0.5) * srcHeight / destHeight).
// Source pixels outside the picture and destination pixels outside the surface produce no
// drawing (the surface keeps what it had there). Sizes of 0 or less (mirroring) draw nothing.
void StretchDibToSurface(ViewSurface& surface, int xDest, int yDest, int destWidth, int destHeight,
                         int xSrc, int ySrc, int srcWidth, int srcHeight,
                         const DibPicture& picture);

}  // namespace pelmora
