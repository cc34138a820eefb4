// TGA read here. Every size is checked against what the file holds before
// anything is allocated for it.
#include "platform/image/Tga.h"

namespace imagefile {

namespace {

void Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Filled by ParseTga and read by ReadTga and DecodeTga. mapOffset is the first byte after the
// 18-byte header and the ID field whose length is in byte 0; dataOffset is the first byte past the
// colour map.
struct TgaLayout {
    uint32_t type = 0, width = 0, height = 0, bpp = 0;
    bool topDown = false, rightToLeft = false;
    uint32_t dataOffset = 0;
    uint32_t mapFirst = 0, mapLength = 0, mapBpp = 0, mapOffset = 0;
};

bool ParseTga(const uint8_t* d, size_t size, TgaLayout& l, std::string* error) {
    if (size < 18) {
        Fail(error, "TGA header is cut short");
        return false;
    }
    l.type = d[2];
    l.mapFirst = Le16(d + 3), l.mapLength = Le16(d + 5), l.mapBpp = d[7];
    l.width = Le16(d + 12), l.height = Le16(d + 14), l.bpp = d[16];
    l.topDown = (d[17] & 0x20) != 0;
    l.rightToLeft = (d[17] & 0x10) != 0;
    l.mapOffset = 18 + d[0];
    bool mapped = l.type == 1 || l.type == 9;
    if (d[1] == 1) {
        if (l.mapBpp != 15 && l.mapBpp != 16 && l.mapBpp != 24 && l.mapBpp != 32) {
            Fail(error, "TGA colour map entries of an unknown size");
            return false;
        }
        // The map takes whole bytes per entry. With no ID field and 256 entries of 24 bits the
        // texels start at 18 + 256 * 3 = 786.
        l.dataOffset = l.mapOffset + l.mapLength * ((l.mapBpp + 7) / 8);
    } else {
        l.dataOffset = l.mapOffset;
    }
    if (l.dataOffset > size) {
        Fail(error, "TGA colour map is cut short");
        return false;
    }
    bool grey = l.type == 3 || l.type == 11;
    // A mapped picture needs 8-bit indices into a map that is present and not empty. Grey takes 8
    // bits, or 16 with alpha. True colour takes 15, 16, 24 or 32 bits.
    if ((mapped && (l.bpp != 8 || d[1] != 1 || l.mapLength == 0)) || (grey && l.bpp != 8 && l.bpp != 16) ||
        (!mapped && !grey && l.bpp != 15 && l.bpp != 16 && l.bpp != 24 && l.bpp != 32)) {
        Fail(error, "TGA texel layout is not supported");
        return false;
    }
    if (!SidesOk(l.width, l.height, error)) return false;
    uint64_t pixels = uint64_t(l.width) * l.height;
    uint32_t bytes = (l.bpp + 7) / 8;
    uint64_t have = size - l.dataOffset;
    // Raw data must be all there; a run-length packet stands for at most 128 texels.
    if (l.type < 9 ? pixels * bytes > have : pixels > have * 128) {
        Fail(error, "image data is shorter than its header says");
        return false;
    }
    return true;
}

// Bytes come in blue, green, red, alpha order; 16-bit grey holds alpha in its second byte. 15- and
// 16-bit texels are 5-5-5 with the top bit ignored. five repeats a channel's top bits, so 31
// becomes 255 and 16 becomes 132.
uint32_t TgaTexel(const uint8_t* p, uint32_t bpp, bool grey) {
    if (grey) return bpp == 16 ? Argb(p[1], p[0], p[0], p[0]) : Argb(255, p[0], p[0], p[0]);
    if (bpp == 24) return Argb(255, p[2], p[1], p[0]);
    if (bpp == 32) return Argb(p[3], p[2], p[1], p[0]);
    uint32_t v = Le16(p);
    auto five = [](uint32_t x) { return (x << 3) | (x >> 2); };
    return Argb(255, five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
}

bool DecodeTga(const uint8_t* d, size_t size, const TgaLayout& l, Image& img, std::string* error) {
    bool mapped = l.type == 1 || l.type == 9, grey = l.type == 3 || l.type == 11, rle = l.type >= 9;
    uint32_t bytes = (l.bpp + 7) / 8, mapBytes = (l.mapBpp + 7) / 8;
    uint64_t pixels = uint64_t(l.width) * l.height;
    const uint8_t* p = d + l.dataOffset;
    const uint8_t* end = d + size;
    // An index outside the map's first..first+length range becomes 0, which is transparent black.
    // The map's bytes were found to lie inside the file by ParseTga.
    auto texel = [&](const uint8_t* q) {
        if (!mapped) return TgaTexel(q, l.bpp, grey);
        uint32_t index = q[0];
        if (index < l.mapFirst || index - l.mapFirst >= l.mapLength) return 0u;
        return TgaTexel(d + l.mapOffset + (index - l.mapFirst) * mapBytes, l.mapBpp, false);
    };
    // Texels arrive row after row. Bottom-up files fill from the last row, so with height 4, texel
    // index width + 0 lands in row 2. rightToLeft mirrors x.
    auto place = [&](uint64_t i, uint32_t c) {
        uint32_t x = uint32_t(i % l.width), y = uint32_t(i / l.width);
        img.at(l.rightToLeft ? l.width - 1 - x : x, l.topDown ? y : l.height - 1 - y) = c;
    };
    uint64_t i = 0;
    while (i < pixels) {
        uint32_t count = 1;
        bool run = false;
        if (rle) {
            // A packet header gives a run when its top bit is set, and its low seven bits give the
            // count less one, so a packet holds 1 to 128 texels. A header missing at the data's
            // end stops the loop, and the shortfall is reported below.
            if (p >= end) break;
            run = (*p & 0x80) != 0;
            count = (*p & 0x7f) + 1u;
            ++p;
        }
        if (run) {
            if (end - p < bytes) break;
            uint32_t c = texel(p);
            p += bytes;
            // A run reaching past the last texel is cut off there.
            for (uint32_t k = 0; k < count && i < pixels; ++k) place(i++, c);
        } else {
            for (uint32_t k = 0; k < count && i < pixels; ++k) {
                if (end - p < bytes) {
                    Fail(error, "image data is shorter than its header says");
                    return false;
                }
                place(i++, texel(p));
                p += bytes;
            }
        }
    }
    if (i < pixels) {
        Fail(error, "image data is shorter than its header says");
        return false;
    }
    // Files whose alpha is all zero mean opaque (the attribute bits were left unset).
    if (l.bpp == 32 || (mapped && l.mapBpp == 32)) {
        bool anyAlpha = false;
        for (uint32_t t : img.texels) anyAlpha |= (t >> 24) != 0;
        if (!anyAlpha)
            for (uint32_t& t : img.texels) t |= 0xff000000u;
    }
    return true;
}

}  // namespace

// This is looser than ParseTga: the map's entry size and the data length are checked only when the
// file is read.
bool LooksLikeTga(const uint8_t* d, size_t size) {
    if (size < 18) return false;
    uint32_t cmapType = d[1], type = d[2], bpp = d[16];
    if (cmapType > 1) return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
    // A colour-mapped picture needs its map; others may carry one they do not use.
    if ((type == 1 || type == 9) && cmapType != 1) return false;
    if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    return Le16(d + 12) > 0 && Le16(d + 14) > 0;
}

bool ReadTga(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error) {
    TgaLayout l;
    if (!ParseTga(data, size, l, error)) return false;
    info.width = l.width;
    info.height = l.height;
    bool grey = l.type == 3 || l.type == 11;
    uint32_t bits = (l.type == 1 || l.type == 9) ? l.mapBpp : l.bpp;
    // A component count is derived from the texel format. Grey gives 2 with 16 bits and 1
    // otherwise. 32-bit texels, or 32-bit map entries for a mapped picture, give 4; anything else
    // gives 3.
    info.comp = grey ? (l.bpp == 16 ? 2 : 1) : (bits == 32 ? 4 : 3);
    if (!out) return true;
    *out = Image(l.width, l.height);
    return DecodeTga(data, size, l, *out, error);
}

}  // namespace imagefile
