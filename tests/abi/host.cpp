// A host of the C++ class for the ABI check (scripts/check-abi.sh): built against a release's
// installed headers and library, then run against that library and against the new one. It uses
// every member a host can reach, writes its log files and the members' results into the current
// folder, and prints a last line only when it got there: under Wine a crashed host may exit 0.

#include <penhold/Penhold.h>

#include <cstdio>
#include <vector>

namespace {

using Quillmark::CLogger;
namespace Level = Quillmark::Level;
namespace Com = Quillmark::Com;

int failures = 0;
std::FILE* results = nullptr;

// Every result goes to results.txt, which the check compares between the two libraries.
void Record(const char* what, long value) { std::fprintf(results, "%s %ld\n", what, value); }

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "abi host: failed: %s\n", what);
        ++failures;
    }
}

void NamedLoggers() {
    CComPtr<CLogger> orders = CLogger::GetLogger(PENHOLD_TEXT("Orders"));
    Expect(orders.p != nullptr, "GetLogger gives a logger");
    if (!orders) {
        return;
    }
    Record("DirectToFile", orders->DirectToFile(PENHOLD_TEXT("orders.log")));
    Record("SetLogLevel", orders->SetLogLevel(Level::Info));
    Record("WriteLogLine warn", orders->WriteLogLine(PENHOLD_TEXT("Connected"), Level::Warn));
    Record("WriteLogLine debug", orders->WriteLogLine(PENHOLD_TEXT("below"), Level::Debug));
    Record("WriteLogLine text",
           orders->WriteLogLine(PENHOLD_TEXT("100% \u20AC \U0001F600 tab\there"), Level::Info));
    Record("WriteLogLine untagged", orders->WriteLogLine(PENHOLD_TEXT("untagged"), 25000));

    CComPtr<CLogger> again = CLogger::GetLogger(PENHOLD_TEXT("Orders"));
    Expect(again.p == orders.p, "GetLogger gives the same logger for the same name");

    // The COM members, through the table as any host calls them.
    Com::IUnknown* const unknown = orders.p;
    const Com::ULONG added = unknown->AddRef();
    Record("Release after AddRef",
           static_cast<long>(added) - static_cast<long>(unknown->Release()));
    const Com::IID unknownId = {
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    void* object = nullptr;
    Record("QueryInterface IUnknown", unknown->QueryInterface(unknownId, &object));
    Expect(object == unknown, "QueryInterface gives the object");
    if (object != nullptr) {
        static_cast<Com::IUnknown*>(object)->Release();
    }
    const Com::IID otherId = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    void* untouched = &object;
    Record("QueryInterface other", unknown->QueryInterface(otherId, &untouched));
    Expect(untouched == &object, "QueryInterface of another interface leaves the pointer");
    CUnknown* const base = orders.p;
    Com::IUnknown* viaGetUnknown = nullptr;
    Record("GetUnknown", base->GetUnknown(&viaGetUnknown));
    Expect(viaGetUnknown == unknown, "GetUnknown gives the object");
    if (viaGetUnknown != nullptr) {
        viaGetUnknown->Release();
    }
    orders->WriteLogLine(PENHOLD_TEXT("after the COM members"), Level::Error);
}

void ValueLoggers() {
    CLogger stack;
    Record("stack DirectToFile", stack.DirectToFile(PENHOLD_TEXT("stack.log")));
    Record("stack WriteLogLine", stack.WriteLogLine(PENHOLD_TEXT("on the stack"), Level::Warn));

    CLogger copied(stack);
    Record("copy WriteLogLine", copied.WriteLogLine(PENHOLD_TEXT("copied"), Level::Warn));

    CComPtr<CLogger> orders = CLogger::GetLogger(PENHOLD_TEXT("Orders"));
    CLogger assigned;
    assigned = *orders;
    Record("assigned WriteLogLine", assigned.WriteLogLine(PENHOLD_TEXT("assigned"), Level::Fatal));

    // Growing the vector copies and destroys its loggers; destroying it runs each destructor
    // through the table.
    std::vector<CLogger> loggers;
    for (int i = 0; i < 5; ++i) {
        loggers.emplace_back();
        const Quillmark::WideChar* const files[] = {PENHOLD_TEXT("vector-0.log"),
                                                    PENHOLD_TEXT("vector-1.log")};
        loggers.back().DirectToFile(files[i % 2]);
    }
    loggers.push_back(stack);
    for (CLogger& logger : loggers) {
        Record("vector WriteLogLine",
               logger.WriteLogLine(PENHOLD_TEXT("in a vector"), Level::Info));
    }
    loggers.erase(loggers.begin());
    loggers.clear();
}

void HeapLoggers() {
    // Deleted through the class and through its base: the virtual destructor in the table.
    CLogger* const heap = new CLogger();
    Record("heap DirectToFile", heap->DirectToFile(PENHOLD_TEXT("heap.log")));
    Record("heap WriteLogLine", heap->WriteLogLine(PENHOLD_TEXT("on the heap"), Level::Warn));
    delete heap;

    CUnknown* const asBase = new CLogger();
    static_cast<CLogger*>(asBase)->DirectToFile(PENHOLD_TEXT("heap.log"));
    static_cast<CLogger*>(asBase)->WriteLogLine(PENHOLD_TEXT("deleted as CUnknown"), Level::Warn);
    delete asBase;

    // Held by a CComPtr: the last Release deletes it.
    CComPtr<CLogger> held(new CLogger());
    held->DirectToFile(PENHOLD_TEXT("heap.log"));
    held->WriteLogLine(PENHOLD_TEXT("freed by its last Release"), Level::Warn);
}

}  // namespace

int main() {
    results = std::fopen("results.txt", "w");
    if (results == nullptr) {
        std::fputs("abi host: cannot write results.txt\n", stderr);
        return 1;
    }
    NamedLoggers();
    ValueLoggers();
    HeapLoggers();
    std::fclose(results);
    if (failures != 0) {
        return 1;
    }
    std::puts("abi host: every member passed");
    return 0;
}
