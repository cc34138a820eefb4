#include "engine/sandbox/HostLoad.h"

#include <platform_paths.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/sandbox/Internal.h"

namespace sandbox {

namespace {

struct Failure {
    std::string name;
    uint64_t repeats = 0;  // refused at once since it failed
    uint64_t told = 0;     // of them already logged
};

// What failed for one state, kept off the state's heap so that remembering
// never raises an error across the loaders' C++ frames.
struct Memo {
    std::map<std::string, Failure> failures;
    uint64_t untried = 0;  // new requests refused once the memo was full
};

std::unordered_map<const lua_State*, Memo*> g_memos;
thread_local ScriptLoad* g_load = nullptr;
const char kMemoKey = 0;

void TellRepeats(Failure& failure, const char* when) {
    if (failure.repeats == failure.told) return;
    g_Log.PrintBold("red", "Error, (%s) was asked for again and refused at once %llu times%s", failure.name.c_str(),
                    static_cast<unsigned long long>(failure.repeats), when);
    failure.told = failure.repeats;
}

int ForgetMemo(lua_State* L) {
    Memo** slot = static_cast<Memo**>(lua_touserdata(L, 1));
    if (!slot || !*slot) return 0;
    Memo* memo = *slot;
    *slot = nullptr;
    for (auto& entry : memo->failures) TellRepeats(entry.second, " in all");
    if (memo->untried)
        g_Log.PrintBold("red", "Error, %llu later loads were refused untried in all",
                        static_cast<unsigned long long>(memo->untried));
    g_memos.erase(L);
    delete memo;
    return 0;
}

Memo* MemoOf(lua_State* L) {
    auto found = g_memos.find(L);
    return found == g_memos.end() ? nullptr : found->second;
}

uint64_t InstructionsLeft(lua_State* L) {
    const detail::Limits* limits = detail::LimitsOf(L);
    return limits->spent >= limits->limit.instructions ? 0 : uint64_t(limits->limit.instructions - limits->spent);
}

uint64_t Instructions(uint64_t bytes) {
    return (bytes + kHostBytesPerInstruction - 1) / kHostBytesPerInstruction;
}

}  // namespace

void RememberFailures(lua_State* L) {
    if (!L || MemoOf(L)) return;
    // Made while no call runs, so the cap cannot refuse it; its finalizer is
    // C code the state runs as it closes, when the theme goes.
    Memo** slot = static_cast<Memo**>(lua_newuserdata(L, sizeof(Memo*)));
    *slot = new Memo;
    g_memos[L] = *slot;
    lua_newtable(L);
    lua_pushcfunction(L, ForgetMemo);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kMemoKey);
}

ScriptLoad::ScriptLoad(lua_State* L)
    : m_state(L), m_granted(SpendOnHostCall(L)), m_outer(g_load) {
    if (!m_granted || !L) return;
    m_work.reset(new HostWork(L));
    m_reads.reset(new platform::ThemeReads());
    g_load = this;
}

ScriptLoad::~ScriptLoad() {
    if (m_granted && m_state) g_load = m_outer;
}

LoadedFile::LoadedFile(const char* kind, const std::string& hostPath, const std::string& request)
    : m_load(g_load), m_name(hostPath), m_file(hostPath) {
    if (!m_load) return;
    // The file itself when it opened, else where the name leads (or the name).
    uint64_t device = 0, inode = 0;
    std::string file = platform::ResolvedPath(hostPath);
    if (m_file.Identity(device, inode))
        file = std::to_string(device) + ":" + std::to_string(inode);
    else if (file.empty())
        file = hostPath;
    m_key = std::string(kind) + "|" + file + "|" + request;
    Memo* memo = MemoOf(m_load->m_state);
    if (!memo) return;
    auto found = memo->failures.find(m_key);
    if (found != memo->failures.end()) {
        m_refused = true;
        if (++found->second.repeats % kRepeatsTold == 0) TellRepeats(found->second, " so far");
    } else if (memo->failures.size() >= kMaxFailures) {
        m_refused = true;
        if (memo->untried++ == 0)
            g_Log.PrintBold("red", "Error, %zu loads of this theme failed: later loads of other files are refused untried",
                            kMaxFailures);
    }
}

LoadedFile::~LoadedFile() = default;

uint64_t LoadedFile::BytesLeft() const {
    if (!m_load) return UINT64_MAX;
    const uint64_t left = InstructionsLeft(m_load->m_state);
    return left > UINT64_MAX / kHostBytesPerInstruction ? UINT64_MAX : left * kHostBytesPerInstruction;
}

bool LoadedFile::Afford(uint64_t bytes, std::string& reason) {
    if (!m_load) return true;
    lua_State* L = m_load->m_state;
    const uint64_t read = m_file.Size();
    // The read is paid now; what it decodes once it is made or has failed.
    if (Instructions(read) + Instructions(bytes) <= InstructionsLeft(L) &&
        SpendOnHostCall(L, static_cast<int64_t>(Instructions(read))))
        return true;
    char text[160];
    snprintf(text, sizeof text, "reading and decoding it (%llu MiB) would take more than is left of the script's budget",
             static_cast<unsigned long long>((read + bytes + (1u << 20) - 1) >> 20));
    reason = text;
    Remember();
    // Not done, so not spent: the call fails at its next instruction.
    SpendOnHostCall(L, std::max<int64_t>(static_cast<int64_t>(InstructionsLeft(L)) + 1, 1));
    return false;
}

void LoadedFile::Failed(uint64_t decoded) {
    if (!m_load) return;
    if (decoded) SpendOnHostCall(m_load->m_state, static_cast<int64_t>(Instructions(decoded)));
    Remember();
}

void LoadedFile::Remember() {
    if (!m_load || m_remembered || m_refused) return;
    m_remembered = true;
    Memo* memo = MemoOf(m_load->m_state);
    if (!memo || memo->failures.size() >= kMaxFailures) return;
    memo->failures[m_key].name = m_name;
}

}  // namespace sandbox
