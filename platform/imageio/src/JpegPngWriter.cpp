// JPEG and PNG encoding into memory.

#include "Encoders.h"
#include "JpegCompressJob.h"

#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace kpv::imageio_detail {
namespace {

// Adds to JpegCompressJob the reusable packed row and the flag that tells encodeJpeg the encode
// was stopped rather than failed.
struct JpegJob : JpegCompressJob {
    // One scanline of packed samples, components bytes a pixel, resized once and refilled for
    // every row.
    std::vector<unsigned char> row;
    bool abandoned = false;
};

// Returns true with the compressed bytes in job->buffer and job->size (through jpeg_mem_dest);
// false on a codec error or when stopped. rgba is read as four bytes a pixel, alpha fourth.
bool runJpeg(JpegJob* job, const QImage& rgba, const EncodeOptions& o)
{
    job->info.err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = onJpegCodingError;
    // A codec error handled by onJpegCodingError comes back here with a nonzero value; created is
    // set only once jpeg_create_compress has run, so the job records whether there is a compressor
    // to dispose of.
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_compress(&job->info);
    job->created = true;
    jpeg_mem_dest(&job->info, &job->buffer, &job->size);
    job->info.image_width = JDIMENSION(rgba.width());
    job->info.image_height = JDIMENSION(rgba.height());
    const int components = o.grey ? 1 : 3;
    job->info.input_components = components;
    job->info.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&job->info);
    // Quality runs 0 to 1 and is rounded onto libjpeg's 1 to 100 (0.856 gives 86); TRUE keeps the
    // quantization tables within baseline limits.
    jpeg_set_quality(&job->info, std::clamp(int(o.quality * 100 + 0.5), 1, 100), TRUE);
    // Only the luma's factors are chosen; both chroma planes are set to 1x1, so lumaH 2 and lumaV
    // 2 give chroma at half size each way. A zero factor keeps jpeg_set_defaults' layout.
    if (!o.grey && o.lumaH > 0 && o.lumaV > 0) {
        job->info.comp_info[0].h_samp_factor = o.lumaH;
        job->info.comp_info[0].v_samp_factor = o.lumaV;
        for (int c = 1; c < 3; ++c)
            job->info.comp_info[c].h_samp_factor = job->info.comp_info[c].v_samp_factor = 1;
    }
    if (o.progressive)
        jpeg_simple_progression(&job->info);
    // Density unit 1 is dots per inch; values are rounded and clamped to the 16-bit field, so
    // 299.7 dpi is written as 300.
    if (o.dpiX > 0 && o.dpiY > 0) {
        job->info.write_JFIF_header = TRUE;
        job->info.density_unit = 1;
        job->info.X_density = UINT16(std::clamp(o.dpiX + 0.5, 1.0, 65535.0));
        job->info.Y_density = UINT16(std::clamp(o.dpiY + 0.5, 1.0, 65535.0));
    }
    jpeg_start_compress(&job->info, TRUE);
    // A grey encode keeps only the first (red) sample of each pixel, since c stops at 0.
    job->row.resize(size_t(rgba.width()) * size_t(components));
    while (job->info.next_scanline < job->info.image_height) {
        // Checked before each row; returning here leaves the compression unfinished and the output
        // unused.
        if (o.abandonedAt(int(job->info.next_scanline))) {
            job->abandoned = true;
            return false;
        }
        const uchar* src = rgba.constScanLine(int(job->info.next_scanline));
        // JPEG has no alpha: composite over white, as viewers show transparent areas.
        for (int x = 0; x < rgba.width(); ++x) {
            // Each sample is blended toward 255 by the missing alpha, rounded: sample 0 at alpha
            // 128 gives (0 + 255*127 + 127)/255 = 127.
            const unsigned a = src[4 * x + 3];
            for (int c = 0; c < components; ++c)
                job->row[size_t(components * x + c)] = uchar((src[4 * x + c] * a + 255 * (255 - a) + 127) / 255);
        }
        JSAMPROW rows[1] = {job->row.data()};
        jpeg_write_scanlines(&job->info, rows, 1);
    }
    jpeg_finish_compress(&job->info);
    return true;
}

