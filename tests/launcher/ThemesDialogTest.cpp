// The themes dialog on a temporary game folder: listing, selection, the
// stored choice, the random option, removing and installing themes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winuser.h>
#include <winuserhooks.h>

#include <filesystem>

#include "LauncherTestEnv.h"
#include "engine/Ini.h"
#include "launcher/ThemeArchive.h"
#include "launcher/ThemeFolders.h"
#include "launcher/ThemeNote.h"
#include "launcher/ThemesDialog.h"
#include "launcher/themehooks.h"
#include "support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

using platform::DialogStep;

// A solid 24-bit bitmap file.
std::string Bmp(int w, int h) {
    // Each row of 3-byte pixels is padded up to a multiple of 4 bytes, as BMP requires: width 40
    // gives 120, width 2 gives 6 rounded up to 8, and width 8 gives 24.
    int row = (w * 3 + 3) & ~3;
    // The 14-byte file header and the 40-byte info header, 54 bytes in all, come before the
    // pixels. Every byte starts as the same value, so the pixels form one colour, and the header
    // bytes are overwritten below.
    std::string out(54 + static_cast<size_t>(row) * h, '\x60');
    // Stores v little-endian in n bytes, the byte order of BMP header fields.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    // File size at offset 2; the string already has its final length from its construction above.
    put(2, static_cast<uint32_t>(out.size()), 4);
    put(6, 0, 4);
    // Pixel data starts at offset 54, right after both headers, and the info header at 14 gives
    // its own size, 40.
    put(10, 54, 4);
    put(14, 40, 4);
    // Width and height at 18 and 22; a positive height means the rows are stored bottom-up.
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    // One colour plane, 24 bits per pixel, no compression, then the size of the pixel data.
    put(26, 1, 2);
    put(28, 24, 2);
    put(30, 0, 4);
    put(34, static_cast<uint32_t>(row * h), 4);
    // The resolution and colour-count fields are left zero.
    for (size_t i = 38; i < 54; ++i) out[i] = 0;
    return out;
}

// Runs the real dialog procedure against the temporary game folder dir. g_ThemesDlgSelection and
// the message-box answer are process-wide, so SetUp and TearDown reset them between tests.
class ThemesDialogTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        // When the base fixture skipped the test, there is nothing to prepare.
        if (IsSkipped()) return;
        g_ThemesDlgSelection = 0;
        platform::SetMessageBoxAnswer(0);
        // The are_you_sure text is what the removal confirmation shows, recorded as "Warning !:
        // Really?".
        Config("[preloader_themes]\r\nare_you_sure=Really?\r\nrandom=0\r\n");
    }
    void TearDown() override {
        platform::SetMessageBoxAnswer(0);
        ThemesDlg_ReleasePictures();  // the launcher's end, which these tests stand in for
        LauncherTest::TearDown();
    }
    // Creates a theme folder whose info.ini gives the display name; by default a 40 x 30 bitmap
    // logo goes with it.
    void Theme(const std::string& folder, const std::string& name, bool logo = true) {
        fs::create_directories(dir.file("themes/" + folder));
        testutil::WriteFile(dir.file("themes/" + folder + "/info.ini"), "[general]\r\nname=" + name + "\r\n");
        if (logo) testutil::WriteFile(dir.file("themes/" + folder + "/logo.bmp"), Bmp(40, 30));
    }
    // Opens the dialog, runs the steps, then closes it with Close.
    void Run(std::vector<DialogStep> steps) {
        // Close is appended so the dialog always ends, and the check that no steps remain then
        // fails any test whose steps the dialog never reached.
        steps.push_back(DialogStep::Press(kThemesClose));
        platform::QueueDialogSteps(steps);
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kThemesDialog), nullptr, ThemesDlgProc, 0), 0);
        EXPECT_EQ(platform::PendingDialogSteps(), 0u);
    }
    static std::vector<std::string> Lines(HWND d) { return ListLines(d, kThemesList); }
    static LRESULT Selected(HWND d) { return SendDlgItemMessageA(d, kThemesList, LB_GETCURSEL, 0, 0); }
    static bool RemoveEnabled(HWND d) { return IsWindowEnabled(GetDlgItem(d, kThemesRemove)); }
    static bool HasPicture(HWND d) { return SendDlgItemMessageA(d, kThemesPicture, STM_GETIMAGE, 0, 0) != 0; }
    // The theme name the dialog stored in config.ini under [game].
    std::string Stored() { return ReadIniString("config.ini", "game", "theme"); }
};

