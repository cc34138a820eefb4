// The whole shell in-process on the null device: start-up and its failures,
// the per-step dispatch and the window procedure's handlers, in a fresh game
// folder that links the built one.
#include <gtest/gtest.h>

#include <d3d9hooks.h>
#include <dinput.h>
#include <dinputhooks.h>
#include <gamefieldhooks.h>
#include <varframehooks.h>
#include <platform.h>
#include <winuserhooks.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/GameFlow.h"
#include "app/Highscores.h"
#include "app/MainLoop.h"
#include "app/MenuManager.h"
#include "app/Shutdown.h"
#include "app/Startup.h"
#include "app/ThemeManager.h"
#include "app/WindowProc.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundEngine.h"
#include "engine/GraphicsEngine.h"
#include "engine/Ini.h"
#include "engine/Log.h"
#include "engine/Script.h"
#include "game/BaseFigure.h"
#include "game/FigureGenerator.h"
#include "game/GameField.h"
#include "game/GameMode.h"
#include "game/GameSettings.h"
#include "support/EngineScope.h"
#include "support/FakePlatform.h"
#include "support/TestUtil.h"
#include "sandboxhooks.h"

extern "C" {
#include <lauxlib.h>
}

namespace {

namespace fs = std::filesystem;

// Runs the whole shell in a fresh folder for each test. Prepare and Finish are also called in
// pairs inside a test to reset between cases, so each must undo the other completely.
class ShellRun : public testing::Test {
public:
    void SetUp() override { Prepare(); }
    void TearDown() override { Finish(); }

    // A fresh folder and a stopped engine.
    void Prepare() {
        // The order matters: the folder must exist before the working directory moves into it, and
        // the platform must exist before the hooks are rearmed.
        m_dir.reset(new testutil::TempDir());
        m_Singletons.Track<CHighscores>();
        testutil::MakeGameFolder(m_dir->path());
        m_cwd.reset(new testutil::ScopedCwd(m_dir->path()));
        // Set for each run and unset in Finish, so it never leaks into later tests.
        setenv("KOLVAR_LAUNCHER", "start", 1);
        m_platform.emplace(d3d9hooks::Backend::Null, true);
        platform::ClearRecordedMessageBoxes();
        gamefieldhooks::RearmConstruction();
        varframehooks::RearmConstruction();
        // These globals outlive a run; resetting them keeps a previous test's shutdown or exit
        // request from cutting this one short.
        g_bShutdownDone = false;
        g_bExitRequested = false;
        g_bNameEntry = false;
    }
    void Finish() {
        // Shutdown comes first, then the Lua state is closed, then the sweep deletes what shutdown
        // left behind; the platform and working directory go last, once nothing uses them.
        ShutdownApplication();
        sandbox::CloseState(g_LuaState);
        m_Singletons.Now();  // what shutdown left: the table, and an engine a failed start made
        g_bExitRequested = false;
        g_bAppActive = false;
        unsetenv("KOLVAR_LAUNCHER");
        m_platform.reset();
        m_cwd.reset();
    }

