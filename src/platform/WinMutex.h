#pragma once
// Unnamed, re-entrant kernel-style mutexes. A mutex whose owner thread ended without releasing it
// is handed to the next waiter, which is told so by WAIT_ABANDONED, as on Windows.

#include "platform/WinTypes.h"

#ifndef _WIN32

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Only unnamed mutexes without security attributes exist here; anything else fails with null.
HANDLE CreateMutexW(void* securityAttributes, BOOL initialOwner, const WCHAR* name);
DWORD WaitForSingleObject(HANDLE mutex, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);
BOOL CloseHandle(HANDLE mutex);

#endif
