#pragma once

#include <d3dx9tex.h>

#include <cstdint>

// How a texture was asked for, all but its name: another name of the same file
// shares the texture only when asked for the same way.
struct TextureRequest {
    bool cube = false;
    UINT width = 0, height = 0, mipLevels = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD filter = 0, mipFilter = 0;
    D3DCOLOR colorKey = 0;
    bool normalMap = false;
    float amplitude = 0.0f;  // only a normal map's counts
    bool operator==(const TextureRequest& other) const;
};

// One loaded texture, owned by the texture manager. Callers keep the pointer
// they are given and bind it with Set when they draw.
class CTextureEntry {
public:
    CTextureEntry();
    ~CTextureEntry();

    // Loads the file at the full path as a 2D or cube texture and records its
    // sizes. `source`, when given, is what is read instead of the path: the
    // name of the file already opened for it.
    bool Load(const char* path, bool cube, UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
              D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
              PALETTEENTRY* palette, const char* source = nullptr);
    // Binds the cube or 2D texture to a texture stage of the engine's device.
    HRESULT Set(DWORD stage);

    DWORD m_RefCount;
    char m_Path[260];
    float m_Width;        // level 0 of the created texture
    float m_Height;
    float m_ImageWidth;   // the picture in the file
    float m_ImageHeight;
    float m_UExtent;      // image width / width: the part of the texture the picture covers
    float m_VExtent;
    bool m_IsCube;
    IDirect3DCubeTexture9* m_pCubeTexture;
    IDirect3DTexture9* m_pTexture;

    // The file it was loaded from and how it was asked for (not for the normalization cube).
    bool m_HasFile = false;
    uint64_t m_FileDevice = 0;
    uint64_t m_FileInode = 0;
    TextureRequest m_Request;
};
