/*
 * Tests of the theme manager, run in ThemeEnv's temporary game folder. Each test builds theme
 * folders under themes/ and gets the manager through GetInstance, whose lists are already filled
 * when it returns. It then checks those lists, the log, the globals a theme's Lua script sets and
 * the engine's texture and audio paths. Most tests also confirm the working directory is back at
 * the game folder afterwards. Tests that delete the instance and call GetInstance again under a
 * new fake clock value get a fresh scan and a fresh random choice each time.
 */
#include <gtest/gtest.h>

#include <platform.h>

#include <filesystem>
#include <set>

#include "app/ThemeManager.h"
#include "app/ThemeScript.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundEngine.h"
#include "engine/ColorScheme.h"
#include "engine/TextureManager.h"
#include "launcher/ThemeFolders.h"
#include "tests/app/ThemeTestEnv.h"

namespace themetest {
namespace {

// A theme that loads one texture, one sound and one stream, recording their indexes.
const char* kLoader = R"(
tex = ext_LoadTexture("sky.png")
function game_BackgroundInit()
  snd = ext_LoadSound("ding.wav")
  str = ext_LoadStream("ding.wav")
  seen_score_r = ext_GetCurrentScheme().score_color.r
end
function game_BackgroundDraw() frames = (frames or 0) + 1 end
)";

class ThemeManagerTest : public ThemeEnv {
protected:
    // Writes a theme running kLoader together with the two files that script names, so every load
    // in it finds a real file: an 8x8 sky.png and ding.wav.
    void MakeLoader(const std::string& folder, const std::string& name) {
        MakeTheme(folder, name, kLoader);
        WritePng(m_dir.file("themes/" + folder + "/sky.png"), 8, 8);
        WriteWav(m_dir.file("themes/" + folder + "/ding.wav"));
    }
    // Builds a minimal PCM WAV by hand: a RIFF header, a 16-byte fmt chunk and a data chunk of 400
    // bytes.
    void WriteWav(const std::string& path) {
        std::string wav = "RIFF";
        // Appends v as n little-endian bytes, low byte first; put(16, 4) appends 0x10 0x00 0x00
        // 0x00.
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>(v >> (8 * i)));
        };
        // The RIFF size counts everything after this field: 36 header bytes plus 400 data bytes,
        // 436 in all.
        put(36 + 400, 4);
        wav += "WAVEfmt ";
        // PCM format 1, one channel, 44100 samples a second, byte rate 88200 (44100 × 2), block
        // align 2 and 16 bits per sample.
        put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
        wav += "data";
        put(400, 4);
        // 400 bytes of 16-bit mono make 200 samples.
        wav += std::string(400, '\x10');
        testutil::WriteFile(path, wav);
    }
    std::string Cwd() const { return std::filesystem::current_path().string(); }
};

// Only folders whose info.ini gives a non-empty name are listed. A missing ini, a name-less ini,
// binary garbage, a dot-folder and a plain file are all dropped. Names come back sorted, and two
// folders sharing a name collapse to one entry.
TEST_F(ThemeManagerTest, ScanListsOnlyRealThemesInNameOrder) {
    MakeTheme("zeta", "A theme");
    MakeTheme("beta", "B theme");
    MakeTheme("simple", "Simple");
    MakeTheme("Dup2", "Twin");
    MakeTheme("dup1", "Twin");
    MakeTheme("nologo", "No logo", "", false);
    std::filesystem::create_directories(m_dir.file("themes/noini"));
    MakeTheme("noname", "");
    testutil::WriteFile(m_dir.file("themes/noname/info.ini"), "[general]\r\nother=1\r\n");
    MakeTheme("empty", "");
    MakeTheme("garbage", "");
    // The explicit length of 10 keeps the leading NUL byte and the bytes after it in the file.
    testutil::WriteFile(m_dir.file("themes/garbage/info.ini"), std::string("\x00\xff\x13[gen\x01\x02", 10));
    MakeTheme(".hidden", "Hidden");
    testutil::WriteFile(m_dir.file("themes/plain"), "[general]\r\nname=Plain\r\n");

    CThemeManager* m = CThemeManager::GetInstance();
    std::vector<std::string> names, folders;
    for (auto& t : m->m_themeFolders) names.push_back(t.first), folders.push_back(t.second);
    EXPECT_EQ(names, (std::vector<std::string>{"A theme", "B theme", "No logo", "Simple", "Twin"}));
    // Both folders are named "Twin", so the one kept must not depend on directory order.
    EXPECT_EQ(folders[4], "dup1");  // listed before "Dup2", whatever the file system's order
    EXPECT_EQ(m->m_themeLogos.size(), 5u);
    ASSERT_TRUE(m->m_themeLogos["A theme"]);
    EXPECT_TRUE(m->m_themeLogos["A theme"]->m_pTexture);
    EXPECT_FALSE(m->m_themeLogos["No logo"] && m->m_themeLogos["No logo"]->m_pTexture);

    // The scan logs one banner per named folder it reads, so "Twin" appears twice even though it
    // is listed once.
    std::multiset<std::string> banners;
    for (const auto& text : TextsSince("darkblue", true))
        if (text.rfind("-= ", 0) == 0) banners.insert(text);
    EXPECT_EQ(banners, (std::multiset<std::string>{"-= A theme =-", "-= B theme =-", "-= No logo =-",
                                                    "-= Simple =-", "-= Twin =-", "-= Twin =-"}));
    EXPECT_EQ(Cwd(), m_dir.path());
}

