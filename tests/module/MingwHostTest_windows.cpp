// A host built with mingw-w64 against the header and linked to Penhold.dll, using the table as GCC
// reads it around MSVC's slots 3 and 4: the destructor through a pointer, loggers in a vector,
// delete through the class and through CUnknown, GetUnknown, a class of the host's own derived
// from the logger; the heap loggers live on; QueryInterface with a null out-pointer.

#include <gtest/gtest.h>
#include <penhold/Penhold.h>
#include <windows.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

using Quillmark::CLogger;

namespace Quillmark {

// Only ever reached through pointers: a counted object like any other.
class CLoggerFileIO : public CUnknown {};

// The sink a logger writes through, as the host sees it: only ever counted.
struct CLoggerInspector {
    static IUnknown* Sink(CLogger& logger, const wchar_t* path) {
        CComPtr<CLoggerFileIO> sink = logger.GetFileIO(path);
        IUnknown* const unknown = sink.p;
        if (unknown != nullptr) {
            unknown->AddRef();
        }
        return unknown;
    }
};

}  // namespace Quillmark

namespace {

// Keeps the compiler from knowing what the pointer points to, so every virtual call on it goes
// through the table.
template <class T>
T* Opaque(T* pointer) {
    __asm__ volatile("" : "+r"(pointer));
    return pointer;
}

ULONG Count(IUnknown* object) {
    const ULONG count = object->AddRef();
    object->Release();
    return count - 1;
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test's loggers hold the sink of one file; how many do is read off the sink's count.
class MingwHost : public ::testing::Test {
protected:
    void SetUp() override {
        m_probe.DirectToFile(Path());
        m_sink = Quillmark::CLoggerInspector::Sink(m_probe, Path());
        ASSERT_NE(nullptr, m_sink);
        m_holders = Count(m_sink);
    }
    void TearDown() override {
        if (m_sink != nullptr) {
            m_sink->Release();
        }
    }

    static const wchar_t* Path() { return L"mingw_host.log"; }
    // Loggers that hold the sink beside the fixture's own.
    long Holders() const { return static_cast<long>(Count(m_sink)) - static_cast<long>(m_holders); }

    CLogger m_probe;
    IUnknown* m_sink = nullptr;
    ULONG m_holders = 0;
};

TEST_F(MingwHost, ExplicitDestructorThroughAPointer) {
    alignas(CLogger) unsigned char storage[sizeof(CLogger)];
    CLogger* const logger = Opaque(new (storage) CLogger);
    ASSERT_EQ(1, logger->DirectToFile(Path()));
    EXPECT_EQ(1, Holders());
    logger->~CLogger();
    EXPECT_EQ(0, Holders());
}

TEST_F(MingwHost, LoggersInAVector) {
    {
        std::vector<CLogger> loggers;
        for (int i = 0; i < 5; ++i) {
            // Grows and moves: copies made, old elements destroyed through the table.
            loggers.push_back(m_probe);
        }
        EXPECT_EQ(5, Holders());
        for (CLogger& logger : loggers) {
            EXPECT_EQ(1, logger.WriteLogLine(L"from the vector", Quillmark::Level::Info));
        }
        loggers.erase(loggers.begin(), loggers.begin() + 2);
        EXPECT_EQ(3, Holders());
    }
    EXPECT_EQ(0, Holders());
    const std::string contents = ReadFile("mingw_host.log");
    std::size_t lines = 0;
    for (std::size_t at = contents.find(" - from the vector\r\n"); at != std::string::npos;
         at = contents.find(" - from the vector\r\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(5u, lines);
}

TEST_F(MingwHost, DeleteThroughTheClassAndThroughCUnknown) {
    CLogger* const byClass = Opaque(new CLogger);
    CUnknown* const byBase = Opaque<CUnknown>(new CLogger);
    ASSERT_NE(nullptr, byClass);
    ASSERT_NE(nullptr, byBase);
    byClass->DirectToFile(Path());
    static_cast<CLogger*>(byBase)->DirectToFile(Path());
    EXPECT_EQ(2, Holders());
    delete byClass;
    EXPECT_EQ(1, Holders());
    delete byBase;
    EXPECT_EQ(0, Holders());
}

TEST_F(MingwHost, LastReleaseDeletes) {
    CLogger* const logger = Opaque(new (std::nothrow) CLogger);
    ASSERT_NE(nullptr, logger);
    logger->DirectToFile(Path());
    EXPECT_EQ(1u, logger->AddRef());
    EXPECT_EQ(1, Holders());
    EXPECT_EQ(0u, Opaque<IUnknown>(logger)->Release());
    EXPECT_EQ(0, Holders());
}

TEST_F(MingwHost, GetUnknownThroughTheTable) {
    CComPtr<CLogger> logger = CLogger::GetLogger(L"MingwHost");
    ASSERT_TRUE(logger);
    CUnknown* const object = Opaque<CUnknown>(logger);
    const ULONG before = Count(object);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, object->GetUnknown(&unknown));
    EXPECT_EQ(static_cast<IUnknown*>(logger.p), unknown);
    EXPECT_EQ(before + 1, Count(object));
    if (unknown != nullptr) {
        unknown->Release();
    }
}

TEST_F(MingwHost, QueryInterfaceWithANullOutPointer) {
    const IID other = {1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    IUnknown* const object = Opaque<IUnknown>(new CLogger);
    ASSERT_NE(nullptr, object);
    object->AddRef();
    for (const IID* iid : {&IID_IUnknown, &other}) {
        EXPECT_EQ(E_POINTER, object->QueryInterface(*iid, nullptr));
        EXPECT_EQ(1u, Count(object));
    }
    void* kept = &kept;
    EXPECT_EQ(E_FAIL, object->QueryInterface(other, &kept));
    EXPECT_EQ(&kept, kept);
    EXPECT_EQ(1u, Count(object));
    EXPECT_EQ(0u, object->Release());
}

// The class is open to hosts: a logger of the host's own kind, destroyed and freed whole by
// whichever way its end comes.
class CTaggedLogger : public CLogger {
public:
    explicit CTaggedLogger(int* destroyed) : m_destroyed(destroyed) {}
    ~CTaggedLogger() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST_F(MingwHost, ADerivedClass) {
    int destroyed = 0;
    CTaggedLogger* const released = new CTaggedLogger(&destroyed);
    CLogger* const deleted = Opaque<CLogger>(new CTaggedLogger(&destroyed));
    ASSERT_NE(nullptr, released);
    ASSERT_NE(nullptr, deleted);
    released->DirectToFile(Path());
    deleted->DirectToFile(Path());
    EXPECT_EQ(1, released->WriteLogLine(L"derived", Quillmark::Level::Info));
    EXPECT_EQ(2, Holders());
    released->AddRef();
    EXPECT_EQ(0u, Opaque<IUnknown>(released)->Release());
    delete deleted;
    EXPECT_EQ(2, destroyed);
    EXPECT_EQ(0, Holders());
    {
        CTaggedLogger onStack(&destroyed);
        CLogger copy(onStack);
    }
    EXPECT_EQ(3, destroyed);
}

// The class's allocation is the process heap's, the heap an MSVC host's global new uses, so
// either side may free what the other allocated.
TEST_F(MingwHost, LoggersLiveOnTheProcessHeap) {
    CLogger* const single = new CLogger;
    CLogger* const array = new CLogger[3];
    ASSERT_NE(nullptr, single);
    ASSERT_NE(nullptr, array);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, single));
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, reinterpret_cast<std::size_t*>(array) - 1));
    delete[] array;
    delete single;

    // Allocated by the host on that heap, freed by the last Release.
    void* const block = HeapAlloc(GetProcessHeap(), 0, sizeof(CLogger));
    ASSERT_NE(nullptr, block);
    CLogger* const placed = new (block) CLogger;
    placed->DirectToFile(Path());
    placed->AddRef();
    EXPECT_EQ(1, Holders());
    EXPECT_EQ(0u, placed->Release());
    EXPECT_EQ(0, Holders());

    // No memory gives null, never an exception.
    EXPECT_EQ(nullptr, CLogger::operator new[](~std::size_t{0} - 64));
}

}  // namespace
