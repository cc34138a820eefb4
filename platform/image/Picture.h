// A decoded picture and the limits every reader of the layer holds to. The
// readers of each format (one file each beside this one) serve the D3DX texture
// loaders, the dialogs' bitmap loader and the window icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagefile {

// No image side beyond this is accepted (a texture this large would not be
// created by any device we run on either).
constexpr uint32_t kMaxImageSide = 8192;

// One picture as A8R8G8B8 texels, rows from the top.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> texels;

    Image() = default;
    Image(uint32_t w, uint32_t h, uint32_t fill = 0) : width(w), height(h), texels(size_t(w) * h, fill) {}
    uint32_t& at(uint32_t x, uint32_t y) { return texels[size_t(y) * width + x]; }
    uint32_t at(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }
};

// What a picture's header says.
struct RawInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int comp = 0;  // 1 grey, 2 grey + alpha, 3 colour, 4 colour + alpha
};

// False with a reason for sides of zero or beyond kMaxImageSide.
bool SidesOk(uint64_t width, uint64_t height, std::string* error);

// The bytes of an A8R8G8B8 texel as they lie in memory (and in a locked texture):
// blue first on this little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texels are laid out for a little-endian machine");

// Rows a streaming reader decodes with one call into its library.
constexpr uint32_t kRowsPerCall = 16;

// Where a reader puts a picture: its size first, then each row from the top as
// A8R8G8B8, then the end. A sink that keeps the picture as it comes offers its
// own memory, and the reader decodes into that instead of handing rows over. A
// reader that must hold the whole picture anyway hands it over whole instead.
class RowSink {
public:
    virtual ~RowSink() = default;
    // False (with a reason) refuses the picture.
    virtual bool Begin(uint32_t width, uint32_t height, std::string* error) = 0;
    // After Begin: the picture's texels, rows of its width from the top, for the
    // reader to fill before End; null when rows must come through Row.
    virtual uint32_t* Destination() { return nullptr; }
    // Runs inside the decoders' error jumps: it neither allocates nor throws.
    virtual void Row(const uint32_t* texels) = 0;
    virtual void End() {}
    // The default sends the picture's rows; a sink that keeps pictures as they
    // are takes it without a copy.
    virtual bool Adopt(Image&& image, std::string* error);
};

// Keeps the picture as it is.
class ImageSink : public RowSink {
public:
    explicit ImageSink(Image& out) : m_out(out) {}
    bool Begin(uint32_t width, uint32_t height, std::string* error) override;
    uint32_t* Destination() override { return m_out.texels.data(); }
    void Row(const uint32_t* texels) override;
    bool Adopt(Image&& image, std::string* error) override;

private:
    Image& m_out;
    uint32_t m_next = 0;
};

}  // namespace imagefile
