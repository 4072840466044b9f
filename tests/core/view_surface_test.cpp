#include "view/view_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "view/present_geometry.h"
#include "view/view_surface_paths.h"

namespace pelmora {
namespace {

// Never produced by a drawing (which always sets the top byte): marks pixels left untouched.
constexpr std::uint32_t kSentinel = 0x00ABCDEF;

// A bottom-up 24-bit picture with rows padded to 4 bytes, addressed top-down by the tests.
class TestPicture {
public:
    TestPicture(int width, int height)
        : width_(width),
          height_(height),
          rowBytes_((3 * width + 3) / 4 * 4),
          bytes_(static_cast<std::size_t>(rowBytes_) * height, 0) {}

    static TestPicture Random(int width, int height, unsigned seed) {
        TestPicture picture(width, height);
        std::mt19937 generator(seed);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) picture.Set(x, y, generator() & 0xFFFFFF);
        }
        return picture;
    }

    // rgb as 0xRRGGBB; y counts from the picture's top line.
    void Set(int x, int y, std::uint32_t rgb) {
        std::uint8_t* pixel = PixelBytes(x, y);
        pixel[0] = rgb & 0xFF;
        pixel[1] = (rgb >> 8) & 0xFF;
        pixel[2] = (rgb >> 16) & 0xFF;
    }

    // The surface value the pixel should become.
    std::uint32_t Expected(int x, int y) const {
        const std::uint8_t* pixel = const_cast<TestPicture*>(this)->PixelBytes(x, y);
        return 0xFF000000u | (pixel[2] << 16) | (pixel[1] << 8) | pixel[0];
    }

