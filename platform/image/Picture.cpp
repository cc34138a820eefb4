#include "platform/image/Picture.h"

namespace imagefile {

bool SidesOk(uint64_t width, uint64_t height, std::string* error) {
    if (width == 0 || height == 0) {
        if (error) *error = "image has no texels";
        return false;
    }
    if (width > kMaxImageSide || height > kMaxImageSide) {
        if (error) *error = "image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    return true;
}

}  // namespace imagefile
