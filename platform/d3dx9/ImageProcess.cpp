// Texel work on decoded images: sizing, mip levels, normal maps and the
// conversion to and from the memory layouts of locked textures.
#include "platform/d3dx9/Image.h"

#include <d3d9types.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3dximage {

namespace {

using Tap = RowScaler::Tap;

// Source taps of each destination index along one axis.
std::vector<std::vector<Tap>> AxisTaps(uint32_t src, uint32_t dst, bool point) {
    // Each destination index gets a list of source indices and weights. The weights sum to 1 when
    // shrinking and when enlarging.
    std::vector<std::vector<Tap>> taps(dst);
    double scale = double(src) / dst;
    for (uint32_t i = 0; i < dst; ++i) {
        // Point, or the same size: one tap at the nearest centre. Example: src 4, dst 2, scale 2
        // gives i=0 → texel 1 and i=1 → texel 3. With equal sizes this is the identity.
        if (point || src == dst) {
            uint32_t j = std::min<uint32_t>(src - 1, uint32_t((i + 0.5) * scale));
            taps[i].push_back({j, 1.0f});
        } else if (dst < src) {
            // Area average over the source span the destination texel covers.
            double a = i * scale, b = (i + 1) * scale;
            // Example: src 4, dst 2. Destination 0 covers [0,2), giving taps {0, 0.5} and {1,
            // 0.5}. Overlaps are divided by scale so the weights sum to 1.
            for (uint32_t j = uint32_t(a); j < src && j < b; ++j) {
                double overlap = std::min(b, j + 1.0) - std::max(a, double(j));
                if (overlap > 0) taps[i].push_back({j, float(overlap / scale)});
            }
        } else {
            // Enlarging: linear between the two nearest texel centres.
            double c = (i + 0.5) * scale - 0.5;
            // Example: src 2, dst 4, scale 0.5. For i=1, c=0.25, so the taps are {0, 0.75} and {1,
            // 0.25}. For i=0, c=-0.25 and f=-1, so t=0.75.
            double f = std::floor(c);
            float t = float(c - f);
            int64_t j0 = int64_t(f), j1 = j0 + 1;
            // Clamping keeps edge outputs on the edge texel. For i=0 above, both taps land on
            // texel 0 with weights 0.25 and 0.75.
            j0 = std::clamp<int64_t>(j0, 0, src - 1);
            j1 = std::clamp<int64_t>(j1, 0, src - 1);
            taps[i].push_back({uint32_t(j0), 1.0f - t});
            taps[i].push_back({uint32_t(j1), t});
        }
    }
    return taps;
}

// A value on the byte scale through the checked channel conversion (which
// takes NaN as 0); divided by 255 every value rounds to the byte it did before.
uint32_t ToByte(float v) { return platform::ColourByte(v / 255.0f); }

// The scaler's source size is the image's own, so Begin cannot refuse here and its result is not
// checked. Every row is fed in order.
Image Stretch(const Image& src, uint32_t width, uint32_t height, RowScaler::Mode mode) {
    RowScaler scaler(src.width, src.height, width, height, mode);
    scaler.Begin(src.width, src.height, nullptr);
    for (uint32_t y = 0; y < src.height; ++y) scaler.Row(&src.texels[size_t(y) * src.width]);
    scaler.End();
    return scaler.Result();
}

uint32_t FilterKindOf(uint32_t filter) { return filter & 0xff; }

// Height of a texel from the chosen channels (averaged when several are set).
float HeightOf(uint32_t c, uint32_t channel) {
    float r = ((c >> 16) & 0xff) / 255.0f, g = ((c >> 8) & 0xff) / 255.0f, b = (c & 0xff) / 255.0f,
          a = (c >> 24) / 255.0f;
    float sum = 0.0f;
    int n = 0;
    if (channel & 1) sum += r, ++n;        // D3DX_CHANNEL_RED
    if (channel & 2) sum += b, ++n;        // D3DX_CHANNEL_BLUE
    if (channel & 4) sum += g, ++n;        // D3DX_CHANNEL_GREEN
    if (channel & 8) sum += a, ++n;        // D3DX_CHANNEL_ALPHA
    if (channel & 16) sum += 0.2125f * r + 0.7154f * g + 0.0721f * b, ++n;  // luminance
    // With no channel bit set, red alone is the height.
    return n ? sum / n : r;
}

// Example with size 4: i=-1 mirrors to 1 and i=4 mirrors to 2, while wrapping gives 3 and 0. A
// single texel mirrors to itself.
uint32_t Neighbour(int64_t i, uint32_t size, bool mirror) {
    int64_t n = size;
    if (i >= 0 && i < n) return uint32_t(i);
    if (mirror) {
        if (n == 1) return 0;
        return uint32_t(i < 0 ? -i : 2 * (n - 1) - i);
    }
    return uint32_t(((i % n) + n) % n);
}

// Example: 128 to 4 bits gives (1920+127)/255 = 8, and 255 gives 15.
uint32_t Scale8(uint32_t v, uint32_t max) { return (v * max + 127) / 255; }
// Example: 8 of 15 gives (2040+7)/15 = 136. The maximum maps to 255.
uint32_t Expand(uint32_t v, uint32_t max) { return (v * 255 + max / 2) / max; }

}  // namespace

