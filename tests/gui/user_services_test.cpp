// The real dialogs and boxes of QtUserServices, shown modally and answered through their own
// widgets (file name field, Enter, Escape), as the person at the screen would.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>

#include "app/movie_extensions.h"
#include "fixtures/environment.h"
#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Once a modal window of kind Window shows, runs act on it; a dialog that act leaves open is
// then cancelled, so a test never waits on a window nobody answers. The returned watcher can
// be deleted to stop waiting.
template <typename Window>
QPointer<QTimer> WhenModalShows(std::function<void(Window*)> act) {
    QPointer<QTimer> poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* modal = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act(modal);
        if (modal->isVisible()) modal->reject();
    });
    poll->start();
    return poll;
}

void TypeAndEnter(QFileDialog* dialog, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

QStringList FilterTexts(QFileDialog& dialog) {
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// The names the dialog lists in its current folder.
QStringList ListedNames(QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

}  // namespace

class UserServicesTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        for (const char* name :
             {"a.vdt", "b.v16", "c.svd", "d.svx", "e.xvd", "f.txt", "noext", "old.bmp"})
            WriteMovie(dir_, QLatin1String(name), {1, 2, 3, 4});
    }

    // The descriptions appear as written; the patterns behind them select the movie files,
    // and the second entry every file.
    void openDialogFilters() {
        QtUserServices services(MovieExtensionList());
        QFileDialog dialog;
        services.ConfigureOpenDialog(dialog);
        QCOMPARE(FilterTexts(dialog),
                 QStringList({QStringLiteral("ﾋﾞﾃﾞｵﾌｧｲﾙ (*.vdt;*.v16;*.svd;*.svx;*.xvd)"),
                              QStringLiteral("全てのﾌｧｲﾙ (*.*)")}));
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);

        dialog.setDirectory(dir_.path());
        dialog.show();
        const QStringList movies = {"a.vdt", "b.v16", "c.svd", "d.svx", "e.xvd"};
        QTRY_COMPARE(ListedNames(dialog), movies);
        dialog.selectNameFilter(MovieNameFilters(MovieExtensionList()).at(1));
        const QStringList all = {"a.vdt", "b.v16", "c.svd", "d.svx",
                                 "e.xvd", "f.txt", "noext", "old.bmp"};
        QTRY_COMPARE(ListedNames(dialog), all);
    }

    // Only an existing file is accepted; the next time, the dialog offers the name chosen.
    void openDialogTakesAnExistingFileAndOffersItAgain() {
        QtUserServices services(MovieExtensionList());
        bool stayedOpenForMissingFile = false;
        bool warnedOfMissingFile = false;
        WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            dialog->setDirectory(dir_.path());
            // Qt's dialog says the file was not found, in a box of its own.
            WhenModalShows<QMessageBox>([&](QMessageBox*) { warnedOfMissingFile = true; });
            TypeAndEnter(dialog, QStringLiteral("missing.vdt"));
            stayedOpenForMissingFile = dialog->isVisible();
            TypeAndEnter(dialog, QStringLiteral("c.svd"));
        });
        const std::optional<QString> chosen = services.OpenMovieFile(nullptr);
        QVERIFY(warnedOfMissingFile);
        QVERIFY(stayedOpenForMissingFile);
        QCOMPARE(chosen, std::optional<QString>(dir_.filePath(QStringLiteral("c.svd"))));

        QString offeredName;
        QString offeredFolder;
        WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            offeredName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            offeredFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        QCOMPARE(services.OpenMovieFile(nullptr), std::nullopt);
        QCOMPARE(offeredName, QStringLiteral("c.svd"));
        QCOMPARE(offeredFolder, QDir(dir_.path()).absolutePath());
    }

    // The folders kept from the run before are where the dialogs start.
    void dialogsStartInTheFoldersGiven() {
        QTemporaryDir saves;
        QtUserServices services(MovieExtensionList());
        services.SetDialogFolders(dir_.path(), saves.path());
        QFileDialog open;
        services.ConfigureOpenDialog(open);
        QCOMPARE(open.directory().absolutePath(), QDir(dir_.path()).absolutePath());
        QFileDialog save;
        services.ConfigureSaveDialog(save);
        QCOMPARE(save.directory().absolutePath(), QDir(saves.path()).absolutePath());
    }

    // A name without extension gets ".bmp"; an existing file is taken without a question.
    void saveDialogCompletesTheNameAndReplacesWithoutAsking() {
        QtUserServices services(MovieExtensionList());
        QStringList filters;
        WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            filters = FilterTexts(*dialog);
            dialog->setDirectory(dir_.path());
            TypeAndEnter(dialog, QStringLiteral("shot"));
        });
        QCOMPARE(services.SaveBmpFile(nullptr),
                 std::optional<QString>(dir_.filePath(QStringLiteral("shot.bmp"))));
        QCOMPARE(filters, QStringList{QStringLiteral("bmpﾌｧｲﾙ")});

        QString offeredName;
        bool askedBeforeReplacing = false;
        QPointer<QTimer> questionWatch;
        WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            offeredName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            // A question before replacing would come as a box of its own.
            questionWatch =
                WhenModalShows<QMessageBox>([&](QMessageBox*) { askedBeforeReplacing = true; });
            TypeAndEnter(dialog, QStringLiteral("old.bmp"));
        });
        QCOMPARE(services.SaveBmpFile(nullptr),
                 std::optional<QString>(dir_.filePath(QStringLiteral("old.bmp"))));
        delete questionWatch;
        QCOMPARE(offeredName, QStringLiteral("shot.bmp"));
        QVERIFY(!askedBeforeReplacing);
    }

    // Both dialogs tell a file's type by its name: what a file holds is never read to list it.
    // Files that hold a PNG picture under other names show the type their names say.
    void dialogsTellTypesByNameAlone() {
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        const std::vector<std::uint8_t> pngBytes(png.begin(), png.end());
        const QString namedBmp = WriteMovie(dir_, QStringLiteral("picture.bmp"), pngBytes);
        const QString unnamed = WriteMovie(dir_, QStringLiteral("picture"), pngBytes);
        const QMimeDatabase types;
        const QString pngType = types.mimeTypeForName(QStringLiteral("image/png")).comment();
        QCOMPARE(types.mimeTypeForFile(unnamed).comment(), pngType);  // a reader sees a PNG

        QtUserServices services(MovieExtensionList());
        QFileDialog open;
        services.ConfigureOpenDialog(open);
        QFileDialog save;
        services.ConfigureSaveDialog(save);
        for (QFileDialog* dialog : {&open, &save}) {
            QVERIFY(dialog->testOption(QFileDialog::DontUseCustomDirectoryIcons));
            QAbstractFileIconProvider* icons = dialog->iconProvider();
            QVERIFY(icons != nullptr);
            for (const QString& path : {namedBmp, unnamed}) {
                const QString byName =
                    types.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension)
                        .comment();
                QCOMPARE(icons->type(QFileInfo(path)), byName);
                QVERIFY(icons->type(QFileInfo(path)) != pngType);
            }
            QCOMPARE(icons->type(QFileInfo(dir_.path())), QStringLiteral("Folder"));
            QVERIFY(!icons->icon(QFileInfo(namedBmp)).isNull());
        }
    }

    // The real save dialog lists a folder that holds a named pipe, a socket and pictures, in the
    // detail view that shows each file's type, and the window stays responsive: the dialog
    // draws, timers fire, and nothing opens the pipe (whose reader would wait for good).
    void saveDialogListsAFolderWithANamedPipe() {
        QTemporaryDir folder;
        const std::string base = QFile::encodeName(folder.path()).toStdString();
        testing::FifoWatchdog fifo(base + "/pipe.bmp");
        testing::MakeSocketFile(base + "/socket.bmp");
        WriteMovie(folder, QStringLiteral("shot.bmp"), {'B', 'M'});
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));

        QtUserServices services(MovieExtensionList());
        QFileDialog dialog;
        services.ConfigureSaveDialog(dialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setDirectory(folder.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(ListedNames(dialog).contains(QStringLiteral("shot.bmp")));
        QVERIFY(ListedNames(dialog).contains(QStringLiteral("sub")));
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        for (int i = 0; i < 10; ++i) {
            (void)dialog.grab();  // draws every row: icons and types
            QTest::qWait(20);
        }
        QVERIFY(ticks > 0);
        dialog.reject();
        QVERIFY2(!fifo.readerSeen(), "listing the folder opened the named pipe");
    }

    // The open's box: no icon, the application's name as caption, one "OK" that is both the
    // default button and Escape's.
    void messageBoxHasOneOkForEnterAndEscape() {
        QMessageBox box;
        QtUserServices::ConfigureMessageBox(box, QStringLiteral("Unkown Format"));
        QCOMPARE(box.icon(), QMessageBox::NoIcon);
        QCOMPARE(box.windowTitle(), QCoreApplication::applicationName());
        QCOMPARE(box.text(), QStringLiteral("Unkown Format"));
        QCOMPARE(box.buttons().size(), 1);
        QAbstractButton* ok = box.buttons().first();
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(box.defaultButton(), ok);
        QCOMPARE(box.escapeButton(), ok);

        QtUserServices services(MovieExtensionList());
        QString shownText;
        bool dismissedWithEscape = false;
        WhenModalShows<QMessageBox>([&](QMessageBox* modal) {
            shownText = modal->text();
            QTest::keyClick(modal, Qt::Key_Escape);
            dismissedWithEscape = !modal->isVisible();
        });
        services.ShowMessage(nullptr, QStringLiteral("VDT.Type = 1"));
        QCOMPARE(shownText, QStringLiteral("VDT.Type = 1"));
        QVERIFY(dismissedWithEscape);
    }

    void errorReportHasOneOk() {
        QMessageBox box;
        QtUserServices::ConfigureErrorBox(box, QStringLiteral("read failed"));
        QCOMPARE(box.text(), QStringLiteral("read failed"));
        QCOMPARE(box.buttons().size(), 1);
        QCOMPARE(box.buttons().first()->text(), QStringLiteral("OK"));
        QCOMPARE(box.defaultButton(), box.buttons().first());

        QtUserServices services(MovieExtensionList());
        bool dismissedWithEnter = false;
        WhenModalShows<QMessageBox>([&](QMessageBox* modal) {
            QTest::keyClick(modal, Qt::Key_Return);
            dismissedWithEnter = !modal->isVisible();
        });
        services.ReportError(nullptr, QStringLiteral("read failed"));
        QVERIFY(dismissedWithEnter);
    }
};

QTEST_MAIN(UserServicesTest)
#include "user_services_test.moc"
