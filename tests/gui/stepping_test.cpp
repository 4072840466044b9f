// Stepping with the four buttons and seeking with the slider, worked as the user works them:
// clicks on the real buttons, and the slider moved by dragging (setSliderPosition, which is
// what a drag does), by its keys and by triggerAction.

#include <QStyle>
#include <QStyleOptionSlider>

#include "playback_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

enum class Start { Poster, FirstFrame, LastFrame };

// Where the user sees the slider's thumb, as the style draws it.
QPoint ThumbCentre(const QSlider& slider) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.upsideDown = slider.invertedAppearance();
    option.tickPosition = slider.tickPosition();
    option.tickInterval = slider.tickInterval();
    option.subControls = QStyle::SC_All;
    return slider.style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
        .center();
}

}  // namespace

Q_DECLARE_METATYPE(Start)

class SteppingTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

    void Open(Player& player, const PlaybackMovie& movie) {
        player.Open(WriteMovie(dir_, QStringLiteral("step.xvd"), movie.bytes));
        QCOMPARE(player.form->State().MovieOpen, 1);
    }

    static QPushButton* Button(TForm1& form, const QString& name) {
        return form.findChild<QPushButton*>(name);
    }

private slots:
    // Each button from the poster, frame 0 and the last frame of a 12-frame movie and of a
    // movie of one frame: the frame read (none when the button does nothing), the frame shown
    // after, the counter and the slider.
    void stepping_data() {
        QTest::addColumn<int>("frameCount");
        QTest::addColumn<Start>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<int>>("read");
        QTest::addColumn<int>("shown");  // -1: the poster
        QTest::addColumn<int>("slider");

        QTest::newRow("poster |<<")
            << 12 << Start::Poster << "TopButton" << QList<int>{} << -1 << 0;
        QTest::newRow("poster <||")
            << 12 << Start::Poster << "PreviousButton" << QList<int>{} << -1 << 0;
        QTest::newRow("poster ||>")
            << 12 << Start::Poster << "NextButton" << QList<int>{0} << 0 << 0;
        QTest::newRow("poster >>|")
            << 12 << Start::Poster << "BottomButton" << QList<int>{11} << 11 << 11;

        QTest::newRow("0 |<<") << 12 << Start::FirstFrame << "TopButton" << QList<int>{} << 0 << 0;
        QTest::newRow("0 <|| shows the poster")
            << 12 << Start::FirstFrame << "PreviousButton" << QList<int>{-1} << -1 << 0;
        QTest::newRow("0 ||>") << 12 << Start::FirstFrame << "NextButton" << QList<int>{1} << 1
                               << 1;
        QTest::newRow("0 >>|") << 12 << Start::FirstFrame << "BottomButton" << QList<int>{11} << 11
                               << 11;

        QTest::newRow("last |<<") << 12 << Start::LastFrame << "TopButton" << QList<int>{0} << 0
                                  << 0;
        QTest::newRow("last <||") << 12 << Start::LastFrame << "PreviousButton" << QList<int>{10}
                                  << 10 << 10;
        QTest::newRow("last ||>") << 12 << Start::LastFrame << "NextButton" << QList<int>{} << 11
                                  << 11;
        QTest::newRow("last >>|") << 12 << Start::LastFrame << "BottomButton" << QList<int>{} << 11
                                  << 11;

        QTest::newRow("one frame, poster ||>")
            << 1 << Start::Poster << "NextButton" << QList<int>{0} << 0 << 0;
        QTest::newRow("one frame, poster >>|")
            << 1 << Start::Poster << "BottomButton" << QList<int>{0} << 0 << 0;
        QTest::newRow("one frame, 0 ||>")
            << 1 << Start::FirstFrame << "NextButton" << QList<int>{} << 0 << 0;
    }

    void stepping() {
        QFETCH(int, frameCount);
        QFETCH(Start, start);
        QFETCH(QString, button);
        QFETCH(QList<int>, read);
        QFETCH(int, shown);
        QFETCH(int, slider);
        const PlaybackMovie movie = MakePlaybackMovie(frameCount, 0);
        const int lastFrame = frameCount - 1;
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        if (start == Start::FirstFrame) player.Click(form.NextButton);
        if (start == Start::LastFrame) player.Click(form.BottomButton);

        player.Mark();
        player.Click(Button(form, button));
        QCOMPARE(player.FramesReadSinceMark(), read);
        QCOMPARE(form.State().CurrentFrame, shown);
        QCOMPARE(form.TrackBar1->value(), slider);
        QCOMPARE(form.State().Busy, 0);
        QCOMPARE(EnabledControls(form), kStoppedSet);
        if (shown < 0) {
            QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));
            QCOMPARE(player.PictureMismatch(fixtures::PosterPattern(kPlayWidth, kPlayHeight)),
                     QString());
        } else {
            QCOMPARE(form.Label1->text(), FrameCaption(shown, lastFrame));
            QCOMPARE(player.PictureMismatch(movie.frames[shown]), QString());
        }
    }

    // Stepping forward through a compressed movie rebuilds every frame on its predecessor.
    void steppingForwardThroughACompressedMovie() {
        const PlaybackMovie movie = MakePlaybackMovie(8, 1);
        Player player;
        Open(player, movie);
        for (int n = 0; n < 8; ++n) {
            player.Click(player.form->NextButton);
            QCOMPARE(player.form->State().CurrentFrame, n);
            QCOMPARE(player.PictureMismatch(movie.frames[n]), QString());
        }
    }

    // A position already shown fetches nothing, however often the slider reports it (a drag
    // reports every position, and the release once more). With the poster on screen and the
    // slider at 0, a report of 0 shows frame 0.
    void theSliderFetchesEachNewPositionOnce() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 0);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        QSlider& slider = *form.TrackBar1;

        player.Mark();
        slider.triggerAction(QAbstractSlider::SliderMove);  // a report of the position in place
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({0}));
        QCOMPARE(form.State().CurrentFrame, 0);
        QCOMPARE(form.Label1->text(), FrameCaption(0, 11));

        player.Mark();
        for (const int position : {3, 3, 5, 6, 6, 6}) slider.setSliderPosition(position);
        slider.triggerAction(QAbstractSlider::SliderMove);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({3, 5, 6}));
        QCOMPARE(form.State().CurrentFrame, 6);
        QCOMPARE(slider.value(), 6);
        QCOMPARE(form.Label1->text(), FrameCaption(6, 11));
        QCOMPARE(player.PictureMismatch(movie.frames[6]), QString());

        // The program's own moves of the slider (each step sets it) are no seeks.
        player.Mark();
        player.Click(form.NextButton);
        player.Click(form.TopButton);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({7, 0}));
        QCOMPARE(slider.value(), 0);
    }

    // A real press and release on the thumb, with the poster shown and the slider at 0, shows
    // frame 0; pressed and released in place again, it fetches nothing more. A press beside the
    // thumb seeks as usual, and its release adds nothing.
    void pressingTheThumbInPlace() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 0);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        QSlider& slider = *form.TrackBar1;
        QCOMPARE(slider.value(), 0);

        player.Mark();
        const QPoint thumb = ThumbCentre(slider);
        QTest::mousePress(&slider, Qt::LeftButton, {}, thumb);
        QVERIFY(slider.isSliderDown());
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, thumb);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({0}));
        QCOMPARE(form.State().CurrentFrame, 0);
        QCOMPARE(form.Label1->text(), FrameCaption(0, 11));
        QCOMPARE(player.PictureMismatch(movie.frames[0]), QString());

        player.Mark();
        QTest::mousePress(&slider, Qt::LeftButton, {}, thumb);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, thumb);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>());

        player.Mark();
        const QPoint beside(slider.width() - 3, thumb.y());
        QTest::mousePress(&slider, Qt::LeftButton, {}, beside);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, beside);
        QCOMPARE(player.FramesReadSinceMark().size(), 1);
        QVERIFY(form.State().CurrentFrame > 0);
        QCOMPARE(slider.value(), form.State().CurrentFrame);
    }

    // The slider's own keys, with the slider focused: each a seek, never a step. From the
    // poster Right seeks to frame 1 (a step would show frame 0), and Left at frame 0 stays
    // (a step would go back to the poster).
    void theSliderKeys() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 0);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.TrackBar1->setFocus();
        QVERIFY(form.TrackBar1->hasFocus());

        const struct {
            Qt::Key key;
            QList<int> read;
            int shown;
        } presses[] = {
            {Qt::Key_Right, {1}, 1}, {Qt::Key_Home, {0}, 0},   {Qt::Key_Left, {}, 0},
            {Qt::Key_End, {11}, 11}, {Qt::Key_Left, {10}, 10},
        };
        for (const auto& press : presses) {
            player.Mark();
            QTest::keyClick(form.TrackBar1, press.key);
            QCOMPARE(player.FramesReadSinceMark(), press.read);
            QCOMPARE(form.State().CurrentFrame, press.shown);
            QCOMPARE(form.TrackBar1->value(), press.shown);
        }
        QCOMPARE(player.PictureMismatch(movie.frames[10]), QString());
    }

    // A seek while playing shows the chosen frame at once and playback goes on from it a frame
    // time later; each position of a drag is shown as it comes. A seek while paused shows the
    // frame, and resuming re-bases the clock again.
    void seekingWhilePlaying() {
        const PlaybackMovie movie = MakePlaybackMovie(12, 1);
        Player player;
        Open(player, movie);
        TForm1& form = *player.form;
        player.Click(form.NextButton);
        player.clock.now = 1000;
        player.Click(form.PlayButton);
        QVERIFY(form.TrackBar1->isEnabled());

        player.clock.now = 2000;
        player.Mark();
        for (const int position : {3, 5, 7}) {
            form.TrackBar1->setSliderPosition(position);
            QCOMPARE(player.PictureMismatch(movie.frames[position]), QString());
        }
        // Each seek decodes the frames between the last one shown and its own.
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(form.State().CurrentFrame, 7);
        QCOMPARE(form.Label1->text(), FrameCaption(7, 11));
        const std::int64_t base = 2000 - static_cast<std::int64_t>(7 * kFrameTime);
        QCOMPARE(form.State().ClockBase, base);
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
        QCOMPARE(EnabledControls(form), kPlayingSet);

        player.Mark();
        QVERIFY(player.Tick());
        QCOMPARE(player.FramesReadSinceMark(), QList<int>());
        player.clock.now = base + static_cast<std::int64_t>(std::ceil(8 * kFrameTime));
        QVERIFY(player.Tick());
        QCOMPARE(form.State().CurrentFrame, 8);
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({8}));
        QCOMPARE(player.PictureMismatch(movie.frames[8]), QString());

        player.Click(form.PlayButton);  // paused
        player.clock.now += 5000;
        form.TrackBar1->setSliderPosition(2);
        QCOMPARE(form.State().CurrentFrame, 2);
        QCOMPARE(player.PictureMismatch(movie.frames[2]), QString());
        QCOMPARE(form.State().PlayState, PlayStatus::Paused);
        QVERIFY(!form.Timer1->isActive());
        player.clock.now += 5000;
        player.Click(form.PlayButton);
        QCOMPARE(form.State().ClockBase,
                 player.clock.now - static_cast<std::int64_t>(2 * kFrameTime));
    }
};

QTEST_MAIN(SteppingTest)
#include "stepping_test.moc"
