/*
 * Drives the shell side of a game's life. StartGame sets the field-appearing state, resets the
 * game objects and starts the field's appear animation; NewGameFromScript then hands the Lua state
 * to the game loop. ShowGameOver sets the disappearing state, sends two top-band messages with a
 * sound and starts the field's disappear animation. InstallShellHooks in MainLoop wires the last
 * two to the game loop's field-appeared and game-over events. GameScriptsReady is the check made
 * before a game may start, and the name-entry globals are read by the frame drawing.
 */
#include "app/GameFlow.h"

#include "app/Startup.h"
#include "audio/SoundEngine.h"
#include "engine/GraphicsEngine.h"
#include "engine/Log.h"
#include "game/AnimatedObjectList.h"
#include "game/FigureGenerator.h"
#include "game/FloatingMessage.h"
#include "game/GameField.h"
#include "game/GameLoop.h"
#include "game/GameMode.h"
#include "game/GameSettings.h"
#include "game/Hud.h"
#include "game/VarFrame.h"

// Name-entry state read by NameEntryText: g_NameBlinkStart is kept in doubled engine time, and
// g_NameBlinkOn is 0 while the underscore cursor is shown.
bool g_bNameEntry = false;
int g_NameEntryPlace = 0;
char g_EnteredName[256] = {};
float g_NameBlinkStart = 0.0f;
int g_NameBlinkOn = 0;

void StartTopBandMessage(const char* text, float size, const D3DXCOLOR& textColor, float traceDensity, float fromX,
                         float holdX, float toX) {
    CFloatingMessage::Params p;
    p.font = g_TexturedFont;
    p.charWidth = p.charHeight = size;
    p.textColor = textColor;
    p.currentColor = D3DXCOLOR(0.0f, 0.7f, 1.0f, 1.0f);
    p.traceDensity = traceDensity;
    p.traceLife = 0.3f;
    p.text = text;
    // Alpha goes 0, 1, 0 across the three keys while the colour stays white, so the text is
    // transparent at its first and last keys and opaque at the middle one; all three keys share y
    // 0.06.
    p.k0 = D3DXCOLOR(1, 1, 1, 0);
    p.k1 = D3DXCOLOR(1, 1, 1, 1);
    p.k2 = D3DXCOLOR(1, 1, 1, 0);
    p.p0 = D3DXVECTOR2(fromX, 0.06f);
    p.p1 = D3DXVECTOR2(holdX, 0.06f);
    p.p2 = D3DXVECTOR2(toX, 0.06f);
    p.t0 = 1.0f;
    p.t1 = 3.0f;
    p.t2 = 1.0f;
    CFloatingMessage* message = new CFloatingMessage();
    message->Start(p);
    CAnimatedObjectList::GetInstance()->Add(message);
}

bool GameScriptsReady() {
    CGameField* field = CGameField::GetInstance();
    // Picks the first script that has not run, in the order field, field animation, figure; null
    // means all three ran.
    const std::string* unread = !field->FieldScriptRan()                          ? &g_FieldScriptPath
                                : !field->AnimScriptRan()                         ? &g_FieldAnimScriptPath
                                : !CFigureGenerator::GetInstance()->scriptRan ? &g_FigureScriptPath
                                                                                  : nullptr;
    if (!unread) return true;
    // Without it the field stays empty or no figure comes: the game would be over at once.
    g_Log.PrintBold("red", "Error, no game can start: the script %s could not be read", unread->c_str());
    const std::string text = "Couldn't read the game script " + *unread + ".\n See log.html for detail.";
    MessageBoxA(CGraphicsEngine::GetInstance()->GetWindow(), text.c_str(), "Error !", MB_OK | MB_ICONERROR);
    return false;
}

void StartGame() {
    CGameMode* mode = CGameMode::GetInstance();
    mode->gameState = CGameMode::kFieldAppearing;
    mode->mode = CGameMode::kNoGame;
    gameloop::ResetGameObjects();
    CGameField::GetInstance()->AppearStart();
}

void NewGameFromScript() {
    gameloop::NewGame(g_LuaState);
}

void ShowGameOver() {
    CGameMode* mode = CGameMode::GetInstance();
    mode->gameState = CGameMode::kFieldDisappearing;
    mode->mode = CGameMode::kNoGame;
    const D3DXCOLOR light(1.0f, 0.95f, 1.0f, 1.0f);
    // The two words enter from opposite edges, 0 and 1, and are held at x 0.37 and 0.51.
    StartTopBandMessage("Game", 0.09f, light, 400.0f, 0.0f, 0.37f, 1.0f);
    StartTopBandMessage("over", 0.09f, light, 400.0f, 1.0f, 0.51f, 0.0f);
    CSoundEngine::GetInstance()->PlaySoundScaled(g_GameOverSound, 1.0f, kGameSound);
    CGameField::GetInstance()->DisappearStart();
}
