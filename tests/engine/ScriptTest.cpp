/*
 * Tests the scripting layer: opening Lua states with a chosen library set and budget, the vector,
 * colour and scheme bindings, running files through script::RunFile, protected calls with
 * fallbacks, and the sandbox's limits on chunks, file access, instructions, memory, time and
 * output. State pairs script::OpenState with sandbox::CloseState. Capture and CountBoldRed read
 * the log back, so most failure checks count bold red lines. The log accumulates within a test, so
 * loops take a "before" count and expect exactly one more line per failure. Tests that change
 * process-wide things such as the random seed, the schemes, the working folder, stdout or gtest
 * flags set them back before they end.
 */
#include <gtest/gtest.h>

#include <crt.h>

#include <ctime>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/LogCapture.h"
#include "engine/Script.h"
#include "engine/Utils.h"
#include "sandboxhooks.h"
#include "support/TestUtil.h"
#include "support/LuaChunks.h"

namespace {

using sandbox::Libraries;

// A state that closes itself; the tests evaluate expressions with plain Lua
// calls and run files through the layer.
struct State {
    // Every State uses Budget::Field; only the library set varies, and it decides which globals
    // exist.
    explicit State(Libraries libs) : L(script::OpenState(libs, sandbox::Budget::Field)) {}
    ~State() { sandbox::CloseState(L); }
    // Prepends "return" and runs the text, so Number("1 + 2") runs "return 1 + 2" and gives 3. A
    // failed run reports Lua's message. A non-number result reads as 0. Clearing the stack lets
    // each call start empty.
    double Number(const std::string& expr) {
        std::string code = "return " + expr;
        EXPECT_EQ(luaL_dostring(L, code.c_str()), LUA_OK) << lua_tostring(L, -1);
        double v = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return v;
    }
    // The status is not checked. If the run fails, the error message on the stack is returned in
    // place of a type name. A non-string top gives "".
    std::string Type(const std::string& expr) {
        std::string code = "return type(" + expr + ")";
        luaL_dostring(L, code.c_str());
        std::string t = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return t;
    }
    lua_State* L;
};


// The log writes a colour tag only when the colour changes; a fresh capture
// starts with a line of another colour so the first red line carries its tag.
struct Capture : testutil::LogCapture {
    Capture() { g_Log.Print("black", "capture"); }
};

// Bold red log lines that contain the text.
int CountBoldRed(const testutil::LogCapture& log, const std::string& needle) {
    // The log file is re-read on every call, so the count covers the whole capture so far, not
    // just the latest call.
    int n = 0;
    for (auto& e : testutil::ReadLogEntries(log.File()))
        if (e.bold && e.colour == "red" && e.text.find(needle) != std::string::npos) ++n;
    return n;
}

// The exact EXPECT_EQ tells multiplying by a float reciprocal from true division. 5 * (1/3 as
// float) rounds to 1.66666675f, while dividing 5 by 3 in float gives the nearest float to 5/3,
// 1.66666663f.
TEST(Script, VectorOperatorsDivideByReciprocal) {
    State s(Libraries::BaseMath);
    // D3DVECTOR is registered before its derived types, which the last two checks rely on.
    script::RegisterD3DVECTOR(s.L);
    script::RegisterD3DXVECTOR2(s.L);
    script::RegisterD3DXVECTOR3(s.L);
    script::RegisterD3DXVECTOR4(s.L);
    script::RegisterD3DXCOLOR(s.L);
    EXPECT_EQ(static_cast<float>(s.Number("(D3DXVECTOR3(5, 7, 10) / 3).x")), 1.66666675f);
    struct Case { const char* expr; double want; } cases[] = {
        {"(D3DXVECTOR3(1, 2, 3) + D3DXVECTOR3(1, 1, 1) * 2).x", 3},
        {"(D3DXVECTOR3(1, 2, 3) + D3DXVECTOR3(1, 1, 1) * 2).y", 4},
        {"(D3DXVECTOR3(1, 2, 3) + D3DXVECTOR3(1, 1, 1) * 2).z", 5},
        {"(D3DXVECTOR2(4, 6) - D3DXVECTOR2(1, 1)).y", 5},
        {"(D3DXVECTOR4(1, 2, 3, 8) / 4).w", 2},
        {"(D3DXCOLOR(0.5, 1, 0, 1) * 2 - D3DXCOLOR(1, 1, 0, 1)).g", 1},
        {"(D3DXCOLOR(0.2, 0.4, 0.6, 0.8) + D3DXCOLOR(0.1, 0.1, 0.1, 0.1)).a", 0.9f},
        {"(D3DXCOLOR(1, 2, 3, 4) / 2).b", 1.5},
        {"(function() local v = D3DXVECTOR3(); v.y = 7; return v.y end)()", 7},
    };
    // Each want is compared at float precision. The 0.9f case passes through double in the struct
    // and back, so it still matches the float sum.
    for (auto& c : cases) EXPECT_FLOAT_EQ(static_cast<float>(s.Number(c.expr)), static_cast<float>(c.want)) << c.expr;
    EXPECT_EQ(s.Type("D3DVECTOR"), "userdata") << "the base type is registered";
    // The name exists as a userdata global, yet calling it fails.
    EXPECT_NE(luaL_dostring(s.L, "return D3DVECTOR()"), LUA_OK) << "D3DVECTOR has no constructor";
}

// Without the base type, the global D3DVECTOR stays nil, yet D3DXVECTOR3 still reads and scales
// its z field.
TEST(Script, VectorWithoutRegisteredBaseKeepsItsFields) {
    State s(Libraries::BaseMath);
    script::RegisterD3DXVECTOR3(s.L);
    EXPECT_EQ(s.Type("D3DVECTOR"), "nil");
    EXPECT_FLOAT_EQ(static_cast<float>(s.Number("(D3DXVECTOR3(1, 2, 3) * 2).z")), 6.0f);
}

TEST(Script, SchemeFieldsWriteThrough) {
    State s(Libraries::Bare);
    script::RegisterGeneralInterface(s.L);
    // Both globals are zeroed first so the checks below see only what the script wrote.
    g_CurrentScheme.score_color = D3DXCOLOR(0, 0, 0, 0);
    g_DefaultScheme.fps_color = D3DXCOLOR(0, 0, 0, 0);
    ASSERT_EQ(luaL_dostring(s.L, "ext_GetCurrentScheme().score_color.r = 0.75\n"
                                 "local d = ext_GetDefaultScheme(); d.fps_color = D3DXCOLOR(0.1, 0.2, 0.3, 0.4)"),
              LUA_OK)
        << lua_tostring(s.L, -1);
    EXPECT_FLOAT_EQ(g_CurrentScheme.score_color.r, 0.75f);
    EXPECT_FLOAT_EQ(g_DefaultScheme.fps_color.b, 0.3f);
    // The write through the current scheme leaves the default scheme's field alone, so the two
    // objects do not alias.
    EXPECT_FLOAT_EQ(g_DefaultScheme.score_color.r, 0.0f);
    EXPECT_NE(luaL_dostring(s.L, "return CColorScheme()"), LUA_OK) << "CColorScheme has no constructor";
    // Reset both globals so later tests start from default schemes.
    g_CurrentScheme = CColorScheme{};
    g_DefaultScheme = CColorScheme{};
}

TEST(Script, StatesOpenOnlyTheirLibraries) {
    State bare(Libraries::Bare);
    State field(Libraries::BaseMath);
    // A bare state has not even type(); look at the globals table directly.
    for (const char* name : {"print", "math", "string", "dofile"}) {
        // Looks the name up in the globals table, because Type() would need type(), which a bare
        // state lacks.
        lua_getglobal(bare.L, name);
        EXPECT_TRUE(lua_isnil(bare.L, -1)) << name;
        lua_settop(bare.L, 0);
    }
    // BaseMath exposes these five globals but keeps every library in the next list out.
    for (const char* name : {"print", "math", "dofile", "loadfile", "pcall"}) EXPECT_NE(field.Type(name), "nil") << name;
    for (const char* name : {"string", "table", "io", "os", "package", "require", "coroutine", "debug"})
        EXPECT_EQ(field.Type(name), "nil") << name;
}

TEST(Script, MathRandomSharesTheProcessGenerator) {
    State a(Libraries::BaseMath);
    State b(Libraries::BaseMath);
    // Seeds the one generator that both RandomInt and every state's math.random draw from. Draws
    // interleave across calls and states: with seed 1 the raw values run 41, 18467, 6334.
    crt_srand(1);
    EXPECT_EQ(RandomInt(0, 100), 41);
    // Raw 18467 scaled as 18467 / 32767 * 100 floors to 56, plus one gives 57. State b then takes
    // the next draw, 6334, which gives 20.
    EXPECT_EQ(a.Number("math.random(1, 100)"), 57);
    EXPECT_EQ(b.Number("math.random(1, 100)"), 20);
    // Reseeding restarts the sequence, so the next draw is raw 41 again. 41 / 32767 * 100 floors
    // to 0, plus one gives 1.
    EXPECT_EQ(a.Number("(function() math.randomseed(1) return math.random(1, 100) end)()"), 1)
        << "randomseed discards no draw";
    crt_srand(1);
    EXPECT_EQ(a.Number("math.random()"), 41.0 / 32767.0);
    EXPECT_EQ(a.Number("math.random(10)"), 6) << "18467 / 32767 * 10 -> 5, plus one";
    // Leaves the shared generator at a known seed for whatever runs next.
    crt_srand(1);
}

// The scripts live in lower-case folders with forward slashes, but are named with backslashes and
// mixed case. RunFile, and dofile and loadfile inside the script, still reach them.
TEST(Script, RunFileTranslatesPathsAndLogsFailures) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    Capture log;
    std::filesystem::create_directories(dir.file("data/scripts/field"));
    testutil::WriteFile(dir.file("data/scripts/field/common.txt"), "shared = 12\n");
    testutil::WriteFile(dir.file("data/scripts/field/main.txt"),
                        "dofile(\"data\\\\Scripts\\\\FIELD\\\\common.txt\")\n"
                        "local f = loadfile(\"DATA\\\\scripts\\\\field\\\\common.txt\")\n"
                        "loaded = type(f)\n");
    testutil::WriteFile(dir.file("bad_range.txt"), "x = math.random(0)\n");
    testutil::WriteFile(dir.file("bad_order.txt"), "x = math.random(3, 1)\n");
    testutil::WriteFile(dir.file("syntax.txt"), "x = = 1\n");
    State s(Libraries::BaseMath);
    // main.txt sets shared through dofile and stores loadfile's result type in loaded.
    ASSERT_TRUE(script::RunFile(s.L, "data\\Scripts\\Field\\main.txt"));
    EXPECT_EQ(s.Number("shared"), 12);
    lua_getglobal(s.L, "loaded");
    EXPECT_STREQ(lua_tostring(s.L, -1), "function");
    lua_settop(s.L, 0);

