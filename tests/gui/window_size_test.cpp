// The window for long and large movies: a counter that is read whole up to the largest frame
// count, a window that opens large enough for the picture where the screen has the room and
// then keeps its size, and the picture area that takes whatever room the window gives it.

#include <QScreen>

#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// A movie of count frames of 2 x 2 pixels: long enough for any counter, quick to write.
QString WriteLongMovie(const QTemporaryDir& dir, int count) {
    fixtures::SvdDraft draft;
    draft.width = 2;
    draft.height = 2;
    draft.frames.assign(static_cast<std::size_t>(count), fixtures::Pixels(4, 0x1234));
    return WriteMovie(dir, QStringLiteral("long.svd"), fixtures::WriteSvd(draft));
}

QString WriteOneFrameMovie(const QTemporaryDir& dir, int width, int height) {
    fixtures::SvdDraft draft;
    draft.width = width;
    draft.height = height;
    draft.frames = fixtures::PatternFrames(width, height, 1);
    return WriteMovie(dir, QStringLiteral("large.svd"), fixtures::WriteSvd(draft));
}

// "" when the counter shows text whole: as wide as its text, inside the panel, uncovered, and
// clear of the slider.
QString CounterCut(const TForm1& form, const QString& text) {
    const QLabel& label = *form.Label1;
    if (label.text() != text) return QStringLiteral("text ") + label.text();
    const int textWidth = label.fontMetrics().horizontalAdvance(text);
    if (label.width() < textWidth) return QStringLiteral("narrower than its text");
    if (!form.ButtonPanel->rect().contains(label.geometry())) return QStringLiteral("cut off");
    if (label.visibleRegion() != QRegion(label.rect())) return QStringLiteral("covered");
    if (form.TrackBar1->geometry().intersects(label.geometry())) return QStringLiteral("slider");
    return {};
}

}  // namespace

class WindowSizeTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

private slots:
    // The longest counters fit at the window's default size; a short one keeps its place, and
    // Close gives the slider back its length.
    void theCounterIsReadWholeAtTheDefaultSize_data() {
        QTest::addColumn<int>("frames");
        QTest::newRow("30,000 frames") << 30000;
        QTest::newRow("65,536 frames") << 65536;
    }

    void theCounterIsReadWholeAtTheDefaultSize() {
        QFETCH(int, frames);
        Viewer viewer;
        TForm1& form = *viewer.form;
        viewer.Open(WriteLongMovie(dir_, frames));
        QCOMPARE(form.size(), QSize(512, 453));
        QCOMPARE(form.Label1->pos(), QPoint(440, 16));
        const QString last = QString::number(frames - 1);
        viewer.Click(form.BottomButton);
        QCOMPARE(CounterCut(form, last + QLatin1Char('/') + last), QString());

        // Wider, the window gives the counter its place again.
        form.resize(700, 453);
        QTRY_COMPARE(form.ButtonPanel->width(), 700);
        QCOMPARE(form.Label1->pos(), QPoint(440, 16));
        QCOMPARE(form.TrackBar1->geometry(), QRect(160, 8, 273, 25));
        form.resize(512, 453);
        QTRY_COMPARE(form.ButtonPanel->width(), 512);
        QCOMPARE(CounterCut(form, last + QLatin1Char('/') + last), QString());

        viewer.Click(form.CloseButton);
        QCOMPARE(form.Label1->pos(), QPoint(440, 16));
        QCOMPARE(form.TrackBar1->geometry(), QRect(160, 8, 273, 25));
    }

    // A 640 x 480 picture opens whole at zoom 1 in a grown window; a larger zoom then scrolls
    // in the same window. A movie that fits already leaves the window alone.
    void theWindowGrowsAtTheOpenToShowThePicture() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        const QRect screen = form.screen()->availableGeometry();
        QVERIFY2(screen.width() >= 644 && screen.height() >= 557, "screen too small");

        viewer.Open(WriteOneFrameMovie(dir_, 300, 200));
        QCOMPARE(form.size(), QSize(512, 453));
        viewer.Click(form.CloseButton);

        viewer.Open(WriteOneFrameMovie(dir_, 640, 480));
        QCOMPARE(form.State().MovieOpen, 1);
        QTRY_COMPARE(form.ScrollBox1->viewport()->size(), QSize(640, 480));
        QCOMPARE(form.size(), QSize(644, 480 + 4 + 73));
        QVERIFY(!form.ScrollBox1->horizontalScrollBar()->isVisible());
        QVERIFY(!form.ScrollBox1->verticalScrollBar()->isVisible());
        QVERIFY(screen.contains(form.frameGeometry()));

        viewer.Click(form.X2Button);
        QCOMPARE(form.size(), QSize(644, 557));
        QTRY_VERIFY(form.ScrollBox1->horizontalScrollBar()->isVisible());
    }

    // A picture larger than the screen: the window takes the screen's room and no more.
    void theWindowGrowsNoLargerThanTheScreen() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        const QRect screen = form.screen()->availableGeometry();
        viewer.Open(WriteOneFrameMovie(dir_, screen.width() + 200, 100));
        QCOMPARE(form.State().MovieOpen, 1);
        QCOMPARE(form.width(),
                 screen.width() - form.frameGeometry().width() + form.geometry().width());
        QCOMPARE(form.height(), 453);
        QTRY_VERIFY(screen.contains(form.frameGeometry()));
    }

    // Maximised, the picture area takes the room above the panel, which keeps its row and
    // height along the bottom edge.
    void aMaximisedWindowGivesThePictureTheRoom() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        form.showMaximized();
        QTRY_VERIFY(form.width() > 512 && form.height() > 453);
        QTRY_COMPARE(form.ButtonPanel->geometry(), QRect(0, form.height() - 73, form.width(), 73));
        QCOMPARE(form.ScrollBox1->geometry(), QRect(0, 0, form.width(), form.height() - 73));
        QCOMPARE(form.OpenButton->geometry(), QRect(8, 40, 73, 25));
        QCOMPARE(form.Label1->pos(), QPoint(440, 16));
    }
};

QTEST_MAIN(WindowSizeTest)
#include "window_size_test.moc"
