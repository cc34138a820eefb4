#include "engine/Sandbox.h"

#include <platform.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <luabind/luabind.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>

#include "engine/Log.h"
#include "sandboxhooks.h"

namespace sandbox {

namespace {

using luabind::detail::class_rep;
using luabind::detail::object_rep;

// Instructions between two looks at the budget and the clock, and while the
// state holds a block of kBigBlock or more: one instruction may then do C work
// in proportion to it (compare, convert or copy a big string, search a big
// table), so it is looked at more often.
constexpr int kHookStride = 1000;
constexpr int kBigStride = 50;
constexpr size_t kBigBlock = size_t(256) << 10;

// Script code may grow the state only to the cap less this reserve. C code
// (the binding's C++ frames above all, and the game's own pushes) may use the
// reserve, so a memory error never longjmps across C++ destructors; once such
// code leaves the state past the line, the next script instruction fails.
constexpr size_t kHostReserve = size_t(1) << 20;
constexpr size_t kScriptLine = kMemoryCap - kHostReserve;

// What print may write in one call from the game, and what one script class
// costs outside the state (the binding keeps every class until the state closes).
constexpr size_t kPrintAllowance = 16 << 10;
constexpr size_t kClassCharge = 256;

// How long past its deadline a call may go on before the watchdog ends the
// game: the fence ends a call within a fraction of a second of its deadline,
// so only a failed fence ever gets this far.
std::atomic<int64_t> g_watchdogGraceNs{30'000'000'000};

int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Between calls from the game the collector stands still and the memory cap is
// lifted, so the game's own use of a state can neither fail nor collect.
struct Limits {
    lua_State* state = nullptr;  // set once the state is open, cleared while it closes
    size_t used = 0;
    size_t bigBlocks = 0;  // live blocks of kBigBlock or more
    Limit limit{};
    int64_t spent = 0;
    int64_t deadline = 0;  // monotonic ns of the running call
    size_t printed = 0;
    int depth = 0;
    size_t sealedClasses = 0;  // the binding's classes sealed so far
    std::string root;          // resolved; the state's files stay inside
    std::string label;
    std::unordered_set<const void*> charged;  // objects built for scripts
};

Limits* LimitsOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<Limits*>(ud);
}

int Stride(const Limits* limits) { return limits->bigBlocks ? kBigStride : kHookStride; }

void CountHook(lua_State* L, lua_Debug*);

// Looks at the budget and the clock at the next instruction: C work that one
// instruction started has just been done. The instructions of the stride cut
// short are charged in full, so looking early never lowers the count.
void LookSoon(Limits* limits) {
    lua_State* L = limits->state;
    if (!L || limits->depth <= 0) return;
    const int count = lua_gethookcount(L);
    if (count == 1) return;
    limits->spent += count;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
}

// Whether script code is running: the innermost call is a Lua function, not
// a C function or the host outside any call. Reads the call record only ("S"
// needs no instruction position, which is not yet set on a function's entry).
bool InScriptCode(lua_State* L) {
    lua_Debug ar;
    if (!L || !lua_getstack(L, 0, &ar)) return false;
    lua_getinfo(L, "S", &ar);
    return ar.what[0] != 'C';
}

void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    Limits* limits = static_cast<Limits*>(ud);
    // Without a block, oldSize names the kind of object, not a size.
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        limits->used -= held;
        if (held >= kBigBlock) --limits->bigBlocks;
        return nullptr;
    }
    const bool grows = newSize > held;
    if (grows && limits->depth > 0) {
        const size_t line = InScriptCode(limits->state) ? kScriptLine : kMemoryCap;
        if (newSize > kMaxBlock || newSize - held > line || limits->used + (newSize - held) > line) {
            // Lua collects in full before it gives up: that work is looked at.
            LookSoon(limits);
            return nullptr;  // Lua raises its memory error in the running call
        }
    }
    void* grown = std::realloc(block, newSize);
    if (!grown) return nullptr;
    limits->used = limits->used - held + newSize;
    limits->bigBlocks += (newSize >= kBigBlock) - (held >= kBigBlock);
    if (grows && limits->depth > 0 && limits->state) {
        // C code went past the script's line: fail at the next script instruction.
        if (limits->used > kScriptLine) lua_sethook(limits->state, CountHook, LUA_MASKCOUNT, 1);
        if (newSize >= kBigBlock) LookSoon(limits);
    }
    return grown;
}

