#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::cli {

// ffmpeg (or ffprobe) running as a child process (found on PATH, no shell in between) with a
// pipe on its standard input, which this process writes, or on its standard output, which this
// process reads. What it writes on its standard error is kept in memory (no pipe that could fill
// up while we write or read frames) for Finish to hand over. SIGPIPE must be ignored while the
// pipe is written.
class FfmpegProcess {
public:
    enum class Pipe { ToStandardInput, FromStandardOutput };

    // Throws CommandError when the program cannot be started, with a hint when it is not
    // installed.
    explicit FfmpegProcess(const std::vector<std::string>& arguments,
                           Pipe pipe = Pipe::ToStandardInput);
    // Closes the pipe and waits for the program if Finish was not called.
    ~FfmpegProcess();
    FfmpegProcess(const FfmpegProcess&) = delete;
    FfmpegProcess& operator=(const FfmpegProcess&) = delete;

    // Writes every byte; false when ffmpeg stopped reading (the pipe is broken). Throws
    // CommandError on any other failure.
    bool Write(const std::uint8_t* bytes, std::size_t count);
    // From standard output: reads up to count bytes, fewer only where the output ends; 0 at its
    // end. Throws CommandError when the pipe fails.
    std::size_t Read(std::uint8_t* bytes, std::size_t count);
    // Closes the pipe and waits for ffmpeg to end. Returns an empty text when it exited with
    // status 0, otherwise how it ended.
    std::string Finish();
    // What ffmpeg wrote on its standard error, complete once Finish has returned.
    const std::string& messages() const { return messages_; }

private:
    void CollectMessages();

    std::string program_;
    pid_t pid_ = -1;
    int pipe_ = -1;    // this process's end
    int errors_ = -1;  // ffmpeg's standard error: a file in memory
    std::string messages_;
};

}  // namespace pelmora::cli
