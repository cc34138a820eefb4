/*
 * Tests the shell functions of the platform layer: ShellExecuteA opening files, shortcuts, URLs
 * and programs, and the Windows folder that GetWindowsDirectoryA and SHGetFolderPathA report. With
 * the log variable set, each ShellExecuteA call appends a tab-separated line to that file, and the
 * first test reads the file back. Success is a return code above 32, as in Windows.
 */
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/TestUtil.h"
#include "tests/platform/ScopedEnv.h"

namespace {

// ShellExecuteA returns its result code in an HINSTANCE; as an integer it can be compared with 32
// and the SE_ERR constants.
intptr_t Code(HINSTANCE h) { return reinterpret_cast<intptr_t>(h); }

class ShellTest : public ::testing::Test {
protected:
    // The log variable is cleared before and after each test, so a value left behind cannot make a
    // later test write a log.
    void SetUp() override { unsetenv("KOLVAR_SHELL_LOG"); }
    void TearDown() override { unsetenv("KOLVAR_SHELL_LOG"); }
    testutil::TempDir dir;
};

TEST_F(ShellTest, RecordsCallsAndResolvesTargets) {
    testutil::ScopedCwd cwd(dir.path());
    testutil::WriteFile(dir.file("page.html"), "<html></html>");
    testutil::WriteFile(dir.file("more.url"), "[InternetShortcut]\r\nURL=file:///somewhere/more.html\r\n");
    setenv("KOLVAR_SHELL_LOG", dir.file("shell.log").c_str(), 1);

    // The name differs in case from page.html on disk; the log below shows it resolved to the real
    // file, with the show flag 0 kept as given.
    EXPECT_GT(Code(ShellExecuteA(nullptr, "open", "PAGE.html", nullptr, nullptr, 0)), 32);
    EXPECT_GT(Code(ShellExecuteA(nullptr, "open", "more.url", nullptr, nullptr, 1)), 32);
    EXPECT_GT(Code(ShellExecuteA(nullptr, nullptr, "http://example.invalid/x", nullptr, nullptr, 1)), 32);
    // A missing file gives SE_ERR_FNF, yet the call is still logged, as the last check shows.
    EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", "missing.html", nullptr, nullptr, 1)), SE_ERR_FNF);

    std::string log = testutil::ReadFile(dir.file("shell.log"));
    // As these lines show, a log line holds the verb, the file, the parameters, the folder, the
    // resolved target and the show flag; null parameters and folder leave two tabs side by side.
    EXPECT_NE(log.find("open\tPAGE.html\t\t\t" + dir.file("page.html") + "\t0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("open\tmore.url\t\t\tfile:///somewhere/more.html\t1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\thttp://example.invalid/x\t1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.html"), std::string::npos) << log;
}

TEST_F(ShellTest, StartsAProgramWithItsParametersInItsFolder) {
    std::string prog = dir.file("tool.exe");
    // The program answers through a FIFO: the read below ends when it has written and closed it.
    testutil::WriteFile(prog, "#!/bin/sh\n{ pwd; echo \"$1 $2\"; } > out.fifo\n");
    chmod(prog.c_str(), 0755);
    // Opening a FIFO for reading blocks until a writer opens it, so ReadFile below waits for the
    // script to run.
    ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);

    // The folder argument becomes the program's working directory, and "one two" arrives as $1 and
    // $2, which the script echoes back.
    ASSERT_GT(Code(ShellExecuteA(nullptr, "open", prog.c_str(), "one two", dir.path().c_str(), 1)), 32);
    EXPECT_EQ(testutil::ReadFile(dir.file("out.fifo")), dir.path() + "\none two\n");
}

TEST_F(ShellTest, RefusesOtherVerbs) {
    testutil::WriteFile(dir.file("a.txt"), "x");
    // Any verb but "open" is refused with SE_ERR_NOASSOC, even for a file that exists.
    EXPECT_EQ(Code(ShellExecuteA(nullptr, "print", dir.file("a.txt").c_str(), nullptr, nullptr, 1)), SE_ERR_NOASSOC);
}

// The system programs live in the game folder's "windows", wherever the game was started from.
TEST_F(ShellTest, WindowsFolderIsInTheGameFolderForEveryCaller) {
    testutil::TempDir elsewhere;
    std::string windows, shell;
    UINT needed = 0;
    {
        ScopedEnv game("KOLVAR_GAME_DIR", dir.path().c_str());
        // Moving the working directory elsewhere shows that the result follows the game folder and
        // not the current directory.
        testutil::ScopedCwd cwd(elsewhere.path());
        char buf[MAX_PATH] = "";
        if (GetWindowsDirectoryA(buf, sizeof buf)) windows = buf;
        char small[4];
        // Four bytes cannot hold the path, so the return value is the needed size including the
        // terminating null, checked below.
        needed = GetWindowsDirectoryA(small, sizeof small);
        if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_WINDOWS, nullptr, 0, buf))) shell = buf;
    }
    EXPECT_EQ(windows, dir.path() + "/windows");
    EXPECT_EQ(shell, windows);
    EXPECT_EQ(needed, windows.size() + 1);  // a short buffer is told the size it needs
}

}  // namespace
