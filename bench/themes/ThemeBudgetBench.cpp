// What a theme's calls cost against the sandbox's bounds (run under Xvfb, see
// common/BenchCommon.h): the CPU time of each load and of each draw's script
// code and of the game's own work for it, the CPU clock's reads a draw makes,
// and whether the background is kept. The themes: the shipped ones; a heavy
// one (30 pictures of 2048 x 2048 and 20 sounds of 10 s, loaded at its
// init); and snowfalls of 1,000, 2,000 and 3,000 flakes, each a sprite moved
// with vector arithmetic and drawn every frame. "busy" runs six busy loops
// beside it, as a loaded machine.
//   bench_theme_budget [frames] [busy]
#include <platform.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ThemeManager.h"
#include "audio/SoundEngine.h"
#include "common/BenchCommon.h"
#include "engine/EngineTimer.h"
#include "engine/GraphicsEngine.h"
#include "engine/Script.h"
#include "sandboxhooks.h"
#include "support/EngineScope.h"

namespace fs = std::filesystem;

namespace {

// Only the calling thread's CPU time, so waits for a core and other threads are left out: 2 s and
// 500,000,000 ns give 2500 ms.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Binary, so the "\r\n" line ends reach the file unchanged; the temporary stream is flushed and
// closed at the end of the statement.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void MakeTheme(const fs::path& folder, const std::string& name, const std::string& script) {
    fs::create_directories(folder);
    WriteText(folder / "info.ini", "[general]\r\nname=" + name + "\r\n");
    WriteText(folder / "script.txt", script);
}

// The only % directive is in "local count = %d", filled by MakeSnow; a flake past y 1 restarts at
// a random x just above 0, so every flake keeps falling.
const char* const kSnow = R"(-- Snowfall: flakes drifting down in a wind, each a sprite moved by vector arithmetic.
local count = %d
local flakes = {}
function game_BackgroundInit()
  local texture = ext_LoadTexture("flake.png")
  for i = 1, count do
    local sprite = ext_newSprite()
    sprite.texture = texture
    sprite.scale_x, sprite.scale_y = 0.5, 0.5
    sprite.color_red, sprite.color_green, sprite.color_blue, sprite.color_alpha = 1, 1, 1, 0.8
    flakes[i] = {sprite = sprite, at = D3DXVECTOR2(math.random(), math.random()),
                 fall = D3DXVECTOR2((math.random() - 0.5) * 0.02, 0.05 + 0.1 * math.random())}
  end
end
function game_BackgroundDraw()
  local step = ext_GetDeltaTime()
  local wind = D3DXVECTOR2(0.03 * ext_sin(ext_GetCurrentTime() * 0.5), 0)
  for i = 1, count do
    local f = flakes[i]
    f.at = f.at + (f.fall + wind) * step
    if f.at.y > 1 then f.at = D3DXVECTOR2(math.random(), -0.02) end
    local sprite = f.sprite
    sprite.x = f.at.x
    sprite.y = f.at.y
    sprite:Draw()
  end
end
)";

