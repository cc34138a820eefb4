// The unzip module on hostile and damaged archives: nothing may be written
// outside the target folder, an archive with an unsafe name writes nothing, and
// an entry that fails leaves no half file.
#include <gtest/gtest.h>

#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestUtil.h"
#include "support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// Collects all text the module prints through the print callback; ResetThemes clears it, so each
// case checks only its own messages.
std::string g_Said;
// Returning the full length reports all the text as taken.
int WINAPI Print(LPSTR text, unsigned long length) {
    g_Said.append(text, length);
    return static_cast<int>(length);
}
const char* g_Password = "";
// Copies g_Password into the module's buffer; snprintf cuts it to size and terminates it. Unzip
// sets g_Password before each run.
int WINAPI Password(LPSTR buffer, int size, LPCSTR, LPCSTR) {
    snprintf(buffer, static_cast<size_t>(size), "%s", g_Password);
    return 0;
}

class UnzipModule : public ::testing::Test {
protected:
    // The module is loaded by name and its entry point looked up; an ASSERT failing here stops the
    // test before any unzip call.
    void SetUp() override {
        m_module = LoadLibraryA("arch.DLL");
        ASSERT_NE(m_module, nullptr);
        m_unzip = reinterpret_cast<WIZ_SINGLE_ENTRY_UNZIP>(GetProcAddress(m_module, "Wiz_SingleEntryUnzip"));
        ASSERT_NE(m_unzip, nullptr);
        ResetThemes();
    }
    void TearDown() override {
        if (m_module) FreeLibrary(m_module);
    }

    std::string Archive() const { return m_tmp.file("archive.zip"); }
    std::string Themes() const { return m_tmp.file("game/themes"); }
    // Removes and recreates the empty themes folder and clears the printed text, so each case of a
    // loop starts from nothing.
    void ResetThemes() {
        fs::remove_all(Themes());
        fs::create_directories(Themes());
        g_Said.clear();
    }

    // Runs one extraction of Archive() into Themes() and returns the module's status code.
    int Unzip(const char* password = "") {
        g_Password = password;
        DCL options{};
        options.ndflag = 1;
        options.noflag = 1;
        // The DCL fields take non-const char pointers, so the paths are copied into local strings
        // that live until m_unzip returns.
        std::string archive = Archive(), target = Themes();
        options.lpszZipFN = &archive[0];
        options.lpszExtractDir = &target[0];
        USERFUNCTIONS callbacks{};
        callbacks.print = Print;
        callbacks.password = Password;
        // Zero counts and null name lists: no include or exclude lists are passed.
        return m_unzip(0, nullptr, 0, nullptr, &options, &callbacks);
    }

    // Every file of the temporary tree outside the themes folder and the archive.
    std::vector<std::string> StrayFiles() const { return testutil::StrayFiles(m_tmp.path(), Archive(), Themes()); }
    std::vector<std::string> FilesBelowThemes() const { return testutil::FilesBelow(Themes()); }

    // Temporary tree holding the archive and game/themes; StrayFiles looks for anything else
    // written into it.
    testutil::TempDir m_tmp;
    HMODULE m_module = nullptr;
    WIZ_SINGLE_ENTRY_UNZIP m_unzip = nullptr;
};

