/*
 * Runs the built command in a forked child, with standard input from a file or a pipe and standard
 * output and error sent to files in the folder. It returns the exit status and the bytes printed.
 * The parent ignores SIGPIPE while it writes the pipe and waits, so a command that quits early
 * shows as inputTaken false. The three scratch files are removed before returning.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "ToolRunner.h"

namespace PenholdTest {

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes everything unless the reader goes away; this process ignores SIGPIPE meanwhile, so a
// broken pipe shows as a failed write instead of killing the test.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input,
                const std::string& folder, const RunOptions& options) {
    const std::string inPath = folder + "/.stdin";
    const std::string outPath = folder + "/.stdout";
    const std::string errPath = folder + "/.stderr";
    if (!options.pipeInput) {
        std::ofstream(inPath, std::ios::binary) << input;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PENHOLD_TOOL_FILE));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    ToolRun run;
    // If a pipe cannot be made, the run is returned with status -1.
    if ((options.pipeInput && pipe2(inPipe, O_CLOEXEC) != 0) ||
        (options.closedOutput && pipe2(outPipe, O_CLOEXEC) != 0)) {
        return run;
    }
    if (options.closedOutput) {
        // The read end closes at once, so the command's writes to standard output meet a pipe with
        // no reader.
        close(outPipe[0]);
    }
    const std::string& workingFolder =
        options.workingFolder.empty() ? folder : options.workingFolder;
    const auto previousSigpipe = std::signal(SIGPIPE, SIG_IGN);
    // Flushing before fork keeps buffered stdio output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // An ignored SIGPIPE would be inherited: the command must meet the default, as from a
        // shell.
        std::signal(SIGPIPE, SIG_DFL);
        const int in = options.pipeInput ? inPipe[0] : open(inPath.c_str(), O_RDONLY);
        const int out = options.closedOutput
                            ? outPipe[1]
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // After the dup2 calls, 0 or 1 is closed when the options ask, so the command starts as
        // under `<&-` or `>&-`.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(workingFolder.c_str()) != 0 ||
            (options.noStandardInput && close(0) != 0) ||
            (options.noStandardOutput && close(1) != 0)) {
            // 125 marks a setup failure in the child, and 126 a failed execv; the parent sees
            // either as an ordinary exit status.
            _exit(125);
        }
        execv(PENHOLD_TOOL_FILE, argv.data());
        _exit(126);
    }
    if (options.closedOutput) {
        close(outPipe[1]);
    }
    if (options.pipeInput) {
        // The parent drops its copy of the read end so that the command is the only reader, and
        // its early exit breaks the pipe.
        close(inPipe[0]);
        run.inputTaken = child > 0 && WriteAll(inPipe[1], input);
        close(inPipe[1]);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    std::signal(SIGPIPE, previousSigpipe);
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

}  // namespace PenholdTest
