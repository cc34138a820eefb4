#pragma once

// What a script's load costs, whether or not anything is made. A theme's
// binding reaches every loader through ScriptLoad, which spends the call's
// cost, marks the work as the game's and makes the reads the theme's (inside
// the call's fence, refused where none stands). Each loader opens its file
// through LoadedFile, which charges what is read and decoded and remembers,
// for the state's life, a request that failed: asked again, it is refused at
// once and counted, and the count is logged now and then and when the state
// closes.

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include <platform_fence.h>

#include "engine/sandbox/Fence.h"
#include "engine/sandbox/Sandbox.h"

namespace sandbox {

// Repeats of a refused request between two log lines that count them.
constexpr uint64_t kRepeatsTold = 1000;
// Requests that failed and are remembered for one state. Past it every new
// request is refused untried: the failures already logged are the most one
// theme can put in the log.
constexpr size_t kMaxFailures = 256;

// Keeps what fails for the state from now until it closes (a theme's state:
// its whole life). Call it between calls into the state.
void RememberFailures(lua_State* state);

class ScriptLoad {
public:
    explicit ScriptLoad(lua_State* state);
    ~ScriptLoad();
    ScriptLoad(const ScriptLoad&) = delete;
    ScriptLoad& operator=(const ScriptLoad&) = delete;
    // False when the call's budget was gone: nothing may be loaded, and the
    // script stops at its next instruction.
    bool Granted() const { return m_granted; }

private:
    lua_State* m_state;
    bool m_granted;
    ScriptLoad* m_outer;
    std::unique_ptr<HostWork> m_work;
    std::unique_ptr<platform::ThemeReads> m_reads;

    friend class LoadedFile;
};

// Runs `load` as a script's load; false when the budget was gone and nothing ran.
template <class Load>
bool ForScript(lua_State* state, Load&& load) {
    ScriptLoad scope(state);
    if (!scope.Granted()) return false;
    load();
    return true;
}

// A file a loader opens. Outside a script's load it is a GameFile and charges
// nothing.
class LoadedFile {
public:
    // `kind` and `request` tell requests for one file apart ("texture",
    // the sizes and filters asked for).
    LoadedFile(const char* kind, const std::string& hostPath, const std::string& request);
    ~LoadedFile();
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    const GameFile& File() const { return m_file; }
    // The same request failed before for this script: the loader does nothing
    // and logs nothing (counted here).
    bool Refused() const { return m_refused; }
    // Whether decoding `bytes` fits what is left of the call. When not, the
    // request is remembered, the call fails, and the loader logs `reason`.
    bool Afford(uint64_t bytes, std::string& reason);
    // What the call may still decode, in bytes (no bound outside a script's load).
    uint64_t BytesLeft() const;
    // A failed load: charges what it decoded and remembers the request.
    void Failed(uint64_t decoded = 0);
    // Whether the read was charged to a script's call.
    bool ForScript() const { return m_load != nullptr; }

private:
    void Remember();

    ScriptLoad* m_load;
    std::string m_key;
    std::string m_name;
    GameFile m_file;
    bool m_refused = false;
    bool m_remembered = false;
};

}  // namespace sandbox