// Example: 5 gives 8, and 0 or 1 gives 1. The loop stops at 0x80000000, so larger inputs get that
// value.
uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}


// Same size returns an unchanged copy, whatever the filter. An empty source gives the requested
// size built with 0.
Image Resample(const Image& src, uint32_t width, uint32_t height, uint32_t filter) {
    if (src.width == width && src.height == height) return src;
    if (src.width == 0 || src.height == 0) return Image(width, height, 0);
    return Stretch(src, width, height, RowScaler::ModeFor(filter, src.width, src.height, width, height));
}

// Example: 5x3 gives 2x1, and 1x1 stays 1x1. Any filter other than none or point averages.
Image NextMipLevel(const Image& src, uint32_t filter) {
    uint32_t w = std::max(1u, src.width / 2), h = std::max(1u, src.height / 2);
    uint32_t kind = FilterKindOf(filter);
    // Without a filter each level keeps every other texel of the one above.
    const bool point = kind == kFilterNone || kind == kFilterPoint;
    return Stretch(src, w, h, point ? RowScaler::Mode::Point : RowScaler::Mode::Smooth);
}

// Equal sizes mean Copy even for filter none. Only the low byte of the filter chooses among the
// other modes.
RowScaler::Mode RowScaler::ModeFor(uint32_t filter, uint32_t srcWidth, uint32_t srcHeight, uint32_t width,
                                   uint32_t height) {
    if (srcWidth == width && srcHeight == height) return Mode::Copy;
    const uint32_t kind = FilterKindOf(filter);
    if (kind == kFilterNone) return Mode::Place;
    return kind == kFilterPoint ? Mode::Point : Mode::Smooth;
}

RowScaler::RowScaler(uint32_t srcWidth, uint32_t srcHeight, uint32_t width, uint32_t height, Mode mode,
                     uint32_t colorKey)
    : m_srcWidth(srcWidth), m_srcHeight(srcHeight), m_width(width), m_height(height), m_mode(mode), m_key(colorKey) {}

