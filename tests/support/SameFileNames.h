#pragma once
// Other names of the file "a.log" in a test folder that holds a sub-folder "d": every name here
// means that one file, so the library must give them one sink.

#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace PenholdTest {

// Names within the folder (for TempFolder::Path) that mean the same file on every platform.
inline std::vector<std::string> PortableNamesOfALog() {
    return {"./a.log", "d/../a.log", "d/.././a.log", ".//a.log"};
}

// Whole paths that only Windows takes for the same file: another case, back slashes.
inline std::vector<std::string> WindowsNamesOfALog(const TempFolder& folder) {
    return {folder.Path("A.LOG"), folder.Path() + "\\a.log", folder.Path() + "\\d\\..\\a.log",
            ".\\" + folder.Path() + "\\.\\a.log"};
}

}  // namespace PenholdTest
