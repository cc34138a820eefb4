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
#include <string>

#include "app/ThemeManager.h"
#include "app/ThemeScript.h"
#include "engine/Script.h"
#include "engine/TextureManager.h"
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
};

int Spin(lua_State*) {
    volatile unsigned turns = 0;
    for (;;) turns = turns + 1;
}

int Crash(lua_State*) {
    raise(SIGSEGV);
    return 0;
}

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
        MarkLog();
        const int status = InChild([&] {
            sandboxhooks::SetWatchdogGrace(0.05);
            CThemeManager* m = CThemeManager::GetInstance();
            if (!m->LoadTheme("Hang", false)) return;
            lua_register(m->GetState(), "hang", c.draw);
            m->DrawBackground();
        });
        EXPECT_TRUE(c.ended(status)) << status;
        EXPECT_EQ(testutil::ReadFile(m_dir.file(kThemeEndedRecord)), "Hang\r\n");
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
        EXPECT_EQ(CountSince("theme (Hang) ended the game last time"), 1);
        EXPECT_EQ(g_CurrentThemeName, "Simple");
        EXPECT_TRUE(CThemeManager::GetInstance()->HasBackground());
        EXPECT_FALSE(Exists(kThemeEndedRecord)) << "acted on, the record goes";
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
    ASSERT_TRUE(Exists(kThemeLoadingMarker));

    EXPECT_FALSE(Start("Simple"));
    EXPECT_EQ(CountSince("no theme is loaded this start"), 1);
    EXPECT_FALSE(CThemeManager::GetInstance()->HasBackground());
    EXPECT_FALSE(Exists(kThemeLoadingMarker));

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

// A draw slower each frame fails at its first frame past the draw's budget,
// as a broken script does: the background goes and the log says why.
TEST_F(ThemeLastLineTest, ASlowDrawIsDroppedAtItsFirstFramePastItsBudget) {
    MakeTheme("slow", "Slow",
              "frames = 0\nfunction game_BackgroundInit() end\n"
              "function game_BackgroundDraw() frames = frames + 1; spend(frames * budget / 2.5) end\n");
    CThemeManager* m = CThemeManager::GetInstance();
    ASSERT_TRUE(m->LoadTheme("Slow", false));
    lua_register(m->GetState(), "spend", Spend);
    lua_pushnumber(m->GetState(), script::LimitOf(script::Budget::ThemeDraw).seconds);
    lua_setglobal(m->GetState(), "budget");
    MarkLog();
    std::vector<bool> drawn;
    for (int i = 0; i < 4; ++i) {
        m->DrawBackground();
        drawn.push_back(m->HasBackground());
    }
    EXPECT_EQ(drawn, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(Global("frames"), 3);
    EXPECT_EQ(CountSince("ran past its deadline"), 1);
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

}  // namespace
}  // namespace themetest
