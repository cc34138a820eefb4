// The record that leaves a theme out at the next start is whole, or the game's
// last line says it is not: written beside its place when the theme loads,
// only renamed into place when the theme ends the game. And the watchdog takes
// only a main thread asleep in the kernel for a blocked one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <lua.hpp>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <platform.h>

#include "app/ThemeManager.h"
#include "engine/Script.h"
#include "engine/sandbox/Sandbox.h"
#include "sandboxhooks.h"
#include "tests/app/ThemeTestEnv.h"

namespace themetest {
namespace {

// Runs body in a child of its own, with a watchdog of its own (unless it must
// stay one thread) and its standard error in errFile (when given); the child's wait status.
int InChild(const std::function<void()>& body, const std::string& errFile = std::string(), bool watchdog = true) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);  // a child the last line missed ends anyway, and the test fails
        if (!errFile.empty()) {
            const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDERR_FILENO);
        }
        if (watchdog) sandboxhooks::StartWatchdogInForkedChild();
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Waits (on the calling thread, asleep) until the watchdog has looked that many more times.
void WaitForLooks(uint64_t looks) {
    const uint64_t until = sandboxhooks::WatchdogLooks() + looks;
    while (sandboxhooks::WatchdogLooks() < until) {
        const timespec nap{0, 1'000'000};
        nanosleep(&nap, nullptr);
    }
}

bool EndedByTheWatchdog(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 1; }
// The sanitizers' own handler may end it instead of the signal.
bool EndedBySignal(int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }

volatile bool g_deepEnough = false;

int Deep(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_deepEnough) return frame[0];
    return Deep(depth + 1) + frame[0];
}

int Spin(lua_State*) {
    volatile unsigned turns = 0;
    for (;;) turns = turns + 1;
}
int Crash(lua_State*) { return raise(SIGSEGV); }
int Kill(lua_State*) { return raise(SIGKILL); }
int Overflow(lua_State*) {
    // The test's own stack may have grown already: its limit is what it holds now and a little.
    const rlimit small{1 << 20, RLIM_INFINITY};
    setrlimit(RLIMIT_STACK, &small);
    return Deep(0);
}

class ThemeRecordTest : public ThemeEnv {
protected:
    void SetUp() override {
        ThemeEnv::SetUp();
        // The watchdog and the handlers are there before a child is made, as in the game.
        lua_State* L = script::OpenState(sandbox::Libraries::BaseMath, sandbox::Budget::General);
        sandbox::CloseState(L);
    }
    void TearDown() override {
        sandboxhooks::OnHostWork(nullptr);
        ThemeEnv::TearDown();
    }
};

// What the program folder is, and what happens to it during play.
enum class Folder { Plain, Full, ReadOnly };
enum class During { Nothing, Fifo, Folder, Fill, ReadOnly };

