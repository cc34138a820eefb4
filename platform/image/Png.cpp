// PNG through libpng's low-level reader. The file is in memory whole, so every
// chunk libpng would allocate for is measured against the bytes behind it first,
// and libpng allocates through a counter with a ceiling: a chunk that claims a
// gigabyte is refused at once, never allocated and zeroed before libpng finds
// the data short.
#include "platform/image/Png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace imagefile {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
constexpr uint32_t kIdat = 0x49444154u;

// Chunks that libpng keeps of the kinds it still reads (text and the like are skipped unread).
constexpr png_uint_32 kChunkCacheMax = 64;
// The chunks that can change a texel; every other ancillary chunk is skipped
// unread, as libpng's simplified reader skips them.
constexpr png_byte kColourChunks[] = {'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                      'i', 'C', 'C', 'P', 0, 's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0};

void Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// libpng reads a chunk before the image data whole as it meets it, so each must
// fit in what the file holds; the image data itself is read in small pieces.
bool ChunksFit(const uint8_t* data, size_t size, std::string* error) {
    size_t at = sizeof kSignature;
    while (size - at >= 8) {
        const uint32_t length = Be32(data + at), type = Be32(data + at + 4);
        if (type == kIdat) break;
        const size_t left = size - at - 8;
        if (length > left || left - length < 4) {
            char name[5];
            for (int i = 0; i < 4; ++i) {
                const char c = char(data[at + 4 + i]);
                name[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
            }
            name[4] = '\0';
            Fail(error, std::string("PNG chunk ") + name + " claims " + std::to_string(length) +
                            " bytes where the file holds " + std::to_string(left));
            return false;
        }
        at += 12 + size_t(length);
    }
    return true;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t held = 0;  // bytes libpng holds now
    char message[256] = "";
    png_structp png = nullptr;
    png_infop info = nullptr;

    Reader(const uint8_t* d, size_t n) : data(d), size(n) {}
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

// Every block carries its size in front of it, so the count can be given back.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

png_voidp Allocate(png_structp png, png_alloc_size_t size) {
    Reader* r = static_cast<Reader*>(png_get_mem_ptr(png));
    if (size > kPngLibraryBytes - r->held) return nullptr;  // libpng reports it as out of memory
    void* block = ::operator new(size + kBlockHeader, std::nothrow);
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    r->held += size;
    return static_cast<char*>(block) + kBlockHeader;
}

void Release(png_structp png, png_voidp p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - kBlockHeader;
    png_alloc_size_t size;
    std::memcpy(&size, block, sizeof size);
    static_cast<Reader*>(png_get_mem_ptr(png))->held -= size;
    ::operator delete(block);
}

[[noreturn]] void OnError(png_structp png, png_const_charp text) {
    Reader* r = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", text);
    png_longjmp(png, 1);
}

// Warnings lose nothing that the picture shows.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (count > r->size - r->at) png_error(png, "read beyond end of data");
    std::memcpy(out, r->data + r->at, count);
    r->at += count;
}

// The functions below hold setjmp; only plain data lives in them, so the jump
// back from libpng skips no destructor.

bool ReadHeader(Reader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_benign_errors(r.png, 1);
    png_set_user_limits(r.png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_cache_max(r.png, kChunkCacheMax);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kColourChunks, int(sizeof kColourChunks / 5));
    png_set_read_fn(r.png, &r, ReadBytes);
    png_read_info(r.png, r.info);
    return true;
}

// 8-bit B, G, R, A in memory for every file, the bytes of A8R8G8B8 texels:
// palettes, grey and low depths expanded, tRNS made alpha, 16 bits scaled down,
// opaque alpha added where the file has none. Gamma: a colour profile (sRGB or
// iCCP) says the file holds sRGB, whatever its gAMA says, as image viewers
// take it; otherwise the file's own gAMA counts; without either, 16-bit data
// is sRGB like 8-bit data (the image editors that write it mean so; libpng
// alone would take it as linear light).
bool SetTransforms(Reader& r, bool alpha, int& passes) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_structp png = r.png;
    png_set_expand(png);
    if (!(png_get_color_type(png, r.info) & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    if (png_get_bit_depth(png, r.info) == 16) png_set_scale_16(png);
    if (!alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    if (png_get_valid(png, r.info, PNG_INFO_sRGB | PNG_INFO_iCCP))
        png_set_gamma_fixed(png, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
    png_set_bgr(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, r.info);
    if (png_get_bit_depth(png, r.info) != 8 || png_get_channels(png, r.info) != 4 ||
        png_get_rowbytes(png, r.info) != size_t(png_get_image_width(png, r.info)) * 4)
        png_error(png, "unexpected row layout");
    return true;
}

// Rows go a few a call into place (the sink's own memory) or into batch, whose
// rows are then handed to the sink.
bool ReadRows(Reader& r, uint32_t* place, uint32_t* batch, uint32_t width, uint32_t height, RowSink& sink) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_bytep rows[kRowsPerCall];
    for (uint32_t y = 0; y < height; y += kRowsPerCall) {
        uint32_t* const first = place ? place + size_t(y) * width : batch;
        const uint32_t count = std::min(kRowsPerCall, height - y);
        for (uint32_t i = 0; i < count; ++i) rows[i] = reinterpret_cast<png_bytep>(first + size_t(i) * width);
        png_read_rows(r.png, rows, nullptr, count);
        if (!place)
            for (uint32_t i = 0; i < count; ++i) sink.Row(first + size_t(i) * width);
    }
    return true;
}

// An interlaced file's rows are complete only after its last pass.
bool ReadPasses(Reader& r, uint32_t* texels, uint32_t width, uint32_t height, int passes) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y)
            png_read_row(r.png, reinterpret_cast<png_bytep>(texels + size_t(y) * width), nullptr);
    return true;
}

}  // namespace

