// JPEG files through libjpeg-turbo, for textures.
#pragma once

#include "platform/image/Picture.h"

namespace imagefile {

// All that libjpeg may hold for one file's coefficients: a progressive (or
// other multi-scan) file keeps every one of them until its last scan. A file
// that would need more is refused from its header.
constexpr size_t kJpegCoefficientBytes = 256u << 20;

// With sink null only the header is read. Rows reach the sink from the top, a
// few at a time, or are decoded straight into the place the sink offers.
bool ReadJpeg(const uint8_t* data, size_t size, RawInfo& info, RowSink* sink, std::string* error);

}  // namespace imagefile