TEST_F(ThemesDialogTest, OpensOnTheStoredThemeAndRemoveFollowsTheSimpleFolder) {
    Theme("a", "Alpha");
    Theme("b", "Beta");
    Theme("simple", "Simple");
    // The list sorts to Alpha, Beta, Simple. The cases run in order and share
    // g_ThemesDlgSelection, so the second Nobody follows Simple and opens on index 2 with Remove
    // disabled. The name beta finds Beta, so the stored name is matched ignoring case.
    struct {
        const char* stored;
        LRESULT selected;  // an unknown name keeps the previous opening's line
        bool removable;
    } cases[] = {{"Nobody", 0, true}, {"Simple", 2, false}, {"Nobody", 2, false}, {"Beta", 1, true}, {"beta", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Config(std::string("[game]\r\ntheme=") + c.stored + "\r\n");
        // These start values fail the checks, so a Call step that never ran is caught.
        LRESULT selected = -2;
        bool removable = !c.removable;
        Run({DialogStep::Call([&](HWND d) {
            selected = Selected(d);
            removable = RemoveEnabled(d);
        })});
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(removable, c.removable);
    }
    // Picking a line follows it at once.
    bool afterSimple = true, afterAlpha = false;
    // Selecting Simple disables Remove, and selecting Alpha enables it again without reopening the
    // dialog.
    Run({DialogStep::SelectList(kThemesList, 2), DialogStep::Call([&](HWND d) { afterSimple = RemoveEnabled(d); }),
         DialogStep::SelectList(kThemesList, 0), DialogStep::Call([&](HWND d) { afterAlpha = RemoveEnabled(d); })});
    EXPECT_FALSE(afterSimple);
    EXPECT_TRUE(afterAlpha);
}

TEST_F(ThemesDialogTest, ListsEachDisplayNameOnceWithItsFirstFolderAndLogsMissingLogos) {
    // Two folders share the display name Same, and only the first, a_first, is listed. .hidden,
    // noinfo without info.ini, and the loose file loose.ini are not listed at all.
    Theme("a_first", "Same");
    Theme("b_second", "Same");
    Theme("c", "Bare", false);
    Theme(".hidden", "Hidden");
    fs::create_directories(dir.file("themes/noinfo"));
    testutil::WriteFile(dir.file("themes/loose.ini"), "[general]\r\nname=Loose\r\n");
    // Logos that are no bitmap, or too large a one: refused before decoding, listed without a picture.
    std::string huge = Bmp(2, 2);
    // The width field spans bytes 18 to 21 little-endian: byte 18 holds 2 and byte 19 becomes
    // 0x75, so the width reads 0x7502 = 29954. Bytes 22 and 23 give the height the same way.
    huge[19] = huge[23] = '\x75';  // 29954 x 29954
    const std::pair<const char*, std::string> badLogos[] = {
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" height=\"30000\"/>"},
        {"tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x30\x75\x30\x75\x18\0", 18) + std::string(300, '\x50')},
        {"huge", huge}};
    // Each bad logo is written under the name logo.bmp in a theme created without one.
    for (const auto& logo : badLogos) {
        Theme(logo.first, std::string("Bad ") + logo.first, false);
        testutil::WriteFile(dir.file(std::string("themes/") + logo.first + "/logo.bmp"), logo.second);
    }
    std::vector<std::string> lines;
    bool barePicture = true, samePicture = false;
    // After sorting, index 3 is Bare, which has no logo, and index 4 is Same.
    Run({DialogStep::Call([&](HWND d) { lines = Lines(d); }), DialogStep::SelectList(kThemesList, 3),
         DialogStep::Call([&](HWND d) { barePicture = HasPicture(d); }), DialogStep::SelectList(kThemesList, 4),
         DialogStep::Call([&](HWND d) { samePicture = HasPicture(d); })});
    // Bad names sort before Bare because d comes before r, and the refused logos still get their
    // lines.
    EXPECT_EQ(lines, (std::vector<std::string>{"Bad huge", "Bad svg", "Bad tga", "Bare", "Same"}));
    EXPECT_EQ(g_ThemesDlgFolders.at("Same"), "a_first");
    EXPECT_FALSE(barePicture);
    EXPECT_TRUE(samePicture);
    // Each refusal's line, then the reader's reason.
    const std::pair<const char*, const char*> refusals[] = {
        {"c", "No such file or directory"},
        {"svg", "not a bitmap file"},
        {"tga", "not a bitmap file"},
        {"huge", "image is too large (29954 x 29954)"}};
    const std::vector<testutil::LogEntry> entries = testutil::ReadLogEntries(log.File());
    // Finds the exact refusal line in the log and expects the reason in the entry right after it.
    // The ASSERT fails a missing line and also keeps at + 1 in range.
    for (const auto& r : refusals) {
        const std::string line = std::string("failed to load logo file(") + r.first + "\\logo.bmp)";
        size_t at = 0;
        while (at < entries.size() && entries[at].text != line) ++at;
        ASSERT_LT(at + 1, entries.size()) << line;
        EXPECT_EQ(entries[at + 1].text, std::string("   reason: ") + r.second);
    }
    // Of all the logos, only a_first's is an accepted bitmap of a listed theme, so one picture is
    // held.
    EXPECT_EQ(g_ThemesDlgPictures.size(), 1u);
    // The hidden folder is skipped without even a log line.
    EXPECT_EQ(log.Text().find("Hidden"), std::string::npos);
}

