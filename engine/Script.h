#pragma once

// The Lua side shared by every script state of the game: opening a state,
// running a file, calling a hook, and the script types.
//
// A state is opened bare (only the binding library) or with the base and math
// libraries; nothing else (no string, table, io, os, package). In every state
// that has math, math.random and math.randomseed draw from the one process-wide
// 15-bit generator shared with RandomInt and RandomFloat. Every state is fenced
// (engine/sandbox/Sandbox.h): whatever a script does, a call into it ends.
//
// A file runs through RunFile, a hook through Protect (or the Call helpers
// built on it): a script error, a result of the wrong type or a C++ exception
// is logged as one bold red line naming the hook or file, the Lua stack is
// restored, and the caller gets its fallback. An error raised from C (by the
// binding or the game) gets the script's file and line in front, as Lua's own
// errors carry them.

#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/ColorScheme.h"
#include "engine/sandbox/Sandbox.h"

namespace script {

// Opens a fenced state with the given libraries; null on failure (logged).
// dofile and loadfile are confined to the folder root, or to the current
// folder when root is empty. label names the state if its call never ends.
lua_State* OpenState(sandbox::Libraries libraries, sandbox::Budget budget, const std::string& root = std::string(),
                     const std::string& label = std::string());

// Runs a script file named by a Windows path. False when it cannot be loaded
// or fails while running; the reason is logged with the file name.
bool RunFile(lua_State* state, const std::string& windowsPath);
// lua_pcall of the function under its arguments, with the message handler that
// puts the script's file and line in front of an error raised from C.
int ProtectedCall(lua_State* state, int args, int results);

// Reads a number global. False, with a logged line naming it, when it is
// missing or not a number; out is then left alone.
bool ReadGlobalNumber(lua_State* state, const char* name, float& out);

// True for a reference that holds a function.
bool IsFunction(const luabind::object& object);
// The global of that name (nil when absent), read raw: no metamethod runs.
luabind::object GetGlobal(lua_State* state, const char* name);

namespace detail {
// Logs the failure unless *once is already set (then sets it), and restores
// the stack to top. message may be null when Lua left none.
void ReportFailure(lua_State* state, int top, const char* what, const char* message, bool* once);
std::string LuaMessage(lua_State* state, int top);
std::string TypeName(const std::string& mangled);
[[noreturn]] void ThrowMissing();
}  // namespace detail

// Runs body; returns false after logging when it throws. once: when given, only
// the first failure is logged until the caller clears the flag.
template <class Body>
bool Protect(lua_State* state, const char* what, Body&& body, bool* once = nullptr) {
    const int top = state ? lua_gettop(state) : 0;
    sandbox::CallScope scope(state);
    try {
        body();
        // Work no hook saw (its last C call) may still have taken it past a limit.
        const char* overran = scope.Overran();
        if (!overran) return true;
        detail::ReportFailure(state, top, what, overran, once);
    } catch (const luabind::cast_failed& e) {
        detail::ReportFailure(state, top, what,
                              ("result is not a " + detail::TypeName(e.info().name())).c_str(), once);
    } catch (const luabind::error& e) {
        detail::ReportFailure(state, top, what, detail::LuaMessage(state, top).c_str(), once);
    } catch (const std::exception& e) {
        detail::ReportFailure(state, top, what, e.what(), once);
    }
    return false;
}

// Calls a kept function reference with no result.
template <class... Args>
bool CallVoid(lua_State* state, const luabind::object& fn, const char* name, bool* once, Args&&... args) {
    return Protect(state, name, [&] {
        if (!IsFunction(fn)) detail::ThrowMissing();
        luabind::call_function<void>(fn, std::forward<Args>(args)...);
    }, once);
}

// Calls a kept function reference for one result of type R; fallback on any failure.
template <class R, class... Args>
R Call(lua_State* state, const luabind::object& fn, const char* name, R fallback, bool* once,
       Args&&... args) {
    R result = fallback;
    Protect(state, name, [&] {
        if (!IsFunction(fn)) detail::ThrowMissing();
        result = luabind::call_function<R>(fn, std::forward<Args>(args)...);
    }, once);
    return result;
}

// Script types, one registration each, so that every state registers exactly
// its own list in its own order.
void RegisterD3DVECTOR(lua_State* state);    // x, y, z; no constructor
void RegisterD3DXVECTOR2(lua_State* state);
void RegisterD3DXVECTOR3(lua_State* state);  // derived from D3DVECTOR where that is registered
void RegisterD3DXVECTOR4(lua_State* state);
void RegisterD3DXCOLOR(lua_State* state);
void RegisterCColorScheme(lua_State* state); // 13 colours by reference; no constructor
// The general state's interface: D3DVECTOR, D3DXVECTOR3, D3DXCOLOR, CColorScheme,
// ext_GetDefaultScheme, ext_GetCurrentScheme.
void RegisterGeneralInterface(lua_State* state);

}  // namespace script