    // A bad math.random argument, a syntax error and a missing file each make RunFile return
    // false. Each logs one bold red line naming the file and leaves the Lua stack empty.
    for (const char* file : {"bad_range.txt", "bad_order.txt", "syntax.txt", "missing.txt"}) {
        EXPECT_FALSE(script::RunFile(s.L, file));
        EXPECT_EQ(CountBoldRed(log, std::string("Script error in ") + file), 1) << file;
        EXPECT_EQ(lua_gettop(s.L), 0) << file;
    }
    // math.random(0) is the case whose message contains "interval is empty".
    EXPECT_NE(log.Text().find("interval is empty"), std::string::npos);
}

// An error the binding raises from C for a script's call names the script's
// file and line, as Lua's own errors do; one that has them keeps them once.
TEST(Script, ErrorsFromTheBindingCarryTheScriptsLine) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    Capture log;
    testutil::WriteFile(dir.file("hooks.txt"),
                        "function no_constructor()\n  return CColorScheme()\nend\n"
                        "function no_overload()\n  return D3DXVECTOR3({}, 1)\nend\n"
                        "function own_error()\n  error('boom')\nend\n"
                        "local top = CColorScheme()\n");
    State s(Libraries::BaseMath);
    script::RegisterD3DXVECTOR3(s.L);
    script::RegisterCColorScheme(s.L);
    EXPECT_FALSE(script::RunFile(s.L, "hooks.txt"));
    const struct {
        const char* hook;
        const char* line;  // what the log line holds after "Script error in "
    } rows[] = {{"no_constructor", "no_constructor: hooks.txt:2: "},
                {"no_overload", "no_overload: hooks.txt:5: "},
                {"own_error", "own_error: hooks.txt:8: boom"}};
    for (const auto& row : rows)
        EXPECT_FALSE(script::CallVoid(s.L, script::GetGlobal(s.L, row.hook), row.hook, nullptr)) << row.hook;
    EXPECT_EQ(lua_gettop(s.L), 0);
    std::vector<std::string> lines;
    for (const auto& e : testutil::ReadLogEntries(log.File()))
        if (e.text.rfind("Script error in ", 0) == 0) lines.push_back(e.text.substr(16));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("hooks.txt: hooks.txt:10: ", 0), 0u) << lines[0];
    // Binding errors only need to start with the name and position; their own message text
    // follows.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i + 1].rfind(rows[i].line, 0), 0u) << lines[i + 1];
    // own_error's message already had "hooks.txt:8:" from error(), so its line matches the row
    // exactly, with no second position added.
    EXPECT_EQ(lines[3], rows[2].line) << "a position is not added twice";
}

