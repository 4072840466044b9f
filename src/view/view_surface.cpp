#include "view/view_surface.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "view/view_surface_paths.h"

#if PELMORA_SSE41_KERNELS
#include <immintrin.h>
#endif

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
    return surface.Row(static_cast<int>(row));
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

// ---- Building surface rows from picture rows -------------------------------------------------
//
// A drawing builds each surface row it needs from one picture row: the copy takes a run of
// adjacent pixels, the stretch picks the pixel of each column through the column map. Every
// picture pixel is three bytes (blue, green, red); a surface pixel is 0xFFRRGGBB. The builders
// read a pixel with one 4-byte load (or one 16-byte load for four pixels) where that many bytes
// remain in the picture, and byte by byte at the picture's very end; readable is the number of
// picture bytes from the row's start on.

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Little-endian: a 4-byte load of blue, green, red and the next byte, with the top byte set.
std::uint32_t LoadPixel(const std::uint8_t* bgr) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t value;
        std::memcpy(&value, bgr, 4);
        return value | kOpaque;
    }
    return PixelAt(bgr);
}

// How many of the first count pixels at these byte offsets can be read with a load of
// loadBytes bytes (offsets never decrease, so those are a leading run).
template <typename OffsetAt>
std::size_t LoadableCount(std::size_t count, std::size_t readable, std::size_t loadBytes,
                          OffsetAt offsetAt) {
    while (count > 0 && offsetAt(count - 1) + loadBytes > readable) --count;
    return count;
}

void CopyRowPortable(const std::uint8_t* source, std::size_t count, std::uint32_t* out,
                     std::size_t readable) {
    const std::size_t loadable =
        LoadableCount(count, readable, 4, [](std::size_t j) { return 3 * j; });
    for (std::size_t j = 0; j < loadable; ++j) out[j] = LoadPixel(source + 3 * j);
    for (std::size_t j = loadable; j < count; ++j) out[j] = PixelAt(source + 3 * j);
}

// The column map as the portable builder reads it: the byte offset of each column's pixel.
bool PrepareColumnsPortable(std::uint32_t* /*offsets*/, std::size_t /*count*/) { return true; }

void GatherRowPortable(const std::uint8_t* row, const std::uint32_t* offsets, std::size_t count,
                       std::uint32_t* out, std::size_t readable) {
    const std::size_t loadable =
        LoadableCount(count, readable, 4, [offsets](std::size_t j) { return offsets[j]; });
    for (std::size_t j = 0; j < loadable; ++j) out[j] = LoadPixel(row + offsets[j]);
    for (std::size_t j = loadable; j < count; ++j) out[j] = PixelAt(row + offsets[j]);
}

// A stretch to exactly twice the width: out[2j] and out[2j + 1] both show the pixel at byte
// 3j of source (a last odd column shows it once).
void DoubleRowPortable(const std::uint8_t* source, std::size_t count, std::uint32_t* out,
                       std::size_t readable) {
    const std::size_t pixels = (count + 1) / 2;
    const std::size_t loadable =
        LoadableCount(pixels, readable, 4, [](std::size_t j) { return 3 * j; });
    for (std::size_t j = 0; j < pixels; ++j) {
        const std::uint32_t pixel =
            j < loadable ? LoadPixel(source + 3 * j) : PixelAt(source + 3 * j);
        out[2 * j] = pixel;
        if (2 * j + 1 < count) out[2 * j + 1] = pixel;
    }
}

#if PELMORA_SSE41_KERNELS
// Four pixels at a time by one byte shuffle of a 16-byte load: bytes 0-2 of each output pixel
// come from the picture, byte 3 is cleared by the shuffle and set by the OR.
//
// The stretch's column map in this form: for each group of four columns, entry 0 holds the
// byte offset of the group's first pixel (base) and entries 1-3 the shuffle's control bytes
// for pixels 1-3 (offset - base, + 1, + 2, then 0x80 for a zero byte); pixel 0's control bytes
// are always 00 01 02 80 and need no room. Columns after the last whole group keep plain
// offsets. A group's four pixels must lie within 16 bytes of its base, which holds at every
// scale from 1.25 up: the portable builder takes the rest.
constexpr std::uint32_t kFirstPixelControl = 0x80020100u;
constexpr std::size_t kWidestGroup = 13;  // offset of the group's last pixel from its base

// Four picture pixels, the first 12 bytes of a 16-byte load at bgr, as four surface pixels.
PELMORA_TARGET_SSE41 inline __m128i FourPixelsSse41(const std::uint8_t* bgr) {
    const __m128i control =
        _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    return _mm_or_si128(_mm_shuffle_epi8(loaded, control),
                        _mm_set1_epi32(static_cast<int>(kOpaque)));
}

PELMORA_TARGET_SSE41 void CopyRowSse41(const std::uint8_t* source,
                                                          std::size_t count, std::uint32_t* out,
                                                          std::size_t readable) {
    const std::size_t groups =
        LoadableCount(count / 4, readable, 16, [](std::size_t group) { return 12 * group; });
    for (std::size_t group = 0; group < groups; ++group) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * group),
                         FourPixelsSse41(source + 12 * group));
    }
    CopyRowPortable(source + 12 * groups, count - 4 * groups, out + 4 * groups,
                    readable - 12 * groups);
}

