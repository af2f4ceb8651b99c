/*
 * Builds repeatable test images, encodes them with libjpeg, and turns JPEG bytes into
 * per-component sample planes in two ways: through libjpeg, as raw planes or as full-size YCbCr,
 * and through the decoder under test, fed from memory by a stream callback. libjpeg errors become
 * C++ exceptions: onError longjmps back to the setjmp in the running entry point, which destroys
 * the codec object before throwing. allocatePlanes sizes planes from the decoder's properties, and
 * decode fills them band by band. compare reduces two Planes to a maximum error and a PSNR, while
 * withBytes and findMarker edit and search encoded files.
 */
#include "jpeg_test_support.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace jpgtest {

// Pixels are interleaved row-major. The seed sets the wave frequencies and the noise, so equal
// arguments always give equal pixels; for example, seed 3 gives fx 0.05 and fy 0.06.
Image makeImage(int width, int height, int channels, uint32_t seed) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.pixels.resize(size_t(width) * height * channels);
    // A 32-bit xorshift generator that steps once per sample.
    uint32_t state = seed * 2654435761u + 1;
    auto rnd = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    double fx = 0.02 + (seed % 7) * 0.01, fy = 0.03 + (seed % 5) * 0.01;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                double v = 128 + 70 * std::sin(x * fx + c) * std::cos(y * fy - c);
                // Cells are 13 columns by 11 rows, shifted per channel; one cell in three gains 30
                // and the rest lose 10.
                v += ((x / 13 + y / 11 + c) % 3 == 0) ? 30 : -10; // edges
                // Adds noise in the range -10 to +10.
                v += int(rnd() % 21) - 10;                          // grain
                img.pixels[(size_t(y) * width + x) * channels + c] =
                    uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return img;
}

namespace {

// pub must stay the first member, because cinfo->err points at it and onError casts that pointer
// back to ErrorMgr.
struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Installed as error_exit. It never returns, and resumes at the setjmp of the call in progress
// with value 1.
void onError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->jump, 1);
}

// Installed as emit_message in the decoders, so warnings about corrupt data print nothing.
void quiet(j_common_ptr, int) {}

} // namespace

