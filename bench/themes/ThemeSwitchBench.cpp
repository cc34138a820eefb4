// bench_themes [rounds]: what a theme switch costs the main thread, for each
// shipped theme: the load (the theme before it unloaded, the script run, its
// pictures, sounds and music made) and the first frame that draws it. Thread
// CPU time, so on a busy machine the waits for a core do not count; the minor
// page faults of the same thread are given beside it. The themes take turns,
// so every switch really changes the theme. GL unless KOLVAR_D3D says otherwise.
// bench_themes texels: instead, a checksum of every level of the texture made
// from each shipped picture as the game makes it (by the texture manager's
// defaults, and as a theme's script asks), to set two builds side by side.
#include <d3d9hooks.h>
#include <d3dx9tex.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/MenuManager.h"
#include "app/ThemeManager.h"
#include "audio/SoundEngine.h"
#include "common/BenchCommon.h"
#include "engine/GraphicsEngine.h"
#include "support/EngineScope.h"

namespace {

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long ThreadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct Samples {
    std::vector<double> load, withFrame, faults;
};

void DrawOneFrame(CGraphicsEngine* engine, CThemeManager* themes) {
    engine->Tick();
    if (!engine->BeginFrame(false)) return;
    themes->DrawBackground();
    engine->EndFrame();
}

uint32_t Crc(uint32_t c, const uint8_t* bytes, size_t count) {
    c = ~c;
    for (size_t i = 0; i < count; ++i) {
        c ^= bytes[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Every level's texels, row by row.
uint32_t TextureCrc(IDirect3DTexture9* texture) {
    uint32_t crc = 0;
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        if (FAILED(texture->GetLevelDesc(level, &desc)) ||
            FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            return 0;
        const size_t row = size_t(desc.Width) * (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8 ? 4 : 2);
        for (UINT y = 0; y < desc.Height; ++y)
            crc = Crc(crc, static_cast<const uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y, row);
        texture->UnlockRect(level);
    }
    return crc;
}

int PrintTexels(IDirect3DDevice9* device) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* folder : {"data/textures", "themes"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(folder), fs::directory_options::follow_directory_symlink)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".png" || ext == ".jpg" || ext == ".bmp" || ext == ".tga" || ext == ".dds")
                files.push_back(entry.path().string());
        }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const struct {
            UINT side, levels;
            DWORD filter;
        } ways[] = {{D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FILTER_TRIANGLE}, {0, 1, D3DX_FILTER_LINEAR}};
        printf("%s", file.c_str());
        for (const auto& way : ways) {
            IDirect3DTexture9* texture = nullptr;
            if (FAILED(D3DXCreateTextureFromFileExA(device, file.c_str(), way.side, way.side, way.levels, 0,
                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, way.filter, way.filter, 0,
                                                    nullptr, nullptr, &texture))) {
                printf(" failed");
                continue;
            }
            printf(" %08x", TextureCrc(texture));
            texture->Release();
        }
        printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool texels = argc > 1 && !strcmp(argv[1], "texels");
    const int rounds = argc > 1 && !texels ? std::max(1, atoi(argv[1])) : 25;
    bench::GameFolder folder;
    if (!folder.Ok()) return 1;
    InstallMenuManagerHooks();
    enginescope::EngineScope* scope = bench::StartEngine("bench_themes", nullptr);
    if (!scope) return 1;
    scope->Singletons().Track<CThemeManager>();
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    if (texels) {
        const int result = PrintTexels(engine->GetDevice());
        bench::StopEngine();
        return result;
    }
    CSoundEngine::GetInstance()->Start();
    CThemeManager* themes = CThemeManager::GetInstance();
    std::vector<std::string> names;
    for (const auto& theme : themes->m_themeFolders) names.push_back(theme.first);
    if (names.size() < 2) {
        fprintf(stderr, "bench_themes: fewer than two themes installed\n");
        return 1;
    }
    // Warm-up: the first load of each reads its files from disk and links its programs.
    for (const std::string& name : names) {
        themes->LoadTheme(name, false);
        DrawOneFrame(engine, themes);
    }
    std::map<std::string, Samples> samples;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& name : names) {
            const long faults = ThreadMinorFaults();
            const double start = ThreadCpuMs();
            const bool ok = themes->LoadTheme(name, false);
            const double loaded = ThreadCpuMs();
            DrawOneFrame(engine, themes);
            const double drawn = ThreadCpuMs();
            if (!ok) continue;
            Samples& s = samples[name];
            s.load.push_back(loaded - start);
            s.withFrame.push_back(drawn - start);
            s.faults.push_back(double(ThreadMinorFaults() - faults));
        }
    }
    bench::PrintMachineLoad();
    printf("bench_themes: %d switches to each theme, main-thread CPU, %s device\n", rounds,
           d3d9hooks::ActiveBackend() == d3d9hooks::Backend::Null ? "null" : "GL");
    for (const std::string& name : names) {
        const Samples& s = samples[name];
        const bench::Figures load = bench::Summarise(s.load), whole = bench::Summarise(s.withFrame),
                             faults = bench::Summarise(s.faults);
        printf("  \"%s\": load %.2f ms median (p95 %.2f), with its first frame %.2f ms median (p95 %.2f), "
               "%.0f minor page faults median, over %zu\n",
               name.c_str(), load.median, load.p95, whole.median, whole.p95, faults.median, load.count);
    }
    themes->UnloadTheme();
    bench::StopEngine();
    return 0;
}
