#include "app/frame_slider.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace pelmora {

QRect FrameSlider::HandleRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void FrameSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    paintedHandle_ = HandleRect();
}

void FrameSlider::sliderChange(SliderChange change) {
    // The slider looks the same for every value that puts the handle at the same place.
    if (change == SliderValueChange && !paintedHandle_.isNull() &&
        HandleRect() == paintedHandle_) {
        return;
    }
    QSlider::sliderChange(change);
}

}  // namespace pelmora
