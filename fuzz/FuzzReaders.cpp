// libFuzzer entry points for the file readers, through the calls the game makes.
// One binary per reader, chosen at build time by KOLVAR_FUZZ_READER.
#include <cg.h>
#include <d3d9hooks.h>
#include <d3dx9.h>
#include <dmusic.h>
#include <win32.h>
#include <wingdi.h>
#include <winuser.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"

namespace {

// Readers take file names: each input goes through a private file.
std::string WriteInput(const uint8_t* data, size_t size, const char* suffix) {
    // Built once per process, so every input overwrites the same file in one scratch folder; each
    // binary compiles only one branch below, so the suffix never changes within a run.
    static const std::string path = fuzzsupport::MakeScratch() + "/input" + suffix;
    fuzzsupport::WriteInput(path, data, size);
    return path;
}

[[maybe_unused]] IDirect3DDevice9* Device() {  // not every reader draws
    // The device is made once, on the null backend, windowed at 64 by 64; CreateDevice's result is
    // not checked, so d stays null if the call does not fill it.
    static IDirect3DDevice9* device = [] {
        d3d9hooks::SetBackend(d3d9hooks::Backend::Null);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        IDirect3DDevice9* d = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d);
        return d;
    }();
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(KOLVAR_FUZZ_IMAGE)
    std::string path = WriteInput(data, size, ".img");
    D3DXIMAGE_INFO info;
    // Reads only the header's description, apart from the full decode below; the result and info
    // are not used.
    D3DXGetImageInfoFromFileA(path.c_str(), &info);
    IDirect3DTexture9* texture = nullptr;
    // Only a texture that was created is released.
    if (SUCCEEDED(D3DXCreateTextureFromFileA(Device(), path.c_str(), &texture))) texture->Release();
    // Theme logos: the same bitmap reader, wrapped for the dialogs.
    if (HANDLE bitmap = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)) DeleteObject(bitmap);
#elif defined(KOLVAR_FUZZ_MESH)
    std::string path = WriteInput(data, size, ".x");
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    // The material buffer and mesh are released if they were filled, whatever the call returned;
    // adjacency, effect instances and the count are not examined.
    D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, Device(), nullptr, &materials, nullptr, &count, &mesh);
    if (materials) materials->Release();
    if (mesh) mesh->Release();
#elif defined(KOLVAR_FUZZ_MIDI)
    // COM is initialised and the loader created once for the whole run.
    static IDirectMusicLoader8* loader = [] {
        CoInitialize(nullptr);
        IDirectMusicLoader8* l = nullptr;
        CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                         reinterpret_cast<void**>(&l));
        return l;
    }();
    std::string path = WriteInput(data, size, ".mid");
    // Each byte of the path is widened to one wide character.
    std::wstring wide(path.begin(), path.end());
    IDirectMusicSegment8* segment = nullptr;
    if (SUCCEEDED(loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, wide.c_str(),
                                             reinterpret_cast<void**>(&segment)))) {
        // Drops the loader's own reference before ours, so the segment is freed rather than kept
        // for the next input at the same path.
        loader->ReleaseObjectByUnknown(segment);
        segment->Release();
    }
#elif defined(KOLVAR_FUZZ_INI)
    std::string path = WriteInput(data, size, ".ini");
    char value[64];
    GetPrivateProfileStringA("sound", "music", "", value, sizeof value, path.c_str());
    // A null key asks for every key name in the section, written into the same 64-byte buffer.
    GetPrivateProfileStringA("sound", nullptr, "", value, sizeof value, path.c_str());
    // Writing goes last, after both reads have seen the input as given; the next input replaces
    // the rewritten file anyway.
    WritePrivateProfileStringA("sound", "music", "1", path.c_str());
#elif defined(KOLVAR_FUZZ_SHADER)
    static CGcontext context = [] {
        cgD3D9SetDevice(Device());
        return cgCreateContext();
    }();
    std::string path = WriteInput(data, size, ".cg");
    // Compiled as a vertex shader for the vs_1_1 profile, with "main" as the entry function.
    CGprogram program = cgCreateProgramFromFile(context, CG_SOURCE, path.c_str(), CG_PROFILE_VS_1_1, "main", nullptr);
    if (program) cgDestroyProgram(program);
#elif defined(KOLVAR_FUZZ_FONT)
    static HDC dc = [] {
        // A 32-bit, 64 by 64 DIB section with negative height (top-down) is selected into the DC
        // once, so drawing text has a surface.
        HDC d = CreateCompatibleDC(nullptr);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 64;
        bi.bmiHeader.biHeight = -64;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        SelectObject(d, CreateDIBSection(d, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
        return d;
    }();
    std::string path = WriteInput(data, size, ".ttf");
    // The font is added only for this input and removed at the end of the block, before the next
    // input overwrites the file.
    if (AddFontResourceA(path.c_str()) > 0) {
        HFONT font = CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "input");
        HGDIOBJ old = SelectObject(dc, font);
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, nullptr, "Ag1", 3, nullptr);
        SelectObject(dc, old);
        DeleteObject(font);
        RemoveFontResourceA(path.c_str());
    }
#else
#error "choose a reader with KOLVAR_FUZZ_<READER>"
#endif
    return 0;
}