// Four picture pixels to eight surface pixels: the copy's four, then each pixel twice.
PELMORA_TARGET_SSE41 void DoubleRowSse41(const std::uint8_t* source,
                                                            std::size_t count, std::uint32_t* out,
                                                            std::size_t readable) {
    const std::size_t groups =
        LoadableCount(count / 8, readable, 16, [](std::size_t group) { return 12 * group; });
    for (std::size_t group = 0; group < groups; ++group) {
        const __m128i pixels = FourPixelsSse41(source + 12 * group);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * group),
                         _mm_unpacklo_epi32(pixels, pixels));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * group + 4),
                         _mm_unpackhi_epi32(pixels, pixels));
    }
    DoubleRowPortable(source + 12 * groups, count - 8 * groups, out + 8 * groups,
                      readable - 12 * groups);
}

bool PrepareColumnsSse41(std::uint32_t* offsets, std::size_t count) {
    const std::size_t groups = count / 4;
    for (std::size_t group = 0; group < groups; ++group) {
        if (offsets[4 * group + 3] - offsets[4 * group] > kWidestGroup) return false;
    }
    for (std::size_t group = 0; group < groups; ++group) {
        std::uint32_t* entry = offsets + 4 * group;
        const std::uint32_t base = entry[0];
        for (std::size_t k = 1; k < 4; ++k) {
            const std::uint32_t relative = entry[k] - base;
            entry[k] = relative | (relative + 1) << 8 | (relative + 2) << 16 | 0x80u << 24;
        }
    }
    return true;
}

PELMORA_TARGET_SSE41 void GatherRowSse41(const std::uint8_t* row,
                                                            const std::uint32_t* columns,
                                                            std::size_t count, std::uint32_t* out,
                                                            std::size_t readable) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    const std::size_t groups = count / 4;
    const std::size_t loadable = LoadableCount(
        groups, readable, 16, [columns](std::size_t group) { return columns[4 * group]; });
    for (std::size_t group = 0; group < loadable; ++group) {
        const __m128i entry =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 4 * group));
        const auto base = static_cast<std::uint32_t>(_mm_cvtsi128_si32(entry));
        const __m128i control = _mm_insert_epi32(entry, static_cast<int>(kFirstPixelControl), 0);
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * group),
                         _mm_or_si128(_mm_shuffle_epi8(bgr, control), opaque));
    }
    // The groups at the picture's very end, pixel by pixel from their control bytes.
    for (std::size_t group = loadable; group < groups; ++group) {
        const std::uint32_t* entry = columns + 4 * group;
        out[4 * group] = PixelAt(row + entry[0]);
        for (std::size_t k = 1; k < 4; ++k) {
            out[4 * group + k] = PixelAt(row + entry[0] + (entry[k] & 0xFF));
        }
    }
    GatherRowPortable(row, columns + 4 * groups, count - 4 * groups, out + 4 * groups, readable);
}
#endif

// The row builders of one path.
struct RowBuilders {
    void (*copyRow)(const std::uint8_t* source, std::size_t count, std::uint32_t* out,
                    std::size_t readable);
    // Rewrites the column map (byte offsets) into the form gatherRow reads, or returns false,
    // leaving it as it is, when this path cannot take it.
    bool (*prepareColumns)(std::uint32_t* offsets, std::size_t count);
    void (*gatherRow)(const std::uint8_t* row, const std::uint32_t* columns, std::size_t count,
                      std::uint32_t* out, std::size_t readable);
    // The stretch to twice the width, which takes no column map.
    void (*doubleRow)(const std::uint8_t* source, std::size_t count, std::uint32_t* out,
                      std::size_t readable);
};

constexpr RowBuilders kPortableBuilders = {CopyRowPortable, PrepareColumnsPortable,
                                           GatherRowPortable, DoubleRowPortable};
#if PELMORA_SSE41_KERNELS
constexpr RowBuilders kSse41Builders = {CopyRowSse41, PrepareColumnsSse41, GatherRowSse41,
                                        DoubleRowSse41};
#endif

const RowBuilders& BuildersFor(KernelPath path) {
#if PELMORA_SSE41_KERNELS
    if (path == KernelPath::Sse41) return kSse41Builders;
#endif
    (void)path;
    return kPortableBuilders;
}

std::size_t ReadableFrom(const DibPicture& picture, std::int64_t bottomUpRow) {
    return static_cast<std::size_t>(picture.height - bottomUpRow) *
           static_cast<std::size_t>(picture.rowBytes);
}