    DibPicture Dib() const { return {bytes_.data(), width_, height_, rowBytes_}; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::uint8_t* PixelBytes(int x, int y) {
        const int bottomUpRow = height_ - 1 - y;
        return bytes_.data() + static_cast<std::size_t>(bottomUpRow) * rowBytes_ + 3 * x;
    }

    int width_;
    int height_;
    int rowBytes_;
    std::vector<std::uint8_t> bytes_;
};

ViewSurface MakeSurface(int width, int height, int originX, int originY) {
    ViewSurface surface;
    surface.Resize(width, height);
    surface.originX = originX;
    surface.originY = originY;
    surface.Fill(kSentinel);
    return surface;
}

struct Rectangle {
    int left, top, width, height;
};

// The stretch written out per pixel in double precision, straight from its definition.
void ReferenceStretch(ViewSurface& surface, Rectangle dest, Rectangle source,
                      const TestPicture& picture) {
    for (int sy = 0; sy < surface.height; ++sy) {
        for (int sx = 0; sx < surface.width; ++sx) {
            const double dx = static_cast<double>(surface.originX) + sx - dest.left;
            const double dy = static_cast<double>(surface.originY) + sy - dest.top;
            if (dx < 0 || dx >= dest.width || dy < 0 || dy >= dest.height) continue;
            const double column = source.left + std::floor((dx + 0.5) * source.width / dest.width);
            const double fromTop = std::floor((dy + 0.5) * source.height / dest.height);
            const double bottomUpRow =
                static_cast<double>(source.top) + source.height - 1 - fromTop;
            if (column < 0 || column >= picture.width() || bottomUpRow < 0 ||
                bottomUpRow >= picture.height()) {
                continue;
            }
            surface.pixels[static_cast<std::size_t>(sy) * surface.width + sx] = picture.Expected(
                static_cast<int>(column), picture.height() - 1 - static_cast<int>(bottomUpRow));
        }
    }
}

// The unscaled copy per pixel. source.top is the bottom-up row of the rectangle's lowest row.
void ReferenceCopy(ViewSurface& surface, Rectangle dest, int xSrc, int ySrc, int startScan,
                   int numScans, const TestPicture& picture) {
    for (int sy = 0; sy < surface.height; ++sy) {
        for (int sx = 0; sx < surface.width; ++sx) {
            const long long dx = 0LL + surface.originX + sx - dest.left;
            const long long dy = 0LL + surface.originY + sy - dest.top;
            if (dx < 0 || dx >= dest.width || dy < 0 || dy >= dest.height) continue;
            const long long column = xSrc + dx;
            const long long bottomUpRow = 0LL + ySrc + dest.height - 1 - dy;
            if (column < 0 || column >= picture.width() || bottomUpRow < 0 ||
                bottomUpRow >= picture.height() || bottomUpRow < startScan ||
                bottomUpRow >= 0LL + startScan + numScans) {
                continue;
            }
            surface.pixels[static_cast<std::size_t>(sy) * surface.width + sx] = picture.Expected(
                static_cast<int>(column), picture.height() - 1 - static_cast<int>(bottomUpRow));
        }
    }
}

::testing::AssertionResult SameSurface(const ViewSurface& actual, const ViewSurface& expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual.At(x, y) != expected.At(x, y)) {
                return ::testing::AssertionFailure()
                       << "first difference at surface (" << x << ", " << y << "): got 0x"
                       << std::hex << actual.At(x, y) << ", expected 0x" << expected.At(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// What the paint box does with a plan.
void Draw(ViewSurface& surface, const PresentPlan& plan, const TestPicture& picture) {
    DrawPlan(surface, plan, picture.Dib());
}

// The window at its design size: scroll box 512 x 380, 508 x 376 inside its border.
PresentInputs DesignWindow(const TestPicture& picture, double aspect, int zoom, int horzPos,
                           int vertPos) {
    const double scaleX = aspect * zoom;
    return {.ScaleX = scaleX,
            .ScaleY = zoom,
            .paintBoxWidth = RoundHalfEven(picture.width() * scaleX),
            .paintBoxHeight = picture.height() * zoom,
            .scrollBoxWidth = 512,
            .scrollBoxHeight = 380,
            .horzPos = horzPos,
            .vertPos = vertPos};
}

TEST(ViewSurfaceTest, ResizeKeepsTheStorageUnlessItGrows) {
    ViewSurface surface;
    surface.Resize(508, 376);
    EXPECT_EQ(surface.pixels.size(), 508u * 376u);
    EXPECT_GE(surface.columnOffsets.capacity(), 508u);
    const std::uint32_t* storage = surface.pixels.data();

    surface.Resize(508, 376);
    EXPECT_EQ(surface.pixels.data(), storage);
    surface.Resize(491, 359);
    EXPECT_EQ(surface.pixels.data(), storage);
    EXPECT_EQ(surface.width, 491);
    EXPECT_EQ(surface.height, 359);
    EXPECT_EQ(surface.pixels.size(), 491u * 359u);

    surface.Resize(1024, 960);
    EXPECT_EQ(surface.pixels.size(), 1024u * 960u);
    EXPECT_GE(surface.columnOffsets.capacity(), 1024u);

    surface.Resize(-5, 10);
    EXPECT_EQ(surface.width, 0);
    EXPECT_TRUE(surface.pixels.empty());
}

TEST(ViewSurfaceTest, FillSetsEveryPixel) {
    ViewSurface surface;
    surface.Resize(7, 3);
    surface.Fill(0xFF102030);
    for (std::uint32_t pixel : surface.pixels) EXPECT_EQ(pixel, 0xFF102030u);
}

TEST(ViewSurfaceTest, RedrawsAllocateNothing) {
    const TestPicture picture = TestPicture::Random(128, 120, 11);
    ViewSurface surface = MakeSurface(508, 376, 100, 200);
    const std::uint32_t* pixels = surface.pixels.data();
    const std::uint32_t* offsets = surface.columnOffsets.data();
    const std::size_t offsetsCapacity = surface.columnOffsets.capacity();
    for (int zoom : {2, 3, 4, 8}) {
        Draw(surface, PlanPresentFrame(DesignWindow(picture, 1.25, zoom, 100, 200)), picture);
    }
    EXPECT_EQ(surface.pixels.data(), pixels);
    EXPECT_EQ(surface.columnOffsets.data(), offsets);
    EXPECT_EQ(surface.columnOffsets.capacity(), offsetsCapacity);
}

TEST(CopyDibToSurfaceTest, ScaleOnePlacesEachPixelAtItsPositionLessTheOrigin) {
    // 130 pixels wide: rows of 390 bytes padded to 392.
    const TestPicture picture = TestPicture::Random(130, 97, 1);
    ViewSurface surface = MakeSurface(100, 120, 5, 7);
    Draw(surface, PlanPresentFrame(DesignWindow(picture, 1.0, 1, 5, 7)), picture);
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            const int pictureX = x + 5;
            const int pictureY = y + 7;
            const std::uint32_t expected =
                pictureY < picture.height() ? picture.Expected(pictureX, pictureY) : kSentinel;
            ASSERT_EQ(surface.At(x, y), expected) << "surface (" << x << ", " << y << ")";
        }
    }
}

TEST(CopyDibToSurfaceTest, ClipsToThePictureTheScanLinesAndTheSurface) {
    struct Case {
        const char* name;
        int surfaceWidth, surfaceHeight, originX, originY;
        Rectangle dest;
        int xSrc, ySrc, startScan, numScans;
    };
    // clang-format off
    const Case cases[] = {
        // name                                   surface w, h, origin x, y  dest {x, y, w, h}
        //                                        xSrc, ySrc, startScan, numScans
        {"whole picture at the origin",           40, 30, 0, 0,  {0, 0, 37, 23},    0, 0, 0, 23},
        {"only some scan lines",                  40, 30, 0, 0,  {0, 0, 37, 23},    0, 0, 5, 10},
        {"scan lines beyond the picture",         40, 30, 0, 0,  {0, 0, 37, 23},    0, 0, 20, 50},
        {"source corner inside",                  40, 30, 0, 0,  {3, 4, 20, 10},    6, 8, 0, 23},
        {"source beside and below the picture",   60, 50, 0, 0,  {2, 2, 50, 40},    -5, -7, 0, 23},
        {"source beyond the right and top",       60, 50, 0, 0,  {0, 0, 50, 40},    20, 10, 0, 23},
        {"destination overhangs a small surface", 10, 8, 12, 9,  {0, 0, 37, 23},    0, 0, 0, 23},
        // Columns left of the destination stay untouched, so a write past a row's end shows.
        {"destination over right and bottom",     30, 20, 0, 0,  {5, 4, 37, 23},    0, 0, 0, 23},
        {"destination left of and above",         30, 30, 0, 0,  {-10, -6, 37, 23}, 0, 0, 0, 23},
        {"empty rectangle",                       40, 30, 0, 0,  {0, 0, 0, 23},     0, 0, 0, 23},
        {"no scan lines",                         40, 30, 0, 0,  {0, 0, 37, 23},    0, 0, 0, 0},
        {"far coordinates",                       40, 30, INT_MAX - 50, INT_MIN + 10,
                                                  {INT_MAX - 60, INT_MIN, 37, 23},  0, 0, 0, 23},
        {"far source corner",                     40, 30, 0, 0,  {0, 0, 37, 23},
                                                  INT_MIN, INT_MAX - 3, INT_MIN, INT_MAX},
    };
    // clang-format on
    const TestPicture picture = TestPicture::Random(37, 23, 2);
    for (const Case& c : cases) {
        ViewSurface expected = MakeSurface(c.surfaceWidth, c.surfaceHeight, c.originX, c.originY);
        ReferenceCopy(expected, c.dest, c.xSrc, c.ySrc, c.startScan, c.numScans, picture);
        {
            SCOPED_TRACE(c.name);
            ViewSurface actual = MakeSurface(c.surfaceWidth, c.surfaceHeight, c.originX, c.originY);
            CopyDibToSurface(actual, c.dest.left, c.dest.top, c.dest.width, c.dest.height, c.xSrc,
                             c.ySrc, c.startScan, c.numScans, picture.Dib());
            EXPECT_TRUE(SameSurface(actual, expected));
        }
        for (const KernelPath path : DibDrawingPaths()) {
            SCOPED_TRACE(std::string(c.name) + ", path " + KernelPathName(path));
            ViewSurface actual = MakeSurface(c.surfaceWidth, c.surfaceHeight, c.originX, c.originY);
            CopyDibToSurfaceOn(path, actual, c.dest.left, c.dest.top, c.dest.width, c.dest.height,
                               c.xSrc, c.ySrc, c.startScan, c.numScans, picture.Dib());
            EXPECT_TRUE(SameSurface(actual, expected));
        }
    }
}

TEST(StretchDibToSurfaceTest, ZoomTwoReplicatesEachPixelTwoByTwo) {
    const TestPicture picture = TestPicture::Random(128, 120, 3);
    ViewSurface surface = MakeSurface(508, 376, 0, 0);
    Draw(surface, PlanPresentFrame(DesignWindow(picture, 1.0, 2, 0, 0)), picture);
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            const bool onPicture = x < 256 && y < 240;
            const std::uint32_t expected = onPicture ? picture.Expected(x / 2, y / 2) : kSentinel;
            ASSERT_EQ(surface.At(x, y), expected) << "surface (" << x << ", " << y << ")";
        }
    }
}

