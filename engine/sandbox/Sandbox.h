#pragma once

// The fence around every script state. Scripts come from players' downloads,
// so a script is an untrusted program and whatever it does must end. Its parts,
// a file each in this folder:
//
// - Limits.cpp: each call from the game into a state may run a bounded number
//   of instructions, spend a bounded time of its thread's CPU in script code
//   (time stopped and time other programs took do not count) and a bounded
//   time of it in the game's own work for the script (a loader's, a sprite's
//   drawing); past any, every further instruction fails, so a script's own
//   pcall cannot keep it going. A theme's draw is held to a frame's budget
//   over its recent frames, so one slow frame is forgiven. Memory is
//   capped per state, no single string or chunk may exceed kMaxBlock (a table
//   may grow to the cap), and the C++ objects the binding builds for a script
//   are charged to the cap. A memory error is raised only in script code,
//   never across the binding's C++ frames.
// - BaseLibrary.cpp: the base functions a script may call: chunks are text
//   only, dofile and loadfile stay inside the state's folder, a script's
//   metatable takes effect without __gc, xpcall's handler runs once the error
//   has unwound, and print never waits for its reader.
// - Binding.cpp: no script code runs where no hook can end it: the binding's
//   objects are finalized by C++ alone, a script class takes no __gc, the
//   game's classes are read-only, constructors build only new objects of
//   their class, and an operator a class lacks is refused.
// - Watchdog.cpp: the last line. A thread ends the game with exit code 1 when
//   one call spins long past its limit or sleeps in the kernel far longer,
//   which only a failed fence allows; if theme code ran, it and a fatal signal
//   (a stack overflow too) put the record written at the theme's load into
//   place so that the next start leaves that theme out, or say why they could not.
// - Fence.cpp: every file a script names is a regular file inside the game folder.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/sandbox/Fence.h"

