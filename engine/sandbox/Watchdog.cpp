// The last line: a thread that ends the game when one call from the game into
// a state spins or sleeps in the kernel far past its limit, and a handler of
// fatal signals; either, while theme code runs, first puts the record naming
// the theme into place so that the next start leaves it out. Both run where
// the main thread may hold any lock: they only rename, read and write, with
// descriptors that cannot wait, into buffers filled beforehand or on their
// own stack, and take no lock and no memory.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <platform_clock.h>
#include <platform_paths.h>
#include <platform_signals.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/Log.h"
#include "engine/sandbox/Internal.h"
#include "sandboxhooks.h"

namespace sandbox {

namespace detail {

namespace {

std::atomic<int64_t> g_graceNs{static_cast<int64_t>(kWatchdogGrace * 1e9)};
std::atomic<int64_t> g_blockedBoundNs{static_cast<int64_t>(kBlockedCallBound * 1e9)};

// The outermost call from the game into any state, as the watchdog sees it.
// Only the main thread writes; everything is written before the serial that
// publishes it.
std::atomic<uint64_t> g_callSerial{0};  // odd while a call runs
std::atomic<int64_t> g_callAllowedNs{0};
std::atomic<int64_t> g_callStartCpuNs{0};
std::atomic<int64_t> g_hostCpuNs{0};
std::atomic<int64_t> g_hostSinceNs{-1};
std::atomic<clockid_t> g_mainClock{CLOCK_MONOTONIC};
std::atomic<bool> g_haveMainClock{false};
char g_callLabel[160];
int g_callDepth = 0;  // main thread only

std::atomic<pid_t> g_mainTid{0};  // the thread the call runs on
uint64_t g_labelSerial = 0;       // the state whose label g_callLabel holds

// The calling thread's id and CPU clock, found once a thread; a forked child's
// thread is a new one, so the fork forgets them.
struct ThreadIds {
    pid_t tid = 0;
    clockid_t clock = CLOCK_MONOTONIC;
    bool haveClock = false;
};
thread_local ThreadIds t_ids;

void ForgetThreadIds() { t_ids = ThreadIds(); }

ThreadIds& CurrentThreadIds() {
    static const bool hooked = pthread_atfork(nullptr, nullptr, ForgetThreadIds) == 0;
    (void)hooked;
    if (!t_ids.tid) {
        t_ids.tid = gettid();
        t_ids.haveClock = pthread_getcpuclockid(pthread_self(), &t_ids.clock) == 0;
    }
    return t_ids;
}

// What the record and the log line need, ready before theme code runs: the
// record written whole beside its place (g_pendingName, when g_pending), or
// why it could not be (g_notPrepared).
std::atomic<int> g_phase{0};
std::atomic<int> g_folderFd{-1};
std::atomic<int> g_logFd{-1};
std::atomic<long> g_utcOffset{0};  // seconds east of UTC when the log was opened
char g_recordName[64];
char g_pendingName[80];
std::atomic<bool> g_pending{false};
char g_notPrepared[200];
char g_themeName[260];
// Putting the record into place happens once: 0 not yet, 1 under way, 2 done.
std::atomic<int> g_placing{0};
const char* g_placeFailure = nullptr;  // why the rename failed, once done
// Set once a fatal signal is being handled: the process ends through it, and
// the watchdog leaves a sanitizer's report the time it takes.
std::atomic<bool> g_dying{false};

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[5];
// The main thread's stack for the handler: a stack overflow leaves none of its own.
alignas(16) char g_signalStack[256 * 1024];

// What the watchdog sees of the threads instead of /proc and the main thread's clock (tests).
std::atomic<sandboxhooks::ThreadView (*)()> g_threadView{nullptr};
std::atomic<uint64_t> g_looks{0};

// A line built without memory of its own.
class Text {
public:
    Text& operator<<(const char* s) {
        while (s && *s && m_size + 1 < sizeof m_data) m_data[m_size++] = *s++;
        m_data[m_size] = '\0';
        return *this;
    }
    Text& Number(int64_t value, int width = 1) {
        char digits[24];
        int n = 0;
        uint64_t v = value < 0 ? uint64_t(-value) : uint64_t(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 23);
        while (n < width && n < 23) digits[n++] = '0';
        if (value < 0) *this << "-";
        while (n > 0 && m_size + 1 < sizeof m_data) m_data[m_size++] = digits[--n];
        m_data[m_size] = '\0';
        return *this;
    }
    const char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    char m_data[1024];
    size_t m_size = 0;
};

void WriteAll(int fd, const char* text, size_t size) {
    while (fd >= 0 && size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// The log's time text ("Sun Dec 13 09:05:01 2026"), from the real-time clock
// and the offset taken when the log was opened: local-time functions lock.
void AppendTime(Text& line) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t t = int64_t(now.tv_sec) + g_utcOffset.load();
    int64_t days = t / 86400, second = t % 86400;
    if (second < 0) second += 86400, --days;
    // Civil date from days since 1970-01-01 (a Thursday).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    line << kDays[((days % 7) + 11) % 7] << " " << kMonths[month - 1] << " ";
    line.Number(day, 2) << " ";
    line.Number(second / 3600, 2) << ":";
    line.Number(second / 60 % 60, 2) << ":";
    line.Number(second % 60, 2) << " ";
    line.Number(year, 4);
}

// The record first, then the line: on standard error, and bold red in the log
// as the log writes one (its colour tag always, since the last one is unknown).
void Report(const char* message) {
    WriteAll(STDERR_FILENO, message, strlen(message));
    WriteAll(STDERR_FILENO, "\n", 1);
    const int log = g_logFd.load();
    if (log < 0) return;
    Text line;
    line << "<B>\r\n</Font>\r\n<Font Size = 2 Color = red Face = Verdana>\r\n<BR>";
    AppendTime(line);
    line << " ---- " << message << "\r\n</B>\r\n";
    WriteAll(log, line.Data(), line.Size());
}

// Puts the record written at the load into place, once: a rename, which
// needs no space and opens nothing. Null when the record is there, else why not.
const char* PlaceRecord() {
    int expected = 0;
    if (!g_placing.compare_exchange_strong(expected, 1))
        return expected == 2 ? g_placeFailure : nullptr;  // the other caller is at it: it says the rest
    const int folder = g_folderFd.load();
    const char* failure = nullptr;
    if (folder < 0 || !g_pending.load()) {
        failure = g_notPrepared[0] ? g_notPrepared : "it was not written when the theme loaded";
    } else if (renameat(folder, g_pendingName, folder, g_recordName) != 0) {
        // A table lookup, no locale: safe here.
        failure = strerrordesc_np(errno);
        if (!failure) failure = "the rename failed";
    } else {
        g_pending.store(false);
    }
    g_placeFailure = failure;
    g_placing.store(2);
    return failure;
}

// The end of the game's last line: whether the next start leaves the theme out.
void AppendOutcome(Text& line, const char* failure) {
    if (!failure)
        line << "the next start leaves that theme out";
    else
        line << "the theme could not be recorded (" << failure << "), so the next start may load it again";
}

const char* PhaseText(int phase) {
    switch (static_cast<ThemePhase>(phase)) {
        case ThemePhase::Loading: return "loading";
        case ThemePhase::Drawing: return "drawing";
        case ThemePhase::Closing: return "closing";
        case ThemePhase::None: break;
    }
    return "";
}

// The main thread is still inside the call: no log object, no destructor, no lock.
[[noreturn]] void EndTheGame(bool spinning, int64_t pastNs) {
    const int phase = g_phase.load();
    Text line;
    line << "Error, " << g_callLabel << " did not end its script call";
    if (phase != 0) line << " while " << PhaseText(phase);
    line << (spinning ? ": its script time ran " : ": it was blocked ");
    line.Number(pastNs / 1'000'000'000) << ".";
    line.Number(std::abs(pastNs / 100'000'000 % 10)) << (spinning ? " seconds past its limit" : " seconds") << "; the game ends";
    if (phase != 0) {
        const char* failure = PlaceRecord();
        line << (failure ? ", but " : ", and ");
        AppendOutcome(line, failure);
    }
    line << ".";
    Report(line.Data());
    _exit(1);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
    }
    return "a fatal signal";
}

// Records the theme whose code (or a load it asked for) was running, then
// passes the signal on: to the handler that was there before (a sanitizer's
// keeps its report), or to the signal's own action once this returns.
void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    g_dying.store(true);
    const int phase = g_phase.load();
    if (phase != 0) {
        const char* failure = PlaceRecord();
        Text line;
        line << "Error, the game got " << SignalName(sig) << " while theme (" << g_themeName << ") was "
             << PhaseText(phase) << ": ";
        AppendOutcome(line, failure);
        line << ".";
        Report(line.Data());
    }
    errno = saved;
    size_t i = 0;
    while (i < 5 && kFatalSignals[i] != sig) ++i;
    if (i == 5) return;
    const struct sigaction& previous = g_previous[i];
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // Blocked while this runs: delivered with the default action on return.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(sig, &plain, nullptr);
    raise(sig);
}

void InstallSignalHandlers() {
    // On the thread that runs the scripts, unless one is there (a sanitizer's).
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours{};
        ours.ss_sp = g_signalStack;
        ours.ss_size = sizeof g_signalStack;
        sigaltstack(&ours, nullptr);
    }
    struct sigaction ours {};
    ours.sa_sigaction = OnFatalSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (size_t i = 0; i < 5; ++i) sigaction(kFatalSignals[i], &ours, &g_previous[i]);
}

// The log is appended to as the log object does: opened once it exists, and
// again for each theme load (again: the log may have moved, as tests move it).
void OpenLog(bool again) {
    if ((again || g_logFd.load() < 0) && g_Log.IsOpen()) {
        if (const char* start = g_Log.GetStartDirectory(); start && *start) {
            char path[4096];
            snprintf(path, sizeof path, "%s/%s", start, CLog::kFileName);
            const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
            const int old = g_logFd.exchange(fd);
            if (old >= 0) close(old);
        }
    }
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) g_utcOffset.store(local.tm_gmtoff);
}

int64_t ReadMainCpu() {
    timespec t{};
    if (!g_haveMainClock.load() || clock_gettime(g_mainClock.load(), &t) != 0) return -1;
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec + CpuShiftNs();
}

// The thread's state letter from /proc/self/task/<tid>/stat ('R' running or
// waiting for a core, 'S' or 'D' asleep in the kernel, 'T' stopped), or '?'.
char StateOf(int taskFolder, pid_t tid) {
    Text path;
    path.Number(tid) << "/stat";
    const int fd = openat(taskFolder, path.Data(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return '?';
    char stat[512];
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) return '?';
    stat[n] = '\0';
    // The name in parentheses may hold any character; the state follows the last ')'.
    const char* end = strrchr(stat, ')');
    return end && end[1] == ' ' && end[2] ? end[2] : '?';
}

// What one look sees: the main thread's state and CPU clock, and whether
// another thread of the game (a driver's drawing thread above all) runs or
// waits for a core, which the main thread may be waiting on. The others are
// read only when asked.
struct Threads {
    char main = '?';
    int64_t mainCpu = -1;
    bool othersRun = false;
};

Threads LookAtThreads(bool others) {
    Threads seen;
    if (auto* fake = g_threadView.load()) {
        const sandboxhooks::ThreadView view = fake();
        seen.main = view.mainState;
        seen.mainCpu = view.mainCpuNs;
        for (const char* state = view.others; others && state && *state; ++state) seen.othersRun |= *state == 'R';
        return seen;
    }
    seen.mainCpu = ReadMainCpu();
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (tasks < 0) return seen;
    const pid_t main = g_mainTid.load(), self = gettid();
    seen.main = StateOf(tasks, main);
    alignas(8) char entries[4096];
    while (others && !seen.othersRun) {
        const ssize_t n = getdents64(tasks, entries, sizeof entries);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n && !seen.othersRun;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t tid = 0;
            for (const char* c = entry->d_name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
            if (tid > 0 && tid != main && tid != self) seen.othersRun = StateOf(tasks, tid) == 'R';
        }
    }
    close(tasks);
    return seen;
}

// Looks ten times a second. A call that spins is seen on the main thread's CPU
// clock, less the game's own work for the script. One blocked is asleep in the
// kernel at each look while its CPU clock stands still and no other thread
// runs: the count grows by the time between looks, at most half a second a
// look, so a process that was stopped or suspended is not taken for one that hangs.
void Watch() {
    uint64_t seen = 0;
    int64_t blocked = 0, last = WallNs(), lastCpu = -1;
    for (;;) {
        timespec nap{0, 100'000'000};
        nanosleep(&nap, nullptr);
        g_looks.fetch_add(1);
        const int64_t now = WallNs();
        const int64_t step = std::min<int64_t>(now - last, 500'000'000);
        last = now;
        const uint64_t serial = g_callSerial.load(std::memory_order_acquire);
        const bool same = serial % 2 == 1 && serial == seen;
        seen = serial;
        if (!same) blocked = 0;
        if (serial % 2 == 0 || g_dying.load()) continue;
        Threads threads = LookAtThreads(false);
        const bool still = threads.mainCpu >= 0 && threads.mainCpu == lastCpu;
        lastCpu = threads.mainCpu;
        if (same && still && (threads.main == 'S' || threads.main == 'D')) {
            threads = LookAtThreads(true);
            if (!threads.othersRun && threads.mainCpu == lastCpu) blocked += step;
        }
        const int64_t cpu = ReadMainCpu();
        const int64_t since = g_hostSinceNs.load();
        const int64_t script = cpu - g_callStartCpuNs.load() - g_hostCpuNs.load() - (since >= 0 ? cpu - since : 0);
        const int64_t past = script - g_callAllowedNs.load();
        if (g_callSerial.load(std::memory_order_acquire) != serial) continue;  // that call ended meanwhile
        if (cpu >= 0 && past > g_graceNs.load()) EndTheGame(true, past);
        if (blocked > g_blockedBoundNs.load()) EndTheGame(false, blocked);
    }
}

void SpawnWatch() {
    // Signals stay with the main thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(Watch).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void StartWatchdog() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::IgnoreBrokenPipes();
        InstallSignalHandlers();
        OpenLog(false);
        SpawnWatch();
    });
}