// libpng's output callback: every block it produces is appended to the QByteArray given as its io
// pointer. Memory needs no flush, hence the empty flush callback.
extern "C" void pngWriteToArray(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
extern "C" void pngFlushNothing(png_structp) {}
// The message goes to the QString given as error pointer (the job's message); png_longjmp then
// returns to runPng's setjmp, since libpng's error handler must not return. Warnings are dropped.
extern "C" void onPngWriteError(png_structp png, png_const_charp message)
{
    if (auto* text = static_cast<QString*>(png_get_error_ptr(png)))
        *text = QString::fromLatin1(message);
    png_longjmp(png, 1);
}
extern "C" void onPngWriteWarning(png_structp, png_const_charp) {}

// Holds both libpng structs so they are destroyed on every way out of runPng, including a longjmp;
// info may still be null if its creation failed.
struct PngJob {
    ~PngJob()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    png_structp png = nullptr;
    png_infop info = nullptr;
    QString message;
    std::vector<png_byte> row;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    // Maps each pixelKey to its index; palette and paletteAlpha hold the colours in that same
    // index order.
    std::unordered_map<uint32_t, png_byte> paletteIndex;
    bool abandoned = false;
};

// The 32-bit key of a pixel of straight RGBA8888 (alpha made opaque when it is not kept).
uint32_t pixelKey(const uchar* p, bool alpha)
{
    // Red in the low byte: (10, 20, 30) without alpha keys as 0xff1e140a.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(alpha ? p[3] : 0xff) << 24;
}

// The picture's colours as a palette (PNG 11.2.3), in the order they first appear; false when it
// has more than 256 of them.
bool buildPalette(PngJob* job, const QImage& rgba, bool alpha)
{
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* src = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x, src += 4) {
            const uint32_t key = pixelKey(src, alpha);
            if (job->paletteIndex.count(key))
                continue;
            // A 257th distinct colour ends the search; the partial palette is then unused because
            // indexed stays false.
            if (job->palette.size() == 256)
                return false;
            job->paletteIndex.emplace(key, png_byte(job->palette.size()));
            job->palette.push_back(png_color{src[0], src[1], src[2]});
            job->paletteAlpha.push_back(alpha ? src[3] : png_byte(0xff));
        }
    }
    return true;
}

