// Readers of the picture formats behind the D3DX texture loaders; bitmaps go
// through the layer's shared reader. With out null only the header is read.
// False with a reason for anything we cannot load.
#pragma once

#include "platform/d3dx9/Image.h"
#include "platform/image/Bmp.h"

namespace d3dximage {

using imagefile::RawInfo;
using imagefile::ReadBmp;

bool ReadPng(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error);
bool ReadJpeg(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error);
bool ReadTga(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error);

}  // namespace d3dximage
