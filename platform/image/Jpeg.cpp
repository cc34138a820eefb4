// JPEG through libjpeg-turbo. Every library error becomes a false return; the
// memory a file's coefficients need is known from its header and checked
// before libjpeg allocates it.
#include "platform/image/Jpeg.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace imagefile {

namespace {

void Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Leaves through longjmp into JpegRun, whose frames up to here are libjpeg's only.
void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    err->mgr.format_message(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Warnings stay quiet, but data that ends early would load as grey filler.
void JpegWarning(j_common_ptr cinfo, int level) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && err->mgr.msg_code == JWRN_JPEG_EOF) {
        std::snprintf(err->message, sizeof err->message, "JPEG data ends early");
        longjmp(err->jump, 1);
    }
}

// A hostile progressive file can ask for thousands of scans.
constexpr int kMaxJpegScans = 256;

void JpegProgress(j_common_ptr cinfo) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "too many scans");
        longjmp(err->jump, 1);
    }
}

// What libjpeg keeps of a multi-scan file: every block of every component,
// each side rounded up to whole sampling units as its coefficient arrays are.
uint64_t CoefficientBytes(jpeg_decompress_struct& cinfo) {
    if (!jpeg_has_multiple_scans(&cinfo)) return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t h = uint64_t(comp.h_samp_factor), v = uint64_t(comp.v_samp_factor);
        bytes += (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
    }
    return bytes;
}

// Room for libjpeg's row buffers and tables beside the coefficients, so it
// never asks for the backing store it does not have.
constexpr long kJpegWorkingBytes = 16L << 20;

// Only plain data lives here, so the jump skips no destructor. batch holds
// kRowsPerCall rows, sized by the caller from the header (read first without
// a sink), never inside the jump's reach; it is unused when the sink offers
// its own place.
bool JpegRun(const uint8_t* data, size_t size, RawInfo* info, uint32_t* batch, RowSink* sink, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegWarning;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::memcpy(message, err.message, sizeof err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = JpegProgress;
    cinfo.progress = &progress;
    cinfo.mem->max_memory_to_use = long(kJpegCoefficientBytes) + kJpegWorkingBytes;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->comp = cinfo.num_components == 1 ? 1 : 3;
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(message, JMSG_LENGTH_MAX, "CMYK is not supported");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const uint64_t coefficients = CoefficientBytes(cinfo);
    if (coefficients > kJpegCoefficientBytes) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s JPEG of %u x %u needs %llu MiB to decode, over the bound of %zu MiB",
                      cinfo.progressive_mode ? "progressive" : "multi-scan", unsigned(info->width),
                      unsigned(info->height), (unsigned long long)((coefficients + (1u << 20) - 1) >> 20),
                      kJpegCoefficientBytes >> 20);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (!sink || info->width == 0 || info->height == 0 || info->width > kMaxImageSide ||
        info->height > kMaxImageSide) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // The bytes of A8R8G8B8 texels, alpha filled in: no pass over the texels after.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const uint32_t width = info->width, height = info->height;
    uint32_t* const place = sink->Destination();
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.output_scanline < height) {
        const uint32_t y = cinfo.output_scanline;
        uint32_t* const first = place ? place + size_t(y) * width : batch;
        const uint32_t want = std::min(kRowsPerCall, height - y);
        for (uint32_t i = 0; i < want; ++i) rows[i] = reinterpret_cast<JSAMPROW>(first + size_t(i) * width);
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, want);
        if (got == 0) {
            std::snprintf(message, JMSG_LENGTH_MAX, "JPEG data ends early");
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        if (!place)
            for (JDIMENSION i = 0; i < got; ++i) sink->Row(first + size_t(i) * width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool ReadJpeg(const uint8_t* data, size_t size, RawInfo& info, RowSink* sink, std::string* error) {
    char message[JMSG_LENGTH_MAX] = "";
    if (!JpegRun(data, size, &info, nullptr, nullptr, message)) {
        Fail(error, message);  // libjpeg's own words say enough
        return false;
    }
    if (!sink) return true;
    if (!SidesOk(info.width, info.height, error)) return false;
    if (!sink->Begin(info.width, info.height, error)) return false;
    std::vector<uint32_t> batch;
    if (!sink->Destination()) batch.resize(size_t(info.width) * kRowsPerCall);
    RawInfo again;
    if (!JpegRun(data, size, &again, batch.data(), sink, message)) {
        Fail(error, message);
        return false;
    }
    sink->End();
    return true;
}

}  // namespace imagefile