TEST(Script, ProtectedCallsReturnFallbackAndKeepTheStack) {
    Capture log;
    State s(Libraries::BaseMath);
    script::RegisterD3DXVECTOR3(s.L);
    ASSERT_EQ(luaL_dostring(s.L, "function fails() error('boom') end\n"
                                 "function gives_text() return 'abc' end\n"
                                 "function gives_vec(a) return D3DXVECTOR3(a, 0, 0) end"),
              LUA_OK);
    luabind::object fails = script::GetGlobal(s.L, "fails");
    luabind::object text = script::GetGlobal(s.L, "gives_text");
    luabind::object vec = script::GetGlobal(s.L, "gives_vec");
    luabind::object none = script::GetGlobal(s.L, "not_there");

    // Call<T> returns the fallback when the function errors (7), when its result cannot convert to
    // T (-3), and CallVoid returns false when the global is absent. Each of these logs once under
    // the given name.
    EXPECT_EQ(script::Call<int>(s.L, fails, "fails", 7, nullptr), 7);
    EXPECT_EQ(script::Call<int>(s.L, text, "gives_text", -3, nullptr), -3);
    EXPECT_FALSE(script::CallVoid(s.L, none, "not_there", nullptr));
    // Arguments after the flag pointer are passed to the Lua function, so 2.5f becomes a and comes
    // back as x.
    EXPECT_FLOAT_EQ(script::Call<D3DXVECTOR3>(s.L, vec, "gives_vec", D3DXVECTOR3(0, 0, 0), nullptr, 2.5f).x, 2.5f);
    std::string html = log.Text();
    EXPECT_EQ(CountBoldRed(log, "Script error in fails:"), 1);
    EXPECT_NE(html.find("boom"), std::string::npos);
    EXPECT_EQ(CountBoldRed(log, "Script error in gives_text:"), 1);
    EXPECT_EQ(CountBoldRed(log, "Script error in not_there:"), 1);

    bool once = false;
    const int top = lua_gettop(s.L);
    // With the flag pointer given, 2000 failing calls produce one log line between them, even
    // though two different functions fail. The stack height is unchanged afterwards.
    for (int i = 0; i < 1000; ++i) {
        script::Call<int>(s.L, fails, "step_hook", 0, &once);
        script::Call<int>(s.L, text, "step_hook", 0, &once);
    }
    EXPECT_EQ(lua_gettop(s.L), top);
    EXPECT_EQ(CountBoldRed(log, "Script error in step_hook:"), 1) << "a per-step hook logs its first failure only";
    once = false;
    script::Call<int>(s.L, fails, "step_hook", 0, &once);
    EXPECT_EQ(CountBoldRed(log, "Script error in step_hook:"), 2) << "clearing the flag re-arms the log";

    float value = 4.0f;
    ASSERT_EQ(luaL_dostring(s.L, "num = 2.5 txt = 'a'"), LUA_OK);
    // ReadGlobalNumber writes only on success. A string or absent global returns false and leaves
    // value at the 2.5 read first.
    EXPECT_TRUE(script::ReadGlobalNumber(s.L, "num", value));
    EXPECT_FALSE(script::ReadGlobalNumber(s.L, "txt", value));
    EXPECT_FALSE(script::ReadGlobalNumber(s.L, "absent", value));
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_EQ(lua_gettop(s.L), top);
}

