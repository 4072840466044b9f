#pragma once

#include <cstdint>

#include "view/view_surface.h"

namespace pelmora {

// round(x) to the nearest integer, an exact half going to the even integer (12.5 -> 12,
// 63.5 -> 64, -2.5 -> -2), whatever the floating-point rounding mode. Values beyond int are
// clamped to its range, NaN gives 0.
int RoundHalfEven(double value);

// The largest whole zoom factor at which a picture of pictureWidth x pictureHeight pixels, each
// pixelAspect times as wide as high, fits an area of areaWidth x areaHeight: its width rounded
// as the picture area rounds it. At least 1, also when nothing fits or a size is not positive.
std::int32_t FittingZoom(int pictureWidth, int pictureHeight, double pixelAspect, int areaWidth,
                         int areaHeight);

// What the picture is drawn with, read at the moment of drawing.
struct PresentInputs {
    double ScaleX = 1.0;
    std::int32_t ScaleY = 1;
    int paintBoxWidth = 0;
    int paintBoxHeight = 0;
    int scrollBoxWidth = 0;  // outer size of the scroll box, 2-pixel sunken border included
    int scrollBoxHeight = 0;
    int horzPos = 0;  // scroll positions
    int vertPos = 0;
};

// PresentFrame's decision: at ScaleX exactly 1.0 an unscaled copy of the whole picture at the
// origin; otherwise a stretch of only the part in view. The copy is
// CopyDibToSurface(dest*, srcLeft, srcBottom, startScan 0, numScans srcHeight); the stretch is
// StretchDibToSurface(dest*, src*).
struct PresentPlan {
    bool stretch = false;
    // Destination in picture area coordinates.
    int destLeft = 0, destTop = 0, destWidth = 0, destHeight = 0;
    // Source in bottom-up picture coordinates, srcBottom naming the rectangle's lowest row. For
    // the copy: corner (0, 0), srcWidth and srcHeight the paint box's size, srcHeight also being
    // the number of scan lines.
    int srcLeft = 0, srcBottom = 0, srcWidth = 0, srcHeight = 0;
};

PresentPlan PlanPresentFrame(const PresentInputs& inputs);

// Draws picture into surface as plan says: the unscaled copy or the stretch.
void DrawPlan(ViewSurface& surface, const PresentPlan& plan, const DibPicture& picture);

// True when drawing the plan sets every pixel of the view rectangle (picture area coordinates):
// its destination covers the view and its source lies inside a picture of pictureWidth x
// pictureHeight, so nothing of the view keeps what was there before. The view need not then be
// cleared to the background first.
bool PlanCoversView(const PresentPlan& plan, int pictureWidth, int pictureHeight, int viewLeft,
                    int viewTop, int viewWidth, int viewHeight);

// A rectangle of the picture area; none when width or height is 0.
struct AreaRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The part of the picture area that drawing plan can set from the picture pixels in rows
// firstRow .. lastRow (top row 0) and columns firstColumn .. lastColumn of a picture
// pictureHeight rows high: a pixel more on each side than the stretch's rules give, clipped to
// the plan's destination. Drawing only this part after those pixels changed leaves the picture
// area as drawing all of it would.
AreaRect PlanAreaFromPictureArea(const PresentPlan& plan, int pictureHeight, int firstRow,
                                 int lastRow, int firstColumn, int lastColumn);

}  // namespace pelmora
