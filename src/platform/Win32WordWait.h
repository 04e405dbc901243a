#pragma once
// Sleeping until a lock word changes, and waking one sleeper. Windows 8 and later (and Wine) wait
// on the word's address inside the process; Windows 7 has no such call, so there a lock that ever
// had a sleeper gets an event, made at its first sleep.

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace Quillmark::Platform {

struct WakeChannel {
    std::atomic<HANDLE> event{nullptr};
};

// False where the system lacks WaitOnAddress (Windows 7) and locks sleep on events.
bool SleepsOnAddresses();

// Called before a waiter marks the word as slept on, so that every waker finds what to signal.
void PrepareToSleep(WakeChannel* channel);
// Sleeps while the word holds seen, for milliseconds at most (wake-ups may come early and
// unasked). True when the time ran out without a wake-up.
bool SleepWhileUnchanged(std::atomic<uint32_t>* word, uint32_t seen, DWORD milliseconds,
                         WakeChannel* channel);
void WakeOneSleeper(std::atomic<uint32_t>* word, WakeChannel* channel);
void CloseWakeChannel(WakeChannel* channel);

}  // namespace Quillmark::Platform