// Each snowfall gets its own folder, snow1000 and so on, with its count filled into the script and
// a 16 x 16 white disc as flake.png.
void MakeSnow(const fs::path& themes, int flakes) {
    const fs::path folder = themes / ("snow" + std::to_string(flakes));
    char script[2048];
    snprintf(script, sizeof script, kSnow, flakes);
    MakeTheme(folder, "Snow " + std::to_string(flakes), script);
    std::vector<unsigned char> disc(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Distances are from the centre 7.5, 7.5, so the disc is symmetric: pixel 7, 1 gives
            // 0.25 + 42.25 = 42.5 < 56 and is opaque, while 7, 0 gives 56.5 and the corner 0, 0
            // gives 112.5, both clear.
            const float dx = x - 7.5f, dy = y - 7.5f;
            unsigned char* p = &disc[size_t(y * 16 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = dx * dx + dy * dy < 56 ? 255 : 0;
        }
    stbi_write_png((folder / "flake.png").c_str(), 16, 16, 4, disc.data(), 16 * 4);
}

// 30 pictures of 2048 x 2048 (a gradient under noise, so the decoder works
// for each) and 20 sounds of 10 s, 44.1 kHz stereo: copies, so each is read.
void MakeHeavy(const fs::path& themes) {
    const fs::path folder = themes / "heavy";
    // Every load is in the theme's init and its draw does nothing, so this theme weighs on the
    // load alone.
    std::string script = "function game_BackgroundInit()\n";
    for (int i = 0; i < 30; ++i) script += "  ext_LoadTexture('pic" + std::to_string(i) + ".png')\n";
    for (int i = 0; i < 20; ++i) script += "  ext_LoadSound('sound" + std::to_string(i) + ".wav')\n";
    MakeTheme(folder, "Heavy", script + "end\nfunction game_BackgroundDraw() end\n");
    const int side = 2048;
    std::vector<unsigned char> picture(size_t(side) * side * 4);
    unsigned seed = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            const unsigned noise = (seed >> 16) & 31;
            unsigned char* p = &picture[(size_t(y) * side + x) * 4];
            // Channels wrap at 256: at x = 2047 with noise 31, 255 + 31 = 286 is stored as 30.
            p[0] = static_cast<unsigned char>(x / 8 + noise);
            p[1] = static_cast<unsigned char>(y / 8 + noise);
            p[2] = static_cast<unsigned char>((x + y) / 16);
            p[3] = 255;
        }
    stbi_write_png((folder / "pic0.png").c_str(), side, side, 4, picture.data(), side * 4);
    for (int i = 1; i < 30; ++i) fs::copy_file(folder / "pic0.png", folder / ("pic" + std::to_string(i) + ".png"));
    // 441,000 frames of two 16-bit samples make 1,764,000 data bytes; the RIFF size adds the 36
    // header bytes that follow it.
    const uint32_t rate = 44100, frames = rate * 10, bytes = frames * 4;
    std::string wav = "RIFF";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 255); };
    auto u16 = [&](uint16_t v) { wav += char(v & 255), wav += char(v >> 8); };
    u32(36 + bytes);
    wav += "WAVEfmt ";
    // The fmt chunk, little-endian: 16 bytes long, PCM format 1, 2 channels, the rate, rate * 4
    // bytes a second, 4 bytes a frame, 16 bits a sample.
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    wav += "data";
    u32(bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        // The sign flips every 100 frames, a square wave of period 200 frames, 220.5 Hz at 44.1
        // kHz, at amplitude 8000.
        const int16_t v = static_cast<int16_t>(8000 * ((i / 100) % 2 ? 1 : -1));
        u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v));
    }
    for (int i = 0; i < 20; ++i) WriteText(folder / ("sound" + std::to_string(i) + ".wav"), wav);
}

// Six loops that never wait, as other programs on a loaded machine.
std::vector<pid_t> StartBusyLoops() {
    std::vector<pid_t> loops;
    for (int i = 0; i < 6; ++i) {
        // A child never leaves its loop and so never returns; volatile keeps the empty loop from
        // being dropped. A failed fork (-1) is not recorded, so fewer than six may run.
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long turns = 0;
            for (;;) turns = turns + 1;
        }
        if (pid > 0) loops.push_back(pid);
    }
    return loops;
}

void StopBusyLoops(const std::vector<pid_t>& loops) {
    // All are killed before any is waited for, so they end together; waitpid reaps each so none is
    // left a zombie. An empty list does nothing.
    for (pid_t pid : loops) kill(pid, SIGKILL);
    for (pid_t pid : loops) waitpid(pid, nullptr, 0);
}

// The log's last script error, as the player would read it.
std::string LastScriptError() {
    // Read from the current folder; with no file or no matching line the result is empty, and the
    // last match wins, so it is the newest error.
    std::ifstream log("log.html", std::ios::binary);
    std::string line, last;
    while (std::getline(log, line))
        if (line.find("Script error") != std::string::npos) last = line;
    return last;
}

