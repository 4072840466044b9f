// The viewer's command line: pelmora [--help | --version] [FILE]. The parse on its own, the
// built program's answers that need no window, and a movie given at start opened in the real
// window as the open dialog's choice would be.

#include "app/command_line.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "gui_test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

// Lets the enum travel in a QVariant, which the test tables use for their cells. It has to stand
// outside any namespace and ahead of the first column of this type.
Q_DECLARE_METATYPE(pelmora::ViewerCommand::Action)

namespace {

std::vector<std::uint8_t> SmallSvd() {
    fixtures::SvdDraft draft;
    draft.width = 16;
    draft.height = 8;
    draft.frames = fixtures::PatternFrames(16, 8, 3);
    return fixtures::WriteSvd(draft);
}

// An exit code of -1 stands for a run that timed out, did not start or crashed. The tables expect
// only 0 and 2, so such a run always fails the comparison.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built viewer with arguments and the given environment; it must end by itself.
Finished RunViewer(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    // Must come before start, since the child receives its environment when it is launched.
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PELMORA_VIEWER), arguments);
    Finished finished;
    // False after 30 s, but also when the program could not be started. The kill is followed by a
    // second wait so that the QProcess is not destroyed with its child still running.
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    // After a crash exitCode() has no meaning, so it is read only for a normal exit.
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.err = QString::fromLocal8Bit(process.readAllStandardError());
    return finished;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class CommandLineTest : public QObject {
    Q_OBJECT

public:
    PELMORA_GUI_TEST_INIT

private:
    // Shared by the tests that write movies, so each uses file names of its own; "nowhere.xvd"
    // must never be written here, because one row relies on its absence.
    QTemporaryDir dir_;

private slots:
    void parse_data() {
        using Action = ViewerCommand::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("movieFile");
        QTest::newRow("nothing") << QStringList{} << Action::Run << QString();
        QTest::newRow("a file") << QStringList{"a.xvd"} << Action::Run << "a.xvd";
        // Behind "--" a leading dash no longer makes an option, so the name comes through as the
        // movie.
        QTest::newRow("a file named like an option, after --")
            << QStringList{"--", "-x.vdt"} << Action::Run << "-x.vdt";
        QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << QString();
        // Help wins even when the file stands first, and the file is not handed on.
        QTest::newRow("-h with a file")
            << QStringList{"a.xvd", "-h"} << Action::ShowHelp << QString();
        QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << QString();
        QTest::newRow("-v") << QStringList{"-v"} << Action::ShowVersion << QString();
        QTest::newRow("two files") << QStringList{"a.xvd", "b.xvd"} << Action::Refuse << QString();
        QTest::newRow("unknown option")
            << QStringList{"--fullscreen", "a.xvd"} << Action::Refuse << QString();
        QTest::newRow("unknown short option") << QStringList{"-x"} << Action::Refuse << QString();
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(ViewerCommand::Action, action);
        QFETCH(QString, movieFile);
        // The parser expects the program's name as the first argument, as in argv, so it is put in
        // front of the row's own.
        const ViewerCommand command =
            ParseViewerCommandLine(QStringList{QStringLiteral("pelmora")} + arguments);
        QCOMPARE(command.action, action);
        QCOMPARE(command.movieFile, movieFile);
        // Checks both directions: a refusal must carry a problem text, and any other action must
        // carry none.
        QCOMPARE(command.problem.isEmpty(), action != ViewerCommand::Action::Refuse);
    }

    void answersWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << "Usage: pelmora [--help | "
                                   "--version] [FILE]\n"
                                << QString();
        // PELMORA_VERSION is a string literal joined to its neighbours, so the row demands the
        // very version this test was built with.
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QStringLiteral("pelmora " PELMORA_VERSION "\n") << QString();
        QTest::newRow("two files") << QStringList{"a.xvd", "b.xvd"} << 2 << QString()
                                   << "pelmora: Give one movie file at most.\n";
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << QString() << "pelmora: Unknown option 'bogus'.\n";
    }

    // Help and the version come even where no screen can be reached; wrong usage is told on
    // standard error with the usage line, and nothing is opened.
    void answersWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // Starts from the full environment, so whatever else the viewer needs to launch stays in
        // place and only the display settings change.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Rows with exit code 0 are the help and version answers; the refusals exit with 2.
        const bool answeredBeforeTheScreen = exitCode == 0;
        if (answeredBeforeTheScreen) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            // The xcb platform without DISPLAY cannot start, so a viewer that set up its window
            // system before answering would fail here instead of exiting with 0.
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            // Offscreen needs no display, so these rows check the message and exit code alone;
            // usageErrorsNeedNoScreen checks the order.
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        const Finished finished = RunViewer(arguments, environment);
        QCOMPARE(finished.exitCode, exitCode);
        // An empty cell demands no output at all, while a filled one need only be the beginning,
        // so the help may go on after its usage line.
        if (out.isEmpty()) {
            QCOMPARE(finished.out, QString());
        } else {
            QVERIFY2(finished.out.startsWith(out), qPrintable(finished.out));
        }
        // An empty cell here means that standard error is not looked at.
        if (!err.isEmpty()) {
            QVERIFY2(finished.err.contains(err), qPrintable(finished.err));
            QVERIFY2(finished.err.contains(QStringLiteral("Usage: pelmora")),
                     qPrintable(finished.err));
        }
    }

    // Wrong usage is judged before the program looks for a screen, too, and Qt's own options
    // are no wrong usage.
    void usageErrorsNeedNoScreen_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("err");
        QTest::newRow("--bogus") << QStringList{"--bogus"} << "pelmora: Unknown option 'bogus'.\n";
        QTest::newRow("two files")
            << QStringList{"a", "b"} << "pelmora: Give one movie file at most.\n";
        // "-style" takes "fusion" as its value and "--reverse" takes none, which leaves "a" and
        // "b". The complaint must therefore be about two files and not about an unknown option.
        QTest::newRow("Qt's options, two files")
            << QStringList{"-style", "fusion", "a", "--reverse", "b"}
            << "pelmora: Give one movie file at most.\n";
    }

    void usageErrorsNeedNoScreen() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, err);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const Finished finished = RunViewer(arguments, environment);
        QCOMPARE(finished.exitCode, 2);
        QCOMPARE(finished.out, QString());
        // Stricter than the contains above: a complaint by Qt about the missing screen would come
        // first and break the match.
        QVERIFY2(finished.err.startsWith(err), qPrintable(finished.err));
        QVERIFY2(finished.err.contains(QStringLiteral("Usage: pelmora")), qPrintable(finished.err));
    }

    // Qt's own options are left for QApplication, with their values; after "--" nothing is.
    void qtOptionsAreSetAside_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("none") << QStringList{"a.xvd"} << QStringList{"a.xvd"};
        // Covers a value in the next argument, a value after "=", an option without one, and an
        // option behind the file.
        QTest::newRow("with values")
            << QStringList{"-platform", "offscreen", "--style=fusion", "a.xvd", "-reverse"}
            << QStringList{"a.xvd"};
        // Unknown options stay in the list, so that the parser can still refuse them.
        QTest::newRow("not Qt's") << QStringList{"--bogus", "-x"} << QStringList{"--bogus", "-x"};
        // The "--" itself is kept too, since the parser needs it to read what follows as file
        // names.
        QTest::newRow("after --") << QStringList{"--", "-style", "b"}
                                  << QStringList{"--", "-style", "b"};
    }

    void qtOptionsAreSetAside() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, kept);
        const QStringList program{QStringLiteral("pelmora")};
        QCOMPARE(WithoutQtOptions(program + arguments), program + kept);
    }

    // A name relative to the current folder opens as the dialog's full name of the same file
    // does: the same title, picture, counter, controls and state; no dialog is shown.
    void aGivenMovieOpensAsTheDialogsChoice() {
        const QString path = WriteMovie(dir_, QStringLiteral("given.svd"), SmallSvd());
        Viewer chosen;
        chosen.Open(path);
        QCOMPARE(chosen.form->State().MovieOpen, 1);

        // The current folder belongs to the whole process, so it is remembered here and put back
        // for the tests that follow.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        Viewer given;
        given.form->OpenGivenMovie(QStringLiteral("given.svd"));
        // Put back before the wait below, so the relative name has to be resolved during the call;
        // resolved any later, it would no longer lead to the file.
        QVERIFY(QDir::setCurrent(previous));
        // Polls while events are handled, because the movie need not be open yet when
        // OpenGivenMovie returns.
        QTRY_COMPARE(given.form->State().MovieOpen, 1);

        QCOMPARE(given.services.openDialogs, 0);
        // Given as "given.svd" but stored as the full path, which the title below shows as well.
        QCOMPARE(given.form->MovieFileName(), path);
        QCOMPARE(given.form->windowTitle(),
                 QStringLiteral("Pelmora Ver.0.03 ") + path + QStringLiteral(" * 1"));
        QCOMPARE(given.form->windowTitle(), chosen.form->windowTitle());
        QCOMPARE(given.form->Label1->text(), QStringLiteral("Poster"));
        QCOMPARE(EnabledControls(*given.form), kStoppedSet);
        QCOMPARE(given.form->State().CurrentFrame, chosen.form->State().CurrentFrame);
        QCOMPARE(given.ViewImage(), chosen.ViewImage());
    }

    void aRefusedGivenMovieShowsItsBoxAndLeavesNoMovie_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");  // empty: an error report instead
        QTest::newRow("unknown format") << true << QStringLiteral("Unkown Format");
        QTest::newRow("missing file") << false << QString();
    }

    void aRefusedGivenMovieShowsItsBoxAndLeavesNoMovie() {
        QFETCH(bool, exists);
        QFETCH(QString, message);
        // The first row writes six bytes under a movie's extension, so the content is what gets
        // refused; the second only names a path.
        const QString path =
            exists ? WriteMovie(dir_, QStringLiteral("refused.xvd"), {'X', 'V', 'D', 'E', 0, 0})
                   : dir_.filePath(QStringLiteral("nowhere.xvd"));
        Viewer viewer;
        viewer.form->OpenGivenMovie(path);
        // Waits for one box of either kind. As the sum is 1, finding it in one list also proves
        // the other empty.
        QTRY_COMPARE(viewer.services.messages.size() + viewer.services.errors.size(), 1);
        if (message.isEmpty()) {
            QCOMPARE(viewer.services.errors.size(), 1);
        } else {
            QCOMPARE(viewer.services.messages, QStringList{message});
        }
        // A reference to the live form, so the last check sees the state after the second open.
        const TForm1& form = *viewer.form;
        QCOMPARE(form.State().MovieOpen, 0);
        QVERIFY(form.MovieFile() == nullptr);
        QCOMPARE(EnabledControls(form), kNoMovieSet);
        QCOMPARE(form.windowTitle(), QStringLiteral("Pelmora Ver.0.03 "));
        QCOMPARE(form.Label1->text(), QStringLiteral("----/----"));

        // The window goes on as after a refusal in the dialog: the next open works.
        viewer.Open(WriteMovie(dir_, QStringLiteral("after.svd"), SmallSvd()));
        QCOMPARE(form.State().MovieOpen, 1);
    }
};

// Supplies main(). The class with Q_OBJECT is defined in this .cpp, so moc's output has to be
// included after it, or its meta-object code would be missing at link time.
QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
