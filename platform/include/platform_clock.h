// The clocks. The fake clock tests run the game on: while it is on, every
// timer the game reads (the performance counter, timeGetTime, GetTickCount)
// stands still but for what the test advances. The real monotonic clock and
// the calling thread's CPU time are for limits that must not stand still.
#pragma once

#include <cstdint>

namespace platform {

// While enabled, the performance counter, timeGetTime and GetTickCount read
// this value (nanoseconds) instead of the monotonic clock.
void SetFakeClock(bool enabled, int64_t nanoseconds = 0);
void AdvanceFakeClock(int64_t nanoseconds);
bool FakeClockEnabled();

// Nanoseconds on the monotonic clock, whatever the fake clock says.
int64_t MonotonicNs();
// Nanoseconds of CPU time the calling thread has used.
int64_t ThreadCpuNs();

}  // namespace platform
