// The keyboard and drag and drop: each key presses its button, and only while that button is
// enabled, whatever has the focus, except the keys a focused slider keeps; a movie file dropped
// on the window opens as one chosen in the open dialog, while "Open" is enabled. Keys are
// typed at the focused control of the active window; drops arrive at the window, where the
// window system delivers them.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include "playback_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

enum class WindowState { NoMovie, Stopped, Playing, Paused };

struct Drag {
    bool entered = false;
    bool moved = false;
    bool dropped = false;
};

// Drags mime over the window and lets it go, as the window system delivers a drop.
Drag DragAndDrop(TForm1& form, const QMimeData& mime) {
    const QPoint position(100, 100);
    Drag result;
    QDragEnterEvent enter(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    result.entered = enter.isAccepted();
    QDragMoveEvent move(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &move);
    result.moved = move.isAccepted();
    QDropEvent drop(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    result.dropped = drop.isAccepted();
    return result;
}

std::unique_ptr<QMimeData> FilesMime(const QStringList& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

}  // namespace

Q_DECLARE_METATYPE(WindowState)

class KeysAndDropTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;
    const PlaybackMovie movie_ = MakePlaybackMovie(12, 1);

    QString MoviePath(const char* name) {
        return WriteMovie(dir_, QLatin1String(name), movie_.bytes);
    }

    // The window active (window shortcuts work only there) and in state.
    void Prepare(Player& player, WindowState state) {
        TForm1& form = *player.form;
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        if (state == WindowState::NoMovie) return;
        player.Open(MoviePath("keys.xvd"));
        QCOMPARE(form.State().MovieOpen, 1);
        player.Click(form.NextButton);
        player.Click(form.NextButton);  // frame 1: every stepping button has work to do
        if (state == WindowState::Stopped) return;
        player.Click(form.PlayButton);
        if (state == WindowState::Paused) player.Click(form.PlayButton);
    }

    // Types a key at whatever has the focus, as the keyboard does.
    static void Type(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &form, key, modifiers);
    }

private slots:
    // Each key in every state: it clicks its button exactly when the button is enabled, and
    // no other button; the button is enabled in at least one state. With a movie the focus is
    // on a zoom button, without one on nothing.
    void eachKeyClicksItsButtonOnlyWhileEnabled_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("button");
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* button;
        } rows[] = {
            {"Space", Qt::Key_Space, Qt::NoModifier, "PlayButton"},
            {"Escape", Qt::Key_Escape, Qt::NoModifier, "StopButton"},
            {"S", Qt::Key_S, Qt::NoModifier, "StopButton"},
            {"Left", Qt::Key_Left, Qt::NoModifier, "PreviousButton"},
            {"Right", Qt::Key_Right, Qt::NoModifier, "NextButton"},
            {"Home", Qt::Key_Home, Qt::NoModifier, "TopButton"},
            {"End", Qt::Key_End, Qt::NoModifier, "BottomButton"},
            {"1", Qt::Key_1, Qt::NoModifier, "X1Button"},
            {"2", Qt::Key_2, Qt::NoModifier, "X2Button"},
            {"3", Qt::Key_3, Qt::NoModifier, "X3Button"},
            {"4", Qt::Key_4, Qt::NoModifier, "X4Button"},
            {"8", Qt::Key_8, Qt::NoModifier, "X8Button"},
            {"keypad 8", Qt::Key_8, Qt::KeypadModifier, "X8Button"},
            {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, "OpenButton"},
            {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, "SaveButton"},
            {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, "CloseButton"},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.name)
                << static_cast<int>(row.key) << static_cast<int>(row.modifiers.toInt())
                << QString::fromLatin1(row.button);
        }
    }

    void eachKeyClicksItsButtonOnlyWhileEnabled() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, button);
        int enabledStates = 0;
        for (const WindowState state : {WindowState::NoMovie, WindowState::Stopped,
                                        WindowState::Playing, WindowState::Paused}) {
            Player player;
            Prepare(player, state);
            TForm1& form = *player.form;
            if (state == WindowState::NoMovie) {
                // Nothing focused: Space would press a focused "Open" (see below).
                if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
                QVERIFY(QApplication::focusWidget() == nullptr);
            } else {
                form.X1Button->setFocus();
                QVERIFY(form.X1Button->hasFocus());
            }
            QPushButton* target = form.findChild<QPushButton*>(button);
            QVERIFY(target != nullptr);
            const bool enabled = target->isEnabled();
            enabledStates += enabled ? 1 : 0;

            QList<QSignalSpy*> spies;
            int clicksElsewhere = 0;
            for (QPushButton* other : form.findChildren<QPushButton*>()) {
                QObject::connect(other, &QPushButton::clicked, &form, [&, other] {
                    if (other != target) ++clicksElsewhere;
                });
            }
            QSignalSpy clicks(target, &QPushButton::clicked);
            Type(form, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(clicks.size(), enabled ? 1 : 0);
            QCOMPARE(clicksElsewhere, 0);
            QVERIFY(player.services.errors.isEmpty());
        }
        QVERIFY(enabledStates > 0);
    }

    // What a key does is what its button does: Space plays, pauses and resumes, S stops,
    // Right and Left step, End and Home jump, 2 zooms, Ctrl+W closes.
    void theKeysDriveTheWindow() {
        Player player;
        Prepare(player, WindowState::Stopped);
        TForm1& form = *player.form;
        const ViewerState& state = form.State();
        QCOMPARE(state.CurrentFrame, 1);
        Type(form, Qt::Key_Right, Qt::NoModifier);
        QCOMPARE(state.CurrentFrame, 2);
        Type(form, Qt::Key_Left, Qt::NoModifier);
        QCOMPARE(state.CurrentFrame, 1);
        Type(form, Qt::Key_End, Qt::NoModifier);
        QCOMPARE(state.CurrentFrame, 11);
        Type(form, Qt::Key_Home, Qt::NoModifier);
        QCOMPARE(state.CurrentFrame, 0);
        Type(form, Qt::Key_2, Qt::NoModifier);
        QCOMPARE(state.ScaleY, 2);
        QCOMPARE(form.PaintBox1->size(), QSize(2 * kPlayWidth, 2 * kPlayHeight));

        Type(form, Qt::Key_Space, Qt::NoModifier);
        QCOMPARE(state.PlayState, PlayStatus::Playing);
        QVERIFY(form.Timer1->isActive());
        Type(form, Qt::Key_Space, Qt::NoModifier);
        QCOMPARE(state.PlayState, PlayStatus::Paused);
        Type(form, Qt::Key_Space, Qt::NoModifier);
        QCOMPARE(state.PlayState, PlayStatus::Playing);
        Type(form, Qt::Key_S, Qt::NoModifier);
        QCOMPARE(state.PlayState, PlayStatus::Stopped);
        QCOMPARE(EnabledControls(form), kStoppedSet);

        Type(form, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(state.MovieOpen, 0);
        QCOMPARE(EnabledControls(form), kNoMovieSet);
        QCOMPARE(player.lastProbe->closes, 1);
    }

    // A focused slider keeps Left, Right, Home and End, and moves with them (each a seek); with
    // a button focused they step.
    void aFocusedSliderKeepsItsKeys() {
        Player player;
        Prepare(player, WindowState::Stopped);
        TForm1& form = *player.form;
        QSignalSpy previous(form.PreviousButton, &QPushButton::clicked);
        QSignalSpy next(form.NextButton, &QPushButton::clicked);
        QSignalSpy top(form.TopButton, &QPushButton::clicked);
        QSignalSpy bottom(form.BottomButton, &QPushButton::clicked);

        form.NextButton->setFocus();
        Type(form, Qt::Key_Left, Qt::NoModifier);
        QCOMPARE(previous.size(), 1);
        QCOMPARE(form.State().CurrentFrame, 0);

        form.TrackBar1->setFocus();
        QVERIFY(form.TrackBar1->hasFocus());
        player.Mark();
        const struct {
            Qt::Key key;
            int frame;
        } presses[] = {
            {Qt::Key_Right, 1}, {Qt::Key_End, 11}, {Qt::Key_Left, 10}, {Qt::Key_Home, 0}};
        for (const auto& press : presses) {
            Type(form, press.key, Qt::NoModifier);
            QCOMPARE(form.State().CurrentFrame, press.frame);
            QCOMPARE(form.TrackBar1->value(), press.frame);
            QCOMPARE(player.PictureMismatch(movie_.frames[press.frame]), QString());
        }
        // End decodes the frames up to 11 from 1; 10 is still held from there; Home rebuilds
        // frame 0.
        QCOMPARE(player.FramesReadSinceMark(), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
        QCOMPARE(previous.size(), 1);
        QCOMPARE(next.size(), 0);
        QCOMPARE(top.size(), 0);
        QCOMPARE(bottom.size(), 0);

        // Keys the slider has no use for still reach their buttons.
        Type(form, Qt::Key_Space, Qt::NoModifier);
        QCOMPARE(form.State().PlayState, PlayStatus::Playing);
    }

    // A key whose button is disabled goes to the focused control as if there were no key:
    // without a movie (at start, and after one was closed) Space presses the focused "Open".
    // With Play enabled, Space plays whichever button has the focus.
    void aKeyWhoseButtonIsDisabledReachesTheFocusedControl_data() {
        QTest::addColumn<bool>("afterClose");
        QTest::newRow("at start") << false;
        QTest::newRow("after a movie was closed") << true;
    }

    void aKeyWhoseButtonIsDisabledReachesTheFocusedControl() {
        QFETCH(bool, afterClose);
        {
            Player player;
            Prepare(player, afterClose ? WindowState::Stopped : WindowState::NoMovie);
            if (afterClose) player.Click(player.form->CloseButton);
            QCOMPARE(EnabledControls(*player.form), kNoMovieSet);
            player.form->OpenButton->setFocus();
            const int dialogsBefore = player.services.openDialogs;
            QSignalSpy open(player.form->OpenButton, &QPushButton::clicked);
            Type(*player.form, Qt::Key_Space, Qt::NoModifier);
            QCOMPARE(open.size(), 1);
            QCOMPARE(player.services.openDialogs, dialogsBefore + 1);  // cancelled
        }
        {
            Player player;
            Prepare(player, WindowState::Stopped);
            player.form->X4Button->setFocus();
            QSignalSpy zoom(player.form->X4Button, &QPushButton::clicked);
            Type(*player.form, Qt::Key_Space, Qt::NoModifier);
            QCOMPARE(zoom.size(), 0);
            QCOMPARE(player.form->State().PlayState, PlayStatus::Playing);
        }
    }

    // The transport buttons name their action and key; so do the other buttons with a key.
    void toolTips_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("|<<") << "TopButton"
                             << "First frame (Home)";
        QTest::newRow("<||") << "PreviousButton"
                             << "Previous frame (Left)";
        QTest::newRow("|>") << "PlayButton"
                            << "Play / pause (Space)";
        QTest::newRow("[]") << "StopButton"
                            << "Stop (Esc or S)";
        QTest::newRow("||>") << "NextButton"
                             << "Next frame (Right)";
        QTest::newRow(">>|") << "BottomButton"
                             << "Last frame (End)";
        QTest::newRow("Open") << "OpenButton"
                              << "Open a movie (Ctrl+O); or drop a movie file here";
        QTest::newRow("Close") << "CloseButton"
                               << "Close the movie (Ctrl+W)";
        QTest::newRow("Save") << "SaveButton"
                              << "Save the picture as BMP (Ctrl+S)";
        QTest::newRow("X 8") << "X8Button"
                             << "Zoom 8 (8)";
    }

    void toolTips() {
        QFETCH(QString, button);
        QFETCH(QString, toolTip);
        Player player;
        QCOMPARE(player.form->findChild<QPushButton*>(button)->toolTip(), toolTip);
    }

    // A movie dropped on a window without a movie opens as through the open dialog, without
    // the dialog: the title, the poster, the stopped controls.
    void aDroppedMovieOpens() {
        Player player;
        Prepare(player, WindowState::NoMovie);
        TForm1& form = *player.form;
        const QString path = MoviePath("dropped.xvd");
        const Drag drag = DragAndDrop(form, *FilesMime({path}));
        QVERIFY(drag.entered && drag.moved && drag.dropped);
        QTRY_COMPARE(form.State().MovieOpen, 1);
        QCOMPARE(form.MovieFileName(), path);
        QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 ") + path + " * 1");
        QCOMPARE(form.Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(EnabledControls(form), kStoppedSet);
        QCOMPARE(player.services.openDialogs, 0);
        QVERIFY(player.services.errors.isEmpty());
    }

    // A dropped file the open refuses gives the box the open gives for it, and the window
    // stays without a movie.
    void aDroppedFileThatIsNoMovieIsRefusedAsTheOpenRefusesIt() {
        const QString path = WriteMovie(dir_, QStringLiteral("notes.txt"),
                                        std::vector<std::uint8_t>{'n', 'o', 't', 'e', 's'});
        Player opened;
        opened.Open(path);
        Player dropped;
        Prepare(dropped, WindowState::NoMovie);
        QVERIFY(DragAndDrop(*dropped.form, *FilesMime({path})).dropped);
        QTRY_COMPARE(dropped.services.messages.size(), 1);
        QCOMPARE(dropped.services.messages, opened.services.messages);
        QCOMPARE(dropped.services.messages.front(), QStringLiteral("Unkown Format"));
        QCOMPARE(dropped.form->State().MovieOpen, 0);
        QCOMPARE(EnabledControls(*dropped.form), kNoMovieSet);
    }

    // While "Open" is disabled (a movie open, stopped or playing) a drop is refused and the
    // movie stays; so are drops of several files or of something that is not a local file.
    void dropsThatAreRefused_data() {
        QTest::addColumn<WindowState>("state");
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("remote");
        QTest::newRow("a movie is open") << WindowState::Stopped << 1 << false;
        QTest::newRow("a movie is playing") << WindowState::Playing << 1 << false;
        QTest::newRow("two files") << WindowState::NoMovie << 2 << false;
        QTest::newRow("no file") << WindowState::NoMovie << 0 << false;
        QTest::newRow("a remote file") << WindowState::NoMovie << 1 << true;
    }

    void dropsThatAreRefused() {
        QFETCH(WindowState, state);
        QFETCH(int, files);
        QFETCH(bool, remote);
        Player player;
        Prepare(player, state);
        TForm1& form = *player.form;
        const QString openBefore = form.MovieFileName();
        const QString titleBefore = form.windowTitle();
        const int dialogsBefore = player.services.openDialogs;

        QMimeData mime;
        if (remote) {
            mime.setUrls({QUrl(QStringLiteral("https://example.org/movie.xvd"))});
        } else if (files == 0) {
            mime.setText(MoviePath("text.xvd"));
        } else {
            QList<QUrl> urls;
            for (int i = 0; i < files; ++i)
                urls << QUrl::fromLocalFile(MoviePath(i == 0 ? "first.xvd" : "second.xvd"));
            mime.setUrls(urls);
        }
        const Drag drag = DragAndDrop(form, mime);
        QVERIFY(!drag.entered);
        QVERIFY(!drag.moved);
        QVERIFY(!drag.dropped);
        QCoreApplication::processEvents();
        QCOMPARE(form.MovieFileName(), openBefore);
        QCOMPARE(form.windowTitle(), titleBefore);
        QCOMPARE(form.State().MovieOpen, state == WindowState::NoMovie ? 0 : 1);
        QCOMPARE(player.services.messages, QStringList());
        QCOMPARE(player.services.openDialogs, dialogsBefore);
    }

    // A drop answered while "Open" was enabled, whose open comes after a movie was opened
    // another way, opens nothing.
    void aDropOvertakenByAnOpenOpensNothing() {
        Player player;
        Prepare(player, WindowState::NoMovie);
        TForm1& form = *player.form;
        QVERIFY(DragAndDrop(form, *FilesMime({MoviePath("late.xvd")})).dropped);
        const QString first = MoviePath("first.xvd");
        player.services.openAnswers.push_back(first);
        form.OpenButton->click();  // before the event loop runs the drop's open
        QCoreApplication::processEvents();
        QCOMPARE(form.MovieFileName(), first);
        QCOMPARE(form.State().MovieOpen, 1);
        QVERIFY(player.services.messages.isEmpty());
    }
};

QTEST_MAIN(KeysAndDropTest)
#include "keys_and_drop_test.moc"
