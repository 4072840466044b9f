// pelmora-cli thumbnail: the poster as a small PNG picture.

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/thumbnail.h"
#include "session/movie_session.h"

namespace pelmora::cli {

namespace {

CommandRun Parse(const CommandArguments& arguments) {
    if (arguments.files().size() != 2) arguments.Usage("thumbnail takes a movie and a PNG file");
    bool sizeOk = false;
    const int size = arguments.value("size").toInt(&sizeOk);
    if (!sizeOk || size < 1) arguments.Usage("--size takes a number of pixels from 1 up");
    const QString movieFile = arguments.files()[0];
    const std::string thumbnail = arguments.files()[1].toStdString();
    return [movieFile, thumbnail, size](Console& console) {
        // The header alone, then the poster in strips: no working buffers for a frame, so a
        // header that declares a huge frame costs no memory for it.
        const auto movie = DiskFile::openReadOnly(movieFile.toStdString());
        auto header = std::make_unique<MovieHeader>();
        const std::optional<OpenRefusal> refused =
            OpenHeader(*movie, *header, [&](const std::string& text) { console.Message(text); });
        if (refused) throw CommandError(kExitFailed, refused->message);
        const Thumbnail picture = MakeThumbnail(*movie, header->info, size);
        // Written beside its name and put in place by close(): a failure leaves no part of a file.
        WriteThumbnail(picture, *DiskFile::createReplacing(thumbnail));
        return kExitOk;
    };
}

}  // namespace

const Command& ThumbnailCommand() {
    static const Command command{
        .name = "thumbnail",
        .synopsis = "thumbnail FILE OUT",
        .summary =
            "write the poster as the PNG picture OUT, the pixel aspect applied,\n"
            "scaled down to fit --size",
        .usage = "thumbnail [--size N] FILE OUT",
        .brief = "write the poster as a small PNG picture",
        .arguments = {ArgumentKind::Movie, ArgumentKind::PngPicture},
        .lastArgumentRepeats = false,
        .options = {{.name = "size",
                     .valueName = "n",
                     .help = "the largest width and height in pixels (default 256)",
                     .defaultValue = std::to_string(kDefaultThumbnailSize),
                     .brief = "the largest width and height in pixels"}},
        .parse = Parse};
    return command;
}

}  // namespace pelmora::cli
