#include "engine/TextureManager.h"

#include <dxerr9.h>
#include <platform_paths.h>
#include <platform_texels.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "engine/GraphicsEngine.h"
#include "engine/Loading.h"
#include "engine/Log.h"
#include "engine/sandbox/Fence.h"
#include "engine/sandbox/HostLoad.h"
#include "engine/sandbox/Sandbox.h"

std::vector<CTextureEntry*> g_ThemeTextures;

namespace {

// Bytes one level holds, by the layer's table; a format it does not name at
// four bytes a texel, the most the device stores a picture in.
uint64_t LevelBytes(const D3DSURFACE_DESC& desc) {
    const uint64_t bytes = platform::LevelBytes(desc.Format, desc.Width, desc.Height);
    return bytes ? bytes : uint64_t(desc.Width) * desc.Height * 4;
}

// What a texture holds: every level, of every face of a cube.
uint64_t TextureBytes(const CTextureEntry& entry) {
    uint64_t bytes = 0;
    D3DSURFACE_DESC desc;
    if (entry.m_pTexture) {
        for (DWORD level = 0; level < entry.m_pTexture->GetLevelCount(); ++level)
            if (SUCCEEDED(entry.m_pTexture->GetLevelDesc(level, &desc))) bytes += LevelBytes(desc);
    }
    if (entry.m_pCubeTexture) {
        for (DWORD level = 0; level < entry.m_pCubeTexture->GetLevelCount(); ++level)
            if (SUCCEEDED(entry.m_pCubeTexture->GetLevelDesc(level, &desc))) bytes += 6 * LevelBytes(desc);
    }
    return bytes;
}

// The name a texture was asked for, as names are compared: letter case ignored.
std::string NameKey(const char* fullPath) {
    std::string key(fullPath);
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return key;
}

// How a texture is asked for, to tell a failed request from another of the same file.
std::string RequestText(const TextureRequest& r, bool palette) {
    char text[160];
    snprintf(text, sizeof text, "%d %u %u %u %lu %d %d %lu %lu %lu %d %g %d", r.cube, r.width, r.height, r.mipLevels,
             static_cast<unsigned long>(r.usage), int(r.format), int(r.pool), static_cast<unsigned long>(r.filter),
             static_cast<unsigned long>(r.mipFilter), static_cast<unsigned long>(r.colorKey), r.normalMap,
             double(r.amplitude), palette);
    return text;
}

// The side a load decodes to, as the loader resolves it: a power of two by
// default, halved until the device takes it.
UINT DecodedSide(UINT requested, UINT fileSide, DWORD deviceMax) {
    UINT side = requested;
    if (requested == 0 || requested == D3DX_DEFAULT) {
        side = 1;
        while (side < fileSide && side < (1u << 30)) side <<= 1;
    } else if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) {
        side = fileSide;
    }
    while (deviceMax && side > deviceMax && side > 1) side /= 2;
    return side;
}

// What decoding the file as asked takes, read from its header: four bytes a
// pixel (six faces for a cube, which is decoded at its own size); 0 when the
// header cannot be read (the load then fails on it).
uint64_t DecodedBytes(const sandbox::GameFile& file, const TextureRequest& request) {
    D3DXIMAGE_INFO info;
    memset(&info, 0, sizeof info);
    if (FAILED(D3DXGetImageInfoFromFileA(file.Path().c_str(), &info))) return 0;
    if (request.cube) return uint64_t(info.Width) * info.Height * 4 * 6;
    D3DCAPS9 caps;
    memset(&caps, 0, sizeof caps);
    CGraphicsEngine::GetInstance()->GetDevice()->GetDeviceCaps(&caps);
    return uint64_t(DecodedSide(request.width, info.Width, caps.MaxTextureWidth)) *
           DecodedSide(request.height, info.Height, caps.MaxTextureHeight) * 4;
}

}  // namespace

CTextureManager::CTextureManager() {
    g_Log.Print("blue", "Initializing texture manager");
    m_TexturePath[0] = '\0';
    g_Log.Print("green", "Complete");
}

