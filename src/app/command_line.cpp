#include "app/command_line.h"

#include <QCommandLineParser>
#include <cstdio>
#include <string>

#include "movie/movie_formats.h"

namespace pelmora {

namespace {

constexpr int kExitUsage = 2;

const char kUsage[] = "Usage: pelmora [--help | --version] [FILE]\n";

std::string Help() {
    return "Views and plays " + MovieFormatNamesListed() +
           " movies. With FILE, the window opens that movie at start,\n"
           "as its Open button would.\n"
           "\n"
           "Options:\n"
           "  -h, --help     Show this help and end.\n"
           "  -v, --version  Show the version and end.\n";
}

// The options QApplication takes out of the command line for itself, with and without a value.
// They are set aside before the viewer reads its own, so that the command line is judged before
// anything needs a screen. Qt takes them with one dash or two, and a value also after "=".
const char* const kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "display",         "name",
    "session",         "style",
    "stylesheet",      "qmljsdebugger",
};
const char* const kQtFlags[] = {"reverse", "testability", "nograb",
                                "dograb",  "sync",        "widgetcount"};

// The option's name without its dashes and without an "=value"; empty when argument is no
// option.
QString OptionName(const QString& argument) {
    if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2) return {};
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.left(name.indexOf(QLatin1Char('=')));
}

template <std::size_t N>
bool Names(const char* const (&names)[N], const QString& name) {
    for (const char* known : names) {
        if (name == QLatin1String(known)) return true;
    }
    return false;
}

ViewerCommand Refuse(const QString& problem) {
    return {.action = ViewerCommand::Action::Refuse, .problem = problem};
}

}  // namespace

QStringList WithoutQtOptions(const QStringList& arguments) {
    QStringList kept = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--")) {  // after it, every argument is a file
            kept << arguments.mid(i);
            break;
        }
        const QString name = OptionName(argument);
        if (Names(kQtFlags, name)) continue;
        if (Names(kQtOptionsWithValue, name)) {
            if (!argument.contains(QLatin1Char('='))) ++i;  // the value is the next argument
            continue;
        }
        kept << argument;
    }
    return kept;
}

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
            std::fputs(Help().c_str(), stdout);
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
