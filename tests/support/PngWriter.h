#pragma once

// Pictures written by libpng's own writer, for tests of the readers.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>

namespace testutil {

// `setUp` sets the header and any chunks; `row(y)` gives row y of the picture,
// asked once a pass when the header asks for interlacing. Empty on failure.
inline std::string WritePng(const std::function<void(png_structp, png_infop)>& setUp, uint32_t height,
                            const std::function<const png_byte*(uint32_t)>& row) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    setUp(png, info);
    png_write_info(png, info);
    for (int pass = png_set_interlace_handling(png); pass > 0; --pass)
        for (uint32_t y = 0; y < height; ++y) png_write_row(png, row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace testutil