CTextureManager::~CTextureManager() {
    g_Log.Print("blue", "Destroying texture manager");
    g_Log.Print("blue", "Unloading textures:");
    for (CTextureEntry* entry : m_Textures) {
        g_Log.Print("darkgray", "unloading texture: (%s) - complete.", entry->m_Path);
        delete entry;
    }
    m_Textures.clear();
    m_Names.clear();
    g_Log.Print("green", "unloading complete");
    g_Log.Print("green", "Destroying complete");
}

bool CTextureManager::SetTexturePath(const char* path) {
    g_Log.Print("blue", "Setting texture path:");
    if (!path) {
        g_Log.PrintBold("red", "Error, path-string is empty !");
        return false;
    }
    strncpy(m_TexturePath, path, sizeof m_TexturePath - 1);
    m_TexturePath[sizeof m_TexturePath - 1] = '\0';
    g_Log.Print("darkgray", "path = %s", m_TexturePath);
    g_Log.Print("green", "Complete");
    return true;
}

bool CTextureManager::GetTexture(CTextureEntry** out, const char* name, bool cube, bool normalMap, float amplitude) {
    return LoadTexture(out, cube, name, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                       D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, normalMap, amplitude);
}

bool CTextureManager::LoadTexture(CTextureEntry** out, bool cube, const char* name, UINT width, UINT height,
                                  UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                  DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* /*info*/,
                                  PALETTEENTRY* palette, bool normalMap, float amplitude) {
    // Counted first, so failed and shared loads advance the loading screen too.
    CountLoadedResource();
    if (!name) {
        g_Log.PrintBold("red", "Couldn't load texture, becouse file string is empty !");
        return false;
    }
    char fullPath[260];
    if (!FullPath(name, fullPath)) return false;
    TextureRequest request;
    request.cube = cube;
    request.width = width;
    request.height = height;
    request.mipLevels = mipLevels;
    request.usage = usage;
    request.format = format;
    request.pool = pool;
    request.filter = filter;
    request.mipFilter = mipFilter;
    request.colorKey = colorKey;
    request.normalMap = normalMap;
    request.amplitude = normalMap ? amplitude : 0.0f;
    // The file is opened once, through the fence a script's or a theme's load
    // stands in, and the texture is read from what opened. A script's request
    // that failed before is refused at once.
    sandbox::LoadedFile file("texture", platform::HostPath(fullPath), RequestText(request, palette != nullptr));
    if (file.Refused()) return false;
    if (!file.File().IsOpen()) {
        LogFailure(fullPath, cube, file.File().Refusal());
        file.Failed();
        return false;
    }
    CTextureEntry* entry = Shared(fullPath, file.File(), request, palette != nullptr);
    if (!entry) entry = Made(fullPath, request, palette, file);
    if (!entry) return false;
    if (out) *out = entry;
    return true;
}

bool CTextureManager::FullPath(const char* name, char (&fullPath)[260]) const {
    const int length = snprintf(fullPath, sizeof fullPath, "%s\\%s", m_TexturePath, name);
    if (length >= 0 && length < static_cast<int>(sizeof fullPath)) return true;
    // A cut path would name another file; refuse it instead.
    g_Log.PrintBold("red", "Error, texture path is too long: (%s)", name);
    return false;
}

void CTextureManager::LogFailure(const char* fullPath, bool cube, const std::string& reason) {
    g_Log.PrintBold("red", cube ? "Error, couldn't load cube texture: (%s)" : "Error, couldn't load texture: (%s)",
                    fullPath);
    g_Log.PrintReason(reason);
}

