#pragma once

// Finds the installed themes and keeps one of them loaded: its Lua state, its
// background hook, its textures, sounds and music.
#include <map>
#include <set>
#include <string>

#include "launcher/ThemeNote.h"
#include "engine/Singleton.h"

// Written in the program folder by the script watchdog or a fatal signal while
// a theme's code (or a load it asked for) ran, naming its folder: a start that
// finds it knows that theme ended the game.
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
    // The folder of a listed theme; empty for a name no theme has.
    std::string FolderOf(const std::string& name) const;
    // Whether this start leaves the theme (a folder) out: its last load never
    // finished, it ended the game, or it was in use when the game died.
    bool IsLeftOut(const std::string& folder) const { return m_leftOut.count(folder) != 0; }
    // Acts once on what the last run left: a sure attribution sets the
    // configured theme back to the default and keeps the theme out of the
    // random choice; a first suspicion is kept in the note. Then the record goes.
    void ActOnLastRun();

    std::map<std::string, std::string> m_themeFolders;   // display name -> folder
    std::map<std::string, CTextureEntry*> m_themeLogos;  // display name -> logo (may have no texture)
    ThemeHook* m_backgroundHook;
    lua_State* m_luaState;

private:
    std::string DisplayNameOf(const std::string& folder) const;
    void ReadLastRun();
    void LogLastRun() const;
    void PickRandomTheme();
    CTextureEntry* LoadLogo(const std::string& folder);
    bool WriteNote();
    // The steps of a load.
    bool FindFolder(const std::string& key, bool byFolder, std::string& folder);
    void BeginThemeUse(const std::string& folder, const std::string& display);
    void EnterThemeFolder(const std::string& themePath);
    void RunThemeScript(const std::string& themePath, const std::string& display);
    void StartThemeMusic();
    void LeaveThemeFolder(const std::string& program);

    bool m_drawReported;
    std::string m_program;             // the program folder, where the notes lie
    ThemeNote m_note;                  // as last written
    bool m_noteFailed = false;         // said once a start
    bool m_actedOnLastRun = false;
    std::string m_recorded;            // the folder the last run's record names
    std::set<std::string> m_sure;      // folders the last run's record or note blames for sure
    std::string m_suspected;           // the folder in use at a death nothing recorded, the first time
    std::set<std::string> m_scanPassOver;  // folders the scan passes over this start
    std::set<std::string> m_leftOut;   // folders this start does not load by itself
    std::string m_themeFolder;         // of the loaded theme
};

// Calls for the application shell.
// Start-up, after the sound engine: reads the random flag and creates the manager.
void StartThemes();
// Start-up, late: picks the configured theme unless chosen at random, and loads
// it; a theme this start leaves out gives way to the default theme.
bool LoadStartTheme();
// Per frame, after the frame has begun; false when nothing painted the background.
bool DrawThemeBackground();
// Shutdown, right after the animated objects.
void DeleteThemeManager();