TEST_F(ThemesDialogTest, CloseAndTheCloseBoxStoreTheSelectedTheme) {
    Theme("a", "Alpha");
    Theme("b", "Beta");
    // Both the Close button and the window's close box must store the selection, Beta at index 1,
    // over the stored Alpha.
    for (DialogStep close : {DialogStep::Press(kThemesClose), DialogStep::Close()}) {
        Config("[game]\r\ntheme=Alpha\r\n");
        platform::QueueDialogSteps({DialogStep::SelectList(kThemesList, 1), close});
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kThemesDialog), nullptr, ThemesDlgProc, 0), 0);
        EXPECT_EQ(Stored(), "Beta");
    }
}

// A theme kept out of the random choice since it ended the game comes back
// when the player chooses it: their own selection, not the line the dialog
// opened on.
TEST_F(ThemesDialogTest, ChoosingAThemeByHandLetsItBackIntoTheRandomChoice) {
    Theme("a", "Alpha");
    Theme("b", "Beta");
    Config("[game]\r\ntheme=Beta\r\n");
    // Beta, kept out as folder b, is stored, so the dialog opens on it. Opening there or picking
    // Alpha keeps the file, while moving to Alpha and back to Beta is the player's own choice of b
    // and removes the kept-out file.
    const std::pair<std::vector<DialogStep>, bool> cases[] = {
        {{}, true},
        {{DialogStep::SelectList(kThemesList, 0)}, true},
        {{DialogStep::SelectList(kThemesList, 0), DialogStep::SelectList(kThemesList, 1)}, false},
    };
    for (const auto& c : cases) {
        // The file is rewritten each pass because a pass that chooses b removes it.
        testutil::WriteFile(dir.file(themefolders::kKeptOutFile), "b\r\n");
        Run(c.first);
        EXPECT_EQ(fs::exists(dir.file(themefolders::kKeptOutFile)), c.second) << c.first.size();
    }
}

// The dialog's scan names the folder it reads in the game's note: killed
// reading it, the next opening passes it over; killed there again with no
// whole read between, it is kept out. The game's own lines stay.
TEST_F(ThemesDialogTest, AKillWhileTheScanReadsAFolderPassesItOverOnceASecondKeepsItOut) {
    Theme("a", "Alpha");
    Theme("b", "Beta");
    // Forks a child that runs the dialog with a hook that kills itself with SIGKILL as the scan
    // enters folder b. The lambda returns true only when the child died of that signal, which
    // means the hook fired.
    auto killedReadingB = [&] {
        // Flushes the stdio buffers before fork so the child does not write the parent's pending
        // output a second time.
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            alarm(60);  // a child the hook missed ends anyway, and the test fails
            themehooks::OnScanEntering([](const std::string& folder) {
                if (folder == "b") raise(SIGKILL);
            });
            Run({});
            // _exit keeps the child from running the exit handlers and flushes it inherited from
            // the parent.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    auto listed = [&] {
        std::vector<std::string> lines;
        Run({DialogStep::Call([&](HWND d) { lines = Lines(d); })});
        return lines;
    };
    const std::vector<std::string> both{"Alpha", "Beta"}, alpha{"Alpha"};
    // The note starts with a line of the game's own, which every step here must leave in place.
    testutil::WriteFile(dir.file(kThemeNoteFile), "suspect=snow\r\n");
    ASSERT_TRUE(killedReadingB());
    EXPECT_NE(testutil::ReadFile(dir.file(kThemeNoteFile)).find("scan=b\r\n"), std::string::npos);
    // The first opening after a kill passes b over and clears the scan line, and the next one
    // reads b whole and lists both.
    EXPECT_EQ(listed(), alpha);
    EXPECT_EQ(listed(), both);
    EXPECT_EQ(testutil::ReadFile(dir.file(kThemeNoteFile)), "suspect=snow\r\n");
    ASSERT_TRUE(killedReadingB());
    EXPECT_EQ(listed(), alpha);
    // A kill again with no whole read of b since the last one keeps b out: every later opening
    // lists only Alpha, and the note gains a line ending in b.
    ASSERT_TRUE(killedReadingB());
    EXPECT_EQ(listed(), alpha);
    EXPECT_EQ(listed(), alpha);
    EXPECT_NE(testutil::ReadFile(dir.file(kThemeNoteFile)).find(" b\r\n"), std::string::npos);
}

