#pragma once
// Keeping the module mapped for a thread that is still inside it when the module is unloaded: a
// write stuck on a pipe that nobody reads returns, some day, into the module's code.
//
// The loaders differ in when they can still be told. Windows (checked under Wine) honours a pin
// made while FreeLibrary runs the module's teardown, so teardown pins only once it gave up on a
// thread. glibc decides which modules to unmap before it runs their destructors, and a pin made
// there is ignored (measured: the module is unmapped all the same), so on Linux a module pins
// itself when it opens a file whose writes can block for good, and before an open that waits (a
// FIFO without a reader). Both are called with no lock of the library held: pinning takes the
// loader's lock, which a plugin's constructor holds while it may wait for the library's.

#include "platform/FileSystem.h"

namespace Quillmark::Platform {

// Called once a sink has opened a file. Linux: a pipe, a socket, a device or a file on a network
// or FUSE file system keeps the module loaded until the process ends (an unload then leaves it
// and its files as they are). Windows: nothing.
void KeepModuleIfWritesMayHang(OsFile file);

// Called before an open that will wait (Linux: a FIFO that has no reader yet). Linux: pins the
// module. Windows: nothing.
void KeepModuleBeforeWaitingOpen();

// Called by a teardown that gave up waiting for a thread inside the module. Windows: pins the
// module. Linux: nothing (see above).
void KeepModuleForThreadInside();

}  // namespace Quillmark::Platform