using testutil::BinaryChunk;
using testutil::LuaLiteral;

TEST(Script, ChunksAreTextOnly) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    Capture log;
    // BinaryChunk gives a precompiled form of the source, and LuaLiteral turns those bytes into a
    // Lua string literal for the cases below.
    const std::string chunk = BinaryChunk("ran = 1");
    const std::string bin = LuaLiteral(chunk);
    testutil::WriteFile(dir.file("chunk.txt"), chunk);
    testutil::WriteFile(dir.file("text.txt"), "ran = 2");
    State s(Libraries::BaseMath);
    EXPECT_FALSE(script::RunFile(s.L, "chunk.txt"));
    EXPECT_EQ(CountBoldRed(log, "binary chunk"), 1);

    // Each way a script can hand Lua a chunk answers with the text-only error, whatever mode it asks for.
    const std::string ways[] = {
        "load(" + bin + ")",
        "load(" + bin + ", 'c', 'b')",
        "load(" + bin + ", 'c', 'bt', {})",
        "loadstring(" + bin + ")",
        "load((function() local c = " + bin + " return function() local r = c; c = nil; return r end end)())",
        "loadfile('chunk.txt', 'b')",
        "select(2, pcall(dofile, 'chunk.txt'))",
    };
    for (const std::string& way : ways) {
        // Each way leaves either a nil function and an error, or pcall's message as the second
        // value. The returned text must mention "binary chunk".
        const std::string code = "local f, e = " + way + "; return tostring(f) .. ' ' .. tostring(e)";
        ASSERT_EQ(luaL_dostring(s.L, code.c_str()), LUA_OK) << way;
        EXPECT_NE(std::string(lua_tostring(s.L, -1)).find("binary chunk"), std::string::npos) << way;
        lua_settop(s.L, 0);
    }
    // None of the binary forms ran, since ran is still unset.
    EXPECT_EQ(s.Type("ran"), "nil");
    // Text still loads through every one of them.
    EXPECT_EQ(s.Number("(function() load('ran = 3')(); return ran end)()"), 3);
    // Mode 'b' still loads a text file, so the mode argument does not stop text.
    EXPECT_EQ(s.Number("(function() loadfile('text.txt', 'b')(); return ran end)()"), 2);
}

