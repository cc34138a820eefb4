/*
 * Tests the figure generator through a headless game: the rounding of script numbers, the ext_
 * functions a Lua script calls, and the Process step that moves figures. Process is checked
 * through pauses, flips, promotion of the waiting figure, queued object requests and held keys
 * across a landing. The tests also cover objects brought by bonus periods, the spark frames and
 * figure scripts that fail. Most tests boot a game with a fixed seed, step it, and then read or
 * overwrite the generator singleton's current and next figures directly. Eval runs one Lua
 * expression in the generator's own state.
 */
#include <functional>
#include <strings.h>

#include "engine/TextureManager.h"
#include "game/BaseFigure.h"
#include "game/BombFigure.h"
#include "game/BounceBombFigure.h"
#include "game/ColorFigure.h"
#include "game/GameLoop.h"
#include "game/SawFigure.h"
#include "game/BlockFigure.h"
#include "support/EngineSupport.h"
#include "support/HeadlessGame.h"

namespace {

// Non-negative inputs simply truncate (2.9 gives 2). Negative inputs are truncated and then
// lowered by one, so even whole numbers move down: -1.0 gives -2 and -3.0 gives -4, which differs
// from floor.
TEST(FigureScriptToInt, TruncatesTowardMinusOneBelowZero) {
    struct Case {
        double in, out;
    } cases[] = {{0, 0}, {2.9, 2}, {-0.1, -1}, {-0.5, -1}, {-1.0, -2}, {-3.0, -4}};
    for (const Case& c : cases) EXPECT_EQ(FigureScriptToInt(c.in), c.out) << c.in;
}

// Prefixing "return" makes the expression's value the single result of the chunk. A load or run
// error records a test failure with Lua's message, pops the message and returns -999, which no
// expectation here matches. Booleans become 0 or 1 so that ext_CanBe can be compared with CanBe.
// Any other non-number gives 0 through lua_tonumber.
double Eval(lua_State* L, const std::string& expression) {
    std::string code = "return " + expression;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
        return -999;
    }
    double v = lua_type(L, -1) == LUA_TBOOLEAN ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

// Boots a fresh game of the type, medium and as a brick, and steps it once: its first figure falls.
CFigureGenerator* Started(headless::Game& game, GameType type, unsigned seed) {
    game.Boot();
    game.NewGame(type, 1, 0, seed);
    game.Step();
    // The first step has already promoted a figure, but callers still assert that current is set
    // before they use it.
    return CFigureGenerator::GetInstance();
}

TEST(FigureGenerator, ScriptFunctionsActOnTheCurrentFigureOnly) {
    headless::Game game;
    game.Boot();
    lua_State* L = CFigureGenerator::GetInstance()->state;
    // No game has started, so there is no current figure; each query must answer 0 rather than
    // raise, which would make Eval return -999.
    for (const char* f : {"ext_GetNextPhase()", "ext_GetCurrentPhase()", "ext_GetCurrentType()"})
        EXPECT_EQ(Eval(L, f), 0) << f;
    EXPECT_EQ(Eval(L, "ext_CanBe(4, 1, -1, -1)"), 0);
    game.NewGame(kLineGame, 1, 0, 3);
    game.Step();
    CFigureGenerator* g = CFigureGenerator::GetInstance();
    ASSERT_NE(g->current, nullptr);
    ASSERT_NE(g->next, nullptr);
    // Truncated coordinates: 4.9, 1.2 stands for column 4, row 1.
    CGameField* field = CGameField::GetInstance();
    EXPECT_EQ(Eval(L, "ext_CanBe(4.9, 1.2, -1, -1)"), g->current->CanBe(4, 1, -1, -1));
    // Filling every cell of row 1 makes the same placement collide, so the script now gets 0
    // whatever CanBe answered before.
    for (int x = 0; x < field->m_width; ++x) field->Cell(x, 1).m_value = 2;
    EXPECT_EQ(Eval(L, "ext_CanBe(4.9, 1.2, -1, -1)"), 0);
    EXPECT_EQ(Eval(L, "ext_GetFieldW()"), field->m_width);
    EXPECT_EQ(Eval(L, "ext_GetCurrentLevel()"), 1);

    // The objects without shapes answer 0 whatever their fields hold, and do
    // not turn; the self-moving ones build nothing either.
    struct Object {
        const char* name;
        std::function<CBaseFigure*()> make;
        // True for objects whose ext_Build may legitimately change cells; their field comparison
        // is skipped.
        bool builds;
    } objects[] = {{"bomb", [] { return new CBombFigure(); }, false},
                   {"saw", [] { return new CSawFigure(); }, false},
                   {"bounce bomb", [] { return new CBounceBombFigure(); }, false},
                   {"colour figure", [] { return new CColorFigure(false); }, true}};
    // Snapshot of every cell value in row-major order, compared before and after ext_Build.
    auto cells = [field] {
        std::vector<int> values;
        for (int y = 0; y < field->m_height; ++y)
            for (int x = 0; x < field->m_width; ++x) values.push_back(field->Cell(x, y).m_value);
        return values;
    };
    for (const Object& o : objects) {
        SCOPED_TRACE(o.name);
        CBaseFigure* object = o.make();
        object->Init();
        object->Start();
        // Phase 1 and shape 5 are arbitrary markers, so any turn made by ext_SetNextPhase would
        // show as a changed value.
        object->phase = 1;
        object->shape = 5;
        // The test frees the old falling figure and hands the new object to the generator in its
        // place, so the ext_ functions act on it.
        delete g->current;
        g->current = object;
        for (const char* f : {"ext_GetNextPhase()", "ext_GetCurrentPhase()", "ext_GetCurrentType()"})
            EXPECT_EQ(Eval(L, f), 0) << f;
        const std::vector<int> before = cells();
        // ext_x and ext_y are set explicitly so that ext_SetNextPhase and ext_Build have a
        // position in the globals while they run.
        lua_pushnumber(L, 4);
        lua_setglobal(L, "ext_x");
        lua_pushnumber(L, 10);
        lua_setglobal(L, "ext_y");
        Eval(L, "ext_SetNextPhase()");
        EXPECT_EQ(object->phase, 1);
        EXPECT_EQ(object->shape, 5);
        // The colour figure does build, so only its phase and shape are checked.
        if (o.builds) continue;
        Eval(L, "ext_Build()");
        EXPECT_EQ(cells(), before);
    }
}

TEST(FigureGenerator, PausedOrFlippingStepsChangeNothing) {
    headless::Game game;
    CFigureGenerator* g = Started(game, kLineGame, 5);
    game.Step(3);
    CGameMode* mode = CGameMode::GetInstance();
    CGameField* field = CGameField::GetInstance();
    ASSERT_NE(g->current, nullptr);
    const float y = g->current->y;
    // Variant 0 opens the menu in a running game, variant 1 closes it with no game, and variant 2
    // runs a flip. Every variant sets all three fields, so one variant's pause does not carry into
    // the next.
    for (int variant = 0; variant < 3; ++variant) {
        mode->menuState = variant == 0 ? CGameMode::kMenuOpen : CGameMode::kMenuClosed;
        mode->mode = variant == 1 ? CGameMode::kNoGame : CGameMode::kGameRunning;
        field->m_flipRunning = variant == 2;
        // 80 Process calls give a falling figure ample time to move if nothing held it.
        for (int i = 0; i < 80; ++i) g->Process();
        EXPECT_FLOAT_EQ(g->current->y, y) << variant;
    }
}

TEST(FigureGenerator, PendingFlipStartsBeforeAnyPromotion) {
    headless::Game game;
    game.Boot();
    game.NewGame(kLineGame, 1, 0, 5);
    CFigureGenerator* g = CFigureGenerator::GetInstance();
    g->ClearFigures();  // a figure waits and none falls, as between two figures
    CGameField* field = CGameField::GetInstance();
    CBaseFigure* waiting = g->next;
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(g->current, nullptr);
    field->m_flipPending = true;
    // One Process call must turn the pending flip into a running one and leave the waiting figure
    // in next instead of promoting it.
    g->Process();
    EXPECT_TRUE(field->m_flipRunning);
    EXPECT_FALSE(field->m_flipPending);
    EXPECT_EQ(g->current, nullptr);
    EXPECT_EQ(g->next, waiting);
}

// Blocks still being cleared keep the waiting figure out of the field.
TEST(FigureGenerator, MarkedBlocksDelayThePromotion) {
    headless::Game game;
    game.Boot();
    game.NewGame(kLineGame, 1, 0, 5);
    CFigureGenerator* g = CFigureGenerator::GetInstance();
    g->ClearFigures();  // a figure waits and none falls, as between two figures
    // The cell at column 3, row 20 holds a block that is marked for removal, as during a line
    // clear.
    CFieldBlock& cell = CGameField::GetInstance()->Cell(3, 20);
    cell.m_value = 1;
    cell.m_removalMark = true;
    CBaseFigure* waiting = g->next;
    ASSERT_NE(waiting, nullptr);
    for (int i = 0; i < 5; ++i) g->Process();
    EXPECT_EQ(g->current, nullptr);
    EXPECT_EQ(g->next, waiting);
    // Once the mark is cleared, a single Process call promotes the waiting figure.
    cell.m_removalMark = false;
    g->Process();
    EXPECT_EQ(g->current, waiting);
}

TEST(FigureGenerator, RequestsReplaceTheWaitingFigureOnePerUpkeep) {
    headless::Game game;
    CFigureGenerator* g = Started(game, kLineGame, 5);
    ASSERT_NE(g->current, nullptr);
    // All three requests are raised at once to show the order in which they are served.
    g->bombFlag = g->sawFlag = g->specialFigureFlag = true;
    // Each request is consumed in order and replaces the waiting object.
    bool* const flags[] = {&g->bombFlag, &g->sawFlag, &g->specialFigureFlag};
    // The saw request also yields kind kBomb, so here the kind alone does not tell a saw from a
    // bomb.
    const int32_t kinds[] = {CBaseFigure::kBomb, CBaseFigure::kBomb, CBaseFigure::kSpecial};
    // Each Process call clears only the i-th flag while the later flags stay set, so exactly one
    // request is served per call, in the order bomb, saw, special.
    for (int i = 0; i < 3; ++i) {
        g->Process();
        EXPECT_FALSE(*flags[i]) << i;
        if (i < 2) {
            EXPECT_TRUE(*flags[i + 1]) << i;
        }
        ASSERT_NE(g->next, nullptr);
        EXPECT_EQ(g->next->kind, kinds[i]) << i;
    }
}

// A held drop is ignored by the next figure until released or 0.3 s pass.
TEST(FigureGenerator, HeldDropWaitsForReleaseOrTimeout) {
    // Runs twice: once keeping space held throughout, once releasing it and pressing it again.
    for (bool release : {false, true}) {
        headless::Game game;
        CFigureGenerator* g = Started(game, kLineGame, 11);
        ASSERT_NE(g->current, nullptr);
        game.Press(DIK_SPACE);
        while (!g->dropSuppressed && game.Steps() < 200) game.Step();  // dropped, landed
        ASSERT_TRUE(g->dropSuppressed);
        while (!g->current && game.Steps() < 200) game.Step();
        CBaseFigure* second = g->current;
        ASSERT_NE(second, nullptr);
        const float y = second->y;
        if (release) {
            game.Release(DIK_SPACE);
            game.Step();
            game.Press(DIK_SPACE);
            game.Step();
            EXPECT_NE(g->current, second);  // dropped at once
            continue;
        }
        // At 0.025 s a step, 8 steps are 0.2 s.
        game.Step(8);  // under 0.3 s: still in the air
        EXPECT_EQ(g->current, second);
        // Less than two rows of fall shows that the held drop did not act.
        EXPECT_LT(second->y - y, 2.0f);
        // Six more steps bring the total to 14 steps, or 0.35 s, which is past the 0.3 s
        // hold-back, so the still-held key drops the figure.
        game.Step(6);
        EXPECT_NE(g->current, second);
    }
}

// The first landing in either game type adds the hit score, nothing else.
TEST(FigureGenerator, LandingAddsTheHitScore) {
    for (GameType type : {kLineGame, kColorGame}) {
        headless::Game game;
        CFigureGenerator* g = Started(game, type, 5);
        CBaseFigure* first = g->current;
        ASSERT_NE(first, nullptr);
        game.Press(DIK_SPACE);
        while (g->current == first && game.Steps() < 100) game.Step();
        // A fresh field has no lines to clear, so the score equals exactly one hit score.
        EXPECT_EQ(CHud::GetInstance()->score, g_GameRules.figureHitScore) << type;
    }
}

// Drop and down held across a landing: the line game holds both back from the
// next figure, the colour game only the drop.
TEST(FigureGenerator, HeldKeysAfterALandingSuppressDownOnlyInTheLineGame) {
    for (GameType type : {kLineGame, kColorGame}) {
        headless::Game game;
        CFigureGenerator* g = Started(game, type, 11);
        CBaseFigure* first = g->current;
        ASSERT_NE(first, nullptr);
        game.Press(DIK_SPACE);
        game.Press(DIK_DOWN);
        while ((g->current == first || !g->current) && game.Steps() < 100) game.Step();
        CBaseFigure* second = g->current;
        ASSERT_NE(second, nullptr);
        const float y = second->y;
        game.Step(4);  // 0.1 s, under the 0.3 s hold-back
        ASSERT_EQ(g->current, second) << type << ": the drop is held back in both";
        const float fell = second->y - y;
        // In 0.1 s the line game lets the figure fall less than half a row because down is
        // ignored; in the colour game down still works and the figure falls more than one row.
        if (type == kLineGame)
            EXPECT_LT(fell, 0.5f) << "normal speed";
        else
            EXPECT_GT(fell, 1.0f) << "down still speeds the fall";
    }
}

// Points in a bonus period bring their object at the period's end: it takes
// the waiting figure's place at once and comes in after the landing.
TEST(FigureGenerator, BonusPeriodPointsBringTheirObjectNext) {
    struct Case {
        const char* name;
        GameType gameType;
        std::function<int()> points;
        std::function<bool(CBaseFigure*)> is;
        // The point of the waiting object, given as world coordinates, that the object must take
        // at once.
        float x, y;
    } cases[] = {
        {"bomb", kLineGame, [] { return g_GameRules.bombScore + 100; },
         [](CBaseFigure* f) { return dynamic_cast<CBombFigure*>(f) != nullptr; }, -10, 7},
        {"saw", kLineGame, [] { return g_GameRules.sawScore + 100; },
         [](CBaseFigure* f) { return dynamic_cast<CSawFigure*>(f) != nullptr; }, -10, 8},
        {"special", kLineGame, [] { return g_GameRules.bombScore / 4; },
         [](CBaseFigure* f) { return dynamic_cast<CSpecialBlockFigure*>(f) != nullptr; }, -11, 10},
        {"colour bomb", kColorGame, [] { return g_GameRules.bombScore + 20; },
         [](CBaseFigure* f) { return dynamic_cast<CBombFigure*>(f) != nullptr; }, -10, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Game game;
        CFigureGenerator* g = Started(game, c.gameType, 7);
        CHud* hud = CHud::GetInstance();
        ASSERT_NE(g->current, nullptr);
        // The points are added, the shown score is set equal to them, and the period start is
        // moved back by a whole bonusTime, so the period ends on the next step.
        hud->AddScore(c.points());
        hud->displayedScore = float(hud->score);
        hud->periodStart = CGraphicsEngine::GetInstance()->GetTime() - hud->bonusTime;
        game.Step();
        // After that single step the waiting slot already holds the object, at its expected
        // position.
        ASSERT_TRUE(c.is(g->next));
        EXPECT_EQ(g->next->x, c.x);
        EXPECT_EQ(g->next->y, c.y);
        CBaseFigure* object = g->next;
        game.Press(DIK_SPACE);
        while (g->current != object && game.Steps() < 200) game.Step();
        EXPECT_EQ(g->current, object);
        // Once the object has been promoted it is no longer flagged as a preview.
        EXPECT_FALSE(object->preview);
    }
}

// The spark sheet's ten frames come with the generator and go with it.
TEST(FigureGenerator, SparkFramesAreLoadedAndReleased) {
    headless::Game game;
    game.Boot();
    const auto& frames = CFigureGenerator::GetInstance()->spark.GetFrames();
    ASSERT_EQ(frames.size(), 10u);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i]);
        // Frame i's path must end in "ff<i>.bmp", compared without regard to case; frame 3, for
        // example, ends in "ff3.bmp".
        const std::string tail = "ff" + std::to_string(i) + ".bmp";
        const std::string path = frames[i]->m_Path;
        ASSERT_GE(path.size(), tail.size());
        EXPECT_EQ(strcasecmp(path.c_str() + path.size() - tail.size(), tail.c_str()), 0) << path;
    }
    // After the gameplay is deleted, no texture path may contain "spark" in any case.
    gameloop::DeleteGamePlay();
    for (CTextureEntry* t : CTextureManager::GetInstance()->GetTextures())
        EXPECT_EQ(strcasestr(t->m_Path, "spark"), nullptr) << t->m_Path;
}

