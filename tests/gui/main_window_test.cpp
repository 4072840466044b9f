// The window as it stands at start: its layout, controls, captions, tab order and start state.

#include <QAccessible>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

// Checks the main window before any movie is opened: sizes, places, captions, fonts, focus order,
// accessible names and which controls are enabled. Each test slot builds a Viewer of its own and
// reads the form's widgets and state through it, so the slots share nothing and can run in any
// order. Qt Test runs controls_data first and then calls controls once for each row it added. Only
// controlSetsFollowTheTable opens a movie; it then applies the control sets one after another, and
// there the order matters, since some sets depend on what was left before them.
class MainWindowTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private slots:
    void titleAndClientArea() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        // The trailing space belongs to the title: once a movie is open, its path is joined
        // straight on to this text.
        QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 "));
        QCOMPARE(form.size(), QSize(512, 453));
        QCOMPARE(form.ScrollBox1->geometry(), QRect(0, 0, 512, 380));
        // The two areas stack without a gap: 380 + 73 gives the window's height of 453.
        QCOMPARE(form.ButtonPanel->geometry(), QRect(0, 380, 512, 73));
        // The 2-pixel sunken border leaves 508 x 376 inside, which the paint box fills.
        QCOMPARE(form.ScrollBox1->frameWidth(), 2);
        QCOMPARE(form.ScrollBox1->viewport()->size(), QSize(508, 376));
        QCOMPARE(form.PaintBox1->size(), QSize(508, 376));
        // The paint box is exactly as large as the viewport, so there is nothing to scroll and
        // neither bar may take space from the 508 x 376.
        QVERIFY(!form.ScrollBox1->horizontalScrollBar()->isVisible());
        QVERIFY(!form.ScrollBox1->verticalScrollBar()->isVisible());
    }

    void panelKeepsItsHeightWhenTheWindowIsResized() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        form.resize(700, 600);
        // The new layout may arrive only with later events, so this check is retried. The panel
        // keeps its 73 pixels and the scroll box takes the rest: 600 - 73 = 527.
        QTRY_COMPARE(form.ScrollBox1->geometry(), QRect(0, 0, 700, 527));
        QCOMPARE(form.ButtonPanel->geometry(), QRect(0, 527, 700, 73));
        // The picture area's size is set by the program, not by the window's.
        QCOMPARE(form.PaintBox1->size(), QSize(508, 376));
    }

    void centredOnTheScreenWhenFirstShown() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        const QRect screen = form.screen()->availableGeometry();
        // The whole frame, title bar included, is centred in the part of the screen that panels
        // and docks leave free. A 512 x 480 frame in a free area of 1920 x 1040 at the origin
        // would stand at (704, 280). Centring the client area alone would give another corner
        // wherever the window has decorations.
        const QRect expected = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                   form.frameGeometry().size(), screen);
        QCOMPARE(form.frameGeometry().topLeft(), expected.topLeft());
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        // name, left, top, width, height, caption, enabled at start
        const struct {
            const char* name;
            int left, top, width, height;
            const char* caption;
            bool enabled;
        } rows[] = {
            {"TopButton", 8, 8, 25, 25, "|<<", false},
            {"PreviousButton", 32, 8, 25, 25, "<||", false},
            {"PlayButton", 56, 8, 25, 25, "|>", false},
            {"StopButton", 80, 8, 25, 25, "[]", false},
            {"NextButton", 104, 8, 25, 25, "||>", false},
            {"BottomButton", 128, 8, 25, 25, ">>|", false},
            {"OpenButton", 8, 40, 73, 25, "Open", true},
            {"CloseButton", 80, 40, 73, 25, "Close", false},
            {"X1Button", 160, 40, 25, 25, "X 1", false},
            {"X2Button", 184, 40, 25, 25, "X 2", false},
            {"X3Button", 208, 40, 25, 25, "X 3", false},
            {"X4Button", 232, 40, 25, 25, "X 4", false},
            {"X8Button", 256, 40, 25, 25, "X 8", false},
            {"ReDrawButton", 280, 40, 25, 25, "Re", false},
            {"PlayModeButton", 304, 40, 49, 25, "No Drop", false},
            {"SaveButton", 360, 40, 73, 25, "Save", false},
            {"ExitButton", 432, 40, 73, 25, "Exit", true},
        };
        for (const auto& row : rows) {
            // The row's name doubles as the object name that controls() looks up, so renaming a
            // button's object breaks its row here.
            QTest::newRow(row.name)
                << QString::fromLatin1(row.name) << QRect(row.left, row.top, row.width, row.height)
                << QString::fromLatin1(row.caption) << row.enabled;
        }
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        Viewer viewer;
        // The search starts at the panel, so a button that exists but was given a parent outside
        // the panel is not found. The geometry compared below is relative to the button's parent.
        auto* button = viewer.form->ButtonPanel->findChild<QPushButton*>(name);
        QVERIFY(button != nullptr);
        QCOMPARE(button->geometry(), geometry);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->isEnabled(), enabled);
    }

    void sliderCounterAndTimer() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        QCOMPARE(form.TrackBar1->parentWidget(), form.ButtonPanel);
        // The slider starts at 160, level with X1Button in the row below, and ends at 433, which
        // leaves 7 pixels before the counter at 440.
        QCOMPARE(form.TrackBar1->geometry(), QRect(160, 8, 273, 25));
        QCOMPARE(form.TrackBar1->orientation(), Qt::Horizontal);
        QCOMPARE(form.TrackBar1->tickPosition(), QSlider::NoTicks);
        QCOMPARE(form.TrackBar1->minimum(), 0);
        QCOMPARE(form.TrackBar1->maximum(), 2700);
        QCOMPARE(form.TrackBar1->value(), 0);
        QVERIFY(!form.TrackBar1->isEnabled());

        QCOMPARE(form.Label1->text(), QStringLiteral("----/----"));
        QCOMPARE(form.Label1->pos(), QPoint(440, 16));

        QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
        // The timer's own interval and the state's TimerInterval differ until a movie is opened:
        // 11 here, 8 in startState(). Opening a movie brings both to the same value.
        QCOMPARE(form.Timer1->interval(), 11);
        QVERIFY(!form.Timer1->isActive());
    }

    void startState() {
        Viewer viewer;
        const ViewerState& state = viewer.form->State();
        QCOMPARE(EnabledControls(*viewer.form), kNoMovieSet);
        QCOMPARE(state.ScaleX, 1.0);
        QCOMPARE(state.ScaleY, 1);
        // -1 stands for no numbered frame. It is also the value just after a movie opens, when the
        // poster is shown, so it does not tell whether a movie is open; MovieOpen does.
        QCOMPARE(state.CurrentFrame, -1);
        QCOMPARE(state.TimerInterval, 8);
        QCOMPARE(state.MovieOpen, 0);
        QCOMPARE(state.Busy, 0);
        const MovieInfo& info = viewer.form->Header().info;
        QCOMPARE(info.LastFrame, 0);
        QCOMPARE(info.FrameTime, 33.0);
        QCOMPARE(info.PixelAspect, 1.0);
        QCOMPARE(info.CanDrop, 0);
        QCOMPARE(info.CanSeek, 0);
    }

    // The sets as the handlers apply them. Play and Stop come with playback, so the playing
    // set is applied directly here; the flags are read when a set is applied.
    void controlSetsFollowTheTable() {
        QTemporaryDir dir;
        fixtures::SvdDraft draft;
        draft.width = 16;
        draft.height = 8;
        draft.frames = fixtures::PatternFrames(16, 8, 2);
        Viewer viewer;
        TForm1& form = *viewer.form;
        // A real movie is opened first because the stopped set reads the movie's CanDrop and
        // CanSeek, and both are 0 in a fresh window.
        viewer.Open(WriteMovie(dir, QStringLiteral("sets.svd"), fixtures::WriteSvd(draft)));
        QCOMPARE(EnabledControls(form), kStoppedSet);
        form.PlayingControls();
        QCOMPARE(EnabledControls(form), kPlayingSet);
        // Saving leaves Close as it was: off after the playing set, on after the stopped set.
        form.SavingControls();
        // Close was off in the playing set and saving does not touch it, so no control at all is
        // left enabled.
        QCOMPARE(EnabledControls(form), QString());
        // The stopped set turns Close on again, so the same SavingControls() call now ends in a
        // different set from the one above.
        form.StoppedControls();
        form.SavingControls();
        QCOMPARE(EnabledControls(form), kFailedSaveSet);
        form.NoMovieControls();
        QCOMPARE(EnabledControls(form), kNoMovieSet);

        // Close clears CanDrop and keeps CanSeek: the stopped set then enables the slider but
        // not the drop switch.
        form.StoppedControls();
        // Close can be clicked only because the stopped set was applied just before; the no-movie
        // set had left the button disabled.
        viewer.Click(form.CloseButton);
        // Applied with no movie open, so that only the flags left behind by Close decide about the
        // slider and the drop switch.
        form.StoppedControls();
        QCOMPARE(EnabledControls(form),
                 QStringLiteral("Close X1 X2 X3 X4 X8 Re Save Exit Top Previous Play Next "
                                "Bottom TrackBar"));
    }

    void tabOrderRunsThroughThePanelThenThePictureArea() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        const QWidget* expected[] = {
            form.OpenButton,     form.CloseButton,  form.TopButton,    form.X1Button,
            form.PreviousButton, form.TrackBar1,    form.PlayButton,   form.StopButton,
            form.NextButton,     form.BottomButton, form.X2Button,     form.X3Button,
            form.X4Button,       form.X8Button,     form.ReDrawButton, form.PlayModeButton,
            form.SaveButton,     form.ExitButton,   form.ScrollBox1,
        };
        // Starts at 1 because each step checks a pair: the walk goes from the previous control to
        // the one expected after it. The focus chain also holds disabled widgets, so the order can
        // be checked although few buttons are enabled at start.
        for (std::size_t i = 1; i < std::size(expected); ++i) {
            const QWidget* next = expected[i - 1]->nextInFocusChain();
            // Children of a control (the scroll area's viewport and bars) are not in the order.
            while (next != expected[i] && next->parentWidget() != form.ButtonPanel &&
                   next != form.ScrollBox1)
                next = next->nextInFocusChain();
            // The walk also stops at any other child of the panel and at the scroll box, so a
            // control out of its place fails here instead of being stepped over. The chain is a
            // ring, so a walk cannot run off its end.
            QCOMPARE(next, expected[i]);
        }
    }

    void proportionalGothicFontAt12Pixels() {
        Viewer viewer;
        const QFont font = viewer.form->OpenButton->font();
        // QFont gives the size that was asked for. It would be -1 had the font been set in points,
        // whose size on screen varies with the display's resolution.
        QCOMPARE(font.pixelSize(), 12);
        // QFontInfo describes the font really used after matching, which may be a substitute. The
        // family is therefore compared only where IPAPGothic is installed, while the proportional
        // pitch is required everywhere.
        const QFontInfo info(font);
        QVERIFY2(!info.fixedPitch(), qPrintable(info.family()));
        if (QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")))
            QCOMPARE(info.family(), QStringLiteral("IPAPGothic"));
    }

    // Narrowed and shortened as far as it goes, the window keeps every control of the panel in
    // full view.
    void theSmallestWindowShowsTheWholePanel() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        form.resize(40, 40);
        // The requested 40 x 40 lies below the minimum, so the window must settle at a larger
        // size. The wait lets that happen before the exact size is compared.
        QTRY_VERIFY(form.width() > 40);
        QCOMPARE(form.size(), form.minimumSize());
        const QList<QWidget*> controls = form.ButtonPanel->findChildren<QWidget*>();
        // The search is recursive, so a widget added anywhere inside the panel, even within
        // another control, changes this count.
        QCOMPARE(controls.size(), 19);  // 17 buttons, the slider and the counter
        for (const QWidget* control : controls) {
            if (control == form.Label1) continue;  // sizes itself to the counter's text
            // Mapped to the window's coordinates, since a control's own position counts from the
            // panel. The first check finds controls beyond the window's edge, the second those
            // that a parent such as the panel cuts off.
            const QRect inWindow(control->mapTo(&form, QPoint(0, 0)), control->size());
            QVERIFY2(form.rect().contains(inWindow), qPrintable(control->objectName()));
            QCOMPARE(control->visibleRegion(), QRegion(control->rect()));
        }
    }

    // A screen reader names the buttons whose captions are symbols in the words of their
    // tooltips; the key stays in the tooltip, which it reads as the description.
    void symbolButtonsHaveAccessibleNames() {
        Viewer viewer;
        TForm1& form = *viewer.form;
        const struct {
            QPushButton* button;
            const char* name;
        } buttons[] = {
            {form.TopButton, "First frame"},   {form.PreviousButton, "Previous frame"},
            {form.PlayButton, "Play / pause"}, {form.StopButton, "Stop"},
            {form.NextButton, "Next frame"},   {form.BottomButton, "Last frame"},
        };
        for (const auto& [button, name] : buttons) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible != nullptr);
            QCOMPARE(accessible->role(), QAccessible::Button);
            QCOMPARE(accessible->text(QAccessible::Name), QLatin1String(name));
            // The tooltip must be the accessible name followed by " (", as in "First frame (", so
            // the two texts cannot drift apart when one is reworded.
            QVERIFY2(button->toolTip().startsWith(QLatin1String(name) + QLatin1String(" (")),
                     qPrintable(button->toolTip()));
            QCOMPARE(accessible->text(QAccessible::Description), button->toolTip());
        }
        // Worded captions are their own names.
        QCOMPARE(QAccessible::queryAccessibleInterface(form.OpenButton)->text(QAccessible::Name),
                 QStringLiteral("Open"));
    }

    void emptyPictureAreaShowsTheBackground() {
        Viewer viewer;
        const QImage view = viewer.ViewImage();
        const QRgb background = viewer.form->PaintBox1->BackgroundColour();
        // Each pixel of the view is compared with the one background colour. An empty result means
        // that no pixel differed; otherwise the text reports the first mismatch.
        QCOMPARE(FirstPixelMismatch(view, [&](int, int) { return background; }), QString());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
