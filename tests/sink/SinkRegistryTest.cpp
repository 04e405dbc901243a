// The registry of sinks: one sink per path string, and one sink per open file whatever string
// names it.

#include <gtest/gtest.h>

#include <string>

#include "SinkTestSupport.h"
#include "penhold/Penhold.h"
#include "support/LoggerInternals.h"
#include "support/ReferenceCount.h"
#include "support/SameFileNames.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::MakeFolder;
using PenholdTest::PortableNamesOfALog;
using PenholdTest::RefCount;
using PenholdTest::TempFolder;
using Quillmark::CLogger;
using Quillmark::CLoggerFileIO;
using Quillmark::CLoggerInspector;

CComPtr<CLoggerFileIO> SinkFor(const WideString& path) {
    CLogger asker;
    return CLoggerInspector::GetFileIO(asker, path.c_str());
}

TEST(SinkRegistry, OnePathStringGivesOneSink) {
    TempFolder folder;
    const CComPtr<CLoggerFileIO> first = SinkFor(folder.WidePath("a.log"));
    ASSERT_TRUE(first);
    // A new sink: nothing open yet, held by the registry and by the caller.
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(2u, RefCount(first));

    const CComPtr<CLoggerFileIO> again = SinkFor(folder.WidePath("a.log"));
    EXPECT_EQ(first.p, again.p);
    EXPECT_EQ(3u, RefCount(first));
}

TEST(SinkRegistry, SinkStaysRegisteredWhenItsFileCannotBeOpened) {
    TempFolder folder;
    const WideString path = folder.WidePath("missing/a.log");
    const CComPtr<CLoggerFileIO> first = SinkFor(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(0, first->Open(path.c_str()));
    EXPECT_EQ(first.p, SinkFor(path).p);
}

TEST(SinkRegistry, PathsNamingAnOpenFileShareItsSink) {
    TempFolder folder;
    ASSERT_TRUE(MakeFolder(folder.Path("d")));
    const CComPtr<CLoggerFileIO> holder = SinkFor(folder.WidePath("a.log"));
    ASSERT_EQ(1, holder->Open(folder.WidePath("a.log").c_str()));

    for (const std::string& alias : PortableNamesOfALog()) {
        SCOPED_TRACE(alias);
        EXPECT_EQ(holder.p, SinkFor(folder.WidePath(alias)).p);
        // The alias keeps its entry: asking again gives the same sink.
        EXPECT_EQ(holder.p, SinkFor(folder.WidePath(alias)).p);
    }

    const CComPtr<CLoggerFileIO> other = SinkFor(folder.WidePath("b.log"));
    ASSERT_TRUE(other);
    EXPECT_NE(holder.p, other.p);
    EXPECT_NE(holder.p, SinkFor(folder.WidePath("d/a.log")).p);
}

TEST(SinkRegistry, NullPathGivesNoSink) {
    CLogger asker;
    EXPECT_FALSE(CLoggerInspector::GetFileIO(asker, nullptr));
}

}  // namespace