TEST_F(ThemesDialogTest, WithoutThemesNothingIsListedRemovedOrStored) {
    // A selection left from an earlier, longer list selects nothing.
    g_ThemesDlgSelection = 3;
    Config("[preloader_themes]\r\nare_you_sure=Really?\r\n");
    // Runs once with no themes folder at all and once with an empty one. Remove with nothing
    // selected asks nothing, and the dialog does not create the folder.
    for (bool folder : {false, true}) {
        if (folder) fs::create_directories(dir.file("themes"));
        LRESULT selected = 0;
        Run({DialogStep::Press(kThemesRemove), DialogStep::Call([&](HWND d) { selected = Selected(d); })});
        EXPECT_EQ(selected, LB_ERR);
        EXPECT_EQ(fs::exists(dir.file("themes")), folder);
    }
    EXPECT_EQ(RecordedBoxes(), std::vector<std::string>{});
    // Close with no line selected stores no theme.
    EXPECT_EQ(Stored(), "");
}

TEST_F(ThemesDialogTest, RandomCheckBoxWritesOneThenZero) {
    std::vector<int> written;
    // Each press writes the setting at once, so a read after the first press sees 1 and after the
    // second sees 0; SetUp starts the setting at 0.
    auto read = [&](HWND) { written.push_back(ReadIniInt("config.ini", "preloader_themes", "random")); };
    Run({DialogStep::Press(kThemesRandom), DialogStep::Call(read), DialogStep::Press(kThemesRandom),
         DialogStep::Call(read)});
    EXPECT_EQ(written, (std::vector<int>{1, 0}));
}

