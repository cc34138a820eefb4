/*
 * Loads a 2D or cube texture from a file through D3DX into a CTextureEntry, records the surface
 * size, the image size and the share of the surface the image covers, and binds the result to a
 * sampler stage. TextureRequest equality compares every load parameter. Load fills the entry that
 * Set later binds, and the destructor releases whichever of the two interfaces was created.
 */
#include "engine/TextureEntry.h"

#include <platform_loads.h>

#include <cstring>

#include "engine/GraphicsEngine.h"
#include "engine/Log.h"

bool TextureRequest::operator==(const TextureRequest& o) const {
    // amplitude is compared only when normalMap is set, so two plain requests that differ only in
    // amplitude are equal.
    return cube == o.cube && width == o.width && height == o.height && mipLevels == o.mipLevels && usage == o.usage &&
           format == o.format && pool == o.pool && filter == o.filter && mipFilter == o.mipFilter &&
           colorKey == o.colorKey && normalMap == o.normalMap && (!normalMap || amplitude == o.amplitude);
}

// Sizes start at zero too, so an entry is never read uninitialised.
CTextureEntry::CTextureEntry()
    : m_RefCount(0), m_Width(0), m_Height(0), m_ImageWidth(0), m_ImageHeight(0), m_UExtent(0), m_VExtent(0),
      m_IsCube(false), m_pCubeTexture(nullptr), m_pTexture(nullptr) {
    m_Path[0] = '\0';
}

CTextureEntry::~CTextureEntry() {
    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    if (m_pCubeTexture) {
        m_pCubeTexture->Release();
        m_pCubeTexture = nullptr;
    }
}

bool CTextureEntry::Load(const char* path, bool cube, UINT width, UINT height, UINT mipLevels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                         D3DXIMAGE_INFO* /*info*/, PALETTEENTRY* palette, const char* source) {
    if (!path) {
        g_Log.PrintBold("red", "Error, name of texture is NULL !");
        return false;
    }
    m_IsCube = cube;
    // Longer paths are cut to fit m_Path, and the last byte is always set to the terminator.
    strncpy(m_Path, path, sizeof m_Path - 1);
    m_Path[sizeof m_Path - 1] = '\0';

    IDirect3DDevice9* device = CGraphicsEngine::GetInstance()->GetDevice();
    D3DXIMAGE_INFO imageInfo;
    memset(&imageInfo, 0, sizeof imageInfo);
    D3DSURFACE_DESC desc;
    memset(&desc, 0, sizeof desc);
    // source, when given, names the file actually read, while m_Path and the error lines keep
    // path.
    const char* file = source ? source : path;
    if (!cube) {
        HRESULT hr = D3DXCreateTextureFromFileExA(device, file, width, height, mipLevels, usage, format, pool, filter,
                                                  mipFilter, colorKey, &imageInfo, palette, &m_pTexture);
        if (FAILED(hr)) {
            g_Log.PrintBold("red", "Error, couldn't load texture: (%s)", path);
            g_Log.PrintReason(platform::LoadFailureReason());
            return false;
        }
        m_pTexture->GetLevelDesc(0, &desc);
    } else {
        // A cube texture takes a single edge length, so height is not passed here.
        HRESULT hr = D3DXCreateCubeTextureFromFileExA(device, file, width, mipLevels, usage, format, pool, filter,
                                                      mipFilter, colorKey, &imageInfo, palette, &m_pCubeTexture);
        if (FAILED(hr)) {
            g_Log.PrintBold("red", "Error, couldn't load cube texture: (%s)", path);
            g_Log.PrintReason(platform::LoadFailureReason());
            return false;
        }
        m_pCubeTexture->GetLevelDesc(0, &desc);
    }
    m_Width = static_cast<float>(desc.Width);
    m_Height = static_cast<float>(desc.Height);
    m_ImageWidth = static_cast<float>(imageInfo.Width);
    m_ImageHeight = static_cast<float>(imageInfo.Height);
    // Example: a 300x200 image in a 512x256 surface gives a U extent of 0.5859 and a V extent of
    // 0.78125, the part of the texture coordinates that the image covers.
    m_UExtent = m_ImageWidth / m_Width;
    m_VExtent = m_ImageHeight / m_Height;
    return true;
}

// Returns D3DERR_INVALIDCALL without a device; otherwise it returns the device's own result.
HRESULT CTextureEntry::Set(DWORD stage) {
    IDirect3DDevice9* device = CGraphicsEngine::GetInstance()->GetDevice();
    if (!device) return D3DERR_INVALIDCALL;
    // m_IsCube, set by Load, picks which of the two interfaces is bound.
    if (m_IsCube) return device->SetTexture(stage, m_pCubeTexture);
    return device->SetTexture(stage, m_pTexture);
}
