// The viewer: one window.
//
//   pelmora [--help | --version] [FILE]
//
// With FILE the window opens that movie at start, as its Open button would. The user's choices
// (the dialogs' folders, the zoom, the Drop choice, the recent files) are kept in
// $XDG_CONFIG_HOME/pelmora/pelmora.conf from one run to the next. Exit status: 0, or
// 2 for wrong usage.

#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/application_setup.h"
#include "app/command_line.h"
#include "app/movie_extensions.h"
#include "app/remembered_choices.h"
#include "app/tform1.h"
#include "platform/qt/user_services.h"

namespace {

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    using pelmora::ViewerCommand;
    const QString version = QStringLiteral(PELMORA_VERSION);
    // The command line is judged before the application connects to a screen, so that help,
    // the version and wrong usage are answered where there is none. Qt's own options
    // (-platform, -style and the like) are left for QApplication.
    const ViewerCommand command =
        pelmora::ParseViewerCommandLine(pelmora::WithoutQtOptions(ArgumentsOf(argc, argv)));
    if (command.action != ViewerCommand::Action::Run) {
        return pelmora::AnswerWithoutWindow(command, version);
    }

    pelmora::PrepareApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora"));

    pelmora::QtUserServices services(pelmora::MovieExtensionList());
    pelmora::RememberedChoices choices(pelmora::RememberedChoices::UserFile());
    pelmora::TForm1 Form1(services);
    Form1.SetRememberedChoices(choices);
    Form1.show();
    if (!command.movieFile.isEmpty()) Form1.OpenGivenMovie(command.movieFile);
    QApplication::exec();

    // The shut-down routine: a movie still open when the window was closed is released here.
    try {
        Form1.ShutDown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 0;
}
