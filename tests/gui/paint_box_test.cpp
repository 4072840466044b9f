// The picture area's widget on its own, in a real scroll area: a surface drawn outside a paint is
// put on the screen by the next paint as it is (the paint handler does not draw it again), and a
// paint after the view has moved, or a second paint, runs the handler to draw the view anew.

#include <QBackingStore>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "gui_test_support.h"
#include "view/paint_box_widget.h"

using namespace pelmora;

namespace {

constexpr std::uint32_t kDrawnColour = 0xFF102030u;
constexpr std::uint32_t kHandlerColour = 0xFF405060u;

// Fills the whole surface with one colour, as a picture that covers the view would.
void Cover(ViewSurface& surface, std::uint32_t colour) {
    for (int y = 0; y < surface.height; ++y) {
        std::fill(surface.Row(y), surface.Row(y) + surface.width, colour);
    }
}

class PaintBoxTest : public QObject {
    Q_OBJECT

private slots:
    void PaintShowsTheSurfaceDrawnSinceTheLastPaint() {
        QScrollArea area;
        area.resize(200, 150);
        auto* box = new PaintBoxWidget;
        box->resize(400, 300);
        area.setWidget(box);
        int handlerRuns = 0;
        box->SetPaintHandler([&] {
            ++handlerRuns;
            Cover(box->BeginDrawing(false), kHandlerColour);
        });
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_VERIFY(handlerRuns > 0);  // the first paint draws through the handler

        // Drawn outside a paint: the next paint shows it and leaves the handler alone.
        handlerRuns = 0;
        Cover(box->BeginDrawing(false), kDrawnColour);
        box->EndDrawing();
        const QImage shown = box->grab(box->VisibleRect()).toImage();
        QCOMPARE(handlerRuns, 0);
        QCOMPARE(shown.pixel(5, 5), kDrawnColour);

        // Nothing drawn since: a paint draws the view through the handler.
        const QImage again = box->grab(box->VisibleRect()).toImage();
        QCOMPARE(handlerRuns, 1);
        QCOMPARE(again.pixel(5, 5), kHandlerColour);

        // Drawn, then the view moves before the paint: the handler draws the new view.
        handlerRuns = 0;
        Cover(box->BeginDrawing(false), kDrawnColour);
        box->EndDrawing();
        area.horizontalScrollBar()->setValue(50);
        const QImage moved = box->grab(box->VisibleRect()).toImage();
        QCOMPARE(handlerRuns, 1);
        QCOMPARE(moved.pixel(5, 5), kHandlerColour);
    }

    // In the real window the paint draws straight into the window's image, where the view
    // stands in it and nowhere else; Redraw asks for such a paint. A handler that draws
    // nothing leaves the background colour.
    void PaintDrawsStraightIntoTheWindow() {
        QWidget window;
        window.resize(260, 200);
        QScrollArea area(&window);
        area.setGeometry(30, 20, 200, 150);
        auto* box = new PaintBoxWidget;
        box->resize(400, 300);
        area.setWidget(box);
        std::uint32_t colour = kHandlerColour;
        int handlerRuns = 0;
        box->SetPaintHandler([&] {
            ++handlerRuns;
            if (colour != 0) Cover(box->BeginDrawing(false), colour);
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(handlerRuns > 0);
        QVERIFY(box->DrawsInPaint());
        const auto* image = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
        QVERIFY(image != nullptr);

        for (const std::uint32_t drawn : {kDrawnColour, 0u}) {
            colour = drawn;
            handlerRuns = 0;
            box->Redraw();
            QTRY_COMPARE(handlerRuns, 1);
            const QRect view(box->mapTo(&window, box->VisibleRect().topLeft()),
                             box->VisibleRect().size());
            const std::uint32_t expected = drawn != 0 ? drawn : box->BackgroundColour();
            for (const QPoint inside : {view.topLeft(), view.bottomRight()}) {
                QCOMPARE(image->pixel(inside), expected);
            }
            for (const QPoint outside :
                 {view.topLeft() - QPoint(1, 1), view.bottomRight() + QPoint(1, 1)}) {
                QVERIFY(image->pixel(outside) != expected);
            }
        }

        // RedrawPart draws that part of the view (scrolled first), also two parts asked for
        // before one paint, and leaves the rest as it was.
        colour = kHandlerColour;
        handlerRuns = 0;
        area.verticalScrollBar()->setValue(30);
        QTRY_COMPARE(handlerRuns, 1);  // the rows scrolled into view
        const QRect visible = box->VisibleRect();
        const QPoint corner = visible.topLeft();
        const QList<QList<QRect>> askedFor = {
            {QRect(corner + QPoint(0, 40), QSize(visible.width(), 20))},
            {QRect(corner, QSize(visible.width(), 4)),
             QRect(corner + QPoint(50, visible.height() - 10), QSize(30, 10))},
        };
        for (const QList<QRect>& parts : askedFor) {
            colour = kDrawnColour;
            handlerRuns = 0;
            box->Redraw();
            QTRY_COMPARE(handlerRuns, 1);
            colour = kHandlerColour;
            handlerRuns = 0;
            for (const QRect& part : parts) box->RedrawPart(part);
            QTRY_VERIFY(handlerRuns > 0);
            for (int y = visible.top(); y <= visible.bottom(); ++y) {
                for (int x = visible.left(); x <= visible.right(); ++x) {
                    const bool asked = std::any_of(parts.begin(), parts.end(), [&](const QRect& p) {
                        return p.contains(x, y);
                    });
                    const QPoint inWindow = box->mapTo(&window, QPoint(x, y));
                    QCOMPARE(image->pixel(inWindow), asked ? kHandlerColour : kDrawnColour);
                }
            }
        }
    }

    // Rendered through a painter that scales (a print preview, a thumbnail), the view is drawn
    // as that painter draws, not straight into the image under it.
    void RenderedThroughAScalingPainterTheViewIsScaled() {
        PaintBoxWidget box;
        box.resize(40, 30);
        box.SetPaintHandler([&] { Cover(box.BeginDrawing(false), kHandlerColour); });
        QImage target(120, 90, QImage::Format_RGB32);
        target.fill(0xFFFFFFFFu);
        QPainter painter(&target);
        painter.scale(2, 2);
        box.render(&painter);
        painter.end();
        QCOMPARE(target.pixel(0, 0), kHandlerColour);
        QCOMPARE(target.pixel(79, 59), kHandlerColour);  // the doubled view's last pixel
        QCOMPARE(target.pixel(80, 60), 0xFFFFFFFFu);
    }
};

}  // namespace

QTEST_MAIN(PaintBoxTest)
#include "paint_box_test.moc"