struct BadScript {
    const char* name;
    // When this is null no file is written, so the setting names a file that does not exist.
    const char* text;
};

// Each fault is logged in red and ends the game with nothing scored (a bad x
// while falling only keeps the old one); a refused first figure ends it quietly.
TEST(FigureGenerator, BrokenFigureScriptsAreLoggedAndEndTheGame) {
    // These working hooks are put in front of every case's text, so each case breaks only the part
    // it adds. In "refused" the later definition of game_FigureInit replaces the first one and
    // returns 0.
    const char* hooks =
        "function game_SetupValues(x, y, r) ext_x = x ext_y = y ext_rotate = r end\n"
        "function game_FigureInit() return 1 end\n";
    const BadScript cases[] = {
        {"missing", nullptr},
        {"syntax", "function game_FigureAction( oops\n"},
        {"boolean", "function game_FigureAction() return true end\n"},
        {"string x", "function game_FigureAction() ext_x = 'left' return 1 end\n"},
        {"string x at the landing", "function game_FigureAction() ext_y = 19 ext_x = 'left' ext_Build() return 0 end\n"},
        {"no action", ""},
        {"refused", "function game_FigureInit() return 0 end\n"},
    };
    for (const BadScript& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Game game;
        if (c.text) testutil::WriteFile(game.Dir().file("fig.txt"), std::string(hooks) + c.text);
        game.Boot(game.InitWith("figure_action_script = 'fig.txt'"));
        // The log tail starts after boot, so only the lines logged by the game itself are counted.
        const testutil::LogTail log;
        game.NewGame(kLineGame, 1, 0, 1);
        game.Step(40);
        int red = 0;
        for (const testutil::LogEntry& e : log.Entries()) red += e.bold && e.colour == "red";
        const std::string name = c.name;
        // The "refused" case must log nothing in bold red; every other case must log at least one
        // such line.
        EXPECT_EQ(red >= 1, name != "refused");
        if (name == "string x") {
            // A position that is not a number keeps the old one; the figure still falls.
            EXPECT_FALSE(game.Over());
            continue;
        }
        // Every case apart from "string x" must end the game exactly once, leaving no figures, no
        // score and an empty field.
        EXPECT_EQ(headless::GameOverCount(), 1);
        CFigureGenerator* g = CFigureGenerator::GetInstance();
        EXPECT_EQ(g->current, nullptr);
        EXPECT_EQ(g->next, nullptr);
        EXPECT_EQ(CHud::GetInstance()->score, 0);
        EXPECT_TRUE(CGameField::GetInstance()->IsEmpty()) << "no block landed";
    }
}

}  // namespace