// With no themes/ folder, every load fails, and drawing the background reports false so the caller
// clears the frame itself.
TEST_F(ThemeManagerTest, WithoutThemesTheGameRunsBare) {
    CThemeManager* m = CThemeManager::GetInstance();
    EXPECT_TRUE(m->m_themeFolders.empty() && m->m_themeLogos.empty());
    EXPECT_FALSE(m->LoadTheme("Simple", false));
    EXPECT_EQ(CountSince("couldn't find theme: (Simple)"), 1);
    EXPECT_FALSE(m->LoadFirstTheme());
    EXPECT_FALSE(DrawThemeBackground());  // the shell clears the frame
    EXPECT_EQ(Cwd(), m_dir.path());
}

// Across 64 different clock values, random mode must never pick "simple" unless it is the only
// theme. Each case also checks that every other theme gets picked at some point.
TEST_F(ThemeManagerTest, RandomChoiceAvoidsSimple) {
    struct Case {
        std::vector<std::string> folders;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {{"simple"}, {"simple"}},
        {{"simple", "other"}, {"other"}},
        {{"simple", "one", "two"}, {"one", "two"}},
    };
    g_bRandomTheme = true;
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_dir.file("themes"));
        for (const auto& f : c.folders) MakeTheme(f, "Name " + f, "", false);
        std::set<std::string> chosen;
        // Deleting the instance at the end of each pass makes the next GetInstance rescan and
        // choose again under the new clock value.
        for (int tick = 0; tick < 64; ++tick) {
            platform::SetFakeClock(true, tick * 1000000LL);
            CThemeManager* m = CThemeManager::GetInstance();
            // The chosen name is mapped back to its folder so the result can be compared with the
            // folder names in the case.
            chosen.insert(m->m_themeFolders[g_CurrentThemeName]);
            delete m;
        }
        EXPECT_EQ(chosen, c.expected) << c.folders.size() << " themes";
    }
    // With the random option, the configured theme is never read.
    testutil::WriteFile(m_dir.file("config.ini"), "[game]\r\ntheme=Name simple\r\n");
    g_CurrentThemeName = "Name one";
    LoadStartTheme();
    EXPECT_EQ(g_CurrentThemeName, "Name one");
}

