#include "engine/Script.h"

#include <crt.h>
#include <cxxabi.h>
#include <platform_paths.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "engine/Log.h"

namespace script {

namespace {

// Lua 5.0's math.random over the shared generator: one draw per call, whatever the arguments.
int Random(lua_State* L) {
    lua_Number r = static_cast<lua_Number>(crt_rand() % CRT_RAND_MAX) / static_cast<lua_Number>(CRT_RAND_MAX);
    switch (lua_gettop(L)) {
        case 0:
            lua_pushnumber(L, r);
            break;
        case 1: {
            lua_Number u = luaL_checknumber(L, 1);
            luaL_argcheck(L, 1 <= u, 1, "interval is empty");
            lua_pushnumber(L, std::floor(r * u) + 1);
            break;
        }
        case 2: {
            lua_Number l = luaL_checknumber(L, 1);
            lua_Number u = luaL_checknumber(L, 2);
            luaL_argcheck(L, l <= u, 2, "interval is empty");
            lua_pushnumber(L, std::floor(r * (u - l + 1)) + l);
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

// Seeds the shared generator and, unlike Lua 5.2's own, discards no draw.
int RandomSeed(lua_State* L) {
    crt_srand(static_cast<unsigned int>(static_cast<long long>(luaL_checknumber(L, 1))));
    return 0;
}

// Whose call ran on, in the watchdog's last line.
std::string DefaultLabel(sandbox::Budget budget) {
    switch (budget) {
        case sandbox::Budget::General: return "the general script";
        case sandbox::Budget::Figure: return "the figure script";
        case sandbox::Budget::Field: return "the field script";
        case sandbox::Budget::FieldAnimation: return "the field animation script";
        case sandbox::Budget::Frame: return "the frame script";
        case sandbox::Budget::Theme:
        case sandbox::Budget::ThemeDraw: return "the theme";
    }
    return "a script";
}

// True when the message opens with a position ("chunk:line:"), as Lua's own errors do.
bool HasPosition(const char* message) {
    for (const char* c = message; *c && *c != '\n'; ++c) {
        if (*c != ':' || !isdigit(static_cast<unsigned char>(c[1]))) continue;
        const char* d = c + 1;
        while (isdigit(static_cast<unsigned char>(*d))) ++d;
        if (*d == ':') return true;
    }
    return false;
}

// Message handler of every call from the game into a script. An error the
// binding or the game raises comes from C, where Lua adds no position: the
// innermost script line is put in front, so a theme author can find it. The
// walk is bounded: the innermost script frame lies within a few levels.
int AddScriptPosition(lua_State* L) {
    const char* message = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (!message || HasPosition(message)) return 1;
    lua_Debug frame;
    for (int level = 1; level <= 32 && lua_getstack(L, level, &frame); ++level) {
        if (!lua_getinfo(L, "l", &frame) || frame.currentline <= 0) continue;
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
        return 1;
    }
    return 1;
}

}  // namespace

lua_State* OpenState(sandbox::Libraries libraries, sandbox::Budget budget, const std::string& root,
                     const std::string& label) {
    lua_State* L = sandbox::OpenFenced(libraries, budget, root, label.empty() ? DefaultLabel(budget) : label);
    // The binding's protected calls (every call_function) run it for every state.
    luabind::set_pcall_callback(&AddScriptPosition);
    if (L && libraries == sandbox::Libraries::BaseMath) {
        lua_getglobal(L, "math");
        lua_pushcfunction(L, Random);
        lua_setfield(L, -2, "random");
        lua_pushcfunction(L, RandomSeed);
        lua_setfield(L, -2, "randomseed");
        lua_pop(L, 1);
    }
    return L;
}

int ProtectedCall(lua_State* L, int args, int results) {
    const int handler = lua_gettop(L) - args;
    lua_pushcfunction(L, AddScriptPosition);
    lua_insert(L, handler);
    const int rc = lua_pcall(L, args, results, handler);
    lua_remove(L, handler);
    return rc;
}

bool RunFile(lua_State* L, const std::string& windowsPath) {
    if (!L) return false;
    const int top = lua_gettop(L);
    sandbox::CallScope scope(L);
    int rc = sandbox::LoadFile(L, platform::HostPath(windowsPath.c_str()), windowsPath, false);
    if (rc == LUA_OK) rc = ProtectedCall(L, 0, 0);
    const char* overran = rc == LUA_OK ? scope.Overran() : nullptr;
    if (rc == LUA_OK && !overran) {
        lua_settop(L, top);
        return true;
    }
    detail::ReportFailure(L, top, windowsPath.c_str(), overran ? overran : detail::LuaMessage(L, top).c_str(), nullptr);
    return false;
}

bool ReadGlobalNumber(lua_State* L, const char* name, float& out) {
    if (!L) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    bool ok = lua_type(L, -1) == LUA_TNUMBER;
    if (ok)
        out = static_cast<float>(lua_tonumber(L, -1));
    else
        g_Log.PrintBold("red", "Script error: global %s is %s, not a number", name, luaL_typename(L, -1));
    lua_pop(L, 1);
    return ok;
}

bool IsFunction(const luabind::object& object) {
    return object.is_valid() && luabind::type(object) == LUA_TFUNCTION;
}

luabind::object GetGlobal(lua_State* L, const char* name) {
    return luabind::rawget(luabind::globals(L), name);
}

namespace detail {

void ReportFailure(lua_State* L, int top, const char* what, const char* message, bool* once) {
    if (L && lua_gettop(L) > top) lua_settop(L, top);
    if (once) {
        if (*once) return;
        *once = true;
    }
    g_Log.PrintBold("red", "Script error in %s: %s", what, message && *message ? message : "unknown error");
}

std::string LuaMessage(lua_State* L, int top) {
    if (!L || lua_gettop(L) <= top) return std::string();
    const char* text = lua_tostring(L, -1);
    return text ? std::string(text) : std::string("(error object is not a string)");
}

std::string TypeName(const std::string& mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && name ? std::string(name.get()) : mangled;
}

void ThrowMissing() { throw std::runtime_error("function not defined"); }

}  // namespace detail

}  // namespace script
