// Image files and texel work behind the D3DX texture functions: decoding
// through the layer's picture readers (platform/image), sizing, mip levels,
// normal maps and the conversion into locked texture memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/Picture.h"
#include "platform_texels.h"

namespace d3dximage {

// File kinds, numbered as D3DXIMAGE_FILEFORMAT.
enum FileKind : uint32_t { kBmp = 0, kJpg = 1, kTga = 2, kPng = 3, kDds = 4, kUnknownKind = 0xffffffffu };

// Filter numbers of the D3DX_FILTER_* constants (low byte of a filter argument).
enum FilterKind : uint32_t { kFilterNone = 1, kFilterPoint = 2, kFilterLinear = 3, kFilterTriangle = 4, kFilterBox = 5 };

using imagefile::Image;
using imagefile::kMaxImageSide;
using imagefile::RowSink;

// What a file holds, before decoding the texels.
struct FileInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    uint32_t format = 0;  // D3DFORMAT of the data in the file
    FileKind kind = kUnknownKind;
    bool cube = false;
    bool alpha = false;  // the texels carry alpha
};

// A decoded file: one image, or six for a cube map in face order +X -X +Y -Y +Z -Z.
struct DecodedFile {
    FileInfo info;
    std::vector<Image> faces;
};

// The file kind from the first bytes (not from the name).
FileKind DetectKind(const uint8_t* data, size_t size);

// Reads the header only. False with a reason for anything we cannot load,
// including sizes the file cannot possibly hold.
bool ReadInfo(const uint8_t* data, size_t size, FileInfo& info, std::string* error);

// Decodes the whole file (for DDS, level 0 of each face).
bool Decode(const uint8_t* data, size_t size, DecodedFile& out, std::string* error);

// The file's first image (level 0 of a DDS, its +X face for a cube map) brought
// to width x height as Resample brings it with the filter, after texels equal to
// a non-zero colour key became transparent black. A PNG or JPEG of that size is
// decoded straight into the result; one of another size is scaled as its rows
// are decoded (PNG without interlacing, JPEG); other files are held whole once.
// info is what ReadInfo gives.
bool DecodeSized(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t filter,
                 uint32_t colorKey, FileInfo& info, Image& out, std::string* error);

// Reads a file named by a Windows path.
bool ReadImageFile(const char* path, std::string& bytes);

// Smallest power of two >= v (1 for 0).
uint32_t RoundUpPow2(uint32_t v);
// Levels of a full chain down to 1 x 1.
inline uint32_t FullMipCount(uint32_t width, uint32_t height) { return platform::FullChainLevels(width, height); }

// The image brought to width x height. Filter none places it at the top-left
// with transparent black around it (cropping what does not fit); point picks
// the nearest texel; the other filters stretch with interpolation.
Image Resample(const Image& src, uint32_t width, uint32_t height, uint32_t filter);

// The next smaller mip level (each side halved, at least 1).
Image NextMipLevel(const Image& src, uint32_t filter);

// Resample as the rows arrive: only the output, one row across and the output
// rows still being summed are held (two when shrinking), never the source.
class RowScaler : public RowSink {
public:
    // Copy keeps the size; Place puts the image at the top-left over transparent
    // black; Point picks the nearest texel; Smooth averages (shrinking) or
    // interpolates (enlarging).
    enum class Mode { Copy, Place, Point, Smooth };
    // What Resample does with the filter.
    static Mode ModeFor(uint32_t filter, uint32_t srcWidth, uint32_t srcHeight, uint32_t width, uint32_t height);

    RowScaler(uint32_t srcWidth, uint32_t srcHeight, uint32_t width, uint32_t height, Mode mode,
              uint32_t colorKey = 0);
    bool Begin(uint32_t width, uint32_t height, std::string* error) override;
    // The output itself when no scaling is needed: the reader decodes into it.
    uint32_t* Destination() override;
    void Row(const uint32_t* texels) override;
    void End() override;
    bool Adopt(Image&& image, std::string* error) override;
    // The output, once every row has arrived.
    Image Result() { return std::move(m_out); }

    struct Tap {
        uint32_t index;
        float weight;
    };

private:
    float* Sum(uint32_t row) { return &m_sums[size_t(row % m_slots) * m_width * 4]; }

    uint32_t m_srcWidth, m_srcHeight, m_width, m_height;
    Mode m_mode;
    uint32_t m_key;
    uint32_t m_y = 0;                          // the next source row
    std::vector<std::vector<Tap>> m_tx, m_ty;  // source texels of each output column and row
    std::vector<uint32_t> m_keyed;             // a source row after the colour key
    std::vector<float> m_across;               // a source row brought to the output width
    std::vector<float> m_sums;                 // output rows being summed, m_slots of them in turn
    uint32_t m_slots = 1;
    uint32_t m_started = 0, m_finished = 0;    // output rows begun and written
    Image m_out;
};

// Normal map from the heights in one channel (D3DX_CHANNEL_* bits; red, green,
// blue, alpha or luminance). Wraps at the edges unless the mirror flags say so.
// Encoding: r, g, b = (n + 1) * 127.5 of the unit normal, z up out of the
// surface, x to the right and y down the rows; alpha 255.
Image ComputeNormalMap(const Image& heights, uint32_t channel, uint32_t flags, float amplitude);

// Bytes per texel of a format we can store, 0 for one we cannot.
uint32_t BytesPerTexel(uint32_t format);
// Writes texels into locked memory of the given format (rows of pitch bytes).
bool StoreTexels(const Image& image, uint32_t format, void* bits, int32_t pitch);
// Reads texels back from locked memory into A8R8G8B8.
bool LoadTexels(Image& image, uint32_t width, uint32_t height, uint32_t format, const void* bits, int32_t pitch);

}  // namespace d3dximage
