#pragma once

#include <stdexcept>
#include <string>

namespace pelmora::cli {

// Exit statuses of pelmora-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a movie was refused, or a read, a write or ffmpeg failed
inline constexpr int kExitUsage = 2;   // wrong usage

// How a command ends when it cannot go on: every failure of pelmora-cli leaves the command as an
// exception, and only main and the export workers catch. An IoError or any other exception
// means kExitFailed with its text; a CommandError carries its own status. Its text is empty when
// the problem was already reported.
class CommandError : public std::runtime_error {
public:
    CommandError(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// The exit status and the message for standard error of the exception being handled. Call
// only inside a catch block.
struct Failure {
    int status = kExitFailed;
    std::string message;  // empty: already reported
};
Failure CurrentFailure();

}  // namespace pelmora::cli
