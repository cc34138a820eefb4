// The limits of one call from the game into a state: instructions, the
// thread's CPU time in script code and in host work, a draw's frames, and
// memory.
#include <platform_clock.h>
#include <platform_paths.h>
#include <win32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <luabind/luabind.hpp>

#include "engine/Log.h"
#include "engine/sandbox/Internal.h"
#include "sandboxhooks.h"

namespace sandbox {

namespace detail {

namespace {

// Instructions between two looks at the budget and the clock, and while the
// state holds a block of kBigBlock or more: one instruction may then do C work
// in proportion to it (compare, convert or copy a big string, search or grow a
// big table), so it is looked at more often.
constexpr int kHookStride = 1000;
constexpr int kBigStride = 50;
constexpr size_t kBigBlock = size_t(256) << 10;

std::atomic<int64_t> g_cpuShiftNs{0};
std::atomic<int64_t> g_wallShiftNs{0};
std::atomic<bool> g_wallHeld{false};
std::atomic<int64_t> g_wallHeldAt{0};
std::function<void()> g_hostWorkHook;
std::atomic<uint64_t> g_cpuReads{0};
// The state whose host work runs on this thread: what the game makes is charged to it.
thread_local Limits* g_hostWork = nullptr;
// The thread's last read of its CPU clock, and the monotonic clock then.
thread_local bool t_read = false;
thread_local int64_t t_readCpu = 0;
thread_local int64_t t_readWall = 0;

int Stride(const Limits* limits) { return limits->bigBlocks ? kBigStride : kHookStride; }

void CountHook(lua_State* L, lua_Debug*);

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
    // Without a block, oldSize names the kind of object, not a size: a string
    // or a userdata is bounded on its own, a table's parts, the stack and
    // Lua's buffers by the cap alone (a table's part grows with its block
    // given, so it cannot be told from a buffer there; neither is a string).
    const size_t held = block ? oldSize : 0;
    const bool blob = !block && (oldSize == LUA_TSTRING || oldSize == LUA_TUSERDATA);
    if (newSize == 0) {
        std::free(block);
        limits->used -= held;
        if (held >= kBigBlock) --limits->bigBlocks;
        return nullptr;
    }
    const bool grows = newSize > held;
    if (grows && limits->depth > 0) {
        const size_t line = InScriptCode(limits->state) ? kScriptLine : kMemoryCap;
        if ((blob && newSize > kMaxBlock) || newSize - held > line || limits->used + (newSize - held) > line) {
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

// Whether the running call has run past its instructions (or its host work
// past its bound); the text of the error when so.
bool PastBudget(Limits* limits) {
    if (limits->hostOverran) return true;  // said when it was found
    if (limits->madeTooMuch) {
        snprintf(limits->overran, sizeof limits->overran,
                 "asked for more than the %llu MiB of textures and sounds a script may make",
                 static_cast<unsigned long long>(kHostBytesCap >> 20));
        return true;
    }
    if (limits->spent <= limits->limit.instructions) return false;
    if (limits->callMade >= (uint64_t(1) << 20))
        snprintf(limits->overran, sizeof limits->overran,
                 "ran past its budget of %lld instructions (%llu MiB of textures and sounds made for it count in)",
                 static_cast<long long>(limits->limit.instructions),
                 static_cast<unsigned long long>(limits->callMade >> 20));
    else
        snprintf(limits->overran, sizeof limits->overran, "ran past its budget of %lld instructions",
                 static_cast<long long>(limits->limit.instructions));
    return true;
}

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
    if (PastBudget(limits)) Fail(L, limits->overran);
    if (PastDeadline(limits)) FailDeadline(L, limits);
    if (lua_gethookcount(L) != Stride(limits)) lua_sethook(L, CountHook, LUA_MASKCOUNT, Stride(limits));
}

int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "?");
    return 0;
}

}  // namespace

Limits* LimitsOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<Limits*>(ud);
}

int64_t ThreadCpuNs() {
    g_cpuReads.fetch_add(1, std::memory_order_relaxed);
    return platform::ThreadCpuNs() + g_cpuShiftNs.load(std::memory_order_relaxed);
}
int64_t WallNs() {
    const int64_t shift = g_wallShiftNs.load(std::memory_order_relaxed);
    return (g_wallHeld.load(std::memory_order_relaxed) ? g_wallHeldAt.load() : platform::MonotonicNs()) + shift;
}
int64_t CpuShiftNs() { return g_cpuShiftNs.load(std::memory_order_relaxed); }

