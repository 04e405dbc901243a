#include <sys/stat.h>
#include <sys/vfs.h>

#include <atomic>

#include "platform/KeepModule.h"
#include "platform/ModulePin.h"

namespace Quillmark::Platform {

namespace {

// statfs's f_type of the file systems whose writes wait on a server or another process.
constexpr unsigned long kRemoteFileSystems[] = {
    0x6969ul,      // NFS
    0x517Bul,      // SMB
    0xFF534D42ul,  // CIFS
    0xFE534D42ul,  // SMB2
    0x65735546ul,  // FUSE
    0x00C36400ul,  // Ceph
    0x01021997ul,  // 9P
    0x5346414Ful,  // AFS
    0x73757245ul,  // Coda
    0x0BD00BD0ul,  // Lustre
    0x01161970ul,  // GFS2
    0x7461636Ful,  // OCFS2
};

bool WritesMayHang(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        return true;
    }
    struct statfs volume;
    if (fstatfs(descriptor, &volume) != 0) {
        return false;
    }
    for (const unsigned long type : kRemoteFileSystems) {
        if (static_cast<unsigned long>(volume.f_type) == type) {
            return true;
        }
    }
    return false;
}

std::atomic<bool> g_pinned{false};

void PinThisModule() {
    if (!g_pinned.exchange(true)) {
        KeepModuleOf(reinterpret_cast<const void*>(&PinThisModule));
    }
}

}  // namespace

void KeepModuleIfWritesMayHang(OsFile file) {
    if (!g_pinned.load(std::memory_order_relaxed) && WritesMayHang(static_cast<int>(file.value))) {
        PinThisModule();
    }
}

void KeepModuleBeforeWaitingOpen() { PinThisModule(); }

void KeepModuleForThreadInside() {}

}  // namespace Quillmark::Platform