namespace sandbox {

namespace detail {
struct Limits;
}

enum class Libraries { Bare, BaseMath };

// Whose scripts a state runs, and for a theme which kind of call: each has its
// own limits per call. A theme's state loads under Theme and draws under ThemeDraw.
enum class Budget { General, Figure, Field, FieldAnimation, Frame, Theme, ThemeDraw };

// Memory one state may hold while its scripts run.
constexpr size_t kMemoryCap = size_t(64) << 20;
// The largest string (or userdata) and the largest chunk a state loads: one
// instruction's C work on a string is bounded by it. Tables are not: they may
// grow to the cap.
constexpr size_t kMaxBlock = size_t(4) << 20;
// What each object the binding builds for a script is charged against the
// cap: more than any bound class holds outside the state's memory.
constexpr size_t kObjectCharge = 1024;
// What a host call that reaches the disk costs the script, in instructions. A
// loop of missing-file loads then ends with the budget in a fraction of a
// second, and one call may still try every frame an animated sprite can hold.
constexpr int64_t kDiskCallCost = 2000;
// What the game makes for a script (a texture's levels, a sound's decoded
// samples) costs the running call one instruction per so many bytes: a draw
// may make 256 MiB, a load more than the cap below.
constexpr uint64_t kHostBytesPerInstruction = 128;
// What the game may make for one state over its whole life. A theme's state
// lives as long as the theme and all it made goes with it, so this bounds what
// a theme holds; a heavy theme (30 textures of 2048 x 2048 and 20 sounds) takes
// about two thirds of it.
constexpr uint64_t kHostBytesCap = uint64_t(768) << 20;

// A theme's draw runs every frame: its script time should stay within this
// on average (the shipped themes' draws take well under a millisecond).
constexpr double kThemeDrawBudget = 0.04;
// A collector step or a burst of work makes one frame slow now and then, and
// that is forgiven; a theme slow in kSlowFramesInARow frames in a row, or
// whose last kDrawWindow frames took more than as many budgets, fails as a
// broken script does. One frame may take up to kDrawSpikeFactor budgets, so a
// single frame of five is forgiven beside frames up to 0.7 of the budget, and
// a draw that hangs ends within a fraction of a second.
constexpr int kSlowFramesInARow = 3;
constexpr int kDrawWindow = 16;
constexpr double kDrawSpikeFactor = 10.0;
// The CPU time one call may spend in the game's own work for the script,
// measured on a loaded machine (bench_theme_budget). A load: a heavy theme (30
// pictures of 2048 x 2048 and 20 sounds) takes 7.5 s of it, the shipped
// themes 35-50 ms; this leaves a wide margin for a slower machine and still
// ends a theme that makes loading run on for minutes. A draw: the shipped
// themes' sprites take 0.3-0.8 ms, their first frame with its uploads 12 ms,
// and a snowfall of 3,000 sprites 25-33 ms (each sprite is a draw call); a
// draw that asks for a large picture each frame fails at its first.
constexpr double kThemeLoadHostSeconds = 30.0;
constexpr double kThemeDrawHostSeconds = 0.1;

struct Limit {
    int64_t instructions;  // per call from the game
    double seconds;        // per call from the game, of the thread's CPU time in script code
    double hostSeconds;    // per call, of its CPU time in the game's work for the script
    double frameSeconds;   // a draw's budget of script time a frame over its recent frames; 0: none
};
Limit LimitOf(Budget budget);
// Instructions one call from the game may run in a state of that kind.
inline int64_t InstructionBudget(Budget budget) { return LimitOf(budget).instructions; }

// Opens a fenced state with the given libraries and the binding library; null
// on failure (logged). dofile and loadfile are confined to the folder root, or
// to the current folder when root is empty. label names the state in the
// watchdog's last line ("theme (Snow)").
lua_State* OpenFenced(Libraries libraries, Budget budget, const std::string& root, const std::string& label);
// Closes the state and nulls the handle; the watchdog stands by while it closes.
// Destroy kept luabind::objects first.
void CloseState(lua_State*& state);
// The limits of later calls into the state (a theme's draws once it has loaded).
void SetBudget(lua_State* state, Budget budget);

// The one way into a state: marks a call from the game. The outermost one
// starts a fresh count and clock, lets the collector run, seals classes
// registered since the last call, confines the files the game loads for the
// script to the state's folder and arms the watchdog.
class CallScope {
public:
    explicit CallScope(lua_State* state);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    // Why the outermost call failed though it returned: it ran past a limit in
    // work no hook saw (its last C call), or it is a draw and its frames ran
    // past their budget. Null when it kept within them. Asked once a call.
    const char* Overran() const;

private:
    lua_State* m_state;
    bool m_outermost = false;
    const std::string* m_outerFence = nullptr;
    bool m_fenced = false;
};

// Marks the game's own work for the running script (a loader, a draw): its
// CPU time is not the script's, and it is held to the call's host bound,
// which fails the call once the work that passed it ends. Loaders bound
// their own work besides.
class HostWork {
public:
    explicit HostWork(lua_State* state);
    ~HostWork();
    HostWork(const HostWork&) = delete;
    HostWork& operator=(const HostWork&) = delete;

private:
    lua_State* m_state;
    detail::Limits* m_outer;
};

// Tells the sandbox what the game has just made for the script whose host work
// runs (outside one it does nothing): charged to the running call, which fails
// past its budget, and to the state's total. False, and the call fails, when
// the total would pass kHostBytesCap: the loader then releases what it made and
// logs HostBytesRefusal().
bool ChargeHostBytes(uint64_t bytes);
// The reason a load past kHostBytesCap was refused, for the loader's log.
std::string HostBytesRefusal();
// Bytes the game has made for the state so far.
uint64_t HostBytesMade(lua_State* state);

// Instructions the state has run in its current (or last) call from the game.
int64_t InstructionsSpent(lua_State* state);
// Seconds of CPU time the current (or last) call spent in script code, and
// in the game's work for it: read now within a call and at a draw's end;
// after another call, at most that.
double SecondsSpent(lua_State* state);
double HostSecondsSpent(lua_State* state);
// Bytes the state holds now, the charges for bound objects included.
size_t MemoryUsed(lua_State* state);

// Spends a host call's cost from the running call's budget. False once the
// budget, the time or the host bound is gone: the host call then does nothing, and the script
// stops with the error at its next instruction.
bool SpendOnHostCall(lua_State* state, int64_t instructions = kDiskCallCost);

// Loads a script file as a text chunk onto the stack: only a regular file of at
// most kMaxBlock bytes (a FIFO or a device never blocks the game), inside the
// state's folder when confined. Lua's status; on failure the message is pushed.
int LoadFile(lua_State* state, const std::string& hostPath, const std::string& name, bool confined);

// ---- The last line for themes --------------------------------------------

// How long past its limit of script time one call may spin, and how long one
// call may stay blocked, before the watchdog ends the game. Blocked is asleep
// in the kernel with the thread's CPU clock standing still while no other
// thread of the game runs or waits for a core: a starved machine, or a main
// thread waiting on starved drawing threads, is not a hang, and a loader that
// works is never blocked. The fence ends a call within milliseconds of its
// limit, so only a failed fence gets this far.
constexpr double kWatchdogGrace = 2.0;
constexpr double kBlockedCallBound = 60.0;

enum class ThemePhase { None, Loading, Drawing, Closing };

// While a theme is loaded: the record, named recordName in the program folder,
// is written whole beside its place now (a full disk or a read-only folder is
// logged now), as are the folder and the log opened, so that the watchdog and
// the fatal-signal handler only rename it into place, which needs no space.
// The record holds the theme's folder; its display name goes into the log lines.
void OpenThemeRecord(const std::string& programFolder, const char* recordName, const std::string& folder,
                     const std::string& display);
// Removes the record written beside its place: the theme ends cleanly.
void CloseThemeRecord();

// While one lives, theme code (or a load it asked for) runs: should the
// watchdog end the game or a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) arrive, the record names the theme before the process ends.
class ThemeCode {
public:
    explicit ThemeCode(ThemePhase phase);
    ~ThemeCode();
    ThemeCode(const ThemeCode&) = delete;
    ThemeCode& operator=(const ThemeCode&) = delete;

private:
    ThemePhase m_outer;
};

}  // namespace sandbox
