// Playback at another speed and in a loop, through the keys a user types: a movie of 30 frames
// a second played for whole seconds on the scripted clock, Timer1 woken when it asks to be.

#include <QLabel>

#include "playback_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

constexpr std::int32_t kThirtyPerSecond = 30;  // time scale; one tick a frame

}  // namespace

class PlaybackSpeedLoopTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

    // The window active (window shortcuts work only there) with a movie of count frames at 30
    // a second open.
    void Open(Player& player, const PlaybackMovie& movie) {
        TForm1& form = *player.form;
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        player.clock.now = 1000;
        player.Open(WriteMovie(dir_, QStringLiteral("thirty.xvd"), movie.bytes));
        QCOMPARE(form.State().MovieOpen, 1);
    }

    static PlaybackMovie Movie(int count, std::int32_t compressMode) {
        return MakePlaybackMovie(count, compressMode, std::nullopt, 1, kThirtyPerSecond);
    }

    static void Type(TForm1& form, Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &form, key);
    }

    // Lets playback run for milliseconds by the clock, waking Timer1 each time it comes due.
    // Returns every frame shown on the way, in order.
    static QList<int> PlayFor(Player& player, std::int64_t milliseconds) {
        TForm1& form = *player.form;
        const std::int64_t end = player.clock.now + milliseconds;
        QList<int> shown;
        while (form.Timer1->isActive()) {
            const std::int64_t wakeAt = player.clock.now + form.Timer1->interval();
            if (wakeAt > end) break;
            player.clock.now = wakeAt;
            const int before = form.State().CurrentFrame;
            if (!player.Tick()) break;
            if (form.State().CurrentFrame != before || form.Timer1->interval() == 0)
                shown << form.State().CurrentFrame;
        }
        player.clock.now = end;
        return shown;
    }

    static QList<int> Range(int first, int last) {
        QList<int> frames;
        for (int n = first; n <= last; ++n) frames << n;
        return frames;
    }