namespace {

// Reads both clocks as the thread's last read.
void ReadThreadClocks(int64_t& cpu, int64_t& wall) {
    cpu = ThreadCpuNs();
    wall = WallNs();
    t_read = true;
    t_readCpu = cpu;
    t_readWall = wall;
}

// Wall time of the host work since the call's last read, the piece under way included.
int64_t HostWallSinceRead(const Limits* limits, int64_t wall) {
    return limits->hostWall + (limits->hostDepth > 0 ? wall - limits->hostSinceWall : 0);
}

// Wall time the script's own code ran since the call's last read.
int64_t ScriptWallSinceRead(const Limits* limits, int64_t wall) {
    return std::max<int64_t>(0, wall - limits->readWall - limits->outsideWall - HostWallSinceRead(limits, wall));
}

}  // namespace

void ReadCpu(Limits* limits) {
    int64_t cpu, wall;
    ReadThreadClocks(cpu, wall);
    const int64_t gained = std::max<int64_t>(0, cpu - limits->readCpu);
    // A thread's CPU time never outruns the monotonic clock: the script had
    // at most its wall time of what was gained, and it is given that much.
    const int64_t script = std::min(ScriptWallSinceRead(limits, wall), gained);
    const int64_t rest = gained - script;
    limits->scriptNs += script;
    limits->hostNs += rest - std::min(limits->outsideWall, rest);
    limits->readCpu = cpu;
    limits->readWall = wall;
    limits->outsideWall = 0;
    limits->hostWall = 0;
    if (limits->hostDepth > 0) limits->hostSinceWall = wall;
}

int64_t ScriptCeilingNs(const Limits* limits, int64_t wall) {
    return limits->scriptNs + ScriptWallSinceRead(limits, wall);
}

int64_t HostCeilingNs(const Limits* limits, int64_t wall) { return limits->hostNs + HostWallSinceRead(limits, wall); }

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

bool PastDeadline(Limits* limits) {
    if (limits->depth <= 0) return false;
    const int64_t allowed = static_cast<int64_t>(limits->limit.seconds * 1e9);
    // The CPU clock is read only once the wall clock says it could be late.
    if (ScriptCeilingNs(limits, WallNs()) <= allowed) return false;
    ReadCpu(limits);
    if (limits->scriptNs <= allowed) return false;
    snprintf(limits->overran, sizeof limits->overran, "ran past its deadline of %g seconds of script time",
             limits->limit.seconds);
    return true;
}

bool PastHostBound(Limits* limits) {
    if (limits->hostOverran) return true;
    if (limits->depth <= 0) return false;
    const int64_t allowed = static_cast<int64_t>(limits->limit.hostSeconds * 1e9);
    if (HostCeilingNs(limits, WallNs()) <= allowed) return false;
    ReadCpu(limits);
    if (limits->hostNs <= allowed) return false;
    limits->hostOverran = true;
    snprintf(limits->overran, sizeof limits->overran,
             "the game's work for it ran past its bound of %g seconds of CPU time", limits->limit.hostSeconds);
    return true;
}

namespace {

// Counts the frame the draw that just ended took; true, with the reason in
// the call's record, once its frames ran past their budget.
bool PastFrameBudget(Limits* limits) {
    const double budget = limits->limit.frameSeconds;
    const int64_t allowed = static_cast<int64_t>(budget * 1e9);
    const int64_t took = limits->scriptNs;
    limits->slowInARow = took > allowed ? limits->slowInARow + 1 : 0;
    limits->recentSum += took - limits->recent[limits->recentAt];
    limits->recent[limits->recentAt] = took;
    limits->recentAt = (limits->recentAt + 1) % kDrawWindow;
    if (limits->slowInARow >= kSlowFramesInARow) {
        snprintf(limits->overran, sizeof limits->overran,
                 "ran past its budget of %g seconds of script time a frame in %d frames in a row", budget,
                 kSlowFramesInARow);
        return true;
    }
    if (limits->recentSum > kDrawWindow * allowed) {
        snprintf(limits->overran, sizeof limits->overran,
                 "took more than its budget of %g seconds of script time a frame over its last %d frames", budget,
                 kDrawWindow);
        return true;
    }
    return false;
}

}  // namespace

