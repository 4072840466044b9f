// Fills a shell completion's template with pelmora-cli's commands, their options and
// arguments, from the command table, so that the shells offer what the program takes.
//
//   pelmora-completion-data IN OUT
//
// The placeholders are listed in cli/shell_completion.h; the movie formats' placeholders are
// left for pelmora-format-data.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/shell_completion.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pelmora-completion-data IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "pelmora-completion-data: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << pelmora::cli::FillCompletionTemplate(text.str());
    out.close();
    if (!out) {
        std::cerr << "pelmora-completion-data: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