// 128 x 120 at zoom 8 scrolled to (100, 200): the source is columns 12 .. 75 and rows 25 .. 71
// from the top, stretched from 64 x 47 onto 508 x 376, so rows repeat exactly 8 times and
// columns 8 times but for the odd run of 7 (508 / 64 = 7.9375).
TEST(StretchDibToSurfaceTest, ZoomEightScrolledShowsThePartUnderTheView) {
    const TestPicture picture = TestPicture::Random(128, 120, 4);
    ViewSurface surface = MakeSurface(508, 376, 100, 200);
    Draw(surface, PlanPresentFrame(DesignWindow(picture, 1.0, 8, 100, 200)), picture);
    struct Case {
        int surfaceX, surfaceY, pictureX, pictureY;
    };
    const Case cases[] = {
        {0, 0, 12, 25},  {7, 7, 12, 25},  {8, 8, 13, 26},  {15, 15, 13, 26},   {55, 0, 18, 25},
        {56, 0, 19, 25}, {62, 0, 19, 25}, {63, 0, 20, 25}, {507, 375, 75, 71}, {200, 100, 37, 37},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(surface.At(c.surfaceX, c.surfaceY), picture.Expected(c.pictureX, c.pictureY))
            << "surface (" << c.surfaceX << ", " << c.surfaceY << ")";
    }
    for (std::uint32_t pixel : surface.pixels) ASSERT_NE(pixel, kSentinel);
}

