// Image files for the D3DX loaders: the kind told by the first bytes, then the
// format's reader in platform/image. Every size in a header is checked against
// what the file can hold before anything is allocated for it.
#include "platform/d3dx9/Image.h"
#include "platform/image/Bmp.h"
#include "platform/image/Dds.h"
#include "platform/image/Jpeg.h"
#include "platform/image/Png.h"
#include "platform/image/Tga.h"

#include <d3d9types.h>
#include <platform.h>

#include <cstring>
#include <new>

namespace d3dximage {

using imagefile::DdsLayout;
using imagefile::RawInfo;

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// A compressed file cannot stand for more pixels than this per byte
// (deflate of a one-colour 1-bit image stays well below it).
constexpr uint64_t kMaxPixelsPerByte = 65536;

// With sink null only the header is read.
bool ReadPicture(FileKind kind, const uint8_t* data, size_t size, RawInfo& info, RowSink* sink, std::string* error) {
    if (kind == kPng) return imagefile::ReadPng(data, size, info, sink, error);
    if (kind == kJpg) return imagefile::ReadJpeg(data, size, info, sink, error);
    if (kind != kBmp && kind != kTga) {
        SetError(error, "unknown image file format");
        return false;
    }
    // Bitmaps and TGA are decoded whole, then handed over.
    Image whole;
    Image* out = sink ? &whole : nullptr;
    const bool ok = kind == kBmp ? imagefile::ReadBmp(data, size, info, out, error)
                                 : imagefile::ReadTga(data, size, info, out, error);
    if (!ok || !sink) return ok;
    return sink->Adopt(std::move(whole), error);
}

// The first image of a file ReadInfo accepted, level 0 of a DDS (its +X face for a cube map).
bool DecodeFirst(const FileInfo& info, const uint8_t* data, size_t size, RowSink& sink, std::string* error) {
    if (info.kind == kDds) {
        DdsLayout l;
        imagefile::ReadDdsLayout(data, size, l, nullptr);
        return sink.Adopt(imagefile::ReadDdsFace(data, l, 0), error);
    }
    RawInfo raw;
    return ReadPicture(info.kind, data, size, raw, &sink, error);
}

// A picture too large for the memory left is refused like a broken one.
template <class Work>
bool WithinMemory(std::string* error, Work work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        SetError(error, "not enough memory for the picture");
        return false;
    }
}

uint32_t FileFormat(FileKind kind, int comp) {
    if (comp == 1) return D3DFMT_L8;
    if (comp == 2) return D3DFMT_A8L8;
    if (comp == 4) return D3DFMT_A8R8G8B8;
    return kind == kJpg ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8;
}

}  // namespace

FileKind DetectKind(const uint8_t* d, size_t size) {
    static const uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (size >= 8 && memcmp(d, kPngSig, 8) == 0) return kPng;
    if (size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return kJpg;
    if (size >= 4 && memcmp(d, "DDS ", 4) == 0) return kDds;
    if (size >= 2 && d[0] == 'B' && d[1] == 'M') return kBmp;
    if (imagefile::LooksLikeTga(d, size)) return kTga;
    return kUnknownKind;
}

bool ReadInfo(const uint8_t* data, size_t size, FileInfo& info, std::string* error) {
    info = FileInfo();
    if (!data || size == 0) {
        SetError(error, "file is empty");
        return false;
    }
    FileKind kind = DetectKind(data, size);
    if (kind == kUnknownKind) {
        SetError(error, "unknown image file format");
        return false;
    }
    if (kind == kDds) {
        DdsLayout l;
        if (!imagefile::ReadDdsLayout(data, size, l, error)) return false;
        info.width = l.width;
        info.height = l.height;
        info.mipLevels = l.levels;
        info.format = l.format;
        info.kind = kDds;
        info.cube = l.faces == 6;
        info.alpha = l.alpha;
        return true;
    }
    RawInfo raw;
    if (!ReadPicture(kind, data, size, raw, nullptr, error)) return false;
    if (!imagefile::SidesOk(raw.width, raw.height, error)) return false;
    // A compressed file cannot stand for more texels than this.
    if (uint64_t(raw.width) * raw.height > uint64_t(size) * kMaxPixelsPerByte) {
        SetError(error, "image claims more texels than the file can hold");
        return false;
    }
    info.width = raw.width;
    info.height = raw.height;
    info.mipLevels = 1;
    info.kind = kind;
    info.format = FileFormat(kind, raw.comp);
    info.alpha = raw.comp == 2 || raw.comp == 4;
    return true;
}

bool Decode(const uint8_t* data, size_t size, DecodedFile& out, std::string* error) {
    out = DecodedFile();
    const bool ok = WithinMemory(error, [&] {
        if (!ReadInfo(data, size, out.info, error)) return false;
        if (out.info.kind == kDds) {
            DdsLayout l;
            imagefile::ReadDdsLayout(data, size, l, nullptr);
            for (uint32_t f = 0; f < l.faces; ++f) out.faces.push_back(imagefile::ReadDdsFace(data, l, f));
            return true;
        }
        Image img;
        imagefile::ImageSink sink(img);
        if (!DecodeFirst(out.info, data, size, sink, error)) return false;
        if (img.width != out.info.width || img.height != out.info.height) {
            SetError(error, "image size changed while decoding");
            return false;
        }
        out.faces.push_back(std::move(img));
        return true;
    });
    if (!ok) out.faces.clear();
    return ok;
}

bool DecodeSized(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t filter,
                 uint32_t colorKey, FileInfo& info, Image& out, std::string* error) {
    out = Image();
    return WithinMemory(error, [&] {
        if (!ReadInfo(data, size, info, error)) return false;
        RowScaler scaler(info.width, info.height, width, height,
                         RowScaler::ModeFor(filter, info.width, info.height, width, height), colorKey);
        if (!DecodeFirst(info, data, size, scaler, error)) return false;
        out = scaler.Result();
        if (out.width != width || out.height != height) {
            SetError(error, "image size changed while decoding");
            return false;
        }
        return true;
    });
}

bool ReadImageFile(const char* path, std::string& bytes) {
    bytes.clear();
    if (!path) return false;
    return platform::ReadWholeFile(platform::HostPath(path), bytes);
}

}  // namespace d3dximage