bool ReadPng(const uint8_t* data, size_t size, RawInfo& info, RowSink* sink, std::string* error) {
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        Fail(error, "not a PNG file");
        return false;
    }
    if (!ChunksFit(data, size, error)) return false;
    Reader r(data, size);
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning, &r, Allocate, Release);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.info) {
        Fail(error, "not enough memory for the PNG reader");
        return false;
    }
    if (!ReadHeader(r)) {
        // libpng's word for sides beyond the bound says less than ours.
        const uint32_t w = size >= 24 ? Be32(data + 16) : 0, h = size >= 24 ? Be32(data + 20) : 0;
        if (std::strcmp(r.message, "Invalid IHDR data") != 0 || SidesOk(w, h, error))
            Fail(error, std::string("bad image header: ") + r.message);
        return false;
    }
    const png_uint_32 width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
    const int colour = png_get_color_type(r.png, r.info);
    int transparent = 0;
    png_get_tRNS(r.png, r.info, nullptr, &transparent, nullptr);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || transparent > 0;
    info.width = width;
    info.height = height;
    info.comp = ((colour & PNG_COLOR_MASK_COLOR) ? 3 : 1) + (alpha ? 1 : 0);
    if (!sink) return true;
    if (!SidesOk(width, height, error)) return false;
    int passes = 1;
    if (!SetTransforms(r, alpha, passes)) {
        Fail(error, std::string("bad image data: ") + r.message);
        return false;
    }
    if (!sink->Begin(width, height, error)) return false;
    uint32_t* const place = sink->Destination();
    bool ok;
    if (passes == 1) {
        std::vector<uint32_t> batch(place ? 0 : size_t(width) * kRowsPerCall);
        ok = ReadRows(r, place, batch.data(), width, height, *sink);
    } else if (place) {
        ok = ReadPasses(r, place, width, height, passes);
    } else {
        Image whole(width, height);
        ok = ReadPasses(r, whole.texels.data(), width, height, passes);
        for (uint32_t y = 0; ok && y < height; ++y) sink->Row(&whole.texels[size_t(y) * width]);
    }
    if (!ok) {
        Fail(error, std::string("bad image data: ") + r.message);
        return false;
    }
    sink->End();
    return true;
}

}  // namespace imagefile