// Scrolled to the bottom with both scroll bars showing (view 491 x 359 at VertPos 601): the
// source starts two rows below the picture, which land under the horizontal scroll bar. The
// source bottom is -2.125 rounded to -2, so the picture sits one surface row lower than its
// place in the paint box: its bottom line fills the view's last 7 rows and one row below.
TEST(StretchDibToSurfaceTest, ZoomEightAtTheBottomEndsWithThePicturesBottomLine) {
    const TestPicture picture = TestPicture::Random(128, 120, 5);
    const PresentPlan plan = PlanPresentFrame(DesignWindow(picture, 1.0, 8, 100, 601));
    ASSERT_EQ(plan.srcBottom, -2);

    ViewSurface view = MakeSurface(491, 359, 100, 601);
    Draw(view, plan, picture);
    for (int y = 352; y < 359; ++y) EXPECT_EQ(view.At(0, y), picture.Expected(12, 119));
    for (int y = 344; y < 352; ++y) EXPECT_EQ(view.At(0, y), picture.Expected(12, 118));

    // A surface reaching under the scroll bar: row 359 still carries the bottom line, and the
    // two source rows below the picture (surface rows 360 to 375) draw nothing.
    ViewSurface deeper = MakeSurface(508, 376, 100, 601);
    Draw(deeper, plan, picture);
    for (int x = 0; x < deeper.width; ++x) {
        ASSERT_NE(deeper.At(x, 359), kSentinel) << "column " << x;
        ASSERT_EQ(deeper.At(x, 360), kSentinel) << "column " << x;
        ASSERT_EQ(deeper.At(x, 375), kSentinel) << "column " << x;
    }
}

