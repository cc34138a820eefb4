/*
 * Tests the script functions a theme calls: each test writes a theme through MakeTheme, loads it
 * with the theme manager, then runs more Lua in the loaded state through Run, so Load must come
 * before Run. The sound engine's play, stop and attribute functions can be swapped for the Fake
 * ones below, which only record their arguments in the g_ lists; SetUp empties those lists so each
 * test sees only its own calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "app/ThemeManager.h"
#include "app/ThemeScript.h"
#include "audio/SoundEngine.h"
#include "engine/Script.h"
#include "engine/TextureManager.h"
#include "support/AudioFixture.h"
#include "tests/app/ThemeTestEnv.h"

namespace themetest {
namespace {

// One play request as FakePlayEx saw it: the sample handle and the loop argument the script's call
// turned into.
struct Played {
    DWORD sample;
    int loop;
};
std::vector<Played> g_played;
std::vector<DWORD> g_stopped;
std::vector<int> g_volumes;

// Returns channel 1 for any sample, so every play looks successful to the caller.
HCHANNEL FakePlayEx(HSAMPLE sample, DWORD, int, int, int, int loop) {
    g_played.push_back({sample, loop});
    return 1;
}
BOOL FakeStop(HSAMPLE sample) {
    g_stopped.push_back(sample);
    return TRUE;
}
// Keeps only the volume argument, the one value the stream test checks.
BOOL FakeAttributes(DWORD, int, int volume, int) {
    g_volumes.push_back(volume);
    return TRUE;
}

class ThemeScriptTest : public ThemeEnv {
protected:
    void SetUp() override {
        ThemeEnv::SetUp();
        // A skipped environment leaves the lists as they were; the test body does not run then.
        if (IsSkipped()) return;
        g_played.clear();
        g_stopped.clear();
        g_volumes.clear();
    }
    // Loads a theme whose script is the given code, run at its top level.
    lua_State* Load(const std::string& code) {
        // The empty init and draw functions are appended, so the theme has both callbacks whatever
        // the code holds.
        MakeTheme("t", "T", code + "\nfunction game_BackgroundInit() end\nfunction game_BackgroundDraw() end\n");
        WritePng(m_dir.file("themes/t/wide.png"), 32, 8);
        // tall.png is a copy of wide.png, so it is also 32 by 8.
        std::filesystem::copy_file(m_dir.file("themes/t/wide.png"), m_dir.file("themes/t/tall.png"));
        CThemeManager* m = CThemeManager::GetInstance();
        m->LoadTheme("T", false);
        return m->GetState();
    }
    bool Run(const std::string& code) {
        lua_State* L = CThemeManager::GetInstance()->GetState();
        // True only when the chunk both compiles and runs without a Lua error.
        return luaL_dostring(L, code.c_str()) == LUA_OK;
    }
};

TEST_F(ThemeScriptTest, LoadsTakeSlotsInOrderAndBadIndexesAnswerZero) {
    // A missing file still takes a slot: a, b and c get 0, 1 and 2, and the two missing sounds get
    // 0 and 1. The asserts expect a's width 32 and height 8 even after ext_UnLoadTexture(a); b, -1
    // and 3 (past the three slots) all answer 0.
    Load("a = ext_LoadTexture('wide.png') b = ext_LoadTexture('missing.png') c = ext_LoadTexture('tall.png')\n"
         "ext_UnLoadTexture(a) ext_UnLoadTexture(7)\n"
         "w = { ext_GetTextureWidth(a), ext_GetTextureWidth(b), ext_GetTextureWidth(-1), ext_GetTextureWidth(3),"
         "      ext_GetTextureHeight(a), ext_GetTextureHeight(b) }\n"
         "s0 = ext_LoadSound('none.wav') s1 = ext_LoadSound('none2.wav')\n");
    ASSERT_TRUE(Run("ok = a == 0 and b == 1 and c == 2 and s0 == 0 and s1 == 1"));
    ASSERT_TRUE(Run("assert(ok) assert(w[1] == 32 and w[5] == 8)"));
    ASSERT_TRUE(Run("assert(w[2] == 0 and w[3] == 0 and w[4] == 0 and w[6] == 0)"));
    EXPECT_EQ(g_ThemeTextures.size(), 3u);
    // Sounds whose files are missing are held as zero handles.
    EXPECT_EQ(g_ThemeSounds, (std::vector<DWORD>{0, 0}));
}

// A sound the script loads in a draw is the theme's as much as one of its
// load: held to the theme's budget and gone with the theme.
TEST_F(ThemeScriptTest, ASoundLoadedInADrawGoesWithTheTheme) {
    CSoundEngine* sound = CSoundEngine::GetInstance();
    MakeTheme("t", "T",
              "function game_BackgroundInit() end\n"
              "function game_BackgroundDraw() if not late then late = ext_LoadSound('themes\\\\t\\\\late.wav') end end\n");
    CThemeManager* m = CThemeManager::GetInstance();
    ASSERT_TRUE(m->LoadTheme("T", false));
    // The sound file is written only after the load, so it is found only by the draw's call.
    audiotest::WriteConstantWav(m_dir.file("themes/t/late.wav"), 0.25f, 4410);
    const uint64_t before = sound->ThemeSoundBytes();
    m->DrawBackground();
    ASSERT_EQ(g_ThemeSounds.size(), 1u);
    ASSERT_NE(g_ThemeSounds[0], 0u);
    EXPECT_GT(sound->ThemeSoundBytes(), before);
    MarkLog();
    m->UnloadTheme();
    EXPECT_EQ(sound->ThemeSoundBytes(), 0u);
    EXPECT_EQ(CountSince("late.wav) complete"), 1);
}

TEST_F(ThemeScriptTest, SoundsAndStreamsPlayInTheBackgroundCategory) {
    CSoundEngine* sound = CSoundEngine::GetInstance();
    Load("");
    // Handles put in place by hand. Stream slot 0 holds a zero handle, so setting its volume makes
    // no call.
    g_ThemeSounds = {41};
    g_ThemeStreams = {0, 52};
    sound->BASS_SamplePlayEx = FakePlayEx;
    sound->BASS_SampleStop = FakeStop;
    sound->BASS_ChannelSetAttributes = FakeAttributes;
    sound->m_volumes[0] = 0.8f;
    ASSERT_TRUE(Run("ext_PlaySound(0, 0) ext_PlaySound(0, 1) ext_StopSound(0)"
                    "ext_PlaySound(5, 0) ext_PlaySound(-1, 1) ext_StopSound(9)"
                    "ext_SetStreamVolume(0, 1) ext_SetStreamVolume(1, 0.5)"));
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_played[0].loop, -1);  // once
    EXPECT_EQ(g_played[1].loop, 1);
    EXPECT_EQ(g_stopped, (std::vector<DWORD>{41}));
    // Stream 1 at 0.5 times the background category's 0.8 gives 0.4.
    EXPECT_EQ(g_volumes, (std::vector<int>{sound->ConvertVolume(0.4f)}));
    // Cleared so the fake handles 41 and 52 do not outlive this test.
    g_ThemeSounds.clear();
    g_ThemeStreams.clear();
}

TEST_F(ThemeScriptTest, SchemeChangesLastUntilTheNextLoad) {
    Load("ext_GetCurrentScheme().score_color = D3DXCOLOR(0, 1, 0, 1)");
    EXPECT_FLOAT_EQ(g_CurrentScheme.score_color.g, 1.0f);
    EXPECT_FLOAT_EQ(g_DefaultScheme.score_color.g, 0.5f);
    CThemeManager* m = CThemeManager::GetInstance();
    m->UnloadTheme();
    EXPECT_FLOAT_EQ(g_CurrentScheme.score_color.g, 1.0f);
    // The new script no longer sets the colour, so after the reload the test shows what the load
    // itself restores.
    testutil::WriteFile(m_dir.file("themes/t/script.txt"), "function game_BackgroundInit() end");
    m->LoadTheme("T", false);
    EXPECT_FLOAT_EQ(g_CurrentScheme.score_color.g, 0.5f);
}

TEST_F(ThemeScriptTest, SpritesWithBadIndexesDrawNothing) {
    Load("t = ext_LoadTexture('wide.png') s = ext_newSprite()");
    ASSERT_TRUE(Run("assert(s.scale_x == 0 and s.color_alpha == 0 and s.fit_to_screen == 0 and s.texture == 0)"));
    d3d9hooks::ClearCallLog();
    ASSERT_TRUE(Run("s.texture = 4 s:Draw() s.texture = -1 s:Draw()"
                    "a = ext_newAnimatedSprite() a:Draw() assert(a:GetNum() == 0)"));
    EXPECT_TRUE(d3d9hooks::CallLog().empty());
}

// Themes may keep their art in script classes, of their own or derived from the
// game's sprite: they draw what plain sprites draw.
TEST_F(ThemeScriptTest, ScriptClassesDrawAsPlainSpritesDo) {
    // The texture, unit scales and full alpha make each sprite draw something, so the call logs
    // have content to compare.
    const std::string dress = "tex = ext_LoadTexture('wide.png')\n"
                              "function dress(s, x) s.texture = tex s.x = x s.scale_x = 1 s.scale_y = 1\n"
                              "  s.color_alpha = 1 return s end\n";
    // The same two clouds in three forms: plain sprites in a table, a class holding a sprite, and
    // a class derived from the game's sprite that calls its base __init.
    const char* const clouds[] = {
        "clouds = {dress(ext_newSprite(), 1), dress(ext_newSprite(), 2)}",
        "class 'Cloud'\nfunction Cloud:__init(x) self.sprite = dress(ext_newSprite(), x) end\n"
        "function Cloud:Draw() self.sprite:Draw() end\nclouds = {Cloud(1), Cloud(2)}",
        "class 'Cloud' (ext_newSprite)\nfunction Cloud:__init(x) ext_newSprite.__init(self) dress(self, x) end\n"
        "clouds = {Cloud(1), Cloud(2)}",
    };
    std::vector<std::string> plain;
    for (const char* code : clouds) {
        SCOPED_TRACE(code);
        // Cleared so each form's theme is written anew.
        std::filesystem::remove_all(m_dir.file("themes"));
        Load(dress + code);
        d3d9hooks::ClearCallLog();
        ASSERT_TRUE(Run("for _, c in ipairs(clouds) do c:Draw() end"));
        // Each load makes its texture anew: its number is not what is compared.
        std::vector<std::string> calls;
        for (const std::string& call : d3d9hooks::CallLog())
            calls.push_back(std::regex_replace(call, std::regex("tex#[0-9]+"), "tex"));
        // The first form's calls are the reference; the check after it keeps the comparison from
        // passing on two empty logs.
        if (plain.empty()) plain = calls;
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(calls, plain);
    }
}

}  // namespace
}  // namespace themetest
