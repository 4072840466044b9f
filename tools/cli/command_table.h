#pragma once

// The commands of pelmora-cli, one row each: its name, what the help says of it, its arguments
// and options, and how its arguments are read into the work it runs. The help, the usage lines,
// the check of which options a command takes, the dispatch and the shell completions (made at
// build time by pelmora-completion-data) all read the rows; only the manual page lists the
// commands by hand.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cli/console.h"

namespace pelmora::cli {

// What the shell completions offer as an option's value.
struct ValueOffer {
    enum class Kind { Nothing, Words, File, Folder };
    Kind kind = Kind::Nothing;
    std::vector<std::string> words = {};  // Words: the values, in the order offered
};

struct CommandOption {
    std::string name;       // without the dashes
    std::string valueName;  // empty: a switch
    std::string help;       // what the option does for this command
    std::string defaultValue = {};
    // What the help names before the text when it is more than the command: "export --ffmpeg".
    std::string context = {};
    // The few words the shell completions show beside it: "the picture format".
    std::string brief = {};
    ValueOffer offer = {};  // a switch offers nothing
};

// What a command's argument is, for the shell completions.
enum class ArgumentKind {
    Movie,       // a movie file: the movie extensions first, any file accepted
    PngPicture,  // a PNG picture to write
    AnyPath,     // any file or folder
};

class CommandArguments;

// A command line read and checked: the work, ready to run, returning the exit status.
using CommandRun = std::function<int(Console&)>;

struct Command {
    std::string name;
    std::string synopsis;  // in the help's list of commands: "info FILE"
    std::string summary;   // beside it, '\n' between its lines
    std::string usage;     // the one line shown after wrong usage: "info [--json] FILE"
    std::string brief;     // the few words the shell completions show beside it
    // Its arguments in order; none: the command takes no file.
    std::vector<ArgumentKind> arguments;
    bool lastArgumentRepeats;  // "FILE...": more of the last kind may follow
    std::vector<CommandOption> options;
    // Reads and checks the arguments; wrong usage throws through CommandArguments::Usage.
    CommandRun (*parse)(const CommandArguments& arguments);
};

// Every command, in the order the help lists them.
std::span<const Command* const> Commands();

// The arguments of one command: its files and the options given, through the options it
// declares.
class CommandArguments {
public:
    CommandArguments(const Command& command, const QCommandLineParser& parser, QStringList files);

    const QStringList& files() const { return files_; }
    bool isSet(const char* option) const;
    // The option's value, or its default when it is not given.
    QString value(const char* option) const;

    // Wrong usage: throws CommandError with kExitUsage, the problem and the command's usage line.
    [[noreturn]] void Usage(const QString& problem) const;

private:
    const Command& command_;
    const QCommandLineParser& parser_;
    QStringList files_;
};

// What the command line asks for.
struct Invocation {
    enum class Kind { Help, Version, Command } kind = Kind::Help;
    QString helpText;  // Help
    CommandRun run;    // Command
};

// Reads arguments (the program's name first, as QCommandLineParser takes them). Wrong usage
// throws CommandError with kExitUsage, its text naming the problem and followed by one usage
// line. Nothing is opened or written.
Invocation ParseCommandLine(const QStringList& arguments);

// The text of pelmora-cli --help.
QString HelpText();

}  // namespace pelmora::cli
