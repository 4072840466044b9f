// Every picture the window shows of a compressed movie is the frame as decoding the movie in
// order from its first frame gives it, whatever the route to it: the stepping buttons, the
// slider dragged or worked with its keys, playback with and without "Drop", and seeks during
// playback. The saved picture of a frame is the file pelmora-cli export writes for it.

#include <QBackingStore>
#include <QPaintEvent>
#include <QProcess>
#include <cmath>

#include "playback_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

enum class Act {
    Next,
    Previous,
    Top,
    Bottom,
    Slide,      // the slider dragged to arg
    SliderKey,  // the key arg typed at the focused slider
    Play,       // the play button; arg 1: in "Drop" mode
    TickAt,     // a tick once frame arg is due
    Stop,
};

struct Move {
    Act act;
    int arg = 0;
};

using Route = QList<Move>;

// Counts the paints of a widget that asked for less than the whole widget in view.
class PaintRects final : public QObject {
public:
    int partial = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto* widget = static_cast<QWidget*>(watched);
            const QRect asked = static_cast<QPaintEvent*>(event)->rect();
            if (asked.height() < widget->visibleRegion().boundingRect().height()) ++partial;
        }
        return false;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Route)

class ExactFramesTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

    // A compressed movie of count frames of the test pattern.
    static fixtures::XvdDraft CompressedPattern(int width, int height, int count) {
        fixtures::XvdDraft draft;
        draft.width = width;
        draft.height = height;
        draft.frames = fixtures::PatternFrames(width, height, count);
        draft.compressMode = 1;
        return draft;
    }

    static void Take(Player& player, const Move& move) {
        TForm1& form = *player.form;
        switch (move.act) {
            case Act::Next:
                player.Click(form.NextButton);
                break;
            case Act::Previous:
                player.Click(form.PreviousButton);
                break;
            case Act::Top:
                player.Click(form.TopButton);
                break;
            case Act::Bottom:
                player.Click(form.BottomButton);
                break;
            case Act::Slide:
                form.TrackBar1->setSliderPosition(move.arg);
                break;
            case Act::SliderKey:
                form.TrackBar1->setFocus();
                QTest::keyClick(form.TrackBar1, static_cast<Qt::Key>(move.arg));
                break;
            case Act::Play:
                if ((move.arg == 1) != (form.State().DropMode == DropPolicy::Drop)) {
                    player.Click(form.PlayModeButton);
                }
                player.Click(form.PlayButton);
                break;
            case Act::TickAt:
                player.clock.now = form.State().ClockBase +
                                   static_cast<std::int64_t>(std::ceil(move.arg * kFrameTime));
                QVERIFY(player.Tick());
                break;
            case Act::Stop:
                player.Click(form.StopButton);
                break;
        }
    }

