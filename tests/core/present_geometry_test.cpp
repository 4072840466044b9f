#include "view/present_geometry.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <limits>
#include <vector>

#include "view/view_surface.h"

namespace pelmora {
namespace {

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbourOthersToTheNearest) {
    struct Case {
        double value;
        int expected;
    };
    const Case cases[] = {
        {12.5, 12},   {63.5, 64}, {-2.5, -2}, {312.5, 312},  {937.5, 938},   {0.5, 0},
        {1.5, 2},     {-3.5, -4}, {-0.5, 0},  {12.4999, 12}, {12.5001, 13},  {406.4, 406},
        {-2.125, -2}, {-2.6, -3}, {47.0, 47}, {0.0, 0},      {-256.0, -256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << "value " << c.value;
    }
}

TEST(RoundHalfEvenTest, DoesNotDependOnTheRoundingMode) {
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const int up = RoundHalfEven(12.5);
    const int down = RoundHalfEven(-2.5);
    std::fesetround(saved);
    EXPECT_EQ(up, 12);
    EXPECT_EQ(down, -2);
}

TEST(RoundHalfEvenTest, ValuesBeyondIntAreClamped) {
    EXPECT_EQ(RoundHalfEven(1e12), std::numeric_limits<int>::max());
    EXPECT_EQ(RoundHalfEven(-1e12), std::numeric_limits<int>::min());
    EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The window at its design size: the scroll box is 512 x 380 outside, 508 x 376 inside its
// 2-pixel border. The paint box takes the magnified picture's size (width rounded half-even).
TEST(PlanPresentFrameTest, WorkedCases) {
    struct Case {
        const char* name;
        double scaleX;
        int scaleY, paintBoxWidth, paintBoxHeight, horzPos, vertPos;
        bool stretch;
        int destLeft, destTop, destWidth, destHeight;
        int srcLeft, srcBottom, srcWidth, srcHeight;
    };
    // clang-format off
    const Case cases[] = {
        // Aspect 1.0, zoom 1: the copy of the whole 128 x 120 picture at the origin; the scroll
        // positions play no part.
        {"aspect 1.0 zoom 1",    1.0,  1, 128, 120, 7, 9,
         false, 0, 0, 128, 120,     0, 0, 128, 120},
        // Aspect 1.25, zoom 1: stretched although no zoom was chosen. 508 / 1.25 = 406.4; the
        // 120-row surface is 256 rows shorter than the view, so the source starts below the
        // picture and the picture lands at the top of the view.
        {"aspect 1.25 zoom 1",   1.25, 1, 160, 120, 0, 0,
         true, 0, 0, 508, 376,      0, -256, 406, 376},
        // Aspect 1.0, zoom 8 (surface 1024 x 960) scrolled to (100, 200): 100 / 8 = 12.5 -> 12,
        // (960 - 380 - 200 + 4) / 8 = 48, 508 / 8 = 63.5 -> 64, 376 / 8 = 47.
        {"zoom 8 scrolled",      8.0,  8, 1024, 960, 100, 200,
         true, 100, 200, 508, 376,  12, 48, 64, 47},
        // The same scrolled to the bottom with a 17-pixel horizontal scroll bar showing:
        // (960 - 380 - 601 + 4) / 8 = -2.125 -> -2; those two rows lie under the scroll bar.
        {"zoom 8 at the bottom", 8.0,  8, 1024, 960, 100, 601,
         true, 100, 601, 508, 376,  12, -2, 64, 47},
        // Aspect 1.25, zoom 3 on a 250 x 90 picture: ScaleX 3.75, surface 938 x 270.
        // 300 / 3.75 = 80, (270 - 380 - 0 + 4) / 3 = -35.33 -> -35, 508 / 3.75 = 135.47 -> 135,
        // 376 / 3 = 125.33 -> 125.
        {"aspect 1.25 zoom 3",   3.75, 3, 938, 270, 300, 0,
         true, 300, 0, 508, 376,    80, -35, 135, 125},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresentPlan plan = PlanPresentFrame({.ScaleX = c.scaleX,
                                                   .ScaleY = c.scaleY,
                                                   .paintBoxWidth = c.paintBoxWidth,
                                                   .paintBoxHeight = c.paintBoxHeight,
                                                   .scrollBoxWidth = 512,
                                                   .scrollBoxHeight = 380,
                                                   .horzPos = c.horzPos,
                                                   .vertPos = c.vertPos});
        EXPECT_EQ(plan.stretch, c.stretch);
        EXPECT_EQ(plan.destLeft, c.destLeft);
        EXPECT_EQ(plan.destTop, c.destTop);
        EXPECT_EQ(plan.destWidth, c.destWidth);
        EXPECT_EQ(plan.destHeight, c.destHeight);
        EXPECT_EQ(plan.srcLeft, c.srcLeft);
        EXPECT_EQ(plan.srcBottom, c.srcBottom);
        EXPECT_EQ(plan.srcWidth, c.srcWidth);
        EXPECT_EQ(plan.srcHeight, c.srcHeight);
    }
}

// Whether a plan sets every pixel of the view, so the view need not be cleared first.
TEST(PlanCoversViewTest, OnlyWhenTheDestinationCoversTheViewFromInsideThePicture) {
    auto stretch = [](int destLeft, int destTop, int destWidth, int destHeight, int srcLeft,
                      int srcBottom, int srcWidth, int srcHeight) {
        return PresentPlan{true,    destLeft,  destTop,  destWidth, destHeight,
                           srcLeft, srcBottom, srcWidth, srcHeight};
    };
    struct Case {
        const char* name;
        PresentPlan plan;
        int viewLeft, viewTop, viewWidth, viewHeight;
        bool covers;
    };
    // A 320 x 240 picture throughout.
    const Case cases[] = {
        {"zoom 2, view inside the picture", stretch(100, 50, 510, 378, 50, 50, 255, 189), 100, 50,
         508, 376, true},
        {"destination one column short", stretch(100, 50, 507, 378, 50, 50, 255, 189), 100, 50, 508,
         376, false},
        {"destination starts one row low", stretch(100, 51, 510, 378, 50, 50, 255, 189), 100, 50,
         508, 376, false},
        {"source past the picture's right edge", stretch(100, 50, 510, 378, 66, 50, 255, 189), 100,
         50, 508, 376, false},
        {"source below the picture", stretch(100, 50, 510, 378, 50, -1, 255, 189), 100, 50, 508,
         376, false},
        {"picture smaller than the view", stretch(0, 0, 400, 240, 0, 0, 320, 240), 0, 0, 400, 376,
         false},
        {"empty destination", stretch(0, 0, 0, 0, 0, 0, 320, 240), 0, 0, 0, 0, false},
        {"copy of the whole picture onto a view its size",
         {false, 0, 0, 320, 240, 0, 0, 320, 240},
         0,
         0,
         320,
         240,
         true},
        {"copy onto a view larger than the picture",
         {false, 0, 0, 320, 240, 0, 0, 320, 240},
         0,
         0,
         320,
         300,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            PlanCoversView(c.plan, 320, 240, c.viewLeft, c.viewTop, c.viewWidth, c.viewHeight),
            c.covers);
    }
}

// After a rectangle of picture pixels changes, drawing the new picture only into the part of
// the picture area that the plan names leaves the view exactly as drawing all of it: at every
// zoom and aspect, scrolled or not, with pixels changed at the edges and in between. The part
// named is small.
TEST(PlanAreaFromPictureAreaTest, RedrawingThePartNamedGivesTheWholeNewPicture) {
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    constexpr int kRowBytes = 120;
    std::vector<std::uint8_t> before(kRowBytes * kHeight);
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 7);

    const struct {
        double aspect;
        int zoom, horzPos, vertPos;
    } views[] = {{1.0, 1, 0, 0},  {1.0, 2, 0, 0},   {1.0, 2, 13, 17},
                 {1.0, 3, 5, 29}, {1.0, 4, 0, 41},  {1.0, 8, 60, 99},
                 {1.25, 1, 0, 0}, {1.25, 2, 9, 11}, {0.8, 3, 0, 20}};
    struct Change {
        int firstRow, lastRow, firstColumn, lastColumn;
    };
    const Change changes[] = {{0, 0, 0, 39},  {29, 29, 0, 0}, {7, 7, 39, 39},
                              {3, 12, 5, 17}, {0, 29, 0, 39}, {14, 15, 20, 21}};
    for (const auto& view : views) {
        PresentInputs inputs;
        inputs.ScaleX = view.zoom * view.aspect;
        inputs.ScaleY = view.zoom;
        inputs.paintBoxWidth = RoundHalfEven(kWidth * inputs.ScaleX);
        inputs.paintBoxHeight = kHeight * view.zoom;
        inputs.scrollBoxWidth = 84;
        inputs.scrollBoxHeight = 64;
        inputs.horzPos = view.horzPos;
        inputs.vertPos = view.vertPos;
        const PresentPlan plan = PlanPresentFrame(inputs);
        for (const Change& change : changes) {
            SCOPED_TRACE(testing::Message()
                         << "zoom " << view.zoom << " aspect " << view.aspect << " at "
                         << view.horzPos << "," << view.vertPos << ", rows " << change.firstRow
                         << ".." << change.lastRow << ", columns " << change.firstColumn << ".."
                         << change.lastColumn);
            std::vector<std::uint8_t> after = before;
            for (int y = change.firstRow; y <= change.lastRow; ++y) {
                std::uint8_t* row = after.data() + (kHeight - 1 - y) * kRowBytes;  // bottom-up
                for (int i = 3 * change.firstColumn; i < 3 * (change.lastColumn + 1); ++i) {
                    row[i] = static_cast<std::uint8_t>(row[i] ^ 0x5A);
                }
            }
            const DibPicture oldPicture{before.data(), kWidth, kHeight, kRowBytes};
            const DibPicture newPicture{after.data(), kWidth, kHeight, kRowBytes};

            ViewSurface whole;
            whole.Resize(80, 60);
            whole.originX = view.horzPos;
            whole.originY = view.vertPos;
            whole.Fill(0xFF000000u);
            ViewSurface redrawn = whole;
            DrawPlan(whole, plan, newPicture);
            DrawPlan(redrawn, plan, oldPicture);

            const AreaRect area =
                PlanAreaFromPictureArea(plan, kHeight, change.firstRow, change.lastRow,
                                        change.firstColumn, change.lastColumn);
            // Pixels outside the part in view name none or a few at its edge.
            if (!area.empty()) {
                const auto most = [&](int pixels, double scale) {
                    return static_cast<int>(pixels * scale + 2 * scale) + 3;
                };
                EXPECT_LE(area.height, most(change.lastRow - change.firstRow + 1, view.zoom));
                EXPECT_LE(area.width,
                          most(change.lastColumn - change.firstColumn + 1, inputs.ScaleX));
            }
            // The part of the area in view, drawn through a surface over just those pixels.
            const int left = std::max(area.left, redrawn.originX);
            const int right = std::min(area.left + area.width, redrawn.originX + redrawn.width);
            const int top = std::max(area.top, redrawn.originY);
            const int bottom = std::min(area.top + area.height, redrawn.originY + redrawn.height);
            if (!area.empty() && left < right && top < bottom) {
                ViewSurface part;
                part.Attach(redrawn.Row(top - redrawn.originY) + (left - redrawn.originX),
                            right - left, bottom - top, redrawn.width);
                part.originX = left;
                part.originY = top;
                DrawPlan(part, plan, newPicture);
            }
            ASSERT_EQ(redrawn.pixels, whole.pixels);
        }
    }
    EXPECT_TRUE(PlanAreaFromPictureArea(PresentPlan{}, kHeight, 0, 5, 0, 5).empty());
}

}  // namespace
}  // namespace pelmora

