/*
 * Time queries over clock_gettime, counted in nanoseconds. QueryPerformanceCounter, timeGetTime
 * and GetTickCount read a fake clock instead of the monotonic one while it is enabled; tests set
 * it and step it forward. MonotonicNs, ThreadCpuNs and Sleep always use the real clocks.
 */
#include "platform_clock.h"
#include "win32.h"

#include <ctime>

namespace {
bool g_fakeEnabled = false;
// Only counts while g_fakeEnabled is set; AdvanceFakeClock changes it even when the fake clock is
// off.
int64_t g_fakeNow = 0;

int64_t Read(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    // For example, 2 s plus 5 ns gives 2000000005.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t NowNanoseconds() { return g_fakeEnabled ? g_fakeNow : Read(CLOCK_MONOTONIC); }
}  // namespace

namespace platform {
void SetFakeClock(bool enabled, int64_t nanoseconds) {
    g_fakeEnabled = enabled;
    g_fakeNow = nanoseconds;
}
void AdvanceFakeClock(int64_t nanoseconds) { g_fakeNow += nanoseconds; }
bool FakeClockEnabled() { return g_fakeEnabled; }
int64_t MonotonicNs() { return Read(CLOCK_MONOTONIC); }
int64_t ThreadCpuNs() { return Read(CLOCK_THREAD_CPUTIME_ID); }
}  // namespace platform

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    // One tick per nanosecond, matching the counter below.
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = NowNanoseconds();
    return TRUE;
}

// Both wrap around at 2^32 milliseconds, as on the original.
DWORD timeGetTime() { return static_cast<DWORD>(static_cast<uint64_t>(NowNanoseconds() / 1000000)); }
DWORD GetTickCount() { return timeGetTime(); }

void Sleep(DWORD milliseconds) {
    // For example, 1500 ms becomes {1, 500000000}.
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep stores what remains in ts when it is interrupted, so each retry sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}
