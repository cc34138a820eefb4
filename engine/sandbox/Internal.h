#pragma once

// What the sandbox's parts share; nothing outside engine/sandbox/ includes it.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "engine/sandbox/Sandbox.h"

namespace script::sandboxed {

// Script code may grow the state only to the cap less this reserve. C code
// (the binding's C++ frames above all, and the game's own pushes) may use the
// reserve, so a memory error never longjmps across C++ destructors; once such
// code leaves the state past the line, the next script instruction fails.
constexpr size_t kHostReserve = size_t(1) << 20;
constexpr size_t kScriptLine = kMemoryCap - kHostReserve;

// Between calls from the game the collector stands still and the memory cap is
// lifted, so the game's own use of a state can neither fail nor collect.
struct Limits {
    lua_State* state = nullptr;  // set once the state is open, cleared while it closes
    size_t used = 0;
    size_t bigBlocks = 0;  // live blocks of kBigBlock or more
    Budget opened = Budget::General;
    Limit limit{};
    int64_t spent = 0;
    // The running call's clocks, in ns: its start on the thread's CPU clock
    // and on the monotonic clock, the CPU time of host work so far and the
    // start of host work under way (hostDepth > 0).
    int64_t startCpu = 0;
    int64_t startWall = 0;
    int64_t hostCpu = 0;
    int64_t hostSince = 0;
    int hostDepth = 0;
    int64_t scriptNs = 0;  // script time of the last call, once it ended
    uint64_t made = 0;      // bytes the game has made for the state over its life
    uint64_t callMade = 0;  // of them in the running call
    bool madeTooMuch = false;  // the running call asked for more than kHostBytesCap
    size_t printed = 0;
    int depth = 0;
    size_t sealedClasses = 0;  // the binding's classes sealed so far
    std::string root;          // resolved; the state's files stay inside
    std::string label;
    char overran[160] = "";    // why the call failed, once it did
    std::unordered_set<const void*> charged;  // objects built for scripts
};

Limits* LimitsOf(lua_State* L);

// Clocks in ns; tests may shift both.
int64_t ThreadCpuNs();
int64_t WallNs();
int64_t CpuShiftNs();
// CPU time the running call has spent in script code.
int64_t ScriptNs(const Limits* limits);

// Looks at the budget and the clock at the next instruction.
void LookSoon(Limits* limits);
// The running call is past its time.
bool PastDeadline(Limits* limits);
// Fails the running call from a hook or a C function of the script.
[[noreturn]] void Fail(lua_State* L, const char* text);
// Writes the deadline's error into the call's record and fails.
[[noreturn]] void FailDeadline(lua_State* L, Limits* limits);

// Base library (BaseLibrary.cpp).
void InstallBaseAndMath(lua_State* L);
// Binding (Binding.cpp).
void SealInstances(lua_State* L);
void SealClasses(lua_State* L, Limits* limits);

// Watchdog (Watchdog.cpp).
void StartWatchdog();
void ArmWatchdog(const Limits* limits, double seconds);
void DisarmWatchdog();
// Host work under way in the armed call: its start on the CPU clock, or -1; and the total so far.
void PublishHostWork(int64_t since, int64_t total);

}  // namespace script::sandboxed
