#pragma once

#include <d3dx9tex.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Singleton.h"
#include "engine/TextureEntry.h"

namespace sandbox {
class GameFile;
class LoadedFile;
}  // namespace sandbox

// Owns every texture loaded from files. Textures are shared by path (letter
// case ignored) with a reference count, and between two names of one file
// when both ask for it the same way; all live in the managed pool, so a device
// reset needs nothing from here.
class CTextureManager : public CSingleton<CTextureManager> {
public:
    CTextureManager();
    virtual ~CTextureManager();

    // The folder that names are resolved against (no trailing backslash).
    bool SetTexturePath(const char* path);
    const char* GetTexturePath() const { return m_TexturePath; }

    // The default load: D3DX default sizes and mip levels, triangle filters.
    bool GetTexture(CTextureEntry** out, const char* name, bool cube, bool normalMap, float amplitude);
    bool LoadTexture(CTextureEntry** out, bool cube, const char* name, UINT width, UINT height, UINT mipLevels,
                     DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                     D3DXIMAGE_INFO* info, PALETTEENTRY* palette, bool normalMap, float amplitude);
    // The cube map of unit directions used for per-pixel lighting.
    bool CreateNormalizationCubeTexture(CTextureEntry** out);
    // Drops one use; the last one unloads the texture.
    void RemoveTexture(CTextureEntry* entry);

    const std::vector<CTextureEntry*>& GetTextures() const { return m_Textures; }

    // Pictures decoded so far (shared and refused requests decode nothing).
    uint64_t Decodes() const { return m_Decodes; }

private:
    bool FillNormalizationCube(IDirect3DCubeTexture9* cube);
    // The steps of a load: the name in the texture folder, a texture the name
    // or the file already has, and a new one decoded and kept.
    bool FullPath(const char* name, char (&fullPath)[260]) const;
    CTextureEntry* Shared(const char* fullPath, const sandbox::GameFile& file, const TextureRequest& request,
                          bool palette);
    CTextureEntry* Made(const char* fullPath, const TextureRequest& request, PALETTEENTRY* palette,
                        sandbox::LoadedFile& file);
    static void MakeNormalMap(CTextureEntry& entry, float amplitude);
    static void LogFailure(const char* fullPath, bool cube, const std::string& reason);

    char m_TexturePath[260];
    std::vector<CTextureEntry*> m_Textures;
    // The names (letter case ignored) a texture was shared under and the
    // texture: a new name is a load of its own for the log, a repeat is not.
    std::map<std::string, CTextureEntry*> m_Names;
    uint64_t m_Decodes = 0;
};

// The textures a theme's scripts have loaded; sprites index it with their
// `texture` field. A failed load leaves a null slot.
extern std::vector<CTextureEntry*> g_ThemeTextures;
