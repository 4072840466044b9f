/*
 * Turns the commands' rows into the help text, and a raw argument list into an Invocation.
 * HelpText and ParseCommandLine both set up their parser through DeclareArguments, so what the
 * help lists is also what the parser accepts. The first positional word picks the command and the
 * remaining ones are its files; the options are then held against that command's row before its
 * own parse function runs. Wrong usage leaves through UsageOf, which throws.
 */
#include "cli/command_table.h"

#include <map>

#include "cli/command_error.h"
#include "movie/movie_formats.h"

namespace pelmora::cli {

// Defined outside this file. A new command needs a declaration here and an entry in Commands().
const Command& InfoCommand();
const Command& ExportCommand();
const Command& VerifyCommand();
const Command& ThumbnailCommand();
const Command& EncodeCommand();
const Command& FormatsCommand();

// The table is built on the first call, and it asks each command for its row at that moment, so
// nothing depends on the order in which files initialise their globals. The addresses stay the
// same for the whole run; RefuseOtherOptions relies on that to recognise a command.
std::span<const Command* const> Commands() {
    static const Command* const commands[] = {&InfoCommand(),   &ExportCommand(),
                                              &VerifyCommand(), &ThumbnailCommand(),
                                              &EncodeCommand(), &FormatsCommand()};
    return commands;
}

namespace {

// Where the help's list of commands puts the summaries.
constexpr qsizetype kSummaryColumn = 20;

// Whole names are compared, case included; null when no command has the name.
const Command* FindCommand(const QString& name) {
    for (const Command* command : Commands()) {
        if (QString::fromStdString(command->name) == name) return command;
    }
    return nullptr;
}

// The commands that declare an option of this name.
std::vector<const Command*> CommandsWith(const QString& option) {
    std::vector<const Command*> found;
    for (const Command* command : Commands()) {
        for (const CommandOption& declared : command->options) {
            if (QString::fromStdString(declared.name) == option) found.push_back(command);
        }
    }
    return found;
}

// Joins the names as "a, b or c". takeLast needs a list that is not empty, and the sentence needs
// at least two commands to read well.
QString CommandNames() {
    QStringList names;
    for (const Command* command : Commands()) names << QString::fromStdString(command->name);
    const QString last = names.takeLast();
    return names.join(", ") + " or " + last;
}

// "  info FILE         print ...": the summary beside the synopsis, or below it when the
// synopsis reaches the summaries' column.
QString CommandList() {
    QString list;
    for (const Command* command : Commands()) {
        QString line = "  " + QString::fromStdString(command->synopsis);
        const QString indent(kSummaryColumn, ' ');
        // "  verify FILE" has 13 characters and is padded to 20, so its summary follows on the
        // same line. "  thumbnail FILE OUT" has exactly 20, which would leave no gap, so its
        // summary starts on the next line.
        line = line.size() < kSummaryColumn ? line.leftJustified(kSummaryColumn)
                                            : line + "\n" + indent;
        // The lines after a summary's first are indented to the same column.
        list += "\n" + line + QString::fromStdString(command->summary).replace("\n", "\n" + indent);
    }
    return list;
}

// One option for every name the commands declare, its help the text of each command that takes
// it ("export: ...; encode: ..."), in the order the commands first declare them.
QList<QCommandLineOption> MergedOptions() {
    // The map sorts by name, so the order of first declaration is kept apart.
    std::vector<QString> order;
    std::map<QString, QCommandLineOption> merged;
    for (const Command* command : Commands()) {
        for (const CommandOption& declared : command->options) {
            const QString name = QString::fromStdString(declared.name);
            const QString context =
                QString::fromStdString(declared.context.empty() ? command->name : declared.context);
            const QString text = context + ": " + QString::fromStdString(declared.help);
            const auto found = merged.find(name);
            if (found != merged.end()) {
                // A later declaration adds nothing but its help: the value name and the default
                // stay those of the first command. Commands that share an option name therefore
                // have to agree on both.
                found->second.setDescription(found->second.description() + "; " + text);
                continue;
            }
            QCommandLineOption option(name, text, QString::fromStdString(declared.valueName),
                                      QString::fromStdString(declared.defaultValue));
            merged.emplace(name, option);
            order.push_back(name);
        }
    }
    QList<QCommandLineOption> options;
    for (const QString& name : order) {
        QCommandLineOption option = merged.at(name);
        // The full stop is added once all the texts are joined, so it ends the whole and not each
        // part.
        option.setDescription(option.description() + ".");
        options << option;
    }
    return options;
}

void DeclareArguments(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QString::fromStdString("Describes, verifies, exports and makes " +
                               MovieFormatNamesListed() + " movies.\n\nCommands:") +
        CommandList());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("command", CommandNames());
    parser.addPositionalArgument(
        "file", "the movie file (export: one or more; encode: the video, folder or pictures)",
        "file...");
    parser.addOptions(MergedOptions());
}

// A null command means that none could be told from the line, and the general usage is shown.
// Callers rely on this not returning: ParseCommandLine uses the command pointer right after its
// null check.
[[noreturn]] void UsageOf(const Command* command, const QString& problem) {
    const QString usage = command != nullptr
                              ? QString::fromStdString(command->usage)
                              : "COMMAND [OPTIONS] FILE... (COMMAND: " + CommandNames() + ")";
    throw CommandError(kExitUsage, "pelmora-cli: " + problem.toStdString() +
                                       "\nUsage: pelmora-cli " + usage.toStdString());
}

// The command a line that the parser refused was meant for: the first word that names one.
const Command* CommandNamedIn(const QStringList& arguments) {
    // Starts at 1 to pass over the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (const Command* command = FindCommand(arguments[i])) return command;
    }
    return nullptr;
}

