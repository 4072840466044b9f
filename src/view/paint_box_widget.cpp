#include "view/paint_box_widget.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace pelmora {

PaintBoxWidget::PaintBoxWidget(QWidget* parent) : QWidget(parent) {
    // The widget paints every pixel of its view itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect PaintBoxWidget::VisibleRect() const {
    const QWidget* viewport = parentWidget();
    if (viewport == nullptr) return rect();
    const QRect viewportInOwnCoordinates(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    return viewportInOwnCoordinates.intersected(rect());
}

std::uint32_t PaintBoxWidget::BackgroundColour() const {
    return palette().color(backgroundRole()).rgb();
}

ViewSurface& PaintBoxWidget::BeginDrawing(bool fill) {
    const QRect visible = VisibleRect();
    surface_.Resize(visible.width(), visible.height());
    surface_.originX = visible.x();
    surface_.originY = visible.y();
    if (fill) surface_.Fill(BackgroundColour());
    return surface_;
}

void PaintBoxWidget::EndDrawing() {
    if (painting_) return;
    drawnSincePaint_ = true;
    update(QRect(surface_.originX, surface_.originY, surface_.width, surface_.height));
}

void PaintBoxWidget::Erase() {
    BeginDrawing();
    EndDrawing();
}

const QImage& PaintBoxWidget::SurfaceImage() {
    const auto* bits = reinterpret_cast<const uchar*>(surface_.pixels.data());
    if (surfaceImage_.width() != surface_.width || surfaceImage_.height() != surface_.height ||
        surfaceImage_.constBits() != bits) {
        surfaceImage_ = QImage(bits, surface_.width, surface_.height,
                               static_cast<qsizetype>(surface_.width) * 4, QImage::Format_RGB32);
    }
    return surfaceImage_;
}

void PaintBoxWidget::changeEvent(QEvent* event) {
    // A new background colour: the next paint draws the view again.
    if (event->type() == QEvent::PaletteChange) drawnSincePaint_ = false;
    QWidget::changeEvent(event);
}

void PaintBoxWidget::paintEvent(QPaintEvent* /*event*/) {
    const QRect visible = VisibleRect();
    const bool surfaceCoversView =
        drawnSincePaint_ &&
        visible == QRect(surface_.originX, surface_.originY, surface_.width, surface_.height);
    drawnSincePaint_ = false;
    if (!surfaceCoversView) {
        painting_ = true;
        BeginDrawing();
        if (paintHandler_) paintHandler_();
        painting_ = false;
    }

    if (surface_.width <= 0 || surface_.height <= 0) return;
    QPainter painter(this);
    painter.drawImage(QPoint(surface_.originX, surface_.originY), SurfaceImage());
}

}  // namespace pelmora