TEST(Script, DofileAndLoadfileStayInsideTheRoot) {
    testutil::TempDir outside;
    testutil::WriteFile(outside.file("secret.txt"), "escaped = 1");
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.file("themes/t"));
    testutil::WriteFile(dir.file("data.txt"), "inside = 1");
    std::filesystem::create_symlink(outside.file("secret.txt"), dir.file("themes/t/out.txt"));
    std::filesystem::create_symlink(dir.file("data.txt"), dir.file("themes/t/in.txt"));
    std::unique_ptr<State> state;
    {
        // The root is taken from the working folder at OpenState, so moving into themes/t
        // afterwards does not move it.
        testutil::ScopedCwd root(dir.path());  // a state is rooted where it opens
        state.reset(new State(Libraries::BaseMath));
    }
    State& s = *state;
    testutil::ScopedCwd cwd(dir.file("themes/t"));
    // A relative path that climbs out of themes/t to the outside file.
    const std::string up = std::filesystem::relative(outside.file("secret.txt"), dir.file("themes/t")).string();
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {outside.file("secret.txt"), false}, {up, false}, {"out.txt", false}, {"C:" + outside.file("secret.txt"), false},
        {"..\\..\\data.txt", true},          {"in.txt", true},
    };
    for (const Case& c : cases) {
        for (const char* call : {"dofile", "loadfile"}) {
            // When pcall succeeds, loadfile's function or message is returned, or nil from dofile.
            // When it fails, f holds the raised message. Either way, a refusal shows as "outside
            // the game folder" in the text.
            const std::string code = std::string("local ok, f, e = pcall(") + call + ", [[" + c.path +
                                     "]]); return tostring(ok and (f or e) or f)";
            ASSERT_EQ(luaL_dostring(s.L, code.c_str()), LUA_OK) << c.path;
            const std::string said = lua_tostring(s.L, -1);
            lua_settop(s.L, 0);
            EXPECT_EQ(said.find("outside the game folder") == std::string::npos, c.inside) << call << " " << said;
        }
    }
    // Nothing from outside ran, while dofile of the inside file set inside.
    EXPECT_EQ(s.Type("escaped"), "nil");
    EXPECT_EQ(s.Type("inside"), "number");
}

TEST(Script, RunawayCallsEndAndTheStateLivesOn) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    Capture log;
    struct Case {
        Libraries libraries;
        const char* source;
        const char* error;
    } cases[] = {
        {Libraries::Bare, "while true do end", "budget"},
        {Libraries::BaseMath, "while true do pcall(function() while true do end end) end", "budget"},
        {Libraries::BaseMath, "local t = {} for i = 1, 1e9 do t[i % 100000] = {} end", "budget"},
        {Libraries::Bare, "local s, t = 'x', {} while true do s = s .. s; t[#t + 1] = s end", "not enough memory"},
        {Libraries::BaseMath, "hoard = {} local s = 'x' while true do s = s .. s; hoard[#hoard + 1] = s end",
         "not enough memory"},
    };
    testutil::WriteFile(dir.file("fine.txt"), "fine = 1");
    for (const Case& c : cases) {
        testutil::WriteFile(dir.file("runaway.txt"), c.source);
        State s(c.libraries);
        // Counted before each case because the capture spans all cases.
        const int before = CountBoldRed(log, c.error);
        // The budget ends plain loops, loops whose inner runaway sits under pcall, and
        // allocation-heavy loops. Growing strings end with "not enough memory", and memory stays
        // under kMemoryCap.
        EXPECT_FALSE(script::RunFile(s.L, "runaway.txt")) << c.source;
        EXPECT_EQ(CountBoldRed(log, c.error), before + 1) << c.source;
        EXPECT_LE(sandbox::MemoryUsed(s.L), sandbox::kMemoryCap) << c.source;
        // The next call starts a fresh count.
        EXPECT_TRUE(script::RunFile(s.L, "fine.txt")) << c.source;
    }
}