// Must be called before any Row. It fails if the decoder reports a size other than the one the
// scaler was built for.
bool RowScaler::Begin(uint32_t width, uint32_t height, std::string* error) {
    if (width != m_srcWidth || height != m_srcHeight) {
        if (error) *error = "image size changed while decoding";
        return false;
    }
    m_y = 0;
    m_out = Image(m_width, m_height, 0);
    // Copy keys the finished image in End, so it needs no per-row buffer.
    if (m_key && m_mode != Mode::Copy) m_keyed.assign(m_srcWidth, 0);
    if (m_mode != Mode::Point && m_mode != Mode::Smooth) return true;
    const bool point = m_mode == Mode::Point;
    m_tx = AxisTaps(m_srcWidth, m_width, point);
    m_ty = AxisTaps(m_srcHeight, m_height, point);
    // Output rows begin at their first source row and end at their last, both in
    // order, so the most ever begun and not yet written is all the sums hold.
    uint32_t started = 0, finished = 0;
    m_slots = 1;
    // Counts how many output rows are ever open at once. Example: enlarging height 2 to 4, source
    // row 0 opens output rows 0 to 2 and closes row 0, so three slots. Shrinking 4 to 2 needs one.
    for (uint32_t y = 0; y < m_srcHeight; ++y) {
        while (started < m_height && m_ty[started].front().index <= y) ++started;
        m_slots = std::max(m_slots, started - finished);
        while (finished < started && m_ty[finished].back().index <= y) ++finished;
    }
    m_across.assign(size_t(m_width) * 4, 0.0f);
    // The open output rows share m_slots buffers in turn through Sum's row % m_slots.
    m_sums.assign(size_t(m_slots) * m_width * 4, 0.0f);
    m_started = m_finished = 0;
    return true;
}

// Only in Copy does the reader write texels straight into the result. Otherwise it must call Row.
uint32_t* RowScaler::Destination() { return m_mode == Mode::Copy ? m_out.texels.data() : nullptr; }

void RowScaler::Row(const uint32_t* texels) {
    // Rows past the source height are ignored.
    if (m_y >= m_srcHeight) return;
    const uint32_t y = m_y++;
    if (m_mode == Mode::Copy) {
        memcpy(&m_out.texels[size_t(y) * m_width], texels, size_t(m_width) * 4);
        return;  // the key goes over the whole image at the end
    }
    const uint32_t* src = texels;
    if (m_key) {
        for (uint32_t x = 0; x < m_srcWidth; ++x) m_keyed[x] = texels[x] == m_key ? 0 : texels[x];
        src = m_keyed.data();
    }
    if (m_mode == Mode::Place) {
        // Rows below the output are dropped and each row is cut at the output width. The rest of
        // the output stays as Begin zeroed it.
        if (y < m_height) memcpy(&m_out.texels[size_t(y) * m_width], src, size_t(std::min(m_width, m_srcWidth)) * 4);
        return;
    }
    // Across first, into floats; then down, each output row summing the source
    // rows it reads in their order (the order, and so every rounding, of a whole-image pass).
    std::fill(m_across.begin(), m_across.end(), 0.0f);
    // Each byte of the packed texel is summed separately. Slot k holds bits 8k to 8k+7, so the
    // byte order of the input is kept.
    for (uint32_t x = 0; x < m_width; ++x) {
        float* out = &m_across[size_t(x) * 4];
        for (const Tap& t : m_tx[x]) {
            uint32_t c = src[t.index];
            for (int k = 0; k < 4; ++k) out[k] += t.weight * float((c >> (8 * k)) & 0xff);
        }
    }
    // Opens the output rows whose first tap is this source row. Their ring slot may hold an older
    // row's sums, so it is cleared.
    while (m_started < m_height && m_ty[m_started].front().index <= y) {
        float* sum = Sum(m_started++);
        std::fill(sum, sum + size_t(m_width) * 4, 0.0f);
    }
    const size_t n = size_t(m_width) * 4;
    for (uint32_t row = m_finished; row < m_started; ++row) {
        float* sum = Sum(row);
        for (const Tap& t : m_ty[row]) {
            // A row's taps are checked one by one. Two clamped taps on the same source row both
            // add their weight.
            if (t.index != y) continue;
            for (size_t i = 0; i < n; ++i) sum[i] += t.weight * m_across[i];
        }
    }
    // An output row is complete once its last tap has arrived. It is packed into bytes and its
    // slot is freed for reuse.
    while (m_finished < m_started && m_ty[m_finished].back().index <= y) {
        const float* sum = Sum(m_finished);
        uint32_t* out = &m_out.texels[size_t(m_finished) * m_width];
        for (uint32_t x = 0; x < m_width; ++x) {
            uint32_t c = 0;
            for (int k = 0; k < 4; ++k) c |= ToByte(sum[size_t(x) * 4 + k]) << (8 * k);
            out[x] = c;
        }
        ++m_finished;
    }
}

