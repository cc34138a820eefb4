// Theme installation as a transaction on the themes folder: an archive that
// fails anywhere installs nothing, a killed one leaves every theme whole, and
// the next start finishes or undoes it without the unzip module.
#include <gtest/gtest.h>

#include "launcher/ThemeArchive.h"
#include "launcher/ThemeInstall.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/LogCapture.h"
#include "support/TestUtil.h"
#include "support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

class ThemeInstall : public ::testing::Test {
protected:
    void SetUp() override { ResetThemes(); }

    std::string Archive() const { return m_tmp.file("archive.kvr"); }
    std::string Themes() const { return m_tmp.file("game/themes"); }
    void ResetThemes() {
        fs::remove_all(Themes());
        fs::create_directories(Themes());
    }
    // Installs the archive as the themes dialog does; the library's or the installation's result.
    int Install() {
        std::string archive = Archive(), target = Themes();
        EXPECT_TRUE(UnzipArchive(archive, target));
        return UnzipLastResult();
    }
    // Every file of the temporary tree outside the themes folder and the archive.
    std::vector<std::string> StrayFiles() const { return testutil::StrayFiles(m_tmp.path(), Archive(), Themes()); }
    std::vector<std::string> FilesBelowThemes() const { return testutil::FilesBelow(Themes()); }

    testutil::TempDir m_tmp;
    testutil::LogCapture m_log;
};

// The themes folder as it stands: every path below it, with the contents of its files.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        tree[e.path().string().substr(folder.size() + 1)] = e.is_directory() ? "/" : testutil::ReadFile(e.path().string());
    return tree;
}

TEST_F(ThemeInstall, AnArchiveThatFailsAnywhereLeavesTheTargetAsItWas) {
    // Good entries first, each replacing or adding to an installed theme, then the fault.
    const std::map<std::string, std::string> good = {
        {"dusk/info.ini", "[general]\nname=New Dusk\n"}, {"dusk/new.txt", "new"}, {"loose.txt", "top"}};
    auto with = [&](const std::string& name, const std::string& contents) {
        std::map<std::string, std::string> files = good;
        files[name] = contents;
        return files;
    };
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::function<void()> damage;
        const char* password;
        int result;
    } cases[] = {
        {"bad CRC", with("zz/data.bin", "CORRUPTME" + std::string(100, 'x')),
         [&] {
             std::string data = testutil::ReadFile(Archive());
             data.replace(data.find("CORRUPTME"), 9, "CORRUPTMF");
             testutil::WriteFile(Archive(), data);
         },
         "", PK_ERR},
        {"refused entry", with("zz/qqqevil", "e"), [&] { testutil::RenameZipEntry(Archive(), "zz/qqqevil", "zz/../evil"); },
         "", PK_WARN},
        {"control character", with("zz/aXb", "e"), [&] { testutil::RenameZipEntry(Archive(), "zz/aXb", "zz/a\tb"); }, "",
         PK_WARN},
        {"larger than it claims", with("zz/zeros.bin", std::string(1 << 16, '\0')),
         [&] { testutil::SetZipEntrySize(Archive(), 3, 100); }, "", PK_BOMB},
        {"wrong password", good, [] {}, "wrong", PK_BADPWD},
        {"a folder where a file goes", with("dusk/old.txt", "file"), [] {}, "", PK_WARN},
        {"a file where a folder goes", {{"dusk/new.txt", "new"}, {"loose.txt/x", "x"}}, [] {}, "", PK_WARN},
        {"a link where a folder goes", with("door/evil", "e"), [] {}, "", PK_WARN},
        // The installer's own folders, as another installation would name them.
        {"a staging folder's name", with("Xunzip-staging-abcdef/a", "e"),
         [&] { testutil::RenameZipEntry(Archive(), "Xunzip-staging-abcdef/a", ".unzip-staging-abcdef/a"); }, "", PK_WARN},
        {"a discarded folder's name", with("XUNZIP-DISCARD-abcdef/a", "e"),
         [&] { testutil::RenameZipEntry(Archive(), "XUNZIP-DISCARD-abcdef/a", ".UNZIP-DISCARD-abcdef/a"); }, "", PK_WARN},
    };
    fs::create_directories(m_tmp.file("outside"));
    fs::create_directory_symlink(m_tmp.file("outside"), Themes() + "/door");
    fs::create_directories(Themes() + "/dusk/old.txt");
    testutil::WriteFile(Themes() + "/dusk/info.ini", "[general]\nname=Dusk\n");
    testutil::WriteFile(Themes() + "/loose.txt", "old top");
    const auto before = Snapshot(Themes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wrong password needs an archive encrypted with another one; the others are plain.
        ASSERT_TRUE(testutil::MakeZip(Archive(), c.files, *c.password ? "right" : "", "-0"));
        c.damage();
        EXPECT_EQ(Install(), c.result) << m_log.Text();
        EXPECT_EQ(Snapshot(Themes()), before);
        EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(m_tmp.file("outside")));
    }
}