// Aspect 1.25 at zoom 1: 406 source columns onto 508 draw the 128-pixel-wide picture over
// exactly 160 columns (every column 1 mod 4 twice); the 256 source rows below the picture draw
// nothing.
TEST(StretchDibToSurfaceTest, AspectOneQuarterWiderCoversExactlyTheMagnifiedPicture) {
    TestPicture picture(128, 120);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 128; ++x) picture.Set(x, y, static_cast<std::uint32_t>(x << 8 | y));
    }
    ViewSurface surface = MakeSurface(508, 376, 0, 0);
    Draw(surface, PlanPresentFrame(DesignWindow(picture, 1.25, 1, 0, 0)), picture);

    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            const bool drawn = surface.At(x, y) != kSentinel;
            ASSERT_EQ(drawn, x < 160 && y < 120) << "surface (" << x << ", " << y << ")";
        }
    }
    // Along a line every picture column shows, left to right, once or twice.
    std::vector<int> shown(128, 0);
    int previous = 0;
    for (int x = 0; x < 160; ++x) {
        const int column = (surface.At(x, 0) >> 8) & 0xFF;
        ASSERT_GE(column, previous);
        ASSERT_LE(column, previous + 1);
        ++shown[column];
        previous = column;
    }
    for (int column = 0; column < 128; ++column) {
        EXPECT_EQ(shown[column], column % 4 == 1 ? 2 : 1) << "column " << column;
    }
    // Rows are not magnified at aspect 1.25, zoom 1.
    for (int y = 0; y < 120; ++y) EXPECT_EQ(surface.At(0, y) & 0xFF, static_cast<unsigned>(y));
}