CTextureEntry* CTextureManager::Shared(const char* fullPath, const sandbox::GameFile& file,
                                       const TextureRequest& request, bool palette) {
    // The path a texture was loaded under gets it, whatever else is asked.
    for (CTextureEntry* entry : m_Textures) {
        if (strcasecmp(entry->m_Path, fullPath) == 0) {
            ++entry->m_RefCount;
            return entry;
        }
    }
    // Another name of a file already loaded the same way is the same texture;
    // the first request under each name is a load of its own for the log. A
    // palette asked for is filled only by a load of its own.
    uint64_t device = 0, inode = 0;
    if (palette || !file.Identity(device, inode)) return nullptr;
    for (CTextureEntry* entry : m_Textures) {
        if (entry->m_HasFile && entry->m_FileDevice == device && entry->m_FileInode == inode &&
            entry->m_Request == request) {
            ++entry->m_RefCount;
            if (m_Names.emplace(NameKey(fullPath), entry).second)
                g_Log.Print("darkgray", "Loading texture: (%s) complete.", fullPath);
            return entry;
        }
    }
    return nullptr;
}

CTextureEntry* CTextureManager::Made(const char* fullPath, const TextureRequest& request, PALETTEENTRY* palette,
                                     sandbox::LoadedFile& file) {
    // A script pays for what it reads and decodes before it is decoded.
    const uint64_t decoded = file.ForScript() ? DecodedBytes(file.File(), request) : 0;
    std::string reason;
    if (!file.Afford(decoded, reason)) {
        LogFailure(fullPath, request.cube, reason);
        return nullptr;
    }
    CTextureEntry* entry = new (std::nothrow) CTextureEntry();
    if (!entry) {
        g_Log.PrintBold("red", "Couldn't create texture object for (%s) object!", fullPath);
        return nullptr;
    }
    ++m_Decodes;
    D3DXIMAGE_INFO imageInfo;
    memset(&imageInfo, 0, sizeof imageInfo);
    if (!entry->Load(fullPath, request.cube, request.width, request.height, request.mipLevels, request.usage,
                     request.format, request.pool, request.filter, request.mipFilter, request.colorKey, &imageInfo,
                     palette, file.File().Path().c_str())) {
        delete entry;
        file.Failed(decoded);  // decoded or not, it was asked for
        return nullptr;
    }
    uint64_t device = 0, inode = 0;
    entry->m_HasFile = !palette && file.File().Identity(device, inode);
    entry->m_FileDevice = device;
    entry->m_FileInode = inode;
    entry->m_Request = request;
    if (request.normalMap) MakeNormalMap(*entry, request.amplitude);

    // A script pays for what its load made; past what it may make the texture goes again.
    if (!sandbox::ChargeHostBytes(TextureBytes(*entry))) {
        LogFailure(fullPath, request.cube, sandbox::HostBytesRefusal());
        delete entry;
        file.Failed();
        return nullptr;
    }
    entry->m_RefCount = 1;
    m_Textures.push_back(entry);
    g_Log.Print("darkgray", "Loading texture: (%s) complete.", fullPath);
    return entry;
}

void CTextureManager::MakeNormalMap(CTextureEntry& entry, float amplitude) {
    if (!entry.m_pTexture) return;
    D3DSURFACE_DESC desc;
    memset(&desc, 0, sizeof desc);
    entry.m_pTexture->GetLevelDesc(0, &desc);
    IDirect3DTexture9* normals = nullptr;
    D3DXCreateTexture(CGraphicsEngine::GetInstance()->GetDevice(), desc.Width, desc.Height, 0, 0, D3DFMT_A8R8G8B8,
                      D3DPOOL_MANAGED, &normals);
    if (normals) {
        D3DXComputeNormalMap(normals, entry.m_pTexture, nullptr, 0, D3DX_CHANNEL_RED, amplitude);
        entry.m_pTexture->Release();
        entry.m_pTexture = normals;
    }
}

