// The layer's one bitmap reader, through the texture decoder and through the
// dialogs' picture loader: both must give what the file holds, or the same reason.
#include <gtest/gtest.h>

#include <platform_loads.h>
#include <win32.h>
#include <wingdi.h>
#include <winuser.h>

#include <string>
#include <vector>

#include "platform/image/Bmp.h"
#include "platform/win32/DialogInternal.h"
#include "support/TestUtil.h"
#include "tests/platform/TextureFiles.h"

namespace {

// Expected texels, packed with alpha in the top byte, then red, green and blue, the same order
// PictureTexels builds; all are fully opaque.
const uint32_t K = 0xff000000u, R = 0xffff0000u, G = 0xff00ff00u, B = 0xff0000ffu, W = 0xffffffffu;
// Entries 0..3: black, red, green, blue.
const std::string kPalette("\0\0\0\0\0\0\xff\0\0\xff\0\0\xff\0\0\0", 16);

// Builds raw file bytes from small integers, each cut to one char, so zeros and values up to 255
// can sit anywhere in the string without a literal's escapes.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

// The texture path's reading of a file: its texels, or the reason.
struct Reading {
    // What ReadBmp returned; when it is false, texels are not compared.
    bool ok;
    std::vector<uint32_t> texels;
    std::string error;
};
// Runs the decoder on the bytes held in memory. The RawInfo it fills is not looked at here, and
// texels are copied from the Image whatever the outcome.
Reading ReadAsTexture(const std::string& file) {
    imagefile::RawInfo info;
    imagefile::Image image;
    Reading read;
    read.ok = imagefile::ReadBmp(reinterpret_cast<const uint8_t*>(file.data()), file.size(), info, &image, &read.error);
    read.texels = image.texels;
    return read;
}

// The dialogs' path: the file as a logo on disk, loaded.
HANDLE LoadAsLogo(const testutil::TempDir& dir, const std::string& file) {
    // Every call writes to the same name, so each case replaces the previous case's file in the
    // one folder.
    testutil::WriteFile(dir.file("logo.bmp"), file);
    // With LR_LOADFROMFILE the name is a path, and a width and height of zero ask for the
    // picture's own size, so no scaling can hide a decoding difference.
    return LoadImageA(nullptr, dir.file("logo.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
}

// The dialog picture's texels, rows from the top.
std::vector<uint32_t> PictureTexels(HANDLE bitmap) {
    GdkPixbuf* pixbuf = PixbufOfBitmap(bitmap);
    std::vector<uint32_t> out;
    // With no pixbuf the list comes back empty, which then fails the comparison with the expected
    // texels instead of crashing.
    if (!pixbuf) return out;
    // Rows are reached through the row stride, which can be larger than width times channels.
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            // A picture without an alpha channel counts as opaque, matching the 0xff top byte of
            // the expected constants.
            out.push_back(uint32_t(channels == 4 ? p[3] : 255) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
        }
    return out;
}

TEST(BmpReader, BothPathsGiveWhatTheFileHolds) {
    // Bit-field masks for the 16-bit case, written ahead of the first two palette entries (the
    // first 8 bytes of kPalette).
    const std::string masks565("\0\xf8\0\0\xe0\7\0\0\x1f\0\0\0", 12);
    const struct {
        const char* what;
        std::string file;
        std::vector<uint32_t> texels;  // rows from the top
    } cases[] = {
        // 4 x 3 from the bottom: a run, a literal run with its pad byte, then a jump past two texels.
        {"run-length 8 bits",
         texfiles::BmpFile(4, 3, 8, 1, 4, kPalette,
                           Bytes({4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 1, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1})),
         {K, K, B, B, G, B, G, R, R, R, R, R}},
        {"run-length 4 bits", texfiles::BmpFile(4, 2, 4, 2, 4, kPalette, Bytes({4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1})),
         {B, R, G, K, R, G, R, G}},
        {"5-6-5 with a palette",
         texfiles::BmpFile(2, 2, 16, 3, 2, masks565 + kPalette.substr(0, 8), Bytes({0x1f, 0, 0xff, 0xff, 0, 0xf8, 0xe0, 7})),
         {R, G, B, W}},
        {"gap before the pixels", texfiles::BmpFile(2, 1, 24, 0, 0, "", Bytes({0, 0, 255, 255, 0, 0, 0, 0}), 40, 6),
         {R, B}},
        {"last row without its padding", texfiles::BmpFile(1, 2, 24, 0, 0, "", Bytes({0, 255, 0, 0, 0, 0, 255})),
         {R, G}},
        {"colour count that does not apply", texfiles::BmpFile(1, 1, 24, 0, 256, "", Bytes({255, 0, 0, 0})), {B}},
        // Palettes of red and green only; index 2 has no entry and is black.
        {"8 bits, old header, palette shorter than 256",
         texfiles::BmpFile(3, 1, 8, 0, 0, Bytes({0, 0, 255, 0, 255, 0}), Bytes({0, 1, 2, 0}), 12), {R, G, K}},
        {"8 bits, no colour count, palette shorter than 256",
         texfiles::BmpFile(3, 1, 8, 0, 0, Bytes({0, 0, 255, 0, 0, 255, 0, 0}), Bytes({0, 1, 2, 0})), {R, G, K}},
        {"8 bits, an index past the colour count",
         texfiles::BmpFile(3, 1, 8, 0, 2, Bytes({0, 0, 255, 0, 0, 255, 0, 0}), Bytes({0, 1, 2, 0})), {R, G, K}},
    };
    // One temporary folder serves every case.
    testutil::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading read = ReadAsTexture(c.file);
        // ASSERT stops the whole test at the first case the decoder refuses and prints its reason;
        // later cases do not run.
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.texels, c.texels);
        // The same bytes go through the dialogs' loader, which must agree with the decoder texel
        // for texel.
        HANDLE bitmap = LoadAsLogo(dir, c.file);
        ASSERT_NE(bitmap, nullptr) << platform::LoadFailureReason();
        EXPECT_EQ(PictureTexels(bitmap), c.texels);
        // Releases the bitmap handle before the next case writes over the file.
        DeleteObject(bitmap);
    }
}

// Each malformed or unsupported file must be refused by both readers with exactly the same message
// text.
TEST(BmpReader, BothPathsRefuseWithTheReason) {
    const struct {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"top-down runs", texfiles::BmpFile(2, -1, 8, 1, 4, kPalette, Bytes({2, 1, 0, 1})),
         "BMP run-length data cannot run top-down"},
        {"runs that stop before the picture ends", texfiles::BmpFile(2, 2, 8, 1, 4, kPalette, Bytes({2, 1, 0, 0})),
         "image data is shorter than its header says"},
        {"literal run past the file", texfiles::BmpFile(4, 1, 8, 1, 4, kPalette, Bytes({0, 4, 1, 1})),
         "image data is shorter than its header says"},
        {"rows past the file", texfiles::BmpFile(2, 2, 24, 0, 0, "", Bytes({0, 0, 255, 0, 0, 255, 0, 0, 1})),
         "image data is shorter than its header says"},
        {"JPEG inside", texfiles::BmpFile(1, 1, 24, 4, 0, "", Bytes({0, 0, 0, 0})), "BMP compression 4 is not supported"},
    };
    testutil::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading read = ReadAsTexture(c.file);
        // EXPECT rather than ASSERT, so every case is tried even after one of them fails.
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error, c.reason);
        // The dialog loader signals refusal with a null handle and keeps its reason for
        // LoadFailureReason, which is read right after the call.
        EXPECT_EQ(LoadAsLogo(dir, c.file), nullptr);
        EXPECT_EQ(platform::LoadFailureReason(), c.reason);
    }
}

}  // namespace
