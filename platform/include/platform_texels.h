// What a texel of each texture format takes: the one table the device layer
// lays its levels out by and the engine counts its textures' memory by.
#pragma once

#include <d3d9types.h>

#include <cstdint>

namespace platform {

struct FormatSize {
    D3DFORMAT format;
    uint32_t bytes;  // of one texel, or of one 4 x 4 block
    bool blocks;     // stored as 4 x 4 blocks
};

// Every format a texture can have.
inline constexpr FormatSize kFormatSizes[] = {
    {D3DFMT_A8R8G8B8, 4, false}, {D3DFMT_X8R8G8B8, 4, false}, {D3DFMT_A8B8G8R8, 4, false},
    {D3DFMT_X8B8G8R8, 4, false}, {D3DFMT_R5G6B5, 2, false},   {D3DFMT_X1R5G5B5, 2, false},
    {D3DFMT_A1R5G5B5, 2, false}, {D3DFMT_A4R4G4B4, 2, false}, {D3DFMT_X4R4G4B4, 2, false},
    {D3DFMT_A8L8, 2, false},     {D3DFMT_A8, 1, false},       {D3DFMT_L8, 1, false},
    {D3DFMT_DXT1, 8, true},      {D3DFMT_DXT3, 16, true},     {D3DFMT_DXT5, 16, true},
};

// The format's row of the table, or null for one textures cannot have.
constexpr const FormatSize* SizeOfFormat(D3DFORMAT format) {
    for (const FormatSize& size : kFormatSizes)
        if (size.format == format) return &size;
    return nullptr;
}

// Levels of a full chain down to 1 x 1.
constexpr uint32_t FullChainLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// Bytes of a level of that size (whole 4 x 4 blocks for the compressed
// formats); 0 for a format textures cannot have.
constexpr uint64_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height) {
    const FormatSize* size = SizeOfFormat(format);
    if (!size) return 0;
    if (size->blocks) return (uint64_t(width) + 3) / 4 * ((uint64_t(height) + 3) / 4) * size->bytes;
    return uint64_t(width) * height * size->bytes;
}

}  // namespace platform
