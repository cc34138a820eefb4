/*
 * Checks picture sides against the shared bound, sends a whole Image to any RowSink row by row,
 * and gives ImageSink, which keeps the picture in the caller's Image and lets readers fill it in
 * place.
 */
#include "platform/image/Picture.h"

#include <cstring>

namespace imagefile {

// Sides arrive as 64 bits so a header's raw value is checked before any narrowing.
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

// Begin may refuse the picture; otherwise rows go from the top and End follows.
bool RowSink::Adopt(Image&& image, std::string* error) {
    if (!Begin(image.width, image.height, error)) return false;
    for (uint32_t y = 0; y < image.height; ++y) Row(&image.texels[size_t(y) * image.width]);
    End();
    return true;
}

bool ImageSink::Begin(uint32_t width, uint32_t height, std::string*) {
    m_out = Image(width, height);
    m_next = 0;
    return true;
}

void ImageSink::Row(const uint32_t* texels) {
    // Rows past the height are ignored.
    if (m_next >= m_out.height) return;
    std::memcpy(&m_out.texels[size_t(m_next) * m_out.width], texels, size_t(m_out.width) * 4);
    ++m_next;
}

// Takes the texels without a copy.
bool ImageSink::Adopt(Image&& image, std::string*) {
    m_out = std::move(image);
    return true;
}

}  // namespace imagefile
