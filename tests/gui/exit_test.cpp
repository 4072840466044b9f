// Leaving the program: "Exit", the window's own close command and the shut-down routine that
// runs after the message loop. Each case runs the real loop and ends it the way the user does.

#include <QTimer>

#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

std::vector<std::uint8_t> SmallSvd() {
    fixtures::SvdDraft draft;
    draft.width = 16;
    draft.height = 8;
    draft.frames = fixtures::PatternFrames(16, 8, 2);
    return fixtures::WriteSvd(draft);
}

// Runs the application's message loop, does action inside it, and reports whether the loop
// ended because the window closed. A loop still running after 10 s is stopped and reported.
bool LoopEndsAfter(const std::function<void()>& action) {
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&guardFired] {
        guardFired = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    QTimer::singleShot(0, action);
    QApplication::exec();
    return !guardFired;
}

}  // namespace

class ExitTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

private slots:
    void exitWithoutMovieEndsTheProgram() {
        Viewer viewer;
        QVERIFY(LoopEndsAfter([&] { viewer.Click(viewer.form->ExitButton); }));
        QVERIFY(!viewer.form->isVisible());
        QVERIFY(viewer.services.errors.isEmpty());
        viewer.form->ShutDown();
        QCOMPARE(viewer.form->State().MovieOpen, 0);
    }

    // Exit releases the movie before the window closes; the shut-down routine then finds
    // nothing left, so the file is closed once.
    void exitReleasesTheMovieOnce() {
        Viewer viewer;
        viewer.WatchMovieFiles();
        viewer.Open(WriteMovie(dir_, QStringLiteral("exit.svd"), SmallSvd()));
        QVERIFY(LoopEndsAfter([&] { viewer.Click(viewer.form->ExitButton); }));
        const std::shared_ptr<FileProbe> probe = viewer.lastProbe;
        QCOMPARE(probe->closes, 1);
        QVERIFY(probe->destroyed);
        QVERIFY(viewer.form->Buffers() == nullptr);
        QCOMPARE(viewer.form->State().MovieOpen, 0);
        viewer.form->ShutDown();
        QCOMPARE(probe->closes, 1);
    }

    // The window's close command ends the loop too; the movie is still open then and the
    // shut-down routine releases it, once.
    void closingTheWindowLeavesTheReleaseToShutDown() {
        Viewer viewer;
        viewer.WatchMovieFiles();
        viewer.Open(WriteMovie(dir_, QStringLiteral("close.svd"), SmallSvd()));
        QVERIFY(LoopEndsAfter([&] { viewer.form->close(); }));
        const std::shared_ptr<FileProbe> probe = viewer.lastProbe;
        QCOMPARE(viewer.form->State().MovieOpen, 1);
        QCOMPARE(probe->closes, 0);

        viewer.form->ShutDown();
        QCOMPARE(probe->closes, 1);
        QVERIFY(probe->destroyed);
        QVERIFY(viewer.form->Buffers() == nullptr);
        const ViewerState& state = viewer.form->State();
        QCOMPARE(state.MovieOpen, 0);
        QCOMPARE(state.Busy, 0);
        QCOMPARE(state.PlayState, PlayStatus::Stopped);
        QCOMPARE(viewer.form->Header().info.CanDrop, 0);
        QCOMPARE(viewer.form->Header().info.CanSeek, 0);
        viewer.form->ShutDown();
        QCOMPARE(probe->closes, 1);
    }

    // A movie file that does not close stops Exit: the error is reported and the window stays.
    void exitThatCannotCloseTheFileKeepsTheWindow() {
        Viewer viewer;
        viewer.WatchMovieFiles();
        viewer.Open(WriteMovie(dir_, QStringLiteral("stuck.svd"), SmallSvd()));
        viewer.lastProbe->failClose = true;
        viewer.Click(viewer.form->ExitButton);
        QCOMPARE(viewer.services.errors.size(), 1);
        QVERIFY(viewer.form->isVisible());
        QCOMPARE(viewer.form->State().MovieOpen, 1);
        QVERIFY(viewer.form->Buffers() != nullptr);
        QVERIFY(!viewer.form->Timer1->isActive());
    }
};

QTEST_MAIN(ExitTest)
#include "exit_test.moc"
