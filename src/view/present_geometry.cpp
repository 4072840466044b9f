#include "view/present_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace pelmora {

int RoundHalfEven(double value) {
    // Written out rather than left to std::nearbyint, whose result depends on the thread's
    // floating-point rounding mode.
    double rounded = std::floor(value);
    const double fraction = value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
    // Sizes and positions come from the window, far inside int; the clamp only keeps the
    // conversion defined whatever it is handed.
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (!(rounded >= lowest)) return std::isnan(rounded) ? 0 : std::numeric_limits<int>::min();
    if (rounded > highest) return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

std::int32_t FittingZoom(int pictureWidth, int pictureHeight, double pixelAspect, int areaWidth,
                         int areaHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || !(pixelAspect > 0.0)) return 1;
    const auto widthAt = [&](std::int32_t zoom) {
        return RoundHalfEven(static_cast<double>(pictureWidth) * zoom * pixelAspect);
    };
    std::int32_t zoom = std::max(1, areaHeight / pictureHeight);
    // The width's bound by division, then set right against the rounding of the picture area.
    const double byWidth = std::floor(areaWidth / (pictureWidth * pixelAspect));
    if (byWidth < zoom) zoom = std::max(1, static_cast<std::int32_t>(std::max(byWidth, 1.0)));
    while (zoom > 1 && widthAt(zoom) > areaWidth) --zoom;
    while (zoom < areaHeight / pictureHeight && widthAt(zoom + 1) <= areaWidth) ++zoom;
    return zoom;
}

PresentPlan PlanPresentFrame(const PresentInputs& inputs) {
    PresentPlan plan;
    if (inputs.ScaleX == 1.0) {
        // The whole picture at the surface's origin, unscaled; the view clips it.
        plan.destWidth = inputs.paintBoxWidth;
        plan.destHeight = inputs.paintBoxHeight;
        plan.srcWidth = inputs.paintBoxWidth;
        plan.srcHeight = inputs.paintBoxHeight;
        return plan;
    }

    // Only the part under the view: the scroll box's inner size (its 2-pixel border on each side
    // taken off, scroll bars not) at the scroll positions, and the picture pixels that map there.
    const double innerWidth = static_cast<double>(inputs.scrollBoxWidth) - 4.0;
    const double innerHeight = static_cast<double>(inputs.scrollBoxHeight) - 4.0;
    const double scaleY = static_cast<double>(inputs.ScaleY);
    plan.stretch = true;
    plan.destLeft = inputs.horzPos;
    plan.destTop = inputs.vertPos;
    plan.destWidth = RoundHalfEven(innerWidth);
    plan.destHeight = RoundHalfEven(innerHeight);
    plan.srcLeft = RoundHalfEven(inputs.horzPos / inputs.ScaleX);
    plan.srcBottom = RoundHalfEven((static_cast<double>(inputs.paintBoxHeight) -
                                    inputs.scrollBoxHeight - inputs.vertPos + 4.0) /
                                   scaleY);
    plan.srcWidth = RoundHalfEven(innerWidth / inputs.ScaleX);
    plan.srcHeight = RoundHalfEven(innerHeight / scaleY);
    return plan;
}

void DrawPlan(ViewSurface& surface, const PresentPlan& plan, const DibPicture& picture) {
    if (plan.stretch) {
        StretchDibToSurface(surface, plan.destLeft, plan.destTop, plan.destWidth, plan.destHeight,
                            plan.srcLeft, plan.srcBottom, plan.srcWidth, plan.srcHeight, picture);
    } else {
        CopyDibToSurface(surface, plan.destLeft, plan.destTop, plan.destWidth, plan.destHeight,
                         plan.srcLeft, plan.srcBottom, 0, plan.srcHeight, picture);
    }
}

bool PlanCoversView(const PresentPlan& plan, int pictureWidth, int pictureHeight, int viewLeft,
                    int viewTop, int viewWidth, int viewHeight) {
    // 64-bit sums: the plan's and the view's sizes come from widgets and stay far below 2^31,
    // but their sums need not.
    const auto end = [](int start, int length) { return std::int64_t{start} + length; };
    const bool sourceInPicture = plan.srcLeft >= 0 && plan.srcBottom >= 0 &&
                                 end(plan.srcLeft, plan.srcWidth) <= pictureWidth &&
                                 end(plan.srcBottom, plan.srcHeight) <= pictureHeight;
    const bool destinationCoversView =
        plan.destLeft <= viewLeft && plan.destTop <= viewTop &&
        end(plan.destLeft, plan.destWidth) >= end(viewLeft, viewWidth) &&
        end(plan.destTop, plan.destHeight) >= end(viewTop, viewHeight);
    // A copy draws srcWidth x srcHeight pixels; a stretch fills its destination.
    const bool copyCovers =
        plan.stretch || (plan.srcBottom == 0 && plan.srcWidth >= plan.destWidth &&
                         plan.srcHeight >= plan.destHeight);
    return plan.srcWidth > 0 && plan.srcHeight > 0 && plan.destWidth > 0 && plan.destHeight > 0 &&
           sourceInPicture && destinationCoversView && copyCovers;
}

namespace {

// Destination offsets first .. last (from the destination's start) that a nearest-neighbour
// stretch of srcLength source pixels onto destLength sets from the source pixels firstInRect ..
// lastInRect (counted from the source's start): offset d takes source pixel
// floor((d + 0.5) * srcLength / destLength). Rounded outwards, with one more on each side, so
// that no rounding can leave one out; clipped to the destination. Empty when first > last.
std::pair<std::int64_t, std::int64_t> DestinationSpan(std::int64_t firstInRect,
                                                      std::int64_t lastInRect,
                                                      std::int64_t srcLength,
                                                      std::int64_t destLength) {
    const auto floorDiv = [](std::int64_t a, std::int64_t b) {
        return a >= 0 ? a / b : -((-a + b - 1) / b);
    };
    const std::int64_t first =
        std::max<std::int64_t>(floorDiv(firstInRect * destLength, srcLength) - 1, 0);
    const std::int64_t last = std::min<std::int64_t>(
        floorDiv((lastInRect + 1) * destLength + srcLength - 1, srcLength) + 1, destLength - 1);
    return {first, last};
}

}  // namespace

AreaRect PlanAreaFromPictureArea(const PresentPlan& plan, int pictureHeight, int firstRow,
                                 int lastRow, int firstColumn, int lastColumn) {
    if (plan.srcHeight <= 0 || plan.destHeight <= 0 || plan.srcWidth <= 0 || plan.destWidth <= 0 ||
        firstRow > lastRow || firstColumn > lastColumn) {
        return {};
    }
    // The source rectangle's top row is picture row pictureHeight - srcBottom - srcHeight; a
    // copy follows the same rules with the destination the source's size.
    const std::int64_t top =
        std::int64_t{pictureHeight} - plan.srcBottom - std::int64_t{plan.srcHeight};
    const auto [firstY, lastY] =
        DestinationSpan(firstRow - top, lastRow - top, plan.srcHeight, plan.destHeight);
    const auto [firstX, lastX] =
        DestinationSpan(firstColumn - std::int64_t{plan.srcLeft},
                        lastColumn - std::int64_t{plan.srcLeft}, plan.srcWidth, plan.destWidth);
    if (firstY > lastY || firstX > lastX) return {};
    return {static_cast<int>(plan.destLeft + firstX), static_cast<int>(plan.destTop + firstY),
            static_cast<int>(lastX - firstX + 1), static_cast<int>(lastY - firstY + 1)};
}

}  // namespace pelmora
