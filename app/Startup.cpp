/*
 * Starts the application in order: repairs the settings, runs the preloader, reads the settings
 * and scripts, creates the graphics engine, then loads fonts, textures, sounds, themes, menus and
 * high scores while a loading screen counts resources. A step that cannot go on returns through
 * FailStart, which shows a box, marks the start failed and closes the script state. The count of
 * resources loaded is written back, so the next start has a total for its loading screen. WinMain
 * runs the message loop only after a successful start.
 */
#include "app/Startup.h"

#include <psapi.h>
#include <wingdi.h>
#include <winuser.h>

#include "app/GameFlow.h"
#include "app/MenuPages.h"
#include "app/Highscores.h"
#include "app/LoadingScreen.h"
#include "app/MainLoop.h"
#include "app/MenuManager.h"
#include "app/WindowProc.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundEngine.h"
#include "engine/Font.h"
#include "engine/FontManager.h"
#include "engine/GraphicsEngine.h"
#include "engine/Ini.h"
#include "engine/Loading.h"
#include "engine/Log.h"
#include "engine/MeshManager.h"
#include "engine/Script.h"
#include "engine/Settings.h"
#include "engine/ShaderManager.h"
#include "engine/TextureManager.h"
#include "game/GameActions.h"
#include "game/GameLoop.h"
#include "game/GameMode.h"
#include "game/GameSettings.h"
#include "launcher/ConfigRepair.h"
#include "launcher/LauncherHooks.h"
#include "launcher/Preloader.h"
#include "app/ThemeManager.h"

std::string g_VersionText;
std::string g_WindowTitle;
lua_State* g_LuaState = nullptr;
CFont* g_SystemFont = nullptr;
CTextureEntry* g_IntroTexture = nullptr;
CAnimatedSprite g_LoadingSprite;
bool g_bLoadingScreen = false;
DWORD g_GameOverSound = 0;

namespace {

const char kScriptsBox[] = "Couldn't read the game scripts.\n See log.html for detail.";

// Cleared at the beginning of each StartApplication and read through StartupFailed.
bool g_StartupFailed = false;

// A start that cannot go on: the player is told why, the log has the details.
bool FailStart(const char* box) {
    // Returns false so callers can return its result directly.
    MessageBoxA(nullptr, box, "Error !", MB_OK | MB_ICONERROR);
    g_StartupFailed = true;
    sandbox::CloseState(g_LuaState);
    return false;
}

void OpenOnlineScores() { CHighscores::GetInstance()->GotoOnlineScores(); }

void DrawClearedFrame(const char* text) {
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    // Nothing is drawn when the frame cannot begin. The text is skipped while no font is loaded,
    // as on the first call.
    if (!engine->BeginFrame(true)) return;
    if (text && g_TexturedFont) g_TexturedFont->DrawText(0.5f, 0.5f, 0.05f, 0.05f, 0xFFFFFFFF, text, CFont::kCentered, 0.0f);
    engine->EndFrame();
}

void StartUserPlaylist() {
    CSoundEngine* sound = CSoundEngine::GetInstance();
    // The player is made and started while the audio path is ".". The path is then set back to the
    // game's audio folder.
    sound->SetAudioPath(".");
    CMusicPlayer* player = new CMusicPlayer("playlist.ini");
    sound->SetMusicPlayer(player);
    player->LoadPlaylist();
    player->Play();
    sound->SetAudioPath("data\\audio");
}

}  // namespace

bool StartupFailed() { return g_StartupFailed; }

