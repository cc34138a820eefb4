// DDS read here. Every size in the header is checked against what the file
// holds before anything is allocated for it.
#include "platform/image/Dds.h"

#include <d3d9types.h>
#include <platform_texels.h>

namespace imagefile {

namespace {

// Leaves error untouched when the caller passes null, so every check can report a reason without
// testing for it first.
void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Little-endian reads, as DDS stores its fields; the top byte is widened first so shifting it into
// bit 31 stays unsigned.
uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint32_t Read16(const uint8_t* p) { return p[0] | (p[1] << 8); }


// The header follows a four-byte magic, so texel data begins at byte 128.
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsDataOffset = 4 + kDdsHeaderSize;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2;
constexpr uint32_t kDdpfFourCC = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xfc00;
constexpr uint32_t kCaps2Volume = 0x200000;

// Each side halves per level but never drops below 1. Blocks cover 4 x 4 texels, so a 10 x 6 DXT1
// level 0 takes 3 * 2 * 8 = 48 bytes; plain rows round their bits up to whole bytes.
uint64_t DdsLevelBytes(const DdsLayout& l, uint32_t level) {
    uint64_t w = l.width >> level, h = l.height >> level;
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    if (l.blockBytes) return ((w + 3) / 4) * ((h + 3) / 4) * l.blockBytes;
    return ((w * l.bitCount + 7) / 8) * h;
}

// Names the D3DFORMAT the masks describe. Decoding reads the masks themselves, so a layout that
// matches none of these still decodes, and the fallback chooses only by alpha.
uint32_t FormatFromMasks(const DdsLayout& l) {
    const uint32_t* m = l.masks;
    if (l.luminance) return l.bitCount == 16 && m[3] ? D3DFMT_A8L8 : D3DFMT_L8;
    if (l.bitCount == 32 && m[0] == 0xff0000 && m[1] == 0xff00 && m[2] == 0xff)
        return m[3] == 0xff000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (l.bitCount == 32 && m[0] == 0xff && m[1] == 0xff00 && m[2] == 0xff0000)
        return m[3] == 0xff000000u ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
    if (l.bitCount == 24) return D3DFMT_R8G8B8;
    if (l.bitCount == 16 && m[0] == 0xf800 && m[1] == 0x7e0 && m[2] == 0x1f) return D3DFMT_R5G6B5;
    if (l.bitCount == 16 && m[0] == 0xf00 && m[1] == 0xf0 && m[2] == 0xf) return D3DFMT_A4R4G4B4;
    if (l.bitCount == 16 && m[0] == 0x7c00 && m[1] == 0x3e0 && m[2] == 0x1f)
        return m[3] ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    if (l.bitCount == 8 && m[3] == 0xff && !m[0]) return D3DFMT_A8;
    return l.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

// Scales a masked field to 0..255.
uint32_t Expand(uint32_t value, uint32_t mask) {
    // A zero mask is a channel the file lacks, read as 0.
    if (!mask) return 0;
    // The value is shifted down to the mask's lowest set bit, then rounded to nearest: for mask
    // 0x7e0 max is 63, so 63 gives 255 and 32 gives (8160 + 31) / 63 = 130.
    uint32_t shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t max = mask >> shift;
    uint32_t v = (value & mask) >> shift;
    return uint32_t((uint64_t(v) * 255 + max / 2) / max);
}

uint32_t Rgb565(uint32_t c) {
    uint32_t r = Expand(c, 0xf800), g = Expand(c, 0x7e0), b = Expand(c, 0x1f);
    return (r << 16) | (g << 8) | b;
}

// Weighted average of the three low bytes (blue, green, red) of two texels; alpha is left to the
// caller. With weights 2 and 1 over 3, channels 255 and 0 give 170.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        uint32_t ca = (a >> s) & 0xff, cb = (b >> s) & 0xff;
        out |= ((ca * wa + cb * wb) / div) << s;
    }
    return out;
}

// Colour part of a DXT block: four rgb values and 2-bit indices.
void DecodeColourBlock(const uint8_t* p, bool allowTransparent, uint32_t out[16]) {
    uint32_t c0 = Read16(p), c1 = Read16(p + 2);
    uint32_t col[4];
    col[0] = Rgb565(c0) | 0xff000000u;
    col[1] = Rgb565(c1) | 0xff000000u;
    // Four colours when c0 > c1; otherwise three plus transparent black, which only DXT1 allows,
    // since DXT3 and DXT5 colour always uses four.
    if (c0 > c1 || !allowTransparent) {
        col[2] = Mix(col[0], col[1], 2, 1, 3) | 0xff000000u;
        col[3] = Mix(col[0], col[1], 1, 2, 3) | 0xff000000u;
    } else {
        col[2] = Mix(col[0], col[1], 1, 1, 2) | 0xff000000u;
        col[3] = 0;
    }
    uint32_t bits = Read32(p + 4);
    // Sixteen 2-bit indices, texel 0 in the lowest bits, row by row.
    for (int i = 0; i < 16; ++i) out[i] = col[(bits >> (2 * i)) & 3];
}

void DecodeDxt5Alpha(const uint8_t* p, uint32_t out[16]) {
    uint32_t a[8];
    a[0] = p[0];
    a[1] = p[1];
    // Eight levels when a0 > a1, six steps between them: 255 and 0 give 218 for a[2]. Otherwise
    // four steps between them, with 0 and 255 as fixed ends.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[1 + i] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i) a[1 + i] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    // Forty-eight bits of 3-bit indices from bytes 2 to 7; only the alpha byte of each texel
    // changes, its colour is kept.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(p[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0xffffff) | (a[(bits >> (3 * i)) & 7] << 24);
}

// Decodes the level at src with the sides of level 0, replacing whatever img held.
void DecodeDdsLevel(const DdsLayout& l, const uint8_t* src, Image& img) {
    img = Image(l.width, l.height);
    if (l.blockBytes) {
        uint32_t bw = (l.width + 3) / 4, bh = (l.height + 3) / 4;
        for (uint32_t by = 0; by < bh; ++by) {
            for (uint32_t bx = 0; bx < bw; ++bx) {
                // Blocks are stored row by row, bw blocks to a block row.
                const uint8_t* block = src + (size_t(by) * bw + bx) * l.blockBytes;
                uint32_t px[16];
                if (l.format == D3DFMT_DXT1) {
                    DecodeColourBlock(block, true, px);
                } else {
                    // In 16-byte blocks alpha comes first and colour fills the last 8 bytes.
                    DecodeColourBlock(block + 8, false, px);
                    if (l.format == D3DFMT_DXT3) {
                        for (int i = 0; i < 16; ++i) {
                            // Two 4-bit alphas to a byte, low nibble first; times 17 maps 15 to
                            // 255.
                            uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 0xf;
                            px[i] = (px[i] & 0xffffff) | ((a * 17) << 24);
                        }
                    } else {
                        DecodeDxt5Alpha(block, px);
                    }
                }
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Edge blocks of sides that are not multiples of 4 cover texels beyond the
                    // picture, and those are dropped.
                    if (x < l.width && y < l.height) img.at(x, y) = px[i];
                }
            }
        }
        return;
    }
    // Plain rows are packed with no padding, as DdsLevelBytes counts them for whole-byte texels.
    uint32_t bytes = l.bitCount / 8;
    size_t pitch = size_t(l.width) * bytes;
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint8_t* row = src + pitch * y;
        for (uint32_t x = 0; x < l.width; ++x) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < bytes; ++b) v |= uint32_t(row[x * bytes + b]) << (8 * b);
            uint32_t r, g, bl;
            if (l.luminance) {
                // Luminance feeds its single mask to all three channels.
                r = g = bl = Expand(v, l.masks[0]);
            } else {
                r = Expand(v, l.masks[0]);
                g = Expand(v, l.masks[1]);
                bl = Expand(v, l.masks[2]);
            }
            // Without alpha every texel is opaque.
            uint32_t a = l.alpha ? Expand(v, l.masks[3]) : 255;
            img.at(x, y) = (a << 24) | (r << 16) | (g << 8) | bl;
        }
    }
}

}  // namespace

