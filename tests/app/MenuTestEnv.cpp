/*
 * Builds the environment each menu test runs in: a temporary game folder that links the built
 * game's data and sound library, a fake platform, an engine started at a fixed step and a menu
 * manager given a test font and three sounds. The engine calls StepEnv on each step, and StepEnv
 * forwards it through g_Env to the live environment's OnStep. Tests move time with Advance, drive
 * the pointer with Mouse and count sounds with Played. TearDown undoes SetUp's work roughly in
 * reverse, dropping g_Env first.
 */
#include "tests/app/MenuTestEnv.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include <gamefieldhooks.h>
#include <varframehooks.h>

#include "app/Highscores.h"
#include "app/MousePointer.h"
#include "app/ThemeManager.h"
#include "audio/SoundEngine.h"
#include "engine/Font.h"
#include "engine/FontManager.h"
#include "engine/GlyphRect.h"
#include "engine/MenuHooks.h"
#include "engine/Mouse.h"
#include "game/GameLoop.h"
#include "game/GameMode.h"

namespace menutest {

namespace {
// Set in SetUp before the engine is built and cleared first in TearDown; while it is null, StepEnv
// does nothing, so a step outside a test reaches no environment.
MenuEnv* g_Env = nullptr;
void StepEnv() {
    if (g_Env) g_Env->RunStep();
}
}  // namespace

void MenuEnv::RunStep() { OnStep(); }

void MenuEnv::SetUp() {
    // The GL backend needs a display; without DISPLAY the test is skipped rather than failed.
    if (Backend() == d3d9hooks::Backend::GL && !getenv("DISPLAY")) KOLVAR_SKIP_WITHOUT_GL() << "no display";
    const char* game = getenv("KOLVAR_GAME_DIR");
    ASSERT_TRUE(game);
    // symlink returns 0 on success, so a missing game folder or an existing link name stops set-up
    // here.
    ASSERT_EQ(symlink((std::string(game) + "/data").c_str(), m_dir.file("data").c_str()), 0);
    ASSERT_EQ(symlink((std::string(game) + "/sound.so").c_str(), m_dir.file("sound.so").c_str()), 0);
    testutil::WriteFile(m_dir.file("config.ini"),
                        "[sound]\r\nbackground_volume=0.5\r\ngame_volume=0.5\r\nmusic_volume=0.5\r\n");
    m_cwd.reset(new testutil::ScopedCwd(m_dir.path()));

    // The platform must exist before the hooks are rearmed and the engine is built, and it is
    // reset only after the engine is gone.
    m_platform.emplace(Backend(), true);
    // Each test's game is a new process's: the field and frame build themselves again.
    gamefieldhooks::RearmConstruction();
    varframehooks::RearmConstruction();
    BeforeEngine();
    InstallMenuManagerHooks();

    // Assigned before the engine exists so that any step the engine runs reaches this
    // environment's OnStep.
    g_Env = this;
    m_engine.emplace(enginescope::Options{"Kolvar menu test", 1024, 768, StepEnv, true, Step()});
    ASSERT_TRUE(m_engine->Ok());
    // Tracked singletons are destroyed along with m_engine in TearDown.
    m_engine->Singletons().Track<CMousePointer>();
    m_engine->Singletons().Track<CHighscores>();
    m_engine->Singletons().Track<CThemeManager>();
    m_manager = CMenuManager::GetInstancePtr();
    ASSERT_NE(m_manager, nullptr);

    ASSERT_TRUE(CFontManager::GetInstance()->AddFont(&m_font, "font.png", 0, 0, false));
    AddFontGlyphs(m_font);
    CSoundEngine* sound = CSoundEngine::GetInstance();
    m_manager->m_moveSound = sound->LoadSound(kMove);
    m_manager->m_clickSound = sound->LoadSound(kClick);
    m_manager->m_changeSound = sound->LoadSound(kChange);
    m_sounds.reset(new CSoundTestView());
    CGameMode::GetInstance()->menuState = CGameMode::kMenuOpen;
    // Drops anything played during set-up, so Played counts start from zero for the test.
    ClearSounds();
}

void MenuEnv::TearDown() {
    // The engine teardown below runs after g_Env is cleared, so no step can call into an
    // environment that is being torn down.
    g_Env = nullptr;
    m_sounds.reset();
    gameloop::DeleteGamePlay();
    m_engine.reset();  // themes, the table, the pointer, the sound and graphics engines
    SetMenuManagerHooks(nullptr, nullptr);
    m_platform.reset();
    m_cwd.reset();
}

void MenuEnv::Advance(float seconds) {
    // Rounds to whole steps; with a 0.025 s step, Advance(0.1) runs 4 ticks of 25,000,000 ns each,
    // and anything under half a step runs none.
    const int steps = static_cast<int>(std::lround(seconds / Step()));
    for (int i = 0; i < steps; ++i) {
        platform::AdvanceFakeClock(static_cast<int64_t>(std::llround(Step() * 1e9)));
        CGraphicsEngine::GetInstance()->Tick();
    }
}

int MenuEnv::Played(const char* name) const {
    int n = 0;
    // Counts only exact name matches, so a sound played twice counts 2.
    for (const std::string& s : m_sounds->Played()) n += s == name;
    return n;
}

void MenuEnv::ClearSounds() { m_sounds->Clear(); }

void MenuEnv::Mouse(float x, float y, bool left) {
    CMouse* mouse = CMouse::GetInstance();
    // The 0.001 sensitivity offsets the ×1000 scaling below, which keeps fractions in the integer
    // motion: a move from x 100 to 150.5 injects 50500.
    mouse->SetSensitivity(0.001f);
    platform::InjectMouseMotion(static_cast<int32_t>(std::lround((x - mouse->GetX()) * 1000.0f)),
                                static_cast<int32_t>(std::lround((y - mouse->GetY()) * 1000.0f)));
    // Button 0 is set to the given state on every call, so a call with left false releases a held
    // button.
    platform::InjectMouseButton(0, left);
    // Update takes in the motion and button state injected just above.
    mouse->Update();
}

MenuTextStyle MenuEnv::Style(float x, float y, float size, uint32_t flags) const {
    return MenuTextStyle{m_font, x, y, size, size, 0.0f, 0xF0F0F0F0u, flags};
}

}  // namespace menutest