bool StartApplication(HINSTANCE instance) {
    g_StartupFailed = false;
    SetOnlineScoresHook(OpenOnlineScores);
    std::string settingsProblem;
    if (!RepairConfig(&settingsProblem))
        return FailStart(("Couldn't use the settings: " + settingsProblem + ".\n See log.html for detail.").c_str());
    // A failed preloader returns false without a box and without marking the start failed.
    if (!RunPreloader(instance)) return false;

    g_bLoadingScreen = false;
    CGeneralParameters params;
    g_VersionText = settings::ReadText(settings::Id::Version);
    g_WindowTitle = settings::ReadText(settings::Id::Title);
    params.m_Caption = g_WindowTitle.c_str();
    params.m_IconId = 113;
    params.m_WndProc = WndProc;
    params.m_Instance = instance;
    params.m_Width = settings::ReadInt(settings::Id::ScreenW);
    params.m_Height = settings::ReadInt(settings::Id::ScreenH);
    // A stored full-screen value of 0 means windowed.
    params.m_Windowed = settings::ReadInt(settings::Id::Fullscreen) == 0;
    params.m_Bits = settings::ReadInt(settings::Id::Bits);
    params.m_UpdateCallback = UpdateFrame;
    params.m_FixedStep = 0.025f;

    if (!gameloop::ReadScripts(&g_LuaState)) return FailStart(kScriptsBox);
    g_Difficulty = settings::ReadInt(settings::Id::Difficulty);
    g_GameType = settings::ReadInt(settings::Id::GameType);
    g_FrameType = settings::ReadInt(settings::Id::FrameType);
    g_FrameOpacity = settings::ReadFloat(settings::Id::FrameOpacity);
    g_bUserPlaylist = ReadIniInt("playlist.ini", "playlist", "num") != 0;
    g_FrameDetails = settings::ReadInt(settings::Id::FrameDetails);
    g_BlocksDetails = settings::ReadInt(settings::Id::BlocksDetails);
    g_CurrentScheme = g_DefaultScheme;

    InstallMenuManagerHooks();
    SetLoadingScreenProc(DrawLoadingScreen);
    InstallShellHooks();
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    if (!engine->SetGeneralParameters(&params))
        return FailStart("Couldn't initialize graphics engine.\n See log.html for detail.");
    // The engine stays paused through the loading and resumes near the end.
    engine->Pause();
    DrawClearedFrame(nullptr);

    CMeshManager::GetInstance()->SetMeshPath("data\\meshes");
    CFontManager* fonts = CFontManager::GetInstance();
    fonts->SetFontsPath("data\\fonts");
    CTextureManager* textures = CTextureManager::GetInstance();
    textures->SetTexturePath("data\\textures");
    // The font must load before the first text frame, which follows at once.
    if (!gameloop::LoadTexturedFont()) return FailStart("Couldn't load the font font.png.\n See log.html for detail.");
    DrawClearedFrame("Loading ... ");
    CShaderManager* shaders = CShaderManager::GetInstance();
    shaders->SetVertexShadersPath("data\\vertex_shaders");
    shaders->SetPixelShadersPath("data\\pixel_shaders");
    // The font file is registered only for AddFont and removed again right after.
    AddFontResourceA("data\\fonts\\aero.ttf");
    fonts->AddFont(&g_SystemFont, "Aero", 100, 0, true);
    RemoveFontResourceA("data\\fonts\\aero.ttf");
    textures->GetTexture(&g_IntroTexture, "intro.jpg", false, false, 0.0f);
    g_LoadingSprite.LoadSheet("time_rule.dds", 10, 71, 50, 50);
    g_LoadingSprite.SetColor(1.0f, 1.0f, 1.0f);
    g_LoadingSprite.SetAlpha(1.0f);
    g_LoadingSprite.SetScale(1.0f);
    g_LoadingSprite.SetPosition(0.95f, 0.95f);
    g_LoadingSprite.StopAnimation();

    // The count stored by the previous start is the expected total for this start's loading
    // progress.
    g_ResCount = settings::ReadInt(settings::Id::ResCount);
    g_bLoadingScreen = true;
    g_LoadedResources = 0;
    LoadingProgressStep();
    // Made once so the first block drawn later does not stall; nothing reads it here.
    CTextureEntry* normalizationCube = nullptr;
    textures->CreateNormalizationCubeTexture(&normalizationCube);

    CSoundEngine* sound = CSoundEngine::GetInstance();
    sound->Start();
    sound->SetAudioPath("data\\audio");
    // The theme manager is created before the menus and long before LoadStartTheme uses it.
    StartThemes();
    CMenuManager* menus = CMenuManager::GetInstance();
    menus->m_moveSound = sound->LoadSound("menu_move.wav");
    menus->m_clickSound = sound->LoadSound("menu_click.wav");
    menus->m_changeSound = sound->LoadSound("menu_change.wav");
    gameloop::CreateGameObjects();
    BindGameActions();
    BuildMenus();
    CHighscores::GetInstance()->Load();
    LoadStartTheme();
    if (g_bUserPlaylist) StartUserPlaylist();
    // The theme hands the audio folder back as the program folder; the game's sounds are not there.
    sound->SetAudioPath("data\\audio");
    g_GameOverSound = sound->LoadSound("gameover.wav");

    engine->Resume();
    // This start's count is stored for the next one. Loaded is then set equal to the total for the
    // last progress step.
    settings::WriteInt(settings::Id::ResCount, g_LoadedResources);
    g_LoadedResources = g_ResCount;
    LoadingProgressStep();
    g_bLoadingScreen = false;
    // The intro texture serves only the loading screen and is freed once loading ends.
    textures->RemoveTexture(g_IntroTexture);
    g_IntroTexture = nullptr;
    // What the start decoded and let go of is not needed again.
    EmptyWorkingSet(GetCurrentProcess());
    return true;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (StartApplication(instance)) RunMessageLoop();
    // The script state is closed whether or not the start succeeded, and 0 is returned either way.
    sandbox::CloseState(g_LuaState);
    return 0;
}