namespace pelmora {
namespace {

TEST(FittingZoomTest, LargestWholeZoomWhoseRoundedPictureFits) {
    struct Case {
        int width, height;
        double aspect;
        int areaWidth, areaHeight;
        std::int32_t zoom;
    };
    const Case cases[] = {
        {640, 480, 1.0, 1280, 960, 2},                           // exactly
        {640, 480, 1.0, 1276, 947, 1},                           // a pixel short each way
        {640, 480, 1.0, 2000, 959, 1},                           // the height decides
        {16, 8, 1.0, 508, 376, 31},                              // beyond the panel's factors
        {100, 100, 2.0, 1000, 1000, 5}, {1, 1, 2.25, 4, 10, 2},  // 4.5 columns round to 4: the
                                                                 // rounded width fits
        {1, 1, 2.5, 7, 10, 2},           // 7.5 columns round to 8: it does not
        {1000, 1000, 1.0, 100, 100, 1},  // nothing fits: still 1
        {0, 10, 1.0, 100, 100, 1},      {10, 10, 0.0, 100, 100, 1}, {10, 10, 1.0, -4, 100, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FittingZoom(c.width, c.height, c.aspect, c.areaWidth, c.areaHeight), c.zoom)
            << c.width << "x" << c.height << " aspect " << c.aspect << " in " << c.areaWidth << "x"
            << c.areaHeight;
    }
}

}  // namespace
}  // namespace pelmora