TEST(StretchDibToSurfaceTest, ClipsToThePictureAndTheSurface) {
    struct Case {
        const char* name;
        int surfaceWidth, surfaceHeight, originX, originY;
        Rectangle dest;
        Rectangle source;  // top holds the bottom-up row of the rectangle's lowest row
    };
    // clang-format off
    const Case cases[] = {
        // name                             surface w, h, origin x, y  dest {x, y, w, h}
        //                                  source {x, bottom, w, h}
        {"source beside the picture",       100, 80, 0, 0, {0, 0, 100, 80},     {-10, 0, 40, 30}},
        {"source below the picture",        100, 80, 0, 0, {0, 0, 100, 80},     {0, -12, 40, 30}},
        {"source beyond the right and top", 100, 80, 0, 0, {0, 0, 100, 80},     {20, 10, 40, 30}},
        {"surface inside the destination",  30, 20, 17, 9, {0, 0, 100, 80},     {0, 0, 37, 23}},
        // Twice the size, seen from an odd column: the first column is half of a pixel.
        {"zoom two from an odd column",     30, 20, 17, 9, {0, 0, 74, 46},      {0, 0, 37, 23}},
        {"zoom two from an even column",    29, 20, 18, 9, {0, 0, 74, 46},      {0, 0, 37, 23}},
        // Columns left of the destination stay untouched, so a write past a row's end shows.
        {"destination over right, bottom",  60, 50, 0, 0,  {10, 10, 100, 80},   {0, 0, 37, 23}},
        {"destination over left, top",      60, 50, 0, 0,  {-25, -13, 100, 80}, {0, 0, 37, 23}},
        {"destination off the surface",     60, 50, 0, 0,  {70, 0, 100, 80},    {0, 0, 37, 23}},
        {"source off the picture",          60, 50, 0, 0,  {0, 0, 60, 50},      {40, 0, 10, 10}},
        {"shrinking",                       60, 50, 0, 0,  {0, 0, 20, 15},      {0, 0, 37, 23}},
        // Four columns span five source pixels: just too wide for one 16-byte load.
        {"shrinking a little",              60, 50, 0, 0,  {0, 0, 26, 16},      {0, 0, 37, 23}},
        {"empty destination",               60, 50, 0, 0,  {0, 0, 0, 50},       {0, 0, 37, 23}},
        {"empty source",                    60, 50, 0, 0,  {0, 0, 60, 50},      {0, 0, 37, 0}},
        {"far coordinates",                 40, 30, INT_MAX - 50, INT_MIN + 10,
                                            {INT_MAX - 60, INT_MIN, INT_MAX, INT_MAX},
                                            {0, 0, 3, 5}},
        {"far source rectangle",            40, 30, 0, 0,  {0, 0, 40, 30},
                                            {INT_MIN, INT_MIN, INT_MAX, 9}},
    };
    // clang-format on
    const TestPicture picture = TestPicture::Random(37, 23, 6);
    for (const Case& c : cases) {
        ViewSurface expected = MakeSurface(c.surfaceWidth, c.surfaceHeight, c.originX, c.originY);
        ReferenceStretch(expected, c.dest, c.source, picture);
        {
            SCOPED_TRACE(c.name);
            ViewSurface actual = MakeSurface(c.surfaceWidth, c.surfaceHeight, c.originX, c.originY);
            StretchDibToSurface(actual, c.dest.left, c.dest.top, c.dest.width, c.dest.height,
                                c.source.left, c.source.top, c.source.width, c.source.height,
                                picture.Dib());
            EXPECT_TRUE(SameSurface(actual, expected));
        }
        for (const KernelPath path : DibDrawingPaths()) {
            SCOPED_TRACE(std::string(c.name) + ", path " + KernelPathName(path));
            ViewSurface actual = MakeSurface(c.surfaceWidth, c.surfaceHeight, c.originX, c.originY);
            StretchDibToSurfaceOn(path, actual, c.dest.left, c.dest.top, c.dest.width,
                                  c.dest.height, c.source.left, c.source.top, c.source.width,
                                  c.source.height, picture.Dib());
            EXPECT_TRUE(SameSurface(actual, expected));
        }
    }
}

