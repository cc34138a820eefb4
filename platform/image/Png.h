// PNG files through libpng's own reader, for textures and for the window icon.
#pragma once

#include "platform/image/Picture.h"

namespace imagefile {

// All that libpng may hold at once for one file: its rows, zlib's window, gamma
// tables and a colour profile of up to libpng's own chunk bound (8,000,000 bytes).
constexpr size_t kPngLibraryBytes = 16u << 20;

// With sink null only the header is read. Colours as the file's author saw them:
// an sRGB or iCCP chunk wins over a gAMA, 16-bit data without any of them is sRGB
// like 8-bit data, a file's own gAMA counts otherwise; palette, tRNS and grey come
// out as A8R8G8B8. Rows reach the sink from the top, a few at a time, or are
// decoded straight into the place the sink offers; an interlaced file is held
// whole once first unless it goes straight there.
bool ReadPng(const uint8_t* data, size_t size, RawInfo& info, RowSink* sink, std::string* error);

}  // namespace imagefile