TEST_F(ThemeInstall, AnInstallMergesIntoExistingFoldersAndAStartRemovesOnlyLeftoverStaging) {
    fs::create_directories(Themes() + "/dusk");
    fs::create_directories(Themes() + "/.unzip-staging-dead01/new/dusk");
    fs::create_directories(Themes() + "/.unzip-staging-live01/new");
    testutil::WriteFile(Themes() + "/dusk/keep.txt", "kept");
    testutil::WriteFile(Themes() + "/dusk/info.ini", "[general]\nname=Dusk\n");
    fs::create_symlink("keep.txt", Themes() + "/dusk/link.txt");
    // Left by an installation that died, and one that is still running (it holds its folder locked).
    testutil::WriteFile(Themes() + "/.unzip-staging-dead01/new/dusk/info.ini", "half");
    testutil::WriteFile(Themes() + "/.unzip-staging-live01/new/x", "x");
    int live = open((Themes() + "/.unzip-staging-live01").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    // Names the old one-file-at-a-time installer used for its temporary files are plain entries now.
    ASSERT_TRUE(testutil::MakeZip(Archive(), {{"dusk/info.ini", "[general]\nname=New Dusk\n"},
                                              {"dusk/.info.ini.part", "part"},
                                              {"dusk/link.txt", "file"},
                                              {"dusk/sub/a.txt", "a"},
                                              {"loose.txt", "top"}}));
    // The start tidies up after the dead installation only.
    EXPECT_EQ(FinishInterruptedThemeInstalls(Themes().c_str()), 1);
    EXPECT_EQ(Install(), PK_OK) << m_log.Text();
    close(live);
    EXPECT_EQ(Snapshot(Themes()), (std::map<std::string, std::string>{{".unzip-staging-live01", "/"},
                                                                       {".unzip-staging-live01/new", "/"},
                                                                       {".unzip-staging-live01/new/x", "x"},
                                                                       {"dusk", "/"},
                                                                       {"dusk/.info.ini.part", "part"},
                                                                       {"dusk/info.ini", "[general]\nname=New Dusk\n"},
                                                                       {"dusk/keep.txt", "kept"},
                                                                       {"dusk/link.txt", "file"},
                                                                       {"dusk/sub", "/"},
                                                                       {"dusk/sub/a.txt", "a"},
                                                                       {"loose.txt", "top"}}));
    EXPECT_FALSE(fs::is_symlink(Themes() + "/dusk/link.txt"));
}

// Writes files (name -> contents; names may hold folders) below a folder.
void WriteTree(const std::string& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [name, contents] : files) {
        fs::create_directories(fs::path(folder + "/" + name).parent_path());
        testutil::WriteFile(folder + "/" + name, contents);
    }
}

// A tree as Snapshot gives it, from the files of WriteTree.
std::map<std::string, std::string> TreeOf(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> tree;
    for (const auto& [name, contents] : files) {
        tree[name] = contents;
        for (fs::path p = fs::path(name).parent_path(); !p.empty(); p = p.parent_path()) tree[p.string()] = "/";
    }
    return tree;
}

