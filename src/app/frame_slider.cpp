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
    // Noted only where sliderChange asks about it; a null rectangle makes it repaint. A change
    // of range or size that could make it ask repaints first.
    paintedHandle_ = MoreValuesThanPixels() ? HandleRect() : QRect();
}

bool FrameSlider::MoreValuesThanPixels() const {
    const int pixels = orientation() == Qt::Horizontal ? width() : height();
    return static_cast<qint64>(maximum()) - minimum() >= pixels;
}

void FrameSlider::sliderChange(SliderChange change) {
    // The slider looks the same for every value that puts the handle at the same place. Only a
    // slider with more values than pixels along it keeps its handle in place for some new
    // values; with fewer, nearly every new value moves it, and asking the style where the
    // handle stands would cost more than the repaints it saves.
    if (change == SliderValueChange && !paintedHandle_.isNull() && MoreValuesThanPixels() &&
        HandleRect() == paintedHandle_) {
        return;
    }
    QSlider::sliderChange(change);
}

}  // namespace pelmora
