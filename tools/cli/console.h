#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace pelmora::cli {

// Standard error of pelmora-cli, shared by every worker of an export: whole message lines and,
// when standard error is a terminal, one progress line kept below them. A message first clears
// the progress line, then the line is drawn again, so the two never mix on the screen.
class Console {
public:
    // terminal: draw the progress line (standard error is a terminal).
    explicit Console(bool terminal);
    // Clears the progress line it drew.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // True when standard error is a terminal.
    static bool StandardErrorIsTerminal();

    bool terminal() const { return terminal_; }

    // Prints text and a line feed on standard error.
    void Message(const std::string& text);
    // Shows line as the progress line; redraws only when it changed. Ignored off a terminal.
    void ShowProgress(const std::string& line);

private:
    void EraseProgressLocked();
    void DrawProgressLocked();

    std::mutex mutex_;
    const bool terminal_;
    std::string progress_;  // the line on the screen, empty when none is drawn
};

// Notes that the program started with standard output closed (">&-").
void NoteStandardOutputClosed();

// What a command printed has reached standard output, or the command fails (CommandError): a
// report that never arrived (a full disk, a closed output) is no success.
void FinishStandardOutput();

// A progress bar of kBarWidth cells, filled to done / total.
std::string ProgressBar(long long done, long long total);

// The progress of a whole export: one line for all the movies of the job set. With one movie
// it counts frames ("[####    ] 12/90"); with several, movies and the share of all work done
// ("[####    ] 3/8 movies 45%"), each movie weighing the same whatever its length.
class ExportProgress {
public:
    ExportProgress(Console& console, int movies);

    // Movie movie (0-based) has done of total units (pictures or frames) written.
    void Advance(int movie, long long done, long long total);
    // Movie movie is finished, whether it succeeded or not.
    void Finish(int movie);

private:
    std::string LineLocked() const;

    Console& console_;
    std::mutex mutex_;
    std::vector<double> share_;  // per movie: 0 .. 1
    std::vector<bool> finished_;
    int finishedCount_ = 0;
    long long singleDone_ = 0;
    long long singleTotal_ = 0;
};

}  // namespace pelmora::cli