// A game killed while a theme loaded leaves the theme's name behind: the next
// start says so and loads the default theme instead, for good, and random mode
// does not pick it that start. A load that returns takes the name away.
TEST_F(ThemeManagerTest, AThemeThatNeverFinishedLoadingIsSkippedNextStart) {
    MakeLoader("simple", "Simple");
    MakeLoader("snow", "Snow");
    MakeLoader("rain", "Rain");
    testutil::WriteFile(m_dir.file("config.ini"), "[game]\r\ntheme=Snow\r\n");
    // The note claims snow was mid-load when the last run ended.
    testutil::WriteFile(m_dir.file(kThemeNoteFile), "theme=snow\r\nloading=1\r\n");
    MarkLog();
    ASSERT_TRUE(LoadStartTheme());
    EXPECT_EQ(CountSince("theme (Snow) in folder (snow) did not finish loading last time"), 1);
    EXPECT_EQ(g_CurrentThemeName, "Simple");
    EXPECT_NE(testutil::ReadFile(m_dir.file("config.ini")).find("theme=Simple"), std::string::npos);
    // While simple stays loaded, the note names it without the loading flag.
    EXPECT_EQ(testutil::ReadFile(m_dir.file(kThemeNoteFile)), "theme=simple\r\n");
    DeleteThemeManager();
    // Deleting the manager removes the note altogether.
    EXPECT_FALSE(std::filesystem::exists(m_dir.file(kThemeNoteFile)));

    // The stale note comes back, now with random mode on. With snow excluded and simple avoided,
    // rain is the only pick for all 32 clock values.
    testutil::WriteFile(m_dir.file(kThemeNoteFile), "theme=snow\r\nloading=1\r\n");
    g_bRandomTheme = true;
    for (int tick = 0; tick < 32; ++tick) {
        platform::SetFakeClock(true, tick * 1000000LL);
        CThemeManager* m = CThemeManager::GetInstance();
        EXPECT_EQ(g_CurrentThemeName, "Rain");
        delete m;
    }
}

TEST_F(ThemeManagerTest, LoadLogsStepsResetsSchemeAndRestoresFolders) {
    MakeLoader("a", "A");
    CThemeManager* m = CThemeManager::GetInstance();
    // Loading must reset the current scheme before the script's init runs, so the script reads
    // 0.25 here rather than the 1 set on this line.
    g_CurrentScheme.score_color = D3DXCOLOR(1, 1, 1, 1);
    MarkLog();
    ASSERT_TRUE(m->LoadTheme("A", false));
    std::vector<std::string> steps;
    for (const auto& e : LogSince())
        if (e.bold && e.text.find("theme") != std::string::npos) steps.push_back(e.text);
    EXPECT_EQ(steps, (std::vector<std::string>{"loading from theme folder: (a)", "loading theme complete"}));
    EXPECT_FLOAT_EQ(static_cast<float>(Global("seen_score_r")), 0.25f);
    EXPECT_EQ(Cwd(), m_dir.path());
    // After loading, texture and sound lookups point at the game folder again; the audio path
    // keeps a trailing backslash.
    EXPECT_EQ(std::string(CTextureManager::GetInstance()->GetTexturePath()), m_dir.path());
    EXPECT_EQ(std::string(CSoundEngine::GetInstance()->m_audioPath), m_dir.path() + "\\");
    m->DrawBackground();
    m->DrawBackground();
    EXPECT_EQ(Global("frames"), 2);
}

// Unloading frees every resource the theme took, including its playlist's player. The next theme's
// script then sees its resource indexes start again from 0.
TEST_F(ThemeManagerTest, SwitchingReleasesTheOldThemeAndStartsFresh) {
    MakeLoader("a", "A");
    MakeLoader("b", "B");
    testutil::WriteFile(m_dir.file("themes/a/playlist.ini"), "[playlist]\r\nnum=1\r\ncurrent=0\r\nsong1=ding.wav\r\n");
    testutil::WriteFile(m_dir.file("themes/b/playlist.ini"), "[playlist]\r\nnum=1\r\ncurrent=0\r\nsong1=ding.wav\r\n");
    CThemeManager* m = CThemeManager::GetInstance();
    ASSERT_TRUE(m->LoadTheme("A", false));
    CTextureEntry* aSky = g_ThemeTextures.at(0);
    ASSERT_TRUE(aSky);
    // The reference count is only printed when the removal count fails.
    const DWORD refsBefore = aSky->m_RefCount;
    CMusicPlayer* aPlayer = CSoundEngine::GetInstance()->m_musicPlayer;
    ASSERT_TRUE(aPlayer);
    EXPECT_EQ(aPlayer->m_songs.size(), 1u);

    MarkLog();
    m->UnloadTheme();
    EXPECT_EQ(CountSince("removing texture"), 1) << refsBefore;
    // Three unloads: ding.wav as a sample, ding.wav as a stream, and the playlist song.
    EXPECT_EQ(CountSince("unloading sound file"), 3);  // the sample, the stream and the song
    EXPECT_TRUE(g_ThemeTextures.empty() && g_ThemeSounds.empty() && g_ThemeStreams.empty());
    EXPECT_EQ(m->GetState(), nullptr);
    EXPECT_EQ(CSoundEngine::GetInstance()->m_musicPlayer, nullptr);
    EXPECT_EQ(Cwd(), m_dir.path());
    // The playlist is read in place and never copied to the game folder.
    EXPECT_FALSE(testutil::FileExists(m_dir.file("playlist.ini")));  // the theme's own file keeps its place

    ASSERT_TRUE(m->LoadTheme("b", true));
    EXPECT_EQ(Global("tex"), 0);
    EXPECT_EQ(Global("snd"), 0);
    EXPECT_EQ(Global("str"), 0);
    EXPECT_NE(CSoundEngine::GetInstance()->m_musicPlayer, nullptr);
}