bool runPng(PngJob* job, const QImage& rgba, const EncodeOptions& o, QByteArray* out)
{
    // A palette picture stays one while its colours fit a palette; more colours are written
    // whole rather than reduced.
    const bool deep = rgba.format() == QImage::Format_RGBA64;
    // The palette is built only for 8-bit pictures that asked for indexing.
    const bool indexed = !deep && o.indexed && buildPalette(job, rgba, o.hasAlpha);
    int depth = deep ? 16 : 8;
    if (indexed) {
        const size_t colours = job->palette.size();
        // The fewest bits that index every colour: 3 colours need 2, 17 need 8. paletteDepth can
        // raise this but not lower it.
        const int needed = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
        depth = std::max(needed, o.paletteDepth);
    }
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job->message, onPngWriteError, onPngWriteWarning);
    if (!job->png)
        return false;
    job->info = png_create_info_struct(job->png);
    if (!job->info)
        return false;
    // Set only once both structs exist; any later libpng error comes back here through
    // onPngWriteError.
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    png_set_write_fn(job->png, out, pngWriteToArray, pngFlushNothing);
    const int colorType = indexed ? PNG_COLOR_TYPE_PALETTE
                          : o.grey ? (o.hasAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                   : (o.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    // Bilevel gives depth 1 only to 8-bit pictures with neither palette nor alpha; the grey branch
    // then writes one bit a pixel.
    if (o.bilevel && !indexed && !o.hasAlpha && !deep)
        depth = 1;
    png_set_IHDR(job->png, job->info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), depth, colorType,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        png_set_PLTE(job->png, job->info, job->palette.data(), int(job->palette.size()));
        if (std::any_of(job->paletteAlpha.begin(), job->paletteAlpha.end(), [](png_byte a) { return a != 0xff; }))
            png_set_tRNS(job->png, job->info, job->paletteAlpha.data(), int(job->paletteAlpha.size()), nullptr);
    }
    // pHYs counts pixels per metre: 300 dpi becomes 300/0.0254 = 11811.
    if (o.dpiX > 0 && o.dpiY > 0)
        png_set_pHYs(job->png, job->info, png_uint_32(o.dpiX / 0.0254 + 0.5), png_uint_32(o.dpiY / 0.0254 + 0.5),
                     PNG_RESOLUTION_METER);
    // Levels above 9 are capped at 9; a negative level leaves libpng's default.
    if (o.pngCompressionLevel >= 0)
        png_set_compression_level(job->png, std::min(o.pngCompressionLevel, 9));
    // Rows kept as they are deflate no better filtered: the search for the best filter of each
    // row, most of an uncompressed encode's time, is skipped.
    if (o.pngCompressionLevel == 0)
        png_set_filter(job->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(job->png, job->info);
    if (depth < 8)
        png_set_packing(job->png);  // one index or level a byte in, packed into the row by the library
    if (!o.hasAlpha && !o.grey && !indexed)
        png_set_filler(job->png, 0, PNG_FILLER_AFTER);  // drop the fourth sample of each pixel
    if (deep && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        png_set_swap(job->png);  // samples in memory low byte first; the file stores them high first
    // An interlaced file takes every row once for each of its seven passes.
    const int passes = png_set_interlace_handling(job->png);
    // abandonedAt gets the row number alone, so an interlaced encode asks about each row once per
    // pass.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < rgba.height(); ++y) {
            if (o.abandonedAt(y)) {
                job->abandoned = true;
                return false;
            }
            const uchar* src = rgba.constScanLine(y);
            if (indexed) {
                job->row.resize(size_t(rgba.width()));
                for (size_t x = 0; x < size_t(rgba.width()); ++x)
                    job->row[x] = job->paletteIndex.at(pixelKey(src + 4 * x, o.hasAlpha));
                png_write_row(job->png, job->row.data());
            } else if (deep && o.grey) {
                // RGBA64 holds four 16-bit samples a pixel; the red sample and, when kept, alpha
                // are copied, two bytes each.
                const auto* wide = reinterpret_cast<const quint16*>(src);
                const size_t step = o.hasAlpha ? 2 : 1;
                job->row.resize(size_t(rgba.width()) * step * 2);
                auto* to = reinterpret_cast<quint16*>(job->row.data());
                for (size_t x = 0; x < size_t(rgba.width()); ++x) {
                    to[x * step] = wide[4 * x];
                    if (o.hasAlpha)
                        to[x * step + 1] = wide[4 * x + 3];
                }
                png_write_row(job->png, job->row.data());
            } else if (o.grey) {
                // Grey rows take the red sample of each pixel (and its alpha).
                const size_t step = o.hasAlpha ? 2 : 1;
                job->row.resize(size_t(rgba.width()) * step);
                for (size_t x = 0; x < size_t(rgba.width()); ++x) {
                    // At depth 1 the red sample's top bit is the level: 128 to 255 write 1, 0 to
                    // 127 write 0; png_set_packing packs eight of these into a byte.
                    job->row[x * step] = depth == 1 ? src[4 * x] >> 7 : src[4 * x];
                    if (o.hasAlpha)
                        job->row[x * step + 1] = src[4 * x + 3];
                }
                png_write_row(job->png, job->row.data());
            } else {
                // The RGBA scanline goes in unchanged: the filler set above drops alpha when not
                // kept, and deep rows are byte-swapped by the library.
                png_write_row(job->png, src);
            }
        }
    }
    png_write_end(job->png, job->info);
    return true;
}

}  // namespace

// On failure out is left untouched, and error carries either the abandonment text or the codec's
// message; on success the encoded bytes are copied out of the job's buffer.
bool encodeJpeg(const QImage& rgba, const EncodeOptions& o, QByteArray* out, QString* error)
{
    auto job = std::make_unique<JpegJob>();
    if (!runJpeg(job.get(), rgba, o)) {
        if (error)
            *error = job->abandoned ? QString::fromLatin1(kEncodeAbandoned)
                                    : QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLatin1(job->err.message));
        return false;
    }
    *out = QByteArray(reinterpret_cast<const char*>(job->buffer), qsizetype(job->size));
    return true;
}

// out is cleared before encoding, because libpng appends to it, and cleared again on failure so no
// partial PNG remains.
bool encodePng(const QImage& rgba, const EncodeOptions& o, QByteArray* out, QString* error)
{
    auto job = std::make_unique<PngJob>();
    out->clear();
    if (!runPng(job.get(), rgba, o, out)) {
        out->clear();
        if (error)
            *error = job->abandoned ? QString::fromLatin1(kEncodeAbandoned)
                                    : QStringLiteral("PNG encoding failed: %1").arg(job->message);
        return false;
    }
    return true;
}

}  // namespace kpv::imageio_detail
