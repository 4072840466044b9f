#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "cli/encode_command.h"
#include "cli/frame_export.h"
#include "cli/video_export.h"

namespace pelmora::cli {

enum class CommandKind { Help, Version, Info, Verify, Export, Thumbnail, Encode };

// A command line read and checked: everything the command needs, nothing left to parse.
struct CommandLine {
    CommandKind kind = CommandKind::Help;
    QString helpText;    // Help: the text to print (empty for the other commands)
    QStringList movies;  // the movie files: one, or one or more for Export
    bool json = false;   // Info
    // Export of pictures (video empty): into out, with up to jobs movies at a time.
    FrameRange range;
    QString out;
    PictureOptions pictures;
    int jobs = 1;
    // Export of a video.
    QString video;
    VideoCodec codec = VideoCodec::Lossless;
    // Thumbnail.
    QString thumbnail;
    int thumbnailSize = 0;
    // Encode.
    EncodeRequest encode;
};

// Reads arguments (the program's name first, as QCoreApplication::arguments gives them).
// Wrong usage throws CommandError with kExitUsage, its text naming the problem and followed by
// the help text. Nothing is opened or written.
CommandLine ParseCommandLine(const QStringList& arguments);

// --frames: FIRST-LAST (0 <= FIRST <= LAST) or all.
std::optional<FrameRange> ParseFrames(const QString& text);

// The folder of each movie: out itself for one movie, out/<file name without its extension>
// for several. Two movies that would share a folder are wrong usage (CommandError).
std::vector<MovieJob> PlanFolders(const QStringList& movies, const QString& out);

}  // namespace pelmora::cli
