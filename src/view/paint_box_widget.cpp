#include "view/paint_box_widget.h"

#include <QBackingStore>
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
    drawingBegun_ = true;
    const QRect visible = VisibleRect();
    // In a direct paint the window's image already stands where the part painted is.
    ViewSurface& surface = paintingIntoWindow_ ? windowSurface_ : surface_;
    if (!paintingIntoWindow_) {
        surface.Resize(visible.width(), visible.height());
        surface.originX = visible.x();
        surface.originY = visible.y();
    }
    if (fill) surface.Fill(BackgroundColour());
    return surface;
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

void PaintBoxWidget::Redraw() {
    drawnSincePaint_ = false;
    update(VisibleRect());
}

void PaintBoxWidget::RedrawPart(const QRect& part) {
    const QRect asked = part.intersected(VisibleRect());
    if (asked.isEmpty()) return;
    drawnSincePaint_ = false;
    update(asked);
}

QImage* PaintBoxWidget::PaintedImage(QPoint& offset) const {
    // Inside a paint, Qt redirects the widget to the device it paints into, at the widget's
    // place in it: what a painter on the widget would find, without the cost of starting one
    // (setting it up and clipping it to the paint's region). Only the window's own image is
    // drawn straight into: a paint rendered elsewhere may go through a painter that scales or
    // turns the picture, which only a painter applies.
    QPoint redirection;
    QPaintDevice* device = redirected(&redirection);
    QBackingStore* store = backingStore();
    if (device == nullptr || store == nullptr || device != store->paintDevice() ||
        device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(device);
    // Every pixel this widget writes must be opaque 0xFFRRGGBB in the image's own layout, one
    // image pixel per widget pixel, and written into the very memory the window is painted in
    // (a shared image would be copied by bits()).
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
        return nullptr;
    }
    if (image->devicePixelRatio() != 1.0 || devicePixelRatio() != 1.0 || !image->isDetached()) {
        return nullptr;
    }
    offset = -redirection;
    return image;
}

bool PaintBoxWidget::AttachToImage(QImage& image, QPoint offset, const QRect& part) {
    const QRect target = part.translated(offset);
    if (target.isEmpty() || !image.rect().contains(target)) return false;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    windowSurface_.Attach(bits + target.y() * stride + target.x(), target.width(), target.height(),
                          stride);
    windowSurface_.originX = part.x();
    windowSurface_.originY = part.y();
    return true;
}

void PaintBoxWidget::RunPaintHandler() {
    painting_ = true;
    drawingBegun_ = false;
    if (paintHandler_) paintHandler_();
    if (!drawingBegun_) BeginDrawing();
    painting_ = false;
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

void PaintBoxWidget::paintEvent(QPaintEvent* event) {
    const QRect visible = VisibleRect();
    const bool surfaceCoversView =
        drawnSincePaint_ &&
        visible == QRect(surface_.originX, surface_.originY, surface_.width, surface_.height);
    drawnSincePaint_ = false;
    if (!surfaceCoversView) {
        // Drawn straight into the window, only the parts asked for are drawn: the rest of the
        // window's image keeps what the last paints put there.
        const QRegion parts = event->region().intersected(visible);
        if (parts.isEmpty()) return;
        QPoint offset;
        QImage* image = PaintedImage(offset);
        for (const QRect& part : parts) {
            drawsInPaint_ = image != nullptr && AttachToImage(*image, offset, part);
            if (!drawsInPaint_) break;
            paintingIntoWindow_ = true;
            RunPaintHandler();
            paintingIntoWindow_ = false;
        }
        if (drawsInPaint_) return;
        RunPaintHandler();
    }
    if (surface_.width <= 0 || surface_.height <= 0) return;
    QPainter painter(this);
    painter.drawImage(QPoint(surface_.originX, surface_.originY), SurfaceImage());
}

}  // namespace pelmora
