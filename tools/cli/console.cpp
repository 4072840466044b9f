/*
 * Keeps messages and a redrawn progress line apart on standard error, and checks that standard
 * output took what was printed. ExportProgress works out the line from the state of the movies
 * under its own mutex, then passes it to Console, which draws it under another.
 */
#include "cli/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/command_error.h"

namespace pelmora::cli {

namespace {
constexpr int kBarWidth = 40;
// Read and written without a lock, so it has to be set before other threads could look at it.
bool standardOutputClosed = false;
}  // namespace

void NoteStandardOutputClosed() { standardOutputClosed = true; }

void FinishStandardOutput() {
    if (standardOutputClosed) {
        throw CommandError(kExitFailed, "Cannot write to standard output: it is closed");
    }
    // Cleared so that an old error is not reported as this one. When an earlier write failed but
    // this flush succeeds, errno can stay 0 and the text falls back to "write error".
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        throw CommandError(kExitFailed, std::string("Cannot write to standard output: ") +
                                            (error != 0 ? std::strerror(error) : "write error"));
    }
}

Console::Console(bool terminal) : terminal_(terminal) {}

Console::~Console() {
    const std::lock_guard<std::mutex> lock(mutex_);
    EraseProgressLocked();
}

bool Console::StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void Console::Message(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Copied first, because erasing also clears progress_.
    const std::string line = progress_;
    EraseProgressLocked();
    std::fprintf(stderr, "%s\n", text.c_str());
    progress_ = line;
    DrawProgressLocked();
}

void Console::ShowProgress(const std::string& line) {
    if (!terminal_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (line == progress_) return;
    if (line.empty()) {
        EraseProgressLocked();
        return;
    }
    progress_ = line;
    DrawProgressLocked();
}

void Console::EraseProgressLocked() {
    if (!terminal_ || progress_.empty()) return;
    // Returns to the start of the line and clears to its end.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress_.clear();
}

void Console::DrawProgressLocked() {
    if (!terminal_ || progress_.empty()) return;
    std::fprintf(stderr, "\r\033[K%s", progress_.c_str());
    std::fflush(stderr);
}

std::string ProgressBar(long long done, long long total) {
    // Multiplies before dividing: 12 of 90 gives 480 / 90, so 5 cells. done must lie between 0 and
    // total, or one of the two lengths below would be negative.
    const long long filled = total > 0 ? done * kBarWidth / total : 0;
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    bar += ']';
    return bar;
}

ExportProgress::ExportProgress(Console& console, int movies)
    : console_(console),
      share_(static_cast<std::size_t>(movies), 0.0),
      finished_(static_cast<std::size_t>(movies), false) {}

void ExportProgress::Advance(int movie, long long done, long long total) {
    if (!console_.terminal()) return;
    std::string line;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        share_[static_cast<std::size_t>(movie)] =
            total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        singleDone_ = done;
        singleTotal_ = total;
        line = LineLocked();
    }
    // Called after mutex_ is released, so the two locks are never held together.
    console_.ShowProgress(line);
}

void ExportProgress::Finish(int movie) {
    if (!console_.terminal()) return;
    std::string line;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto index = static_cast<std::size_t>(movie);
        // A second call for the same movie must not count it twice.
        if (finished_[index]) return;
        finished_[index] = true;
        share_[index] = 1.0;
        ++finishedCount_;
        line = LineLocked();
    }
    console_.ShowProgress(line);
}

std::string ExportProgress::LineLocked() const {
    const auto movies = static_cast<long long>(share_.size());
    if (movies == 1) {
        // A single picture is written too quickly to need a bar.
        if (singleTotal_ <= 1) return {};
        return ProgressBar(singleDone_, singleTotal_) + " " + std::to_string(singleDone_) + "/" +
               std::to_string(singleTotal_);
    }
    // With 8 movies, three finished and one half done, work is 3.5 and the line shows 43% and 17
    // filled cells.
    double work = 0;
    for (const double share : share_) work += share;
    const auto percent = static_cast<long long>(work * 100.0 / static_cast<double>(movies));
    return ProgressBar(percent, 100) + " " + std::to_string(finishedCount_) + "/" +
           std::to_string(movies) + " movies " + std::to_string(percent) + "%";
}

}  // namespace pelmora::cli