// One instruction or one base-library call can start C work no count sees: the
// work it may start is bounded, so the clock ends each of these loops.
TEST(Script, HeavyCWorkEndsWithTheDeadline) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    Capture log;
    // Doubling 'x' 21 times gives 2^21 bytes.
    const std::string big = "local big = 'x' for i = 1, 21 do big = big .. big end\n";  // 2 MiB
    // Each loop spends its time inside single C operations: loading a 2 MiB comment through a
    // reader, comparing two equal 2 MiB strings, converting a 2M-digit number, concatenating,
    // printing, parsing a 786432-character expression, and collecting over 100000 tables. The
    // deadline, not the instruction count, stops them.
    const char* const loops[] = {
        "local p = '--' .. big while true do load(function() return p end) end",
        "local a, b = big .. 'y', big .. 'y' while true do local _ = a == b end",
        "local n = '1' for i = 1, 21 do n = n .. n end while true do tonumber(n) end",
        "while true do local _ = big .. 'y' end",
        "while true do print(big) end",
        "local o = 'or a ' for i = 1, 17 do o = o .. o end load('x = a ' .. o)",
        "t = {} for i = 1, 100 do local r = {} for j = 1, 1000 do r[j] = {} end t[i] = r end\n"
        "while true do collectgarbage() end",
    };
    testutil::WriteFile(dir.file("fine.txt"), "fine = 1");
    for (const char* loop : loops) {
        SCOPED_TRACE(loop);
        testutil::WriteFile(dir.file("heavy.txt"), big + loop);
        lua_State* L = script::OpenState(Libraries::BaseMath, sandbox::Budget::General);
        const int before = CountBoldRed(log, "ran past its");
        EXPECT_FALSE(script::RunFile(L, "heavy.txt"));
        // The deadline's message contains "ran past its", logged once per loop.
        EXPECT_EQ(CountBoldRed(log, "ran past its"), before + 1);
        EXPECT_LE(sandbox::MemoryUsed(L), sandbox::kMemoryCap);
        EXPECT_TRUE(script::RunFile(L, "fine.txt"));
        sandbox::CloseState(L);
    }
}

// The collector's tuning stays within sane bounds, and stopping it is the game's.
TEST(Script, CollectorTuningIsClamped) {
    State s(Libraries::BaseMath);
    sandbox::CallScope scope(s.L);
    // collectgarbage's setters return the previous value, so each second call reveals what the
    // first one stored. A pause of 0 is held at 100 and a step multiplier of 1e9 at 1000. 'stop'
    // leaves the collector running.
    struct Case { const char* expr; double want; } cases[] = {
        {"(function() collectgarbage('setpause', 0) return collectgarbage('setpause', 200) end)()", 100},
        {"(function() collectgarbage('setstepmul', 1e9) return collectgarbage('setstepmul', 200) end)()", 1000},
        {"(function() collectgarbage('stop') return collectgarbage('isrunning') and 1 or 0 end)()", 1},
    };
    for (auto& c : cases) EXPECT_EQ(s.Number(c.expr), c.want) << c.expr;
}

}  // namespace