TEST_F(ThemesDialogTest, RemoveAsksFirstAndDeletesOnlyTheSelectedFolder) {
    Theme("a", "Alpha");
    Theme("b", "Beta");
    testutil::WriteFile(dir.file("keep.txt"), "k");
    Config("[preloader_themes]\r\nare_you_sure=Really?\r\n[game]\r\ntheme=Beta\r\n");
    // Cancel in the confirmation leaves the theme. Both passes show the same box, hence the two
    // recorded entries checked below.
    platform::SetMessageBoxAnswer(IDCANCEL);
    Run({DialogStep::Press(kThemesRemove)});
    EXPECT_TRUE(fs::exists(dir.file("themes/b/info.ini")));

    platform::SetMessageBoxAnswer(IDOK);
    std::vector<std::string> lines;
    LRESULT selected = -1;
    // After removal, the list is refilled without Beta and the selection moves to the first line.
    Run({DialogStep::Press(kThemesRemove), DialogStep::Call([&](HWND d) {
             lines = Lines(d);
             selected = Selected(d);
         })});
    EXPECT_EQ(RecordedBoxes(), (std::vector<std::string>{"Warning !: Really?", "Warning !: Really?"}));
    EXPECT_EQ(lines, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(selected, 0);
    EXPECT_FALSE(fs::exists(dir.file("themes/b")));
    EXPECT_TRUE(fs::exists(dir.file("themes/a/logo.bmp")));
    // Files beside the themes folder, config.ini among them, survive the removal.
    EXPECT_TRUE(fs::exists(dir.file("keep.txt")));
    EXPECT_TRUE(fs::exists(dir.file("config.ini")));
}

TEST_F(ThemesDialogTest, AddInstallsAnArchiveAndRefillsTheListWhateverHappened) {
    Theme("a", "Alpha");
    Theme("b", "Beta");
    ASSERT_TRUE(testutil::MakeZip(dir.file("zeta.kvr"),
                                  {{"zeta/info.ini", "[general]\r\nname=Zeta\r\n"}, {"zeta/logo.bmp", Bmp(8, 8)}},
                                  kThemeArchivePassword));
    std::string whole = testutil::ReadFile(dir.file("zeta.kvr"));
    // Keeps only the first half of the bytes of the valid archive.
    testutil::WriteFile(dir.file("cut.kvr"), whole.substr(0, whole.size() / 2));
    // A whole theme but for one entry whose name is refused: none of it is installed.
    ASSERT_TRUE(testutil::MakeZip(dir.file("half.kvr"),
                                  {{"half/info.ini", "[general]\r\nname=Half\r\n"}, {"half/aXb", "x"}},
                                  kThemeArchivePassword));
    // The names have the same length, and the tab puts a control character in the name, which is
    // refused.
    testutil::RenameZipEntry(dir.file("half.kvr"), "half/aXb", "half/a\tb");
    // Only the missing module shows a box; the cut and refused archives fail without one. In every
    // case the refill drops the deleted Beta and selects index 0.
    struct {
        const char* archive;
        const char* missingModules;
        std::vector<std::string> lines;
        std::vector<std::string> boxes;
    } cases[] = {{"cut.kvr", "", {"Alpha"}, {}},
                 {"half.kvr", "", {"Alpha"}, {}},
                 {"zeta.kvr", "arch.dll", {"Alpha"}, {"Error: Error !"}},
                 {"zeta.kvr", "", {"Alpha", "Zeta"}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // b is recreated at the start of each pass because the pass before deleted it.
        fs::remove_all(dir.file("themes/b"));  // gone behind the dialog's back: the refill drops it
        Theme("b", "Beta");
        setenv("KOLVAR_MISSING_MODULES", c.missingModules, 1);
        platform::ClearRecordedMessageBoxes();
        // The path that the Add button's file chooser will return.
        platform::QueueFileChooserAnswer(dir.file(c.archive));
        std::vector<std::string> lines;
        LRESULT selected = -1;
        // Beta is selected and then deleted while the dialog is open, so the refill after Add must
        // drop both the line and its selection.
        Run({DialogStep::SelectList(kThemesList, 1), DialogStep::Call([&](HWND) { fs::remove_all(dir.file("themes/b")); }),
             DialogStep::Press(kThemesAdd), DialogStep::Call([&](HWND d) {
                 lines = Lines(d);
                 selected = Selected(d);
             })});
        unsetenv("KOLVAR_MISSING_MODULES");
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(RecordedBoxes(), c.boxes);
        // Add must leave the working directory at the game folder, whatever happened during the
        // install.
        EXPECT_EQ(fs::current_path(), fs::path(dir.path()));
    }
    EXPECT_TRUE(testutil::FileExists(dir.file("themes/zeta/logo.bmp")));
    EXPECT_FALSE(fs::exists(dir.file("themes/half")));
}

TEST_F(ThemesDialogTest, ScreenshotShowsTheConfiguredTexts) {
    // The shipped config template supplies the real texts for the title and the Add button.
    Config(testutil::ReadFile(std::string(getenv("KOLVAR_SOURCE_DIR")) + "/data/templates/config.ini"));
    Theme("simple", "Simple");
    Theme("nightsky", "Night Sky");
    // The shipped logo, when the game folder has it, for a picture worth looking at.
    std::string logo = std::string(getenv("KOLVAR_GAME_DIR")) + "/themes/nightsky/logo.bmp";
    // Without the shipped logo, the 40 x 30 bitmap from Theme stays, so the picture area still has
    // content.
    if (testutil::FileExists(logo)) testutil::WriteFile(dir.file("themes/nightsky/logo.bmp"), testutil::ReadFile(logo));
    std::string shot = testutil::ArtifactsDir() + "/themes_dialog.png";
    std::string title, add;
    bool saved = false;
    RECT picture{}, button{};
    // Night Sky sorts before Simple, so index 0 shows the nightsky logo.
    Run({DialogStep::SelectList(kThemesList, 0), DialogStep::Call([&](HWND d) {
        saved = platform::SaveDialogScreenshot(d, shot);
        platform::DialogControlRect(GetDlgItem(d, kThemesPicture), &picture);
        platform::DialogControlRect(GetDlgItem(d, kThemesAdd), &button);
        title = Text(d);
        add = Text(d, kThemesAdd);
    })});
    EXPECT_TRUE(saved);
    EXPECT_TRUE(testutil::ScreenshotShowsSomething(shot, 16));
    EXPECT_TRUE(testutil::ScreenshotShowsSomething(shot, 16, &picture)) << "the logo";
    EXPECT_TRUE(testutil::ScreenshotShowsSomething(shot, 4, &button)) << "the Add button";
    EXPECT_EQ(title, ReadIniString("config.ini", "preloader_themes", "title"));
    EXPECT_EQ(add, ReadIniString("config.ini", "preloader_themes", "add_button"));
}

}  // namespace
