#pragma once

#include <QRect>
#include <QSlider>

namespace pelmora {

// The frame slider: a QSlider that repaints for a new value only when its handle moves. In
// playback the value changes with every frame shown, but a movie with more frames than the
// groove has pixels leaves the handle where it is for several frames in a row, and repainting
// the slider was a large part of what a frame costs the window beside the picture. A shorter
// movie moves the handle with nearly every frame, so its slider repaints without asking.
class FrameSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect HandleRect() const;
    bool MoreValuesThanPixels() const;

    // Where the last paint put the handle; null before the first, or when it was not noted.
    QRect paintedHandle_;
};

}  // namespace pelmora