void RowScaler::End() {
    // Only Copy applies the key here. The other modes keyed each row as it arrived.
    if (m_mode != Mode::Copy || !m_key) return;
    for (uint32_t& t : m_out.texels)
        if (t == m_key) t = 0;
}

bool RowScaler::Adopt(Image&& image, std::string* error) {
    // Any mode other than Copy goes through the base RowSink handling of a whole image.
    if (m_mode != Mode::Copy) return RowSink::Adopt(std::move(image), error);
    if (image.width != m_srcWidth || image.height != m_srcHeight) {
        if (error) *error = "image size changed while decoding";
        return false;
    }
    m_out = std::move(image);
    End();
    return true;
}

// Heights are taken from the chosen channel in 0..1. The x slope is right minus left and the y
// slope is down minus up. Example: left 0.2, right 0.6 and amplitude 1 give nx = -0.4 before
// normalising. A flat area gives the normal (0, 0, 1).
Image ComputeNormalMap(const Image& heights, uint32_t channel, uint32_t flags, float amplitude) {
    const uint32_t w = heights.width, h = heights.height;
    const bool mirrorU = (flags & 0x10000) != 0, mirrorV = (flags & 0x20000) != 0;
    const bool invert = (flags & 0x80000) != 0;
    std::vector<float> hf(heights.texels.size());
    for (size_t i = 0; i < hf.size(); ++i) hf[i] = HeightOf(heights.texels[i], channel);
    Image out(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            float left = hf[size_t(y) * w + Neighbour(int64_t(x) - 1, w, mirrorU)];
            float right = hf[size_t(y) * w + Neighbour(int64_t(x) + 1, w, mirrorU)];
            float up = hf[size_t(Neighbour(int64_t(y) - 1, h, mirrorV)) * w + x];
            float down = hf[size_t(Neighbour(int64_t(y) + 1, h, mirrorV)) * w + x];
            // The slope over two texels, not halved: bumps stay visible at
            // the small amplitudes the game asks for.
            float nx = -(right - left) * amplitude;
            float ny = -(down - up) * amplitude;
            // The invert bit flips both slopes, so bumps become dents.
            if (invert) nx = -nx, ny = -ny;
            float nz = 1.0f;
            // nz is 1, so len is at least 1 and the division is always defined.
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len, ny /= len, nz /= len;
            uint32_t r = ToByte((nx + 1.0f) * 127.5f), g = ToByte((ny + 1.0f) * 127.5f),
                     b = ToByte((nz + 1.0f) * 127.5f);
            out.at(x, y) = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    }
    return out;
}

// Zero for anything else, which makes StoreTexels and LoadTexels refuse the format.
uint32_t BytesPerTexel(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_R5G6B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X1R5G5B5:
            return 2;
        case D3DFMT_L8:
        case D3DFMT_A8:
            return 1;
        default:
            return 0;
    }
}

