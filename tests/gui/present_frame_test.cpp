// The picture on screen: the unscaled copy, the stretch of the part in view, the zoom buttons,
// and Close putting the picture area back. Pixels are read from the real viewport with grab().

#include <QSignalSpy>

#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
using fixtures::Pixels;

namespace {

// A raw SVD movie (aspect 1.0) whose poster and frames are known pixel for pixel.
struct SvdMovie {
    Pixels poster;
    std::vector<Pixels> frames;
    std::vector<std::uint8_t> bytes;
};

SvdMovie MakeSvd(int width, int height, int frameCount) {
    SvdMovie movie;
    fixtures::SvdDraft draft;
    draft.width = width;
    draft.height = height;
    draft.poster = movie.poster = fixtures::PosterPattern(width, height);
    draft.frames = movie.frames = fixtures::PatternFrames(width, height, frameCount);
    movie.bytes = fixtures::WriteSvd(draft);
    return movie;
}

// Picture pixel (column, row), rows counted from the top; background outside the picture.
QRgb PictureAt(const Pixels& pixels, int width, int height, int column, int row, QRgb background) {
    if (column < 0 || row < 0 || column >= width || row >= height) return background;
    return ExpectedRgb(pixels[static_cast<std::size_t>(row) * width + column]);
}

}  // namespace

class PresentFrameTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