[[noreturn]] void Fail(lua_State* L, Limits* limits, const char* text) {
    // From now on every instruction fails, so a script's own pcall cannot keep it going.
    if (lua_gethookcount(L) != 1) lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    (void)limits;
    luaL_error(L, "%s", text);
    abort();  // luaL_error does not return
}

bool PastDeadline(const Limits* limits) { return limits->depth > 0 && NowNs() > limits->deadline; }

void CountHook(lua_State* L, lua_Debug*) {
    Limits* limits = LimitsOf(L);
    limits->spent += lua_gethookcount(L);
    if (limits->used > kScriptLine && limits->depth > 0) {
        lua_gc(L, LUA_GCCOLLECT, 0);  // as Lua collects before a refused allocation fails
        if (limits->used > kScriptLine) {
            // Interned when the state opened, so raising it allocates nothing.
            lua_pushliteral(L, "not enough memory");
            lua_error(L);
        }
    }
    char text[96];
    if (limits->spent > limits->limit.instructions) {
        snprintf(text, sizeof text, "ran past its budget of %lld instructions",
                 static_cast<long long>(limits->limit.instructions));
        Fail(L, limits, text);
    }
    if (PastDeadline(limits)) {
        snprintf(text, sizeof text, "ran past its deadline of %g seconds", limits->limit.seconds);
        Fail(L, limits, text);
    }
    if (lua_gethookcount(L) != Stride(limits)) lua_sethook(L, CountHook, LUA_MASKCOUNT, Stride(limits));
}

int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "?");
    return 0;
}

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// ---- The watchdog -------------------------------------------------------

// The outermost call from the game into any state, as the watchdog sees it.
// Only the main thread writes; the label is written before the serial that
// publishes it.
std::atomic<uint64_t> g_callSerial{0};  // odd while a call runs
std::atomic<int64_t> g_callAllowedNs{0};
char g_callLabel[160];
char g_logPath[PATH_MAX];
int g_callDepth = 0;  // main thread only

void WriteAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// The main thread is still inside Lua: no log object, no destructor, no lock.
[[noreturn]] void EndTheGame(int64_t ranNs) {
    char line[512];
    const int n = snprintf(line, sizeof line,
                           "Error, %s did not end its script call %lld seconds past its deadline: the game ends, and "
                           "the next start leaves that theme out.",
                           g_callLabel, static_cast<long long>(ranNs / 1'000'000'000));
    const size_t size = n > 0 ? std::min(static_cast<size_t>(n), sizeof line - 1) : 0;
    WriteAll(STDERR_FILENO, line, size);
    WriteAll(STDERR_FILENO, "\n", 1);
    if (g_logPath[0]) {
        const int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            static const char kOpen[] = "<Font Color = red><B>";
            static const char kClose[] = "</B></Font><BR>\r\n";
            WriteAll(fd, kOpen, sizeof kOpen - 1);
            WriteAll(fd, line, size);
            WriteAll(fd, kClose, sizeof kClose - 1);
            close(fd);
        }
    }
    _exit(1);
}

// Looks four times a second. Time counts only while one call runs, and at most
// half a second a look, so a process that was stopped or asleep is not taken
// for one that hangs.
void Watch() {
    uint64_t seen = 0;
    int64_t ran = 0, last = NowNs();
    for (;;) {
        timespec nap{0, 250'000'000};
        nanosleep(&nap, nullptr);
        const int64_t now = NowNs();
        const uint64_t serial = g_callSerial.load(std::memory_order_acquire);
        if (serial % 2 == 1 && serial == seen)
            ran += std::min<int64_t>(now - last, 500'000'000);
        else
            ran = 0;
        seen = serial;
        last = now;
        if (serial % 2 == 1 && ran > g_callAllowedNs.load() + g_watchdogGraceNs.load()) EndTheGame(ran);
    }
}

void StartWatchdog() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Signals stay with the main thread.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        std::thread(Watch).detach();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    });
}

void ArmWatchdog(const Limits* limits) {
    if (g_callDepth++ > 0) return;
    snprintf(g_callLabel, sizeof g_callLabel, "%s", limits->label.c_str());
    g_callAllowedNs.store(static_cast<int64_t>(limits->limit.seconds * 1e9));
    g_callSerial.fetch_add(1, std::memory_order_release);
}

