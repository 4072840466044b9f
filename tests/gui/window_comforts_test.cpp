// The window's comforts beside the panel: zoom to fit, full screen, the picture's context menu
// and the choices kept from one run to the next (in a settings file of the test's own, never
// the user's).

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSet>
#include <QSettings>

#include "app/remembered_choices.h"
#include "playback_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

QAction* ActionNamed(const TForm1& form, const char* name) {
    return form.findChild<QAction*>(QLatin1String(name));
}

// The menu's items as they read: the text, then the key after a tab.
QStringList MenuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator()) continue;
        QString text = item->text();
        if (!item->shortcut().isEmpty())
            text += QLatin1Char('\t') + item->shortcut().toString(QKeySequence::PortableText);
        texts << text;
    }
    return texts;
}

QStringList RecentTexts(const TForm1& form) {
    const auto* recent = form.PictureMenu->findChild<QMenu*>(QStringLiteral("RecentMenu"));
    QStringList texts;
    for (const QAction* item : recent->actions()) texts << item->text();
    return texts;
}

}  // namespace

class WindowComfortsTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;
    const PlaybackMovie movie_ = MakePlaybackMovie(12, 1);

    QString MoviePath(const QString& name) { return WriteMovie(dir_, name, movie_.bytes); }

    // The window active (window shortcuts work only there), a movie open and frame 0 shown.
    void Prepare(Player& player) {
        TForm1& form = *player.form;
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        player.Open(MoviePath(QStringLiteral("comforts.xvd")));
        QCOMPARE(form.State().MovieOpen, 1);
        player.Click(form.NextButton);
        QCOMPARE(form.State().CurrentFrame, 0);
    }

    static void Type(TForm1& form, Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &form, key);
    }