private slots:
    // ] and [ step the speed through 1/4, 1/2, 1, 2 and 4 times, Backspace returns to 1; the
    // speed shows after the counter while it is not 1. Two seconds from the poster show the
    // frames due in them, every one of them in No Drop.
    void speedKeysSetTheRateOfPlayback_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("frames");  // shown in 2 s: frame n falls due n + 1 frame times in
        QTest::newRow("1") << QList<int>{} << QString() << 60;
        QTest::newRow("2x") << QList<int>{Qt::Key_BracketRight} << QStringLiteral("2x") << 120;
        QTest::newRow("4x, held at the fastest")
            << QList<int>{Qt::Key_BracketRight, Qt::Key_BracketRight, Qt::Key_BracketRight}
            << QStringLiteral("4x") << 240;
        QTest::newRow("1/2x") << QList<int>{Qt::Key_BracketLeft} << QStringLiteral("1/2x") << 30;
        QTest::newRow("1/4x, held at the slowest")
            << QList<int>{Qt::Key_BracketLeft, Qt::Key_BracketLeft, Qt::Key_BracketLeft}
            << QStringLiteral("1/4x") << 15;
        QTest::newRow("back to 1")
            << QList<int>{Qt::Key_BracketRight, Qt::Key_BracketRight, Qt::Key_Backspace}
            << QString() << 60;
    }
    void speedKeysSetTheRateOfPlayback() {
        QFETCH(QList<int>, keys);
        QFETCH(QString, caption);
        QFETCH(int, frames);
        const PlaybackMovie movie = Movie(300, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        for (const int key : keys) Type(form, static_cast<Qt::Key>(key));
        QCOMPARE(form.SpeedLabel->text(), caption);
        QCOMPARE(form.SpeedLabel->isVisible(), !caption.isEmpty());
        if (!caption.isEmpty()) {
            // After the counter's text, on its line, with the slider making room.
            const QRect speed(form.ButtonPanel->mapFrom(&form, form.SpeedLabel->pos()),
                              form.SpeedLabel->size());
            QCOMPARE(speed.y(), form.Label1->y());
            QVERIFY(speed.x() >= form.Label1->x() + form.Label1->width());
            QVERIFY(speed.right() < form.ButtonPanel->width());
            QVERIFY(form.TrackBar1->geometry().right() < form.Label1->x());
        }

        player.Click(form.PlayButton);
        player.Mark();
        const QList<int> shown = PlayFor(player, 2000);
        QCOMPARE(shown, Range(0, frames - 1));
        QCOMPARE(player.FramesReadSinceMark(), Range(0, frames - 1));
        QCOMPARE(form.Label1->text(), FrameCaption(frames - 1, 299));
        QCOMPARE(player.PictureMismatch(movie.frames[frames - 1]), QString());
        QVERIFY(player.services.errors.isEmpty());
    }

    // A change of speed while playing goes on from the frame shown: the next frame falls due
    // one frame time at the new speed later.
    void aSpeedChangeWhilePlayingGoesOnFromTheFrameShown() {
        const PlaybackMovie movie = Movie(300, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.PlayButton);
        QCOMPARE(PlayFor(player, 1000).size(), 30);
        QCOMPARE(form.State().CurrentFrame, 29);
        Type(form, Qt::Key_BracketRight);
        QCOMPARE(form.State().CurrentFrame, 29);
        QVERIFY(form.Timer1->isActive());
        // 16.67 ms at twice the rate, to the millisecond the truncated origin gives.
        QVERIFY2(form.Timer1->interval() >= 16 && form.Timer1->interval() <= 18,
                 qPrintable(QString::number(form.Timer1->interval())));
        QCOMPARE(PlayFor(player, 1010), Range(30, 89));  // 60 frames in a second
    }

    // Drop keeps time at the chosen speed: a timer that wakes late finds the frame due at that
    // speed, and the frames between are decoded, so the frame shown is exact.
    void dropKeepsTimeAtTheChosenSpeed() {
        const PlaybackMovie movie = Movie(300, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.PlayModeButton);
        Type(form, Qt::Key_BracketRight);
        player.Click(form.PlayButton);
        QVERIFY(player.Tick());  // frame 0 at once
        player.clock.now += 1000;
        QVERIFY(player.Tick());
        // A second at twice 30 frames a second, the first frame time spent on the poster.
        QCOMPARE(form.State().CurrentFrame, 59);
        QCOMPARE(player.PictureMismatch(movie.frames[59]), QString());
    }

    // With Loop (L) playback goes on from frame 0 after the last frame and keeps playing; the
    // frames of the new run are exact in No Drop and in Drop alike. Without it, playback stops
    // on the last frame.
    void loopGoesOnFromFrameZero_data() {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<bool>("drop");
        QTest::newRow("no loop") << false << false;
        QTest::newRow("loop, No Drop") << true << false;
        QTest::newRow("loop, Drop") << true << true;
    }
    void loopGoesOnFromFrameZero() {
        QFETCH(bool, loop);
        QFETCH(bool, drop);
        const PlaybackMovie movie = Movie(90, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        if (loop) Type(form, Qt::Key_L);
        QCOMPARE(form.State().Loop, loop);
        if (drop) player.Click(form.PlayModeButton);
        player.Click(form.PlayButton);
        const QList<int> shown = PlayFor(player, 4000);
        if (!loop) {
            QCOMPARE(shown, Range(0, 89));
            QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
            return;
        }
        QCOMPARE(shown, Range(0, 89) + Range(0, 29));
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(player.PictureMismatch(movie.frames[29]), QString());

        // A tick that comes late past the end: Drop goes straight to the frame due in the new
        // run, rebuilt exactly; No Drop shows the frame after the one shown.
        player.clock.now += 62 * 100 / 3 + 1;  // frame 91 of the run begun: frame 1 of the next
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, drop ? 1 : 30);
        QCOMPARE(player.PictureMismatch(movie.frames[drop ? 1 : 30]), QString());
        QVERIFY(player.services.errors.isEmpty());

        Type(form, Qt::Key_L);  // off again: the run ends at the last frame
        QVERIFY(!form.State().Loop);
    }
};

QTEST_MAIN(PlaybackSpeedLoopTest)
#include "playback_speed_loop_test.moc"
