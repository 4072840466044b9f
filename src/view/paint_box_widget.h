#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>

#include "view/view_surface.h"

namespace pelmora {

// The drawing surface of the picture area: a widget whose size the window sets (the picture's
// size after magnification) and which sits inside a scroll area. It keeps a ViewSurface the
// size of its part that is in view, which PresentFrame draws into, and puts that surface on
// the screen. A paint raises the paint handler (PaintBox1Paint) so that it redraws the whole
// view, unless the surface drawn since the last paint still covers the view: then the paint
// only puts that surface on the screen. What the handler does not draw shows the background
// colour.
//
// Where the paint goes to a 32-bit image of the window at one pixel per device pixel (Qt's
// raster backing store, as on X11, Wayland and the offscreen platform), the handler draws
// straight into that image, once for each rectangle of the paint's region: a frame shown in
// playback is then drawn once, by the paint, with no copy of a surface on top, and only where
// it was asked for (DrawsInPaint, Redraw, RedrawPart).
class PaintBoxWidget final : public QWidget {
    Q_OBJECT

public:
    using PaintHandler = std::function<void()>;

    explicit PaintBoxWidget(QWidget* parent = nullptr);

    void SetPaintHandler(PaintHandler handler) { paintHandler_ = std::move(handler); }

    // The part of the widget that is in view, in its own coordinates: the widget clipped to
    // the scroll area's viewport (its parent).
    QRect VisibleRect() const;

    // Makes the surface cover VisibleRect(), filled with the background colour unless the
    // caller will draw every pixel of it (fill false), and returns it for drawing. The
    // surface's memory grows only when the view grows.
    ViewSurface& BeginDrawing(bool fill = true);
    // Puts what was drawn on the screen (at the next paint, or now when inside a paint).
    void EndDrawing();
    // Fills the view with the background colour and shows it.
    void Erase();

    // True when the last paint drew the view straight into the window's image, so that a
    // picture drawn before the paint would be drawn a second time by it: Redraw then costs
    // one drawing where BeginDrawing and EndDrawing cost two.
    bool DrawsInPaint() const { return drawsInPaint_; }
    // Asks for a paint that draws the whole view with the paint handler.
    void Redraw();
    // Asks for a paint that draws the part of the picture area (picture area coordinates) that
    // is in view, where the rest of the view on the screen already shows what the handler would
    // draw there now.
    void RedrawPart(const QRect& part);

    std::uint32_t BackgroundColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A QImage over the surface's own pixels, rebuilt only when the surface changes its size
    // or its memory.
    const QImage& SurfaceImage();
    // Inside a paint: the image the window is painted in and the widget's place in it (offset),
    // when the view can be drawn there directly (see the class comment); else null.
    QImage* PaintedImage(QPoint& offset) const;
    // Points windowSurface_ at the pixels of part (of the view) in image, the widget standing at
    // offset in it. False: part does not lie inside the image.
    bool AttachToImage(QImage& image, QPoint offset, const QRect& part);
    // Runs the paint handler; fills the view when the handler drew nothing.
    void RunPaintHandler();

    PaintHandler paintHandler_;
    ViewSurface surface_;
    QImage surfaceImage_;
    // Attached to the part of the window's image that a direct paint draws: the part of the view
    // the paint asks for.
    ViewSurface windowSurface_;
    bool paintingIntoWindow_ = false;
    bool drawsInPaint_ = false;
    bool painting_ = false;
    bool drawingBegun_ = false;  // BeginDrawing ran since the paint handler was raised
    // True from EndDrawing outside a paint until the next paint: the surface holds the view as
    // the handler would draw it now, unless the view has moved or changed its size since.
    bool drawnSincePaint_ = false;
};

}  // namespace pelmora