void DisarmWatchdog() {
    if (--g_callDepth > 0) return;
    g_callSerial.fetch_add(1, std::memory_order_release);
}

// ---- Files ----------------------------------------------------------------

// Reads a chunk file whole: a regular file (inside folder when one is given)
// of at most kMaxBlock bytes. False with the reason.
bool ReadChunkFile(const std::string& hostPath, const std::string& folder, std::string& text, std::string& reason) {
    const int fd = platform::OpenGameFile(hostPath, &reason, folder);
    if (fd < 0) return false;
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = strerror(errno);
            break;
        }
        if (n == 0) {
            close(fd);
            return true;
        }
        if (text.size() + static_cast<size_t>(n) > kMaxBlock) {
            reason = "larger than " + std::to_string(kMaxBlock >> 20) + " MiB";
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return false;
}

// ---- Fenced base functions ---------------------------------------------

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
    if (PastDeadline(text->limits)) {
        char message[96];
        snprintf(message, sizeof message, "ran past its deadline of %g seconds", text->limits->limit.seconds);
        Fail(L, text->limits, message);
    }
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
    if (size > 0) fwrite(line.data(), 1, size, stdout);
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

// ---- The binding -----------------------------------------------------------

// The shared metatable of the binding's objects: scripts' objects of script
// classes use it too.
void PushInstanceMetatable(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, luabind::detail::class_registry::get_registry(L)->cpp_instance());
}

// The binding's finalizer would look a __finalize up (through a class, or the
// object's own table) and call it, with hooks off. Objects are finalized here
// by their C++ destructors alone, and their charges go back to the cap. The
// object is left without a metatable: a weak table may still hand it out.
// (Aligned as Lua aligns userdata, see Holds below.)
__attribute__((no_sanitize("alignment"))) int ReleaseInstance(lua_State* L) {
    object_rep* object = static_cast<object_rep*>(lua_touserdata(L, 1));
    if (!object || !lua_getmetatable(L, 1)) return 0;
    lua_pop(L, 1);
    Limits* limits = LimitsOf(L);
    if (limits->charged.erase(object)) limits->used -= std::min(limits->used, kObjectCharge);
    object->release_dependency_refs(L);
    object->~object_rep();
    lua_pushnil(L);
    lua_setmetatable(L, 1);
    return 0;
}

bool Derives(const class_rep* cls, const class_rep* from) {
    if (cls == from) return true;
    // A C++ class builds only its own objects; a script class inherits its bases' constructors.
    if (!cls || cls->get_class_type() != class_rep::lua_class) return false;
    for (const class_rep* base : cls->bases())
        if (Derives(base, from)) return true;
    return false;
}

// The object lies in a Lua userdata, aligned to 8 where the binding's type
// asks 16: x86-64 reads it as is, so the sanitizer's alignment check is off
// here, as it is for the binding's own code.
__attribute__((no_sanitize("alignment"))) bool Holds(const object_rep* object, const class_rep* cls) {
    if (!cls) return false;
    if (cls->get_class_type() == class_rep::cpp_class &&
        object->get_instance(cls->classes().get(cls->type())).first)
        return true;
    for (const class_rep* base : cls->bases())
        if (Holds(object, base)) return true;
    return false;
}

// A class's __init (upvalue 1, of the class in upvalue 2) builds the object in
// its first argument. Scripts reach it through the class and could hand it a
// number, a built object or an object of another class: it builds only an
// object of its class (or of a script class derived from it) that holds
// nothing yet, and charges what it builds to the cap.
__attribute__((no_sanitize("alignment"))) int GuardedConstructor(lua_State* L) {
    const class_rep* cls = static_cast<const class_rep*>(lua_touserdata(L, lua_upvalueindex(2)));
    object_rep* object = luabind::detail::get_instance(L, 1);
    if (!object || !Derives(object->crep(), cls) || Holds(object, object->crep()))
        return luaL_error(L, "__init builds a new object only when its class is called");
    Limits* limits = LimitsOf(L);
    if (limits->used + kObjectCharge > kScriptLine) return luaL_error(L, "not enough memory");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (Holds(object, object->crep()) && limits->charged.insert(object).second) limits->used += kObjectCharge;
    return lua_gettop(L);
}

