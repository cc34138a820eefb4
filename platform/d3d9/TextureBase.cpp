/*
 * Shared storage for 2D and cube textures: one TextureLevel per face and mip level in a flat
 * vector, indexed face * levels + level. Allocate only lays out the sizes and pitches. Materialise
 * gives a level real bytes on its first lock, either zeros or a copy read back from the renderer.
 * Lock marks levels dirty for the backend's next upload, and unlocking a managed texture notifies
 * the renderer. The free functions map between the COM interfaces and this base.
 */
#include "TextureBase.h"

#include <platform_texels.h>

#include <new>

#include "Device.h"
#include "Names.h"
#include "CubeTexture.h"
#include "Texture.h"

namespace d3d9 {

// Zero when the platform table has no entry, which is also how IsTextureFormat rejects a format.
UINT TexelSize(D3DFORMAT format) {
    const platform::FormatSize* size = platform::SizeOfFormat(format);
    return size ? size->bytes : 0;
}

bool IsBlockCompressed(D3DFORMAT format) {
    const platform::FormatSize* size = platform::SizeOfFormat(format);
    return size && size->blocks;
}

bool IsTextureFormat(D3DFORMAT format) { return TexelSize(format) != 0; }


CTextureBase::CTextureBase(CDevice* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT levels,
                           DWORD usage, D3DFORMAT format, D3DPOOL pool, const char* kind)
    : CDeviceObject(device, pool, kind), m_type(type), m_width(width), m_height(height), m_usage(usage),
      m_format(format) {
    const UINT full = FullChainLevels(width, height);
    m_levels = (levels == 0 || levels > full) ? full : levels;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) m_levels = 1;
}

// The backend is told while the object is still a texture.
CTextureBase::~CTextureBase() {
    if (m_device) m_device->Untrack(this);
}

// Block formats are laid out in 4x4 blocks, with TexelSize counted per block column. Example: a
// 10x6 level has 3 block columns and 2 block rows. Each level halves both sides and stops at 1, so
// 5x3 goes to 2x1 and then 1x1.
bool CTextureBase::Allocate() {
    try {
        // Memory is taken at the first lock: a texture nothing writes (an atlas
        // never drawn) costs nothing.
        m_data.resize(static_cast<size_t>(Faces()) * m_levels);
        // Every level starts dirty, so the first upload sends the whole chain.
        m_dirty.assign(m_data.size(), true);
        const bool blocks = IsBlockCompressed(m_format);
        for (UINT f = 0; f < Faces(); ++f) {
            UINT w = m_width, h = m_height;
            for (UINT l = 0; l < m_levels; ++l) {
                TextureLevel& lv = Level(f, l);
                lv.width = w;
                lv.height = h;
                lv.pitch = blocks ? ((w + 3) / 4) * TexelSize(m_format) : w * TexelSize(m_format);
                lv.rows = blocks ? (h + 3) / 4 : h;
                lv.store = LevelStore::Zero;
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
        }
    } catch (const std::bad_alloc&) {
        // After a failed allocation no levels are left for Level to index.
        m_data.clear();
        return false;
    }
    return true;
}

// Counts the laid-out size of every level, whether its store is Zero, Memory or Backend.
uint64_t CTextureBase::Bytes() const {
    uint64_t bytes = 0;
    for (const TextureLevel& lv : m_data) bytes += uint64_t(lv.pitch) * lv.rows;
    return bytes;
}

HRESULT CTextureBase::DescOf(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= m_levels) return D3DERR_INVALIDCALL;
    // Face 0 stands for all faces, since every face has the same level sizes.
    const TextureLevel& lv = Level(0, level);
    desc->Format = m_format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = lv.width;
    desc->Height = lv.height;
    return D3D_OK;
}

// Only one lock per level at a time. The rect is exclusive on right and bottom, must be non-empty,
// and must lie inside the level. For block formats the offset rounds down to whole blocks.
// Example: top 8, left 4 gives 2 rows of pitch plus 1 block.
HRESULT CTextureBase::LockLevel(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked || face >= Faces() || level >= m_levels) return D3DERR_INVALIDCALL;
    TextureLevel& lv = Level(face, level);
    if (lv.locked) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(lv.width) ||
            rect->bottom > static_cast<LONG>(lv.height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        if (IsBlockCompressed(m_format))
            offset = static_cast<size_t>(rect->top / 4) * lv.pitch + static_cast<size_t>(rect->left / 4) * TexelSize(m_format);
        else
            offset = static_cast<size_t>(rect->top) * lv.pitch + static_cast<size_t>(rect->left) * TexelSize(m_format);
    }
    // Real texels must exist before pBits is handed out. On failure the level stays unlocked.
    if (!Materialise(face, level)) return D3DERR_OUTOFVIDEOMEMORY;
    lv.locked = true;
    locked->Pitch = static_cast<INT>(lv.pitch);
    locked->pBits = lv.bits.data() + offset;
    // A read-only lock leaves the dirty flags alone, so nothing is uploaded again.
    if (!(flags & D3DLOCK_READONLY)) {
        m_dirty[face * m_levels + level] = true;
        m_anyDirty = true;
    }
    return D3D_OK;
}

// Memory is a no-op. Zero becomes zero-filled bytes. Backend is read back from the renderer. If
// the read fails, the swap frees the buffer's capacity and the level keeps its Backend store.
bool CTextureBase::Materialise(UINT face, UINT level) {
    TextureLevel& lv = Level(face, level);
    if (lv.store == LevelStore::Memory) return true;
    try {
        lv.bits.assign(lv.Bytes(), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (lv.store == LevelStore::Backend && !(m_device && m_device->Renderer().ReadTextureLevel(*this, face, level))) {
        std::vector<uint8_t>().swap(lv.bits);
        return false;
    }
    lv.store = LevelStore::Memory;
    return true;
}

HRESULT CTextureBase::UnlockLevel(UINT face, UINT level) {
    if (face >= Faces() || level >= m_levels) return D3DERR_INVALIDCALL;
    TextureLevel& lv = Level(face, level);
    if (!lv.locked) return D3DERR_INVALIDCALL;
    lv.locked = false;
    // Only the managed pool tells the renderer at unlock. Other pools are left to the dirty flags.
    if (m_pool == D3DPOOL_MANAGED && m_device) m_device->Renderer().TextureUnlocked(*this);
    return D3D_OK;
}

// The returned device is AddRef'd, as GetDevice requires, so the caller owns one reference.
// *device is still written when it is null.
HRESULT TextureDevice(CDeviceObject* object, IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = object->Device();
    if (!*device) return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

// Only CTexture and CCubeTexture are recognised. Any other implementation of the interface gives
// null.
CTextureBase* TextureFromInterface(IDirect3DBaseTexture9* texture) {
    if (!texture) return nullptr;
    if (auto* t = dynamic_cast<CTexture*>(texture)) return t;
    if (auto* c = dynamic_cast<CCubeTexture*>(texture)) return c;
    return nullptr;
}

IDirect3DBaseTexture9* InterfaceFromTexture(CTextureBase* texture) {
    if (!texture) return nullptr;
    if (auto* t = dynamic_cast<CTexture*>(texture)) return t;
    if (auto* c = dynamic_cast<CCubeTexture*>(texture)) return c;
    return nullptr;
}

}  // namespace d3d9
