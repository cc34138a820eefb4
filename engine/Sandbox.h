#pragma once

// The fence around every script state. Scripts come from players' downloads,
// so a script is an untrusted program and whatever it does must end:
//
// - Each call from the game into a state may run a bounded number of
//   instructions and last until a deadline on the monotonic clock; past
//   either, every further instruction fails, so a script's own pcall cannot
//   keep it going. The clock is read every kHookStride instructions, more
//   often while the state holds big blocks, and at once after work that one
//   instruction can start in C (a big or refused allocation, a collection, a
//   load, a disk call), so a deadline is overrun by a fraction of a second.
// - Memory is capped per state, no single allocation may exceed kMaxBlock,
//   and the C++ objects the binding builds for a script are charged to the
//   cap. A memory error is raised only in script code, never across the
//   binding's C++ frames.
// - No script code runs where no hook can end it: objects of the binding are
//   finalized by C++ alone (a __finalize method is never called), a script's
//   metatable takes effect without __gc, and xpcall's handler runs once the
//   error has unwound. The game's own binding classes are read-only to
//   scripts, their constructors build only objects of their own class (or of
//   a script class derived from it) that hold nothing yet, and an operator a
//   class lacks is refused before it reaches the binding.
// - Chunks are text only and every file a script names (dofile, loadfile,
//   and any loader of the game reached during a call or a theme load) is a
//   regular file inside the state's folder once links are followed.
// - The last line: a watchdog thread ends the game with exit code 1 when one
//   call goes on long past its deadline, which only a failed fence allows.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "sandbox/Fence.h"

namespace sandbox {

enum class Libraries { Bare, BaseMath };

// Whose scripts a state runs; each kind has its own limits per call.
enum class Budget { General, Figure, Field, FieldAnimation, Frame, Theme };

// Memory one state may hold while its scripts run.
constexpr size_t kMemoryCap = size_t(64) << 20;
// The largest single allocation, and the largest chunk a state loads: a
// script needs no bigger string or table, and every C operation of one
// instruction is bounded by it.
constexpr size_t kMaxBlock = size_t(4) << 20;
// What each object the binding builds for a script is charged against the
// cap: more than any bound class holds outside the state's memory.
constexpr size_t kObjectCharge = 1024;
// What a host call that reaches the disk costs the script, in instructions. A
// loop of missing-file loads then ends with the budget in a fraction of a
// second, and one call may still try every frame an animated sprite can hold.
constexpr int64_t kDiskCallCost = 2000;

struct Limit {
    int64_t instructions;  // per call from the game
    double seconds;        // per call from the game, on the monotonic clock
};
Limit LimitOf(Budget budget);

// Opens a fenced state with the given libraries and the binding library; null
// on failure (logged). dofile and loadfile are confined to the folder root, or
// to the current folder when root is empty. label names the state in the
// watchdog's last line ("theme (Snow)").
lua_State* Open(Libraries libraries, Budget budget, const std::string& root, const std::string& label);
// Closes the state and nulls the handle. Destroy kept luabind::objects first.
void Close(lua_State*& state);

// The one way into a state: marks a call from the game. The outermost one
// starts a fresh count and deadline, lets the collector run, seals classes
// registered since the last call, and confines the files the game loads for
// the script to the state's folder.
class CallScope {
public:
    explicit CallScope(lua_State* state);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    lua_State* m_state;
    const std::string* m_outerFence = nullptr;
    bool m_fenced = false;
};

// Instructions the state has run in its current (or last) call from the game.
int64_t InstructionsSpent(lua_State* state);
// Bytes the state holds now, the charges for bound objects included.
size_t MemoryUsed(lua_State* state);

// Spends a host call's cost from the running call's budget. False once the
// budget or the time is gone: the host call then does nothing, and the script
// stops with the error at its next instruction.
bool SpendOnHostCall(lua_State* state, int64_t instructions = kDiskCallCost);

// Loads a script file as a text chunk onto the stack: only a regular file of at
// most kMaxBlock bytes (a FIFO or a device never blocks the game), inside the
// state's folder when confined. Lua's status; on failure the message is pushed.
int LoadFile(lua_State* state, const std::string& hostPath, const std::string& name, bool confined);

}  // namespace sandbox
