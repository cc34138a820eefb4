// Theme archive installation through the unzip module, with the module swapped
// for variants of itself to try the version and entry-point checks.
#include <gtest/gtest.h>

#include "launcher/ThemeArchive.h"

#include <win32.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/LogCapture.h"
#include "support/TestUtil.h"
#include "support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary game folder holding an empty themes folder, and the log text is
// captured so tests can search what the unzip path reported.
class ThemeArchive : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(m_game.file("themes")); }
    // The module-variant test sets this variable inside its loop, so clearing it here as well
    // stops an assertion that aborts mid-loop from leaving arch.dll marked missing for later
    // tests.
    void TearDown() override { unsetenv("KOLVAR_MISSING_MODULES"); }

    // The target as the launcher forms it: the program folder, "\" and "themes".
    bool Install() {
        std::string archive = m_game.file("new.kvr");
        // The target is joined by hand with a backslash instead of through file(), so UnzipArchive
        // sees the separator the launcher passes.
        std::string target = m_game.path() + "\\themes";
        return UnzipArchive(archive, target);
    }
    std::string Themes(const std::string& name) const { return m_game.file("themes/" + name); }

    testutil::TempDir m_game;
    testutil::LogCapture m_log;
};

TEST_F(ThemeArchive, InstallsAPasswordProtectedThemeOverExistingFiles) {
    fs::create_directories(Themes("dusk"));
    testutil::WriteFile(Themes("dusk/info.ini"), "[general]\nname=Old Dusk\n");
    ASSERT_TRUE(testutil::MakeZip(m_game.file("new.kvr"),
                                  {{"dusk/info.ini", "[general]\nname=Dusk\n"}, {"dusk/simple/a.txt", "a"}},
                                  kThemeArchivePassword));
    ASSERT_TRUE(Install());
    // Install's true only says the archive was handled; a UnzipLastResult of 0 shows the library
    // reported no error, and the failing-unpack test tells the two apart.
    EXPECT_EQ(UnzipLastResult(), 0);
    EXPECT_EQ(testutil::ReadFile(Themes("dusk/info.ini")), "[general]\nname=Dusk\n");
    EXPECT_EQ(testutil::ReadFile(Themes("dusk/simple/a.txt")), "a");
}

TEST_F(ThemeArchive, TopLevelFilesLandInTheThemesFolderItself) {
    ASSERT_TRUE(testutil::MakeZip(m_game.file("new.kvr"), {{"info.ini", "[general]\nname=Loose\n"}},
                                  kThemeArchivePassword));
    ASSERT_TRUE(Install());
    EXPECT_TRUE(testutil::FileExists(Themes("info.ini")));
    // An entry with no folder part lands directly in themes, and no directory is created for it.
    for (const auto& e : fs::directory_iterator(m_game.file("themes"))) EXPECT_FALSE(e.is_directory());
}

TEST_F(ThemeArchive, UsesOnlyALibraryItCanTrust) {
    struct Case {
        const char* variant;  // folder of a module variant; "" with the module marked missing
        const char* logged;   // nullptr: trusted, the theme is installed
    } cases[] = {{"", "Cannot find arch.DLL. The Dll must be in the application directory"},
                 {"wrong-version", "arch.DLL has the wrong version number."},
                 {"wrong-company", "arch.DLL has the wrong version number."},
                 {"no-version", "arch.DLL has the wrong version number."},
                 {"no-entry", "Could not load arch.DLL"},
                 {"upper-company", nullptr}};  // the company name compares ignoring case
    // One archive serves every case, so the trusted case must stay last: once it installs t, the
    // absence check below would fail for any case after it.
    ASSERT_TRUE(testutil::MakeZip(m_game.file("new.kvr"), {{"t/info.ini", "x"}}, kThemeArchivePassword));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // Module variants live in modules below the working directory the pass starts in, and the
        // path is formed before ScopedCwd moves into it.
        std::string folder = fs::current_path().string() + "/modules/" + c.variant;
        // The empty variant has no folder: the module is marked missing through the environment,
        // and the working directory becomes the game folder instead.
        if (!*c.variant) setenv("KOLVAR_MISSING_MODULES", "arch.dll", 1);
        testutil::ScopedCwd cwd(*c.variant ? folder : m_game.path());
        EXPECT_EQ(Install(), c.logged == nullptr);
        unsetenv("KOLVAR_MISSING_MODULES");
        if (c.logged) {
            EXPECT_NE(m_log.Text().find(c.logged), std::string::npos);
        }
        EXPECT_EQ(fs::exists(Themes("t")), c.logged == nullptr);
    }
}

TEST_F(ThemeArchive, AFailedUnpackingStillCountsAsInstalledAndIsLogged) {
    // The placeholder qqqevil and ../evil are both seven characters long, and the large entry
    // comes first, so it is reached before the refused one.
    ASSERT_TRUE(testutil::MakeZip(m_game.file("new.kvr"), {{"t/a.txt", std::string(9000, 'a')}, {"qqqevil", "e"}},
                                  kThemeArchivePassword));
    testutil::RenameZipEntry(m_game.file("new.kvr"), "qqqevil", "../evil");
    EXPECT_TRUE(Install());
    EXPECT_NE(UnzipLastResult(), 0);
    // This is where ../evil would resolve from the themes folder, one level up.
    EXPECT_FALSE(fs::exists(m_game.file("evil")));
    // t/a.txt precedes the refused entry yet is absent too: a failure leaves nothing of the
    // archive behind, not only the bad entry.
    EXPECT_FALSE(fs::exists(Themes("t")));
    EXPECT_NE(m_log.Text().find("../evil"), std::string::npos);

    std::string whole = testutil::ReadFile(m_game.file("new.kvr"));
    // Cutting the last 40 bytes damages the end of the archive, the second way unpacking can fail.
    testutil::WriteFile(m_game.file("new.kvr"), whole.substr(0, whole.size() - 40));
    EXPECT_TRUE(Install());
    EXPECT_NE(UnzipLastResult(), 0);
    EXPECT_FALSE(fs::exists(Themes("t")));
    EXPECT_NE(m_log.Text().find("Error unzipping"), std::string::npos);
}

// The buffer is one byte longer than the size given and prefilled with '#'. The callback may write
// at most size bytes, terminator included, so the text is the password's first size-1 characters
// and buffer[size] stays '#'. With size 1 only the terminator fits and the text is empty.
TEST(UnzipCallbacks, PasswordNeverOverrunsTheBuffer) {
    for (int size : {1, 5, 16, 17, 80}) {
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
        EXPECT_EQ(UnzipPasswordCallback(buffer.data(), size, "", "x"), 0);
        EXPECT_EQ(std::string(buffer.data()), std::string(kThemeArchivePassword).substr(0, size - 1)) << size;
        EXPECT_EQ(buffer[size], '#') << size;
    }
}

}  // namespace