std::vector<uint8_t> encode(const Image& img, const EncodeOptions& opt) {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // A nonzero return means onError jumped here. The message is formatted before
    // jpeg_destroy_compress releases the codec state, and out is freed because jpeg_mem_dest may
    // already have allocated it.
    if (setjmp(err.jump)) {
        char why[JMSG_LENGTH_MAX] = {};
        err.pub.format_message(reinterpret_cast<j_common_ptr>(&cinfo), why);
        jpeg_destroy_compress(&cinfo);
        free(out);
        throw std::runtime_error(std::string("reference encoder failed: ") + why);
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows this buffer; out and outSize hold the result after
    // jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(img.width);
    cinfo.image_height = JDIMENSION(img.height);
    cinfo.input_components = img.channels;
    // One channel is encoded as grayscale; every other count is declared RGB.
    cinfo.in_color_space = img.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after it and before any
    // per-component overrides, which it would otherwise reset.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, opt.quality, TRUE);
    // The defaults are replaced per component; for example, luma 2x2 with chroma 1x1 gives 4:2:0.
    if (img.channels == 3) {
        cinfo.comp_info[0].h_samp_factor = opt.lumaH;
        cinfo.comp_info[0].v_samp_factor = opt.lumaV;
        for (int c = 1; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = opt.chromaH;
            cinfo.comp_info[c].v_samp_factor = opt.chromaV;
        }
    }
    // Counted in MCUs; 0 writes no restart markers.
    cinfo.restart_interval = unsigned(opt.restartInterval);
    cinfo.optimize_coding = opt.optimize ? TRUE : FALSE;
    // Static, so the array outlives this call while libjpeg holds the scan_info pointer. Each
    // entry covers one component, coefficients 0 to 63, with no successive approximation.
    static jpeg_scan_info scans[3];
    // progressive takes precedence over separateScans.
    if (opt.progressive) {
        jpeg_simple_progression(&cinfo);
    } else if (opt.separateScans && img.channels == 3) {
        for (int c = 0; c < 3; ++c) {
            scans[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
        }
        cinfo.scan_info = scans;
        cinfo.num_scans = 3;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is non-const, but compression only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(img.pixels.data() +
                                            size_t(cinfo.next_scanline) * img.width * img.channels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copies the malloc'd output into the vector, then frees it.
    std::vector<uint8_t> v(out, out + outSize);
    free(out);
    return v;
}

// Uses raw_data_out, so libjpeg returns each component at its own sampled resolution, with no
// upsampling or colour conversion.
Planes referenceDecode(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("reference decoder failed");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.raw_data_out = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    Planes out;
    out.ncomp = cinfo.num_components;
    int maxV = cinfo.max_v_samp_factor;
    std::vector<std::vector<uint8_t>> band(size_t(out.ncomp));
    std::vector<std::vector<JSAMPROW>> rows(size_t(out.ncomp));
    std::vector<JSAMPARRAY> arrays(size_t(out.ncomp));
    for (int c = 0; c < out.ncomp; ++c) {
        jpeg_component_info& ci = cinfo.comp_info[c];
        out.w[c] = int(ci.downsampled_width);
        out.h[c] = int(ci.downsampled_height);
        out.p[c].assign(size_t(out.w[c]) * out.h[c], 0);
        // Each row buffer is padded to whole blocks, and each read fills v_samp_factor * 8 rows
        // per component.
        size_t stride = size_t(ci.width_in_blocks) * DCTSIZE;
        band[c].assign(stride * ci.v_samp_factor * DCTSIZE, 0);
        rows[c].resize(size_t(ci.v_samp_factor) * DCTSIZE);
        for (size_t r = 0; r < rows[c].size(); ++r) {
            rows[c][r] = band[c].data() + r * stride;
        }
        arrays[c] = rows[c].data();
    }
    int line = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Reads one MCU row, which is maxV * 8 rows at luma resolution.
        jpeg_read_raw_data(&cinfo, arrays.data(), JDIMENSION(maxV * DCTSIZE));
        for (int c = 0; c < out.ncomp; ++c) {
            int v = cinfo.comp_info[c].v_samp_factor;
            int top = line * v / maxV;
            // The last MCU row can extend past the component's height, so those rows are dropped;
            // copying out.w[c] bytes drops the block padding on the right.
            for (int r = 0; r < v * DCTSIZE && top + r < out.h[c]; ++r) {
                std::memcpy(out.p[c].data() + size_t(top + r) * out.w[c], rows[c][size_t(r)],
                            size_t(out.w[c]));
            }
        }
        line += maxV * DCTSIZE;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Outputs YCbCr instead of RGB, and turning off fancy upsampling makes each chroma sample simply
// repeat. The interleaved lines are then split into planes.
Planes referenceYcc(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("reference decoder failed");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    Planes out;
    out.ncomp = int(cinfo.output_components);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    for (int c = 0; c < out.ncomp; ++c) {
        out.w[c] = w;
        out.h[c] = h;
        out.p[c].resize(size_t(w) * h);
    }
    std::vector<uint8_t> line(size_t(w) * out.ncomp);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline.
        const int y = int(cinfo.output_scanline);
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < out.ncomp; ++c) {
                out.p[c][size_t(y) * w + x] = line[size_t(x) * out.ncomp + c];
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// READ copies as many bytes as are left, up to count, and returns that number; a position past the
// end reads 0. SEEK treats origin 0 as the start, 1 as the end and anything else as the current
// position, and refuses targets outside [0, size] with 1. For example, with size 100, origin 1 and
// offset -10 give 90. read and seeks count the bytes served and the successful seeks.
int32_t memStreamCallback(int32_t op, void* stream, void* args) {
    auto* s = static_cast<MemStream*>(stream);
    switch (op) {
    case JPG_STREAM_READ: {
        auto* io = static_cast<JpgStreamIo*>(args);
        int64_t n = s->size - s->pos;
        if (n > int64_t(io->count)) {
            n = io->count;
        }
        if (n < 0) {
            n = 0;
        }
        if (n > 0) {
            std::memcpy(io->buffer, s->data + s->pos, size_t(n));
        }
        s->pos += n;
        s->read += n;
        return int32_t(n);
    }
    case JPG_STREAM_SEEK: {
        auto* a = static_cast<JpgStreamSeekArgs*>(args);
        int64_t base = a->origin == 0 ? 0 : a->origin == 1 ? s->size : s->pos;
        int64_t p = base + int64_t(a->offset);
        if (p < 0 || p > s->size) {
            return 1;
        }
        s->pos = p;
        s->seeks++;
        return 0;
    }
    case JPG_STREAM_TELL:
        return int32_t(s->pos);
    default:
        return 0;
    }
}

// MCU pixel size / 8 gives the largest sampling factors. For a 203x97 4:2:0 image, the MCU is
// 16x16 and the chroma ratio is 2x2, so chroma gets h = v = 1, with a width of ceil(203/2) = 102
// and a height of ceil(97/2) = 49. The fill value 0xEE makes samples the decoder never writes show
// up in compare.
Planes allocatePlanes(JpgDecoder* d) {
    int64_t size[2], mcu[2], ncomp, scale;
    ajlJpgDecoderGetProp(d, JPG_PROP_IMAGE_SIZE, size, 16);
    ajlJpgDecoderGetProp(d, JPG_PROP_MCU_SIZE, mcu, 16);
    ajlJpgDecoderGetProp(d, JPG_PROP_COMPONENTS, &ncomp, 8);
    ajlJpgDecoderGetProp(d, JPG_PROP_SCALE, &scale, 8);
    int64_t ratio[2] = {1, 1};
    ajlJpgDecoderGetProp(d, JPG_PROP_CHROMA_RATIO, ratio, 16);
    int64_t atLuma = 0;
    uint32_t type = 0;
    ajlJpgDecoderGetProp(d, JPG_PROP_CHROMA_AT_LUMA, &atLuma, 8);
    ajlJpgDecoderGetProp(d, JPG_PROP_SUBSAMPLING, &type, 4);
    // Chroma comes at the luma plane's size when the reduction covers its subsampling.
    const bool wide = atLuma && ncomp == 3 && type <= 2 && ratio[0] <= scale && ratio[1] <= scale;
    Planes p;
    p.ncomp = int(ncomp);
    int64_t maxH = mcu[0] / 8, maxV = mcu[1] / 8;
    p.maxV = int(maxV);
    for (int c = 0; c < p.ncomp; ++c) {
        int64_t h = c == 0 || wide ? maxH : maxH / ratio[0];
        int64_t v = c == 0 || wide ? maxV : maxV / ratio[1];
        // Ceiling division scales the image size to this component's sampling, and then the
        // reduction is applied with a second ceiling.
        int64_t w = (size[0] * h + maxH - 1) / maxH;
        int64_t hh = (size[1] * v + maxV - 1) / maxV;
        p.w[c] = int((w + scale - 1) / scale);
        p.h[c] = int((hh + scale - 1) / scale);
        p.p[c].assign(size_t(p.w[c]) * p.h[c], 0xEE);
        p.vf[c] = int(v);
    }
    return p;
}

// On a create failure this returns empty Planes. If setting a property fails, the planes are still
// sized, but the band loop is skipped. The decoder is always destroyed.
Planes decode(const std::vector<uint8_t>& jpeg, const DecodeOptions& opt, int64_t* result) {
    MemStream ms{jpeg.data(), int64_t(jpeg.size()), 0};
    JpgDecParam param{};
    param.stream = &ms;
    param.streamCallback = memStreamCallback;
    param.bufferSize = opt.bufferSize;
    param.indexInterval = opt.indexInterval;
    JpgDecoder* d = nullptr;
    *result = ajlJpgDecoderCreate(&d, &param);
    if (*result != 0) {
        return {};
    }
    int64_t scale = opt.scale;
    if (scale != 1) {
        *result = ajlJpgDecoderSetProp(d, JPG_PROP_SCALE, &scale, 8);
    }
    if (opt.chromaAtLuma && *result == 0) {
        const int64_t on = 1;
        *result = ajlJpgDecoderSetProp(d, JPG_PROP_CHROMA_AT_LUMA, &on, 8);
    }
    Planes p = allocatePlanes(d);
    int64_t size[2], mcu[2];
    ajlJpgDecoderGetProp(d, JPG_PROP_IMAGE_SIZE, size, 16);
    ajlJpgDecoderGetProp(d, JPG_PROP_MCU_SIZE, mcu, 16);
    int64_t done = 0;
    // done counts full-resolution luma rows. Each call asks for one MCU height, and the loop stops
    // on an error or when no lines come back.
    while (*result == 0 && done < size[1]) {
        uint8_t* planes[3] = {};
        int64_t pitches[3] = {};
        for (int c = 0; c < p.ncomp; ++c) {
            // Rows of this component above the band, at the current scale.
            int64_t top = done * p.vf[c] / p.maxV / scale;
            planes[c] = p.p[c].data() + size_t(top) * p.w[c];
            pitches[c] = p.w[c];
        }
        int64_t lines = mcu[1];
        *result = ajlJpgDecoderScanlines(d, planes, pitches, 0, &lines);
        if (lines <= 0) {
            break;
        }
        done += lines;
    }
    ajlJpgDecoderDestroy(d);
    return p;
}

// A differing component count or plane size gives maxError 999 and a psnr of 0.
Diff compare(const Planes& a, const Planes& b) {
    Diff d;
    double sq = 0;
    size_t n = 0;
    if (a.ncomp != b.ncomp) {
        d.maxError = 999;
        return d;
    }
    for (int c = 0; c < a.ncomp; ++c) {
        if (a.w[c] != b.w[c] || a.h[c] != b.h[c]) {
            d.maxError = 999;
            return d;
        }
        for (size_t i = 0; i < a.p[c].size(); ++i) {
            int e = std::abs(int(a.p[c][i]) - int(b.p[c][i]));
            d.maxError = e > d.maxError ? e : d.maxError;
            sq += double(e) * e;
            ++n;
        }
    }
    double mse = n ? sq / double(n) : 0;
    // PSNR = 10 log10(255² / MSE); an MSE of 1 gives about 48.13 dB. Identical planes, or planes
    // with no samples, report 99.
    d.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

// Works on a copy, which it returns. Bytes that would fall past the end are dropped, so an offset
// beyond the size changes nothing.
std::vector<uint8_t> withBytes(std::vector<uint8_t> v, size_t offset, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size() && offset + i < v.size(); ++i) {
        v[offset + i] = bytes[i];
    }
    return v;
}

// Returns the offset of the first 0xFF byte followed by m at or after from. The last byte cannot
// start a match.
size_t findMarker(const std::vector<uint8_t>& v, uint8_t m, size_t from) {
    for (size_t i = from; i + 1 < v.size(); ++i) {
        if (v[i] == 0xFF && v[i + 1] == m) {
            return i;
        }
    }
    return std::string::npos;
}

} // namespace jpgtest