// The last line: a call that spins past its limit of script time, or stays
// blocked (only a failed fence lets either), ends the game naming the state,
// with exit code 1.
TEST(ScriptDeathTest, TheWatchdogEndsACallThatSpinsOrBlocks) {
    // The watchdog is a thread: the child must start its own.
    const std::string style = testing::FLAGS_gtest_death_test_style;
    // The threadsafe style re-runs the test binary for the child, so the child's state starts its
    // own watchdog thread.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const auto hang = [](bool spin) {
        // The last argument is the state's name, which the exit message quotes.
        lua_State* L = script::OpenState(Libraries::BaseMath, sandbox::Budget::General, "", "theme (Hung)");
        // The fence itself is kept out of the way: the watchdog looks before the fence would.
        sandboxhooks::SetWatchdogGrace(-1.9);
        sandboxhooks::SetBlockedCallBound(0.3);
        // The scope stays open forever; only the watchdog can end the process, either while it
        // spins or while it sleeps in one-second naps.
        sandbox::CallScope scope(L);
        // volatile keeps the increments in the loop, so the spin is real work.
        volatile unsigned turns = 0;
        for (;;) {
            const timespec nap{1, 0};
            if (spin)
                turns = turns + 1;
            else
                nanosleep(&nap, nullptr);
        }
    };
    EXPECT_EXIT(hang(true), testing::ExitedWithCode(1), "theme \\(Hung\\) did not end its script call: its script time ran");
    EXPECT_EXIT(hang(false), testing::ExitedWithCode(1), "theme \\(Hung\\) did not end its script call: it was blocked");
    // Restores the flag so later death tests use the style they had.
    testing::FLAGS_gtest_death_test_style = style;
}

// Script code that Lua would run with hooks off, or that C calls, still ends
// with the budget, in every state kind that has the base library.
TEST(Script, HandlersAndMetamethodsRunWithinTheBudget) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    Capture log;
    // %s is filled with a metamethod name. b shares a's metatable, so binary metamethods such as
    // eq, lt and le find the looping handler on both operands.
    const std::string loop = "local function loop() while true do end end\n"
                             "local a = setmetatable({}, {__%s = loop})\n"
                             "local b = setmetatable({}, getmetatable(a) or {})\n";
    struct Case {
        const char* what;  // a metamethod, or nullptr for a whole script
        const char* run;
    } cases[] = {
        {nullptr, "xpcall(function() error('boom') end, function(m) while true do end end)"},
        {nullptr, "xpcall(function() while true do end end, function(m) while true do end end)"},
        {nullptr, "while true do xpcall(function() while true do end end, function(m) return m end) end"},
        {"tostring", "tostring(a)"}, {"index", "local x = a.x"},     {"newindex", "a.x = 1"},
        {"eq", "local x = a == b"},  {"lt", "local x = a < b"},      {"le", "local x = a <= b"},
        {"concat", "local x = a .. b"}, {"call", "a()"},             {"len", "local x = #a"},
        {"add", "local x = a + b"},  {"unm", "local x = -a"},        {"pairs", "pairs(a)"},
        {"ipairs", "ipairs(a)"},
    };
    testutil::WriteFile(dir.file("fine.txt"), "fine = 1");
    // Every state kind with the base library is checked against all cases, each in a fresh state
    // that must run fine.txt afterwards.
    for (sandbox::Budget budget : {sandbox::Budget::Field, sandbox::Budget::FieldAnimation, sandbox::Budget::Frame,
                                  sandbox::Budget::Theme}) {
        for (const Case& c : cases) {
            std::string source = c.run;
            if (c.what) {
                char head[256];
                snprintf(head, sizeof head, loop.c_str(), c.what);
                source = head + source;
            }
            SCOPED_TRACE(source);
            testutil::WriteFile(dir.file("runaway.txt"), source);
            lua_State* L = script::OpenState(Libraries::BaseMath, budget);
            const int before = CountBoldRed(log, "budget");
            EXPECT_FALSE(script::RunFile(L, "runaway.txt"));
            EXPECT_EQ(CountBoldRed(log, "budget"), before + 1);
            EXPECT_TRUE(script::RunFile(L, "fine.txt"));
            sandbox::CloseState(L);
        }
    }
}

// xpcall keeps its meaning: results on success, the handler's value on failure.
TEST(Script, XpcallKeepsItsResults) {
    State s(Libraries::BaseMath);
    struct Case { const char* expr; double want; } cases[] = {
        {"select('#', xpcall(function(a, b) return a, b, 3 end, print, 1, 2))", 4},
        {"select(4, xpcall(function(a, b) return a, b, 3 end, print, 1, 2))", 3},
        {"select(2, xpcall(function() error(7, 0) end, function(m) return m * 2 end))", 14},
        {"(xpcall(function() error(7, 0) end, function(m) return m * 2 end)) and 1 or 0", 0},
        {"(pcall(xpcall, function() end)) and 1 or 0", 0},
    };
    for (auto& c : cases) EXPECT_EQ(s.Number(c.expr), c.want) << c.expr;
}

