// pelmora-cli: the viewer's movie decoding without a screen. The commands, their options and
// their help are the rows of cli/command_table.
//
// Messages that the viewer shows in a box while opening go to standard error, one per line
// (with several movies, each after the movie's name).
// Exit status: 0 success, 1 a movie was refused or a read, a write or ffmpeg failed,
// 2 wrong usage.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/console.h"

namespace {

using namespace pelmora::cli;

// Opens /dev/null on each of the standard descriptors that the program started without, so
// that no file it opens later takes that number: a picture would otherwise receive what is
// printed on standard output. Runs before anything else opens a file.
void FillClosedStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        if (descriptor == STDOUT_FILENO) NoteStandardOutputClosed();
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

// Runs the command the arguments name and returns the exit status; every failure throws.
int Run(const QStringList& arguments) {
    const Invocation invocation = ParseCommandLine(arguments);
    switch (invocation.kind) {
        case Invocation::Kind::Help:
            std::fputs(qPrintable(invocation.helpText), stdout);
            FinishStandardOutput();
            return kExitOk;
        case Invocation::Kind::Version:
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
            FinishStandardOutput();
            return kExitOk;
        case Invocation::Kind::Command:
            break;
    }
    Console console(Console::StandardErrorIsTerminal());
    return invocation.run(console);
}

}  // namespace

int main(int argc, char** argv) {
    FillClosedStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("pelmora-cli");
    QCoreApplication::setApplicationVersion(PELMORA_VERSION);
    try {
        return Run(app.arguments());
    } catch (...) {
        const Failure failure = CurrentFailure();
        if (!failure.message.empty()) std::fprintf(stderr, "%s\n", failure.message.c_str());
        return failure.status;
    }
}
