#pragma once

#include <cstdint>
#include <functional>

// Test-only handles on the script sandbox's clocks and its last line.
namespace sandboxhooks {
// How long past its limit of script time one call may spin, and how long it
// may stay blocked, before the watchdog ends the process (the game's: 2 s and 60 s).
void SetWatchdogGrace(double seconds);
void SetBlockedCallBound(double seconds);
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