// An option given that the command does not take is wrong usage.
void RefuseOtherOptions(const CommandArguments& arguments, const Command& command,
                        const QCommandLineParser& parser) {
    for (const QString& name : parser.optionNames()) {
        // One-letter names are passed over, as the short forms of help and version are; a
        // command's option needs a longer name to be checked here.
        if (name == "help" || name == "version" || name.size() == 1) continue;
        const std::vector<const Command*> takers = CommandsWith(name);
        // Compares addresses, which works because command itself came from Commands().
        if (std::find(takers.begin(), takers.end(), &command) != takers.end()) continue;
        // With a single taker the message can point to it; with several it just says that this
        // command does not take the option. Usage throws, so one message at most is made.
        if (takers.size() == 1) {
            arguments.Usage("--" + name + " is an option of " +
                            QString::fromStdString(takers[0]->name));
        }
        arguments.Usage("--" + name + " is not an option of " +
                        QString::fromStdString(command.name));
    }
}

}  // namespace

// Keeps references to the command and the parser, so the object must not outlive either.
CommandArguments::CommandArguments(const Command& command, const QCommandLineParser& parser,
                                   QStringList files)
    : command_(command), parser_(parser), files_(std::move(files)) {}

bool CommandArguments::isSet(const char* option) const { return parser_.isSet(option); }

QString CommandArguments::value(const char* option) const { return parser_.value(option); }

void CommandArguments::Usage(const QString& problem) const { UsageOf(&command_, problem); }

QString HelpText() {
    QCommandLineParser parser;
    DeclareArguments(parser);
    return parser.helpText();
}

Invocation ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    DeclareArguments(parser);
    // parse() reports failure to the caller, where process() would print the error and end the
    // program itself.
    if (!parser.parse(arguments)) UsageOf(CommandNamedIn(arguments), parser.errorText());
    // Help and version are answered before the files are looked at, so they need no command.
    if (parser.isSet("help")) return {Invocation::Kind::Help, parser.helpText(), {}};
    if (parser.isSet("version")) return {Invocation::Kind::Version, {}, {}};
    QStringList files = parser.positionalArguments();
    if (files.isEmpty()) UsageOf(nullptr, "expected a command and a file");
    const QString name = files.takeFirst();
    const Command* command = FindCommand(name);
    if (command == nullptr) UsageOf(nullptr, "unknown command \"" + name + "\"");
    const CommandArguments commandArguments(*command, parser, files);
    const bool takesFiles = !command->arguments.empty();
    if (takesFiles && files.isEmpty()) commandArguments.Usage("expected a command and a file");
    if (!takesFiles && !files.isEmpty()) commandArguments.Usage(name + " takes no file");
    RefuseOtherOptions(commandArguments, *command, parser);
    // The command's parse function runs now, so wrong usage shows before any work starts. The
    // CommandRun it returns runs after parser and commandArguments are gone and must hold copies
    // of what it needs.
    return {Invocation::Kind::Command, {}, command->parse(commandArguments)};
}

}  // namespace pelmora::cli
