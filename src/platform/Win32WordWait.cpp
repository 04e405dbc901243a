#include "platform/Win32WordWait.h"

namespace Quillmark::Platform {

namespace {

typedef BOOL(WINAPI* WaitOnAddressCall)(volatile VOID*, PVOID, SIZE_T, DWORD);
typedef VOID(WINAPI* WakeByAddressCall)(PVOID);

struct AddressCalls {
    WaitOnAddressCall wait = nullptr;
    WakeByAddressCall wakeOne = nullptr;
};

template <class Call>
Call Lookup(HMODULE module, const char* name) {
    // Through a plain function pointer type: GetProcAddress's own type fits no call exactly.
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Looked up at run time, so that the module imports nothing newer than Windows 7 has.
AddressCalls FindAddressCalls() {
    AddressCalls calls;
#if !defined(PENHOLD_WITHOUT_ADDRESS_WAITS)  // defined by a test build of Windows 7's path
    const HMODULE module = GetModuleHandleW(L"kernelbase.dll");
    if (module != nullptr) {
        calls.wait = Lookup<WaitOnAddressCall>(module, "WaitOnAddress");
        calls.wakeOne = Lookup<WakeByAddressCall>(module, "WakeByAddressSingle");
    }
    if (calls.wait == nullptr || calls.wakeOne == nullptr) {
        calls = AddressCalls();
    }
#endif
    return calls;
}

const AddressCalls& Calls() {
    static const AddressCalls calls = FindAddressCalls();
    return calls;
}

}  // namespace

bool SleepsOnAddresses() { return Calls().wait != nullptr; }

void PrepareToSleep(WakeChannel* channel) {
    if (Calls().wait != nullptr || channel->event.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    // Auto-reset: a wake-up given before the sleeper waits is kept for it.
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE none = nullptr;
    if (event != nullptr && !channel->event.compare_exchange_strong(none, event)) {
        CloseHandle(event);
    }
}

bool SleepWhileUnchanged(std::atomic<uint32_t>* word, uint32_t seen, DWORD milliseconds,
                         WakeChannel* channel) {
    const AddressCalls& calls = Calls();
    if (calls.wait != nullptr) {
        return !calls.wait(word, &seen, sizeof(seen), milliseconds) &&
               GetLastError() == ERROR_TIMEOUT;
    }
    const HANDLE event = channel->event.load(std::memory_order_acquire);
    if (event != nullptr) {
        return WaitForSingleObject(event, milliseconds) == WAIT_TIMEOUT;
    }
    // Not even an event could be made: poll.
    Sleep(milliseconds < 1 ? milliseconds : 1);
    return true;
}

void WakeOneSleeper(std::atomic<uint32_t>* word, WakeChannel* channel) {
    const AddressCalls& calls = Calls();
    if (calls.wakeOne != nullptr) {
        calls.wakeOne(word);
        return;
    }
    const HANDLE event = channel->event.load(std::memory_order_acquire);
    if (event != nullptr) {
        SetEvent(event);
    }
}

void CloseWakeChannel(WakeChannel* channel) {
    const HANDLE event = channel->event.load(std::memory_order_relaxed);
    if (event != nullptr) {
        CloseHandle(event);
    }
}

}  // namespace Quillmark::Platform