// Every scale the zoom buttons make, at several scroll positions, with views with and without
// scroll bars, against the per-pixel reference.
TEST(StretchDibToSurfaceTest, MatchesTheReferenceAtEveryScale) {
    struct Zoom {
        double aspect;
        int factor;
    };
    const Zoom zooms[] = {{1.25, 1}, {1.0, 2}, {1.25, 2}, {1.25, 3}, {1.0, 4}, {1.0, 8}, {1.25, 8}};
    struct View {
        int width, height;
    };
    const View views[] = {{508, 376}, {491, 359}, {491, 376}};
    // 130 x 97: rows padded by 2 bytes, odd height.
    const TestPicture picture = TestPicture::Random(130, 97, 7);
    for (const Zoom& zoom : zooms) {
        for (const View& view : views) {
            const PresentInputs full = DesignWindow(picture, zoom.aspect, zoom.factor, 0, 0);
            const int maxHorz = std::max(full.paintBoxWidth - view.width, 0);
            const int maxVert = std::max(full.paintBoxHeight - view.height, 0);
            for (const auto& [horz, vert] : {std::pair{0, 0}, std::pair{maxHorz, maxVert},
                                             std::pair{maxHorz / 3, maxVert / 2 + 1}}) {
                SCOPED_TRACE("scale " + std::to_string(zoom.aspect * zoom.factor) + " view " +
                             std::to_string(view.width) + "x" + std::to_string(view.height) +
                             " at " + std::to_string(horz) + "," + std::to_string(vert));
                const PresentPlan plan =
                    PlanPresentFrame(DesignWindow(picture, zoom.aspect, zoom.factor, horz, vert));
                ASSERT_TRUE(plan.stretch);
                ViewSurface actual = MakeSurface(view.width, view.height, horz, vert);
                ViewSurface expected = actual;
                Draw(actual, plan, picture);
                ReferenceStretch(
                    expected, {plan.destLeft, plan.destTop, plan.destWidth, plan.destHeight},
                    {plan.srcLeft, plan.srcBottom, plan.srcWidth, plan.srcHeight}, picture);
                EXPECT_TRUE(SameSurface(actual, expected));
                for (const KernelPath path : DibDrawingPaths()) {
                    SCOPED_TRACE(std::string("path ") + KernelPathName(path));
                    ViewSurface onPath = MakeSurface(view.width, view.height, horz, vert);
                    StretchDibToSurfaceOn(path, onPath, plan.destLeft, plan.destTop, plan.destWidth,
                                          plan.destHeight, plan.srcLeft, plan.srcBottom,
                                          plan.srcWidth, plan.srcHeight, picture.Dib());
                    EXPECT_TRUE(SameSurface(onPath, expected));
                }
            }
        }
    }
}

// Small pictures drawn whole, at every scale the zoom buttons make and unscaled, on every path:
// the rows end exactly where a 4-byte load of a row's last pixel, or a 16-byte load of its last
// group of four, would run past the picture (widths that are a multiple of 4 have no pad
// bytes, so the top line's last pixel is the picture's last three bytes), and the narrow
// widths leave partial groups of one to three columns.
TEST(StretchDibToSurfaceTest, SmallPicturesMatchTheReferenceToTheirLastByte) {
    const double scales[] = {1.25, 2.0, 2.5, 3.0, 3.75, 4.0, 5.0, 8.0, 10.0};
    for (const int width : {1, 2, 3, 4, 5, 7, 8, 12, 16, 20, 21}) {
        for (const int height : {1, 2, 3}) {
            const TestPicture picture =
                TestPicture::Random(width, height, static_cast<unsigned>(width * 7 + height));
            for (const double scale : scales) {
                const int zoom = static_cast<int>(scale) == scale ? static_cast<int>(scale) : 2;
                const Rectangle dest{0, 0, RoundHalfEven(width * scale), height * zoom};
                const Rectangle source{0, 0, width, height};
                ViewSurface expected = MakeSurface(dest.width + 3, dest.height + 2, 0, 0);
                ReferenceStretch(expected, dest, source, picture);
                for (const KernelPath path : DibDrawingPaths()) {
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                                 " at scale " + std::to_string(scale) + ", path " +
                                 KernelPathName(path));
                    ViewSurface actual = MakeSurface(dest.width + 3, dest.height + 2, 0, 0);
                    StretchDibToSurfaceOn(path, actual, dest.left, dest.top, dest.width,
                                          dest.height, source.left, source.top, source.width,
                                          source.height, picture.Dib());
                    EXPECT_TRUE(SameSurface(actual, expected));
                }
            }
            ViewSurface expected = MakeSurface(width + 2, height + 1, 0, 0);
            ReferenceCopy(expected, {0, 0, width, height}, 0, 0, 0, height, picture);
            for (const KernelPath path : DibDrawingPaths()) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                             " unscaled, path " + KernelPathName(path));
                ViewSurface actual = MakeSurface(width + 2, height + 1, 0, 0);
                CopyDibToSurfaceOn(path, actual, 0, 0, width, height, 0, 0, 0, height,
                                   picture.Dib());
                EXPECT_TRUE(SameSurface(actual, expected));
            }
        }
    }
}

}  // namespace
}  // namespace pelmora