// The states a killed installation leaves its staging folder in, as the next start finds them.
TEST_F(ThemeInstall, TheNextStartFinishesASwapThatBeganAndUndoesOneThatDidNot) {
    const std::map<std::string, std::string> oldDusk = {{"dusk/info.ini", "old"}, {"dusk/a.txt", "a"}};
    const std::map<std::string, std::string> newDusk = {{"dusk/info.ini", "new"}, {"dusk/a.txt", "a"}};
    const std::map<std::string, std::string> none;
    const char* const undone = "removed an interrupted installation";
    const char* const finished = "finished an interrupted installation";
    const char* const cleared = "cleared what a finished installation left";
    struct Case {
        const char* what;
        const char* folder;                             // the installation's folder in the themes
        bool swapping;                                  // the marker that the swap began
        std::map<std::string, std::string> target, aside, staged;
        const std::map<std::string, std::string>* whole;  // what the themes folder ends as
        const char* said;
    } cases[] = {
        {"killed while unpacking", ".unzip-staging-dead01", false, oldDusk, {}, {{"dusk/info.ini", "ne"}}, &oldDusk, undone},
        {"killed before the first rename", ".unzip-staging-dead01", true, oldDusk, {}, newDusk, &newDusk, finished},
        {"killed between the two renames", ".unzip-staging-dead01", true, {}, oldDusk, newDusk, &newDusk, finished},
        {"killed while putting back", ".unzip-staging-dead01", false, {}, oldDusk, newDusk, &oldDusk, undone},
        {"killed after the last rename", ".unzip-staging-dead01", true, newDusk, oldDusk, {}, &newDusk, finished},
        {"killed while tidying up", ".unzip-discard-dead01", true, newDusk, {{"dusk/a.txt", "a"}}, {}, &newDusk, cleared},
        // The new theme then removed by hand: the half-removed old one stays gone.
        {"killed while tidying up, the theme removed since", ".unzip-discard-dead01", false, {}, {{"dusk/a.txt", "a"}},
         {}, &none, cleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetThemes();
        const size_t from = m_log.Text().size();
        const std::string staging = Themes() + "/" + c.folder;
        WriteTree(Themes(), c.target);
        fs::create_directories(staging + "/new");
        fs::create_directories(staging + "/old");
        WriteTree(staging + "/old", c.aside);
        WriteTree(staging + "/new", c.staged);
        if (c.swapping) testutil::WriteFile(staging + "/swapping", "");
        EXPECT_EQ(FinishInterruptedThemeInstalls(Themes().c_str()), 1);
        EXPECT_EQ(Snapshot(Themes()), TreeOf(*c.whole)) << m_log.Text();
        const std::string said = m_log.Text().substr(from);
        for (const char* line : {undone, finished, cleared})
            EXPECT_EQ(said.find(line) != std::string::npos, line == c.said) << line;
        EXPECT_EQ(FinishInterruptedThemeInstalls(Themes().c_str()), 0);
    }
}

// A child process reinstalls a theme over the old one, with a second theme
// new to the target, and is killed after a random delay, 200 times; every
// other time the theme is then removed by hand. Each
// theme is then old or new and whole, never mixed or short of a file (the
// one being swapped may be missing until the next start), and the next start
// leaves the whole themes folder as before or as after, with nothing left of
// the installer.
TEST_F(ThemeInstall, AReinstallKilledAtAnyMomentLeavesEveryThemeWhole) {
    std::map<std::string, std::string> installed, archive;
    // Small, so that the sanitizer build runs it in time too.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "dusk/" + std::string(i % 2 ? "sub/" : "") + "file" + std::to_string(i) + ".txt";
        installed[name] = "old " + name;
        if (i % 4 != 3) archive[name] = "new " + name;
        if (i < 2) archive["fresh/file" + std::to_string(i) + ".txt"] = "fresh";
    }
    installed["dusk/info.ini"] = "[general]\nname=Dusk\n";
    archive["dusk/info.ini"] = "[general]\nname=New Dusk\n";
    archive["dusk/added/extra.txt"] = "extra";
    ASSERT_TRUE(testutil::MakeZip(Archive(), archive));
    // The archive's files over the installed ones; the files it lacks are kept.
    std::map<std::string, std::string> merged = archive;
    merged.insert(installed.begin(), installed.end());
    const auto before = TreeOf(installed), after = TreeOf(merged);
    auto themeOf = [](const std::map<std::string, std::string>& tree, const std::string& theme) {
        std::map<std::string, std::string> part;
        for (const auto& [path, contents] : tree)
            if (path.rfind(theme + "/", 0) == 0) part[path.substr(theme.size() + 1)] = contents;
        return part;
    };
    auto withoutDusk = [](std::map<std::string, std::string> tree) {
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first == "dusk" || it->first.rfind("dusk/", 0) == 0 ? tree.erase(it) : std::next(it);
        return tree;
    };

    using Clock = std::chrono::steady_clock;
    // Runs an installation in a child, killed after killAfter unless it is negative.
    auto installInChild = [&](std::chrono::microseconds killAfter) {
        const Clock::time_point start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) _exit(Install() == PK_OK ? 0 : 1);
        if (killAfter.count() >= 0) {
            std::this_thread::sleep_for(killAfter);
            kill(pid, SIGKILL);
        }
        int status = 0;
        // A child that hangs is killed after ten seconds.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() - start > std::chrono::seconds(10)) kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return std::make_pair(Clock::now() - start, status);
    };

    // How long a whole reinstall takes here (at best: the machine may be busy);
    // the kills spread over a little more.
    Clock::duration whole = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        ResetThemes();
        WriteTree(Themes(), installed);
        auto [took, status] = installInChild(std::chrono::microseconds(-1));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(Snapshot(Themes()), after);
        whole = std::min(whole, took);
    }
    std::mt19937 random(20261210);
    std::uniform_int_distribution<long> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 6 / 5);
    int keptOld = 0, gotNew = 0, betweenRenames = 0, leftovers = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        SCOPED_TRACE(attempt);
        ResetThemes();
        WriteTree(Themes(), installed);
        installInChild(std::chrono::microseconds(delay(random)));

        bool staged = false;
        for (const auto& e : fs::directory_iterator(Themes()))
            staged = staged || e.path().filename().string().rfind(".unzip-", 0) == 0;
        for (const std::string theme : {"dusk", "fresh"}) {
            const std::string folder = Themes() + "/" + theme;
            const auto old = themeOf(before, theme);
            if (!fs::exists(folder)) {
                if (!old.empty()) {
                    EXPECT_TRUE(staged) << "the theme is gone and nothing is set aside";
                    ++betweenRenames;
                }
                continue;
            }
            const auto now = Snapshot(folder);
            EXPECT_TRUE(now == themeOf(after, theme) || (!old.empty() && now == old)) << theme;
        }
        leftovers += staged;

        // Every other time the player then removes the theme by hand before the next start.
        const bool removedByHand = attempt % 2 == 1;
        if (removedByHand) fs::remove_all(Themes() + "/dusk");
        EXPECT_EQ(FinishInterruptedThemeInstalls(Themes().c_str()), staged ? 1 : 0);
        auto tidied = Snapshot(Themes());
        if (removedByHand) {
            // Nothing half removed comes back: the theme stays gone, or is whole.
            const auto dusk = themeOf(tidied, "dusk");
            EXPECT_TRUE(dusk.empty() || dusk == themeOf(before, "dusk") || dusk == themeOf(after, "dusk"));
            tidied = withoutDusk(tidied);
            EXPECT_TRUE(tidied == withoutDusk(before) || tidied == withoutDusk(after));
            if (HasFailure()) break;
            continue;
        }
        EXPECT_TRUE(tidied == before || tidied == after);
        keptOld += tidied == before;
        gotNew += tidied == after;
        if (HasFailure()) break;
    }
    // Both ends of the installation were hit, so the kills spread over all of it.
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(gotNew, 0);
    printf("kills: %d kept the old themes, %d ended new, %d left staging behind, %d between the renames\n",
           keptOld, gotNew, leftovers, betweenRenames);
}