// With g_bUserPlaylist set, neither load nor unload replaces or frees the player the user
// installed.
TEST_F(ThemeManagerTest, UserPlaylistIsLeftAlone) {
    MakeLoader("a", "A");
    MakeLoader("b", "B");
    g_bUserPlaylist = true;
    CMusicPlayer* user = new CMusicPlayer();
    CSoundEngine::GetInstance()->m_musicPlayer = user;
    CThemeManager* m = CThemeManager::GetInstance();
    m->LoadTheme("A", false);
    m->UnloadTheme();
    m->LoadTheme("B", false);
    EXPECT_EQ(CSoundEngine::GetInstance()->m_musicPlayer, user);
}

// An unknown name falls back to the first theme in name order: "Alpha" from folder zz comes before
// "Beta" from aa.
TEST_F(ThemeManagerTest, UnknownNameFallsBackToFirstTheme) {
    MakeLoader("zz", "Alpha");
    MakeLoader("aa", "Beta");
    CThemeManager* m = CThemeManager::GetInstance();
    MarkLog();
    EXPECT_TRUE(m->LoadTheme("Gone", false));
    EXPECT_EQ(CountSince("couldn't find theme: (Gone)"), 1);
    EXPECT_EQ(CountSince("loading from theme folder: (zz)"), 1);
    EXPECT_EQ(g_CurrentThemeName, "Alpha");
}