TEST_F(UnzipModule, RefusesHostileNamesAndThenWritesNothing) {
    // The archive is built with the stored name, which is exactly as long as the hostile one;
    // RenameZipEntry then puts the hostile name in its place.
    struct Case {
        const char* stored;
        const char* hostile;
    } cases[] = {{"qqqevil", "../evil"},
                 {"qqqevil", "..\\evil"},
                 {"Xabs/path", "/abs/path"},
                 {"a/qq/qq/evil", "a/../../evil"},
                 {"theme/aXb.txt", "theme/a\nb.txt"},
                 {"theme/aXb.txt", "theme/a\x7f" "b.txt"},
                 {"theme/aXb.txt", "theme/a\x1b" "b.txt"},
                 {"theme/Xab.txt", "theme/ ab.txt"},
                 {"theme/abX.txt", "theme/ab.txt "},
                 {"themeX/ab.txt", "theme /ab.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        ResetThemes();
        ASSERT_TRUE(testutil::MakeZip(Archive(), {{"theme/ok.txt", "fine"}, {c.stored, "evil"}}));
        testutil::RenameZipEntry(Archive(), c.stored, c.hostile);

        // The whole archive is refused: ok.txt is not written either, and the status is a warning.
        EXPECT_EQ(Unzip(), PK_WARN);
        EXPECT_EQ(FilesBelowThemes(), std::vector<std::string>{});
        EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
        EXPECT_NE(g_Said.find("refused entry \""), std::string::npos) << g_Said;
        // What it says names the entry without the control characters.
        EXPECT_EQ(std::count_if(g_Said.begin(), g_Said.end(), [](char ch) { return ch != '\n' && (ch < 0x20 || ch == 0x7f); }), 0);
    }
}

TEST_F(UnzipModule, RefusesSymbolicLinksInTheArchiveAndInTheTarget) {
    fs::create_directories(m_tmp.file("outside"));
    testutil::TempDir source;
    fs::create_directories(source.path() + "/theme");
    testutil::WriteFile(source.path() + "/theme/ok.txt", "fine");
    fs::create_symlink(m_tmp.file("outside"), source.path() + "/theme/link");
    // zip -y stores theme/link as a symbolic link and does not follow it; the shell command needs
    // the zip tool on the path.
    ASSERT_EQ(std::system(("cd '" + source.path() + "' && zip -q -r -y '" + Archive() + "' theme").c_str()), 0);
    EXPECT_NE(Unzip(), 0);
    EXPECT_EQ(FilesBelowThemes(), std::vector<std::string>{});
    EXPECT_NE(g_Said.find("\"theme/link\""), std::string::npos) << g_Said;

    // A link already in the target may not be followed by an entry's folder.
    fs::create_symlink(m_tmp.file("outside"), Themes() + "/door");
    // door is a symbolic link in the target, so writing door/evil would land in outside.
    ASSERT_TRUE(testutil::MakeZip(Archive(), {{"door/evil", "evil"}, {"theme/ok2.txt", "fine"}}));
    EXPECT_NE(Unzip(), 0);
    EXPECT_TRUE(fs::is_empty(m_tmp.file("outside")));
    EXPECT_NE(g_Said.find("\"door/evil\": passes through a symbolic link"), std::string::npos) << g_Said;
}

// The sizes an archive declares are checked before anything is written.
TEST_F(UnzipModule, RefusesArchivesThatUnpackPastTheBoundBeforeWriting) {
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes;
    } cases[] = {{"one huge entry", {0xFFFFFFF0u}}, {"entries adding up past 1 GiB", {600u << 20, 600u << 20}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetThemes();
        ASSERT_TRUE(testutil::MakeZip(Archive(), {{"a.txt", std::string(1000, 'a')}, {"b.txt", "b"}}));
        // Rewrites the size declared for entry i; the real data stays 1000 bytes and 1 byte.
        for (size_t i = 0; i < c.sizes.size(); ++i) testutil::SetZipEntrySize(Archive(), static_cast<int>(i), c.sizes[i]);
        EXPECT_NE(Unzip(), 0);
        EXPECT_EQ(FilesBelowThemes(), std::vector<std::string>{});
    }
}

TEST_F(UnzipModule, DamagedArchivesFailWithoutWriting) {
    ASSERT_TRUE(testutil::MakeZip(Archive(), {{"theme/a.txt", std::string(5000, 'x')}}));
    std::string whole = testutil::ReadFile(Archive());
    // Two damaged forms: the real archive cut in half, and text that is no archive at all.
    for (const std::string& damaged : {whole.substr(0, whole.size() / 2), std::string("not a zip archive")}) {
        testutil::WriteFile(Archive(), damaged);
        EXPECT_NE(Unzip(), 0);
        EXPECT_EQ(FilesBelowThemes(), std::vector<std::string>{});
    }
    // A damaged entry fails on its CRC while being written, and leaves no half file.
    ASSERT_TRUE(testutil::MakeZip(Archive(), {{"theme/ok.txt", "fine"}, {"theme/bad.bin", "CORRUPTME" + std::string(100, 'x')}},
                                  "", "-0"));
    std::string data = testutil::ReadFile(Archive());
    // Changing one byte keeps the length but no longer matches the entry's stored CRC; the find
    // relies on the text standing uncompressed in the archive bytes.
    data.replace(data.find("CORRUPTME"), 9, "CORRUPTMF");
    testutil::WriteFile(Archive(), data);
    // Only bad.bin is checked: the file that failed must not remain, even in part.
    EXPECT_EQ(Unzip(), PK_ERR);
    EXPECT_FALSE(fs::exists(Themes() + "/theme/bad.bin"));
}

TEST_F(UnzipModule, DecryptsWithTheCallbacksPasswordOnly) {
    ASSERT_TRUE(testutil::MakeZip(Archive(), {{"theme/info.ini", "[general]\nname=Secret\n"}}, "letmein"));
    // A wrong password fails and writes nothing; the right one then extracts the exact text.
    EXPECT_NE(Unzip("wrong"), 0);
    EXPECT_EQ(FilesBelowThemes(), std::vector<std::string>{});
    EXPECT_EQ(Unzip("letmein"), 0);
    EXPECT_EQ(testutil::ReadFile(Themes() + "/theme/info.ini"), "[general]\nname=Secret\n");
}

}  // namespace
