/*
 * Turns the command table into lines of bash, zsh and fish code and puts them into a completion
 * template. FillCompletionTemplate splits the text into lines and passes each to FilledLine, which
 * either swaps a line consisting of one block placeholder for the output of a generator, or
 * replaces the inline command-name placeholder. Each generator walks Commands() afresh and keeps
 * no state between calls, so the three shells list the same commands in the same order. Quoting is
 * done here for each shell, as the generated lines go into the script verbatim.
 */
#include "cli/shell_completion.h"

#include <map>
#include <sstream>
#include <vector>

#include "cli/command_table.h"

namespace pelmora::cli {

namespace {

using Lines = std::vector<std::string>;

// The separator goes in only once something has been joined, so { "a", "b" } with " " gives "a b",
// and no parts give an empty string.
std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

// text inside single quotes for bash and zsh: a quote ends the string, is escaped and reopens it.
std::string PosixQuoted(std::string_view text) {
    std::string quoted = "'";
    // For example, user's becomes 'user'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// text inside single quotes for fish, where a backslash escapes a quote or a backslash.
std::string FishQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// fish describes things in sentence case.
std::string Capitalised(std::string text) {
    // Only ASCII a to z is changed, so text starting with a digit, a capital or a UTF-8 sequence
    // stays as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// An empty valueName marks a plain switch; all three shells rely on this one test.
bool TakesValue(const CommandOption& option) { return !option.valueName.empty(); }

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Command* command : Commands()) names.push_back(command->name);
    return names;
}

// ---- bash

std::string BashArgumentWord(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::Movie:
            return "movie";
        case ArgumentKind::PngPicture:
            return "png";
        case ArgumentKind::AnyPath:
            return "any";
    }
    return "any";
}

Lines BashCommandCases() {
    Lines lines;
    for (const Command* command : Commands()) {
        std::vector<std::string> options;
        for (const CommandOption& option : command->options) options.push_back("--" + option.name);
        std::vector<std::string> arguments;
        for (const ArgumentKind kind : command->arguments) {
            arguments.push_back(BashArgumentWord(kind));
        }
        // The marker follows the kind that repeats: a lone repeating movie argument gives "movie
        // ...". Without arguments there is nothing to repeat.
        if (command->lastArgumentRepeats && !arguments.empty()) arguments.push_back("...");
        // The words land inside bash double quotes unescaped and are separated by spaces, so
        // option names must hold no space, quote, dollar sign or backtick.
        lines.push_back(command->name + ") _pelmora_cli_options=\"" + Joined(options, " ") +
                        "\" _pelmora_cli_arguments=\"" + Joined(arguments, " ") + "\" ;;");
    }
    return lines;
}

// What _pelmora_cli_values prints for an option's value: words, "<file>", "<folder>" or nothing.
std::string BashOffer(const ValueOffer& offer) {
    switch (offer.kind) {
        case ValueOffer::Kind::Words:
            return "echo \"" + Joined(offer.words, " ") + "\"";
        case ValueOffer::Kind::File:
            return "echo \"<file>\"";
        case ValueOffer::Kind::Folder:
            return "echo \"<folder>\"";
        case ValueOffer::Kind::Nothing:
            break;
    }
    return "echo \"\"";
}

// One branch per option that takes a value; an option whose commands offer different values
// chooses by the command, given second.
Lines BashValueCases() {
    // The map sorts by name, so order keeps the options as they are first met in the table.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> offers;
    for (const Command* command : Commands()) {
        for (const CommandOption& option : command->options) {
            if (!TakesValue(option)) continue;
            const std::string name = "--" + option.name;
            // This has to come before the next line, whose operator[] creates the entry.
            if (!offers.contains(name)) order.push_back(name);
            offers[name].emplace_back(command->name, BashOffer(option.offer));
        }
    }
    Lines lines;
    for (const std::string& name : order) {
        const auto& byCommand = offers.at(name);
        bool same = true;
        // The generated bash text is compared, not the offers themselves. byCommand[0] exists
        // because a name enters order together with its first offer.
        for (const auto& [command, offer] : byCommand) same = same && offer == byCommand[0].second;
        if (same) {
            lines.push_back(name + ") " + byCommand[0].second + " ;;");
            continue;
        }
        lines.push_back(name + ")");
        // The "-" makes a missing second argument expand to nothing, even under set -u; then no
        // branch matches and nothing is printed.
        lines.push_back("    case ${2-} in");
        for (const auto& [command, offer] : byCommand) {
            lines.push_back("    " + command + ") " + offer + " ;;");
        }
        lines.push_back("    esac");
        lines.push_back("    ;;");
    }
    return lines;
}

// ---- zsh

// A description inside an _arguments item's brackets, where a bracket must be escaped.
std::string ZshExplanation(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string ZshAction(const ValueOffer& offer) {
    switch (offer.kind) {
        case ValueOffer::Kind::Words:
            return "(" + Joined(offer.words, " ") + ")";
        case ValueOffer::Kind::File:
            return "_files";
        case ValueOffer::Kind::Folder:
            return "_directories";
        case ValueOffer::Kind::Nothing:
            break;
    }
    // To _arguments, a single space as the action means that a value is required but no matches
    // can be generated for it.
    return " ";
}

std::string ZshOptionItem(const CommandOption& option) {
    const std::string explanation = "[" + ZshExplanation(option.brief) + "]";
    if (!TakesValue(option)) return PosixQuoted("--" + option.name + explanation);
    // The "=" lets the value follow either in the same word or as the next one. The whole item is
    // quoted as one word, as the brief may hold spaces.
    return PosixQuoted("--" + option.name + "=" + explanation + ":" + option.valueName + ":" +
                       ZshAction(option.offer));
}

std::string ZshArgumentItem(ArgumentKind kind, bool repeats) {
    // "*:" describes all remaining arguments, ":" just the next positional one.
    std::string item = repeats ? "*:" : ":";
    switch (kind) {
        case ArgumentKind::Movie:
            item += "movie:_pelmora-cli_movies";
            break;
        case ArgumentKind::PngPicture:
            // "(#i)" matches the extension in any case, and "(-.)" keeps regular files, including
            // links to them.
            item += "PNG picture:_files -g \"*.(#i)png(-.)\"";
            break;
        case ArgumentKind::AnyPath:
            item += "file or folder:_files";
            break;
    }
    return PosixQuoted(item);
}

Lines ZshCommands() {
    Lines lines;
    for (const Command* command : Commands()) {
        lines.push_back(PosixQuoted(command->name + ":" + command->brief));
    }
    return lines;
}

Lines ZshCommandCases() {
    Lines lines;
    for (const Command* command : Commands()) {
        std::vector<std::string> items;
        for (const CommandOption& option : command->options) items.push_back(ZshOptionItem(option));
        for (std::size_t i = 0; i < command->arguments.size(); ++i) {
            // Only the final argument may repeat; the ones before it stay single.
            const bool last = i + 1 == command->arguments.size();
            items.push_back(
                ZshArgumentItem(command->arguments[i], last && command->lastArgumentRepeats));
        }
        if (items.empty()) {
            lines.push_back(command->name + ") ;;");
            continue;
        }
        lines.push_back(command->name + ")");
        lines.push_back("    _arguments \\");
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Every item but the last ends in a backslash that continues the _arguments call; one
            // after the last would pull the ";;" line into it.
            lines.push_back("        " + items[i] + (i + 1 < items.size() ? " \\" : ""));
        }
        lines.push_back("    ;;");
    }
    return lines;
}

// ---- fish

const std::string kFishCommand = "complete -c pelmora-cli";

Lines FishCommands() {
    Lines lines;
    for (const Command* command : Commands()) {
        // Inside double quotes fish expands $commands when this line runs, so the script must have
        // set it by then.
        lines.push_back(kFishCommand + " -n \"not __fish_seen_subcommand_from $commands\" -a " +
                        command->name + " -d " + FishQuoted(Capitalised(command->brief)));
    }
    return lines;
}

std::string FishValue(const ValueOffer& offer) {
    switch (offer.kind) {
        case ValueOffer::Kind::Words:
            // fish splits the -a string at spaces, so each word is offered separately. -x requires
            // a value and keeps file names out.
            return " -x -a " + FishQuoted(Joined(offer.words, " "));
        case ValueOffer::Kind::File:
            return " -r -F";
        case ValueOffer::Kind::Folder:
            // The single quotes delay the substitution until completion is asked for.
            return " -x -a '(__fish_complete_directories)'";
        case ValueOffer::Kind::Nothing:
            break;
    }
    return " -x";
}

Lines FishOptions() {
    Lines lines;
    for (const Command* command : Commands()) {
        const std::string condition = " -n '__fish_seen_subcommand_from " + command->name + "'";
        for (const CommandOption& option : command->options) {
            lines.push_back(kFishCommand + condition + " -l " + option.name +
                            (TakesValue(option) ? FishValue(option.offer) : "") + " -d " +
                            FishQuoted(Capitalised(option.brief)));
        }
        // One -F line turns file names on for the whole command, hence the break. The other
        // argument kinds add nothing here.
        for (const ArgumentKind kind : command->arguments) {
            if (kind == ArgumentKind::AnyPath) {
                lines.push_back(kFishCommand + condition + " -F");
                break;
            }
        }
    }
    return lines;
}

// ---- filling

const std::map<std::string, Lines (*)()>& LinePlaceholders() {
    static const std::map<std::string, Lines (*)()> placeholders = {
        {"{{BASH_COMMAND_CASES}}", BashCommandCases},
        {"{{BASH_VALUE_CASES}}", BashValueCases},
        {"{{ZSH_COMMANDS}}", ZshCommands},
        {"{{ZSH_COMMAND_CASES}}", ZshCommandCases},
        {"{{FISH_COMMANDS}}", FishCommands},
        {"{{FISH_OPTIONS}}", FishOptions},
    };
    return placeholders;
}

std::string Replaced(std::string text, std::string_view placeholder, std::string_view value) {
    // The search resumes behind the inserted value, so a value that contains the placeholder is
    // not expanded again. The placeholder must not be empty.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

std::string FilledLine(const std::string& line) {
    // Only spaces count as indent, and the rest must equal a placeholder exactly: a trailing space
    // or a tab in front prevents the match. An empty or blank line gives npos.
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent != std::string::npos) {
        const auto found = LinePlaceholders().find(line.substr(indent));
        if (found != LinePlaceholders().end()) {
            std::string lines;
            for (const std::string& generated : found->second()) {
                // Newlines go only between generated lines, as the caller ends the last one. A
                // generator without output leaves an empty line.
                lines += (lines.empty() ? "" : "\n") + line.substr(0, indent) + generated;
            }
            return lines;
        }
    }
    return Replaced(line, "{{COMMAND_NAMES}}", Joined(CommandNames(), " "));
}

}  // namespace

std::string FillCompletionTemplate(std::string_view text) {
    // The braces keep this from being parsed as a function declaration.
    std::istringstream in{std::string(text)};
    std::string filled;
    // getline drops each newline and one is put back, so a last line without a newline gains one,
    // while empty text stays empty.
    for (std::string line; std::getline(in, line);) filled += FilledLine(line) + '\n';
    return filled;
}

}  // namespace pelmora::cli
