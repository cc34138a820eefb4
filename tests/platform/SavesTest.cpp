// What the layer tells the program about saves: failed safe writes with the
// file and the reason, leftovers of interrupted ones, and the home folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform.h>
#include <win32.h>

#include <cerrno>
#include <string>

#include "ScopedEnv.h"
#include "support/TestUtil.h"

namespace {

// Each failing save is recorded once, with its file and a reason, whichever
// writer failed; the old file stays as it was.
TEST(Saves, FailedWritesAreRecordedWithFileAndReason) {
    testutil::TempDir dir;
    const std::string readOnly = dir.file("config.ini");
    testutil::WriteFile(readOnly, "[game]\r\nframe_type=1\r\n");
    // Read-only, so both writers fail with EACCES on it, while its content must stay as written.
    chmod(readOnly.c_str(), 0444);
    struct Case {
        const char* name;
        std::string file;
        // The lambdas capture nothing, so each converts to this plain function pointer.
        bool (*save)(const std::string& file);
        int error;
    } cases[] = {
        {"safe write, read-only file", readOnly,
         [](const std::string& f) { return platform::WriteFileSafely(f, "new"); }, EACCES},
        {"safe write, missing folder", dir.file("missing/highscores.dat"),
         [](const std::string& f) { return platform::WriteFileSafely(f, "new"); }, ENOENT},
        {"profile write, read-only file", readOnly,
         [](const std::string& f) { return WritePrivateProfileStringA("game", "frame_type", "0", f.c_str()) != 0; },
         EACCES},
    };
    // Drains anything recorded earlier, so each case sees only its own failure.
    platform::TakeWriteFailures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.save(c.file));
        const std::vector<platform::WriteFailure> failures = platform::TakeWriteFailures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].hostPath, c.file);
        EXPECT_EQ(failures[0].error, c.error);
        // Taking the list empties it.
        EXPECT_TRUE(platform::TakeWriteFailures().empty());
    }
    EXPECT_EQ(testutil::ReadFile(readOnly), "[game]\r\nframe_type=1\r\n");
    // A successful write records nothing.
    EXPECT_TRUE(platform::WriteFileSafely(dir.file("fine.ini"), "x"));
    EXPECT_TRUE(platform::TakeWriteFailures().empty());
    // Nobody asking: the list keeps the latest few.
    for (int i = 0; i < 40; ++i) platform::WriteFileSafely(readOnly, std::to_string(i));
    // Forty failures with no one taking them leave exactly kMaxWriteFailures entries, so this
    // check holds only while that limit is at most 40.
    EXPECT_EQ(platform::TakeWriteFailures().size(), platform::kMaxWriteFailures);
}

TEST(Saves, LeftoversOfInterruptedSavesAreRemoved) {
    testutil::TempDir dir;
    // Removed: the file's name plus .tmp, with or without a trailing suffix. Kept: the file
    // itself, other endings and other base names.
    const char* const removed[] = {"config.ini.tmpAb12Cd", "config.ini.tmp"};
    const char* const kept[] = {"config.ini", "config.ini.bad", "xconfig.ini.tmp1", "playlist.ini.tmpAAAAAA"};
    for (const char* name : removed) testutil::WriteFile(dir.file(name), "half");
    for (const char* name : kept) testutil::WriteFile(dir.file(name), "whole");
    // A folder whose name matches is left alone; only files are removed.
    mkdir(dir.file("config.ini.tmpdir").c_str(), 0755);
    // Returns how many leftovers it removed.
    EXPECT_EQ(platform::RemoveSafeWriteLeftovers(dir.file("config.ini")), 2);
    for (const char* name : removed) EXPECT_FALSE(testutil::FileExists(dir.file(name))) << name;
    for (const char* name : kept) EXPECT_TRUE(testutil::FileExists(dir.file(name))) << name;
    EXPECT_TRUE(testutil::FileExists(dir.file("config.ini.tmpdir")));
    // Pattern characters in the name are the name's own.
    testutil::WriteFile(dir.file("a.tmp1"), "other");
    // A name of * is taken literally, not as a wildcard, so a.tmp1 survives.
    EXPECT_EQ(platform::RemoveSafeWriteLeftovers(dir.file("*")), 0);
    EXPECT_TRUE(testutil::FileExists(dir.file("a.tmp1")));
}

// A folder's sweep takes the temporary of any file's safe write, nothing else.
TEST(Saves, EveryLeftoverOfAFolderIsRemoved) {
    testutil::TempDir dir;
    const char* const removed[] = {"theme_loading.txt.tmpQ1w2E3", "playlist.ini.tmpAAAAAA", "a.tmp0a1B2c"};
    // The kept names show the rule the removed ones follow: exactly six letters or digits after
    // .tmp, and a nonempty name before it.
    const char* const kept[] = {"theme_loading.txt", "readme.tmp1", "notes.tmpABCDE", "x.tmpABCDE!", ".tmpABCDEF"};
    for (const char* name : removed) testutil::WriteFile(dir.file(name), "half");
    for (const char* name : kept) testutil::WriteFile(dir.file(name), "whole");
    mkdir(dir.file("sub.tmpABCDEF").c_str(), 0755);
    // Returns a collection of what it removed, three entries here.
    EXPECT_EQ(platform::RemoveSafeWriteLeftoversIn(dir.path()).size(), 3u);
    for (const char* name : removed) EXPECT_FALSE(testutil::FileExists(dir.file(name))) << name;
    for (const char* name : kept) EXPECT_TRUE(testutil::FileExists(dir.file(name))) << name;
    EXPECT_TRUE(testutil::FileExists(dir.file("sub.tmpABCDEF")));
}

TEST(Saves, HomeFolderComesFromHomeElseThePasswordDatabase) {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    testutil::TempDir dir;
    // Runs from a temporary folder, so a fallback to the current folder would show up as a
    // mismatch.
    testutil::ScopedCwd cwd(dir.path());
    struct Case {
        const char* home;
        std::string expected;
    } cases[] = {{"/somewhere/else", "/somewhere/else"}, {"", user->pw_dir}, {nullptr, user->pw_dir}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::HomeFolder(), c.expected);
    }
    // The registry follows it, never the current folder.
    ScopedEnv home("HOME", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // With HOME, XDG_CONFIG_HOME and the registry's own variable all unset, the default path comes
    // only from the password database's home.
    ScopedEnv registry("KOLVAR_REGISTRY", nullptr);
    const std::string testStore = platform::RegistryFile();
    // An empty path drops the test store, so RegistryFile gives its default.
    platform::SetRegistryFile("");
    EXPECT_EQ(platform::RegistryFile(), std::string(user->pw_dir) + "/.config/kolvar/registry.ini");
    // Puts the test store back for later tests.
    platform::SetRegistryFile(testStore);
}

}  // namespace
