#include "app/ThemeManager.h"

#include <crt.h>
#include <win32.h>

#include <platform_files.h>
#include <platform_paths.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/ThemeScript.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundEngine.h"
#include "engine/ColorScheme.h"
#include "engine/Ini.h"
#include "engine/Log.h"
#include "engine/sandbox/Sandbox.h"
#include "engine/Script.h"
#include "engine/Settings.h"
#include "engine/TextureManager.h"
#include "launcher/ThemeFolders.h"

const char* const kThemeEndedRecord = "theme_ended.txt";
// What an older game wrote while a theme loaded; only removed now.
static const char* const kOldLoadingMarker = "theme_loading.txt";

std::string g_CurrentThemeName;
bool g_bRandomTheme = false;
bool g_bUserPlaylist = false;

struct ThemeHook {
    luabind::object function;
};

namespace {

const size_t kMaxPath = 260;

std::string CurrentDirectory() {
    char buffer[kMaxPath] = "";
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer) : std::string(".");
}

// Puts the texture folder and the current directory back however the caller leaves.
// The texture folder only when asked: a theme load leaves it on the program folder.
class FolderGuard {
public:
    explicit FolderGuard(bool textures) : m_directory(CurrentDirectory()) {
        if (textures) m_texturePath = CTextureManager::GetInstance()->GetTexturePath();
        m_restoreTextures = textures;
    }
    ~FolderGuard() {
        if (m_restoreTextures) CTextureManager::GetInstance()->SetTexturePath(m_texturePath.c_str());
        SetCurrentDirectoryA(m_directory.c_str());
    }
    const std::string& Directory() const { return m_directory; }

private:
    std::string m_directory;
    std::string m_texturePath;
    bool m_restoreTextures;
};

}  // namespace


namespace {

uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < (1u << 31)) p <<= 1;
    return p;
}

// The first line of a record, as written: a folder and a line end.
std::string RecordedFolder(const std::string& text) {
    return text.substr(0, std::min(text.find_first_of("\r\n"), size_t(255)));
}

}  // namespace

CThemeManager::CThemeManager()
    : m_backgroundHook(nullptr), m_luaState(nullptr), m_drawReported(false), m_program(CurrentDirectory()) {
    std::vector<CTextureEntry*>().swap(g_ThemeTextures);
    std::vector<DWORD>().swap(g_ThemeSounds);
    std::vector<DWORD>().swap(g_ThemeStreams);
    ReadLastRun();
    ScanThemes();
    LogLastRun();
}

CThemeManager::~CThemeManager() {
    UnloadTheme();
    // Logos go back to the texture manager; one that failed may have no entry.
    if (CTextureManager* textures = CTextureManager::GetInstancePtr())
        for (auto& logo : m_themeLogos)
            if (logo.second) textures->RemoveTexture(logo.second);
    m_themeLogos.clear();
    m_themeFolders.clear();
}

// What the last run left: the record of the watchdog or the fatal-signal
// handler, and the note. Nothing is changed until the start acts on it, so a
// start that dies first leaves the same for the next one.
void CThemeManager::ReadLastRun() {
    std::string problem;
    if (!ReadThemeNote(m_program, m_note, problem)) {
        g_Log.PrintBold("red", "Error, %s %s: the game cannot note the theme in use; move it away", kThemeNoteFile,
                        problem.c_str());
        m_noteFailed = true;
    }
    const std::string record = ProgramFile(m_program, kThemeEndedRecord);
    problem = NotAFileProblem(record);
    std::string text;
    if (!problem.empty())
        g_Log.PrintBold("red", "Error, %s %s: the game cannot tell from it which theme ended the last run; move it away",
                        kThemeEndedRecord, problem.c_str());
    else if (platform::ReadGameFile(record, std::string(), 64 * 1024, text, problem))
        m_recorded = RecordedFolder(text);
    if (!m_recorded.empty()) m_sure.insert(m_recorded);
    const std::string& inUse = m_note.theme;
    if (!inUse.empty() && (m_note.loading || m_note.suspects.count(inUse)))
        m_sure.insert(inUse);
    else if (!inUse.empty() && !m_sure.count(inUse))
        m_suspected = inUse;
    m_leftOut = m_sure;
    if (!m_suspected.empty()) m_leftOut.insert(m_suspected);
}

void CThemeManager::LogLastRun() const {
    for (const std::string& folder : m_sure) {
        const char* said = folder == m_recorded ? "ended the game last time"
                           : m_note.loading     ? "did not finish loading last time"
                                                : "was in use when the game ended a second time without a word";
        g_Log.PrintBold("red", "theme (%s) in folder (%s) %s: it is not loaded by itself this start",
                        themefolders::Printable(DisplayNameOf(folder)).c_str(),
                        themefolders::Printable(folder).c_str(), said);
    }
    if (!m_suspected.empty())
        g_Log.PrintBold("red",
                        "theme (%s) in folder (%s) was in use when the game ended last time without a word (a kill, "
                        "out of memory, a power cut): it is left out this start only",
                        themefolders::Printable(DisplayNameOf(m_suspected)).c_str(),
                        themefolders::Printable(m_suspected).c_str());
}

