// Bitmaps loaded from bitmap files for dialog pictures, held as GdkPixbufs.
#include "DialogInternal.h"

#include "platform.h"
#include "platform/image/Bmp.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

// The HANDLE that LoadImageA returns points at one of these, and the pixbuf belongs to it until
// DeleteLoadedBitmap unreferences it.
struct LoadedBitmap {
    GdkPixbuf* pixbuf;
};

// Holds every live LoadedBitmap, so PixbufOfBitmap and DeleteLoadedBitmap only touch handles that
// LoadImageA returned and that are not yet deleted.
std::set<LoadedBitmap*>& Bitmaps() {
    static std::set<LoadedBitmap*> bitmaps;
    return bitmaps;
}

// Dialog pictures are small; a larger one is no logo.
const uint32_t kMaxBitmapSide = 4096;

// The layer's bitmap reader decodes, so a logo looks as the same file does as a texture.
GdkPixbuf* DecodeBitmap(const std::string& bytes, std::string& reason) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    imagefile::RawInfo info;
    // The file must start with the two bytes "BM" before the reader sees it at all.
    if (bytes.size() < 2 || bytes.compare(0, 2, "BM") != 0) {
        reason = "not a bitmap file";
        return nullptr;
    }
    // This first call passes no image and is used only for its info, so the side limit below is
    // checked before the second call decodes the pixels.
    if (!imagefile::ReadBmp(data, bytes.size(), info, nullptr, &reason)) return nullptr;
    // The limit applies to each side on its own: 4096 x 4096 passes, while 5000 x 10 is refused.
    if (info.width > kMaxBitmapSide || info.height > kMaxBitmapSide) {
        reason = "bitmap is too large for a picture (" + std::to_string(info.width) + " x " +
                 std::to_string(info.height) + ")";
        return nullptr;
    }
    imagefile::Image image;
    if (!imagefile::ReadBmp(data, bytes.size(), info, &image, &reason)) return nullptr;
    // A four-component image gets an alpha channel; anything else becomes a three-channel RGB
    // pixbuf.
    const bool alpha = info.comp == 4;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, int(image.width), int(image.height));
    if (!pixbuf) {
        reason = "out of memory";
        return nullptr;
    }
    // Rows can be padded past width times channels, so each row is found through the rowstride and
    // not by packing.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (uint32_t y = 0; y < image.height; ++y) {
        guchar* row = pixels + size_t(y) * stride;
        for (uint32_t x = 0; x < image.width; ++x) {
            // The shifts read each pixel as alpha in bits 24-31, red in 16-23, green in 8-15 and
            // blue in 0-7; for example 0x80FF4010 gives R=FF, G=40, B=10 and A=80.
            const uint32_t c = image.at(x, y);
            guchar* p = row + size_t(x) * channels;
            p[0] = guchar(c >> 16), p[1] = guchar(c >> 8), p[2] = guchar(c);
            if (alpha) p[3] = guchar(c >> 24);
        }
    }
    return pixbuf;
}

}  // namespace

// Any handle not in the registry, whether foreign or already deleted, gives null.
GdkPixbuf* PixbufOfBitmap(HANDLE bitmap) {
    auto* b = static_cast<LoadedBitmap*>(bitmap);
    return Bitmaps().count(b) ? b->pixbuf : nullptr;
}

// The registry entry is erased first, so a second delete of the same handle returns false and
// unreferences nothing.
bool platform::DeleteLoadedBitmap(void* object) {
    auto* b = static_cast<LoadedBitmap*>(object);
    if (!Bitmaps().erase(b)) return false;
    g_object_unref(b->pixbuf);
    delete b;
    return true;
}

// The instance is ignored. Every path leaves a load-failure reason, and the reason is emptied on
// success.
HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, INT width, INT height, UINT flags) {
    // The program's images all come from files; it has no bitmap resources.
    if (type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || !name || IS_INTRESOURCE(name)) {
        platform::NoteLoadFailure("only bitmap files load");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string bytes;
    if (!platform::ReadWholeFile(platform::HostPath(name), bytes)) {
        platform::NoteLoadFailure(std::string("cannot read the file: ") + std::strerror(errno));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::string reason;
    GdkPixbuf* pixbuf = DecodeBitmap(bytes, reason);
    if (!pixbuf) {
        platform::NoteLoadFailure(reason);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Scaling happens only when both sizes are positive: 64 x 0 keeps the file's own size.
    if (width > 0 && height > 0) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
        // The unscaled pixbuf is released whether or not scaling worked.
        g_object_unref(pixbuf);
        if (!scaled) {
            platform::NoteLoadFailure("the picture cannot be scaled");
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        pixbuf = scaled;
    }
    // This clears a reason left by an earlier failed load.
    platform::NoteLoadFailure(std::string());
    // The caller owns this handle until DeleteLoadedBitmap is called with it.
    auto* b = new LoadedBitmap{pixbuf};
    Bitmaps().insert(b);
    return b;
}
