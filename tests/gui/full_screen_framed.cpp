// Full screen as a desktop sees it: run on an X server with a window manager
// (run_with_window_manager.sh, a 1280 x 1024 screen), F11 sets the window manager's full-screen
// state on the window and takes it away again, and Fit follows: zoom 3 for a 320 x 240 movie on
// the whole screen (its picture area, inside the scroll area's border and above the panel, is
// a little narrower than 4 x 320), 1 again in the window.

#include <QProcess>
#include <QScreen>
#include <QTest>

#include "fixtures/movie_writer.h"
#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// The window manager's state atoms on the window, as xprop reads them from the X server.
QString WindowManagerState(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_NET_WM_STATE")});
    if (!xprop.waitForFinished(10'000)) return QStringLiteral("xprop did not answer");
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

bool FullScreenState(const QWidget& window) {
    return WindowManagerState(window).contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"));
}

}  // namespace

class FullScreenFramedTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private slots:
    // The tests begin once the window manager frames new windows.
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("PELMORA_TEST_FRAMED")) {
            QSKIP("needs run_with_window_manager.sh");
        }
        QWidget probe;
        probe.resize(100, 100);
        probe.show();
        QTRY_VERIFY_WITH_TIMEOUT(probe.windowHandle()->frameMargins().top() > 0, 20'000);
    }

    void f11IsTheWindowManagersFullScreenAndFitFollowsIt() {
        QTemporaryDir dir;
        fixtures::XvdDraft draft;
        draft.width = 320;
        draft.height = 240;
        draft.frames = fixtures::PatternFrames(320, 240, 2);
        const QString movie =
            WriteMovie(dir, QStringLiteral("large.xvd"), fixtures::WriteXvd(draft));

        Viewer viewer;
        TForm1& form = *viewer.form;
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        viewer.Open(movie);
        QCOMPARE(form.State().MovieOpen, 1);
        QVERIFY(!FullScreenState(form));

        QTest::keyClick(&form, Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(FullScreenState(form), 10'000);
        QTRY_COMPARE(form.frameGeometry(), form.screen()->geometry());
        QTest::keyClick(&form, Qt::Key_0);
        QTRY_COMPARE(form.State().ScaleY, 3);

        QTest::keyClick(&form, Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(!FullScreenState(form), 10'000);
        QTRY_VERIFY(form.frameGeometry().width() < form.screen()->geometry().width());
        QTRY_COMPARE(form.State().ScaleY, 1);  // Fit follows the window back down
        QVERIFY(viewer.services.errors.isEmpty());
    }
};

QTEST_MAIN(FullScreenFramedTest)
#include "full_screen_framed.moc"