void CThemeManager::ActOnLastRun() {
    if (m_actedOnLastRun) return;
    m_actedOnLastRun = true;
    // Set back for good after a sure attribution: the player may choose it again by hand.
    const std::string configured = FolderOf(settings::ReadText(settings::Id::Theme));
    const std::string fallback = DefaultThemeName();
    if (m_sure.count(configured) && !fallback.empty() && configured != themefolders::kDefaultFolder)
        settings::WriteText(settings::Id::Theme, fallback);
    std::set<std::string> keptOut = themefolders::ReadKeptOut();
    const size_t before = keptOut.size();
    for (const std::string& folder : m_sure)
        if (!themefolders::HasControl(folder)) keptOut.insert(folder);  // no theme folder holds one
    if (keptOut.size() != before) themefolders::WriteKeptOut(keptOut);
    // Acted on: the record goes, and the note keeps only a first suspicion.
    for (const char* file : {kThemeEndedRecord, kOldLoadingMarker}) RemoveIfFile(ProgramFile(m_program, file));
    m_note.theme.clear();
    m_note.loading = false;
    m_note.scan.clear();
    if (!m_suspected.empty()) m_note.suspects.insert(m_suspected);
    for (const std::string& folder : m_sure) m_note.suspects.erase(folder);
    WriteNote();
}

bool CThemeManager::WriteNote() {
    std::string problem;
    if (WriteThemeNote(m_program, m_note, problem)) return true;
    if (!m_noteFailed)
        g_Log.PrintBold("red", "Error, couldn't write %s: %s; a theme that ends the game unseen may cost more starts",
                        kThemeNoteFile, problem.c_str());
    m_noteFailed = true;
    return false;
}

// A logo within its bounds, decoded straight to the size the theme page draws
// it; a refused one leaves the theme without a logo.
CTextureEntry* CThemeManager::LoadLogo(const std::string& folder) {
    const std::string name = folder + "\\logo.png";
    uint32_t width = 0, height = 0;
    std::string reason;
    if (!themefolders::ReadLogoSize(platform::HostPath(name.c_str()), false, width, height, reason)) {
        g_Log.PrintBold("red", "Error, couldn't load logo: (themes\\%s\\logo.png)", themefolders::Printable(folder).c_str());
        g_Log.PrintReason(reason);
        return nullptr;
    }
    uint32_t drawnWidth = 0, drawnHeight = 0;
    themefolders::FitInBox(width, height, themefolders::kLogoSide, themefolders::kLogoSide, drawnWidth, drawnHeight);
    CTextureEntry* logo = nullptr;
    CTextureManager::GetInstance()->LoadTexture(&logo, false, name.c_str(), RoundUpPow2(drawnWidth),
                                                RoundUpPow2(drawnHeight), 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, false,
                                                0.0f);
    return logo;
}

void CThemeManager::ScanThemes() {
    m_themeFolders.clear();
    m_themeLogos.clear();
    {
        FolderGuard guard(true);
        CTextureManager::GetInstance()->SetTexturePath(".");
        // The logos are read for the game, never from outside its folder.
        sandbox::FileFence fence(m_program);
        themefolders::ScanHooks hooks;
        hooks.listed = [this](const std::string& name, const std::string& folder) {
            m_themeLogos.emplace(name, LoadLogo(folder));
        };
        m_themeFolders = ScanWithNote(m_note, m_scanPassOver, [this] { return WriteNote(); }, hooks);
    }
    PickRandomTheme();
}

// Never a theme this start leaves out or one kept out since it ended the game;
// the default theme only when no other is left.
void CThemeManager::PickRandomTheme() {
    if (!g_bRandomTheme || m_themeFolders.empty()) return;
    const std::set<std::string> keptOut = themefolders::ReadKeptOut();
    auto allowed = [&](const std::string& folder) {
        return !IsLeftOut(folder) && !keptOut.count(folder) && folder != themefolders::kDefaultFolder;
    };
    if (std::none_of(m_themeFolders.begin(), m_themeFolders.end(), [&](const auto& t) { return allowed(t.second); })) {
        const std::string fallback = DefaultThemeName();
        if (!fallback.empty() && !IsLeftOut(themefolders::kDefaultFolder)) g_CurrentThemeName = fallback;
        return;
    }
    crt_srand(GetTickCount());
    const int count = static_cast<int>(m_themeFolders.size());
    for (;;) {
        auto chosen = m_themeFolders.begin();
        std::advance(chosen, crt_rand() % count);
        if (!allowed(chosen->second)) continue;  // drawn again, without reseeding
        g_CurrentThemeName = chosen->first;
        return;
    }
}