    void Unlink(const std::string& relative) { testutil::UnlinkGamePath(m_dir->path(), relative); }
    // The field's appear animation ends when the global appear_result says so (0 at first).
    void Start() {
        Unlink("data/scripts/field");
        const std::string anim = m_dir->file("data/scripts/field/field_anim.txt");
        const std::string text = testutil::ReadFile(anim);
        // Removing first makes WriteFile create a new file, so nothing is written through a link
        // into the built folder.
        fs::remove(anim);
        // The appended definition replaces any earlier game_AppearUpdate; while appear_result is
        // unset it returns 0.
        testutil::WriteFile(anim, text + "\nfunction game_AppearUpdate() return appear_result or 0 end\n");
        ASSERT_TRUE(StartApplication(nullptr));
    }
    // One engine step of the fixed 0.025 s.
    void Step() {
        // 25,000,000 ns is one 0.025 s step.
        platform::AdvanceFakeClock(25000000LL);
        CGraphicsEngine::GetInstance()->Tick();
    }
    CGameMode* Mode() const { return CGameMode::GetInstance(); }
    // A game in play, the menu closed.
    void Play() {
        StartGame();
        // Closes the menu before the step, so that step runs play and the state can be checked.
        Mode()->menuState = CGameMode::kMenuClosed;
        Step();
        ASSERT_EQ(Mode()->gameState, CGameMode::kPlaying);
    }
    void RunAnim(const std::string& code) {
        // Runs code in the field's animation state, the same one that reads appear_result.
        lua_State* anim = CGameField::GetInstance()->GetAnimState();
        ASSERT_EQ(luaL_dostring(anim, code.c_str()), 0) << code;
    }
    std::string LogText() const { return testutil::ReadFile(std::string(g_Log.GetStartDirectory()) + "/log.html"); }

