// The manual page and the bash, zsh and fish completions offer the commands of pelmora-cli's
// command table, each with the options its row declares, and export's --format offers the
// picture formats of the picture format table: a command or an option added to a table and
// forgotten in a file that lists it fails here, and so does one left behind after removal.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/command_table.h"
#include "export/picture_formats.h"

namespace {

using Names = std::set<std::string>;
using pelmora::cli::Command;
using pelmora::cli::Commands;

std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(PELMORA_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Names TableCommands() {
    Names names;
    for (const Command* command : Commands()) names.insert(command->name);
    return names;
}

Names TableOptions(const Command& command) {
    Names names;
    for (const auto& option : command.options) names.insert(option.name);
    return names;
}

Names Words(const std::string& text) {
    std::istringstream in(text);
    Names words;
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// Every first group of pattern's matches in text.
Names Matches(const std::string& text, const std::string& pattern) {
    Names found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
         it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1].str());
    }
    return found;
}

// The text from the line "<indent>name)" to the ";;" that ends its branch.
std::string CaseBranch(const std::string& text, const std::string& indent,
                       const std::string& name) {
    const std::size_t start = text.find("\n" + indent + name + ")");
    if (start == std::string::npos) return {};
    return text.substr(start, text.find(";;", start) - start);
}

Names PictureFormatNames() {
    Names names;
    for (const pelmora::PictureFormat& format : pelmora::PictureFormats()) {
        names.insert(std::string(format.name));
    }
    return names;
}

TEST(CommandLists, TheManualPageDescribesEveryCommandOfTheTable) {
    const std::string man = ReadSource("man/pelmora-cli.1");
    const std::string synopsis = man.substr(0, man.find(".SH DESCRIPTION"));
    const std::string commands =
        man.substr(man.find(".SH COMMANDS"), man.find(".SH OPTIONS") - man.find(".SH COMMANDS"));
    const std::string options = man.substr(man.find(".SH OPTIONS"));
    EXPECT_EQ(Matches(synopsis, R"(\.B pelmora\\-cli ([a-z]+))"), TableCommands());
    EXPECT_EQ(Matches(commands, R"(\.TP\n\.B ([a-z]+)\n)"), TableCommands());
    // Each option opens an entry of OPTIONS: ".B \-\-json" or ".BI \-\-out " and its value.
    Names described;
    for (const std::string& entry : Matches(options, R"(\.TP\n\.B[IR]? ((\\-|[a-z])+))")) {
        described.insert(std::regex_replace(entry, std::regex(R"(\\-)"), "-"));
    }
    for (const Command* command : Commands()) {
        for (const std::string& option : TableOptions(*command)) {
            EXPECT_TRUE(described.contains("--" + option)) << option;
        }
    }
}

TEST(CommandLists, BashOffersTheTablesCommandsOptionsAndPictureFormats) {
    const std::string bash = ReadSource("data/completion/pelmora-cli.bash.in");
    EXPECT_EQ(Words(*Matches(bash, R"(_pelmora_cli_commands="([^"]*)\")").begin()),
              TableCommands());
    for (const Command* command : Commands()) {
        const std::string branch = CaseBranch(bash, "    ", command->name);
        ASSERT_FALSE(branch.empty()) << command->name;
        const Names offered = Words(*Matches(branch, R"(_pelmora_cli_options="([^"]*)\")").begin());
        Names expected;
        for (const std::string& option : TableOptions(*command)) expected.insert("--" + option);
        EXPECT_EQ(offered, expected) << command->name;
    }
    EXPECT_EQ(Words(*Matches(bash, R"(--format\).*\|\| echo "([^"]*)\")").begin()),
              PictureFormatNames());
}

TEST(CommandLists, ZshOffersTheTablesCommandsOptionsAndPictureFormats) {
    const std::string zsh = ReadSource("data/completion/_pelmora-cli.in");
    EXPECT_EQ(Matches(zsh, R"(\n\s+['"]([a-z]+):)"), TableCommands());
    for (const Command* command : Commands()) {
        const std::string branch = CaseBranch(zsh, "        ", command->name);
        EXPECT_EQ(Matches(branch, R"('--([a-z-]+)[=\[])"), TableOptions(*command)) << command->name;
    }
    EXPECT_EQ(Words(*Matches(CaseBranch(zsh, "        ", "export"),
                             R"(--format=\[[^\]]*\]:format:\(([^)]*)\))")
                         .begin()),
              PictureFormatNames());
}

TEST(CommandLists, FishOffersTheTablesCommandsOptionsAndPictureFormats) {
    const std::string fish = ReadSource("data/completion/pelmora-cli.fish.in");
    EXPECT_EQ(Words(*Matches(fish, R"(set -l commands ([^\n]*))").begin()), TableCommands());
    EXPECT_EQ(Matches(fish, R"(subcommand_from \$commands" -a ([a-z]+) )"), TableCommands());
    for (const Command* command : Commands()) {
        EXPECT_EQ(Matches(fish, "subcommand_from " + command->name + R"(' -l ([a-z-]+))"),
                  TableOptions(*command))
            << command->name;
    }
    EXPECT_EQ(Words(*Matches(fish, R"(from export' -l format -x -a '([^']*)')").begin()),
              PictureFormatNames());
}

}  // namespace