std::string CThemeManager::DisplayNameOf(const std::string& folder) const {
    for (const auto& theme : m_themeFolders)
        if (theme.second == folder) return theme.first;
    return folder;
}

std::string CThemeManager::FolderOf(const std::string& name) const {
    auto found = m_themeFolders.find(name);
    return found == m_themeFolders.end() ? std::string() : found->second;
}

std::string CThemeManager::DefaultThemeName() const {
    const std::string name = DisplayNameOf(themefolders::kDefaultFolder);
    return m_themeFolders.count(name) ? name : std::string();
}

// The folder the key names; false when a name is unknown (logged).
bool CThemeManager::FindFolder(const std::string& key, bool byFolder, std::string& folder) {
    folder = key;
    if (byFolder) return true;
    auto found = m_themeFolders.find(key);
    if (found == m_themeFolders.end()) {
        g_Log.PrintBold("red", "couldn't find theme: (%s)", themefolders::Printable(key).c_str());
        return false;
    }
    folder = found->second;
    return true;
}

// From here until it is unloaded the theme is in use: the note names it before
// its first file is read, and should its code end the game the record does.
void CThemeManager::BeginThemeUse(const std::string& folder, const std::string& display) {
    m_themeFolder = folder;
    m_note.theme = folder;
    m_note.loading = true;
    WriteNote();
    sandbox::OpenThemeRecord(m_program, kThemeEndedRecord, folder, themefolders::Printable(display));
}

void CThemeManager::EnterThemeFolder(const std::string& themePath) {
    if (!SetCurrentDirectoryA(themePath.c_str()))
        g_Log.PrintBold("red", "couldn't enter theme folder: (%s)", themePath.c_str());
    CTextureManager::GetInstance()->SetTexturePath(themePath.c_str());
    CSoundEngine::GetInstance()->SetAudioPath(themePath.c_str());
}

void CThemeManager::RunThemeScript(const std::string& themePath, const std::string& display) {
    m_luaState = script::OpenState(sandbox::Libraries::BaseMath, sandbox::Budget::Theme, m_program,
                                  "theme (" + themefolders::Printable(display) + ")");
    if (m_luaState) RegisterThemeScriptInterface(m_luaState);
    CSoundEngine::GetInstance()->BeginSoundList();
    if (m_luaState && script::RunFile(m_luaState, themePath + "\\script.txt")) {
        // A failed init leaves the theme loaded but without a background.
        if (script::CallVoid(m_luaState, script::GetGlobal(m_luaState, "game_BackgroundInit"), "game_BackgroundInit",
                             nullptr))
            m_backgroundHook = new ThemeHook{script::GetGlobal(m_luaState, "game_BackgroundDraw")};
    }
    // Loaded: from now on its calls are draws, each within a frame's budget.
    sandbox::SetBudget(m_luaState, sandbox::Budget::ThemeDraw);
    m_drawReported = false;
}

void CThemeManager::StartThemeMusic() {
    if (g_bUserPlaylist) return;
    CSoundEngine* sound = CSoundEngine::GetInstance();
    sound->SetAudioPath(".");
    sound->m_musicPlayer = new CMusicPlayer("playlist.ini");
    sound->m_musicPlayer->LoadPlaylist();
    sound->m_musicPlayer->Play();
}

void CThemeManager::LeaveThemeFolder(const std::string& program) {
    CTextureManager::GetInstance()->SetTexturePath(program.c_str());
    CSoundEngine* sound = CSoundEngine::GetInstance();
    sound->SetAudioPath(program.c_str());
    SetCurrentDirectoryA(program.c_str());
    sound->EndSoundList();
}

