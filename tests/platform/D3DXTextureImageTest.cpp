// Image decoding, sizing, mip levels and normal maps behind the D3DX texture loaders.
#include <gtest/gtest.h>

#include <d3d9types.h>

#include <png.h>

#include <algorithm>
#include <cmath>

#include "platform/d3dx9/Image.h"
#include "tests/platform/TextureFiles.h"
#include "support/PngWriter.h"

using namespace d3dximage;

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool DecodeString(const std::string& s, DecodedFile& out, std::string* error = nullptr) {
    return Decode(Bytes(s), s.size(), out, error);
}

}  // namespace

TEST(D3DXTextureImage, DecodesEveryFileKindByContent) {
    std::vector<uint32_t> px = texfiles::Corners(100, 60);
    struct Case {
        std::string bytes;
        FileKind kind;
        bool alpha;
        bool exact;
    } cases[] = {
        {texfiles::Png(100, 60, px), kPng, true, true},
        {texfiles::Tga(100, 60, px), kTga, true, true},
        {texfiles::Bmp(100, 60, px), kBmp, false, true},
        {texfiles::Jpg(100, 60, texfiles::Solid(100, 60, 0xff3366ccu)), kJpg, false, false},
        {texfiles::LibJpeg(100, 60, texfiles::Solid(100, 60, 0xff3366ccu), true), kJpg, false, false},
        {texfiles::Dds(100, 60, {px}), kDds, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(DetectKind(Bytes(c.bytes), c.bytes.size()), c.kind);
        DecodedFile f;
        std::string error;
        ASSERT_TRUE(DecodeString(c.bytes, f, &error)) << error;
        EXPECT_EQ(f.info.width, 100u);
        EXPECT_EQ(f.info.height, 60u);
        EXPECT_EQ(f.info.alpha, c.alpha);
        ASSERT_EQ(f.faces.size(), 1u);
        const Image& img = f.faces[0];
        if (c.exact) {
            EXPECT_EQ(img.at(0, 0), 0xffff0000u);
            EXPECT_EQ(img.at(99, 0), 0xff00ff00u);
            EXPECT_EQ(img.at(0, 59), 0xff0000ffu);
            EXPECT_EQ(img.at(99, 59), c.alpha ? 0x80ffffffu : 0xffffffffu);
        } else {
            uint32_t t = img.at(50, 30);
            EXPECT_NEAR(int((t >> 16) & 0xff), 0x33, 3);
            EXPECT_NEAR(int((t >> 8) & 0xff), 0x66, 3);
            EXPECT_NEAR(int(t & 0xff), 0xcc, 3);
            EXPECT_EQ(t >> 24, 0xffu);
        }
    }
}

TEST(D3DXTextureImage, BmpsOfEveryDepthDecode) {
    for (const auto& red : texfiles::RedBmps()) {
        DecodedFile f;
        std::string error;
        ASSERT_TRUE(DecodeString(red.second, f, &error)) << red.first << ": " << error;
        EXPECT_EQ(f.faces[0].texels, std::vector<uint32_t>(4, 0xffff0000u)) << red.first;
    }
}

TEST(D3DXTextureImage, DdsCubeMapsAndPixelFormats) {
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t f = 0; f < 6; ++f) faces.push_back(texfiles::Solid(8, 8, 0xff000000u | (f * 40 + 10)));
    std::string cube = texfiles::Dds(8, 8, faces, 4);
    DecodedFile f;
    ASSERT_TRUE(DecodeString(cube, f));
    EXPECT_TRUE(f.info.cube);
    EXPECT_EQ(f.info.mipLevels, 4u);
    EXPECT_EQ(f.info.format, uint32_t(D3DFMT_A8R8G8B8));
    ASSERT_EQ(f.faces.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(f.faces[i].at(7, 7), 0xff000000u | (i * 40 + 10)) << "face " << i;

    // 16-bit 565 through the masks.
    std::string s565 = texfiles::DdsHeader(2, 1, 1, false, 0x40, 0, 16, 0xf800, 0x7e0, 0x1f, 0);
    s565 += std::string("\x00\xf8\x1f\x00", 4);  // pure red, pure blue
    ASSERT_TRUE(DecodeString(s565, f));
    EXPECT_EQ(f.info.format, uint32_t(D3DFMT_R5G6B5));
    EXPECT_EQ(f.faces[0].at(0, 0), 0xffff0000u);
    EXPECT_EQ(f.faces[0].at(1, 0), 0xff0000ffu);

    // DXT1: colour 0 white, colour 1 black, indices 0,1,2,3 across each row.
    std::string dxt1 = texfiles::DdsHeader(4, 4, 1, false, 0x4, MAKEFOURCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0);
    dxt1 += std::string("\xff\xff\x00\x00\xe4\xe4\xe4\xe4", 8);
    ASSERT_TRUE(DecodeString(dxt1, f));
    EXPECT_EQ(f.info.format, uint32_t(D3DFMT_DXT1));
    EXPECT_EQ(f.faces[0].at(0, 2), 0xffffffffu);
    EXPECT_EQ(f.faces[0].at(1, 2), 0xff000000u);
    EXPECT_EQ(f.faces[0].at(2, 2), 0xffaaaaaau);
    EXPECT_EQ(f.faces[0].at(3, 2), 0xff555555u);

    // DXT5: alpha endpoints 255 and 0, all texels index 1 (alpha 0) over white.
    std::string dxt5 = texfiles::DdsHeader(4, 4, 1, false, 0x4, MAKEFOURCC('D', 'X', 'T', '5'), 0, 0, 0, 0, 0);
    dxt5 += std::string("\xff\x00\x49\x92\x24\x49\x92\x24", 8);
    dxt5 += std::string("\xff\xff\x00\x00\x00\x00\x00\x00", 8);
    ASSERT_TRUE(DecodeString(dxt5, f));
    EXPECT_EQ(f.faces[0].at(3, 3), 0x00ffffffu);
}

TEST(D3DXTextureImage, BadFilesFailWithoutHugeAllocations) {
    std::string png = texfiles::Png(64, 64, texfiles::Corners(64, 64));
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"zero bytes", ""});
    cases.push_back({"truncated png", png.substr(0, png.size() / 2)});
    cases.push_back({"text", "this is not a picture at all"});
    // A PNG header claiming 16384 x 16384 in a file of a few dozen bytes.
    std::string huge = png.substr(0, 33);
    huge[16] = 0, huge[17] = 0, huge[18] = 0x40, huge[19] = 0;
    huge[20] = 0, huge[21] = 0, huge[22] = 0x40, huge[23] = 0;
    cases.push_back({"16384 png header", huge});
    std::string hugeSmaller = huge;  // within the side limit, still far beyond the file
    hugeSmaller[18] = 0x1f, hugeSmaller[22] = 0x1f;
    cases.push_back({"7936 png header", hugeSmaller});
    // A BMP claiming 4000 x 4000 with a handful of texels behind it.
    std::string bmp = texfiles::Bmp(4, 4, texfiles::Solid(4, 4, 0xffffffffu));
    bmp[18] = char(0xa0), bmp[19] = 0x0f, bmp[22] = char(0xa0), bmp[23] = 0x0f;
    cases.push_back({"lying bmp", bmp});
    std::string overlapping = texfiles::Bmp(4, 4, texfiles::Solid(4, 4, 0xffffffffu));
    overlapping[10] = 30;  // pixels from inside the header
    cases.push_back({"bmp pixels inside the header", overlapping});
    // No colour count: all 256 entries, which run over the pixels.
    // A colour count of 256 entries, which run over the pixels.
    cases.push_back({"bmp palette over the pixels",
                     texfiles::BmpFile(2, 2, 8, 0, 256, std::string(8, '\0'), std::string(1100, '\0'))});
    cases.push_back({"bmp old header at 32 bits", texfiles::BmpFile(2, 2, 32, 0, 0, "", std::string(16, '\0'), 12)});
    std::string tga = texfiles::Tga(4, 4, texfiles::Solid(4, 4, 0xffffffffu));
    tga[12] = 0, tga[13] = 0x10, tga[14] = 0, tga[15] = 0x10;
    cases.push_back({"lying tga", tga});
    cases.push_back({"dds 16384 header", texfiles::DdsHeader(16384, 16384, 1, false, 0x41, 0, 32, 0xff0000, 0xff00,
                                                            0xff, 0xff000000u) + "tiny"});
    cases.push_back({"dds lying header", texfiles::DdsHeader(256, 256, 1, false, 0x41, 0, 32, 0xff0000, 0xff00, 0xff,
                                                            0xff000000u) + std::string(1000, 'x')});
    cases.push_back({"dds lying mip count", texfiles::DdsHeader(4, 4, 9, false, 0x41, 0, 32, 0xff0000, 0xff00, 0xff,
                                                               0xff000000u) + std::string(4096, 'x')});
    std::vector<std::vector<uint32_t>> five(5, texfiles::Solid(4, 4, 0));
    std::string partialCube = texfiles::Dds(4, 4, five);
    partialCube[4 + 108] = 0x00, partialCube[4 + 109] = 0x7e;  // five faces flagged
    cases.push_back({"partial cube", partialCube});
    cases.push_back({"dds header cut short", texfiles::DdsHeader(4, 4, 1, false, 0x41, 0, 32, 0, 0, 0, 0).substr(0, 60)});
    for (const Case& c : cases) {
        DecodedFile f;
        std::string error;
        EXPECT_FALSE(DecodeString(c.bytes, f, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(f.faces.empty()) << c.what;
    }
}

TEST(D3DXTextureImage, DamagedFilesNeverGiveInconsistentImages) {
    std::vector<uint32_t> px = texfiles::Corners(24, 20);
    std::vector<std::vector<uint32_t>> faces(6, texfiles::Solid(8, 8, 0xff336699u));
    const std::string samples[] = {
        texfiles::Png(24, 20, px), texfiles::Bmp(24, 20, px), texfiles::Tga(24, 20, px), texfiles::Jpg(24, 20, px),
        texfiles::LibJpeg(24, 20, px, true), texfiles::Dds(24, 20, {px}, 3), texfiles::Dds(8, 8, faces, 4),
    };
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int decoded = 0;
    for (const std::string& sample : samples) {
        for (int round = 0; round < 300; ++round) {
            std::string bytes = sample;
            // A few bytes changed, mostly in the header; sometimes cut short.
            for (int k = 0; k < 3; ++k) bytes[next() % std::min<size_t>(bytes.size(), round % 2 ? 160 : bytes.size())] = char(next());
            if (round % 5 == 0) bytes.resize(next() % bytes.size());
            DecodedFile f;
            if (!DecodeString(bytes, f)) continue;
            ++decoded;
            ASSERT_FALSE(f.faces.empty());
            for (const Image& img : f.faces) {
                EXPECT_EQ(img.width, f.info.width);
                EXPECT_EQ(img.height, f.info.height);
                EXPECT_EQ(img.texels.size(), size_t(img.width) * img.height);
                EXPECT_LE(img.width, kMaxImageSide);
            }
        }
    }
    EXPECT_GT(decoded, 0);  // some damage (in texel data) still decodes
}

TEST(D3DXTextureImage, SizingPlacesOrStretches) {
    EXPECT_EQ(RoundUpPow2(100), 128u);
    EXPECT_EQ(RoundUpPow2(64), 64u);
    EXPECT_EQ(RoundUpPow2(1), 1u);
    EXPECT_EQ(RoundUpPow2(0), 1u);
    EXPECT_EQ(FullMipCount(128, 64), 8u);
    EXPECT_EQ(FullMipCount(1, 1), 1u);

    Image src(100, 60);
    src.texels = texfiles::Corners(100, 60);
    // Filter none: the picture at the top-left, transparent black elsewhere.
    Image placed = Resample(src, 128, 64, kFilterNone);
    ASSERT_EQ(placed.width, 128u);
    EXPECT_EQ(placed.at(0, 0), 0xffff0000u);
    EXPECT_EQ(placed.at(99, 0), 0xff00ff00u);
    EXPECT_EQ(placed.at(99, 59), 0x80ffffffu);
    EXPECT_EQ(placed.at(100, 0), 0u);
    EXPECT_EQ(placed.at(0, 60), 0u);
    EXPECT_EQ(placed.at(127, 63), 0u);
    // Filter none into a smaller texture crops.
    Image cropped = Resample(src, 64, 32, kFilterNone | 0x80000);
    EXPECT_EQ(cropped.at(0, 0), 0xffff0000u);
    EXPECT_EQ(cropped.at(63, 31), 0xff808080u);

    // Stretching keeps corners in their corners and uniform areas uniform.
    Image stretched = Resample(src, 128, 64, kFilterTriangle);
    EXPECT_EQ(stretched.at(0, 0), 0xffff0000u);
    EXPECT_EQ(stretched.at(127, 0), 0xff00ff00u);
    EXPECT_EQ(stretched.at(0, 63), 0xff0000ffu);
    EXPECT_EQ(stretched.at(64, 32), 0xff808080u);

    // A horizontal ramp stays monotonic when shrunk and when enlarged.
    Image ramp(64, 1);
    for (uint32_t x = 0; x < 64; ++x) ramp.at(x, 0) = 0xff000000u | (x * 4) << 16;
    for (uint32_t w : {16u, 256u}) {
        Image r = Resample(ramp, w, 1, kFilterLinear);
        for (uint32_t x = 1; x < w; ++x) EXPECT_GE(r.at(x, 0), r.at(x - 1, 0)) << w << " at " << x;
    }
    Image point = Resample(ramp, 32, 1, kFilterPoint);
    for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(point.at(x, 0), ramp.at(2 * x + 1, 0));
}

TEST(D3DXTextureImage, MipLevelsAverageOrPick) {
    Image img(2, 2);
    img.texels = {0xff000000u, 0xff0000ffu, 0x00ff0000u, 0xffff00ffu};
    Image box = NextMipLevel(img, kFilterBox);
    ASSERT_EQ(box.width, 1u);
    EXPECT_EQ(box.at(0, 0), 0xbf800080u);
    Image picked = NextMipLevel(img, kFilterNone);
    EXPECT_EQ(picked.at(0, 0), 0xffff00ffu);
    // Odd and thin sizes halve down to one texel.
    Image strip(5, 1, 0xff204060u);
    Image next = NextMipLevel(strip, kFilterTriangle);
    EXPECT_EQ(next.width, 2u);
    EXPECT_EQ(next.height, 1u);
    EXPECT_EQ(next.at(1, 0), 0xff204060u);
}

TEST(D3DXTextureImage, NormalMapFollowsTheSlope) {
    // Heights rise to the right in red: the surface faces left.
    Image ramp(8, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) ramp.at(x, y) = 0xff000000u | (x * 32) << 16 | 0x00ff;
    Image n = ComputeNormalMap(ramp, 1 /* red */, 0x10000 /* mirror u */, 3.0f);
    uint32_t mid = n.at(4, 4);
    EXPECT_LT((mid >> 16) & 0xff, 100u);  // x points left
    EXPECT_NEAR(int((mid >> 8) & 0xff), 128, 1);  // no slope down the rows
    EXPECT_GT(mid & 0xff, 160u);  // still mostly up
    EXPECT_EQ(mid >> 24, 0xffu);
    // Mirrored edge: no slope through the border.
    EXPECT_EQ(n.at(0, 4), n.at(0, 3));
    // The blue channel holds no height here: a flat map.
    Image flat = ComputeNormalMap(ramp, 2 /* blue */, 0, 3.0f);
    EXPECT_EQ(flat.at(3, 3), 0xff8080ffu);
    // A NaN amplitude leaves black texels, not bytes cast from NaN.
    EXPECT_EQ(ComputeNormalMap(ramp, 1, 0, std::nanf("")).at(4, 4), 0xff000000u);

    // Heights rising down the rows tilt y up (toward smaller rows).
    Image down(4, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 4; ++x) down.at(x, y) = 0xff000000u | (y * 32) << 16;
    Image nd = ComputeNormalMap(down, 1, 0x20000, 3.0f);
    EXPECT_NEAR(int((nd.at(2, 4) >> 16) & 0xff), 128, 1);
    EXPECT_LT((nd.at(2, 4) >> 8) & 0xff, 100u);
    // Inverted sign flips it.
    Image inv = ComputeNormalMap(down, 1, 0x20000 | 0x80000, 3.0f);
    EXPECT_GT((inv.at(2, 4) >> 8) & 0xff, 156u);
    // Wrapping: the ramp's jump from 224 back to 0 shows at the edges.
    Image wrapped = ComputeNormalMap(ramp, 1, 0, 3.0f);
    EXPECT_GT((wrapped.at(0, 4) >> 16) & 0xff, 128u);
}

TEST(D3DXTextureImage, TexelFormatsRoundTrip) {
    Image img(3, 1);
    img.texels = {0xffff0000u, 0x8000ff00u, 0x000000ffu};
    struct Case {
        D3DFORMAT format;
        uint32_t bytes;
        uint32_t back[3];
    } cases[] = {
        {D3DFMT_A8R8G8B8, 4, {0xffff0000u, 0x8000ff00u, 0x000000ffu}},
        {D3DFMT_X8R8G8B8, 4, {0xffff0000u, 0xff00ff00u, 0xff0000ffu}},
        {D3DFMT_A4R4G4B4, 2, {0xffff0000u, 0x8800ff00u, 0x000000ffu}},
        {D3DFMT_R5G6B5, 2, {0xffff0000u, 0xff00ff00u, 0xff0000ffu}},
        {D3DFMT_A1R5G5B5, 2, {0xffff0000u, 0xff00ff00u, 0x000000ffu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(BytesPerTexel(c.format), c.bytes);
        std::vector<uint8_t> mem(64, 0xcd);
        ASSERT_TRUE(StoreTexels(img, c.format, mem.data(), 16));
        EXPECT_EQ(mem[3 * c.bytes], 0xcd);  // nothing written past the row
        Image back;
        ASSERT_TRUE(LoadTexels(back, 3, 1, c.format, mem.data(), 16));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(back.texels[i], c.back[i]) << i;
    }
    uint8_t tiny[4];
    EXPECT_FALSE(StoreTexels(img, D3DFMT_A8R8G8B8, tiny, 4));  // pitch shorter than a row
    EXPECT_FALSE(StoreTexels(img, D3DFMT_DXT1, tiny, 64));
}

namespace {

// A PNG of 16 bits per sample written by libpng, samples row by row from the
// top, with the colour chunk asked for: none, sRGB, gAMA of linear light, or a
// grey colour profile.
enum class PngChunk { None, Srgb, LinearGamma, Profile };

// A grey ICC profile libpng takes: a header, no tags, and bytes that do not
// compress (libpng reads no iCCP chunk shorter than 92 bytes).
std::string GreyProfile() {
    std::string p(388, '\0');
    for (size_t i = 132; i < p.size(); ++i) p[i] = char(i * i * 2654435761u >> 24);
    auto put = [&p](size_t at, const char* bytes) { p.replace(at, 4, bytes, 4); };
    put(0, "\0\0\x01\x84");  // its size
    put(8, "\x02\x10\0\0");
    put(12, "mntr"), put(16, "GRAY"), put(20, "XYZ "), put(36, "acsp");
    put(68, "\0\0\xf6\xd6"), put(72, "\0\x01\0\0"), put(76, "\0\0\xd3\x2d");  // D50 white
    return p;
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The file with a gAMA of linear light right after its header, before any
// colour chunk (libpng's writer keeps only one of gAMA and sRGB).
std::string WithLinearGamma(const std::string& png) {
    const std::string chunk = std::string("gAMA") + std::string("\0\x01\x86\xa0", 4);  // 1.0
    const uint32_t crc = Crc32(chunk);
    const std::string crcBytes = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    return png.substr(0, 33) + std::string("\0\0\0\x04", 4) + chunk + crcBytes + png.substr(33);
}
std::string Png16(int colourType, bool interlaced, uint32_t width, uint32_t height, const std::vector<uint16_t>& samples,
                  PngChunk chunk = PngChunk::None) {
    const size_t perRow = samples.size() / height;
    std::vector<png_byte> rows(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) rows[2 * i] = png_byte(samples[i] >> 8), rows[2 * i + 1] = png_byte(samples[i]);
    return testutil::WritePng(
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, width, height, 16, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            if (chunk == PngChunk::Srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
            if (chunk == PngChunk::LinearGamma) png_set_gAMA_fixed(png, info, PNG_FP_1);
            if (chunk == PngChunk::Profile) {
                const std::string profile = GreyProfile();
                png_set_iCCP(png, info, "grey", PNG_COMPRESSION_TYPE_BASE,
                             reinterpret_cast<png_const_bytep>(profile.data()), png_uint_32(profile.size()));
            }
        },
        height, [&](uint32_t y) { return &rows[y * perRow * 2]; });
}

std::string Grey16Png(uint16_t grey, PngChunk chunk) { return Png16(PNG_COLOR_TYPE_GRAY, false, 1, 1, {grey}, chunk); }

// A 2 x 2 TGA whose four texels, in file order, are red, green, blue and white;
// the descriptor's origin bits say where the first one goes.
std::string OriginTga(uint8_t descriptor) {
    std::string s("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18", 17);
    s.push_back(char(descriptor));
    return s + std::string("\0\0\xff\0\xff\0\xff\0\0\xff\xff\xff", 12);
}

// A 2 x 1 true-colour TGA, red then green, carrying a colour map of two
// entries it does not use (as some tools write every TGA).
std::string TgaWithUnusedMap() {
    std::string s("\0\1\2\0\0\2\0\x18\0\0\0\0\2\0\1\0\x18\x20", 18);
    return s + std::string("\x11\x22\x33\x44\x55\x66", 6) + std::string("\0\0\xff\0\xff\0", 6);
}

}  // namespace

TEST(D3DXTextureImage, PicturesDecodeAsTheirAuthorsSawThem) {
    const uint32_t R = 0xffff0000u, G = 0xff00ff00u, B = 0xff0000ffu, W = 0xffffffffu;
    std::string lum = texfiles::DdsHeader(2, 1, 1, false, 0x20000, 0, 8, 0xff, 0, 0, 0) + std::string("\x40\xc0", 2);
    const struct {
        const char* what;
        std::string file;
        std::vector<uint32_t> texels;
    } cases[] = {
        // 16-bit data without chunks is sRGB like 8-bit data; a gAMA of its own still counts.
        {"16-bit PNG without colour chunks", Grey16Png(0x8080, PngChunk::None), {0xff808080u}},
        {"16-bit PNG with sRGB", Grey16Png(0x2020, PngChunk::Srgb), {0xff202020u}},
        {"16-bit PNG of linear light", Grey16Png(0x2020, PngChunk::LinearGamma), {0xff636363u}},
        // A colour profile says sRGB, whatever the gAMA beside it says.
        {"PNG with sRGB and a gAMA of linear light", WithLinearGamma(Grey16Png(0x2020, PngChunk::Srgb)), {0xff202020u}},
        {"PNG with a profile and a gAMA of linear light", WithLinearGamma(Grey16Png(0x2020, PngChunk::Profile)),
         {0xff202020u}},
        {"TGA with a colour map it does not use", TgaWithUnusedMap(), {R, G}},
        {"TGA from the bottom left", OriginTga(0x00), {B, W, R, G}},
        {"TGA from the bottom right", OriginTga(0x10), {W, B, G, R}},
        {"TGA from the top left", OriginTga(0x20), {R, G, B, W}},
        {"TGA from the top right", OriginTga(0x30), {G, R, W, B}},
        {"luminance DDS", lum, {0xff404040u, 0xffc0c0c0u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedFile f;
        std::string error;
        ASSERT_TRUE(DecodeString(c.file, f, &error)) << error;
        EXPECT_EQ(f.faces[0].texels, c.texels);
    }
}

TEST(D3DXTextureImage, RefusalsSayWhy) {
    std::string jpg = texfiles::Jpg(64, 64, texfiles::Corners(64, 64));
    const struct {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"JPEG cut short", jpg.substr(0, jpg.size() / 2), "JPEG data ends early"},
        // Refused from the header, before libjpeg would ask for a backing store.
        {"progressive JPEG beyond the bound", texfiles::ProgressiveJpegHeader(6800, 6800),
         "progressive JPEG of 6800 x 6800 needs 265 MiB to decode, over the bound of 256 MiB"},
        {"luminance DDS with a mask beyond its 8 bits",
         texfiles::DdsHeader(2, 1, 1, false, 0x20000, 0, 8, 0xff000000u, 0, 0, 0) + "ab",
         "DDS colour masks do not fit its bit count"},
        {"24-bit DDS without masks", texfiles::DdsHeader(1, 1, 1, false, 0x40, 0, 24, 0, 0, 0, 0) + "abc",
         "DDS pixel format has no colour masks"},
        {"DDS of an unknown four-character code",
         texfiles::DdsHeader(4, 4, 1, false, 0x4, MAKEFOURCC('A', 'T', 'I', '2'), 0, 0, 0, 0, 0) + std::string(16, 'x'),
         "DDS pixel format is not supported"},
    };
    for (const auto& c : cases) {
        DecodedFile f;
        std::string error;
        EXPECT_FALSE(DecodeString(c.file, f, &error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
    }
    // A warning that loses no data still loads: stray bytes before the end marker.
    std::string stray = jpg.substr(0, jpg.size() - 2) + std::string("\x12\x34", 2) + jpg.substr(jpg.size() - 2);
    DecodedFile f;
    std::string error;
    EXPECT_TRUE(DecodeString(stray, f, &error)) << error;
}

// Every pass of an interlaced 16-bit file lands where it belongs: each colour
// type loads exactly as the same picture written without interlacing.
TEST(D3DXTextureImage, InterlacedSixteenBitFilesLoadAsFlatOnes) {
    const uint32_t w = 13, h = 11;  // every pass has texels, some rows and columns only partly
    const struct {
        const char* what;
        int type;
        int channels;
    } cases[] = {{"grey", PNG_COLOR_TYPE_GRAY, 1},
                 {"RGB", PNG_COLOR_TYPE_RGB, 3},
                 {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                 {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> samples(size_t(w) * h * c.channels);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 4099 + 12345);
        // Texel (0, 0): red, half green, no blue (and opaque), each byte times 257.
        const uint16_t first[4] = {0xffff, 0x8080, 0x0000, 0xffff};
        std::copy(first, first + c.channels, samples.begin());
        DecodedFile flat, interlaced;
        std::string error;
        ASSERT_TRUE(DecodeString(Png16(c.type, false, w, h, samples), flat, &error)) << error;
        ASSERT_TRUE(DecodeString(Png16(c.type, true, w, h, samples), interlaced, &error)) << error;
        EXPECT_EQ(interlaced.faces[0].texels, flat.faces[0].texels);
        if (c.type == PNG_COLOR_TYPE_RGB) {
            EXPECT_EQ(interlaced.faces[0].at(0, 0), 0xffff8000u);
        }
    }
}