bool KeepsBindingOperator(const char* name) { return !strcmp(name, "__eq") || !strcmp(name, "__tostring"); }

// The shared metatable's operators. The binding's dispatch asserts that its
// first operand is one of its objects and, for an operator the class lacks,
// raises over a C++ string it never frees; every bound operator takes the
// object first (v + w, v * 2). So the other order is refused with the error a
// missing operator gets, and the operator is looked up and called here, as
// the binding would, the lack of one refused with the binding's own words.
// Upvalues: the binding's operator, the operator's name.
__attribute__((no_sanitize("alignment"))) int GuardedOperator(lua_State* L) {
    object_rep* object = luabind::detail::get_instance(L, 1);
    if (!object) return luaL_error(L, "No such operator defined");
    const char* name = lua_tostring(L, lua_upvalueindex(2));
    if (KeepsBindingOperator(name)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_gettable(L, 1);
    if (lua_isnil(L, -1))
        return luaL_error(L, "class %s: no %s operator defined.", object->crep() ? object->crep()->name() : "?", name);
    lua_insert(L, 1);
    // Unary operators take the object alone.
    if (!strcmp(name, "__unm") || !strcmp(name, "__len")) lua_settop(L, 2);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int RefuseClassChange(lua_State* L) { return luaL_error(L, "the game's classes are read-only"); }

// Script classes cost the state their share outside it.
int ChargedClass(lua_State* L) {
    Limits* limits = LimitsOf(L);
    if (limits->depth > 0 && limits->used + kClassCharge > kScriptLine) return luaL_error(L, "not enough memory");
    limits->used += kClassCharge;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces the C function at key `name` of the table on top with the closure
// of `guard` over it and the given extra upvalue (pushed by push), once.
template <class Push>
void Guard(lua_State* L, const char* name, lua_CFunction guard, Push push) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (!lua_iscfunction(L, -1) || lua_tocfunction(L, -1) == guard) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, name);
    lua_insert(L, -2);
    push();
    lua_pushcclosure(L, guard, 2);
    lua_rawset(L, -3);
}

// The metatables every object and class of the binding shares: finalizers and
// operators go through the fence. Once per state.
void SealInstances(lua_State* L) {
    static const char* const kOperators[] = {"__add", "__sub", "__mul", "__div", "__mod", "__pow", "__unm",
                                             "__lt",  "__le",  "__eq",  "__call", "__len", "__concat",
                                             "__tostring"};
    PushInstanceMetatable(L);
    // The key stays set: Lua marks an object for finalizing only when its metatable has one.
    lua_pushliteral(L, "__gc");
    lua_pushcfunction(L, ReleaseInstance);
    lua_rawset(L, -3);
    for (const char* name : kOperators) Guard(L, name, GuardedOperator, [&] { lua_pushstring(L, name); });
    lua_pop(L, 1);
    lua_getglobal(L, "class");
    if (lua_iscfunction(L, -1)) {
        lua_pushcclosure(L, ChargedClass, 1);
        lua_setglobal(L, "class");
    } else {
        lua_pop(L, 1);
    }
}

// Classes registered since the last call: their constructors go through the
// guard and, the registration done, the game's classes turn read-only.
void SealClasses(lua_State* L, Limits* limits) {
    luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    if (!registry || registry->get_classes().size() == limits->sealedClasses) return;
    for (const auto& entry : registry->get_classes()) {
        class_rep* cls = entry.second;
        // Calls find __init in the class's table, scripts reading the class in its default table.
        cls->get_table(L);
        Guard(L, "__init", GuardedConstructor, [&] { lua_pushlightuserdata(L, cls); });
        lua_pop(L, 1);
        cls->get_default_table(L);
        Guard(L, "__init", GuardedConstructor, [&] { lua_pushlightuserdata(L, cls); });
        lua_pop(L, 1);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, registry->cpp_class());
    lua_pushliteral(L, "__newindex");
    lua_pushcfunction(L, RefuseClassChange);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    limits->sealedClasses = registry->get_classes().size();
}

}  // namespace