[[noreturn]] void Fail(lua_State* L, const char* text) {
    // From now on every instruction fails, so a script's own pcall cannot keep it going.
    if (lua_gethookcount(L) != 1) lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", text);
    abort();  // luaL_error does not return
}

[[noreturn]] void FailDeadline(lua_State* L, Limits* limits) { Fail(L, limits->overran); }

}  // namespace detail

using detail::Limits;
using detail::LimitsOf;

Limit LimitOf(Budget budget) {
    // The most one call of the shipped scripts ran, measured over whole games of
    // both kinds and both themes: general 109 instructions, figure 206, field 22,
    // field animation 50, frame 1280, theme 1396 (its load, with its art). Each
    // budget leaves a margin of several hundred times; a theme's is wider still,
    // since downloaded themes may do more than ours. The times are CPU time in
    // script code, far above what those calls take on a loaded machine under
    // the sanitizers: a theme's load keeps its seconds, while a theme's draw
    // runs every frame and gets a frame's budget (the shipped themes' draws
    // take well under a millisecond of it). Only themes have host work.
    switch (budget) {
        case Budget::General:
        case Budget::Figure:
        case Budget::Field:
        case Budget::FieldAnimation:
        case Budget::Frame:
            return {1000000, 2.0, 2.0, 0.0};
        case Budget::Theme:
            return {10000000, 5.0, kThemeLoadHostSeconds, 0.0};
        case Budget::ThemeDraw:
            return {2000000, kDrawSpikeFactor * kThemeDrawBudget, kThemeDrawHostSeconds, kThemeDrawBudget};
    }
    return {1000000, 2.0, 2.0, 0.0};
}

namespace {
// The count ends just past the budget, and the hook raises the error at the
// next instruction, in the script rather than across the host's C++ frames.
void FailAtNextInstruction(lua_State* L, Limits* limits) {
    limits->spent = std::max(limits->spent, limits->limit.instructions);
    lua_sethook(L, detail::CountHook, LUA_MASKCOUNT, 1);
}
}  // namespace

lua_State* OpenFenced(Libraries libraries, Budget budget, const std::string& root, const std::string& label) {
    auto limits = std::make_unique<Limits>();
    limits->opened = budget;
    limits->limit = LimitOf(budget);
    limits->label = label;
    static uint64_t states = 0;
    limits->serial = ++states;
    if (root.empty()) {
        char here[4096];
        const DWORD n = GetCurrentDirectoryA(sizeof here, here);
        if (n > 0 && n < sizeof here) limits->root = platform::ResolvedPath(here);
    } else {
        limits->root = platform::ResolvedPath(platform::HostPath(root.c_str()));
    }
    lua_State* L = lua_newstate(detail::Allocate, limits.get());
    if (!L) {
        g_Log.PrintBold("red", "Error, couldn't open a Lua state");
        return nullptr;
    }
    limits.release();
    LimitsOf(L)->state = L;
    lua_atpanic(L, detail::Panic);
    lua_sethook(L, detail::CountHook, LUA_MASKCOUNT, detail::kHookStride);
    if (libraries == Libraries::BaseMath) detail::InstallBaseAndMath(L);
    lua_settop(L, 0);
    luabind::open(L);
    detail::SealInstances(L);
    lua_gc(L, LUA_GCSTOP, 0);
    detail::StartWatchdog();
    return L;
}

void CloseState(lua_State*& L) {
    if (!L) return;
    // Finalizers are C++ destructors only; the cap stays lifted while they
    // free, and the watchdog stands by with the state's own limit.
    Limits* limits = LimitsOf(L);
    limits->depth = 0;
    limits->state = nullptr;
    int64_t wall;
    detail::ReadThreadClocks(limits->startCpu, wall);
    detail::ArmWatchdog(limits, LimitOf(limits->opened).seconds);
    lua_close(L);
    detail::DisarmWatchdog();
    delete limits;
    L = nullptr;
}

