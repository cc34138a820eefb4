// TGA files: true colour, grey and colour-mapped, raw or run-length, for textures.
#pragma once

#include "platform/image/Picture.h"

namespace imagefile {

// Whether the first bytes can be a TGA header (the format has no signature).
bool LooksLikeTga(const uint8_t* data, size_t size);

// With out null only the header is read. False with a reason for anything it
// cannot decode safely.
bool ReadTga(const uint8_t* data, size_t size, RawInfo& info, Image* out, std::string* error);

}  // namespace imagefile
