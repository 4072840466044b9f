#pragma once

#include <cstdint>

namespace pelmora {

// round(x) to the nearest integer, an exact half going to the even integer.
int RoundHalfEven(double value);

// What the picture is drawn with, read at the moment of drawing.
struct PresentInputs {
    double ScaleX = 1.0;
    std::int32_t ScaleY = 1;
    int paintBoxWidth = 0;
    int paintBoxHeight = 0;
    int scrollBoxWidth = 0;   // outer size of the scroll box, 2-pixel sunken border included
    int scrollBoxHeight = 0;
    int horzPos = 0;          // scroll positions
    int vertPos = 0;
};

// PresentFrame's decision: at ScaleX exactly 1.0 an unscaled copy of the whole picture at the
// origin; otherwise a stretch of only the part in view.
struct PresentPlan {
    bool stretch = false;
    // Destination in picture area coordinates.
    int destLeft = 0, destTop = 0, destWidth = 0, destHeight = 0;
    // Source in bottom-up picture coordinates (for the copy: 0, 0 and numScans = destHeight).
    int srcLeft = 0, srcBottom = 0, srcWidth = 0, srcHeight = 0;
};

PresentPlan PlanPresentFrame(const PresentInputs& inputs);

}  // namespace pelmora