bool CTextureManager::CreateNormalizationCubeTexture(CTextureEntry** out) {
    CTextureEntry* entry = new (std::nothrow) CTextureEntry();
    if (!entry) {
        g_Log.PrintBold("red", "Couldn't create texture object for normalization cube!");
        return false;
    }
    entry->m_IsCube = true;
    entry->m_Path[0] = '\0';
    entry->m_pCubeTexture = nullptr;
    HRESULT hr = D3DXCreateCubeTexture(CGraphicsEngine::GetInstance()->GetDevice(), 256, 0, 0, D3DFMT_X8R8G8B8,
                                       D3DPOOL_MANAGED, &entry->m_pCubeTexture);
    if (FAILED(hr) || !entry->m_pCubeTexture || !FillNormalizationCube(entry->m_pCubeTexture)) {
        g_Log.PrintBold("red", "Error, couldn't create normalization cube texture: (%s)",
                        DXGetErrorString9(FAILED(hr) ? hr : D3DERR_INVALIDCALL));
        delete entry;
        return false;
    }
    D3DSURFACE_DESC desc;
    memset(&desc, 0, sizeof desc);
    entry->m_pCubeTexture->GetLevelDesc(0, &desc);
    entry->m_Width = static_cast<float>(desc.Width);
    entry->m_Height = static_cast<float>(desc.Height);
    m_Textures.push_back(entry);
    if (out) *out = entry;
    g_Log.Print("darkgray", "Creating normalization cube texture complete.");
    return true;
}

bool CTextureManager::FillNormalizationCube(IDirect3DCubeTexture9* cube) {
    for (DWORD level = 0; level < cube->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        memset(&desc, 0, sizeof desc);
        if (FAILED(cube->GetLevelDesc(level, &desc))) return false;
        const UINT w = desc.Width, h = desc.Height;
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT locked;
            if (FAILED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &locked, nullptr, 0))) return false;
            for (UINT y = 0; y < h; ++y) {
                DWORD* row = reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + size_t(locked.Pitch) * y);
                for (UINT x = 0; x < w; ++x) {
                    // A 1 x 1 level has no span: its single texel faces the centre of the face.
                    float s = w > 1 ? 2.0f * x / (w - 1) - 1.0f : 0.0f;
                    float t = h > 1 ? 2.0f * y / (h - 1) - 1.0f : 0.0f;
                    D3DXVECTOR3 dir;
                    switch (face) {
                        case D3DCUBEMAP_FACE_POSITIVE_X: dir = D3DXVECTOR3(1.0f, -t, -s); break;
                        case D3DCUBEMAP_FACE_NEGATIVE_X: dir = D3DXVECTOR3(-1.0f, -t, s); break;
                        case D3DCUBEMAP_FACE_POSITIVE_Y: dir = D3DXVECTOR3(s, 1.0f, t); break;
                        case D3DCUBEMAP_FACE_NEGATIVE_Y: dir = D3DXVECTOR3(s, -1.0f, -t); break;
                        case D3DCUBEMAP_FACE_POSITIVE_Z: dir = D3DXVECTOR3(s, -t, 1.0f); break;
                        default: dir = D3DXVECTOR3(-s, -t, -1.0f); break;
                    }
                    D3DXVec3Normalize(&dir, &dir);
                    DWORD r = static_cast<DWORD>((dir.x + 1.0f) * 127.0f);
                    DWORD g = static_cast<DWORD>((dir.y + 1.0f) * 127.0f);
                    DWORD b = static_cast<DWORD>((dir.z + 1.0f) * 127.0f);
                    row[x] = (r << 16) | (g << 8) | b;
                }
            }
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
        }
    }
    return true;
}

void CTextureManager::RemoveTexture(CTextureEntry* entry) {
    for (size_t i = 0; i < m_Textures.size(); ++i) {
        if (m_Textures[i] != entry) continue;
        if (--entry->m_RefCount != 0) return;
        for (auto name = m_Names.begin(); name != m_Names.end();)
            name = name->second == entry ? m_Names.erase(name) : std::next(name);
        g_Log.Print("darkgray", "removing texture: (%s) - complete.", entry->m_Path);
        delete entry;
        m_Textures[i] = m_Textures.back();
        m_Textures.pop_back();
        return;
    }
}
