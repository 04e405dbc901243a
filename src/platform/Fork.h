#pragma once
// What a child process made by fork() must put right: only the forking thread lives on in it, so
// what the parent's other threads had counted stays counted for good unless it is reset.

namespace Quillmark::Platform {

// Linux: runs reset in every child forked from now on, in the child, before fork() returns there.
// Windows, which has no fork: nothing.
void ResetInForkedChild(void (*reset)());

}  // namespace Quillmark::Platform
