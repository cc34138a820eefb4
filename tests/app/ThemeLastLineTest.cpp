// A theme costs the player one start at most, whatever its code does: the
// game it ends (watchdog, fatal signal, a kill during its load) leaves a note,
// and the next start leaves the theme out and loads the default one. Limits
// count the script's own work: not time stopped, not the loaders' time.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "app/ThemeManager.h"
#include "app/ThemeScript.h"
#include "engine/Ini.h"
#include "engine/Script.h"
#include "engine/TextureManager.h"
#include "launcher/ThemeFolders.h"
#include "launcher/themehooks.h"
#include "sandboxhooks.h"
#include "tests/app/ThemeTestEnv.h"

namespace themetest {
namespace {

const char* const kSimple = "function game_BackgroundInit() end\nfunction game_BackgroundDraw() drawn = 1 end\n";

class ThemeLastLineTest : public ThemeEnv {
protected:
    void TearDown() override {
        sandboxhooks::OnHostWork(nullptr);
        ThemeEnv::TearDown();
    }
    // Runs body in a child of its own (with a watchdog of its own); the child's wait status.
    static int InChild(const std::function<void()>& body) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(60);  // a child the last line missed ends anyway, and the test fails
            sandboxhooks::StartWatchdogInForkedChild();
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    // A start as start-up makes it: the manager, then the configured theme.
    bool Start(const std::string& configured) {
        testutil::WriteFile(m_dir.file("config.ini"), "[game]\r\ntheme=" + configured + "\r\n");
        delete CThemeManager::GetInstancePtr();
        MarkLog();
        return LoadStartTheme();
    }
    bool Exists(const char* file) const { return std::filesystem::exists(m_dir.file(file)); }
    // A start in a child of its own that draws one frame, `die` being how the
    // theme's draw ends the game; whether the game ended.
    static bool StartAndDraw(ThemeLastLineTest* test, const std::string& configured, lua_CFunction die) {
        const int status = InChild([&] {
            test->Start(configured);
            CThemeManager* m = CThemeManager::GetInstance();
            if (m->GetState()) lua_register(m->GetState(), "die", die);
            m->DrawBackground();
            delete m;  // the game's clean exit
        });
        return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string Configured() const { return ReadIniString("config.ini", "game", "theme"); }
};

int Spin(lua_State*) {
    volatile unsigned turns = 0;
    for (;;) turns = turns + 1;
}

int Crash(lua_State*) {
    raise(SIGSEGV);
    return 0;
}

// What no handler sees: the out-of-memory killer, a kill -9, a power cut.
int Kill(lua_State*) {
    raise(SIGKILL);
    return 0;
}

const char* const kEnding = "function game_BackgroundInit() end\nfunction game_BackgroundDraw() die() end\n";

// A draw that hangs in C (only a failed fence allows one) or dies of a fatal
// signal ends the game; the record names the theme, the log says why in its
// own format, and the next start reaches the menus with the default theme.
TEST_F(ThemeLastLineTest, ADrawThatEndsTheGameIsLeftOutNextStart) {
    struct Case {
        const char* what;
        lua_CFunction draw;
        bool (*ended)(int status);
        const char* said;
    };
    const Case cases[] = {
        {"hangs", Spin, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 1; },
         "theme (Hang) did not end its script call while drawing: its script time ran"},
        // The sanitizers' own handler may end it instead of the signal.
        {"crashes", Crash, [](int s) { return WIFSIGNALED(s) || (WIFEXITED(s) && WEXITSTATUS(s) != 0); },
         "the game got SIGSEGV while theme (Hang) was drawing"},
    };
    MakeTheme("simple", "Simple", kSimple);
    MakeTheme("hang", "Hang", "function game_BackgroundInit() end\nfunction game_BackgroundDraw() hang() end\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete CThemeManager::GetInstancePtr();  // the child's game is the only one
        MarkLog();
        const int status = InChild([&] {
            sandboxhooks::SetWatchdogGrace(0.05);
            CThemeManager* m = CThemeManager::GetInstance();
            if (!m->LoadTheme("Hang", false)) return;
            lua_register(m->GetState(), "hang", c.draw);
            m->DrawBackground();
        });
        EXPECT_TRUE(c.ended(status)) << status;
        EXPECT_EQ(testutil::ReadFile(m_dir.file(kThemeEndedRecord)), "hang\r\n");
        int said = 0;
        for (const auto& e : LogSince())
            said += e.bold && e.colour == "red" && e.text.find(c.said) != std::string::npos &&
                    e.text.find("the next start leaves that theme out") != std::string::npos;
        EXPECT_EQ(said, 1);
        // The log's own time text: weekday, month, day, time and year.
        EXPECT_TRUE(std::regex_search(testutil::ReadFile(std::string(g_Log.GetStartDirectory()) + "/log.html"),
                                      std::regex("<BR>[A-Z][a-z]{2} [A-Z][a-z]{2} [0-3][0-9] [0-2][0-9]:[0-5][0-9]:"
                                                 "[0-6][0-9] [0-9]{4} ---- [^\r]*Hang")));

        ASSERT_TRUE(Start("Hang"));
        EXPECT_EQ(CountSince("theme (Hang) in folder (hang) ended the game last time"), 1);
        EXPECT_EQ(g_CurrentThemeName, "Simple");
        EXPECT_EQ(Configured(), "Simple");
        EXPECT_TRUE(CThemeManager::GetInstance()->HasBackground());
        EXPECT_FALSE(Exists(kThemeEndedRecord)) << "acted on, the record goes";
        EXPECT_EQ(testutil::ReadFile(m_dir.file(themefolders::kKeptOutFile)), "hang\r\n");
        // The player may choose it again; the next start loads what is configured.
        ASSERT_TRUE(Start("Simple"));
        EXPECT_EQ(CountSince("ended the game last time"), 0);
    }
}

// A kill during the default theme's load costs one start: that start draws no
// background, and the one after loads the default theme again.
TEST_F(ThemeLastLineTest, AKillDuringTheDefaultThemesLoadCostsOneStart) {
    MakeTheme("simple", "Simple", "ext_LoadTexture('sky.png')\n" + std::string(kSimple));
    WritePng(m_dir.file("themes/simple/sky.png"), 8, 8);
    const int status = InChild([&] {
        sandboxhooks::OnHostWork([] { raise(SIGKILL); });
        Start("Simple");
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(testutil::ReadFile(m_dir.file(kThemeNoteFile)), "theme=simple\r\nloading=1\r\n");

    EXPECT_FALSE(Start("Simple"));
    EXPECT_EQ(CountSince("theme (Simple) in folder (simple) did not finish loading last time"), 1);
    EXPECT_EQ(CountSince("no theme is loaded this start"), 1);
    EXPECT_FALSE(CThemeManager::GetInstance()->HasBackground());
    EXPECT_FALSE(Exists(kThemeNoteFile));

    EXPECT_TRUE(Start("Simple"));
    EXPECT_EQ(CountSince("did not finish loading"), 0);
    CThemeManager::GetInstance()->DrawBackground();
    EXPECT_TRUE(CThemeManager::GetInstance()->HasBackground());
    EXPECT_EQ(Global("drawn"), 1);
}

// A heavy theme whose loaders take long (here each takes a second of CPU)
// while the process is stopped between them (ten seconds each, as a
// suspended laptop): none of it is the script's time, so the load succeeds.
TEST_F(ThemeLastLineTest, LoadersTimeAndStoppedTimeAreNotTheScripts) {
    std::string script = "function game_BackgroundInit()\n  for i = 1, 20 do ext_LoadTexture('sky.png') end\nend\n";
    MakeTheme("heavy", "Heavy", script + "function game_BackgroundDraw() drawn = 1 end\n");
    WritePng(m_dir.file("themes/heavy/sky.png"), 8, 8);
    sandboxhooks::OnHostWork([] { sandboxhooks::PassTime(1.0, 10.0); });
    CThemeManager* m = CThemeManager::GetInstance();
    ASSERT_TRUE(m->LoadTheme("Heavy", false));
    sandboxhooks::OnHostWork(nullptr);
    EXPECT_EQ(g_ThemeTextures.size(), 20u);
    EXPECT_EQ(CountSince("ran past its"), 0);
    m->DrawBackground();
    EXPECT_TRUE(m->HasBackground());
}

// As if the script itself had spent that much CPU time.
int Spend(lua_State* L) {
    sandboxhooks::PassTime(luaL_checknumber(L, 1), 0.0);
    return 0;
}

// A slow frame is forgiven, a slow theme is not: the draw fails once its
// script time (in budgets, frame by frame) runs past the budget in frames in a
// row or over its recent frames, or far past it in one frame.
TEST_F(ThemeLastLineTest, ADrawIsForgivenASlowFrameButNotASlowTheme) {
    struct Case {
        const char* cost;  // of frame n, in budgets
        int droppedAt;     // 0: kept through every frame
        const char* said;
    } cases[] = {
        {"n % 120 == 60 and 2.5 or 0.5", 0, nullptr},
        {"n == 5 and 5 or 0.6", 0, nullptr},
        {"n == 5 and 11 or 0.1", 5, "ran past its deadline of 0.4 seconds"},
        {"n >= 40 and 1.2 or 0.5", 42, "in 3 frames in a row"},
        {"n % 2 == 1 and 3 or 0", 11, "over its last 16 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost);
        MakeTheme("slow", "Slow",
                  "frames = 0\nfunction game_BackgroundInit() end\n"
                  "function game_BackgroundDraw() frames = frames + 1; local n = frames; spend((" +
                      std::string(c.cost) + ") * budget) end\n");
        CThemeManager* m = CThemeManager::GetInstance();
        ASSERT_TRUE(m->LoadTheme("Slow", false));
        lua_register(m->GetState(), "spend", Spend);
        lua_pushnumber(m->GetState(), sandbox::kThemeDrawBudget);
        lua_setglobal(m->GetState(), "budget");
        MarkLog();
        int droppedAt = 0;
        for (int i = 1; i <= 240 && !droppedAt; ++i) {
            m->DrawBackground();
            if (!m->HasBackground()) droppedAt = i;
        }
        EXPECT_EQ(droppedAt, c.droppedAt);
        EXPECT_EQ(CountSince("Script error in game_BackgroundDraw"), c.said ? 1 : 0);
        EXPECT_EQ(CountSince(c.said ? c.said : "Script error"), c.said ? 1 : 0);
    }
}

// The game's own work for a script has a CPU bound per call: a load or a
// draw whose loaders pass it fails at once, as a broken script does.
TEST_F(ThemeLastLineTest, HostWorkPastItsBoundFailsTheCall) {
    struct Case {
        bool inDraw;
        int loadsPerCall;
        double perLoad;  // CPU time of each load, in the call's host bounds
        size_t loaded;   // after three draws
        bool background;
    } cases[] = {
        {false, 8, 0.3, 4, false},
        {true, 1, 0.6, 3, true},
        {true, 2, 0.6, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.inDraw ? "draw" : "load") << ", " << c.loadsPerCall << " loads");
        const std::string loads = "for i = 1, " + std::to_string(c.loadsPerCall) + " do ext_LoadTexture('sky.png') end";
        MakeTheme("loads", "Loads",
                  c.inDraw ? "function game_BackgroundInit() end\nfunction game_BackgroundDraw() " + loads + " end\n"
                           : "function game_BackgroundInit() " + loads + " end\nfunction game_BackgroundDraw() end\n");
        WritePng(m_dir.file("themes/loads/sky.png"), 8, 8);
        const double bound = c.inDraw ? sandbox::kThemeDrawHostSeconds : sandbox::kThemeLoadHostSeconds;
        sandboxhooks::OnHostWork([&] { sandboxhooks::PassTime(c.perLoad * bound, 0.0); });
        CThemeManager* m = CThemeManager::GetInstance();
        MarkLog();
        ASSERT_TRUE(m->LoadTheme("Loads", false));
        for (int i = 0; i < 3; ++i) m->DrawBackground();
        sandboxhooks::OnHostWork(nullptr);
        EXPECT_EQ(g_ThemeTextures.size(), c.loaded);
        EXPECT_EQ(m->HasBackground(), c.background);
        EXPECT_EQ(CountSince("the game's work for it ran past its bound"), c.background ? 0 : 1);
    }
}

// A script class takes no __gc: its objects' own tables get the class as
// their metatable from C, where no setmetatable of the script's is seen. The
// refusal is said; closing at a switch, at exit and collecting in a draw end.
TEST_F(ThemeLastLineTest, AScriptClassTakesNoFinalizer) {
    const std::string planted = "class 'X'\nfunction X:__init() self.v = 1 end\n"
                                "refused = pcall(function() X.__gc = function() while true do end end end) and 0 or 1\n"
                                "kept = X()\nkept.w = 2\n";
    enum End { Switch, Exit, Draw };
    MakeTheme("good", "Good", kSimple);
    MakeTheme("plain", "Plain", "class 'X'\nX.__gc = function() while true do end end\n" + std::string(kSimple));
    MakeTheme("planted", "Planted",
              planted + "function game_BackgroundInit() end\n"
                        "function game_BackgroundDraw() kept = nil; collectgarbage(); drawn = 1 end\n");
    CThemeManager* m = CThemeManager::GetInstance();
    ASSERT_TRUE(m->LoadTheme("Plain", false));
    EXPECT_EQ(CountSince("a script class takes no __gc"), 1);
    for (End end : {Switch, Exit, Draw}) {
        SCOPED_TRACE(end);
        m = CThemeManager::GetInstance();
        ASSERT_TRUE(m->LoadTheme("Planted", false));
        EXPECT_EQ(Global("refused"), 1);
        MarkLog();
        if (end == Switch) {
            EXPECT_TRUE(m->LoadTheme("Good", false));
        }
        if (end == Exit) delete m;
        if (end == Draw) {
            m->DrawBackground();
            EXPECT_EQ(Global("drawn"), 1);
        }
        EXPECT_EQ(CountSince("ran past"), 0);
    }
}

// A death nothing sees while a theme draws costs its player's choice one
// start: that start leaves the theme out and keeps theme=. A second such death
// while the same theme is in use, with no clean end of it between, is sure:
// the next start has the default theme and theme= is set back.
TEST_F(ThemeLastLineTest, AKillInADrawCostsOneStartAndASecondOneInUseIsSure) {
    MakeTheme("simple", "Simple", kSimple);
    MakeTheme("snow", "Snow", kEnding);
    struct Case {
        bool cleanEndBetween;  // the theme ran and ended cleanly between the two kills
        const char* configuredAfter;
        const char* current;
    };
    const Case cases[] = {{false, "Simple", "Simple"}, {true, "Snow", "Simple"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleanEndBetween);
        std::filesystem::remove(m_dir.file(kThemeNoteFile));
        ASSERT_TRUE(StartAndDraw(this, "Snow", Kill));
        EXPECT_EQ(testutil::ReadFile(m_dir.file(kThemeNoteFile)), "theme=snow\r\n");

        ASSERT_TRUE(Start("Snow"));
        EXPECT_EQ(CountSince("theme (Snow) in folder (snow) was in use when the game ended last time"), 1);
        EXPECT_EQ(g_CurrentThemeName, "Simple");
        EXPECT_EQ(Configured(), "Snow");
        delete CThemeManager::GetInstancePtr();
        EXPECT_EQ(testutil::ReadFile(m_dir.file(kThemeNoteFile)), "suspect=snow\r\n");

        if (c.cleanEndBetween) {
            ASSERT_TRUE(Start("Snow"));
            EXPECT_EQ(g_CurrentThemeName, "Snow");
            delete CThemeManager::GetInstancePtr();
            EXPECT_FALSE(Exists(kThemeNoteFile));
        }
        // In use again, and killed again.
        ASSERT_TRUE(StartAndDraw(this, "Snow", Kill));
        ASSERT_TRUE(Start(Configured()));
        EXPECT_EQ(g_CurrentThemeName, c.current);
        EXPECT_EQ(Configured(), c.configuredAfter);
        EXPECT_EQ(CountSince("was in use when the game ended a second time"), c.cleanEndBetween ? 0 : 1);
        // The start after loads what is configured.
        ASSERT_TRUE(Start(Configured()));
        EXPECT_EQ(g_CurrentThemeName, c.configuredAfter);
        delete CThemeManager::GetInstancePtr();
    }
}

// A start killed while the scan reads one folder: the next start passes that
// folder over and says so. Killed there again with no whole read of it
// between, the folder stays out of every start, said each time, until its
// info.ini changes.
TEST_F(ThemeLastLineTest, AKillDuringTheScanPassesThatFolderOverOnceASecondKeepsItOutUntilItChanges) {
    MakeTheme("simple", "Simple", kSimple);
    MakeTheme("big", "Big", kSimple);
    auto killedReadingBig = [&] {
        delete CThemeManager::GetInstancePtr();  // its clean end would write over the child's note
        const int status = InChild([&] {
            themehooks::OnScanEntering([](const std::string& folder) {
                if (folder == "big") raise(SIGKILL);
            });
            Start("Simple");
        });
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    // What a start lists, and whether it says big is left out for this start or for good.
    auto startsWith = [&](bool listed, bool passedOver, bool keptOut) {
        ASSERT_TRUE(Start("Big"));
        EXPECT_EQ(CThemeManager::GetInstance()->FolderOf("Big"), listed ? "big" : "");
        EXPECT_EQ(g_CurrentThemeName, listed ? "Big" : "Simple");
        EXPECT_EQ(CountSince("theme folder (big) is left out this start"), passedOver ? 1 : 0);
        EXPECT_EQ(CountSince("theme folder (big) is left out: the game ended twice while the scan read it"),
                  keptOut ? 1 : 0);
    };
    for (bool wholeReadBetween : {true, false}) {
        SCOPED_TRACE(wholeReadBetween);
        ASSERT_TRUE(killedReadingBig());
        EXPECT_EQ(testutil::ReadFile(m_dir.file(kThemeNoteFile)).rfind("scan=big\r\nscanfiles=", 0), 0u);
        startsWith(false, true, false);
        if (wholeReadBetween) startsWith(true, false, false);
        ASSERT_TRUE(killedReadingBig());
        startsWith(false, wholeReadBetween, !wholeReadBetween);
        startsWith(wholeReadBetween, false, !wholeReadBetween);
    }
    // Mended by the player: read again.
    testutil::WriteFile(m_dir.file("themes/big/info.ini"), "[general]\r\nname=Big\r\nauthor=mended\r\n");
    startsWith(true, false, false);
    EXPECT_EQ(CountSince("theme folder (big) is read again: its info.ini or logo changed"), 1);
    delete CThemeManager::GetInstancePtr();
    EXPECT_FALSE(Exists(kThemeNoteFile));
}

// A theme that ends the game, behind a display name that is not its own: it
// is never listed, so no start loads it, and the default stays the folder
// "simple" whatever sorts before it.
TEST_F(ThemeLastLineTest, AThemeWithAnotherThemesNameOrAControlCharacterIsNeverLoaded) {
    MakeTheme("simple", "Simple", kSimple);
    struct Case {
        const char* folder;
        const char* name;
        const char* configured;
        const char* said;
    };
    const Case cases[] = {
        {"aaa", "Simple", "Simple", "theme folder (aaa) is left out: folder (simple) keeps the name"},
        {"cr", "Ho\rstile", "Ho", "theme folder (cr) is left out: its name holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        MakeTheme(c.folder, c.name, kEnding);
        MarkLog();
        for (int start = 0; start < 3; ++start) EXPECT_FALSE(StartAndDraw(this, c.configured, Crash)) << start;
        EXPECT_EQ(CountSince(c.said), 3);
        EXPECT_EQ(CountSince("loading from theme folder: (simple)"), 3);
        EXPECT_FALSE(Exists(kThemeEndedRecord));
        std::filesystem::remove_all(m_dir.file(std::string("themes/") + c.folder));
    }
}

// Random mode: a theme that ends the game costs one start, then stays out of
// the random choice until the player chooses it by hand.
TEST_F(ThemeLastLineTest, ARandomChoiceKeepsAThemeThatEndedTheGameOut) {
    MakeTheme("simple", "Simple", kSimple);
    MakeTheme("good", "Good", kSimple);
    MakeTheme("bad", "Bad", kEnding);
    g_bRandomTheme = true;
    int ended = 0;
    for (int tick = 0; tick < 8; ++tick) {
        platform::SetFakeClock(true, tick * 1000000LL);
        ended += StartAndDraw(this, "", Crash);
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(testutil::ReadFile(m_dir.file(themefolders::kKeptOutFile)), "bad\r\n");
    themefolders::ChosenByHand("bad");
    EXPECT_FALSE(Exists(themefolders::kKeptOutFile));
    std::set<std::string> chosen;
    for (int tick = 0; tick < 16; ++tick) {
        platform::SetFakeClock(true, tick * 1000000LL);
        delete CThemeManager::GetInstancePtr();
        chosen.insert(CThemeManager::GetInstance()->FolderOf(g_CurrentThemeName));
    }
    EXPECT_EQ(chosen, (std::set<std::string>{"bad", "good"}));
}

}  // namespace
}  // namespace themetest
