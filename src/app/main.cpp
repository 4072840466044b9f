// The viewer: one window, no settings.
//
//   pelmora [--help | --version] [FILE]
//
// With FILE the window opens that movie at start, as its Open button would. Exit status: 0, or
// 2 for wrong usage.

#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/application_setup.h"
#include "app/command_line.h"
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
    // Help and the version need no screen, so they are answered before the application
    // connects to one. Anything else is judged after QApplication has taken out the options
    // that are its own (-platform, -style and the like).
    const ViewerCommand early = pelmora::ParseViewerCommandLine(ArgumentsOf(argc, argv));
    if (early.action == ViewerCommand::Action::ShowHelp ||
        early.action == ViewerCommand::Action::ShowVersion) {
        return pelmora::AnswerWithoutWindow(early, version);
    }

    pelmora::PrepareApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora"));
    const ViewerCommand command = pelmora::ParseViewerCommandLine(QApplication::arguments());
    if (command.action != ViewerCommand::Action::Run) {
        return pelmora::AnswerWithoutWindow(command, version);
    }

    pelmora::QtUserServices services;
    pelmora::TForm1 Form1(services);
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