bool CThemeManager::LoadTheme(const std::string& key, bool byFolder) {
    ActOnLastRun();
    // A theme still loaded would leak its state and tables.
    if (m_luaState || m_backgroundHook) UnloadTheme();
    g_CurrentScheme = g_DefaultScheme;
    std::string folder;
    if (!FindFolder(key, byFolder, folder)) return LoadFirstTheme();
    g_Log.PrintBold("darkblue", "loading from theme folder: (%s)", themefolders::Printable(folder).c_str());
    const std::string display = DisplayNameOf(folder);

    CSoundEngine* sound = CSoundEngine::GetInstance();
    if (!g_bUserPlaylist && sound->m_musicPlayer) {
        // A player left from elsewhere keeps its place where it was made, not in this theme.
        delete sound->m_musicPlayer;
        sound->m_musicPlayer = nullptr;
    }
    FolderGuard guard(false);
    const std::string program = guard.Directory();
    const std::string themePath = program + "\\themes\\" + folder;
    if (themePath.size() >= kMaxPath) {
        g_Log.PrintBold("red", "theme path too long: (%s)", themefolders::Printable(themePath).c_str());
        return false;
    }
    BeginThemeUse(folder, display);
    sandbox::ThemeCode code(sandbox::ThemePhase::Loading);
    EnterThemeFolder(themePath);
    // Whatever the theme loads, its script's files and its songs, stays inside the game folder.
    sandbox::FileFence fence(program);
    RunThemeScript(themePath, display);
    StartThemeMusic();
    LeaveThemeFolder(program);
    m_note.loading = false;
    WriteNote();
    g_Log.PrintBold("green", "loading theme complete");
    return true;
}

bool CThemeManager::LoadFirstTheme() {
    // Never, by itself, a theme this start leaves out.
    auto first = m_themeFolders.begin();
    while (first != m_themeFolders.end() && IsLeftOut(first->second)) ++first;
    if (first == m_themeFolders.end()) return false;
    g_CurrentThemeName = first->first;
    const std::string folder = first->second;
    return LoadTheme(folder, true);
}

void CThemeManager::UnloadTheme() {
    g_Log.PrintBold("darkblue", "unloading current theme");
    if (CTextureManager* textures = CTextureManager::GetInstancePtr())
        for (CTextureEntry* entry : g_ThemeTextures)
            if (entry) textures->RemoveTexture(entry);
    std::vector<CTextureEntry*>().swap(g_ThemeTextures);

    if (CSoundEngine* sound = CSoundEngine::GetInstancePtr()) {
        if (!g_bUserPlaylist && sound->m_musicPlayer) {
            // The player writes its position into the theme's own playlist.ini.
            FolderGuard guard(false);
            if (!m_themeFolder.empty())
                SetCurrentDirectoryA((guard.Directory() + "\\themes\\" + m_themeFolder).c_str());
            delete sound->m_musicPlayer;
            sound->m_musicPlayer = nullptr;
        }
        sound->UnloadAll();
    }
    std::vector<DWORD>().swap(g_ThemeSounds);
    std::vector<DWORD>().swap(g_ThemeStreams);

    delete m_backgroundHook;  // before the state it refers into
    m_backgroundHook = nullptr;
    {
        // The theme's last code: its objects' release and the last collection.
        sandbox::ThemeCode code(sandbox::ThemePhase::Closing);
        sandbox::CloseState(m_luaState);
    }
    sandbox::CloseThemeRecord();
    if (!m_themeFolder.empty()) {
        // A clean end: the theme is no longer in use, nor suspected.
        m_note.suspects.erase(m_themeFolder);
        m_note.theme.clear();
        m_note.loading = false;
        WriteNote();
    }
    m_themeFolder.clear();
    g_Log.PrintBold("darkgreen", "unloading theme complete");
}

void CThemeManager::DrawBackground() {
    if (!m_backgroundHook) return;
    // A missing or failing hook is reported once and dropped; the frame is then cleared by the caller.
    sandbox::ThemeCode code(sandbox::ThemePhase::Drawing);
    if (!script::CallVoid(m_luaState, m_backgroundHook->function, "game_BackgroundDraw", &m_drawReported)) {
        delete m_backgroundHook;
        m_backgroundHook = nullptr;
    }
}

void StartThemes() {
    g_bRandomTheme = settings::ReadInt(settings::Id::RandomTheme) != 0;
    CThemeManager::GetInstance();
}

bool LoadStartTheme() {
    CThemeManager* manager = CThemeManager::GetInstance();
    if (!g_bRandomTheme) g_CurrentThemeName = settings::ReadText(settings::Id::Theme);
    manager->ActOnLastRun();
    const std::string folder = manager->FolderOf(g_CurrentThemeName);
    if (folder.empty() || !manager->IsLeftOut(folder)) return manager->LoadTheme(g_CurrentThemeName, false);
    const std::string fallback = manager->DefaultThemeName();
    if (fallback.empty() || manager->IsLeftOut(manager->FolderOf(fallback))) {
        // This start only: the next one loads it again.
        g_Log.PrintBold("red", "no theme is loaded this start");
        return false;
    }
    g_CurrentThemeName = fallback;
    return manager->LoadTheme(g_CurrentThemeName, false);
}

bool DrawThemeBackground() {
    CThemeManager* manager = CThemeManager::GetInstancePtr();
    if (!manager) return false;
    manager->DrawBackground();
    return manager->HasBackground();
}

void DeleteThemeManager() { delete CThemeManager::GetInstancePtr(); }