// Each kind of script fault gives exactly one red log line, even across three draws. The
// background then counts as absent, and unloading still completes and restores the working
// directory.
TEST_F(ThemeManagerTest, ScriptFaultsAreReportedOnceAndUnloadCleanly) {
    struct Case {
        const char* what;
        const char* script;  // "" : no script.txt
        const char* message;
    };
    const Case cases[] = {
        {"missing script", "", "script.txt"},
        {"syntax error", "function game_BackgroundInit( end", "expected"},
        {"raising init", "function game_BackgroundInit() error('init broke') end\n"
                         "function game_BackgroundDraw() end", "init broke"},
        {"missing draw", "function game_BackgroundInit() end", "game_BackgroundDraw"},
        {"raising draw", "function game_BackgroundInit() end\n"
                         "function game_BackgroundDraw() error('draw broke') end", "draw broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_dir.file("themes"));
        MakeTheme("t", "T", c.script);
        CThemeManager* m = CThemeManager::GetInstance();
        MarkLog();
        m->LoadTheme("T", false);
        // Three draws prove a failing draw is reported only once, not once per frame.
        for (int i = 0; i < 3; ++i) m->DrawBackground();
        EXPECT_FALSE(m->HasBackground());
        auto red = TextsSince("red", true);
        ASSERT_EQ(red.size(), 1u);
        EXPECT_NE(red[0].find(c.message), std::string::npos) << red[0];
        m->UnloadTheme();
        EXPECT_EQ(CountSince("unloading theme complete"), 1);
        EXPECT_EQ(Cwd(), m_dir.path());
        delete m;
    }
}

// What the texture manager holds, every level of every texture.
uint64_t TextureBytesHeld() {
    uint64_t bytes = 0;
    for (CTextureEntry* entry : CTextureManager::GetInstance()->GetTextures()) {
        if (!entry->m_pTexture) continue;
        D3DSURFACE_DESC desc;
        for (DWORD level = 0; level < entry->m_pTexture->GetLevelCount(); ++level)
            if (SUCCEEDED(entry->m_pTexture->GetLevelDesc(level, &desc))) bytes += uint64_t(desc.Width) * desc.Height * 4;
    }
    return bytes;
}

// Logos are decoded straight to the size the theme page draws them, within a
// bound of their own: eight large ones hold no more than eight small textures,
// and one past the bound leaves its theme listed without a logo.
TEST_F(ThemeManagerTest, LogosAreDecodedToTheirDrawnSizeWithinTheirBound) {
    struct Case {
        int width, height;
        float textureWidth, textureHeight;  // 0: refused
    };
    // A 2048x2048 picture becomes 256x256 and 2048x512 keeps its 4:1 shape as 256x64. 100x50
    // becomes 128x64, and 2048x2049 is refused outright.
    const Case cases[] = {{2048, 2048, 256, 256}, {2048, 512, 256, 64}, {100, 50, 128, 64}, {2048, 2049, 0, 0}};
    for (const Case& c : cases) {
        // The trace label packs the size into one number; 2048x512 shows as 20480512.
        SCOPED_TRACE(c.width * 10000 + c.height);
        std::filesystem::remove_all(m_dir.file("themes"));
        MakeTheme("t0", "T0", "", false);
        WritePng(m_dir.file("themes/t0/logo.png"), c.width, c.height);
        // Seven copies of t0's logo make eight themes with identical logos.
        for (int i = 1; i < 8; ++i) {
            MakeTheme("t" + std::to_string(i), "T" + std::to_string(i), "", false);
            std::filesystem::copy_file(m_dir.file("themes/t0/logo.png"), m_dir.file("themes/t" + std::to_string(i) + "/logo.png"));
        }
        MarkLog();
        const uint64_t before = TextureBytesHeld();
        CThemeManager* m = CThemeManager::GetInstance();
        EXPECT_EQ(m->m_themeFolders.size(), 8u);
        CTextureEntry* logo = m->m_themeLogos.at("T3");
        EXPECT_EQ(logo ? logo->m_Width : 0.0f, c.textureWidth);
        EXPECT_EQ(logo ? logo->m_Height : 0.0f, c.textureHeight);
        // Eight logos at 256x256 add 8 × 4 × 256 × 256 = 2097152 bytes; a refused size adds
        // nothing.
        EXPECT_EQ(TextureBytesHeld() - before, uint64_t(8 * 4 * c.textureWidth * c.textureHeight));
        // A refused size logs its reason once for each of the eight themes.
        EXPECT_EQ(CountSince("the picture is too large for a logo"), c.textureWidth ? 0 : 8);
        delete m;
    }
}

// What the last run left that is not what the game wrote: a record of
// garbage is shown escaped, a folder where the record or the note goes is
// said in log.html and kept, and the configured theme loads all the same.
TEST_F(ThemeManagerTest, NotesThatAreNotTheGamesOwnAreReportedAndKept) {
    MakeLoader("simple", "Simple");
    MakeLoader("snow", "Snow");
    struct Case {
        const char* file;
        const char* content;  // null: a folder with a file in it
        const char* said;
        const char* current;
    };
    const Case cases[] = {
        {kThemeEndedRecord, "sn\x01ow\xff\r\n", "theme (sn\\x01ow\\xFF) in folder (sn\\x01ow\\xFF) ended the game", "Snow"},
        {kThemeEndedRecord, nullptr, "Error, theme_ended.txt is a folder, not a file", "Snow"},
        {kThemeNoteFile, nullptr, "Error, theme_note.txt is a folder, not a file", "Snow"},
        {kThemeNoteFile, "theme=snow\r\nloading=1\r\nscan=\x01\r\nsuspect=\r\n", "did not finish loading", "Simple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        testutil::WriteFile(m_dir.file("config.ini"), "[game]\r\ntheme=Snow\r\n");
        if (c.content) testutil::WriteFile(m_dir.file(c.file), c.content);
        if (!c.content) std::filesystem::create_directories(m_dir.file(std::string(c.file) + "/inside"));
        MarkLog();
        EXPECT_TRUE(LoadStartTheme());
        EXPECT_EQ(CountSince(c.said), 1);
        EXPECT_EQ(g_CurrentThemeName, c.current);
        DeleteThemeManager();
        // A folder standing where the record or note belongs is left in place, not deleted.
        EXPECT_EQ(std::filesystem::is_directory(m_dir.file(c.file)), !c.content);
        std::filesystem::remove_all(m_dir.file(c.file));
        // Clearing the kept-out file as well keeps one case's leftovers from reaching the next.
        std::filesystem::remove_all(m_dir.file(themefolders::kKeptOutFile));
    }
}

}  // namespace
}  // namespace themetest
