// The bitmap file reader. With out null only the header is read. False with a
// reason for anything it cannot decode safely.
#pragma once

#include "platform/image/Picture.h"

namespace imagefile {

bool ReadBmp(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error);

}  // namespace imagefile