    std::unique_ptr<testutil::TempDir> m_dir;
    std::unique_ptr<testutil::ScopedCwd> m_cwd;
    std::optional<testutil::FakePlatform> m_platform;
    enginescope::Sweep m_Singletons;
};

// Each case breaks one start-up input, then expects a single error box and a false return.
TEST_F(ShellRun, StartupFailuresReturnAtOnce) {
    struct Case {
        const char* name;
        std::function<void(ShellRun*)> breakIt;
        const char* box;
    } cases[] = {
        {"device refused", [](ShellRun*) { d3d9hooks::FailDirect3DCreate(true); },
         "Couldn't initialize graphics engine.\n See log.html for detail."},
        {"init.txt without frame_script",
         [](ShellRun* t) {
             t->Unlink("data/scripts/general");
             const std::string init = t->m_dir->file("data/scripts/general/init.txt");
             std::string text = testutil::ReadFile(init);
             fs::remove(init);
             const size_t at = text.find("frame_script");
             ASSERT_NE(at, std::string::npos);
             // Replaces the first "frame_script" (12 characters) only, so init.txt no longer sets
             // it.
             text.replace(at, 12, "unused_script");
             testutil::WriteFile(init, text);
         },
         "Couldn't read the game scripts.\n See log.html for detail."},
        // Before the launcher: a start without settings would open a window of no size.
        {"config.ini a folder that cannot be kept aside",
         [](ShellRun* t) {
             fs::remove(t->m_dir->file("config.ini"));
             // A folder named config.ini, plus a non-empty config.ini.bad, makes both reading the
             // settings and moving them aside fail.
             fs::create_directory(t->m_dir->file("config.ini"));
             fs::create_directories(t->m_dir->file("config.ini.bad/older"));
         },
         "Couldn't use the settings: config.ini cannot be read (is a folder, not a file) and cannot be moved to "
         "config.ini.bad (Directory not empty).\n See log.html for detail."},
    };
    for (const Case& c : cases) {
        // The fixture's SetUp already prepared a folder, so each case first finishes the previous
        // run and then gets a fresh one.
        Finish();
        Prepare();
        c.breakIt(this);
        EXPECT_FALSE(StartApplication(nullptr)) << c.name;
        EXPECT_TRUE(StartupFailed()) << c.name;
        const auto boxes = platform::RecordedMessageBoxes();
        // One failure yields exactly one box; a second would mean start-up went on past the error.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "Error !");
        EXPECT_EQ(boxes[0].type & MB_ICONERROR, UINT(MB_ICONERROR)) << c.name;
    }
    EXPECT_NE(LogText().find("Error, init.txt doesn't set 'frame_script'"), std::string::npos);
}

TEST_F(ShellRun, StoredFallTypeIsNeverRead) {
    WriteIniInt("config.ini", "game", "fall_type", 1);
    WriteIniInt("config.ini", "game", "game_type", 1);
    // The stored fall_type of 1 must not reach g_FallType, while the stored game_type of 1 does
    // reach g_GameType.
    g_FallType = 0;
    Start();
    EXPECT_EQ(g_GameType, 1);
    EXPECT_EQ(g_FallType, 0);
}

// The theme leaves the audio folder at the program folder; the game-over sound still loads.
TEST_F(ShellRun, GameOverSoundLoadsAfterTheTheme) {
    Start();
    EXPECT_NE(g_GameOverSound, 0u);
}

// Expects the result to be truncated to an integer: 0.9 and -0.5 become 0 and end the appear
// animation, while 1 keeps the field appearing with no game running.
TEST_F(ShellRun, AppearUpdateEndsWhenItsResultTruncatesToZero) {
    Start();
    struct Case {
        const char* result;
        int state;
    } cases[] = {{"0.9", CGameMode::kPlaying}, {"-0.5", CGameMode::kPlaying}, {"1", CGameMode::kFieldAppearing}};
    for (const Case& c : cases) {
        // Each case starts a new game on the same started shell.
        StartGame();
        RunAnim(std::string("appear_result = ") + c.result);
        Step();
        EXPECT_EQ(Mode()->gameState, c.state) << c.result;
        EXPECT_EQ(Mode()->mode, c.state == CGameMode::kPlaying ? CGameMode::kGameRunning : CGameMode::kNoGame);
    }
}

TEST_F(ShellRun, InjectedDropLandsTheFigureInThatStep) {
    Start();
    Play();
    CFigureGenerator* generator = CFigureGenerator::GetInstance();
    const CBaseFigure* figure = generator->current;
    ASSERT_NE(figure, nullptr);
    // Checks that one step without input leaves the same figure current.
    Step();
    ASSERT_EQ(generator->current, figure);  // a plain step only moves it
    // Space is held for exactly one step, and the figure must land and be replaced within that
    // step.
    platform::InjectKey(DIK_SPACE, true);
    Step();
    platform::InjectKey(DIK_SPACE, false);
    EXPECT_NE(generator->current, figure);
}

TEST_F(ShellRun, ExitFlagStopsTheRestOfTheTick) {
    Start();
    StartGame();
    // The flag is set before the step, so the state staying at kFieldAppearing shows the step did
    // no game work.
    g_bExitRequested = true;
    Step();
    EXPECT_EQ(Mode()->gameState, CGameMode::kFieldAppearing);  // the step did nothing
    EXPECT_FALSE(g_bShutdownDone);  // that is the next idle pass's work
}

TEST_F(ShellRun, DeactivationStopsTimeWithoutCountingTheGap) {
    Start();
    HWND window = CGraphicsEngine::GetInstance()->GetWindow();
    // Activated and stepped once so that time is running before it is measured.
    WndProc(window, WM_ACTIVATEAPP, 1, 0);
    Step();
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    const float before = engine->GetTime();
    WndProc(window, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(g_bAppActive);
    EXPECT_TRUE(engine->IsPaused());
    // Five seconds of fake clock pass while paused; the tick must add none of them.
    platform::AdvanceFakeClock(5000000000LL);
    engine->Tick();
    EXPECT_FLOAT_EQ(engine->GetTime(), before);
    WndProc(window, WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(g_bAppActive);
    Step();
    // After reactivation one step adds only 0.025 s, so the paused gap is never counted.
    EXPECT_NEAR(engine->GetTime(), before + 0.025f, 1e-4f);
}

TEST_F(ShellRun, F1SwapsTheWindowedFlagOrSaysWhyNot) {
    Start();
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    // In the first pass the toggle succeeds; in the second, both reset and device creation fail,
    // so an error box replaces the change.
    for (bool refuse : {false, true}) {
        platform::ClearRecordedMessageBoxes();
        CGeneralParameters before;
        engine->GetGeneralParameters(&before);
        if (refuse) {
            d3d9hooks::FailReset(D3DERR_NOTAVAILABLE, 100);
            d3d9hooks::FailCreateDevice(D3DERR_NOTAVAILABLE, 100);
        }
        WndProc(engine->GetWindow(), WM_KEYDOWN, VK_F1, 0);
        // The failures are cleared right after the key, so later steps and teardown use a working
        // device.
        d3d9hooks::FailReset(D3D_OK, 0);
        d3d9hooks::FailCreateDevice(D3D_OK, 0);
        const auto boxes = platform::RecordedMessageBoxes();
        if (!refuse) {
            CGeneralParameters after;
            engine->GetGeneralParameters(&after);
            EXPECT_NE(after.m_Windowed, before.m_Windowed);
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Couldn't reinitialize graphics engine.\n See log.html for detail.");
            EXPECT_EQ(boxes[0].type & MB_ICONSTOP, UINT(MB_ICONSTOP));
        }
    }
}

TEST_F(ShellRun, EnterLaunchesABounceBombOnlyInPlay) {
    Start();
    HWND window = CGraphicsEngine::GetInstance()->GetWindow();
    g_BounceBombsLeft = 3;
    // On the menu, Enter is taken by the menu and uses no bomb.
    WndProc(window, WM_KEYDOWN, VK_RETURN, 0);  // on the opening Main menu: "new game"
    EXPECT_EQ(g_BounceBombsLeft, 3);
    EXPECT_FALSE(CFigureGenerator::GetInstance()->bounceBombFlag);
    Play();
    g_BounceBombsLeft = 3;
    WndProc(window, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(g_BounceBombsLeft, 2);
    EXPECT_TRUE(CFigureGenerator::GetInstance()->bounceBombFlag);
    // While one bomb is pending, a second Enter uses none.
    WndProc(window, WM_KEYDOWN, VK_RETURN, 0);  // one pending: nothing more
    EXPECT_EQ(g_BounceBombsLeft, 2);
}

TEST_F(ShellRun, CommaAndPeriodStepTheUserPlaylist) {
    // current=1 in the file shows up as m_current 0 in the player.
    testutil::WriteFile(m_dir->file("playlist.ini"),
                        "[playlist]\r\nnum=2\r\ncurrent=1\r\nsong1=data\\audio\\voice1.wav\r\nsong2=data\\audio\\voice2.wav\r\n");
    Start();
    CMusicPlayer* player = CSoundEngine::GetInstance()->GetMusicPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->m_songs.size(), 2u);
    ASSERT_EQ(player->m_current, 0);
    HWND window = CGraphicsEngine::GetInstance()->GetWindow();
    struct Case {
        WPARAM key;
        int song;
    } cases[] = {{VK_OEM_PERIOD, 1}, {VK_OEM_PERIOD, 0}, {VK_OEM_COMMA, 1}};
    for (const Case& c : cases) {
        WndProc(window, WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(player->m_current, c.song) << c.key;
    }
}

}  // namespace

// Each read of the thread's CPU clock is a system call: a play frame under the
// busier shipped theme, its draw of 33 sprites and a dozen script calls of the
// update step, reads it a few times, not at each call and each sprite.
TEST_F(ShellRun, APlayFrameReadsTheCpuClockAFewTimes) {
    WriteIniString("config.ini", "game", "theme", "Night Sky");
    Start();
    Play();
    ASSERT_TRUE(CThemeManager::GetInstance()->HasBackground());
    // The wall clock is held only around the measured step and draw.
    sandboxhooks::HoldWallClock(true);
    const uint64_t before = sandboxhooks::CpuClockReads();
    Step();
    RenderFrame();
    const uint64_t reads = sandboxhooks::CpuClockReads() - before;
    sandboxhooks::HoldWallClock(false);
    // Ten reads is the bound for one step plus one rendered frame.
    EXPECT_LE(reads, 10u);
    EXPECT_TRUE(CThemeManager::GetInstance()->HasBackground());
}
