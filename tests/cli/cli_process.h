#pragma once

// Runs the built pelmora-cli (and other programs) as a user's program would: fork and exec, no
// shell in between, so every argument arrives exactly as written, whatever characters it holds.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pelmora::testing {

struct CliResult {
    int status = -1;        // the exit status, -1 when the program did not exit by itself
    int signal = 0;         // the signal that ended it, if one did
    bool timedOut = false;  // still running at the deadline, so ended with SIGKILL
    std::string out;
    std::string err;
};

// Where the program's standard output goes.
enum class StandardOutput {
    Captured,  // a file, read back into CliResult::out
    Full,      // /dev/full: every write fails with "No space left on device"
    Closed,    // no descriptor 1 at all
};

struct RunOptions {
    std::optional<std::string> path;  // replaces the PATH the program sees
    StandardOutput output = StandardOutput::Captured;
    int timeoutSeconds = 120;  // a program still running then is killed
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs program (a path, or a name looked up on the PATH) with arguments in the folder scratch;
// standard output and error are caught in files there, standard input is /dev/null. path, when
// given, replaces the PATH the program sees.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& scratch, const RunOptions& options) {
    const std::optional<std::string>& path = options.path;
    const std::filesystem::path outFile = scratch / "cli-stdout.txt";
    const std::filesystem::path errFile = scratch / "cli-stderr.txt";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (path && std::string(*entry).rfind("PATH=", 0) == 0) continue;
        environment.emplace_back(*entry);
    }
    if (path) environment.push_back("PATH=" + *path);

    std::vector<std::string> argvStrings = {program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const char* outName = options.output == StandardOutput::Full ? "/dev/full" : outFile.c_str();
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(scratch.c_str()) != 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(in);
        ::close(out);
        ::close(err);
        if (options.output == StandardOutput::Closed) ::close(STDOUT_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    CliResult result;
    int status = 0;
    // Waits without blocking, so that a program that hangs is ended at the deadline.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    pid_t waited = 0;
    while (child > 0 && (waited = ::waitpid(child, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            waited = ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waited == child) {
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    result.out = ReadWholeFile(outFile);
    result.err = ReadWholeFile(errFile);
    return result;
}

inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& scratch,
                            const std::optional<std::string>& path = std::nullopt) {
    RunOptions options;
    options.path = path;
    return RunProgram(program, arguments, scratch, options);
}

// Runs the pelmora-cli under test.
inline CliResult RunCli(const std::vector<std::string>& arguments,
                        const std::filesystem::path& scratch,
                        const std::optional<std::string>& path = std::nullopt) {
    return RunProgram(PELMORA_CLI, arguments, scratch, path);
}

inline CliResult RunCli(const std::vector<std::string>& arguments,
                        const std::filesystem::path& scratch, const RunOptions& options) {
    return RunProgram(PELMORA_CLI, arguments, scratch, options);
}

// True when program is found on the PATH of this process.
inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    return false;
}

}  // namespace pelmora::testing