// A state filled to the brink by its script: the game's own pushes in the next
// call still succeed (an unprotected memory error would abort the game), and
// the script fails at its first instruction instead.
TEST(Script, HostPushesAtTheBrinkSucceedAndTheScriptFails) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    // Piece i has 2^(i-1) characters, up to 65536 for piece 17. Adding copies from the largest
    // size down, until pcall fails, fills the state nearly to its cap.
    testutil::WriteFile(dir.file("brink.txt"),
                        "local function add(p) hoard = {p .. 'y', hoard} end\n"
                        "pieces = {'x'}\n"
                        "for i = 2, 17 do pieces[i] = pieces[i - 1] .. pieces[i - 1] end\n"
                        "for i = 17, 1, -1 do while pcall(add, pieces[i]) do end end\n");
    State s(Libraries::BaseMath);
    ASSERT_TRUE(script::RunFile(s.L, "brink.txt"));
    sandbox::CallScope scope(s.L);
    const std::string text(64 * 1024, 'h');
    // Four host pushes of about 64 KiB each must still succeed on the full state.
    for (int i = 0; i < 4; ++i) lua_pushstring(s.L, (text + std::to_string(i)).c_str());
    ASSERT_EQ(luaL_loadstring(s.L, "more = {}"), LUA_OK);
    // The chunk loads, but its first instruction, building a table, fails with the memory error.
    EXPECT_NE(lua_pcall(s.L, 0, 0, 0), LUA_OK);
    EXPECT_EQ(std::string(lua_tostring(s.L, -1)), "not enough memory");
    EXPECT_LE(sandbox::MemoryUsed(s.L), sandbox::kMemoryCap);
    lua_settop(s.L, 0);
}

namespace {

// Runs the source as a theme's load would, in a fresh state; whether it ran through.
bool RunAsTheme(const testutil::TempDir& dir, const std::string& source, double* result = nullptr) {
    testutil::WriteFile(dir.file("run.txt"), source);
    // Uses the Theme budget. result is read even after a failure, and lua_tonumber gives 0 when it
    // is unset.
    lua_State* L = script::OpenState(Libraries::BaseMath, sandbox::Budget::Theme);
    const bool ok = script::RunFile(L, "run.txt");
    lua_getglobal(L, "result");
    if (result) *result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    sandbox::CloseState(L);
    return ok;
}

// A table may grow to the state's cap; a string stays within the bound on one block.
TEST(Script, TablesGrowToTheCapAndStringsStopAtTheirBound) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    Capture log;
    struct Case {
        const char* source;
        double result;  // -1: fails with not enough memory
    } cases[] = {
        {"local t = {} for i = 1, 300000 do t[i] = i end result = #t", 300000},
        {"local t, n = {}, 0 for i = 1, 150000 do t['k' .. i] = i end for _ in pairs(t) do n = n + 1 end result = n",
         150000},
        {"local s = 'x' for i = 1, 23 do s = s .. s end result = 1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        double result = 0;
        const int before = CountBoldRed(log, "not enough memory");
        EXPECT_EQ(RunAsTheme(dir, c.source, &result), c.result >= 0);
        if (c.result >= 0) {
            EXPECT_EQ(result, c.result);
        }
        // The bool adds one only for the failing case.
        EXPECT_EQ(CountBoldRed(log, "not enough memory"), before + (c.result < 0));
    }
}

// print never waits for standard output: a full pipe drops the line, a pipe
// whose reader went away neither blocks nor ends the game.
TEST(Script, PrintNeverWaitsForItsReader) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    // Eight prints of a 4096-character line.
    const std::string source = "local s = 'x' for i = 1, 12 do s = s .. s end\n"
                               "for i = 1, 8 do print(s) end result = 1\n";
    for (bool readerGone : {false, true}) {
        SCOPED_TRACE(readerGone ? "reader gone" : "pipe full");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        if (readerGone) {
            // Closing the only read end means any write to the pipe fails with EPIPE or raises
            // SIGPIPE.
            close(ends[0]);
            ends[0] = -1;
        } else {
            // Filled through a description of its own, so the game's stays blocking.
            const int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(filler, 0);
            const std::string block(4096, 'f');
            while (write(filler, block.data(), block.size()) > 0) {
            }
            close(filler);
        }
        // Flush before swapping descriptors so earlier buffered output reaches the real stdout.
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        // stdout now writes into the pipe for the theme run only.
        dup2(ends[1], STDOUT_FILENO);
        double result = 0;
        const bool ran = RunAsTheme(dir, source, &result);
        // Put the saved stdout back before checking, then close every pipe end still open.
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(ends[1]);
        if (ends[0] >= 0) close(ends[0]);
        EXPECT_TRUE(ran);
        EXPECT_EQ(result, 1);
    }
}

}  // namespace
