// The frame counter draws its digits from glyphs laid out once; what it shows must be what a
// plain QLabel shows for the same text, pixel for pixel, and text it does not cache (or a look
// it does not copy) is left to QLabel.

#include "app/frame_counter_label.h"
#include "gui_test_support.h"

using namespace pelmora;

namespace {

// The label's pixels as the screen would show them, over the window's background.
QImage Shown(QLabel& label) { return label.grab().toImage().convertToFormat(QImage::Format_RGB32); }

class FrameCounterLabelTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private slots:
    void DrawsWhatAPlainLabelDraws() {
        QWidget panel;
        panel.resize(300, 60);
        auto* counter = new FrameCounterLabel(&panel);
        auto* plain = new QLabel(&panel);
        plain->move(0, 30);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QString texts[] = {QStringLiteral("0/239"), QStringLiteral("17/239"),
                                 QStringLiteral("1234567890/1"), QStringLiteral("Poster"),
                                 QStringLiteral("8/8")};
        for (const QString& text : texts) {
            counter->setText(text);
            plain->setText(text);
            for (QLabel* label : {static_cast<QLabel*>(counter), plain}) {
                label->resize(label->sizeHint() + QSize(6, 9));  // room around the text
            }
            const QImage drawn = Shown(*counter);
            QCOMPARE(drawn, Shown(*plain));
            QImage blank(drawn.size(), drawn.format());  // the background alone
            blank.fill(drawn.pixel(0, 0));
            QVERIFY2(drawn != blank, qPrintable(text));
        }
        // Another font: the glyphs are laid out again.
        QFont large = counter->font();
        large.setPointSize(large.pointSize() * 2);
        counter->setFont(large);
        plain->setFont(large);
        counter->setText(QStringLiteral("42/99"));
        plain->setText(QStringLiteral("42/99"));
        counter->resize(counter->sizeHint());
        plain->resize(plain->sizeHint());
        QCOMPARE(Shown(*counter), Shown(*plain));
    }
};

}  // namespace

QTEST_MAIN(FrameCounterLabelTest)
#include "frame_counter_label_test.moc"