// Fills l from the header and refuses whatever DecodeDdsLevel or ReadDdsFace could not read within
// size; header offsets below count from the byte after the magic.
bool ReadDdsLayout(const uint8_t* data, size_t size, DdsLayout& l, std::string* error) {
    if (size < kDdsDataOffset || Read32(data + 4) != kDdsHeaderSize) {
        SetError(error, "DDS header is truncated or malformed");
        return false;
    }
    const uint8_t* h = data + 4;
    uint32_t flags = Read32(h + 4);
    l.height = Read32(h + 8);
    l.width = Read32(h + 12);
    uint32_t mips = Read32(h + 24);
    uint32_t pfFlags = Read32(h + 76);
    l.fourCC = Read32(h + 80);
    l.bitCount = Read32(h + 84);
    for (int i = 0; i < 4; ++i) l.masks[i] = Read32(h + 88 + 4 * i);
    uint32_t caps2 = Read32(h + 108);
    // Sides are checked before any level count or byte total is derived from them.
    if (!SidesOk(l.width, l.height, error)) return false;

    // The mip count is used only when its flag is set and it is nonzero; otherwise there is a
    // single level.
    l.levels = (flags & kDdsdMipMapCount) && mips ? mips : 1;
    if (l.levels > platform::FullChainLevels(l.width, l.height)) {
        SetError(error, "DDS claims more mip levels than its size allows");
        return false;
    }
    if (caps2 & kCaps2Volume) {
        SetError(error, "DDS volume textures are not supported");
        return false;
    }
    l.faces = 1;
    if (caps2 & kCaps2CubeMap) {
        // All six face bits must be set, since the data total and ReadDdsFace both count six
        // faces.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) {
            SetError(error, "DDS cube map without all six faces");
            return false;
        }
        if (l.width != l.height) {
            SetError(error, "DDS cube map faces are not square");
            return false;
        }
        l.faces = 6;
    }

    l.blockBytes = 0;
    l.luminance = false;
    if (pfFlags & kDdpfFourCC) {
        if (l.fourCC == MAKEFOURCC('D', 'X', 'T', '1')) {
            l.blockBytes = 8;
            l.format = D3DFMT_DXT1;
            l.alpha = true;
        } else if (l.fourCC == MAKEFOURCC('D', 'X', 'T', '2') || l.fourCC == MAKEFOURCC('D', 'X', 'T', '3')) {
            l.blockBytes = 16;
            l.format = D3DFMT_DXT3;
            l.alpha = true;
        } else if (l.fourCC == MAKEFOURCC('D', 'X', 'T', '4') || l.fourCC == MAKEFOURCC('D', 'X', 'T', '5')) {
            l.blockBytes = 16;
            l.format = D3DFMT_DXT5;
            l.alpha = true;
        } else {
            SetError(error, "DDS pixel format is not supported");
            return false;
        }
    } else if (pfFlags & (kDdpfRgb | kDdpfLuminance | kDdpfAlpha)) {
        if (l.bitCount != 8 && l.bitCount != 16 && l.bitCount != 24 && l.bitCount != 32) {
            SetError(error, "DDS bit count is not supported");
            return false;
        }
        l.luminance = (pfFlags & kDdpfLuminance) != 0;
        // Alpha counts only when a flag says so and the alpha mask is nonzero; otherwise the mask
        // is cleared and texels load opaque.
        l.alpha = (pfFlags & (kDdpfAlphaPixels | kDdpfAlpha)) && l.masks[3];
        if (!l.alpha) l.masks[3] = 0;
        // A file of alpha only keeps just its alpha mask.
        if (pfFlags & kDdpfAlpha) l.masks[0] = l.masks[1] = l.masks[2] = 0;
        if (l.luminance) l.masks[1] = l.masks[2] = 0;  // luminance reads the first mask only
        // A mask outside the texel, or no mask at all, would load as black.
        const uint64_t texelBits = (uint64_t(1) << l.bitCount) - 1;
        for (uint32_t m : l.masks)
            if (m & ~texelBits) {
                SetError(error, "DDS colour masks do not fit its bit count");
                return false;
            }
        if (!(l.masks[0] | l.masks[1] | l.masks[2] | l.masks[3])) {
            SetError(error, "DDS pixel format has no colour masks");
            return false;
        }
        l.format = FormatFromMasks(l);
    } else {
        SetError(error, "DDS pixel format is not supported");
        return false;
    }

    // Sums every level of every face in 64 bits, which cannot overflow with sides at most
    // kMaxImageSide; the subtraction cannot wrap after the first size check.
    uint64_t total = 0;
    for (uint32_t level = 0; level < l.levels; ++level) total += DdsLevelBytes(l, level);
    total *= l.faces;
    if (total > size - kDdsDataOffset) {
        SetError(error, "DDS data is shorter than its header says");
        return false;
    }
    return true;
}

// Faces lie one after another, each with its whole chain of levels, so earlier faces are skipped
// level by level; face must be below layout.faces.
Image ReadDdsFace(const uint8_t* data, const DdsLayout& layout, uint32_t face) {
    const uint8_t* p = data + kDdsDataOffset;
    for (uint32_t f = 0; f < face; ++f)
        for (uint32_t level = 0; level < layout.levels; ++level) p += DdsLevelBytes(layout, level);
    Image img;
    DecodeDdsLevel(layout, p, img);
    return img;
}

}  // namespace imagefile
