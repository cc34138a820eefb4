/*
 * Exercises the process side of the platform layer: Windows quoting in command-line splitting,
 * CreateProcessA starting a shell script through a backslashed path with spaces, a per-folder lock
 * held by one process at a time, and EmptyWorkingSet handing freed heap pages back. The lock test
 * forks a holder and a contender and orders them through a pipe, so the test process never takes a
 * lock itself.
 */
#include <gtest/gtest.h>

#include <platform_paths.h>
#include <psapi.h>
#include <winbase.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestUtil.h"

namespace {

TEST(SplitCommandLine, FollowsWindowsQuotingRules) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a  ", {"prog", "a"}},
        {"\"C:\\Program Files\\x.exe\" -t", {"C:\\Program Files\\x.exe", "-t"}},
        {"prog C:\\dir\\file.txt", {"prog", "C:\\dir\\file.txt"}},  // lone backslashes stay
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\"b", {"prog", "a\"b"}},           // odd backslashes escape the quote
        {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},  // even ones halve and the quote closes
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},       // a doubled quote inside quotes
        {"prog \"\"", {"prog", ""}},
        {"c:\\a\\b\"c", {"c:\\a\\b\"c"}},  // the program name has no escapes
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

// Each test gets a fresh temporary folder holding an executable shell script, plus an OUT variable
// that points at the script's output file.
class CreateProcess : public ::testing::Test {
protected:
    // A script in a folder whose name has a space: it writes its arguments, one a line.
    void SetUp() override {
        std::filesystem::create_directories(m_tmp.file("my tools"));
        m_script = m_tmp.file("my tools/Echo.exe");
        // Exit code 7 lets the test tell the script's own exit apart from a zero default.
        testutil::WriteFile(m_script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$OUT\"\nexit 7\n");
        // owner_all adds execute permission, so the script can be started.
        std::filesystem::permissions(m_script, std::filesystem::perms::owner_all);
        setenv("OUT", m_tmp.file("out.txt").c_str(), 1);
    }
    // Takes the line by value because CreateProcessA needs a writable buffer, and &line[0] gives
    // one.
    BOOL Run(std::string line, PROCESS_INFORMATION& info) {
        STARTUPINFOA start{};
        start.cb = sizeof start;
        return CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info);
    }
    testutil::TempDir m_tmp;
    std::string m_script;
};

TEST_F(CreateProcess, RunsAWindowsPathWithSpacesAndWaits) {
    // Unquoted, in another letter case and with backslashes, as the launcher builds it.
    std::string folder = m_tmp.path();
    // Differs from the real path in letter case and separators, so the lookup must ignore case and
    // accept backslashes. The argument paths reach the script untouched, as the expected output
    // shows.
    std::string line = folder + "\\MY TOOLS\\echo.exe -t " + folder + "\\x.txt \"two words\"";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Run(line, info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(testutil::ReadFile(m_tmp.file("out.txt")), "-t\n" + folder + "\\x.txt\ntwo words\n");
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
    // A handle that is already closed is refused on the second close.
    EXPECT_FALSE(CloseHandle(info.hThread));
}

TEST_F(CreateProcess, MissingProgramFails) {
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(Run(m_tmp.path() + "\\system32\\Dxdiag.exe -t x", info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The wait on info.hProcess must fail, so no usable process handle is left after the failed
    // start.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_FAILED);
}

// Every lock is taken in a child, so this process never holds a folder.
TEST(FolderLock, OneProcessAtATimeUntilTheHolderEndsOrBecomesAnotherProgram) {
    enum class Holder { Running, Killed, Replaced };
    struct Case {
        const char* name;
        Holder holder;
        // What the contender's LockCurrentFolder must return once the holder's case has played
        // out.
        platform::FolderLock second;
    } cases[] = {
        {"holder running", Holder::Running, platform::FolderLock::Busy},
        {"holder killed", Holder::Killed, platform::FolderLock::Held},
        {"holder replaced by a program it started", Holder::Replaced, platform::FolderLock::Held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        int ready[2];
        // O_CLOEXEC makes exec close the holder's write end. In the Replaced case, the resulting
        // end of file tells the parent that the exec has happened.
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            const bool held =
                chdir(dir.path().c_str()) == 0 && platform::LockCurrentFolder() == platform::FolderLock::Held;
            // The holder reports whether it got the lock before doing anything else; if the write
            // fails, it ends with status 1.
            if (write(ready[1], held ? "1" : "0", 1) != 1) _exit(1);
            if (c.holder == Holder::Replaced) execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            // Otherwise the holder waits for a signal and keeps the lock until the parent kills
            // it.
            pause();
            _exit(0);
        }
        // The parent drops its own write end, so read can see end of file once the holder's copy
        // closes.
        close(ready[1]);
        char held = 0;
        // Blocks until the holder has tried the lock, so the second attempt always comes after it.
        ASSERT_EQ(read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, '1');
        if (c.holder == Holder::Killed) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        // The pipe closes when the holder's program is replaced.
        if (c.holder == Holder::Replaced) {
            EXPECT_EQ(read(ready[0], &held, 1), 0);
        }
        close(ready[0]);
        const pid_t second = fork();
        // The contender reports its lock result as its exit status; 100 marks a failed chdir.
        if (second == 0) _exit(chdir(dir.path().c_str()) == 0 ? int(platform::LockCurrentFolder()) : 100);
        int status = 0;
        waitpid(second, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), int(c.second));
        if (c.holder == Holder::Killed) continue;
        // Ends the holder that is still running, or the sleep program that replaced it.
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
}

TEST(EmptyWorkingSet, GivesFreedHeapPagesBackAndKeepsWhatIsInUse) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
#endif
    // 32 MiB in heap blocks, each pinned by a small one after it, so that
    // freeing them gives nothing back by itself.
    constexpr size_t kBlock = 64 << 10, kBlocks = 512;
    std::vector<char*> blocks, pins;
    // 512 blocks of 64 KiB make 32 MiB. Each small pin allocated after a block keeps the heap from
    // shrinking when the blocks are freed.
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(static_cast<char*>(malloc(kBlock)));
        pins.push_back(static_cast<char*>(malloc(64)));
        // Writing the memory makes its pages resident, so they count toward the working set.
        memset(blocks.back(), 1, kBlock);
        memset(pins.back(), 2, 64);
    }
    for (char* block : blocks) free(block);
    PROCESS_MEMORY_COUNTERS before{}, after{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before));
    EXPECT_TRUE(EmptyWorkingSet(GetCurrentProcess()));
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after));
    // At least 16 MiB of the freed 32 MiB must leave the working set.
    EXPECT_GT(before.WorkingSetSize, after.WorkingSetSize + (16u << 20));
    size_t intact = 0;
    // The pins must still hold their fill pattern, so pages in use kept their contents.
    for (char* pin : pins) intact += pin[0] == 2 && pin[63] == 2;
    EXPECT_EQ(intact, kBlocks);
    for (char* pin : pins) free(pin);
    EXPECT_FALSE(EmptyWorkingSet(nullptr));
}

}  // namespace
