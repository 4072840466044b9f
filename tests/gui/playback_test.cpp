// Playing a movie: the play, stop and drop-mode buttons clicked as the user clicks them, and
// Timer1's ticks given by the test on a scripted clock. The movies' frames lie 33333.33 ms
// apart (playback_support.h), so clock readings below are written in frame times.

#include <QSignalSpy>
#include <cmath>

#include "playback_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

constexpr std::int64_t kOpenedAt = 1000;  // the clock when each test opens its movie

// Clock readings just before and just after frame n falls due on the origin base.
std::int64_t JustBefore(std::int64_t base, int n) {
    return base + static_cast<std::int64_t>(std::ceil(n * kFrameTime)) - 1;
}
std::int64_t JustAfter(std::int64_t base, int n) {
    return base + static_cast<std::int64_t>(std::ceil(n * kFrameTime));
}

}  // namespace

class PlaybackTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

    void Open(Player& player, const PlaybackMovie& movie, const char* name = "play.xvd") {
        player.clock.now = kOpenedAt;
        player.Open(WriteMovie(dir_, QLatin1String(name), movie.bytes));
        QCOMPARE(player.form->State().MovieOpen, 1);
    }

private slots:
    // Play, pause, resume and stop: the captions, the control sets, the timer and the clock
    // origin at each step; pausing and resuming leave every control as it was.
    void transportStates() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 0);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        const ViewerState& state = form.State();
        QCOMPARE(form.Timer1->interval(), kTimerInterval);

        player.clock.now = 5000;
        player.Click(form.PlayButton);
        QCOMPARE(state.PlayState, PlayStatus::Playing);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("||"));
        QCOMPARE(EnabledControls(form), kPlayingSet);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(state.ClockBase, 5000 + kWholeFrameTime);  // the poster: one frame ahead

        player.clock.now = 6000;
        player.Click(form.PlayButton);
        QCOMPARE(state.PlayState, PlayStatus::Paused);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("||"));
        QCOMPARE(EnabledControls(form), kPlayingSet);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(state.ClockBase, 5000 + kWholeFrameTime);

        player.clock.now = 7000;
        player.Click(form.PlayButton);
        QCOMPARE(state.PlayState, PlayStatus::Playing);
        QCOMPARE(EnabledControls(form), kPlayingSet);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(state.ClockBase, 7000 + kWholeFrameTime);

        // Stop from playing, then from paused.
        player.Click(form.StopButton);
        QCOMPARE(state.PlayState, PlayStatus::Stopped);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("|>"));
        QCOMPARE(EnabledControls(form), kStoppedSet);
        QVERIFY(!form.Timer1->isActive());
        player.Click(form.PlayButton);
        player.Click(form.PlayButton);
        QCOMPARE(state.PlayState, PlayStatus::Paused);
        player.Click(form.StopButton);
        QCOMPARE(state.PlayState, PlayStatus::Stopped);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("|>"));
        QCOMPARE(EnabledControls(form), kStoppedSet);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(state.CurrentFrame, -1);
        QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));
        QVERIFY(player.services.errors.isEmpty());
    }

    // One wakeup per frame: after each tick the timer is set for the moment the next frame
    // falls due by the clock. A tick that comes early shows nothing and waits for the rest; a
    // "No Drop" playback that fell behind looks again at once until it has caught up; a new
    // clock origin sets the timer for the next frame on it.
    void theTimerWakesWhenTheNextFrameFallsDue() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.clock.now = 5000;
        player.Click(form.PlayButton);
        const std::int64_t base = form.State().ClockBase;
        QVERIFY(form.Timer1->isSingleShot());
        QCOMPARE(form.Timer1->interval(), 0);  // from the poster, frame 0 is due at once
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 0);
        QCOMPARE(std::int64_t{form.Timer1->interval()}, JustAfter(base, 1) - 5000);

        player.clock.now = JustBefore(base, 1);
        player.Mark();
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 0);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>());
        QCOMPARE(form.Timer1->interval(), 1);

        player.clock.now = JustAfter(base, 4);
        for (int frame = 1; frame <= 4; ++frame) {
            QVERIFY(player.Tick());
            QCOMPARE(form.State().CurrentFrame, frame);
            const std::int64_t wait = frame < 4 ? 0 : JustAfter(base, 5) - player.clock.now;
            QCOMPARE(std::int64_t{form.Timer1->interval()}, wait);
        }

        // Drop re-bases the clock on frame 4: frame 5 falls due a frame time from now, to the
        // millisecond the truncated origin gives (ceil(5 t) - trunc(4 t)).
        player.Click(form.PlayModeButton);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.Timer1->interval(), 33334);
        QVERIFY(player.services.errors.isEmpty());
    }

    // From the poster the origin lies one whole frame time ahead, so frame 0 is due at the
    // first tick and frame 1 about two frame times after the click.
    void playFromThePoster() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        const std::int64_t clicked = 2000;
        player.clock.now = clicked;
        player.Click(form.PlayButton);
        const std::int64_t base = clicked + kWholeFrameTime;
        QCOMPARE(form.State().ClockBase, base);

        player.Mark();
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 0);
        QCOMPARE(form.State().Elapsed, -kWholeFrameTime);
        QCOMPARE(form.Label1->text(), FrameCaption(0, 11));
        QCOMPARE(form.TrackBar1->value(), 0);
        QCOMPARE(player.PictureMismatch(movie.frames[0]), QString());

        QVERIFY(player.Tick());
        player.clock.now = JustBefore(base, 1);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 0);
        player.clock.now = JustAfter(base, 1);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 1);
        QCOMPARE(form.Label1->text(), FrameCaption(1, 11));
        QCOMPARE(player.PictureMismatch(movie.frames[1]), QString());
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({0, 1}));
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
    }

    // From a frame reached by stepping, the clock stands at that frame's start: the next
    // frame falls due one frame time after the click.
    void playFromAMiddleFrame() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        for (int i = 0; i < 5; ++i) player.Click(form.NextButton);
        QCOMPARE(form.State().CurrentFrame, 4);

        player.clock.now = 9000;
        player.Click(form.PlayButton);
        const std::int64_t base = 9000 - static_cast<std::int64_t>(4 * kFrameTime);
        QCOMPARE(form.State().ClockBase, base);
        player.Mark();
        QVERIFY(player.Tick());
        player.clock.now = JustBefore(base, 5);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 4);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>());

        player.clock.now = JustAfter(base, 5);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 5);
        QCOMPARE(player.PictureMismatch(movie.frames[5]), QString());
    }

    // At the last frame nothing happens for a frame time; then the last frame is shown again
    // and playback stops.
    void playFromTheLastFrame() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        for (int i = 0; i < 12; ++i) player.Click(form.NextButton);
        QCOMPARE(form.State().CurrentFrame, 11);

        player.clock.now = 4000;
        player.Click(form.PlayButton);
        const std::int64_t base = 4000 - static_cast<std::int64_t>(11 * kFrameTime);
        player.Mark();
        player.clock.now = JustBefore(base, 12);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>());

        player.clock.now = JustAfter(base, 12);
        QVERIFY(player.Tick());
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({11}));
        QCOMPARE(form.State().CurrentFrame, 11);
        QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("|>"));
        QCOMPARE(EnabledControls(form), kStoppedSet);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(player.PictureMismatch(movie.frames[11]), QString());
    }

    // A long pause does not count: after resuming, the frame shown stays current for a frame
    // time and playback goes on from it, in either mode. Unrebased, "Drop" would jump to the
    // end and "No Drop" would show the next frame at once.
    void pauseThenResume_data() {
        QTest::addColumn<bool>("drop");
        QTest::newRow("No Drop") << false;
        QTest::newRow("Drop") << true;
    }

    void pauseThenResume() {
        QFETCH(bool, drop);
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        if (drop) player.Click(form.PlayModeButton);
        player.Click(form.NextButton);
        player.clock.now = 10000;
        player.Click(form.PlayButton);
        player.clock.now = JustAfter(10000, 2);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, drop ? 2 : 1);
        const int paused = form.State().CurrentFrame;

        player.Click(form.PlayButton);
        QVERIFY(!player.Tick());  // no timer, no tick
        // Ten seconds are a third of a frame here; a pause of ten frame times runs past the
        // end of the movie.
        const std::int64_t resumed = player.clock.now + 10 * static_cast<std::int64_t>(kFrameTime);
        player.clock.now = resumed;
        player.Click(form.PlayButton);
        const std::int64_t base = resumed - static_cast<std::int64_t>(paused * kFrameTime);
        QCOMPARE(form.State().ClockBase, base);
        player.Mark();
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, paused);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>());

        player.clock.now = JustAfter(base, paused + 1);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, paused + 1);
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
        QCOMPARE(player.PictureMismatch(movie.frames[paused + 1]), QString());
    }

    // "No Drop" five frames behind: each tick shows the next frame, until the frame due.
    void noDropCatchesUpOneFramePerTick() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.NextButton);
        player.clock.now = 20000;
        player.Click(form.PlayButton);
        player.clock.now = JustAfter(20000, 5);

        player.Mark();
        for (int expected = 1; expected <= 5; ++expected) {
            QVERIFY(player.Tick());
            QCOMPARE(form.State().CurrentFrame, expected);
            QCOMPARE(form.Label1->text(), FrameCaption(expected, 11));
            QCOMPARE(player.PictureMismatch(movie.frames[expected]), QString());
        }
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 5);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({1, 2, 3, 4, 5}));
    }

    // "Drop" in a compressed movie: the frames skipped are read and decoded, not shown, and
    // the frame shown is the true one, as stepping through every frame gives it. Going past
    // the end decodes up to the last frame but one, shows the last and stops.
    void dropInACompressedMovieDecodesTheSkippedFrames() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.PlayModeButton);
        QCOMPARE(form.PlayModeButton->text(), QStringLiteral("Drop"));
        player.Click(form.NextButton);
        player.clock.now = 30000;
        player.Click(form.PlayButton);

        player.Mark();
        player.clock.now = JustAfter(30000, 4);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 4);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({1, 2, 3, 4}));
        QCOMPARE(form.Label1->text(), FrameCaption(4, 11));
        QCOMPARE(form.TrackBar1->value(), 4);

        // The same frame reached by stepping through every frame.
        Player stepper;
        Open(stepper, movie, "stepped.xvd");
        for (int i = 0; i < 5; ++i) stepper.Click(stepper.form->NextButton);
        QCOMPARE(stepper.ViewImage(), player.ViewImage());
        QCOMPARE(player.PictureMismatch(movie.frames[4]), QString());
        // And reached by a seek from frame 0: the frames between are decoded on the way, and
        // the picture is the same.
        Player seeker;
        Open(seeker, movie, "sought.xvd");
        seeker.Click(seeker.form->NextButton);
        seeker.Mark();
        seeker.form->TrackBar1->setSliderPosition(4);
        QCOMPARE(seeker.form->State().CurrentFrame, 4);
        QCOMPARE(seeker.FramesReadSinceMark(), QList<int>({1, 2, 3, 4}));
        QCOMPARE(seeker.ViewImage(), player.ViewImage());

        player.Mark();
        player.clock.now = JustAfter(30000, 40);
        QVERIFY(player.Tick());
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({5, 6, 7, 8, 9, 10, 11}));
        QCOMPARE(form.State().CurrentFrame, 11);
        QCOMPARE(player.PictureMismatch(movie.frames[11]), QString());
        QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(EnabledControls(form), kStoppedSet);
    }

    // "Drop" in a raw movie reads only the frame it shows.
    void dropInARawMovieJumpsStraight() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 0);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.PlayModeButton);
        player.Click(form.NextButton);
        player.clock.now = 30000;
        player.Click(form.PlayButton);
        player.Mark();
        player.clock.now = JustAfter(30000, 7);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 7);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({7}));
        QCOMPARE(player.PictureMismatch(movie.frames[7]), QString());
    }

    // Switching to "Drop" while behind re-bases: the next frame comes a frame time later, not
    // the due one at once. Switching back leaves the clock alone. Both work while paused and
    // stopped too, and the mode survives stop and play.
    void switchingTheDropMode() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.NextButton);
        player.clock.now = 40000;
        player.Click(form.PlayButton);
        player.clock.now = JustAfter(40000, 6);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 1);  // behind: frame 6 is due

        player.Click(form.PlayModeButton);
        QCOMPARE(form.PlayModeButton->text(), QStringLiteral("Drop"));
        QCOMPARE(form.State().DropMode, DropPolicy::Drop);
        const std::int64_t base = player.clock.now - kWholeFrameTime;
        QCOMPARE(form.State().ClockBase, base);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 1);
        player.clock.now = JustAfter(base, 2);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 2);

        player.clock.now += 777;
        player.Click(form.PlayModeButton);
        QCOMPARE(form.PlayModeButton->text(), QStringLiteral("No Drop"));
        QCOMPARE(form.State().DropMode, DropPolicy::NoDrop);
        QCOMPARE(form.State().ClockBase, base);

        player.Click(form.PlayButton);  // paused
        player.Click(form.PlayModeButton);
        QCOMPARE(form.State().DropMode, DropPolicy::Drop);
        player.Click(form.StopButton);
        QCOMPARE(form.State().DropMode, DropPolicy::Drop);
        QCOMPARE(form.PlayModeButton->text(), QStringLiteral("Drop"));
        player.Click(form.PlayModeButton);
        QCOMPARE(form.State().DropMode, DropPolicy::NoDrop);
        QCOMPARE(EnabledControls(form), kStoppedSet);
    }

    // The end stops playback at the moment the last frame is shown, in both modes.
    void theEndStopsPlayback_data() {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QList<QList<int>>>("readPerTick");
        QTest::newRow("No Drop") << false << QList<QList<int>>{{10}, {11}};
        QTest::newRow("Drop") << true << QList<QList<int>>{{10, 11}};
    }

    void theEndStopsPlayback() {
        QFETCH(bool, drop);
        QFETCH(QList<QList<int>>, readPerTick);
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        if (drop) player.Click(form.PlayModeButton);
        for (int i = 0; i < 10; ++i) player.Click(form.NextButton);
        QCOMPARE(form.State().CurrentFrame, 9);
        player.clock.now = 50000;
        player.Click(form.PlayButton);
        player.clock.now = JustAfter(50000, 100);
        for (const QList<int>& read : readPerTick) {
            QCOMPARE(form.State().PlayState, PlayStatus::Playing);
            player.Mark();
            QVERIFY(player.Tick());
            QCOMPARE(player.FramesReadSinceMark(), read);
        }
        QCOMPARE(form.State().CurrentFrame, 11);
        QCOMPARE(form.Label1->text(), FrameCaption(11, 11));
        QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("|>"));
        QCOMPARE(EnabledControls(form), kStoppedSet);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(player.PictureMismatch(movie.frames[11]), QString());
        QCOMPARE(form.State().DropMode, drop ? DropPolicy::Drop : DropPolicy::NoDrop);
    }

    // A movie of one frame: play from the poster shows frame 0 at the first tick and stops.
    void aMovieOfOneFrame() {
        const PlaybackMovie movie = MakePlaybackMovie(1, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        QCOMPARE(form.Header().info.LastFrame, 0);
        player.Click(form.PlayButton);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 0);
        QCOMPARE(form.Label1->text(), FrameCaption(0, 0));
        QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(EnabledControls(form), kStoppedSet);
        QCOMPARE(player.PictureMismatch(movie.frames[0]), QString());
    }

    // A frame time whose quarter rounds to 0 or below gives a timer that never runs: Play and
    // Stop only switch captions and controls, and the poster stays.
    void aTimerIntervalOfZeroNeverRuns_data() {
        QTest::addColumn<std::int32_t>("frameDuration");
        QTest::addColumn<std::int32_t>("timeScale");
        QTest::addColumn<double>("frameTime");
        QTest::newRow("frame time 0") << 0 << 3 << 0.0;
        QTest::newRow("frame time 2 ms, a quarter of 0.5") << 1 << 500 << 2.0;
        QTest::newRow("frame time negative") << -30 << 3 << -10000.0;
    }

    void aTimerIntervalOfZeroNeverRuns() {
        QFETCH(std::int32_t, frameDuration);
        QFETCH(std::int32_t, timeScale);
        QFETCH(double, frameTime);
        const PlaybackMovie movie = MakePlaybackMovie(5, 1, {}, frameDuration, timeScale);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        QCOMPARE(form.Header().info.FrameTime, frameTime);
        QVERIFY(form.State().TimerInterval <= 0);
        QCOMPARE(form.Timer1->interval(), 0);

        player.Click(form.PlayButton);
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("||"));
        QCOMPARE(EnabledControls(form), kPlayingSet);
        QVERIFY(!form.Timer1->isActive());
        QVERIFY(!player.Tick());
        player.Click(form.PlayButton);
        player.Click(form.PlayButton);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));

        player.Click(form.StopButton);
        QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("|>"));
        QCOMPARE(EnabledControls(form), kStoppedSet);
        QVERIFY(player.services.errors.isEmpty());
    }

    // A frame that cannot be read is reported once: the tick ends there, Busy stays set and
    // later ticks do nothing while the timer runs on. Pause and stop still work, and the
    // next fetch that succeeds brings the picture, counter and slider back in step.
    void aFailingFrameIsReportedOnceAndPlaybackHolds() {
        const PlaybackMovie movie = MakePlaybackMovie(4, 0, 6);  // frames 4 and 5 missing
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        for (int i = 0; i < 3; ++i) player.Click(form.NextButton);
        player.clock.now = 60000;
        player.Click(form.PlayButton);
        const std::int64_t base = 60000 - static_cast<std::int64_t>(2 * kFrameTime);
        player.clock.now = JustAfter(base, 3);
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 3);

        player.clock.now = JustAfter(base, 4);
        QVERIFY(player.Tick());
        QCOMPARE(player.services.errors.size(), 1);
        QCOMPARE(form.State().Busy, 1);
        QCOMPARE(form.State().CurrentFrame, 4);
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.Label1->text(), FrameCaption(3, 5));
        QCOMPARE(form.TrackBar1->value(), 3);
        QCOMPARE(player.PictureMismatch(movie.frames[3]), QString());

        player.Mark();
        for (int later = 5; later <= 8; ++later) {
            player.clock.now = JustAfter(base, later);
            QVERIFY(player.Tick());
        }
        QCOMPARE(player.services.errors.size(), 1);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>());
        QCOMPARE(form.State().CurrentFrame, 4);

        player.Click(form.PlayButton);
        QCOMPARE(form.State().PlayState, PlayStatus::Paused);
        player.Click(form.StopButton);
        QCOMPARE(EnabledControls(form), kStoppedSet);
        player.Click(form.TopButton);
        QCOMPARE(form.State().Busy, 0);
        QCOMPARE(form.State().CurrentFrame, 0);
        QCOMPARE(form.Label1->text(), FrameCaption(0, 5));
        QCOMPARE(player.PictureMismatch(movie.frames[0]), QString());
        QCOMPARE(player.services.errors.size(), 1);
    }

    // The window's own close command while a movie plays ends the program; the shut-down
    // routine releases the movie once and the timer with it.
    void closingTheWindowWhilePlaying() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.PlayButton);
        QVERIFY(player.Tick());
        QVERIFY(form.Timer1->isActive());

        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        QTimer::singleShot(0, &form, [&form] { form.close(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(lastWindowClosed.size(), 1);
        QVERIFY(!form.isVisible());
        QCOMPARE(player.lastProbe->closes, 0);

        form.ShutDown();
        QCOMPARE(player.lastProbe->closes, 1);
        QVERIFY(player.lastProbe->destroyed);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.State().MovieOpen, 0);
        QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
        form.ShutDown();
        QCOMPARE(player.lastProbe->closes, 1);
        QVERIFY(player.services.errors.isEmpty());
    }
};

QTEST_MAIN(PlaybackTest)
#include "playback_test.moc"
