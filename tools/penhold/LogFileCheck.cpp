#include "LogFileCheck.h"

namespace PenholdTool {

void LogFileCheck::BeforeLine() {
    m_before = QueryFile(m_path);
    m_writtenBefore.reset();
    if (m_before.kind != FileState::Kind::Regular) {
        m_writtenBefore = BytesWrittenByProcess();
    }
}

bool LogFileCheck::LineArrived() const {
    const FileState after = QueryFile(m_path);
    switch (after.kind) {
        case FileState::Kind::Regular:
            if (m_before.kind == FileState::Kind::Regular && m_before.volume == after.volume &&
                m_before.index == after.index) {
                // A line that failed part way is cut back by the library: growth means all of it.
                // A file that shrank was emptied by another program meanwhile (logrotate's
                // copytruncate), which took the line along or left it at the new end: taken on
                // trust. Only a file of the same size says that the line failed.
                return after.size != m_before.size;
            }
            // Rotated away, or made by this line: the fresh file holds the line, or its end.
            return after.size > 0;
        case FileState::Kind::Other: {
            if (!m_writtenBefore) {
                return true;
            }
            const std::optional<uint64_t> written = BytesWrittenByProcess();
            return !written || *written > *m_writtenBefore;
        }
        case FileState::Kind::Missing:
        case FileState::Kind::Folder:
            break;
    }
    return false;
}

}  // namespace PenholdTool
