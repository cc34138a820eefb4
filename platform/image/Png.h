// PNG files through libpng's own reader, for textures and for the window icon.
#pragma once

#include "platform/image/Picture.h"

namespace imagefile {

// All that libpng may hold at once for one file: its rows, zlib's window, gamma
// tables and a colour profile of up to libpng's own chunk bound (8,000,000 bytes).
constexpr size_t kPngLibraryBytes = 16u << 20;

// With sink null only the header is read. Colours as the file's author saw them:
// 16-bit data without gAMA, sRGB or iCCP is sRGB like 8-bit data, a file's own
// gAMA counts otherwise; palette, tRNS and grey come out as A8R8G8B8. Rows reach the
// sink from the top as they are decoded; an interlaced file is held whole once first.
bool ReadPng(const uint8_t* data, size_t size, RawInfo& info, RowSink* sink, std::string* error);

}  // namespace imagefile