private slots:
    // Aspect 1.0 at zoom 1: the picture at the area's origin at its own size, nothing else.
    void unscaledCopyAtScaleOne() {
        const SvdMovie movie = MakeSvd(32, 24, 1);
        Viewer viewer;
        viewer.Open(WriteMovie(dir_, QStringLiteral("copy.svd"), movie.bytes));
        QCOMPARE(viewer.form->PaintBox1->size(), QSize(32, 24));
        const QRgb background = viewer.form->PaintBox1->BackgroundColour();
        const QImage view = viewer.ViewImage();
        QCOMPARE(view.size(), QSize(508, 376));
        QCOMPARE(FirstPixelMismatch(view,
                                    [&](int x, int y) {
                                        return PictureAt(movie.poster, 32, 24, x, y, background);
                                    }),
                 QString());
    }

    // Aspect 1.25 at zoom 1 stretches: in the design-size window the source rectangle is
    // left 0, bottom -256, width 406, height 376 onto 508 x 376, so column x shows picture
    // column floor((x + 0.5) * 406 / 508) and row y picture row y; the 160 x 120 area holds
    // the whole picture and nothing is drawn beside or below it.
    void aspectStretchAtZoomOne() {
        fixtures::VdtDraft draft;
        draft.poster = fixtures::PosterPattern(128, 120);
        draft.frames = fixtures::PatternFrames(128, 120, 1);
        Viewer viewer;
        viewer.Open(WriteMovie(dir_, QStringLiteral("aspect.vdt"), fixtures::WriteVdt(draft)));
        QCOMPARE(viewer.form->PaintBox1->size(), QSize(160, 120));
        const QRgb background = viewer.form->PaintBox1->BackgroundColour();
        const QImage view = viewer.ViewImage();
        QCOMPARE(FirstPixelMismatch(view,
                                    [&](int x, int y) {
                                        if (x >= 160 || y >= 120) return background;
                                        const int column = (2 * x + 1) * 406 / (2 * 508);
                                        return PictureAt(draft.poster, 128, 120, column, y,
                                                         background);
                                    }),
                 QString());
    }

    // Zoom 8 of a 128 x 120 picture (area 1024 x 960) scrolled to (100, 200): the view shows
    // source left 12, bottom 48, width 64, height 47 (top row 25) stretched onto 508 x 376 at
    // (100, 200); what the scroll bars cover is clipped away.
    void scrolledViewAtZoomEight() {
        const SvdMovie movie = MakeSvd(128, 120, 1);
        Viewer viewer;
        TForm1& form = *viewer.form;
        const QString path = WriteMovie(dir_, QStringLiteral("zoom8.svd"), movie.bytes);
        viewer.Open(path);
        viewer.Click(form.X8Button);
        QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 ") + path + " * 8");
        QCOMPARE(form.PaintBox1->size(), QSize(1024, 960));
        // The scroll area shows its bars once its queued layout has run.
        QTRY_VERIFY(form.ScrollBox1->horizontalScrollBar()->isVisible());
        QTRY_VERIFY(form.ScrollBox1->verticalScrollBar()->isVisible());

        form.ScrollBox1->horizontalScrollBar()->setValue(100);
        form.ScrollBox1->verticalScrollBar()->setValue(200);
        QCOMPARE(form.PaintBox1->pos(), QPoint(-100, -200));

        const QRgb background = form.PaintBox1->BackgroundColour();
        const QImage view = viewer.ViewImage();
        QVERIFY(view.width() < 508 && view.height() < 376);  // the bars take their share
        QCOMPARE(FirstPixelMismatch(view,
                                    [&](int x, int y) {
                                        const int column = 12 + (2 * x + 1) * 64 / (2 * 508);
                                        const int row = 25 + (2 * y + 1) * 47 / (2 * 376);
                                        return PictureAt(movie.poster, 128, 120, column, row,
                                                         background);
                                    }),
                 QString());
    }

    void zoomButtonsSetTitleAndSize_data() {
        QTest::addColumn<int>("factor");
        QTest::addColumn<QSize>("paintBox");
        // 250 pixels at aspect 1.25: 312.5 and 937.5 go to the even neighbour.
        QTest::newRow("X 1") << 1 << QSize(312, 4);
        QTest::newRow("X 2") << 2 << QSize(625, 8);
        QTest::newRow("X 3") << 3 << QSize(938, 12);
        QTest::newRow("X 4") << 4 << QSize(1250, 16);
        QTest::newRow("X 8") << 8 << QSize(2500, 32);
    }

    void zoomButtonsSetTitleAndSize() {
        QFETCH(int, factor);
        QFETCH(QSize, paintBox);
        fixtures::XvdDraft draft;
        draft.width = 250;
        draft.height = 4;
        draft.aspectRatio = 1;
        draft.frames = fixtures::PatternFrames(250, 4, 1);
        Viewer viewer;
        TForm1& form = *viewer.form;
        const QString path =
            WriteMovie(dir_, QStringLiteral("wide.xvd"), fixtures::WriteXvd(draft));
        viewer.Open(path);
        QPushButton* const buttons[] = {nullptr,       form.X1Button, form.X2Button,
                                        form.X3Button, form.X4Button, nullptr,
                                        nullptr,       nullptr,       form.X8Button};
        viewer.Click(form.X4Button);               // start from another zoom
        for (int press = 0; press < 2; ++press) {  // pressing it again changes nothing
            viewer.Click(buttons[factor]);
            QCOMPARE(form.windowTitle(),
                     QStringLiteral("Pelmora Ver.0.03 ") + path + " * " + QString::number(factor));
            QCOMPARE(form.PaintBox1->size(), paintBox);
            QCOMPARE(form.State().ScaleX, factor * 1.25);
            QCOMPARE(form.State().ScaleY, factor);
        }
        QCOMPARE(EnabledControls(form), kStoppedSet);
    }

    // Close after zoom 4: the area takes the closed movie's size at zoom 1 again, shows only
    // the background, the scroll bars go, and the window is as at start.
    void closeRestoresTheStartState() {
        const SvdMovie movie = MakeSvd(320, 240, 2);
        Viewer viewer;
        viewer.WatchMovieFiles();
        TForm1& form = *viewer.form;
        viewer.Open(WriteMovie(dir_, QStringLiteral("close.svd"), movie.bytes));
        viewer.Click(form.X4Button);
        form.ScrollBox1->verticalScrollBar()->setValue(300);
        QTRY_VERIFY(form.ScrollBox1->verticalScrollBar()->isVisible());

        viewer.Click(form.CloseButton);
        QVERIFY(viewer.services.errors.isEmpty());
        QCOMPARE(viewer.lastProbe->closes, 1);
        QVERIFY(viewer.lastProbe->destroyed);
        QVERIFY(form.Buffers() == nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 "));
        QCOMPARE(form.PaintBox1->size(), QSize(320, 240));
        QTRY_VERIFY(!form.ScrollBox1->horizontalScrollBar()->isVisible());
        QTRY_VERIFY(!form.ScrollBox1->verticalScrollBar()->isVisible());
        QCOMPARE(form.Label1->text(), QStringLiteral("----/----"));
        QCOMPARE(form.PlayModeButton->text(), QStringLiteral("No Drop"));
        QCOMPARE(form.TrackBar1->value(), 0);
        QCOMPARE(form.TrackBar1->maximum(), 1);  // the closed movie's LastFrame stays
        QCOMPARE(EnabledControls(form), kNoMovieSet);

        const ViewerState& state = form.State();
        QCOMPARE(state.MovieOpen, 0);
        QCOMPARE(state.CurrentFrame, -1);
        QCOMPARE(state.ScaleX, 1.0);
        QCOMPARE(state.ScaleY, 1);
        QCOMPARE(state.DropMode, DropPolicy::NoDrop);
        QCOMPARE(state.Busy, 0);
        QCOMPARE(form.Header().info.PixelAspect, 1.0);
        QCOMPARE(form.Header().info.CanDrop, 0);
        QCOMPARE(form.Header().info.CanSeek, 1);

        const QRgb background = form.PaintBox1->BackgroundColour();
        QCOMPARE(FirstPixelMismatch(viewer.ViewImage(), [&](int, int) { return background; }),
                 QString());

        viewer.Open(WriteMovie(dir_, QStringLiteral("again.svd"), movie.bytes));
        QCOMPARE(form.State().MovieOpen, 1);
        QCOMPARE(EnabledControls(form), kStoppedSet);
    }

    // A file that does not close stops Close before anything is given back or changed.
    void closeThatFailsChangesNothing() {
        const SvdMovie movie = MakeSvd(16, 8, 1);
        Viewer viewer;
        viewer.WatchMovieFiles();
        TForm1& form = *viewer.form;
        const QString path = WriteMovie(dir_, QStringLiteral("stuck.svd"), movie.bytes);
        viewer.Open(path);
        viewer.Click(form.X2Button);
        viewer.lastProbe->failClose = true;
        viewer.Click(form.CloseButton);
        QCOMPARE(viewer.services.errors.size(), 1);
        QCOMPARE(form.State().MovieOpen, 1);
        QVERIFY(form.Buffers() != nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 ") + path + " * 2");
        QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(EnabledControls(form), kStoppedSet);
    }

    // ShowFrame as the window does it: the picture, the counter "n/LastFrame" and the slider
    // moved without a user action. A frame that runs past the end of the file changes none of
    // them and leaves Busy set. (Called directly: the stepping buttons come with playback.)
    void showFrameUpdatesPictureCounterAndSlider() {
        SvdMovie movie = MakeSvd(16, 8, 4);
        movie.bytes.resize(movie.bytes.size() - 16 * 8 * 2 - 10);  // frame 3 is cut short
        Viewer viewer;
        TForm1& form = *viewer.form;
        viewer.Open(WriteMovie(dir_, QStringLiteral("frames.svd"), movie.bytes));
        QSignalSpy userMoves(form.TrackBar1, &QSlider::actionTriggered);
        const QRgb background = form.PaintBox1->BackgroundColour();

        form.ShowFrame(1);
        QCOMPARE(form.Label1->text(), QStringLiteral("1/3"));
        QCOMPARE(form.TrackBar1->value(), 1);
        QCOMPARE(userMoves.count(), 0);
        QCOMPARE(form.State().Busy, 0);
        const auto frameOne = [&](int x, int y) {
            return PictureAt(movie.frames[1], 16, 8, x, y, background);
        };
        QCOMPARE(FirstPixelMismatch(viewer.ViewImage(), frameOne), QString());

        QVERIFY_THROWS_EXCEPTION(IoError, form.ShowFrame(3));
        QCOMPARE(form.State().Busy, 1);
        QCOMPARE(form.Label1->text(), QStringLiteral("1/3"));
        QCOMPARE(form.TrackBar1->value(), 1);
        QCOMPARE(FirstPixelMismatch(viewer.ViewImage(), frameOne), QString());

        // The poster leaves the slider where it is.
        form.ShowPoster();
        QCOMPARE(form.State().Busy, 0);
        QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(form.TrackBar1->value(), 1);
    }
};

QTEST_MAIN(PresentFrameTest)
#include "present_frame_test.moc"
