#include "Command.h"

#include <cerrno>
#include <cstring>

#include "CommandLine.h"
#include "LogFileCheck.h"
#include "penhold/Penhold.h"
#include "text/Utf8.h"

namespace PenholdTool {

namespace {

using Quillmark::DecodeUtf8;
using Quillmark::Utf16Text;

// The library's own default, named here so the command can check it like any other file.
const char kDefaultFile[] = "Runtime.log";

// Logs messages and keeps count of those that did not reach the file. The first failure is said
// on standard error; later ones only count, so a broken log does not flood the terminal.
class LineLogger {
public:
    LineLogger(const Options& options, FILE* err)
        : m_path(options.file.value_or(kDefaultFile)),
          m_level(options.level),
          m_kept(!options.threshold || *options.threshold <= options.level),
          m_check(m_path),
          m_err(err) {}

    // Makes the logger and points it at the file. A file that cannot be opened is said at once,
    // yet the run goes on: the library tries the file again at every line.
    void Open(const Options& options) {
        const Utf16Text name = DecodeUtf8(options.name);
        m_logger = Quillmark::CLogger::GetLogger(name.c_str());
        if (!m_logger) {
            Fail("no logger could be made");
            return;
        }
        std::string reason;
        if (!CanWriteFile(m_path, &reason)) {
            Fail("cannot write '" + m_path + "': " + reason);
        }
        const Utf16Text path = DecodeUtf8(m_path);
        if (m_logger->DirectToFile(path.c_str()) != 1) {
            Fail("cannot log to '" + m_path + "'");
        }
        if (options.threshold) {
            m_logger->SetLogLevel(
                static_cast<unsigned long>(static_cast<uint32_t>(*options.threshold)));
        }
    }

    void Write(const std::string& utf8) {
        ++m_lines;
        if (m_kept) {
            m_check.BeforeLine();
        }
        const Utf16Text text = DecodeUtf8(utf8);
        const bool handed = m_logger && m_logger->WriteLogLine(text.c_str(), m_level) == 1;
        // A line below the threshold is dropped by design, and leaves the file as it was.
        if (!handed || (m_kept && !m_check.LineArrived())) {
            Fail("line " + std::to_string(m_lines) + " could not be written to '" + m_path +
                 "'; the rest is still tried");
        }
    }

    bool Failed() const { return m_failed; }

private:
    void Fail(const std::string& message) {
        if (!m_failed) {
            std::fprintf(m_err, "penhold: %s\n", message.c_str());
        }
        m_failed = true;
    }

    const std::string m_path;
    const int32_t m_level;
    // Whether the threshold lets the lines through.
    const bool m_kept;
    LogFileCheck m_check;
    FILE* const m_err;
    CComPtr<Quillmark::CLogger> m_logger;
    uint64_t m_lines = 0;
    bool m_failed = false;
};

// Standard output for --tee. A reader that goes away (`penhold --tee | head`) ends the copy
// quietly, as it ends any program in a pipeline; the log goes on. Any other failure is an error.
class LineCopy {
public:
    LineCopy(bool on, FILE* out, FILE* err) : m_on(on), m_out(out), m_err(err) {}

    // A line without its own end gets a line feed.
    void Copy(const std::string& bytes) {
        if (!m_on) {
            return;
        }
        errno = 0;
        const bool ended = !bytes.empty() && bytes.back() == '\n';
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_out) == bytes.size() &&
            (ended || std::fputc('\n', m_out) != EOF) && std::fflush(m_out) == 0) {
            return;
        }
        m_on = false;
        if (!ReaderHasGone()) {
            m_failed = true;
            std::fprintf(m_err, "penhold: standard output could not be written: %s\n",
                         std::strerror(errno));
        }
    }

    bool Failed() const { return m_failed; }

private:
    bool m_on;
    FILE* const m_out;
    FILE* const m_err;
    bool m_failed = false;
};

}  // namespace

bool ReadRawLine(FILE* in, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::getc(in)) != EOF) {
        line->push_back(static_cast<char>(c));
        if (c == '\n') {
            break;
        }
    }
    return !line->empty();
}

std::string WithoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool ReadLine(FILE* in, std::string* line) {
    if (!ReadRawLine(in, line)) {
        return false;
    }
    *line = WithoutLineEnd(std::move(*line));
    return true;
}

int RunCommand(const std::vector<std::string>& arguments, FILE* in, FILE* out, FILE* err) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        std::fprintf(err, "%s\n", parsed.error.c_str());
        return 2;
    }
    const Options& options = parsed.options;
    if (options.help || options.version) {
        std::fputs(options.help ? UsageText() : VersionText(), out);
        return 0;
    }

    LineLogger lines(options, err);
    lines.Open(options);
    LineCopy copy(options.tee, out, err);
    // Whatever happens to the log, the input is read to its end: a program writing into the pipe
    // must not be killed by a broken pipe.
    bool inputFailed = false;
    auto logInput = [&]() {
        std::string line;
        while (ReadRawLine(in, &line)) {
            copy.Copy(line);
            lines.Write(WithoutLineEnd(line));
        }
        if (std::ferror(in) && !inputFailed) {
            std::fputs("penhold: standard input could not be read\n", err);
            inputFailed = true;
        }
    };
    if (options.messages.empty()) {
        logInput();
    }
    for (const Message& message : options.messages) {
        if (message.standardInput) {
            logInput();
        } else {
            copy.Copy(message.text);
            lines.Write(message.text);
        }
    }
    return lines.Failed() || copy.Failed() || inputFailed ? 1 : 0;
}

}  // namespace PenholdTool
