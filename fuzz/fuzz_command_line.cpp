// pelmora-cli's command line: any list of arguments becomes either a checked command or wrong
// usage (exit status 2), and nothing else: no other exception, no crash, no command that breaks
// the rules the commands rely on. The input is split at zero bytes into arguments; a byte
// below 0x20 at the start of an argument stands for a word the command line knows, so that
// the fuzzer reaches the options quickly.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <set>

#include "cli/command_error.h"
#include "cli/command_line.h"

namespace {

using namespace pelmora::cli;

const char* const kWords[] = {
    "info",     "export",   "verify", "thumbnail", "--out",       "--frames", "--ffmpeg", "--jobs",
    "--format", "--codec",  "--size", "--json",    "--no-poster", "all",      "png",      "bmp",
    "h264",     "lossless", "0-3",    "2-1",       "256",         "257",      "-h",       "--help",
    "-v",       "--",       "a.xvd",  "b/a.svd",   "out",         "",         "-1",       "1",
};

QStringList Arguments(const std::uint8_t* data, std::size_t size) {
    QStringList arguments = {QStringLiteral("pelmora-cli")};
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0) continue;
        const auto* text = reinterpret_cast<const char*>(data + start);
        const std::size_t length = i - start;
        if (length > 0 && data[start] < 0x20) {
            arguments << QString::fromUtf8(kWords[data[start] % std::size(kWords)]) +
                             QString::fromUtf8(text + 1, static_cast<qsizetype>(length - 1));
        } else {
            arguments << QString::fromUtf8(text, static_cast<qsizetype>(length));
        }
        start = i + 1;
    }
    return arguments;
}

void Check(bool rule) {
    if (!rule) __builtin_trap();
}

void CheckExport(const CommandLine& line) {
    Check(!line.movies.isEmpty());
    Check(line.range.first >= 0 && (line.range.last == -1 || line.range.last >= line.range.first));
    if (!line.video.isEmpty()) {
        Check(line.movies.size() == 1);
        return;
    }
    Check(line.jobs >= 1 && line.jobs <= 256);
    Check(line.pictures.range.first == line.range.first);
    Check(line.pictures.range.last == line.range.last);
    // Several movies: each its own folder, or wrong usage.
    try {
        const std::vector<MovieJob> jobs = PlanFolders(line.movies, line.out);
        Check(jobs.size() == static_cast<std::size_t>(line.movies.size()));
        std::set<QString> folders;
        for (const MovieJob& job : jobs) Check(folders.insert(job.folder).second);
    } catch (const CommandError& error) {
        Check(error.status() == kExitUsage && line.movies.size() > 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    try {
        const CommandLine line = ParseCommandLine(Arguments(data, size));
        switch (line.kind) {
            case CommandKind::Help:
                Check(!line.helpText.isEmpty());
                break;
            case CommandKind::Version:
                break;
            case CommandKind::Info:
            case CommandKind::Verify:
                Check(line.movies.size() == 1);
                break;
            case CommandKind::Thumbnail:
                Check(line.movies.size() == 1 && line.thumbnailSize >= 1);
                break;
            case CommandKind::Export:
                CheckExport(line);
                break;
        }
    } catch (const CommandError& error) {
        Check(error.status() == kExitUsage);
    }
    return 0;
}
