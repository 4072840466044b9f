#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "view/view_surface.h"

namespace pelmora {

// The drawing surface of the picture area: a widget whose size the window sets (the picture's
// size after magnification) and which sits inside a scroll area. It keeps a ViewSurface the
// size of its part that is in view, which PresentFrame draws into, and puts that surface on
// the screen. A paint raises the paint handler (PaintBox1Paint) first, so that it redraws the
// whole view, unless the surface drawn since the last paint still covers the view: then the
// paint only puts that surface on the screen, and a frame shown in playback is drawn once. What
// the handler does not draw shows the background colour.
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

    std::uint32_t BackgroundColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A QImage over the surface's own pixels, rebuilt only when the surface changes its size
    // or its memory.
    const QImage& SurfaceImage();

    PaintHandler paintHandler_;
    ViewSurface surface_;
    QImage surfaceImage_;
    bool painting_ = false;
    // True from EndDrawing outside a paint until the next paint: the surface holds the view as
    // the handler would draw it now, unless the view has moved or changed its size since.
    bool drawnSincePaint_ = false;
};

}  // namespace pelmora
