// pelmora-cli formats: the movie formats the program reads, and which of them encode writes.

#include <cstdio>

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/encode_command.h"
#include "movie/movie_formats.h"

namespace pelmora::cli {

namespace {

// Takes no options or files, so there is nothing to check and all the work is in the returned
// function.
CommandRun Parse(const CommandArguments&) {
    return [](Console&) {
        std::printf("%-8s %s\n", "Format", "Written by encode");
        for (const MovieFormatEntry& format : MovieFormats()) {
            // The same width of 8 as in the heading keeps the columns aligned; a longer name would
            // push its own row to the right. EncodeWrites asks encode's own lookup, so the answer
            // cannot drift from what --format accepts.
            std::printf("%-8s %s\n", format.name, EncodeWrites(format.name) ? "yes" : "no");
        }
        FinishStandardOutput();
        return kExitOk;
    };
}

}  // namespace

const Command& FormatsCommand() {
    static const Command command{
        .name = "formats",
        .synopsis = "formats",
        .summary = "list the movie formats, and which of them encode writes",
        .usage = "formats",
        .brief = "list the movie formats",
        .arguments = {},
        .lastArgumentRepeats = false,
        .options = {},
        .parse = Parse};
    return command;
}

}  // namespace pelmora::cli
