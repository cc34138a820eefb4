#pragma once

// What the sandbox's parts share; nothing outside engine/sandbox/ includes it.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "engine/sandbox/Sandbox.h"

namespace luabind::detail {
struct class_registry;
}

namespace sandbox::detail {

// Script code may grow the state only to the cap less this reserve. C code
// (the binding's C++ frames above all, and the game's own pushes) may use the
// reserve, so a memory error never longjmps across C++ destructors; once such
// code leaves the state past the line, the next script instruction fails.
constexpr size_t kHostReserve = size_t(1) << 20;
constexpr size_t kScriptLine = kMemoryCap - kHostReserve;

// How far the monotonic clock moves before the thread's CPU clock is read
// again at a call's start or an edge of host work: a frame of the shipped
// themes reads it a few times, and a stretch between two reads is short
// enough that what it may misplace (script time preempted beside host work)
// stays small.
constexpr int64_t kCpuReadGap = 1'000'000;

// Between calls from the game the collector stands still and the memory cap is
// lifted, so the game's own use of a state can neither fail nor collect.
struct Limits {
    lua_State* state = nullptr;  // set once the state is open, cleared while it closes
    size_t used = 0;
    size_t bigBlocks = 0;  // live blocks of kBigBlock or more
    Budget opened = Budget::General;
    Limit limit{};
    int64_t spent = 0;
    // The running call's clocks, in ns. The thread's CPU clock is a system
    // call, so it is read at a call's start only when kCpuReadGap has passed
    // on the monotonic clock since the thread last read it (or for a draw),
    // and later where a bound may be near or at an edge of host work that
    // long after the last read. What the CPU clock gained between two reads
    // goes first to the script, up to the wall time its code ran, then to
    // the host work: never less to the script than it ran, exactly that
    // while the thread keeps its core.
    int64_t startCpu = 0;     // at the call's start: read, or at most that
    int64_t readCpu = 0;      // at the last read the call counts from
    int64_t readWall = 0;     // the monotonic clock then
    int64_t outsideWall = 0;  // of that stretch, before the call began (before its first read)
    int64_t scriptNs = 0;     // CPU time in script code up to the last read
    int64_t hostNs = 0;       // in host work up to the last read
    int64_t hostWall = 0;     // wall time of host work ended since the last read
    int64_t hostSinceWall = 0;  // start of host work under way, or the last read within it
    int hostDepth = 0;
    bool hostOverran = false;   // the running call's host work passed its bound
    int64_t lastScriptNs = 0;   // of the last call once it ended: read at a draw's end, else at most that
    int64_t lastHostNs = 0;
    // A draw's script time in its recent frames: over the frame budget in so
    // many frames in a row, and the last kDrawWindow frames' sum.
    bool counted = false;  // the running call's frame is in
    int slowInARow = 0;
    int64_t recent[kDrawWindow] = {};
    int recentAt = 0;
    int64_t recentSum = 0;
    uint64_t made = 0;      // bytes the game has made for the state over its life
    uint64_t callMade = 0;  // of them in the running call
    bool madeTooMuch = false;  // the running call asked for more than kHostBytesCap
    size_t printed = 0;
    int depth = 0;
    size_t sealedClasses = 0;  // the binding's classes sealed so far
    luabind::detail::class_registry* registry = nullptr;  // the binding's, once it is open
    uint64_t serial = 0;       // this state's own number, never reused
    std::string root;          // resolved; the state's files stay inside
    std::string label;
    char overran[160] = "";    // why the call failed, once it did
    std::unordered_set<const void*> charged;  // objects built for scripts
};

Limits* LimitsOf(lua_State* L);

// Clocks in ns; tests may shift both, and hold the monotonic one.
int64_t ThreadCpuNs();
int64_t WallNs();
int64_t CpuShiftNs();
// Reads the CPU clock and shares what it gained since the call's last read.
void ReadCpu(Limits* limits);
// At most the script's time so far in the running call, and the host work's, without a read.
int64_t ScriptCeilingNs(const Limits* limits, int64_t wall);
int64_t HostCeilingNs(const Limits* limits, int64_t wall);

// Looks at the budget and the clock at the next instruction.
void LookSoon(Limits* limits);
// The running call is past its time, or its host work past its bound.
bool PastDeadline(Limits* limits);
bool PastHostBound(Limits* limits);
// Fails the running call from a hook or a C function of the script.
[[noreturn]] void Fail(lua_State* L, const char* text);
// Writes the deadline's error into the call's record and fails.
[[noreturn]] void FailDeadline(lua_State* L, Limits* limits);

// Base library (BaseLibrary.cpp).
void InstallBaseAndMath(lua_State* L);
// Binding (Binding.cpp).
void SealInstances(lua_State* L);
void SealClasses(lua_State* L, Limits* limits);

// Watchdog (Watchdog.cpp). Started on the main thread, which gets the fatal
// signals' own stack there.
void StartWatchdog();
// The call starts at limits->startCpu on the CPU clock (or a little after).
void ArmWatchdog(const Limits* limits, double seconds);
void DisarmWatchdog();
// Host work under way in the armed call: its start on the CPU clock (or a
// little after), or -1; and the total so far (or a little more).
void PublishHostWork(int64_t since, int64_t total);

}  // namespace sandbox::detail
