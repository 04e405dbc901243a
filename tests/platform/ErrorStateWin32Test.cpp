// Windows keeps a second error state beside errno: the thread's last error.

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/WinTypes.h"

namespace {

TEST(ErrorStateWin32Test, PreservedErrorStateRestoresTheLastError) {
    SetLastError(ERROR_ACCESS_DENIED);
    {
        Quillmark::Platform::PreservedErrorState preserved;
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
