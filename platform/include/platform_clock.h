// The fake clock tests run the game on: while it is on, every timer the game
// reads (the performance counter, timeGetTime, GetTickCount) stands still but
// for what the test advances.
#pragma once

#include <cstdint>

namespace platform {

// While enabled, the performance counter, timeGetTime and GetTickCount read
// this value (nanoseconds) instead of the monotonic clock.
void SetFakeClock(bool enabled, int64_t nanoseconds = 0);
void AdvanceFakeClock(int64_t nanoseconds);
bool FakeClockEnabled();

}  // namespace platform