private slots:
    void everyRouteShowsTheFrameDecodedInOrder_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QList<int>>("shown");  // the frame after each step; -1 the poster
        QTest::newRow("buttons") << Route{{Act::Bottom},   {Act::Previous}, {Act::Previous},
                                          {Act::Top},      {Act::Next},     {Act::Next},
                                          {Act::Previous}, {Act::Previous}, {Act::Previous},
                                          {Act::Next},     {Act::Bottom}}
                                 << QList<int>{39, 38, 37, 0, 1, 2, 1, 0, -1, 0, 39};
        QTest::newRow("slider") << Route{{Act::Slide, 30}, {Act::Slide, 10}, {Act::Slide, 39},
                                         {Act::Slide, 17}, {Act::Slide, 16}, {Act::Slide, 33},
                                         {Act::Slide, 0},  {Act::Slide, 34}}
                                << QList<int>{30, 10, 39, 17, 16, 33, 0, 34};
        QTest::newRow("slider keys")
            << Route{{Act::SliderKey, Qt::Key_End},   {Act::SliderKey, Qt::Key_Left},
                     {Act::SliderKey, Qt::Key_Left},  {Act::SliderKey, Qt::Key_Home},
                     {Act::SliderKey, Qt::Key_Right}, {Act::SliderKey, Qt::Key_End}}
            << QList<int>{39, 38, 37, 0, 1, 39};
        QTest::newRow("No Drop, seeks while playing")
            << Route{{Act::Slide, 20}, {Act::Play, 0},   {Act::TickAt, 21}, {Act::TickAt, 24},
                     {Act::Slide, 5},  {Act::TickAt, 6}, {Act::Slide, 36},  {Act::TickAt, 37},
                     {Act::Stop},      {Act::Previous}}
            << QList<int>{20, 20, 21, 22, 5, 6, 36, 37, 37, 36};
        QTest::newRow("Drop, seeks while playing")
            << Route{{Act::Slide, 30}, {Act::Play, 1},   {Act::TickAt, 35}, {Act::Slide, 3},
                     {Act::TickAt, 9}, {Act::Slide, 25}, {Act::TickAt, 40}}
            << QList<int>{30, 30, 35, 3, 9, 25, 39};
        QTest::newRow("Drop from the poster")
            << Route{{Act::Play, 1}, {Act::TickAt, 0}, {Act::TickAt, 18}, {Act::TickAt, 19}}
            << QList<int>{-1, 0, 18, 19};
    }

    void everyRouteShowsTheFrameDecodedInOrder() {
        QFETCH(Route, route);
        QFETCH(QList<int>, shown);
        const PlaybackMovie movie = MakePlaybackMovie(40, 1);
        Player player;
        player.Open(WriteMovie(dir_, QStringLiteral("route.xvd"), movie.bytes));
        QCOMPARE(player.form->State().MovieOpen, 1);
        for (qsizetype i = 0; i < route.size(); ++i) {
            Take(player, route[i]);
            const int frame = player.form->State().CurrentFrame;
            QCOMPARE(frame, shown[i]);
            const fixtures::Pixels& expected =
                frame < 0 ? fixtures::PosterPattern(kPlayWidth, kPlayHeight) : movie.frames[frame];
            QCOMPARE(player.PictureMismatch(expected), QString());
        }
        QVERIFY(player.services.errors.isEmpty());
    }

    // A step to the next frame of a compressed movie draws only the rows in which it differs
    // from the frame before, straight into the window's image; the window then shows the whole
    // frame exactly, at zoom 1 and 2, also after a step back and a jump to the first frame.
    void theWindowShowsWholeFramesWhenOnlyChangedRowsAreDrawn() {
        constexpr int kWidth = 48;
        constexpr int kHeight = 32;
        const fixtures::XvdDraft draft = CompressedPattern(kWidth, kHeight, 12);
        const QString path =
            WriteMovie(dir_, QStringLiteral("rows.xvd"), fixtures::WriteXvd(draft));

        Viewer viewer;
        TForm1& form = *viewer.form;
        viewer.Open(path);
        PaintRects paints;
        form.PaintBox1->installEventFilter(&paints);
        form.NextButton->click();  // frame 0
        for (const int factor : {1, 2}) {
            (factor == 1 ? form.X1Button : form.X2Button)->click();
            const QList<QPushButton*> steps = {
                form.TopButton,  form.NextButton, form.NextButton,     form.NextButton,
                form.NextButton, form.NextButton, form.PreviousButton, form.NextButton,
                form.NextButton, form.TopButton,  form.NextButton};
            for (QPushButton* step : steps) {
                step->click();
                const int frame = form.State().CurrentFrame;
                QVERIFY2(frame >= 0 && frame < 12, qPrintable(QString::number(frame)));
                const fixtures::Pixels& expected = draft.frames[frame];
                const auto mismatch = [&] {
                    const auto* window =
                        dynamic_cast<const QImage*>(form.backingStore()->paintDevice());
                    if (window == nullptr) return QStringLiteral("no window image");
                    const QPoint origin = form.PaintBox1->mapTo(&form, QPoint(0, 0));
                    const QImage shown =
                        window->copy(QRect(origin, QSize(kWidth * factor, kHeight * factor)));
                    return FirstPixelMismatch(shown, [&](int x, int y) {
                        return ExpectedRgb(expected[(y / factor) * kWidth + x / factor]);
                    });
                };
                QTRY_COMPARE(mismatch(), QString());
            }
        }
        QVERIFY(form.PaintBox1->DrawsInPaint());
        // Some steps drew only part of the picture.
        QVERIFY(paints.partial > 0);
        QVERIFY(viewer.services.errors.isEmpty());
    }

    // The last frame reached with End and the frame before it reached with Left (the keys of
    // ">>|" and "<||") save the files pelmora-cli export writes for those frames.
    void endThenLeftSaveWhatTheCommandLineExports() {
        constexpr int kWidth = 96;
        constexpr int kHeight = 64;
        constexpr int kLast = 39;
        const fixtures::XvdDraft draft = CompressedPattern(kWidth, kHeight, kLast + 1);
        const QString path =
            WriteMovie(dir_, QStringLiteral("saved.xvd"), fixtures::WriteXvd(draft));

        Viewer viewer;
        TForm1& form = *viewer.form;
        viewer.Open(path);
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.X1Button->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(form.State().CurrentFrame, kLast);
        const QString last = dir_.filePath(QStringLiteral("last.bmp"));
        viewer.Save(last);
        form.X1Button->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(form.State().CurrentFrame, kLast - 1);
        const QString before = dir_.filePath(QStringLiteral("before.bmp"));
        viewer.Save(before);
        QVERIFY(viewer.services.errors.isEmpty());

        const QString out = dir_.filePath(QStringLiteral("exported"));
        QProcess cli;
        cli.start(QStringLiteral(PELMORA_CLI),
                  {QStringLiteral("export"), path, QStringLiteral("--out"), out,
                   QStringLiteral("--frames"), QStringLiteral("%1-%2").arg(kLast - 1).arg(kLast),
                   QStringLiteral("--no-poster")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        for (const int n : {kLast, kLast - 1}) {
            const auto exported =
                ReadWholeFile(out + QStringLiteral("/frame-%1.bmp").arg(n, 5, 10, QChar('0')));
            QCOMPARE(FirstDifference(ReadWholeFile(n == kLast ? last : before), exported),
                     QString());
            QCOMPARE(FirstDifference(exported, ExpectedBmp(kWidth, kHeight, draft.frames[n])),
                     QString());
        }
    }
};

QTEST_MAIN(ExactFramesTest)
#include "exact_frames_test.moc"
