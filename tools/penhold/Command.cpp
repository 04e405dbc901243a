#include "Command.h"

#include "CommandLine.h"
#include "Utf8.h"
#include "penhold/Penhold.h"

namespace PenholdTool {

namespace {

class LineLogger {
public:
    LineLogger(CComPtr<Quillmark::CLogger> logger, int32_t level, FILE* err)
        : m_logger(logger), m_level(level), m_err(err) {}

    // False once a line could not be handed to the log file at all; reported once.
    bool Write(const std::string& utf8) {
        const WideString text = DecodeUtf8(utf8);
        if (m_logger->WriteLogLine(text.c_str(), m_level) == 1) {
            return true;
        }
        std::fputs("penhold: the log file could not be written\n", m_err);
        return false;
    }

private:
    CComPtr<Quillmark::CLogger> m_logger;
    int32_t m_level;
    FILE* m_err;
};

}  // namespace

bool ReadLine(FILE* in, std::string* line) {
    line->clear();
    int c = 0;
    bool any = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    return any;
}

int RunCommand(const std::vector<std::string>& arguments, FILE* in, FILE* out, FILE* err) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        std::fprintf(err, "%s\n", parsed.error.c_str());
        return 2;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(UsageText(), out);
        return 0;
    }

    const WideString name = DecodeUtf8(options.name);
    CComPtr<Quillmark::CLogger> logger = Quillmark::CLogger::GetLogger(name.c_str());
    if (!logger) {
        std::fputs("penhold: no logger could be made\n", err);
        return 1;
    }
    if (options.file) {
        // The library takes a file it cannot open yet and tries again at every line, silently;
        // a command should say at once that its file is unusable.
        std::string reason;
        if (!CanWriteFile(*options.file, &reason)) {
            std::fprintf(err, "penhold: cannot write '%s': %s\n", options.file->c_str(),
                         reason.c_str());
            return 1;
        }
        const WideString path = DecodeUtf8(*options.file);
        if (logger->DirectToFile(path.c_str()) != 1) {
            std::fprintf(err, "penhold: cannot log to '%s'\n", options.file->c_str());
            return 1;
        }
    }
    if (options.threshold) {
        logger->SetLogLevel(static_cast<unsigned long>(static_cast<uint32_t>(*options.threshold)));
    }

    LineLogger lines(logger, options.level, err);
    if (!options.messages.empty()) {
        for (const std::string& message : options.messages) {
            if (!lines.Write(message)) {
                return 1;
            }
        }
        return 0;
    }
    std::string line;
    while (ReadLine(in, &line)) {
        if (!lines.Write(line)) {
            return 1;
        }
    }
    if (std::ferror(in)) {
        std::fputs("penhold: standard input could not be read\n", err);
        return 1;
    }
    return 0;
}

}  // namespace PenholdTool
