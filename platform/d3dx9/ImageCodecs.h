// Readers of the picture formats behind the D3DX texture loaders; bitmaps and
// PNG go through the layer's shared readers. With out or sink null only the
// header is read. False with a reason for anything we cannot load.
#pragma once

#include "platform/d3dx9/Image.h"
#include "platform/image/Bmp.h"
#include "platform/image/Png.h"

namespace d3dximage {

using imagefile::RawInfo;
using imagefile::ReadBmp;
using imagefile::ReadPng;
using imagefile::RowSink;

// Rows go to the sink as they are decoded.
bool ReadJpeg(const uint8_t* data, size_t size, RawInfo& info, RowSink* sink, std::string* error);
bool ReadTga(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error);

}  // namespace d3dximage
