// pelmora-cli info: the movie's description.

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/frame_export.h"
#include "cli/key_values.h"

namespace pelmora::cli {

namespace {

// Gathers the fields of the movie's header into one list, which serves both the key: value lines
// and the JSON output.
KeyValues Description(const MovieInfo& info) {
    // LastFrame is an index from 0, so Frames is one more: a LastFrame of 99 gives 100 frames. It
    // is widened before the addition, because adding 1 to the largest int would overflow.
    return {Text("Format", FormatName(info.FormatCode)),
            Number("FormatCode", info.FormatCode),
            Number("FrameWidth", info.FrameWidth),
            Number("FrameHeight", info.FrameHeight),
            Number("LastFrame", info.LastFrame),
            Number("PixelAspect", "%.2f", info.PixelAspect),
            Number("CompressMode", info.CompressMode),
            Number("FrameTime", "%.6f", info.FrameTime),
            Number("FrameGap", info.FrameGap),
            Number("PosterOffset", static_cast<long long>(info.PosterOffset)),
            Number("Frames", static_cast<long long>(info.LastFrame) + 1)};
}

// Checks for exactly one file, then copies the file name and the JSON choice into the returned
// function, which opens the movie only when it runs.
CommandRun Parse(const CommandArguments& arguments) {
    if (arguments.files().size() != 1) arguments.Usage("info takes one file");
    const QString file = arguments.files()[0];
    const bool json = arguments.isSet("json");
    return [file, json](Console& console) {
        const auto movie = OpenForReading(file, console, PosterUse::ReadOnly);
        // Done while movie is still held, since the description is read from it.
        PrintKeyValues(Description(movie->info()), json);
        FinishStandardOutput();
        return kExitOk;
    };
}

}  // namespace

// Built once, on the first call; the json option has no value and is read through isSet in Parse.
const Command& InfoCommand() {
    static const Command command{.name = "info",
                                 .synopsis = "info FILE",
                                 .summary = "print the movie's description as key: value lines",
                                 .usage = "info [--json] FILE",
                                 .brief = "print a movie's description",
                                 .arguments = {ArgumentKind::Movie},
                                 .lastArgumentRepeats = false,
                                 .options = {{.name = "json",
                                              .valueName = "",
                                              .help = "print one JSON object",
                                              .brief = "print one JSON object"}},
                                 .parse = Parse};
    return command;
}

}  // namespace pelmora::cli