bool StoreTexels(const Image& image, uint32_t format, void* bits, int32_t pitch) {
    uint32_t bpt = BytesPerTexel(format);
    // The pitch must hold a whole row of the image, and the image must fit the locked region.
    if (!bpt || !bits || pitch < int32_t(image.width * bpt)) return false;
    // The picture's own layout: whole rows at once.
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        // X8R8G8B8 is stored with alpha forced to 0xff. A8R8G8B8 copies whole rows unchanged.
        const uint32_t opaque = format == D3DFMT_X8R8G8B8 ? 0xff000000u : 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            const uint32_t* from = &image.texels[size_t(y) * image.width];
            uint8_t* row = static_cast<uint8_t*>(bits) + size_t(pitch) * y;
            if (!opaque) {
                memcpy(row, from, size_t(image.width) * 4);
                continue;
            }
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint32_t c = from[x] | opaque;
                memcpy(row + size_t(x) * 4, &c, 4);
            }
        }
        return true;
    }
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(bits) + size_t(pitch) * y;
        for (uint32_t x = 0; x < image.width; ++x) {
            uint32_t c = image.at(x, y);
            uint32_t a = c >> 24, r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
            uint32_t v;
            switch (format) {
                case D3DFMT_A4R4G4B4:
                    v = (Scale8(a, 15) << 12) | (Scale8(r, 15) << 8) | (Scale8(g, 15) << 4) | Scale8(b, 15);
                    break;
                case D3DFMT_R5G6B5: v = (Scale8(r, 31) << 11) | (Scale8(g, 63) << 5) | Scale8(b, 31); break;
                case D3DFMT_A1R5G5B5:
                    // Alpha keeps its one bit: 128 and above count as opaque.
                    v = ((a >= 128) << 15) | (Scale8(r, 31) << 10) | (Scale8(g, 31) << 5) | Scale8(b, 31);
                    break;
                case D3DFMT_X1R5G5B5: v = 0x8000 | (Scale8(r, 31) << 10) | (Scale8(g, 31) << 5) | Scale8(b, 31); break;
                // The weights 54 + 183 + 19 sum to 256, so white gives (255*256+128)>>8 = 255.
                case D3DFMT_L8: v = (r * 54 + g * 183 + b * 19 + 128) >> 8; break;
                default: v = a; break;  // D3DFMT_A8
            }
            // Only the low bpt bytes of v are written.
            memcpy(row + x * bpt, &v, bpt);  // little-endian, as the device lays texels out
        }
    }
    return true;
}

bool LoadTexels(Image& image, uint32_t width, uint32_t height, uint32_t format, const void* bits, int32_t pitch) {
    uint32_t bpt = BytesPerTexel(format);
    // The image is replaced only after the format and pitch checks pass.
    if (!bpt || !bits || pitch < int32_t(width * bpt)) return false;
    image = Image(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(bits) + size_t(pitch) * y;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = 0;
            memcpy(&v, row + x * bpt, bpt);
            uint32_t c;
            switch (format) {
                case D3DFMT_A8R8G8B8: c = v; break;
                // Alpha bits that the format does not store read back as opaque.
                case D3DFMT_X8R8G8B8: c = v | 0xff000000u; break;
                case D3DFMT_A4R4G4B4:
                    c = (Expand(v >> 12, 15) << 24) | (Expand((v >> 8) & 15, 15) << 16) |
                        (Expand((v >> 4) & 15, 15) << 8) | Expand(v & 15, 15);
                    break;
                case D3DFMT_R5G6B5:
                    c = 0xff000000u | (Expand(v >> 11, 31) << 16) | (Expand((v >> 5) & 63, 63) << 8) |
                        Expand(v & 31, 31);
                    break;
                case D3DFMT_A1R5G5B5:
                case D3DFMT_X1R5G5B5:
                    // X1R5G5B5 is always opaque. A1R5G5B5 is opaque only when bit 15 is set.
                    c = ((format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 0xff000000u : 0) |
                        (Expand((v >> 10) & 31, 31) << 16) | (Expand((v >> 5) & 31, 31) << 8) | Expand(v & 31, 31);
                    break;
                // Luminance is copied into red, green and blue, with full alpha.
                case D3DFMT_L8: c = 0xff000000u | (v << 16) | (v << 8) | v; break;
                // A8 gives black texels carrying only the stored alpha.
                default: c = v << 24; break;  // D3DFMT_A8
            }
            image.at(x, y) = c;
        }
    }
    return true;
}

}  // namespace d3dximage
