#pragma once

#include <cstdint>
#include <functional>

// Test-only handles on the script sandbox's clocks and its last line.
namespace sandboxhooks {
// How long past its limit of script time one call may spin, and how long it
// may stay blocked, before the watchdog ends the process (the game's: 2 s and 60 s).
void SetWatchdogGrace(double seconds);
void SetBlockedCallBound(double seconds);
// What the watchdog sees of the game's threads at each look, in place of
// /proc/self/task and the main thread's CPU clock (the spin check keeps the
// real clock); null to look at the real ones. Called on the watchdog's thread.
struct ThreadView {
    char mainState;     // as /proc gives it: 'R' runs or waits for a core, 'S' or 'D' asleep, 'T' stopped
    int64_t mainCpuNs;  // the main thread's CPU clock
    const char* others; // the other threads' states, a letter each
};
void SeeThreadsAs(ThreadView (*view)());
// How many times the watchdog has looked so far.
uint64_t WatchdogLooks();
// A child made by fork has no watchdog thread: this starts one.
void StartWatchdogInForkedChild();
// As if the calling thread had run cpuSeconds and then the process had been
// stopped for stoppedSeconds: the sandbox's clocks (and the watchdog's) move on.
void PassTime(double cpuSeconds, double stoppedSeconds);
// Runs at the end of each piece of host work done for a script (a loader), as
// part of it; empty to stop.
void OnHostWork(std::function<void()> hook);
// How often the sandbox has read a thread's CPU clock so far.
uint64_t CpuClockReads();
// While held, the sandbox's monotonic clock stands still but for PassTime, so
// that when it reads the CPU clock does not depend on how fast the test runs.
void HoldWallClock(bool held);
}  // namespace sandboxhooks
