#pragma once

// Finds the installed themes and keeps one of them loaded: its Lua state, its
// background hook, its textures, sounds and music.
#include <map>
#include <set>
#include <string>

#include "engine/Singleton.h"

// Written in the program folder while a theme loads, naming it: a start that
// finds it knows that theme's load never returned.
extern const char* const kThemeLoadingMarker;
// Written in the program folder by the script watchdog or a fatal signal while
// a theme's code (or a load it asked for) ran, naming it: a start that finds
// it knows that theme ended the game.
extern const char* const kThemeEndedRecord;

struct lua_State;
class CTextureEntry;
struct ThemeHook;  // holds the script's function; kept out of this header for build speed

extern std::string g_CurrentThemeName;
extern bool g_bRandomTheme;
extern bool g_bUserPlaylist;

class CThemeManager : public CSingleton<CThemeManager> {
public:
    CThemeManager();
    ~CThemeManager() override;

    void ScanThemes();
    // key is a display name, or a folder name with byFolder.
    bool LoadTheme(const std::string& key, bool byFolder);
    bool LoadFirstTheme();
    void UnloadTheme();
    void DrawBackground();
    // False once no hook is left to paint the frame, so the caller clears it.
    bool HasBackground() const { return m_backgroundHook != nullptr; }
    lua_State* GetState() const { return m_luaState; }
    // The display name of the default theme (folder "simple"); empty without it.
    std::string DefaultThemeName() const;
    // Whether the start found this theme's load unfinished or the game ended by it.
    bool IsLeftOut(const std::string& name) const { return m_leftOut.count(name) != 0; }

    std::map<std::string, std::string> m_themeFolders;   // display name -> folder
    std::map<std::string, CTextureEntry*> m_themeLogos;  // display name -> logo (may have no texture)
    ThemeHook* m_backgroundHook;
    lua_State* m_luaState;

private:
    std::string DisplayNameOf(const std::string& folder) const;

    bool m_drawReported;
    std::set<std::string> m_leftOut;  // themes this start does not load by itself
    std::string m_themeFolder;  // of the loaded theme, where its player keeps its place
};

// Calls for the application shell.
// Start-up, after the sound engine: reads the random flag and creates the manager.
void StartThemes();
// Start-up, late: picks the configured theme unless chosen at random, and loads
// it; a theme whose last load never finished, or that ended the game, gives
// way to the default theme. The notes that said so are then removed.
bool LoadStartTheme();
// Per frame, after the frame has begun; false when nothing painted the background.
bool DrawThemeBackground();
// Shutdown, right after the animated objects.
void DeleteThemeManager();