private slots:
    // Key 0 picks the largest whole zoom whose picture fits the picture area (508 x 376 in the
    // window as it starts: 31 for a 16 x 8 movie), drawn with sharp pixels; it follows the
    // window's size until a zoom button is chosen.
    void fitZoomsToTheWindowAndFollowsItsSize() {
        Player player;
        TForm1& form = *player.form;
        QVERIFY(!ActionNamed(form, "FitAction")->isEnabled());  // as the zoom buttons
        Prepare(player);
        QVERIFY(ActionNamed(form, "FitAction")->isEnabled());

        Type(form, Qt::Key_0);
        QCOMPARE(form.State().ScaleY, 31);
        QVERIFY(ActionNamed(form, "FitAction")->isChecked());
        QVERIFY(form.windowTitle().endsWith(QStringLiteral(" * 31")));
        QCOMPARE(form.PaintBox1->size(), QSize(16 * 31, 8 * 31));
        // Sharp pixels: every pixel on screen is one of the frame's colours, none a blend.
        QSet<QRgb> colours;
        for (const std::uint16_t pixel : movie_.frames[0]) colours.insert(ExpectedRgb(pixel));
        const QImage shown = player.ViewImage().copy(0, 0, 16 * 31, 8 * 31);
        QCOMPARE(FirstPixelMismatch(shown,
                                    [&](int x, int y) {
                                        const QRgb pixel = shown.pixel(x, y) | 0xFF000000u;
                                        return colours.contains(pixel) ? pixel : QRgb{0};
                                    }),
                 QString());
        QVERIFY(shown.pixel(0, 0) != shown.pixel(16 * 31 - 1, 8 * 31 - 1));  // not one colour

        form.resize(1004, 800);  // picture area 1000 x 723: 62 across, 90 down
        QTRY_COMPARE(form.State().ScaleY, 62);
        player.Click(form.X2Button);
        QVERIFY(!ActionNamed(form, "FitAction")->isChecked());
        form.resize(600, 500);
        QTRY_COMPARE(form.size(), QSize(600, 500));
        QCOMPARE(form.State().ScaleY, 2);
        QVERIFY(player.services.errors.isEmpty());
    }

    // F11 and a double-click on the picture go to full screen and back; the panel stays whole
    // below the picture, and Escape still stops.
    void fullScreenByKeyAndByDoubleClick() {
        Player player;
        TForm1& form = *player.form;
        Prepare(player);
        Type(form, Qt::Key_F11);
        QTRY_VERIFY(form.isFullScreen());
        QVERIFY(ActionNamed(form, "FullScreenAction")->isChecked());
        QTRY_COMPARE(form.ButtonPanel->geometry().bottom(), form.height() - 1);
        for (const QPushButton* button : form.ButtonPanel->findChildren<QPushButton*>()) {
            QCOMPARE(button->visibleRegion(), QRegion(button->rect()));
        }
        player.Click(form.PlayButton);
        Type(form, Qt::Key_Escape);
        QCOMPARE(form.State().PlayState, PlayStatus::Stopped);
        QVERIFY(form.isFullScreen());
        Type(form, Qt::Key_F11);
        QTRY_VERIFY(!form.isFullScreen());
        QVERIFY(!ActionNamed(form, "FullScreenAction")->isChecked());

        QTest::mouseDClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(form.isFullScreen());
        QTest::mouseDClick(form.ScrollBox1->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
        QTRY_VERIFY(!form.isFullScreen());
        QVERIFY(player.services.errors.isEmpty());
    }

    // A right click on the picture opens the menu; every item that has a key shows it, and the
    // items act as their buttons and keys do, enabled as the buttons are.
    void pictureMenuOffersTheChoicesWithTheirKeys() {
        Player player;
        TForm1& form = *player.form;
        const QStringList texts = {
            QStringLiteral("Open\tCtrl+O"),
            QStringLiteral("Recent files"),
            QStringLiteral("Save\tCtrl+S"),
            QStringLiteral("Close\tCtrl+W"),
            QStringLiteral("Fit\t0"),
            QStringLiteral("Loop\tL"),
            QStringLiteral("Slower\t["),
            QStringLiteral("Faster\t]"),
            QStringLiteral("Normal speed\tBackspace"),
            QStringLiteral("Full screen\tF11"),
        };
        QCOMPARE(MenuTexts(*form.PictureMenu), texts);
        QCOMPARE(ActionNamed(form, "LoopAction")->toolTip(),
                 QStringLiteral("Play on from the first frame after the last (L)"));
        Prepare(player);

        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4),
                                form.PaintBox1->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(form.PaintBox1, &click);
        QTRY_VERIFY(form.PictureMenu->isVisible());
        const auto item = [&](const char* name) {
            return form.PictureMenu->findChild<QAction*>(QLatin1String(name));
        };
        QVERIFY(!item("OpenButtonItem")->isEnabled());
        QVERIFY(item("CloseButtonItem")->isEnabled());
        form.PictureMenu->hide();

        ActionNamed(form, "LoopAction")->trigger();
        QVERIFY(form.State().Loop);
        QVERIFY(ActionNamed(form, "LoopAction")->isChecked());
        ActionNamed(form, "FasterAction")->trigger();
        QCOMPARE(form.SpeedLabel->text(), QStringLiteral("2x"));
        item("CloseButtonItem")->trigger();
        QCOMPARE(form.State().MovieOpen, 0);
        QVERIFY(player.services.errors.isEmpty());
    }

    // Two runs over one settings file: the second starts its dialogs in the folders of the
    // first's last movie and picture, and opens movies at its zoom and Drop choice; the movies
    // opened last are in the menu, the latest first, and open from there.
    void aSecondRunKeepsTheFirstRunsChoices() {
        QTemporaryDir settings;
        const QString settingsFile = settings.filePath(QStringLiteral("pelmora.conf"));
        QTemporaryDir pictures;
        QDir(dir_.path()).mkdir(QStringLiteral("first"));
        const QString first = MoviePath(QStringLiteral("first/one.xvd"));
        const QString second = MoviePath(QStringLiteral("two.xvd"));
        {
            RememberedChoices choices(settingsFile);
            Player player;
            player.form->SetRememberedChoices(choices);
            QCOMPARE(player.services.openFolder, QString());
            player.Open(second);
            player.Open(first);  // refused: a movie is open; Close first
            player.Click(player.form->CloseButton);
            player.Open(first);
            player.Click(player.form->X2Button);
            player.Click(player.form->PlayModeButton);
            player.Save(pictures.filePath(QStringLiteral("shot.bmp")));
            QVERIFY(player.services.errors.isEmpty());
        }
        {
            RememberedChoices choices(settingsFile);
            Player player;
            TForm1& form = *player.form;
            form.SetRememberedChoices(choices);
            QCOMPARE(player.services.openFolder, QFileInfo(first).absolutePath());
            QCOMPARE(player.services.saveFolder, QDir(pictures.path()).absolutePath());
            QCOMPARE(RecentTexts(form), QStringList({first, second}));

            player.Open(second);
            QCOMPARE(form.State().ScaleY, 2);
            QVERIFY(form.windowTitle().endsWith(QStringLiteral(" * 2")));
            QCOMPARE(form.State().DropMode, DropPolicy::Drop);
            QCOMPARE(form.PlayModeButton->text(), QStringLiteral("Drop"));
            QCOMPARE(choices.RecentFiles(), QStringList({second, first}));
            Type(form, Qt::Key_0);  // Fit is kept as a choice of its own
            player.Click(form.CloseButton);
            QCOMPARE(form.State().ScaleY, 1);
        }
        {
            RememberedChoices choices(settingsFile);
            Player player;
            TForm1& form = *player.form;
            form.SetRememberedChoices(choices);
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4),
                                    form.ScrollBox1->viewport()->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(form.ScrollBox1->viewport(), &click);
            QTRY_VERIFY(form.PictureMenu->isVisible());
            QCOMPARE(RecentTexts(form), QStringList({second, first}));
            form.PictureMenu->hide();
            form.PictureMenu->findChild<QMenu*>(QStringLiteral("RecentMenu"))
                ->actions()
                .at(1)
                ->trigger();
            QTRY_COMPARE(form.State().MovieOpen, 1);
            QCOMPARE(form.MovieFileName(), first);
            QVERIFY(form.State().ZoomToFit);
            QCOMPARE(form.State().ScaleY, 31);
        }
    }

    // What the settings file holds is read with care: values the viewer does not offer read as
    // the start-up values, and the recent files keep the latest eight, each once.
    void keptChoicesReadOnlyWhatTheViewerOffers_data() {
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<QString>("drop");
        QTest::addColumn<int>("readZoom");
        QTest::addColumn<bool>("readDrop");
        QTest::newRow("offered") << "8"
                                 << "true" << 8 << true;
        QTest::newRow("fit") << "0"
                             << "false" << int{RememberedChoices::kFitZoom} << false;
        QTest::newRow("not a zoom of the panel") << "5"
                                                 << "yes" << 1 << false;
        QTest::newRow("not a number") << "big"
                                      << "" << 1 << false;
        QTest::newRow("negative") << "-2"
                                  << "1" << 1 << false;
    }
    void keptChoicesReadOnlyWhatTheViewerOffers() {
        QFETCH(QString, zoom);
        QFETCH(QString, drop);
        QFETCH(int, readZoom);
        QFETCH(bool, readDrop);
        QTemporaryDir settings;
        const QString settingsFile = settings.filePath(QStringLiteral("pelmora.conf"));
        {
            QSettings raw(settingsFile, QSettings::IniFormat);
            raw.setValue(QStringLiteral("view/zoom"), zoom);
            raw.setValue(QStringLiteral("playback/drop"), drop);
        }
        RememberedChoices choices(settingsFile);
        QCOMPARE(choices.Zoom(), readZoom);
        QCOMPARE(choices.Drop(), readDrop);

        for (int i = 0; i < 10; ++i) choices.AddRecentFile(QStringLiteral("/m/%1.xvd").arg(i));
        choices.AddRecentFile(QStringLiteral("/m/4.xvd"));
        const QStringList expected = {"/m/4.xvd", "/m/9.xvd", "/m/8.xvd", "/m/7.xvd",
                                      "/m/6.xvd", "/m/5.xvd", "/m/3.xvd", "/m/2.xvd"};
        QCOMPARE(RememberedChoices(settingsFile).RecentFiles(), expected);
    }
};

QTEST_MAIN(WindowComfortsTest)
#include "window_comforts_test.moc"
