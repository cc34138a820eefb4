// What one picture may cost in memory: a PNG chunk that claims a gigabyte, and a
// picture of 8192 x 8192 that the device takes at 4096. Every allocation this
// thread makes while the picture loads is counted, the libraries' own included:
// this binary puts a counter in front of the C library's allocator.
#include <gtest/gtest.h>

#include <d3d9hooks.h>
#include <d3dx9tex.h>
#include <malloc.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/d3dx9/Image.h"
#include "support/DeviceSupport.h"
#include "support/PngWriter.h"

// The sanitizers bring allocators of their own; the counter and its tests stay
// out of their way.
#ifndef __SANITIZE_ADDRESS__

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

thread_local bool t_counting = false;
thread_local int64_t t_held = 0;
thread_local int64_t t_peak = 0;

void* Counted(void* p) {
    if (p && t_counting) {
        t_held += int64_t(malloc_usable_size(p));
        t_peak = std::max(t_peak, t_held);
    }
    return p;
}

void Uncounted(void* p) {
    if (p && t_counting) t_held -= int64_t(malloc_usable_size(p));
}

}  // namespace

extern "C" {
void* malloc(size_t size) noexcept { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return Counted(__libc_calloc(count, size)); }
void* realloc(void* p, size_t size) noexcept {
    Uncounted(p);
    return Counted(__libc_realloc(p, size));
}
void free(void* p) noexcept {
    Uncounted(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) noexcept { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

// The most this thread held at once, above what it held before, while work ran.
template <class Work>
int64_t PeakBytes(Work work) {
    t_held = t_peak = 0;
    t_counting = true;
    work();
    t_counting = false;
    return t_peak;
}

constexpr int64_t kMiB = 1 << 20;

uint32_t Crc(const std::string& bytes) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A 1 x 1 grey PNG cut short after a chunk that claims `claimed` bytes and holds a dozen.
std::string ChunkClaiming(const char* type, uint32_t claimed) {
    const std::string ihdr = std::string("IHDR") + Be32(1) + Be32(1) + std::string("\x08\0\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + ihdr + Be32(Crc(ihdr)) + Be32(claimed) + type +
           std::string(12, 'x');
}

// An 8192 x 8192 RGB picture, written row by row (a gradient under a checkerboard).
std::string LargePng(uint32_t side) {
    std::vector<png_byte> row(size_t(side) * 3);
    return testutil::WritePng(
        [&](png_structp png, png_infop info) {
            png_set_compression_level(png, 1);
            png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        },
        side,
        [&](uint32_t y) {
            for (uint32_t x = 0; x < side; ++x) {
                row[x * 3] = png_byte(x * 255 / (side - 1));
                row[x * 3 + 1] = png_byte(y * 255 / (side - 1));
                row[x * 3 + 2] = ((x / 64) ^ (y / 64)) & 1 ? 200 : 40;
            }
            return row.data();
        });
}

class ImageMemory : public testutil::DeviceTest {
protected:
    void SetUp() override { StartDevice(d3d9hooks::Backend::Null, testutil::WindowedPresent(64, 64)); }
    testutil::TempDir m_dir;
};

}  // namespace

// libpng would allocate and zero what the chunk claims before finding the data short.
TEST_F(ImageMemory, AChunkClaimingAGigabyteIsRefusedWithinAMegabyte) {
    for (const char* type : {"zTXt", "tEXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP"}) {
        SCOPED_TRACE(type);
        const std::string file = ChunkClaiming(type, 1u << 30);
        d3dximage::DecodedFile decoded;
        std::string error;
        bool ok = true;
        const int64_t peak = PeakBytes([&] {
            ok = d3dximage::Decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), decoded, &error);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, std::string("PNG chunk ") + type + " claims 1073741824 bytes where the file holds 12");
        EXPECT_LT(peak, kMiB);
    }
}

// Rows are scaled as they come: the picture is never held at its own size (256 MiB).
TEST_F(ImageMemory, APictureLargerThanTheDeviceTakesLoadsScaledAsItIsDecoded) {
    const std::string path = m_dir.file("large.png");
    testutil::WriteFile(path, LargePng(8192));
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = E_FAIL;
    const int64_t peak = PeakBytes([&] {
        hr = D3DXCreateTextureFromFileExA(m_dev, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE,
                                          0, nullptr, nullptr, &texture);
    });
    ASSERT_EQ(hr, D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4096u);
    EXPECT_EQ(desc.Height, 4096u);
    texture->Release();
    EXPECT_LT(peak, 256 * kMiB);
}

#endif