void SetBudget(lua_State* L, Budget budget) {
    if (!L) return;
    Limits* limits = LimitsOf(L);
    limits->limit = LimitOf(budget);
    // Frames are counted from the first call under these limits.
    limits->slowInARow = 0;
    std::fill(std::begin(limits->recent), std::end(limits->recent), 0);
    limits->recentAt = 0;
    limits->recentSum = 0;
}

CallScope::CallScope(lua_State* L) : m_state(L) {
    if (!L) return;
    Limits* limits = LimitsOf(L);
    if (limits->depth++ > 0) return;
    m_outermost = true;
    limits->spent = 0;
    limits->printed = 0;
    limits->overran[0] = '\0';
    limits->callMade = 0;
    limits->madeTooMuch = false;
    limits->hostOverran = false;
    limits->counted = false;
    limits->scriptNs = 0;
    limits->hostNs = 0;
    limits->hostWall = 0;
    limits->hostDepth = 0;
    // A draw is timed from its start, to count its frame; a short call the
    // thread's last read times at most what ran since (less what ran before it).
    const int64_t wall = detail::WallNs();
    if (!detail::t_read || wall - detail::t_readWall >= detail::kCpuReadGap || limits->limit.frameSeconds > 0) {
        detail::ReadThreadClocks(limits->readCpu, limits->readWall);
        limits->outsideWall = 0;
    } else {
        limits->readCpu = detail::t_readCpu;
        limits->readWall = detail::t_readWall;
        limits->outsideWall = wall - detail::t_readWall;
    }
    limits->startCpu = limits->readCpu + limits->outsideWall;
    detail::SealClasses(L, limits);
    // A state left past the script's line fails at its first instruction.
    lua_sethook(L, detail::CountHook, LUA_MASKCOUNT,
                limits->used > detail::kScriptLine ? 1 : detail::Stride(limits));
    lua_gc(L, LUA_GCRESTART, 0);
    if (!limits->root.empty()) {
        m_outerFence = EnterFence(&limits->root);
        m_fenced = true;
    }
    detail::ArmWatchdog(limits, limits->limit.seconds);
}

CallScope::~CallScope() {
    if (!m_state) return;
    Limits* limits = LimitsOf(m_state);
    if (limits->depth <= 0 || --limits->depth > 0) return;
    const int64_t wall = detail::WallNs();
    limits->lastScriptNs = detail::ScriptCeilingNs(limits, wall);
    limits->lastHostNs = detail::HostCeilingNs(limits, wall);
    lua_gc(m_state, LUA_GCSTOP, 0);
    if (m_fenced) LeaveFence(m_outerFence);
    m_fenced = false;
    detail::DisarmWatchdog();
}

const char* CallScope::Overran() const {
    if (!m_state || !m_outermost) return nullptr;
    Limits* limits = LimitsOf(m_state);
    if (limits->overran[0]) return limits->overran;
    // A draw's frame is counted once, on the CPU clock read at its end.
    const bool frame = limits->limit.frameSeconds > 0 && !limits->counted;
    if (frame) detail::ReadCpu(limits);
    if (detail::PastBudget(limits) || detail::PastDeadline(limits) || detail::PastHostBound(limits))
        return limits->overran;
    if (frame) {
        limits->counted = true;
        if (detail::PastFrameBudget(limits)) return limits->overran;
    }
    return nullptr;
}

HostWork::HostWork(lua_State* L) : m_state(L), m_outer(detail::g_hostWork) {
    if (!L) return;
    Limits* limits = LimitsOf(L);
    if (limits->depth <= 0) return;
    detail::g_hostWork = limits;
    if (limits->hostDepth > 0) {
        ++limits->hostDepth;
        return;
    }
    // Script code that ran long since the last read is settled before work
    // that may run long (a load) begins.
    int64_t wall = detail::WallNs();
    if (wall - limits->readWall >= detail::kCpuReadGap) {
        detail::ReadCpu(limits);
        wall = limits->readWall;
    }
    limits->hostDepth = 1;
    limits->hostSinceWall = wall;
    // The CPU clock now is at most the last read and the wall time since.
    detail::PublishHostWork(limits->readCpu + (wall - limits->readWall), limits->hostNs + limits->hostWall);
}