void ArmWatchdog(const Limits* limits, double seconds) {
    if (g_callDepth++ > 0) return;
    // A game makes thousands of calls a second into a few states: the label
    // is copied, and the thread's id and clock found, only when they change.
    if (limits->serial != g_labelSerial) {
        const size_t n = std::min(limits->label.size(), sizeof g_callLabel - 1);
        memcpy(g_callLabel, limits->label.data(), n);
        g_callLabel[n] = '\0';
        g_labelSerial = limits->serial;
    }
    g_callAllowedNs.store(static_cast<int64_t>(seconds * 1e9));
    ThreadIds& ids = CurrentThreadIds();
    if (ids.haveClock) {
        g_mainClock.store(ids.clock);
        g_haveMainClock.store(true);
    }
    g_mainTid.store(ids.tid);
    g_callStartCpuNs.store(limits->startCpu);
    g_hostCpuNs.store(0);
    g_hostSinceNs.store(-1);
    g_callSerial.fetch_add(1, std::memory_order_release);
}

void DisarmWatchdog() {
    if (--g_callDepth > 0) return;
    g_callSerial.fetch_add(1, std::memory_order_release);
}

void PublishHostWork(int64_t since, int64_t total) {
    if (g_callDepth != 1) return;  // only the outermost call is watched
    g_hostCpuNs.store(total);
    g_hostSinceNs.store(since);
}

}  // namespace detail

