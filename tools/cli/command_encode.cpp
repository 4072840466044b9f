// pelmora-cli encode: a movie made of a video or of pictures.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/encode_command.h"
#include "cli/encode_input.h"
#include "movie/movie_formats.h"

namespace pelmora::cli {

namespace {

// A view over a word table, so tables of different lengths share WordsOf and Choose. Value cannot
// be deduced from a plain array, which is why callers spell it out, as in
// WordsOf<write::Dither>(kDithers).
template <class Value>
using Words = std::span<const std::pair<const char*, Value>>;

// Words must be lower case, because Choose lowers the given text before comparing. The error text
// in ParseChoices and the usage line in EncodeCommand repeat these words by hand, so a new entry
// has to be added there too; the completions follow the table.
constexpr std::pair<const char*, write::FrameStorage> kCodes[] = {
    {"packed", write::FrameStorage::Packed},
    {"unpacked", write::FrameStorage::Unpacked},
    {"none", write::FrameStorage::Raw}};
// Not a storage of its own: packed until a frame does not compress, raw from there.
constexpr const char* kAutoCodes = "auto";

// The same rules as for kCodes: lower case words, repeated by hand in the error, help and usage
// texts.
constexpr std::pair<const char*, write::Dither> kDithers[] = {
    {"none", write::Dither::None},
    {"ordered", write::Dither::Ordered},
    {"fs", write::Dither::ErrorDiffusion}};

// Keeps the table's order, which becomes the order of the words offered for completion.
template <class Value>
std::vector<std::string> WordsOf(Words<Value> words) {
    std::vector<std::string> names;
    for (const auto& word : words) names.emplace_back(word.first);
    return names;
}

// The value of the word given for option (any case), or wrong usage naming problem.
template <class Value>
Value Choose(const CommandArguments& arguments, const char* option, Words<Value> words,
             const char* problem) {
    // "FS" is looked up as "fs".
    const QString given = arguments.value(option).toLower();
    for (const auto& [word, value] : words) {
        // The first match wins, so two words may share a value, as "1" and "1.0" do for the
        // aspect, but a repeated word would never reach its second entry.
        if (given == word) return value;
    }
    // No return follows, so this relies on Usage not coming back.
    arguments.Usage(problem);
}

// Reads a number from 0 up to the largest int. toInt clears ok for empty text, for "1.5" and for a
// number too large for an int; "-1" does parse and is refused by the second test.
int WholeNumber(const CommandArguments& arguments, const char* option, const char* problem) {
    bool ok = false;
    const int value = arguments.value(option).toInt(&ok);
    if (!ok || value < 0) arguments.Usage(problem);
    return value;
}

// The choices among words: container, codes, aspect and dither.
void ParseChoices(const CommandArguments& arguments, EncodeRequest& request) {
    using write::FrameStorage;
    using write::PixelAspect;
    // Each option is read only when it is set. Otherwise the request keeps the value it was
    // constructed with, so the defaults of encode are those of EncodeRequest.
    if (arguments.isSet("format")) {
        // The formats encode writes come from the format table.
        const auto written = write::WrittenFormatNamed(arguments.value("format").toStdString());
        if (!written) {
            arguments.Usage(
                QString::fromStdString("encode --format takes " + write::WrittenFormatChoices()));
        }
        request.format = *written;
    }
    // With auto, storage is left alone and only the flag is set; with another word the flag is
    // false and storage is set. Choose must not see "auto", since kCodes has no entry for it and
    // it would be refused.
    if (arguments.isSet("codes")) {
        // auto starts from the container's own storage: packed for XVD, raw for the others.
        request.autoCodes = arguments.value("codes").toLower() == kAutoCodes;
        if (!request.autoCodes) {
            request.storage = Choose<FrameStorage>(arguments, "codes", kCodes,
                                                   "--codes takes packed, unpacked, none or auto");
        }
    }
    // Matched as text, not as a number: "1.0" needs an entry of its own, and "1.250" is refused.
    if (arguments.isSet("aspect")) {
        constexpr std::pair<const char*, PixelAspect> aspects[] = {
            {"1", PixelAspect::Square}, {"1.0", PixelAspect::Square}, {"1.25", PixelAspect::Wide}};
        request.aspect =
            Choose<PixelAspect>(arguments, "aspect", aspects, "--aspect takes 1 or 1.25");
    }
    if (arguments.isSet("dither")) {
        request.dither = Choose<write::Dither>(arguments, "dither", kDithers,
                                               "--dither takes none, ordered or fs");
    }
}

// Checks the options and returns the work as a function to be run later. Wrong usage therefore
// shows before RunEncode has started. The order matters at the end: EncodeOptionProblem compares
// options with each other and needs the finished request.
CommandRun Parse(const CommandArguments& arguments) {
    EncodeRequest request;
    for (const QString& input : arguments.files()) request.inputs.push_back(input.toStdString());
    request.out = arguments.value("out").toStdString();
    // Tests the text instead of isSet, so an --out given with an empty value is refused as well.
    if (request.out.empty()) arguments.Usage("encode needs --out MOVIE");
    ParseChoices(arguments, request);
    if (arguments.isSet("rate")) {
        // ParseRate reports text it cannot read as an empty result, which is tested before the
        // request is used.
        request.rate = ParseRate(arguments.value("rate").toStdString());
        if (!request.rate) arguments.Usage("--rate takes N or N/D, positive whole numbers");
    }
    if (arguments.isSet("poster")) {
        request.posterFrame =
            WholeNumber(arguments, "poster", "--poster takes a frame number from 0");
    }
    if (arguments.isSet("keyframes")) {
        request.keyframeInterval =
            WholeNumber(arguments, "keyframes", "--keyframes takes a number from 0");
    }
    request.scale = arguments.isSet("scale");
    request.allowShort = arguments.isSet("allow-short");
    // Options that no input could make work together are wrong usage too.
    const std::string problem = EncodeOptionProblem(request);
    if (!problem.empty()) arguments.Usage(QString::fromStdString(problem));
    // The request is captured by value, so the function does not depend on arguments still
    // existing when it runs.
    return [request](Console& console) {
        RunEncode(request, console);
        // Comes after the encoding and before the success status. A failure in RunEncode leaves as
        // an exception and skips both.
        FinishStandardOutput();
        return kExitOk;
    };
}

// The formats encode writes, from the format table: "vdt, svd or xvd (default)".
std::string FormatHelp() {
    // The default is read from a freshly constructed EncodeRequest, so the help follows a change
    // of default there without an edit here.
    const MovieFormatEntry* byDefault = FindMovieFormat(EncodeRequest{}.format);
    std::vector<std::string> names = WrittenFormatNames();
    for (std::string& name : names) {
        // Both sides are table entries compared by address. The null test keeps a default without
        // an entry from matching a name whose lookup also came back null.
        if (byDefault != nullptr && FindMovieFormatNamed(name) == byDefault) name += " (default)";
    }
    return Listed(names, "or");
}

// "vdt|svd|xvd".
std::string FormatWords() {
    std::string words;
    // The separator goes in front of each name but the first, so nothing has to be trimmed at the
    // end.
    for (const std::string& name : WrittenFormatNames()) words += (words.empty() ? "" : "|") + name;
    return words;
}

// Adds auto to the words of kCodes, so that completion offers what --codes accepts.
std::vector<std::string> CodesWords() {
    std::vector<std::string> words = WordsOf<write::FrameStorage>(kCodes);
    words.emplace_back(kAutoCodes);
    return words;
}

// The names here are the strings that Parse and ParseChoices look up, so a rename has to be made
// in both places. No option declares a defaultValue; the defaults named in the help come from
// EncodeRequest or from the encoding and must be kept in step by hand. Options with an empty
// valueName are read through isSet alone.
std::vector<CommandOption> Options() {
    using Kind = ValueOffer::Kind;
    return {
        {.name = "out",
         .valueName = "path",
         .help = "the movie to write",
         .brief = "the movie to write",
         .offer = {Kind::File}},
        {.name = "format",
         .valueName = "format",
         .help = FormatHelp(),
         .brief = "the movie format",
         .offer = {Kind::Words, WrittenFormatNames()}},
        {.name = "codes",
         .valueName = "codes",
         .help = "packed (default for XVD), unpacked, none for raw frames (VDT and SVD hold raw "
                 "frames only), or auto: packed until a frame does not compress, raw from there",
         .brief = "compressed frame codes",
         .offer = {Kind::Words, CodesWords()}},
        {.name = "rate",
         .valueName = "rate",
         .help = "frames a second, N or N/D (default: the video's own, 30 for pictures)",
         .brief = "frames a second, N or N/D"},
        {.name = "aspect",
         .valueName = "aspect",
         .help = "pixel aspect 1 or 1.25 (XVD; VDT pixels are 1.25, SVD pixels 1)",
         .brief = "pixel aspect",
         .offer = {Kind::Words, {"1", "1.25"}}},
        {.name = "poster",
         .valueName = "frame",
         .help = "the frame shown as poster (default 0)",
         .brief = "the frame shown as poster"},
        {.name = "keyframes",
         .valueName = "n",
         .help = "every N-th compressed frame is encoded without the frame before it (default "
                 "256; 0: the first frame only)",
         .brief = "every N-th frame encoded on its own"},
        {.name = "dither",
         .valueName = "dither",
         .help = "none (default), ordered or fs (Floyd-Steinberg error diffusion)",
         .brief = "dithering",
         .offer = {Kind::Words, WordsOf<write::Dither>(kDithers)}},
        {.name = "scale",
         .valueName = "",
         .help = "fit pictures of a size the movie cannot hold instead of refusing them",
         .brief = "fit pictures of another size"},
        {.name = "allow-short",
         .valueName = "",
         .help = "keep the movie of a video that delivers fewer frames than it announces",
         .brief = "keep a movie of a short video"},
    };
}

}  // namespace

// Uses the same lookup as --format, so the list printed by the formats command agrees with what
// encode accepts.
bool EncodeWrites(std::string_view formatName) {
    return write::WrittenFormatNamed(formatName).has_value();
}

// Built once, on the first call, when FormatWords and Options read the format table. Later calls
// return the same object, so the reference stays good until the program ends.
const Command& EncodeCommand() {
    static const Command command{
        .name = "encode",
        .synopsis = "encode INPUT...",
        .summary =
            "make a movie (--out) of a video that ffmpeg reads, of a folder of\n"
            "BMP and PNG pictures (poster.png or poster.bmp in it is the\n"
            "poster) or of the pictures given",
        .usage = "encode INPUT... --out MOVIE [--format " + FormatWords() +
                 "] [--codes packed|unpacked|none|auto] [--rate N[/D]] [--aspect 1|1.25] "
                 "[--poster FRAME] [--keyframes N] [--dither none|ordered|fs] [--scale] "
                 "[--allow-short]",
        .brief = "make a movie of a video or of pictures",
        .arguments = {ArgumentKind::AnyPath},
        .lastArgumentRepeats = true,
        .options = Options(),
        .parse = Parse};
    return command;
}

}  // namespace pelmora::cli
