// pelmora-cli's command line: any list of arguments becomes either help, the version, a command
// ready to run or wrong usage (exit status 2) with its usage line, and nothing else: no other
// exception, no crash. Several movies exported at once get a folder each, or wrong usage. The input
// is split at zero bytes into arguments; a byte below 0x20 at the start of an argument stands for a
// word the command line knows, so that the fuzzer reaches the options quickly.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/frame_export.h"

namespace {

using namespace pelmora::cli;

const char* const kWords[] = {
    "info",     "export",   "verify", "formats", "--out",       "--frames", "--ffmpeg", "--jobs",
    "--format", "--codec",  "--size", "--json",  "--no-poster", "all",      "png",      "bmp",
    "h264",     "lossless", "0-3",    "2-1",     "256",         "257",      "-h",       "--help",
    "-v",       "--",       "a.xvd",  "b/a.svd", "out",         "",         "-1",       "1",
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

// Wherever the movies of an export go, no two share a folder.
void CheckFolders(const QStringList& movies, const QString& out) {
    try {
        const std::vector<MovieJob> jobs = PlanFolders(movies, out);
        Check(jobs.size() == static_cast<std::size_t>(movies.size()));
        std::set<QString> folders;
        for (const MovieJob& job : jobs) Check(folders.insert(job.folder).second);
    } catch (const CommandError& error) {
        Check(error.status() == kExitUsage && movies.size() > 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const QStringList arguments = Arguments(data, size);
    try {
        const Invocation invocation = ParseCommandLine(arguments);
        Check(invocation.kind != Invocation::Kind::Help || !invocation.helpText.isEmpty());
        Check(invocation.kind != Invocation::Kind::Command || invocation.run != nullptr);
    } catch (const CommandError& error) {
        Check(error.status() == kExitUsage);
        Check(std::string(error.what()).find("\nUsage: pelmora-cli ") != std::string::npos);
    }
    if (arguments.size() > 2) CheckFolders(arguments.mid(2), arguments[1]);
    return 0;
}
