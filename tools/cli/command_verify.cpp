// pelmora-cli verify: every frame decoded in order.

#include <cstdio>

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/frame_export.h"

namespace pelmora::cli {

namespace {

// No result is looked at here, so an exception is what keeps the OK line from being printed for a
// movie that does not decode.
void Verify(MovieSession& movie, Console& console) {
    // The open has read the poster's bytes.
    const MovieInfo& info = movie.info();
    ExportProgress progress(console, 1);
    // LastFrame is an index and is included: a LastFrame of 89 means 90 frames, hence the + 1 in
    // the counts.
    for (int n = 0; n <= info.LastFrame; ++n) {
        movie.source().ReadFrame(n);
        progress.Advance(0, n + 1, info.LastFrame + 1);
    }
    std::printf("OK: poster and %d frames decoded\n", info.LastFrame + 1);
}

// The file name is captured by value because the arguments are gone when the returned function
// runs.
CommandRun Parse(const CommandArguments& arguments) {
    if (arguments.files().size() != 1) arguments.Usage("verify takes one file");
    const QString file = arguments.files()[0];
    return [file](Console& console) {
        const auto movie = OpenForReading(file, console, PosterUse::ReadOnly);
        Verify(*movie, console);
        // printf may leave the report in a buffer, so a full disk can show up as late as this
        // flush; without it the command would still return kExitOk.
        FinishStandardOutput();
        return kExitOk;
    };
}

}  // namespace

const Command& VerifyCommand() {
    static const Command command{.name = "verify",
                                 .synopsis = "verify FILE",
                                 .summary = "decode every frame in order and report problems",
                                 .usage = "verify FILE",
                                 .brief = "decode every frame and report problems",
                                 .arguments = {ArgumentKind::Movie},
                                 .lastArgumentRepeats = false,
                                 .options = {},
                                 .parse = Parse};
    return command;
}

}  // namespace pelmora::cli
