// A host's first lines, compiled against the installed headers and library only.

#include <penhold/Penhold.h>

int main() {
    CComPtr<Quillmark::CLogger> log = Quillmark::CLogger::GetLogger(PENHOLD_TEXT("Installed"));
    if (!log || log->DirectToFile(PENHOLD_TEXT("installed.log")) != 1) {
        return 1;
    }
    log->SetLogLevel(Quillmark::Level::Info);
    log->WriteLogLine(PENHOLD_TEXT("below the threshold"), Quillmark::Level::Debug);
    return log->WriteLogLine(PENHOLD_TEXT("hello from the installed tree"),
                             Quillmark::Level::Info) == 1
               ? 0
               : 1;
}
