// One line through the class and one through the C interface, into consumer.log.
#include <penhold/Penhold.h>
#include <penhold/penhold_c.h>

int main() {
    CComPtr<Quillmark::CLogger> log = Quillmark::CLogger::GetLogger(PENHOLD_TEXT("Consumer"));
    if (!log || !log->DirectToFile(PENHOLD_TEXT("consumer.log")) ||
        !log->WriteLogLine(PENHOLD_TEXT("taken in"), Quillmark::Level::Info)) {
        return 1;
    }
    penhold_logger* c_log = penhold_get_logger_utf8("Consumer");
    if (c_log == nullptr) {
        return 1;
    }
    const int written = penhold_write_line_utf8(c_log, "and through C", PENHOLD_LEVEL_WARN);
    penhold_release(c_log);
    return written == 1 ? 0 : 1;
}