// Puts a small file system of its own at path, for this process only (which
// must be one thread), read-only when asked. False when the system allows no
// mount namespace.
bool MountOwnFolder(const std::string& path, bool readOnly) {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        testutil::WriteFile("/proc/self/setgroups", "deny");
        testutil::WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("none", path.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    return !readOnly || mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Fills the folder's file system to the last byte.
void Fill(const std::string& folder) {
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
    close(fd);
}

// A theme ends the game in theme code, however its folder stands: the record
// is the theme's folder, whole, or the last line (in the log and on standard
// error) says the theme could not be recorded and why. Seen at the load, a
// record that cannot be written is logged then. A kill leaves only the record
// written at the load, which the start's sweep removes.
TEST_F(ThemeRecordTest, TheRecordIsWholeOrTheLastLineSaysWhyNot) {
    struct Case {
        const char* what;
        Folder folder;
        During during;
        lua_CFunction end;
        const char* failure;  // why the record is not there, or null when it is
    };
    const Case cases[] = {
        {"a FIFO in its place", Folder::Plain, During::Fifo, Crash, nullptr},
        {"a folder in its place", Folder::Plain, During::Folder, Spin, "Is a directory"},
        {"a stack overflow", Folder::Plain, During::Nothing, Overflow, nullptr},
        {"a disk full at the load", Folder::Full, During::Nothing, Crash, "No space left on device"},
        {"a disk that fills during play", Folder::Plain, During::Fill, Spin, nullptr},
        {"a read-only folder at the load", Folder::ReadOnly, During::Nothing, Spin, "Read-only file system"},
        {"a folder made read-only during play", Folder::Plain, During::ReadOnly, Crash, "Read-only file system"},
        {"a kill", Folder::Plain, During::Nothing, Kill, nullptr},
    };
    const std::string program = m_dir.file("program");
    const std::string record = program + "/" + kThemeEndedRecord;
    const std::string errors = m_dir.file("stderr.txt");
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(program);
        std::filesystem::create_directories(program);
        MarkLog();
        // The child keeps its own file system: it tells what it left through a file outside it.
        const std::string left = m_dir.file("left.txt");
        std::filesystem::remove(left);
        const bool own = c.folder != Folder::Plain || c.during == During::Fill || c.during == During::ReadOnly;
        const int status = InChild([&] {
            if (own && !MountOwnFolder(program, c.folder == Folder::ReadOnly)) _exit(77);
            if (c.folder == Folder::Full) Fill(program);
            const int ended = InChild([&] {
                lua_State* L = script::OpenState(sandbox::Libraries::BaseMath, sandbox::Budget::ThemeDraw, "", "theme (Hang)");
                sandbox::OpenThemeRecord(program, kThemeEndedRecord, "hang", "Hang");
                if (c.during == During::Fifo) mkfifo(record.c_str(), 0644);
                if (c.during == During::Folder) mkdir(record.c_str(), 0755);
                if (c.during == During::Fill) Fill(program);
                if (c.during == During::ReadOnly) mount(nullptr, program.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
                sandboxhooks::SetWatchdogGrace(0.05);
                sandbox::ThemeCode code(sandbox::ThemePhase::Drawing);
                lua_register(L, "finish", c.end);
                sandbox::CallScope scope(L);
                luaL_dostring(L, "finish()");
            }, errors);
            struct stat st {};
            const std::string kind = lstat(record.c_str(), &st) != 0 ? "none"
                                     : S_ISREG(st.st_mode)          ? testutil::ReadFile(record)
                                                                    : "not a file";
            const size_t swept = platform::RemoveSafeWriteLeftoversIn(program).size();
            testutil::WriteFile(left, std::to_string(ended) + "\n" + std::to_string(swept) + "\n" + kind);
        }, std::string(), false);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            skipped += std::string(skipped.empty() ? "" : ", ") + c.what;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string report = testutil::ReadFile(left);
        const int ended = std::stoi(report);
        const size_t swept = std::stoul(report.substr(report.find('\n') + 1));
        const std::string kind = report.substr(report.find('\n', report.find('\n') + 1) + 1);

        if (c.end == Kill) {
            EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL) << ended;
            EXPECT_EQ(kind, "none");
            EXPECT_EQ(swept, 1u) << "the record written at the load is a safe write's temporary";
            continue;
        }
        EXPECT_TRUE(c.end == Spin ? EndedByTheWatchdog(ended) : EndedBySignal(ended)) << ended;
        if (!c.failure) {
            EXPECT_EQ(kind, "hang\r\n") << "the folder, not the display name";
            EXPECT_EQ(swept, 0u) << "renamed into place, nothing is left beside it";
        } else {
            EXPECT_NE(kind, "hang\r\n");
        }
        const std::string said = c.failure ? std::string("the theme could not be recorded (") : "the next start leaves that theme out";
        int lines = 0;
        for (const auto& e : LogSince())
            lines += e.bold && e.colour == "red" && e.text.find("theme (Hang)") != std::string::npos &&
                     e.text.find(said) != std::string::npos &&
                     (!c.failure || e.text.find(c.failure) != std::string::npos);
        EXPECT_EQ(lines, 1);
        EXPECT_NE(testutil::ReadFile(errors).find(said), std::string::npos);
        const bool atLoad = c.folder != Folder::Plain;
        EXPECT_EQ(CountSince("couldn't write theme_ended.txt for theme (Hang)"), atLoad ? 1 : 0);
    }
    if (!skipped.empty()) GTEST_SKIP() << "no mount namespace here for: " << skipped;
}

// The watchdog's view for the next case, and what it sees of the main thread's clock.
sandboxhooks::ThreadView g_view;
bool g_clockMoves = false;
sandboxhooks::ThreadView View() {
    sandboxhooks::ThreadView view = g_view;
    view.mainCpuNs = g_clockMoves ? static_cast<int64_t>(sandboxhooks::WatchdogLooks()) * 1000 : 0;
    return view;
}

// The blocked count grows only while the main thread sleeps in the kernel, its
// CPU clock stands still and no other thread runs or waits for a core (the
// driver's drawing threads it waits on, starved): such a call ends the game
// past its bound, any other goes on however long it takes.
TEST_F(ThemeRecordTest, OnlyACallAsleepInTheKernelIsBlocked) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's run of the whole suite starves the child's watchdog; the plain pass runs it.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    struct Case {
        const char* what;
        char main;
        bool clockMoves;
        const char* others;
        bool ended;
    };
    const Case cases[] = {
        {"asleep", 'S', false, "", true},
        {"asleep in a disk wait, the others asleep", 'D', false, "SS", true},
        {"waiting for a core", 'R', false, "", false},
        {"asleep between pieces of work", 'S', true, "", false},
        {"waiting on starved drawing threads", 'S', false, "SRR", false},
        {"stopped", 'T', false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_view = {c.main, 0, c.others};
        g_clockMoves = c.clockMoves;
        const std::string errors = m_dir.file("stderr.txt");
        const int status = InChild([] {
            sandboxhooks::SeeThreadsAs(View);
            sandboxhooks::SetBlockedCallBound(0.3);
            lua_State* L = script::OpenState(sandbox::Libraries::BaseMath, sandbox::Budget::General, "", "theme (Hang)");
            sandbox::CallScope scope(L);
            WaitForLooks(8);  // past twice the bound
        }, errors);
        EXPECT_EQ(EndedByTheWatchdog(status), c.ended) << status;
        EXPECT_EQ(testutil::ReadFile(errors).find("it was blocked") != std::string::npos, c.ended);
    }
}

// A loader kept busy past the blocked bound runs (state R): the theme loads.
// One asleep in the kernel ends the game within the bound, and the theme is recorded.
TEST_F(ThemeRecordTest, ABusyLoaderLoadsOneAsleepInTheKernelEndsTheGame) {
    MakeTheme("loader", "Loader", "ext_LoadTexture('sky.png')\nfunction game_BackgroundInit() end\n");
    WritePng(m_dir.file("themes/loader/sky.png"), 8, 8);
    for (const bool asleep : {false, true}) {
        SCOPED_TRACE(asleep ? "asleep" : "busy");
        std::filesystem::remove(m_dir.file(kThemeEndedRecord));
        MarkLog();
        const int status = InChild([&] {
            int never[2];
            if (pipe(never) != 0) _exit(3);
            sandboxhooks::SetBlockedCallBound(0.3);
            sandboxhooks::OnHostWork([&] {
                if (asleep) {
                    char byte;
                    (void)!read(never[0], &byte, 1);
                }
                const uint64_t until = sandboxhooks::WatchdogLooks() + 10;
                while (sandboxhooks::WatchdogLooks() < until) {
                }
            });
            _exit(CThemeManager::GetInstance()->LoadTheme("Loader", false) ? 0 : 2);
        });
        EXPECT_EQ(EndedByTheWatchdog(status), asleep) << status;
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, !asleep) << status;
        EXPECT_EQ(CountSince("theme (Loader) did not end its script call while loading: it was blocked"), asleep ? 1 : 0);
        EXPECT_EQ(testutil::FileExists(m_dir.file(kThemeEndedRecord)), asleep);
        if (asleep) {
            EXPECT_EQ(testutil::ReadFile(m_dir.file(kThemeEndedRecord)), "loader\r\n");
        }
    }
}

}  // namespace
}  // namespace themetest