HostWork::~HostWork() {
    detail::g_hostWork = m_outer;
    if (!m_state) return;
    Limits* limits = LimitsOf(m_state);
    if (limits->depth <= 0 || limits->hostDepth <= 0 || --limits->hostDepth > 0) return;
    if (detail::g_hostWorkHook) detail::g_hostWorkHook();
    const int64_t wall = detail::WallNs();
    limits->hostWall += wall - limits->hostSinceWall;
    if (wall - limits->readWall >= detail::kCpuReadGap) detail::ReadCpu(limits);
    detail::PublishHostWork(-1, limits->hostNs + limits->hostWall);
    // Work already done is not a spike to forgive: the call fails at its next instruction.
    if (detail::PastHostBound(limits)) FailAtNextInstruction(m_state, limits);
}

int64_t InstructionsSpent(lua_State* L) { return L ? LimitsOf(L)->spent : 0; }

namespace {

// The running call's figure, read fresh, or the last call's once it ended.
double Spent(lua_State* L, int64_t Limits::*running, int64_t Limits::*last) {
    if (!L) return 0;
    Limits* limits = LimitsOf(L);
    if (limits->depth <= 0) return limits->*last / 1e9;
    detail::ReadCpu(limits);
    return limits->*running / 1e9;
}

}  // namespace

double SecondsSpent(lua_State* L) { return Spent(L, &Limits::scriptNs, &Limits::lastScriptNs); }

double HostSecondsSpent(lua_State* L) { return Spent(L, &Limits::hostNs, &Limits::lastHostNs); }

size_t MemoryUsed(lua_State* L) { return L ? LimitsOf(L)->used : 0; }

bool SpendOnHostCall(lua_State* L, int64_t instructions) {
    if (!L) return true;
    Limits* limits = LimitsOf(L);
    if (limits->spent + instructions <= limits->limit.instructions && !detail::PastDeadline(limits) &&
        !detail::PastHostBound(limits)) {
        limits->spent += instructions;
        // The host call's own work is looked at as soon as it is done.
        detail::LookSoon(limits);
        return true;
    }
    // Not done, so not spent.
    FailAtNextInstruction(L, limits);
    return false;
}

bool ChargeHostBytes(uint64_t bytes) {
    Limits* limits = detail::g_hostWork;
    if (!limits || limits->depth <= 0 || !limits->state || bytes == 0) return true;
    if (bytes > kHostBytesCap - std::min(kHostBytesCap, limits->made)) {
        // Not kept, so not counted.
        limits->madeTooMuch = true;
        FailAtNextInstruction(limits->state, limits);
        return false;
    }
    limits->made += bytes;
    limits->callMade += bytes;
    // Made already, so spent even past the budget: the hook then fails the call.
    limits->spent += static_cast<int64_t>((bytes + kHostBytesPerInstruction - 1) / kHostBytesPerInstruction);
    detail::LookSoon(limits);
    return true;
}

std::string HostBytesRefusal() {
    return "a script may make no more than " + std::to_string(kHostBytesCap >> 20) +
           " MiB of textures and sounds over its life";
}

uint64_t HostBytesMade(lua_State* L) { return L ? LimitsOf(L)->made : 0; }

}  // namespace sandbox

namespace sandboxhooks {
void PassTime(double cpuSeconds, double stoppedSeconds) {
    const int64_t cpu = static_cast<int64_t>(cpuSeconds * 1e9);
    sandbox::detail::g_cpuShiftNs.fetch_add(cpu);
    sandbox::detail::g_wallShiftNs.fetch_add(cpu + static_cast<int64_t>(stoppedSeconds * 1e9));
}
void OnHostWork(std::function<void()> hook) { sandbox::detail::g_hostWorkHook = std::move(hook); }
uint64_t CpuClockReads() { return sandbox::detail::g_cpuReads.load(); }
void HoldWallClock(bool held) {
    using namespace sandbox::detail;
    const int64_t now = platform::MonotonicNs();
    if (held && !g_wallHeld.load()) g_wallHeldAt.store(now);
    // Let go, it goes on from where it stood.
    if (!held && g_wallHeld.load()) g_wallShiftNs.fetch_sub(now - g_wallHeldAt.load());
    g_wallHeld.store(held);
}
}  // namespace sandboxhooks