TEST_F(ThemeInstall, CorpusArchivesInstallWholeOrNotAtAll) {
    for (const std::string& path : testutil::CorpusFiles("archive")) {
        SCOPED_TRACE(path);
        ResetThemes();
        testutil::WriteFile(Archive(), testutil::ReadFile(path));
        EXPECT_EQ(Install() == PK_OK, testutil::ShouldLoad(path)) << m_log.Text();
        EXPECT_EQ(FilesBelowThemes().empty(), !testutil::ShouldLoad(path));
        EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
    }
}


// How many objects the dynamic loader has loaded into this process so far.
unsigned long long LoadsSoFar() {
    unsigned long long adds = 0;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        *static_cast<unsigned long long*>(out) = info->dlpi_adds;
        return 1;
    }, &adds);
    return adds;
}

TEST_F(ThemeInstall, AStartLoadsNothingToTidyUp) {
    const unsigned long long before = LoadsSoFar();
    EXPECT_EQ(FinishInterruptedThemeInstalls(Themes().c_str()), 0);
    fs::create_directories(Themes() + "/.unzip-staging-dead01/old/dusk");
    fs::create_directories(Themes() + "/.unzip-staging-dead01/new");
    testutil::WriteFile(Themes() + "/.unzip-staging-dead01/old/dusk/info.ini", "old");
    EXPECT_EQ(FinishInterruptedThemeInstalls(Themes().c_str()), 1);
    EXPECT_EQ(testutil::ReadFile(Themes() + "/dusk/info.ini"), "old");
    EXPECT_EQ(LoadsSoFar(), before);
}

}  // namespace
