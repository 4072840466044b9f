#include "app/command_line.h"

#include <QCommandLineParser>
#include <cstdio>

namespace pelmora {

namespace {

constexpr int kExitUsage = 2;

const char kUsage[] = "Usage: pelmora [--help | --version] [FILE]\n";

const char kHelp[] =
    "Views and plays VDT, SVD and XVD movies. With FILE, the window opens that movie at start,\n"
    "as its Open button would.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and end.\n"
    "  -v, --version  Show the version and end.\n";

ViewerCommand Refuse(const QString& problem) {
    return {.action = ViewerCommand::Action::Refuse, .problem = problem};
}

}  // namespace

ViewerCommand ParseViewerCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOptions({help, version});
    if (!parser.parse(arguments)) return Refuse(parser.errorText());
    if (parser.isSet(help)) return {.action = ViewerCommand::Action::ShowHelp};
    if (parser.isSet(version)) return {.action = ViewerCommand::Action::ShowVersion};
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return Refuse(QStringLiteral("Give one movie file at most."));
    return {.action = ViewerCommand::Action::Run, .movieFile = files.value(0)};
}

int AnswerWithoutWindow(const ViewerCommand& command, const QString& version) {
    switch (command.action) {
        case ViewerCommand::Action::ShowHelp:
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        case ViewerCommand::Action::ShowVersion:
            std::printf("pelmora %s\n", version.toLocal8Bit().constData());
            return 0;
        case ViewerCommand::Action::Refuse:
            std::fprintf(stderr, "pelmora: %s\n%sTry 'pelmora --help' for more information.\n",
                         command.problem.toLocal8Bit().constData(), kUsage);
            return kExitUsage;
        case ViewerCommand::Action::Run:
            break;
    }
    return 0;
}

}  // namespace pelmora
