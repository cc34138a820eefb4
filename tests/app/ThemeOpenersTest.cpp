// Every way a theme's files are opened stands behind the fence. Every open of
// this process is watched (open and fopen are taken over here and passed on),
// and a theme whose every file leads outside the game folder is loaded and
// drawn: nothing outside may be opened, each opener refuses with a log line,
// and a binding the list below does not know fails the test until it is
// listed.
#include <dlfcn.h>
#include <fcntl.h>
#include <lua.hpp>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <platform_fence.h>

#include "app/ThemeManager.h"
#include "engine/Ini.h"
#include "engine/TextureManager.h"
#include "engine/sandbox/Fence.h"
#include "tests/app/ThemeTestEnv.h"

namespace {

std::mutex g_watchMutex;
bool g_watching = false;
std::vector<std::string> g_opened;

void Watch(const char* path) {
    if (!path) return;
    std::lock_guard<std::mutex> lock(g_watchMutex);
    if (!g_watching) return;
    char resolved[PATH_MAX];
    g_opened.push_back(realpath(path, resolved) ? resolved : path);
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; }

}  // namespace

extern "C" {
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Watch(path);
    static auto next = Next<int (*)(const char*, int, ...)>("open");
    return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Watch(path);
    static auto next = Next<int (*)(const char*, int, ...)>("open64");
    return next(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Watch(path);
    static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return next(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* how) {
    Watch(path);
    static auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    return next(path, how);
}
FILE* fopen64(const char* path, const char* how) {
    Watch(path);
    static auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
    return next(path, how);
}
}

namespace themetest {
namespace {

// The theme's every opener: the call that reaches it, the files it names
// (each planted as a link to a file of that name outside the game folder)
// and the lines its refusal logs (a chunk loader's error goes to the script).
struct Opener {
    const char* binding;  // the global the call goes through
    const char* call;
    std::vector<const char*> links;
    int lines;
};
const Opener kOpeners[] = {
    {"ext_LoadTexture", "ext_LoadTexture('out.png')", {"out.png"}, 1},
    {"ext_LoadSound", "ext_LoadSound('out.wav')", {"out.wav"}, 1},
    {"ext_LoadStream", "ext_LoadStream('out.ogg')", {"out.ogg"}, 1},
    {"ext_newAnimatedSprite", "ext_newAnimatedSprite():Load('frame', 'png', 1, 0, 1, 1)", {"frame0.png", "frame1.png"}, 2},
    {"ext_newAnimatedSprite", "ext_newAnimatedSprite():LoadSheet('sheet.png', 1, 1, 8, 8)", {"sheet.png"}, 1},
    {"dofile", "refusals = refusals .. select(2, pcall(dofile, 'do.lua'))", {"do.lua"}, 0},
    {"loadfile", "refusals = refusals .. select(2, loadfile('load.lua'))", {"load.lua"}, 0},
};
// The bindings that open no file.
const char* const kOpenNothing[] = {
    "ext_newSprite",       "ext_UnLoadTexture",    "ext_PlaySound",        "ext_StopSound",
    "ext_PlayStream",      "ext_StopStream",       "ext_SetStreamVolume",  "ext_GetCurrentTime",
    "ext_GetDeltaTime",    "ext_GetScreenWidth",   "ext_GetScreenHeight",  "ext_GetTextureWidth",
    "ext_GetTextureHeight", "ext_sin",             "ext_cos",              "ext_GetDefaultScheme",
    "ext_GetCurrentScheme",
};

class ThemeOpenersTest : public ThemeEnv {
protected:
    // themes/t/<name> as a link to a file of that name outside: a picture, or the secret text.
    void PlantLink(const std::string& name) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png")
            WritePng(m_outside.file(name), 8, 8);
        else
            testutil::WriteFile(m_outside.file(name), "[playlist]\r\nnum=1\r\nsong1=SECRET-SONG.ogg\r\n");
        std::filesystem::create_symlink(m_outside.file(name), m_dir.file("themes/t/" + name));
    }
    // Loads theme T and draws it once, watching every open; what was opened outside.
    std::vector<std::string> LoadWatched(CThemeManager* m) {
        {
            std::lock_guard<std::mutex> lock(g_watchMutex);
            g_opened.clear();
            g_watching = true;
        }
        m->LoadTheme("T", false);
        m->DrawBackground();
        std::lock_guard<std::mutex> lock(g_watchMutex);
        g_watching = false;
        std::vector<std::string> outside;
        const std::string root = m_outside.path() + "/";
        for (const std::string& path : g_opened)
            if (path.compare(0, root.size(), root) == 0) outside.push_back(path);
        return outside;
    }
    bool LoggedAnywhere(const std::string& text) const {
        for (const auto& e : LogSince())
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }

    testutil::TempDir m_outside;
};

TEST_F(ThemeOpenersTest, EveryOpenerAThemeReachesStandsBehindTheFence) {
    std::string load = "refusals = ''\n";
    int lines = 1;  // the playlist's song
    for (const Opener& o : kOpeners) {
        load += std::string(o.call) + "\n";
        lines += o.lines;
    }
    MakeTheme("t", "T", load + "function game_BackgroundInit() end\nfunction game_BackgroundDraw() end\n");
    for (const Opener& o : kOpeners)
        for (const char* link : o.links) PlantLink(link);
    // The playlist names a song that leads out too.
    testutil::WriteFile(m_dir.file("themes/t/playlist.ini"), "[playlist]\r\nnum=1\r\nsong1=out.ogg\r\n");
    CThemeManager* m = CThemeManager::GetInstance();
    MarkLog();
    EXPECT_EQ(LoadWatched(m), std::vector<std::string>());
    // Each was tried and refused.
    EXPECT_EQ(CountSince("lies outside the game folder"), lines);
    lua_State* L = m->GetState();
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "refusals");
    const std::string refusals = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    EXPECT_EQ(refusals.find("SECRET"), std::string::npos);
    for (const char* chunk : {"do.lua", "load.lua"}) EXPECT_NE(refusals.find(chunk), std::string::npos) << refusals;
    EXPECT_TRUE(m->HasBackground());

    // Every binding of the theme's state is listed above, as an opener or not.
    std::set<std::string> known(std::begin(kOpenNothing), std::end(kOpenNothing));
    for (const Opener& o : kOpeners) known.insert(o.binding);
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string name = lua_tostring(L, -2);
            if (name.compare(0, 4, "ext_") == 0) {
                EXPECT_TRUE(known.count(name)) << name << " opens what? list it";
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    m->UnloadTheme();
}

// The theme's own script and its playlist leading out: refused and logged,
// and nothing of them reaches the log.
TEST_F(ThemeOpenersTest, AScriptOrPlaylistLeadingOutIsRefused) {
    for (const char* name : {"script.txt", "playlist.ini"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(m_dir.file("themes"));
        MakeTheme("t", "T");
        if (std::string(name) == "playlist.ini") testutil::WriteFile(m_dir.file("themes/t/script.txt"), "x = 1\n");
        PlantLink(name);
        CThemeManager* m = CThemeManager::GetInstance();
        MarkLog();
        EXPECT_EQ(LoadWatched(m), std::vector<std::string>());
        EXPECT_GE(CountSince("lies outside the game folder"), 1);
        EXPECT_FALSE(LoggedAnywhere("SECRET"));
        m->UnloadTheme();
        delete m;
    }
}

// What the scan reads for a theme (its info.ini and logo) stands in a fence
// around the game folder: a link leading out reads as nothing, and a logo
// leading out is refused with its reason.
TEST_F(ThemeOpenersTest, TheScansReadsGoThroughTheFence) {
    std::filesystem::create_directories(m_dir.file("themes/t"));
    PlantLink("info.ini");
    PlantLink("logo.png");
    platform::SetGameFolder(m_dir.path());
    CTextureManager* textures = CTextureManager::GetInstance();
    textures->SetTexturePath(m_dir.path().c_str());
    MarkLog();
    {
        sandbox::FileFence fence;
        EXPECT_EQ(ReadIniString("themes\\t\\info.ini", "playlist", "song1"), "");
        CTextureEntry* logo = nullptr;
        EXPECT_FALSE(textures->GetTexture(&logo, "themes\\t\\logo.png", false, false, 0.0f));
        EXPECT_EQ(CountSince("lies outside the game folder"), 1);
    }
    {
        // Without a fence a theme's read is refused rather than let through.
        platform::ThemeReads reads;
        EXPECT_EQ(ReadIniString("themes\\t\\info.ini", "playlist", "song1"), "");
    }
    // The game's own reads stand in no fence.
    EXPECT_EQ(ReadIniString("themes\\t\\info.ini", "playlist", "song1"), "SECRET-SONG.ogg");
    platform::SetGameFolder(std::string());
}

}  // namespace
}  // namespace themetest
