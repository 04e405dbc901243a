// A host's first lines: a named logger, a file, a threshold, a few lines.

#include <penhold/Penhold.h>

#include <cstdio>

int main() {
    using Quillmark::CLogger;
    // GetLogger looks the logger up by its name; a null result ends the host with status 1 before
    // any call is made through it.
    CComPtr<CLogger> orders = CLogger::GetLogger(PENHOLD_TEXT("Orders"));
    if (!orders) {
        std::fputs("penhold_example: no logger\n", stderr);
        return 1;
    }
    orders->DirectToFile(PENHOLD_TEXT("example.log"));
    orders->SetLogLevel(Quillmark::Level::Info);
    orders->WriteLogLine(PENHOLD_TEXT("Connected"), Quillmark::Level::Warn);
    // Debug is below the Info threshold set just above, so this line is dropped and never reaches
    // the file.
    orders->WriteLogLine(PENHOLD_TEXT("dropped: below the threshold"), Quillmark::Level::Debug);
    orders->WriteLogLine(PENHOLD_TEXT("100% of 3 orders filled \u20AC \U0001F600"),
                         Quillmark::Level::Info);
    // A raw level code with no named tag; it is checked against the threshold in the same way as
    // the named levels.
    orders->WriteLogLine(PENHOLD_TEXT("an untagged level"), 25000);

    CComPtr<CLogger> audit = CLogger::GetLogger(PENHOLD_TEXT("Audit"));
    audit->DirectToFile(PENHOLD_TEXT("example.log"));
    audit->WriteLogLine(PENHOLD_TEXT("shares the file with Orders"), Quillmark::Level::Error);
    return 0;
}
