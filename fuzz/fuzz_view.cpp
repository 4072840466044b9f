// Drawing into the view: the present geometry at random zooms, pixel aspects, picture, window
// and surface sizes and scroll positions, and the copy and the stretch on arbitrary rectangles,
// on every drawing path this processor has. Each drawing must stay inside the surface and give
// exactly the pixels of the plain drawing below, which works out every surface pixel on its own
// from the primitives' definitions in view_surface.h.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/present_geometry.h"
#include "view/view_surface.h"
#include "view/view_surface_paths.h"

namespace {

using namespace pelmora;

// Never produced by a drawing, which always sets the top byte: marks pixels left untouched.
constexpr std::uint32_t kUntouched = 0x00ABCDEF;

void Check(bool rule) {
    if (!rule) __builtin_trap();
}

// Reads the input front to back; past its end every value is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t Word() { return Byte() | Byte() << 8; }
    // -2^23 .. 2^23 - 1: far beyond any window, well inside int.
    int Coordinate() {
        const std::uint32_t bits = Word() | Byte() << 16;
        return static_cast<int>(bits) - (1 << 23);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Picture {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    std::vector<std::uint8_t> bytes;
    DibPicture Dib() const { return {bytes.data(), width, height, rowBytes}; }
    // The surface value of the pixel in bottom-up row row, column column.
    std::uint32_t At(long long column, long long row) const {
        const std::uint8_t* pixel = bytes.data() + row * rowBytes + column * 3;
        return 0xFF000000u | pixel[2] << 16 | pixel[1] << 8 | pixel[0];
    }
};

ViewSurface Surface(int width, int height, int originX, int originY) {
    ViewSurface surface;
    surface.Resize(width, height);
    surface.originX = originX;
    surface.originY = originY;
    surface.Fill(kUntouched);
    return surface;
}

void PlainCopy(ViewSurface& surface, int xDest, int yDest, int width, int height, int xSrc,
               int ySrc, int startScan, int numScans, const Picture& picture) {
    for (int sy = 0; sy < surface.height; ++sy) {
        for (int sx = 0; sx < surface.width; ++sx) {
            const long long dx = 0LL + surface.originX + sx - xDest;
            const long long dy = 0LL + surface.originY + sy - yDest;
            if (dx < 0 || dx >= width || dy < 0 || dy >= height) continue;
            const long long column = xSrc + dx;
            const long long row = 0LL + ySrc + height - 1 - dy;
            if (column < 0 || column >= picture.width || row < 0 || row >= picture.height ||
                row < startScan || row >= 0LL + startScan + numScans) {
                continue;
            }
            surface.pixels[static_cast<std::size_t>(sy) * surface.width + sx] =
                picture.At(column, row);
        }
    }
}

void PlainStretch(ViewSurface& surface, int xDest, int yDest, int destWidth, int destHeight,
                  int xSrc, int ySrc, int srcWidth, int srcHeight, const Picture& picture) {
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
    for (int sy = 0; sy < surface.height; ++sy) {
        for (int sx = 0; sx < surface.width; ++sx) {
            const double dx = 0.0 + surface.originX + sx - xDest;
            const double dy = 0.0 + surface.originY + sy - yDest;
            if (dx < 0 || dx >= destWidth || dy < 0 || dy >= destHeight) continue;
            const double column = xSrc + std::floor((dx + 0.5) * srcWidth / destWidth);
            const double fromTop = std::floor((dy + 0.5) * srcHeight / destHeight);
            const double row = 0.0 + ySrc + srcHeight - 1 - fromTop;
            if (column < 0 || column >= picture.width || row < 0 || row >= picture.height) {
                continue;
            }
            surface.pixels[static_cast<std::size_t>(sy) * surface.width + sx] =
                picture.At(static_cast<long long>(column), static_cast<long long>(row));
        }
    }
}

void CheckSame(const ViewSurface& drawn, const ViewSurface& plain) {
    Check(drawn.width == plain.width && drawn.height == plain.height);
    Check(drawn.pixels == plain.pixels);
}

// The window's drawing: PresentFrame's plan for a zoom, an aspect, the window's size and its
// scroll positions, drawn as the paint box draws it onto a surface the size of the view.
void PresentAndCompare(Input& input, const Picture& picture) {
    static const int kZooms[] = {1, 2, 3, 4, 8};
    const int zoom = kZooms[input.Byte() % 5];
    // Pixel aspects from 1/64 to 4 in steps of 1/64; 1.0 and 1.25 are the common ones.
    const double aspect = (1 + input.Byte()) / 64.0;
    const double scaleX = aspect * zoom;
    PresentInputs inputs;
    inputs.ScaleX = scaleX;
    inputs.ScaleY = zoom;
    inputs.paintBoxWidth = RoundHalfEven(picture.width * scaleX);
    inputs.paintBoxHeight = picture.height * zoom;
    inputs.scrollBoxWidth = 4 + static_cast<int>(input.Word() % 300);
    inputs.scrollBoxHeight = 4 + static_cast<int>(input.Word() % 300);
    inputs.horzPos = static_cast<int>(input.Word() % (inputs.paintBoxWidth + 1));
    inputs.vertPos = static_cast<int>(input.Word() % (inputs.paintBoxHeight + 1));
    const PresentPlan plan = PlanPresentFrame(inputs);
    // The surface: the view inside the border, or any other size now and then.
    int width = inputs.scrollBoxWidth - 4;
    int height = inputs.scrollBoxHeight - 4;
    if (input.Byte() % 4 == 0) {
        width = static_cast<int>(input.Byte());
        height = static_cast<int>(input.Byte());
    }
    ViewSurface plain = Surface(width, height, inputs.horzPos, inputs.vertPos);
    if (plan.stretch) {
        PlainStretch(plain, plan.destLeft, plan.destTop, plan.destWidth, plan.destHeight,
                     plan.srcLeft, plan.srcBottom, plan.srcWidth, plan.srcHeight, picture);
    } else {
        PlainCopy(plain, plan.destLeft, plan.destTop, plan.destWidth, plan.destHeight, plan.srcLeft,
                  plan.srcBottom, 0, plan.srcHeight, picture);
    }
    for (const KernelPath path : DibDrawingPaths()) {
        ViewSurface drawn = Surface(width, height, inputs.horzPos, inputs.vertPos);
        if (plan.stretch) {
            StretchDibToSurfaceOn(path, drawn, plan.destLeft, plan.destTop, plan.destWidth,
                                  plan.destHeight, plan.srcLeft, plan.srcBottom, plan.srcWidth,
                                  plan.srcHeight, picture.Dib());
        } else {
            CopyDibToSurfaceOn(path, drawn, plan.destLeft, plan.destTop, plan.destWidth,
                               plan.destHeight, plan.srcLeft, plan.srcBottom, 0, plan.srcHeight,
                               picture.Dib());
        }
        CheckSame(drawn, plain);
    }
    // At zoom 1 with no aspect the whole picture is copied in place.
    if (scaleX == 1.0) Check(!plan.stretch);
}

// The primitives on arbitrary rectangles, origins and scan lines.
void DrawAndCompare(Input& input, const Picture& picture) {
    const int width = static_cast<int>(input.Byte() % 160);
    const int height = static_cast<int>(input.Byte() % 160);
    const int originX = input.Coordinate() / 4096;
    const int originY = input.Coordinate() / 4096;
    const int xDest = input.Coordinate() / 4096, yDest = input.Coordinate() / 4096;
    int destWidth = input.Coordinate(), destHeight = input.Coordinate();
    if (input.Byte() % 2 == 0) {  // mostly sizes a window has
        destWidth /= 8192;
        destHeight /= 8192;
    }
    const int xSrc = input.Coordinate() / 8192, ySrc = input.Coordinate() / 8192;
    const int srcWidth = input.Coordinate() / 8192, srcHeight = input.Coordinate() / 8192;
    const int startScan = input.Coordinate() / 8192, numScans = input.Coordinate() / 8192;

    ViewSurface plainCopy = Surface(width, height, originX, originY);
    PlainCopy(plainCopy, xDest, yDest, destWidth, destHeight, xSrc, ySrc, startScan, numScans,
              picture);
    ViewSurface plainStretch = Surface(width, height, originX, originY);
    PlainStretch(plainStretch, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                 picture);
    for (const KernelPath path : DibDrawingPaths()) {
        ViewSurface copied = Surface(width, height, originX, originY);
        CopyDibToSurfaceOn(path, copied, xDest, yDest, destWidth, destHeight, xSrc, ySrc, startScan,
                           numScans, picture.Dib());
        CheckSame(copied, plainCopy);
        ViewSurface stretched = Surface(width, height, originX, originY);
        StretchDibToSurfaceOn(path, stretched, xDest, yDest, destWidth, destHeight, xSrc, ySrc,
                              srcWidth, srcHeight, picture.Dib());
        CheckSame(stretched, plainStretch);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const bool present = input.Byte() % 2 == 0;
    Picture picture;
    picture.width = 1 + static_cast<int>(input.Byte() % 64);
    picture.height = 1 + static_cast<int>(input.Byte() % 64);
    picture.rowBytes = (3 * picture.width + 3) / 4 * 4;
    picture.bytes.resize(static_cast<std::size_t>(picture.rowBytes) * picture.height);
    std::uint32_t noise = input.Word() + 1;
    for (std::uint8_t& byte : picture.bytes) {
        noise = noise * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(noise >> 24);
    }
    if (present) {
        PresentAndCompare(input, picture);
    } else {
        DrawAndCompare(input, picture);
    }
    return 0;
}
