// The frame slider repaints for a new value only when its handle moves; what the window shows
// is always what a plain slider at the same value shows.

#include "app/frame_slider.h"

#include <QBackingStore>
#include <QSlider>

#include "gui_test_support.h"

using namespace pelmora;

namespace {

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class FrameSliderTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private slots:
    void RepaintsOnlyWhenTheHandleMovesAndShowsWhatAPlainSliderShows_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("handleStaysSometimes");
        QTest::newRow("far more frames than pixels") << 2700 << true;
        // Every value moves the handle: the slider repaints without asking where it stands.
        QTest::newRow("fewer frames than pixels") << 200 << false;
    }

    void RepaintsOnlyWhenTheHandleMovesAndShowsWhatAPlainSliderShows() {
        QFETCH(int, maximum);
        QFETCH(bool, handleStaysSometimes);
        QWidget window;
        window.resize(300, 70);
        auto* frames = new FrameSlider(Qt::Horizontal, &window);
        auto* plain = new QSlider(Qt::Horizontal, &window);
        for (QSlider* slider : {static_cast<QSlider*>(frames), plain}) {
            slider->setRange(0, maximum);
        }
        frames->setGeometry(10, 5, 273, 25);
        plain->setGeometry(10, 40, 273, 25);
        PaintCounter counter;
        PaintCounter plainCounter;
        frames->installEventFilter(&counter);
        plain->installEventFilter(&plainCounter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(counter.paints > 0);
        const auto* image = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
        QVERIFY(image != nullptr);

        int skipped = 0;
        int moved = 0;
        const int step = maximum > 1000 ? 7 : 1;
        for (int value = step; value <= maximum; value += step) {
            const int before = counter.paints;
            const int plainBefore = plainCounter.paints;
            frames->setValue(value);
            plain->setValue(value);
            // The plain slider repaints for every value; both ask in the same way, so once it
            // has painted the frame slider has too if it asked.
            QTRY_VERIFY(plainCounter.paints > plainBefore);
            (counter.paints == before ? skipped : moved) += 1;
            QCOMPARE(image->copy(frames->geometry()), image->copy(plain->geometry()));
        }
        QCOMPARE(skipped > 0, handleStaysSometimes);
        QVERIFY(moved > 0);
    }
};

}  // namespace

QTEST_MAIN(FrameSliderTest)
#include "frame_slider_test.moc"
