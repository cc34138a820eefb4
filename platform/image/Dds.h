// DDS files: plain texels through their colour masks and DXT1, 3 and 5 blocks,
// with mip levels and cube maps, for textures.
#pragma once

#include "platform/image/Picture.h"

namespace imagefile {

// What a DDS header says, and how its texels are laid out.
struct DdsLayout {
    uint32_t width, height, levels, faces;
    uint32_t blockBytes;  // 8 or 16 for DXTn, 0 for plain texels
    uint32_t bitCount;
    uint32_t fourCC;
    uint32_t masks[4];  // r, g, b, a
    bool luminance;
    uint32_t format;  // D3DFORMAT of the texels in the file
    bool alpha;
};

// False with a reason for anything it cannot decode safely, including data
// shorter than every level of every face.
bool ReadDdsLayout(const uint8_t* data, size_t size, DdsLayout& layout, std::string* error);

// Level 0 of one face (cube maps in the order +X -X +Y -Y +Z -Z) of a file
// ReadDdsLayout accepted.
Image ReadDdsFace(const uint8_t* data, const DdsLayout& layout, uint32_t face);

}  // namespace imagefile