Limit LimitOf(Budget budget) {
    // The most one call of the shipped scripts ran, measured over whole games of
    // both kinds and both themes: general 109 instructions, figure 206, field 22,
    // field animation 50, frame 1280, theme 1396 (its load, with its art). Each
    // budget leaves a margin of several hundred times; a theme's is wider still,
    // since downloaded themes may do more than ours. The deadlines stand far
    // above what those calls take on a loaded machine under the sanitizers, and
    // a theme's load reads its art within its call.
    switch (budget) {
        case Budget::General:
        case Budget::Figure:
        case Budget::Field:
        case Budget::FieldAnimation:
        case Budget::Frame:
            return {1000000, 2.0};
        case Budget::Theme:
            return {10000000, 5.0};
    }
    return {1000000, 2.0};
}

lua_State* Open(Libraries libraries, Budget budget, const std::string& root, const std::string& label) {
    auto limits = std::make_unique<Limits>();
    limits->limit = LimitOf(budget);
    limits->label = label;
    if (root.empty()) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here)) limits->root = Resolved(here);
    } else {
        limits->root = Resolved(platform::HostPath(root.c_str()));
    }
    lua_State* L = lua_newstate(Allocate, limits.get());
    if (!L) {
        g_Log.PrintBold("red", "Error, couldn't open a Lua state");
        return nullptr;
    }
    limits.release();
    LimitsOf(L)->state = L;
    lua_atpanic(L, Panic);
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStride);
    if (libraries == Libraries::BaseMath) InstallBaseAndMath(L);
    lua_settop(L, 0);
    luabind::open(L);
    SealInstances(L);
    lua_gc(L, LUA_GCSTOP, 0);
    // Where the watchdog's line goes: the program folder's log, whatever folder a theme load is in.
    if (const char* start = g_Log.GetStartDirectory(); start && *start)
        snprintf(g_logPath, sizeof g_logPath, "%s/log.html", start);
    StartWatchdog();
    return L;
}

void Close(lua_State*& L) {
    if (!L) return;
    // Finalizers are C++ destructors only; the cap stays lifted while they free.
    Limits* limits = LimitsOf(L);
    limits->depth = 0;
    limits->state = nullptr;
    lua_close(L);
    delete limits;
    L = nullptr;
}

CallScope::CallScope(lua_State* L) : m_state(L) {
    if (!L) return;
    Limits* limits = LimitsOf(L);
    if (limits->depth++ > 0) return;
    limits->spent = 0;
    limits->printed = 0;
    limits->deadline = NowNs() + static_cast<int64_t>(limits->limit.seconds * 1e9);
    SealClasses(L, limits);
    // A state left past the script's line fails at its first instruction.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, limits->used > kScriptLine ? 1 : Stride(limits));
    lua_gc(L, LUA_GCRESTART, 0);
    m_outerFence = EnterFence(&limits->root);
    m_fenced = true;
    ArmWatchdog(limits);
}

CallScope::~CallScope() {
    if (!m_state) return;
    Limits* limits = LimitsOf(m_state);
    if (limits->depth <= 0 || --limits->depth > 0) return;
    lua_gc(m_state, LUA_GCSTOP, 0);
    if (m_fenced) LeaveFence(m_outerFence);
    DisarmWatchdog();
}

int64_t InstructionsSpent(lua_State* L) { return L ? LimitsOf(L)->spent : 0; }

size_t MemoryUsed(lua_State* L) { return L ? LimitsOf(L)->used : 0; }

bool SpendOnHostCall(lua_State* L, int64_t instructions) {
    if (!L) return true;
    Limits* limits = LimitsOf(L);
    if (limits->spent + instructions <= limits->limit.instructions && !PastDeadline(limits)) {
        limits->spent += instructions;
        // The host call's own work is looked at as soon as it is done.
        LookSoon(limits);
        return true;
    }
    // Not done, so not spent: the count ends just past the budget, and the hook
    // raises the error at the next instruction, in the script rather than across
    // the host's C++ frames.
    limits->spent = std::max(limits->spent, limits->limit.instructions);
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    return false;
}

int LoadFile(lua_State* L, const std::string& hostPath, const std::string& name, bool confined) {
    std::string text, reason;
    if (!ReadChunkFile(hostPath, confined ? LimitsOf(L)->root : std::string(), text, reason)) {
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
    return ParseText(L, text.data() + start, text.size() - start, ("@" + name).c_str());
}

}  // namespace sandbox

namespace sandboxhooks {
void SetWatchdogGrace(double seconds) { sandbox::g_watchdogGraceNs.store(static_cast<int64_t>(seconds * 1e9)); }
}  // namespace sandboxhooks