void CopyDib(const RowBuilders& builders, ViewSurface& surface, int xDest, int yDest, int width,
             int height, int xSrc, int ySrc, int startScan, int numScans,
             const DibPicture& picture) {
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

    const auto count = static_cast<std::size_t>(columns.end - columns.begin);
    const std::int64_t surfaceLeft = xDest + columns.begin - surface.originX;
    const std::size_t sourceLeft = static_cast<std::size_t>(xSrc + columns.begin) * 3;
    for (std::int64_t i = rows.begin; i < rows.end; ++i) {
        const std::int64_t row = topRow - i;
        builders.copyRow(PictureRow(picture, row) + sourceLeft, count,
                         SurfaceRow(surface, yDest + i - surface.originY) + surfaceLeft,
                         ReadableFrom(picture, row) - sourceLeft);
    }
}

// 0 or 1 where the column map shows every picture pixel in two columns side by side, from the
// map's first pixel on (1: its first column is the second of a pair), otherwise -1.
int DoublingPhase(const std::uint32_t* offsets, std::size_t count) {
    if (count < 2) return -1;
    const std::size_t phase = offsets[0] == offsets[1] ? 0 : 1;
    for (std::size_t j = 0; j < count; ++j) {
        if (offsets[j] != offsets[0] + 3 * ((j + phase) / 2)) return -1;
    }
    return static_cast<int>(phase);
}

void StretchDib(const RowBuilders& builders, ViewSurface& surface, int xDest, int yDest,
                int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth, int srcHeight,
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
    // Twice the width (zoom 2 at square pixels) needs no column map; any other scale gathers
    // each column's pixel through it.
    const int doublingPhase = DoublingPhase(offsets.data(), count);
    const std::uint32_t firstOffset = offsets.front();
    const auto gatherRow = doublingPhase < 0 && builders.prepareColumns(offsets.data(), count)
                               ? builders.gatherRow
                               : kPortableBuilders.gatherRow;
    const auto buildRow = [&](const std::uint8_t* row, std::uint32_t* out, std::size_t readable) {
        if (doublingPhase < 0) {
            gatherRow(row, offsets.data(), count, out, readable);
            return;
        }
        const std::uint8_t* source = row + firstOffset;
        std::size_t left = readable - firstOffset;
        std::size_t columns = count;
        if (doublingPhase == 1) {  // the first column shows the second half of its pixel
            *out++ = PixelAt(source);
            source += 3;
            left -= 3;
            --columns;
        }
        builders.doubleRow(source, columns, out, left);
    };

    // Each source row is built once; the surface rows that repeat it copy the row above.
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
            buildRow(PictureRow(picture, row), out, ReadableFrom(picture, row));
        }
        previous = out;
        previousRow = row;
    }
}

const RowBuilders& BestBuilders() {
    static const RowBuilders& builders = BuildersFor(DibDrawingPaths().back());
    return builders;
}

}  // namespace

void ViewSurface::Resize(int newWidth, int newHeight) {
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    // std::vector keeps its storage when it shrinks, so only growth past the capacity allocates.
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    columnOffsets.reserve(static_cast<std::size_t>(width));
    attached = nullptr;
    attachedStride = 0;
}

void ViewSurface::Attach(std::uint32_t* bits, int newWidth, int newHeight, std::ptrdiff_t stride) {
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    columnOffsets.reserve(static_cast<std::size_t>(width));
    attached = bits;
    attachedStride = stride;
}

// A fill goes at the speed of a copy: one row's worth of pixels one by one, the other rows as
// copies of it.
void ViewSurface::Fill(std::uint32_t colour) {
    if (width <= 0 || height <= 0) return;
    const std::uint32_t* first = Row(0);
    std::fill(Row(0), Row(0) + width, colour);
    for (int y = 1; y < height; ++y) {
        std::memcpy(Row(y), first, static_cast<std::size_t>(width) * sizeof(colour));
    }
}

std::span<const KernelPath> DibDrawingPaths() { return PortableAndSse41Paths(); }

void CopyDibToSurfaceOn(KernelPath path, ViewSurface& surface, int xDest, int yDest, int width,
                        int height, int xSrc, int ySrc, int startScan, int numScans,
                        const DibPicture& picture) {
    CopyDib(BuildersFor(path), surface, xDest, yDest, width, height, xSrc, ySrc, startScan,
            numScans, picture);
}

void StretchDibToSurfaceOn(KernelPath path, ViewSurface& surface, int xDest, int yDest,
                           int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                           int srcHeight, const DibPicture& picture) {
    StretchDib(BuildersFor(path), surface, xDest, yDest, destWidth, destHeight, xSrc, ySrc,
               srcWidth, srcHeight, picture);
}

void CopyDibToSurface(ViewSurface& surface, int xDest, int yDest, int width, int height, int xSrc,
                      int ySrc, int startScan, int numScans, const DibPicture& picture) {
    CopyDib(BestBuilders(), surface, xDest, yDest, width, height, xSrc, ySrc, startScan, numScans,
            picture);
}

void StretchDibToSurface(ViewSurface& surface, int xDest, int yDest, int destWidth, int destHeight,
                         int xSrc, int ySrc, int srcWidth, int srcHeight,
                         const DibPicture& picture) {
    StretchDib(BestBuilders(), surface, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
               srcHeight, picture);
}

}  // namespace pelmora