// Times the load in thread CPU, then draws up to frames + 10 frames while the background lasts,
// the first 10 untimed. A failed load returns without printing.
void RunTheme(CThemeManager* themes, const std::string& name, int frames) {
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    const double before = ThreadCpuMs();
    if (!themes->LoadTheme(name, false)) return;
    const double loadMs = ThreadCpuMs() - before;
    lua_State* L = themes->GetState();
    printf("theme \"%s\": load %.1f ms of main-thread CPU; its init %.1f ms in script code, %.1f ms in host work "
           "(bound %.0f s)%s\n",
           name.c_str(), loadMs, sandbox::SecondsSpent(L) * 1e3, sandbox::HostSecondsSpent(L) * 1e3,
           sandbox::kThemeLoadHostSeconds, themes->HasBackground() ? "" : " [no background]");
    std::vector<double> scriptMs, hostMs, reads;
    int dropped = 0, overBudget = 0, overFive = 0;
    for (int i = 0; i < frames + 10 && themes->HasBackground(); ++i) {
        platform::AdvanceFakeClock(16666667LL);
        engine->Tick();
        if (!engine->BeginFrame(false)) continue;
        // The counter is read just before and after DrawBackground, so reads made by Tick or
        // EndFrame are left out.
        const uint64_t read = sandboxhooks::CpuClockReads();
        themes->DrawBackground();
        const double took = sandbox::SecondsSpent(L);
        reads.push_back(double(sandboxhooks::CpuClockReads() - read));
        engine->EndFrame();
        if (!themes->HasBackground()) {
            // dropped is the 1-based frame number; a drop in warm-up is still reported, and the
            // loop then ends on its condition.
            dropped = i + 1;
            printf("  dropped at frame %d, its script code %.3f ms, its host work %.3f ms: %s\n", dropped, took * 1e3,
                   sandbox::HostSecondsSpent(L) * 1e3, LastScriptError().c_str());
        }
        if (i < 10) continue;  // warm-up: first uploads and program links
        scriptMs.push_back(took * 1e3);
        hostMs.push_back(sandbox::HostSecondsSpent(L) * 1e3);
        // took and the budget are both in seconds, and a bool adds 0 or 1: were the budget 2 ms, a
        // draw of 11 ms would count in both.
        overBudget += took > sandbox::kThemeDrawBudget;
        overFive += took > 5 * sandbox::kThemeDrawBudget;
    }
    // The 10 warm-up frames are left out of scriptMs and hostMs, but reads holds every drawn
    // frame.
    const bench::Figures s = bench::Summarise(scriptMs), h = bench::Summarise(hostMs), r = bench::Summarise(reads);
    printf("  draw, script code: p50 %.3f, p95 %.3f, p99 %.3f, max %.3f ms; frames over the budget of %.0f ms: %d "
           "(over five budgets: %d)\n",
           s.median, s.p95, s.p99, s.max, sandbox::kThemeDrawBudget * 1e3, overBudget, overFive);
    printf("  draw, host work: p50 %.3f, p95 %.3f, max %.3f ms (bound %.0f ms); CPU clock reads a draw: p50 %.0f, "
           "max %.0f\n",
           h.median, h.p95, h.max, sandbox::kThemeDrawHostSeconds * 1e3, r.median, r.max);
    if (!dropped) printf("  background kept through %zu timed frames\n", scriptMs.size());
    themes->UnloadTheme();
}

}  // namespace

int main(int argc, char** argv) {
    // A count that is not a number reads as 0 and is raised to 1; without one, 300.
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const bool busy = argc > 2 && !strcmp(argv[2], "busy");
    bench::GameFolder folder;
    if (!folder.Ok()) return 1;
    // The shipped themes by link beside the ones made here.
    const fs::path themes = fs::path(folder.Path()) / "themes";
    // themes must be a symbolic link, or read_symlink throws; it becomes a real folder with one
    // link for each shipped theme, so the themes made below sit beside them, not inside the
    // shipped folder.
    const fs::path shipped = fs::read_symlink(themes);
    fs::remove(themes);
    fs::create_directory(themes);
    for (const auto& entry : fs::directory_iterator(shipped))
        fs::create_directory_symlink(entry.path(), themes / entry.path().filename());
    for (int flakes : {1000, 2000, 3000}) MakeSnow(themes, flakes);
    MakeHeavy(themes);

    bench::PrintMachineLoad();
    const std::vector<pid_t> loops = busy ? StartBusyLoops() : std::vector<pid_t>();
    if (busy) printf("six busy loops beside the game\n");
    platform::SetFakeClock(true, 1000000000LL);
    EngineTimerRestart();
    enginescope::EngineScope* scope = bench::StartEngine("bench_theme_budget", nullptr);
    if (!scope) {
        // The busy loops are stopped on this early return too, or they would outlive the run.
        StopBusyLoops(loops);
        return 1;
    }
    scope->Singletons().Track<CThemeManager>();
    CSoundEngine::GetInstance()->Start();
    CThemeManager* manager = CThemeManager::GetInstance();
    // "Night Sky" and "Simple" come through the links; the other four are the themes made above,
    // asked for by the names written to their info.ini.
    for (const char* name : {"Night Sky", "Simple", "Heavy", "Snow 1000", "Snow 2000", "Snow 3000"})
        RunTheme(manager, name, frames);
    bench::StopEngine();
    platform::SetFakeClock(false);
    StopBusyLoops(loops);
    bench::PrintMachineLoad();
    return 0;
}
