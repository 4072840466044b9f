/*
 * Starts a child program, moves bytes through one pipe to or from it and turns the way it ended
 * into a text. The constructor leaves open this process's pipe end and the file in memory that
 * receives the child's standard error. Write or Read use the pipe until Finish closes it, waits
 * for the child and has CollectMessages copy that file into messages_. Finish sets pipe_ and pid_
 * to -1, so a second call, or the destructor after it, neither closes nor waits again.
 */
#include "cli/ffmpeg_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/command_error.h"

extern char** environ;

namespace pelmora::cli {

FfmpegProcess::FfmpegProcess(const std::vector<std::string>& arguments, Pipe pipe)
    : program_(arguments.at(0)) {
    errors_ = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (errors_ < 0) {
        throw CommandError(kExitFailed,
                           "Cannot keep " + program_ + "'s messages: " + std::strerror(errno));
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        // Saved first because close may change errno before the message is built.
        const int error = errno;
        ::close(errors_);
        throw CommandError(kExitFailed,
                           "Cannot make a pipe to " + program_ + ": " + std::strerror(error));
    }
    // The child's end of the pipe becomes its standard input or output and the file in memory
    // its standard error; every other descriptor of ours closes on exec.
    const bool toChild = pipe == Pipe::ToStandardInput;
    const int childEnd = toChild ? pipeEnds[0] : pipeEnds[1];
    const int ownEnd = toChild ? pipeEnds[1] : pipeEnds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes do not inherit close-on-exec, so these two stay open in the child
    // while the originals close.
    posix_spawn_file_actions_adddup2(&actions, childEnd, toChild ? STDIN_FILENO : STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors_, STDERR_FILENO);
    // The child gets the default SIGPIPE and an empty signal mask, whatever this process set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The pointers borrow from arguments, which outlives the spawn call; the list must end
        // with a null pointer.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(failed)
    // below.
    const int failed = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childEnd);
    if (failed != 0) {
        ::close(ownEnd);
        ::close(errors_);
        // A constructor that throws gets no destructor call, so both descriptors are closed by
        // hand here.
        errors_ = -1;
        pid_ = -1;
        if (failed == ENOENT) {
            throw CommandError(kExitFailed, "Cannot run " + program_ +
                                                ": it is not installed (no " + program_ +
                                                " on the PATH). Install the ffmpeg package to " +
                                                (toChild ? "make videos." : "read videos."));
        }
        throw CommandError(kExitFailed, "Cannot run " + program_ + ": " + std::strerror(failed));
    }
    // The child's end is already closed on this side; if it stayed open, Read would never see the
    // end of the output and Write would never get EPIPE.
    pipe_ = ownEnd;
}

FfmpegProcess::~FfmpegProcess() {
    if (pid_ > 0) Finish();
    if (errors_ >= 0) ::close(errors_);
}

bool FfmpegProcess::Write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(pipe_, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) return false;
            throw CommandError(
                kExitFailed, std::string("Cannot write frames to ffmpeg: ") + std::strerror(errno));
        }
        // A pipe may take only part of the bytes: if 60 of 100 are accepted, the next round offers
        // the remaining 40.
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

std::size_t FfmpegProcess::Read(std::uint8_t* bytes, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(pipe_, bytes + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw CommandError(kExitFailed,
                               "Cannot read from " + program_ + ": " + std::strerror(errno));
        }
        // Zero means the writing side is closed, so total may be less than count.
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::string FfmpegProcess::Finish() {
    // The pipe is closed before the wait: a child reading its standard input ends only once it
    // sees the end of it.
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (pid_ <= 0) return {};
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Cleared even when the wait failed, so no later call waits on this id; the assignment leaves
    // errno intact for the next line.
    pid_ = -1;
    if (waited < 0) return std::string("cannot wait for it: ") + std::strerror(errno);
    CollectMessages();
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        return code == 0 ? std::string() : "exit status " + std::to_string(code);
    }
    if (WIFSIGNALED(status)) {
        return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    }
    return "ended abnormally";
}

void FfmpegProcess::CollectMessages() {
    messages_.clear();
    // The child's standard error shares this descriptor's file offset, which its writes moved
    // forward, so reading must start again from 0.
    if (errors_ < 0 || ::lseek(errors_, 0, SEEK_SET) != 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(errors_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        messages_.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace pelmora::cli
