// Where the window appears: centred on the screen with its frame. On the offscreen platform the
// frame is known when the window is first shown; run_with_window_manager.sh runs this test on an
// X server whose window manager adds the frame only after the window has been mapped.

#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

class WindowPlacementTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private slots:
    // Under a window manager, the tests begin once it frames new windows: a window shown while
    // it is still starting would be taken over later, as no desktop does.
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("PELMORA_TEST_FRAMED")) return;
        QWidget probe;
        probe.resize(100, 100);
        probe.show();
        QTRY_VERIFY_WITH_TIMEOUT(probe.windowHandle()->frameMargins().top() > 0, 20'000);
    }

    void centredWithItsFrameWhenFirstShown() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        if (qEnvironmentVariableIsSet("PELMORA_TEST_FRAMED")) {
            // The window manager's frame comes after the window has been mapped.
            QTRY_VERIFY(form.windowHandle()->frameMargins().top() > 0);
        }
        const QRect screen = form.screen()->availableGeometry();
        QTRY_COMPARE(form.frameGeometry().size(),
                     form.size().grownBy(form.windowHandle()->frameMargins()));
        const QRect expected = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                   form.frameGeometry().size(), screen);
        QTRY_COMPARE(form.frameGeometry().topLeft(), expected.topLeft());
    }

    // Once placed, the window stays where the user moves it.
    void movedByTheUserItStaysThere() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        if (qEnvironmentVariableIsSet("PELMORA_TEST_FRAMED")) {
            QTRY_VERIFY(form.windowHandle()->frameMargins().top() > 0);
        }
        const QRect screen = form.screen()->availableGeometry();
        QTRY_COMPARE(form.frameGeometry().topLeft(),
                     QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                         form.frameGeometry().size(), screen)
                         .topLeft());
        const QPoint target = screen.topLeft() + QPoint(20, 30);
        form.move(target);
        QTRY_COMPARE(form.frameGeometry().topLeft(), target);
        form.resize(600, 500);
        QTRY_COMPARE(form.size(), QSize(600, 500));
        QCOMPARE(form.frameGeometry().topLeft(), target);
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
