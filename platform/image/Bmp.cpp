// Bitmap files: the old and the Windows headers, 1 to 32 bits, bit fields and
// the run-length kinds. Every offset and size is checked against the file
// before anything is allocated for it.
#include "platform/image/Bmp.h"

#include <algorithm>

namespace imagefile {

namespace {

// Stores the message only when the caller passed somewhere to put it, so each parser below can
// report and return false in two lines.
void Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
// Reads little-endian values; the top byte is widened to unsigned first so a byte of 0x80 or more
// lands in bit 31 without an int overflow.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Packs into 0xAARRGGBB; each part must already fit in 8 bits.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Values of the header's compression field.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// What ParseBmp learns about the file; the decoders read the pixels only through it, never the
// headers again. Palette entries are 4 bytes (blue, green, red, spare) unless the old header makes
// them 3.
struct BmpLayout {
    uint32_t width = 0, height = 0;
    bool topDown = false;
    uint32_t bpp = 0;
    uint32_t compression = kRgb;
    uint32_t dataOffset = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // r g b a, for 16 and 32 bits
    uint32_t paletteOffset = 0, paletteCount = 0, paletteEntry = 4;
};

// Bytes per stored row, rounded up to a multiple of 4: width 5 at 24 bits is 120 bits, (120 + 31)
// / 32 = 4 words, so 16 bytes (15 of texels, 1 of padding).
uint64_t Pitch(const BmpLayout& l) { return ((uint64_t(l.width) * l.bpp + 31) / 32) * 4; }

bool ParseBmp(const uint8_t* d, size_t size, BmpLayout& l, std::string* error) {
    // 26 bytes hold the 14-byte file header and the whole 12-byte old header, the least any kind
    // needs.
    if (size < 26) {
        Fail(error, "BMP header is cut short");
        return false;
    }
    uint32_t headerSize = Le32(d + 14);
    l.dataOffset = Le32(d + 10);
    // The old header has 16-bit sides, no compression and no colour count, so those keep their
    // defaults.
    const bool core = headerSize == 12;
    if (core) {
        l.width = Le16(d + 18);
        l.height = Le16(d + 20);
        l.bpp = Le16(d + 24);
        l.paletteEntry = 3;
    } else if ((headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
                headerSize == 124) &&
               size >= 14 + 40) {
        int32_t w = int32_t(Le32(d + 18)), h = int32_t(Le32(d + 22));
        // INT32_MIN is refused because its negation below would overflow.
        if (w <= 0 || h == 0 || h == INT32_MIN) {
            Fail(error, "BMP has no texels");
            return false;
        }
        l.width = uint32_t(w);
        // A negative height means the first stored row is the top one.
        l.topDown = h < 0;
        l.height = uint32_t(h < 0 ? -h : h);
        l.bpp = Le16(d + 28);
        l.compression = Le32(d + 30);
        l.paletteCount = Le32(d + 46);
    } else {
        Fail(error, "BMP header of an unknown kind");
        return false;
    }
    // Masks sit right after the 40-byte part of the header; a 40-byte header does not hold them,
    // so for it they follow it and push the end of the header 12 bytes further.
    uint32_t maskOffset = 14 + 40, afterHeader = 14 + headerSize;
    if (l.compression == kBitFields) {
        if (headerSize == 40) afterHeader += 12;
        if (afterHeader > size || maskOffset + 12 > size) {
            Fail(error, "BMP header is cut short");
            return false;
        }
        l.masks[0] = Le32(d + maskOffset), l.masks[1] = Le32(d + maskOffset + 4), l.masks[2] = Le32(d + maskOffset + 8);
        // Only headers of 56 bytes or more carry an alpha mask.
        if (headerSize >= 56 && maskOffset + 16 <= size) l.masks[3] = Le32(d + maskOffset + 12);
        // The 64-byte header gives compression 3 another meaning.
        if ((l.bpp != 16 && l.bpp != 32) || headerSize == 64) {
            Fail(error, "BMP bit fields need 16 or 32 bits");
            return false;
        }
    } else if (l.compression == kRle8 || l.compression == kRle4) {
        if (l.bpp != (l.compression == kRle8 ? 8u : 4u)) {
            Fail(error, "BMP compression " + std::to_string(l.compression) + " does not fit " + std::to_string(l.bpp) +
                            " bits per texel");
            return false;
        }
        // Runs are defined from the bottom row up only.
        if (l.topDown) {
            Fail(error, "BMP run-length data cannot run top-down");
            return false;
        }
    } else if (l.compression != kRgb) {
        Fail(error, "BMP compression " + std::to_string(l.compression) + " is not supported");
        return false;
    } else if (l.bpp == 16) {
        // Without bit fields 16 bits means 5-5-5 with the top bit unused, and 32 bits means 8 per
        // channel with the top byte as alpha; that default alpha mask makes every uncompressed
        // 32-bit file report four components.
        l.masks[0] = 0x7c00, l.masks[1] = 0x03e0, l.masks[2] = 0x001f;
    } else if (l.bpp == 32) {
        l.masks[0] = 0xff0000, l.masks[1] = 0xff00, l.masks[2] = 0xff, l.masks[3] = 0xff000000u;
    }
    // The old header knows no 16 or 32 bits.
    if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 24 && (core || (l.bpp != 16 && l.bpp != 32))) {
        Fail(error, "BMP with " + std::to_string(l.bpp) + " bits per texel is not supported");
        return false;
    }
    if (!SidesOk(l.width, l.height, error)) return false;
    uint64_t pixelsFrom = afterHeader;  // headers, masks and palette come first
    if (l.bpp <= 8) {
        // Without a colour count (the old header has none; one beyond the depth's
        // reach counts as none) the palette is what lies between the header and
        // the pixels, up to the whole palette. Entries it lacks are black.
        const uint32_t most = 1u << l.bpp;
        if (l.paletteCount == 0 || l.paletteCount > most) {
            const uint64_t room = l.dataOffset > afterHeader ? (l.dataOffset - afterHeader) / l.paletteEntry : 0;
            if (room == 0) {
                Fail(error, "BMP of " + std::to_string(l.bpp) + " bits per texel has no palette");
                return false;
            }
            // E.g. 8 bits, data at 1078 and header end at 54: (1078 - 54) / 4 = 256 entries, the
            // whole palette.
            l.paletteCount = uint32_t(std::min<uint64_t>(most, room));
        }
        l.paletteOffset = afterHeader;
        pixelsFrom += uint64_t(l.paletteCount) * l.paletteEntry;
        if (pixelsFrom > size) {
            Fail(error, "BMP palette is cut short");
            return false;
        }
    }
    // Gaps before the pixels are allowed; only an overlap is refused.
    if (l.dataOffset < pixelsFrom) {
        Fail(error, "BMP pixels overlap its header or palette");
        return false;
    }
    if (l.compression == kRle8 || l.compression == kRle4) {
        // Runs may end the picture early: only the data's start is known.
        if (l.dataOffset >= size) {
            Fail(error, "image data is shorter than its header says");
            return false;
        }
        return true;
    }
    // Writers may leave the padding off the last row.
    uint64_t lastRow = (uint64_t(l.width) * l.bpp + 7) / 8;
    // The offset is tested first so the subtraction cannot wrap. E.g. width 5, 24 bits, height 3:
    // 16 * 2 + 15 = 47 bytes must follow the offset.
    if (l.dataOffset > size || Pitch(l) * (l.height - 1) + lastRow > size - l.dataOffset) {
        Fail(error, "image data is shorter than its header says");
        return false;
    }
    return true;
}

// Counts the zero bits below the mask's lowest set bit; a zero mask gives 0.
uint32_t MaskShift(uint32_t mask) {
    uint32_t s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// A field scaled to 8 bits, whatever its width.
uint32_t Field(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    // E.g. mask 0x7c00: shift 10, 5 bits, so x runs 0 to 31 and (x * 255 + 15) / 31 maps 31 to 255
    // and 16 to 132, rounding to nearest.
    uint32_t shift = MaskShift(mask), bits = 0;
    uint32_t m = mask >> shift;
    while (m & 1) m >>= 1, ++bits;
    uint32_t x = (v & mask) >> shift;
    // Fields of 8 bits or more keep their top 8 bits.
    if (bits >= 8) return x >> (bits - 8);
    uint32_t maxv = (1u << bits) - 1;
    return (x * 255 + maxv / 2) / maxv;
}

uint32_t PaletteColour(const uint8_t* d, const BmpLayout& l, uint32_t index) {
    // Indices past the palette read as opaque black rather than past the checked bytes.
    if (index >= l.paletteCount) return Argb(255, 0, 0, 0);
    const uint8_t* p = d + l.paletteOffset + index * l.paletteEntry;
    // Entries are stored blue, green, red.
    return Argb(255, p[2], p[1], p[0]);
}

void DecodeRows(const uint8_t* d, const BmpLayout& l, Image& img) {
    uint64_t pitch = Pitch(l);
    bool anyAlpha = false;
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint8_t* row = d + l.dataOffset + pitch * y;
        // Stored rows run bottom-up unless the header said top-down.
        uint32_t outY = l.topDown ? y : l.height - 1 - y;
        for (uint32_t x = 0; x < l.width; ++x) {
            uint32_t c;
            if (l.bpp <= 8) {
                uint32_t bit = x * l.bpp;
                // The leftmost texel sits in the high bits of its byte: at 4 bits, x = 3 gives bit
                // 12, byte 1, shift 8 - 4 - 4 = 0, the low nibble.
                c = PaletteColour(d, l, (row[bit / 8] >> (8 - l.bpp - bit % 8)) & ((1u << l.bpp) - 1));
            } else if (l.bpp == 24) {
                const uint8_t* p = row + x * 3;
                c = Argb(255, p[2], p[1], p[0]);
            } else {
                uint32_t v = l.bpp == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
                uint32_t a = l.masks[3] ? Field(v, l.masks[3]) : 255;
                // Records whether any texel had a nonzero alpha, for the fix-up below.
                if (l.masks[3] && a) anyAlpha = true;
                c = Argb(a, Field(v, l.masks[0]), Field(v, l.masks[1]), Field(v, l.masks[2]));
            }
            img.at(x, outY) = c;
        }
    }
    // Writers that leave the spare byte zero mean opaque, not invisible.
    if (l.masks[3] && !anyAlpha)
        for (uint32_t& t : img.texels) t |= 0xff000000u;
}

// Run-length rows from the bottom up. Texels the runs skip keep colour 0.
bool DecodeRuns(const uint8_t* d, size_t size, const BmpLayout& l, Image& img, std::string* error) {
    const bool four = l.compression == kRle4;
    const uint32_t background = PaletteColour(d, l, 0);
    // Fills every texel with palette entry 0 first, so skipped texels need no work.
    for (uint32_t& t : img.texels) t = background;
    const uint8_t* p = d + l.dataOffset;
    const uint8_t* end = d + size;
    uint64_t x = 0, y = 0;
    auto put = [&](uint32_t index) {
        // Texels past the row's width are dropped but still move x, so a run longer than the row
        // cannot write into the next row.
        if (x < l.width) img.at(uint32_t(x), l.height - 1 - uint32_t(y)) = PaletteColour(d, l, index);
        ++x;
    };
    auto cutShort = [&] {
        Fail(error, "image data is shorter than its header says");
        return false;
    };
    while (y < l.height) {
        // Every record starts with two bytes: a count and a value.
        if (end - p < 2) return cutShort();
        const uint32_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            // An encoded run repeats the value; at 4 bits it alternates the value's high and low
            // nibbles.
            for (uint32_t k = 0; k < count; ++k) put(four ? (k % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (end - p < 2) return cutShort();
            x += p[0], y += p[1];
            p += 2;
        } else {
            // A literal run of `value` texels follows, two per byte at 4 bits: value 5 takes 3
            // bytes, padded to 4.
            const uint32_t bytes = four ? (value + 1) / 2 : value;
            const uint32_t padded = (bytes + 1) & ~1u;  // literal runs keep 16-bit alignment
            if (uint64_t(end - p) < padded) return cutShort();
            for (uint32_t k = 0; k < value; ++k) put(four ? (k % 2 ? p[k / 2] & 15 : p[k / 2] >> 4) : p[k]);
            p += padded;
        }
    }
    return true;
}

}  // namespace

// With no output image only the sides and component count are filled, without decoding any pixels.
bool ReadBmp(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error) {
    BmpLayout l;
    if (!ParseBmp(data, size, l, error)) return false;
    info.width = l.width;
    info.height = l.height;
    info.comp = l.masks[3] ? 4 : 3;
    if (!out) return true;
    *out = Image(l.width, l.height);
    // Run-length data is checked as it is read, since ParseBmp only knew where it starts; row data
    // was already measured there.
    if (l.compression == kRle8 || l.compression == kRle4) return DecodeRuns(data, size, l, *out, error);
    DecodeRows(data, l, *out);
    return true;
}

}  // namespace imagefile
