// D3DX texture creation and loading over the device interface: the image is
// decoded and sized here, then written level by level through LockRect.
#include "d3dx9tex.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform.h"

#include "platform/d3dx9/Image.h"

using d3dximage::Image;

namespace {

// The requested side, resolved the way D3DX does.
UINT ResolveSide(UINT requested, UINT fileSide) {
    // Zero or D3DX_DEFAULT passes the file's side through d3dximage::RoundUpPow2;
    // D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE keep the file's side exactly, and any other value is
    // used as given, even when it is larger than the file.
    if (requested == 0 || requested == D3DX_DEFAULT) return d3dximage::RoundUpPow2(fileSide);
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return fileSide;
    return requested;
}

// Returns at most the full chain for the final width and height, so callers resolve it only after
// ClampToDevice. With D3DX_FROM_FILE, a file count of 0 becomes 1, and a count above the full
// chain is cut to it.
UINT ResolveLevels(UINT requested, UINT fileLevels, UINT width, UINT height) {
    UINT full = d3dximage::FullMipCount(width, height);
    if (requested == 0 || requested == D3DX_DEFAULT) return full;
    if (requested == D3DX_FROM_FILE) return std::min(std::max(fileLevels, 1u), full);
    return std::min(requested, full);
}

// A format we can fill: the requested one, else 32-bit with or without alpha.
D3DFORMAT ResolveFormat(D3DFORMAT requested, bool alpha) {
    // The requested format is kept only when it is neither UNKNOWN nor FROM_FILE and
    // d3dximage::BytesPerTexel gives a nonzero size for it.
    if (requested != D3DFMT_UNKNOWN && requested != D3DFORMAT(D3DX_FROM_FILE) && d3dximage::BytesPerTexel(requested))
        return requested;
    // R8G8B8 and X8B8G8R8, when refused above, always become X8R8G8B8, whatever the alpha flag
    // says.
    if (requested == D3DFMT_R8G8B8 || requested == D3DFMT_X8B8G8R8) return D3DFMT_X8R8G8B8;
    // Callers also pass alpha as true when a color key is set, so keyed texels, which are written
    // as 0, keep their zero alpha.
    return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

// The device's largest texture side, when it says.
void ClampToDevice(IDirect3DDevice9* device, UINT& width, UINT& height) {
    D3DCAPS9 caps = {};
    // If the caps cannot be read, the sizes stay as they are. A zero maximum means no limit, and
    // halving stops at 1. Example: 3000 with a maximum of 2048 becomes 1500, which need not be a
    // power of two.
    if (FAILED(device->GetDeviceCaps(&caps))) return;
    while (caps.MaxTextureWidth && width > caps.MaxTextureWidth && width > 1) width /= 2;
    while (caps.MaxTextureHeight && height > caps.MaxTextureHeight && height > 1) height /= 2;
}

void ApplyColorKey(Image& img, D3DCOLOR key) {
    // A key of 0 turns keying off. Otherwise the match is exact on all 32 bits, alpha included.
    if (!key) return;
    for (uint32_t& t : img.texels)
        if (t == key) t = 0;
}

DWORD FilterOrDefault(DWORD filter, DWORD fallback) { return filter == D3DX_DEFAULT ? fallback : filter; }

// The caller learns why a file was refused through the layer's load reason.
HRESULT Refuse(const std::string& reason, HRESULT hr = D3DXERR_INVALIDDATA) {
    // Each refusal records its reason before returning. Each successful load clears the reason
    // with an empty string.
    platform::NoteLoadFailure(reason);
    return hr;
}

bool ReadFile(const char* file, std::string& bytes, std::string& reason) {
    if (d3dximage::ReadImageFile(file, bytes)) return true;
    // The message uses errno as the failed read left it, so it must be built before any other call
    // can change errno.
    reason = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
}

bool ReadAndDecode(const char* file, d3dximage::DecodedFile& decoded, std::string& reason) {
    std::string bytes;
    if (!ReadFile(file, bytes, reason)) return false;
    // On failure, Decode writes its own reason through the pointer.
    return d3dximage::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded, &reason);
}

void FillInfo(const d3dximage::FileInfo& file, D3DXIMAGE_INFO* info) {
    // srcInfo is optional here. Depth is always 1, and the format and file kind are the decoder's
    // numbers cast as they stand.
    if (!info) return;
    info->Width = file.width;
    info->Height = file.height;
    info->Depth = 1;
    info->MipLevels = file.mipLevels;
    info->Format = D3DFORMAT(file.format);
    info->ResourceType = file.cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    info->ImageFileFormat = D3DXIMAGE_FILEFORMAT(file.kind);
}

// Writes one level of a 2D texture or cube face; the image is brought to the
// level's real size first.
template <class Lock, class Unlock>
HRESULT WriteLevel(const Image& img, const D3DSURFACE_DESC& desc, DWORD filter, Lock lock, Unlock unlock) {
    D3DLOCKED_RECT locked = {};
    // The lock and unlock come from the caller, so one writer serves both 2D levels and cube
    // faces.
    HRESULT hr = lock(&locked);
    if (FAILED(hr)) return hr;
    bool ok;
    if (img.width == desc.Width && img.height == desc.Height) {
        ok = d3dximage::StoreTexels(img, desc.Format, locked.pBits, locked.Pitch);
    } else {
        // Reached when the device's level size differs from the image. The caller's filter, which
        // is the mip filter in every caller here, is used to resample.
        ok = d3dximage::StoreTexels(d3dximage::Resample(img, desc.Width, desc.Height, filter), desc.Format,
                                    locked.pBits, locked.Pitch);
    }
    // Unlock runs whether or not the store worked, so a level is never left locked. A failed store
    // is reported as D3DERR_INVALIDCALL.
    unlock();
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// Level 0 from the file's image, every further level from the one above.
HRESULT FillTexture(IDirect3DTexture9* tex, const Image& source, DWORD filter, DWORD mipFilter) {
    Image level;
    // A file of the texture's size is written as it is, not copied first.
    const Image* above = &source;
    // Level 0 comes from the decoded image and each later level from the one written just before
    // it, so the chain stays in order.
    for (UINT i = 0; i < tex->GetLevelCount(); ++i) {
        D3DSURFACE_DESC desc = {};
        HRESULT hr = tex->GetLevelDesc(i, &desc);
        if (FAILED(hr)) return hr;
        if (i > 0)
            level = d3dximage::NextMipLevel(*above, mipFilter);
        else if (source.width != desc.Width || source.height != desc.Height)
            level = d3dximage::Resample(source, desc.Width, desc.Height, filter);
        const Image& written = i == 0 && level.texels.empty() ? source : level;
        hr = WriteLevel(
            written, desc, mipFilter, [&](D3DLOCKED_RECT* r) { return tex->LockRect(i, r, nullptr, 0); },
            [&] { tex->UnlockRect(i); });
        if (FAILED(hr)) return hr;
        // above points at source or at level. Each NextMipLevel result is built before it is
        // assigned back into level.
        above = &written;
    }
    return D3D_OK;
}

HRESULT FillCubeTexture(IDirect3DCubeTexture9* tex, const std::vector<Image>& faces, DWORD filter, DWORD mipFilter) {
    // The caller ensures that faces holds exactly six images, one per D3DCUBEMAP_FACES value from
    // 0 to 5.
    for (UINT f = 0; f < 6; ++f) {
        D3DCUBEMAP_FACES face = D3DCUBEMAP_FACES(f);
        Image level;
        for (UINT i = 0; i < tex->GetLevelCount(); ++i) {
            D3DSURFACE_DESC desc = {};
            HRESULT hr = tex->GetLevelDesc(i, &desc);
            if (FAILED(hr)) return hr;
            // Each face is always resampled to level 0, even at equal size, then halved level by
            // level independently of the other faces.
            level = i == 0 ? d3dximage::Resample(faces[f], desc.Width, desc.Height, filter)
                           : d3dximage::NextMipLevel(level, mipFilter);
            hr = WriteLevel(
                level, desc, mipFilter, [&](D3DLOCKED_RECT* r) { return tex->LockRect(face, i, r, nullptr, 0); },
                [&] { tex->UnlockRect(face, i); });
            if (FAILED(hr)) return hr;
        }
    }
    return D3D_OK;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo) {
    // Unlike the create calls, this one requires srcInfo. Only the header is read, and no pixels
    // are decoded.
    if (!srcFile || !srcInfo) return Refuse("no file named", D3DERR_INVALIDCALL);
    std::string bytes, reason;
    if (!ReadFile(srcFile, bytes, reason)) return Refuse(reason);
    d3dximage::FileInfo info;
    if (!d3dximage::ReadInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info, &reason))
        return Refuse(reason);
    FillInfo(info, srcInfo);
    platform::NoteLoadFailure(std::string());
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                     PALETTEENTRY* /*palette*/, IDirect3DTexture9** texture) {
    if (!device || !srcFile || !texture) return Refuse("no device, file or texture given", D3DERR_INVALIDCALL);
    std::string bytes, reason;
    if (!ReadFile(srcFile, bytes, reason)) return Refuse(reason);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    d3dximage::FileInfo info;
    if (!d3dximage::ReadInfo(data, bytes.size(), info, &reason)) return Refuse(reason);

    // Sizes are resolved from the header before decoding, so the decode can target the final
    // level-0 size.
    UINT w = ResolveSide(width, info.width), h = ResolveSide(height, info.height);
    ClampToDevice(device, w, h);
    UINT levels = ResolveLevels(mipLevels, info.mipLevels, w, h);
    // A nonzero color key asks for an alpha format even when the file has no alpha.
    D3DFORMAT fmt = ResolveFormat(format, info.alpha || colorKey);
    // D3DX_DEFAULT filters become triangle with dither for resizing and box for mip levels.
    filter = FilterOrDefault(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    mipFilter = FilterOrDefault(mipFilter, D3DX_FILTER_BOX);

    // Decoded straight to the size of level 0: a picture larger than the device
    // takes is never held at its own size when its rows come one by one.
    Image source;
    // The color key is handed to DecodeSized, so keying happens during the decode rather than on a
    // separate pass.
    if (!d3dximage::DecodeSized(data, bytes.size(), w, h, filter, colorKey, info, source, &reason))
        return Refuse(reason);
    // Swapping with an empty string releases the file buffer's memory before the texture is
    // allocated.
    std::string().swap(bytes);  // the file is not needed any more

    IDirect3DTexture9* tex = nullptr;
    HRESULT hr = device->CreateTexture(w, h, levels, usage, fmt, pool, &tex, nullptr);
    if (FAILED(hr)) return Refuse("the device cannot create the texture", hr);
    // Covers a device that reports success but returns no texture.
    if (!tex) return Refuse("the device cannot create the texture", D3DERR_INVALIDCALL);
    hr = FillTexture(tex, source, filter, mipFilter);
    // On a failed fill the texture is released, and *texture is left untouched.
    if (FAILED(hr)) {
        tex->Release();
        return Refuse("the texture cannot be filled", hr);
    }
    // srcInfo describes the file's own size and levels, not the texture that was created.
    FillInfo(info, srcInfo);
    platform::NoteLoadFailure(std::string());
    *texture = tex;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture) {
    // Format UNKNOWN lets ResolveFormat choose 32-bit with or without alpha. The texture goes in
    // the managed pool.
    return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT size, UINT mipLevels,
                                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* /*palette*/,
                                         IDirect3DCubeTexture9** cubeTexture) {
    if (!device || !srcFile || !cubeTexture) return Refuse("no device, file or texture given", D3DERR_INVALIDCALL);
    d3dximage::DecodedFile decoded;
    std::string reason;
    // Unlike the 2D path, the whole file is decoded at its own size, and every face is held before
    // resampling.
    if (!ReadAndDecode(srcFile, decoded, reason)) return Refuse(reason);
    const d3dximage::FileInfo& info = decoded.info;
    if (!info.cube || decoded.faces.size() != 6) return Refuse("the file holds no cube map");
    // The key is applied to the full-size faces, before any resampling blends keyed texels with
    // their neighbours.
    for (Image& face : decoded.faces) ApplyColorKey(face, colorKey);

    // The edge comes from the file's width. The copy only absorbs the height clamp, so only
    // MaxTextureWidth limits the edge.
    UINT edge = ResolveSide(size, info.width), unused = edge;
    ClampToDevice(device, edge, unused);
    UINT levels = ResolveLevels(mipLevels, info.mipLevels, edge, edge);
    D3DFORMAT fmt = ResolveFormat(format, info.alpha || colorKey);
    filter = FilterOrDefault(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    mipFilter = FilterOrDefault(mipFilter, D3DX_FILTER_BOX);

    IDirect3DCubeTexture9* tex = nullptr;
    HRESULT hr = device->CreateCubeTexture(edge, levels, usage, fmt, pool, &tex, nullptr);
    if (FAILED(hr)) return Refuse("the device cannot create the texture", hr);
    if (!tex) return Refuse("the device cannot create the texture", D3DERR_INVALIDCALL);
    hr = FillCubeTexture(tex, decoded.faces, filter, mipFilter);
    if (FAILED(hr)) {
        tex->Release();
        return Refuse("the texture cannot be filled", hr);
    }
    FillInfo(info, srcInfo);
    platform::NoteLoadFailure(std::string());
    *cubeTexture = tex;
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    // Zero or D3DX_DEFAULT gives 256. Other sizes are used as given and are not rounded to powers
    // of two.
    UINT w = (width == 0 || width == D3DX_DEFAULT) ? 256 : width;
    UINT h = (height == 0 || height == D3DX_DEFAULT) ? 256 : height;
    ClampToDevice(device, w, h);
    // A file count of 1 is passed, so D3DX_FROM_FILE here yields a single level.
    UINT levels = ResolveLevels(mipLevels, 1, w, h);
    // Only UNKNOWN is replaced with A8R8G8B8. Any other format goes to the device without a check.
    return device->CreateTexture(w, h, levels, usage, format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : format, pool,
                                 texture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture) {
    if (!device || !cubeTexture) return D3DERR_INVALIDCALL;
    // Same defaults as the 2D call, with 256 for a zero or default edge.
    UINT edge = (size == 0 || size == D3DX_DEFAULT) ? 256 : size, unused = edge;
    ClampToDevice(device, edge, unused);
    UINT levels = ResolveLevels(mipLevels, 1, edge, edge);
    return device->CreateCubeTexture(edge, levels, usage, format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : format, pool,
                                     cubeTexture, nullptr);
}

HRESULT D3DXComputeNormalMap(IDirect3DTexture9* texture, IDirect3DTexture9* srcTexture,
                             const PALETTEENTRY* /*srcPalette*/, DWORD flags, DWORD channel, float amplitude) {
    if (!texture || !srcTexture) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC srcDesc = {};
    HRESULT hr = srcTexture->GetLevelDesc(0, &srcDesc);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT locked = {};
    hr = srcTexture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    Image heights;
    // Only level 0 of the source is read. It is copied into heights while locked.
    bool ok = d3dximage::LoadTexels(heights, srcDesc.Width, srcDesc.Height, srcDesc.Format, locked.pBits, locked.Pitch);
    // The unlock comes before the ok check, so a failed read still releases the lock.
    srcTexture->UnlockRect(0);
    if (!ok) return D3DERR_INVALIDCALL;

    D3DSURFACE_DESC desc = {};
    hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    // The heights are brought to the destination's level-0 size with a triangle filter.
    if (desc.Width != heights.width || desc.Height != heights.height)
        heights = d3dximage::Resample(heights, desc.Width, desc.Height, D3DX_FILTER_TRIANGLE);
    Image level = d3dximage::ComputeNormalMap(heights, channel, flags, amplitude);
    for (UINT i = 0; i < texture->GetLevelCount(); ++i) {
        if (i > 0) {
            // Smaller levels average the normals below and make them unit length again.
            level = d3dximage::NextMipLevel(level, D3DX_FILTER_BOX);
            for (uint32_t& t : level.texels) {
                float n[3];
                // Each channel byte maps to -1..1 as byte/127.5-1: 255 gives 1, 0 gives -1.
                // k=0,1,2 read bits 16, 8 and 0.
                for (int k = 0; k < 3; ++k) n[k] = ((t >> (16 - 8 * k)) & 0xff) / 127.5f - 1.0f;
                float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A near-zero average has no direction, so that texel stays as the box filter left
                // it.
                if (len < 1e-6f) continue;
                // Alpha is always set to 255 on renormalized texels.
                uint32_t out = 0xff000000u;
                for (int k = 0; k < 3; ++k) {
                    // Encoding is (n+1)*127.5+0.5, truncated and clamped to 0..255. Example: texel
                    // (191,128,191) decodes to about (0.498,0.004,0.498) with length 0.704 and is
                    // rewritten as (218,128,218).
                    float v = (n[k] / len + 1.0f) * 127.5f + 0.5f;
                    out |= uint32_t(std::min(255.0f, std::max(0.0f, v))) << (16 - 8 * k);
                }
                t = out;
            }
        }
        D3DSURFACE_DESC ld = {};
        hr = texture->GetLevelDesc(i, &ld);
        if (FAILED(hr)) return hr;
        // level already has the size of level i, so WriteLevel resamples only if the device
        // reports another size.
        hr = WriteLevel(
            level, ld, D3DX_FILTER_BOX, [&](D3DLOCKED_RECT* r) { return texture->LockRect(i, r, nullptr, 0); },
            [&] { texture->UnlockRect(i); });
        if (FAILED(hr)) return hr;
    }
    return D3D_OK;
}