namespace detail {
namespace {

// Writes the record's text whole into a new file beside its place, named as a
// safe write names its temporary, so that the start's sweep removes one a
// kill left behind. Empty on success, else why not.
std::string PrepareRecord(int folder, const std::string& text) {
    const uint64_t seed = uint64_t(platform::MonotonicNs());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int fd = -1;
    for (uint64_t attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        uint64_t bits = (seed + attempt * 0x9e3779b97f4a7c15ull) * 0xbf58476d1ce4e5b9ull;
        char suffix[7];
        for (char& c : suffix) c = kLetters[(bits >>= 6) % 62];
        suffix[6] = '\0';
        snprintf(g_pendingName, sizeof g_pendingName, "%s.tmp%s", g_recordName, suffix);
        fd = openat(folder, g_pendingName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return strerror(errno);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    int error = done == text.size() ? 0 : (errno ? errno : ENOSPC);
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error) return std::string();
    unlinkat(folder, g_pendingName, 0);
    return strerror(error);
}

}  // namespace
}  // namespace detail

void OpenThemeRecord(const std::string& programFolder, const char* recordName, const std::string& folder,
                     const std::string& display) {
    using namespace detail;
    CloseThemeRecord();
    snprintf(g_recordName, sizeof g_recordName, "%s", recordName);
    snprintf(g_themeName, sizeof g_themeName, "%s", display.c_str());
    g_notPrepared[0] = '\0';
    g_placing.store(0);
    OpenLog(true);
    const int fd = open(platform::HostPath(programFolder.c_str()).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    std::string failure = fd < 0 ? strerror(errno) : PrepareRecord(fd, folder + "\r\n");
    if (failure.empty()) {
        g_pending.store(true);
    } else {
        snprintf(g_notPrepared, sizeof g_notPrepared, "it could not be written when the theme loaded: %s",
                 failure.c_str());
        g_Log.PrintBold("red", "couldn't write %s for theme (%s): %s; should the theme end the game, it could not be "
                        "left out at the next start", recordName, display.c_str(), failure.c_str());
    }
    g_folderFd.store(fd);
}

void CloseThemeRecord() {
    using namespace detail;
    const int fd = g_folderFd.exchange(-1);
    if (fd >= 0 && g_pending.exchange(false)) unlinkat(fd, g_pendingName, 0);
    if (fd >= 0) close(fd);
}

ThemeCode::ThemeCode(ThemePhase phase) : m_outer(static_cast<ThemePhase>(detail::g_phase.exchange(static_cast<int>(phase)))) {}

ThemeCode::~ThemeCode() { detail::g_phase.store(static_cast<int>(m_outer)); }

}  // namespace sandbox

namespace sandboxhooks {
void SetWatchdogGrace(double seconds) { sandbox::detail::g_graceNs.store(static_cast<int64_t>(seconds * 1e9)); }
void StartWatchdogInForkedChild() { sandbox::detail::SpawnWatch(); }
void SetBlockedCallBound(double seconds) {
    sandbox::detail::g_blockedBoundNs.store(static_cast<int64_t>(seconds * 1e9));
}
void SeeThreadsAs(ThreadView (*view)()) { sandbox::detail::g_threadView.store(view); }
uint64_t WatchdogLooks() { return sandbox::detail::g_looks.load(); }
}  // namespace sandboxhooks
