#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

// What the viewer's command line asks for: pelmora [--help | --version] [FILE].
struct ViewerCommand {
    enum class Action {
        Run,          // show the window, and open movieFile in it when there is one
        ShowHelp,     // print the help and end
        ShowVersion,  // print the version and end
        Refuse,       // wrong usage: print problem with the usage and end with status 2
    };
    Action action = Action::Run;
    QString movieFile{};
    QString problem{};
};

// The arguments less the options that QApplication takes for itself (-platform, -style and
// the like), as QApplication::arguments() will hold them.
QStringList WithoutQtOptions(const QStringList& arguments);

// Reads the arguments, the program's name first. "--" ends the options, so a file whose name
// begins with "-" can still be given.
ViewerCommand ParseViewerCommandLine(const QStringList& arguments);

// Prints the answer to a command that does not show the window (help, version, wrong usage) and
// returns the program's exit status: 0, or 2 for wrong usage.
int AnswerWithoutWindow(const ViewerCommand& command, const QString& version);

}  // namespace pelmora
