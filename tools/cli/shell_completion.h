#pragma once

// The shell completions' lists of commands, options and arguments, made from the command
// table. The templates in data/completion/ hold the shells' own logic and mark where the lists
// go; pelmora-completion-data fills them in at build time.

#include <string>
#include <string_view>

namespace pelmora::cli {

// text with its command placeholders filled in from Commands():
//   {{COMMAND_NAMES}}        every command's name, space-separated, in the table's order
// and, each alone on its line, replaced by lines with that line's indent:
//   {{BASH_COMMAND_CASES}}   bash: per command, its options and the kinds of its arguments
//   {{BASH_VALUE_CASES}}     bash: per option that takes a value, what to offer for it
//   {{ZSH_COMMANDS}}         zsh: per command, "name:brief"
//   {{ZSH_COMMAND_CASES}}    zsh: per command, the _arguments items of its options and arguments
//   {{FISH_COMMANDS}}        fish: per command, its completion with its brief
//   {{FISH_OPTIONS}}         fish: per command, its options and any-path arguments
// Other text, the movie formats' placeholders included, is left as it is.
std::string FillCompletionTemplate(std::string_view text);

}  // namespace pelmora::cli
