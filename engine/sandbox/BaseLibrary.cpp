// The base functions a script may call, fenced: text chunks only, files inside
// the state's folder, no script finalizer, handlers that unwind first, a
// collector the game keeps running, and a print that never waits.
#include <platform_files.h>
#include <platform_paths.h>
#include <platform_signals.h>

#include <algorithm>
#include <string>

#include "engine/sandbox/Internal.h"

namespace sandbox {

namespace detail {

namespace {

// What print may write in one call from the game.
constexpr size_t kPrintAllowance = 16 << 10;

int ParseText(lua_State* L, const char* data, size_t size, const char* chunkName);


// Reads a chunk file whole: a regular file (inside folder when one is given)
// of at most kMaxBlock bytes. False with the reason.
bool ReadChunkFile(const std::string& hostPath, const std::string& folder, std::string& text, std::string& reason) {
    return platform::ReadGameFile(hostPath, folder, kMaxBlock, text, reason);
}



int DoFile(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (!SpendOnHostCall(L)) return luaL_error(L, "cannot open %s: the script ran past its limits", name);
    lua_settop(L, 1);
    if (LoadFile(L, platform::HostPath(name), name, true) != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// What load and loadfile return: the chunk on the stack's top, with the value
// at envIndex (when not 0) as its first upvalue, or nil and the message.
int ChunkResult(lua_State* L, int status, int envIndex) {
    if (status != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (envIndex) {
        lua_pushvalue(L, envIndex);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

// loadfile(name [, mode [, env]]): always text, from the state's folder only.
int LoadFileFunction(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const bool env = !lua_isnone(L, 3);
    if (!SpendOnHostCall(L)) {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot open %s: the script ran past its limits", name);
        return 2;
    }
    return ChunkResult(L, LoadFile(L, platform::HostPath(name), name, true), env ? 3 : 0);
}

// Lua's parser does C work no hook sees, and some text costs it far more than
// its size (a long chain of `or` is quadratic): it is fed in small pieces and
// each piece looks at the clock, so a parse ends with the deadline.
constexpr size_t kParsePiece = 256;

struct ChunkText {
    const char* data;
    size_t size;
    size_t at;
    Limits* limits;
};

const char* ReadPiece(lua_State* L, void* ud, size_t* size) {
    ChunkText* text = static_cast<ChunkText*>(ud);
    *size = 0;
    if (text->at >= text->size) return nullptr;
    if (PastDeadline(text->limits)) FailDeadline(L, text->limits);
    *size = std::min(kParsePiece, text->size - text->at);
    const char* piece = text->data + text->at;
    text->at += *size;
    return piece;
}

// Parses text as a text chunk onto the stack; Lua's status.
int ParseText(lua_State* L, const char* data, size_t size, const char* chunkName) {
    ChunkText text{data, size, 0, LimitsOf(L)};
    const int status = lua_load(L, ReadPiece, &text, chunkName, "t");
    LookSoon(text.limits);
    return status;
}

// load and loadstring: text only, parsed as above. A reader function's pieces
// are gathered first, in the state's memory and counted against the chunk's
// bound (no C++ object here: the reader may raise).
int LoadText(lua_State* L) {
    const bool env = !lua_isnone(L, 4);
    const char* name = nullptr;
    if (lua_type(L, 1) == LUA_TSTRING) {
        name = luaL_optstring(L, 2, lua_tostring(L, 1));
        lua_pushvalue(L, 1);
    } else {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        name = luaL_optstring(L, 2, "=(load)");
        luaL_Buffer gathered;
        luaL_buffinit(L, &gathered);
        size_t total = 0;
        for (;;) {
            lua_pushvalue(L, 1);
            lua_call(L, 0, 1);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
            size_t piece = 0;
            lua_tolstring(L, -1, &piece);
            if (piece == 0) {
                lua_pop(L, 1);
                break;
            }
            total += piece;
            if (total > kMaxBlock) {
                lua_pushnil(L);
                lua_pushfstring(L, "chunk is larger than %d MiB", static_cast<int>(kMaxBlock >> 20));
                return 2;
            }
            luaL_addvalue(&gathered);
        }
        luaL_pushresult(&gathered);
    }
    size_t size = 0;
    const char* data = lua_tolstring(L, -1, &size);
    return ChunkResult(L, ParseText(L, data, size, name), env ? 4 : 0);
}

// Lua runs finalizers with hooks off, so no budget could end one: a script's
// metatable takes effect without its __gc, which stays readable in the table.
int SetMetatable(lua_State* L) {
    lua_settop(L, 2);
    if (lua_type(L, 2) != LUA_TTABLE) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, 2, 1);
        return 1;
    }
    lua_pushliteral(L, "__gc");
    lua_rawget(L, 2);  // 3: the finalizer held aside
    lua_pushliteral(L, "__gc");
    lua_pushnil(L);
    lua_rawset(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    const int status = lua_pcall(L, 2, 1, 0);  // 4: the table or the error
    lua_pushliteral(L, "__gc");
    lua_pushvalue(L, 3);
    lua_rawset(L, 2);
    lua_pushvalue(L, 4);
    return status == LUA_OK ? 1 : lua_error(L);
}

// The binding's objects keep their metatables to themselves.
int GetMetatable(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Lua runs xpcall's handler inside the error, so for the budget's error it
// runs with hooks off, where nothing could end a loop in it. The handler runs
// here once the protected call has unwound, counted like any other code. Its
// own failure is the result instead of being handled again; a memory error
// skips it, as Lua's xpcall does.
int XPCall(lua_State* L) {
    const int args = lua_gettop(L);
    luaL_checkany(L, 2);
    lua_pushvalue(L, 1);
    for (int i = 3; i <= args; ++i) lua_pushvalue(L, i);
    const int status = lua_pcall(L, args > 2 ? args - 2 : 0, LUA_MULTRET, 0);
    if (status == LUA_OK) {
        lua_pushboolean(L, 1);
        lua_insert(L, args + 1);
        return lua_gettop(L) - args;
    }
    if (status != LUA_ERRMEM) {
        lua_pushvalue(L, 2);
        lua_insert(L, -2);
        lua_pcall(L, 1, 1, 0);
    }
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// collectgarbage (upvalue 1) as far as a script needs it: counts, collections
// (looked at once done) and the tuning within sane bounds, since a collector
// told to never pause and to do unbounded work makes every allocation a whole
// collection. Stopping, restarting and the collector's mode stay the game's.
int CollectGarbage(lua_State* L) {
    static const char* const kOptions[] = {"stop",     "restart",    "collect",   "count",        "step",
                                           "setpause", "setstepmul", "isrunning", "generational", "incremental",
                                           nullptr};
    const int option = luaL_checkoption(L, 1, "collect", kOptions);
    switch (option) {
        case 0:
        case 1:
        case 8:
        case 9:
            lua_pushinteger(L, 0);
            return 1;
        case 5:
        case 6: {
            const lua_Number value = luaL_optnumber(L, 2, 0);
            const lua_Number low = 100, high = option == 5 ? 400 : 1000;
            lua_settop(L, 1);
            lua_pushnumber(L, std::min(std::max(value, low), high));
            break;
        }
        default:
            break;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (option == 2 || option == 4) LookSoon(LimitsOf(L));
    return lua_gettop(L);
}

// print, writing at most kPrintAllowance bytes a call from the game.
int Print(lua_State* L) {
    Limits* limits = LimitsOf(L);
    const int count = lua_gettop(L);
    lua_getglobal(L, "tostring");
    std::string line;
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        if (!text) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) line += '\t';
        const size_t room = kPrintAllowance - std::min(kPrintAllowance, limits->printed + line.size());
        line.append(text, std::min(size, room));
        lua_pop(L, 1);
    }
    line += '\n';
    const size_t room = kPrintAllowance - std::min(kPrintAllowance, limits->printed);
    const size_t size = std::min(line.size(), room);
    if (size > 0) platform::WriteStandardOutputNow(line.data(), size);
    limits->printed += size;
    return 0;
}

void WrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_getglobal(L, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, name);
}

}  // namespace

void InstallBaseAndMath(lua_State* L) {
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
    luaL_requiref(L, "math", luaopen_math, 1);
    lua_pop(L, 1);
    lua_pushcfunction(L, DoFile);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, LoadFileFunction);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, LoadText);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, LoadText);
    lua_setglobal(L, "loadstring");
    WrapGlobal(L, "setmetatable", SetMetatable);
    WrapGlobal(L, "getmetatable", GetMetatable);
    WrapGlobal(L, "collectgarbage", CollectGarbage);
    lua_pushcfunction(L, XPCall);
    lua_setglobal(L, "xpcall");
    lua_pushcfunction(L, Print);
    lua_setglobal(L, "print");
}

}  // namespace detail

int LoadFile(lua_State* L, const std::string& hostPath, const std::string& name, bool confined) {
    std::string text, reason;
    if (!detail::ReadChunkFile(hostPath, confined ? detail::LimitsOf(L)->root : std::string(), text, reason)) {
        lua_pushfstring(L, "cannot open %s: %s", name.c_str(), reason.c_str());
        return LUA_ERRFILE;
    }
    // As Lua's own loader: a byte-order mark and a first line of '#' are skipped
    // (the line break stays, so line numbers hold).
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (start < text.size() && text[start] == '#') {
        const size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end;
    }
    return detail::ParseText(L, text.data() + start, text.size() - start, ("@" + name).c_str());
}

}  // namespace sandbox
