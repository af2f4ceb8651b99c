// A CMYK JPEG or TIFF turned or cropped in its own inks: the samples are read as the file stores
// them (never made RGB), cut and turned as they are, and coded again in the source's own way (a
// JPEG's colour model, its Adobe marker that says its inks are inverted, its sampling and scans; a
// TIFF's bits, coding, predictor and planes), so the new file shows the colours the old one did,
// with its colour profile and metadata carried as every other write carries them.

#include "imageio/ImageDestination.h"

#include "Encoders.h"
#include "FormatDecoder.h"
#include "JpegCompressJob.h"
#include "imageio/ContentTypes.h"
#include "imageio/DecodeBudget.h"
#include "imageio/FileAccess.h"
#include "imageio/ImageLimits.h"
#include "imageio/ImageProperties.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <jpeglib.h>

namespace kpv {
namespace {

// The picture in its inks, four samples a pixel side by side (8 or 16 bits each, in the machine's
// order), and what the file said of how it stored them.
struct InkPicture {
    // Set only by makeRoom, after the samples are allocated, so row() and the sample count always
    // agree; an InkPicture that failed there keeps zero size.
    int width = 0, height = 0;
    // 1 for 8-bit samples (every JPEG), 2 for 16-bit TIFF samples; pixelBytes is then 4 or 8.
    int bytesPerSample = 1;
    // Rows lie back to back with no padding: width * pixelBytes bytes each, from the part's top
    // row down.
    std::vector<uchar> samples;

    // JPEG
    J_COLOR_SPACE colourModel = JCS_CMYK;
    // Taken from the decoder's saw_Adobe_marker and written back, so inverted inks stay inverted
    // in the new file.
    bool adobeMarker = false;
    // Horizontal and vertical sampling factors per component, [c][0] and [c][1], copied from the
    // source header; the default 1 x 1 means no subsampling.
    int sampling[4][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    // Only whether the source was progressive is kept; writing then uses the library's simple
    // progression script.
    bool progressive = false;
    // TIFF
    uint16_t compression = COMPRESSION_NONE;
    // Either PREDICTOR_NONE or PREDICTOR_HORIZONTAL, since tiffHoldsInks refuses any other.
    uint16_t predictor = PREDICTOR_NONE;
    // PLANARCONFIG_CONTIG or PLANARCONFIG_SEPARATE; separate planes are accepted only in strips.
    uint16_t planar = PLANARCONFIG_CONTIG;
    // Zero means no quality is set, so the TIFF library's default applies when writing.
    int jpegQuality = 0;
    // The picture's memory and its turned copy's, held of the decode budget while both live.
    DecodeBudget::Reservation memory;

    size_t pixelBytes() const { return size_t(4 * bytesPerSample); }
    // Counted in size_t so large pictures do not wrap an int: row 3 of a 10-pixel-wide 16-bit
    // picture starts at 3 * 10 * 8 = 240.
    uchar* row(int y) { return samples.data() + size_t(y) * size_t(width) * pixelBytes(); }
};

// Every read failure is reported through this wrapper, so callers show a single form of message.
QString inksUnreadable(const QString& why) { return QStringLiteral("its CMYK inks could not be read: %1").arg(why); }

// Room for the part's samples, checked against the caps before anything is allocated, and
// reserved of the decode budget with the room of its turned copy.
bool makeRoom(InkPicture* ink, const QRect& part, QString* error)
{
    // Counted in 64 bits: a 6000 x 4000 part at 16 bits is 6000 * 4000 * 8 = 192,000,000 bytes.
    const std::uint64_t bytes = std::uint64_t(part.width()) * std::uint64_t(part.height()) * ink->pixelBytes();
    if (!ImageLimits::frameAllowed(std::uint64_t(part.width()), std::uint64_t(part.height())) ||
        bytes > ImageLimits::kMaxDecodedBytes) {
        *error = inksUnreadable(QStringLiteral("the picture is too large"));
        return false;
    }
    QString why;
    // Twice the bytes, because transformedInks builds a second buffer of the same size while the
    // first still lives; the reservation then moves to the turned copy.
    ink->memory = DecodeBudget::shared().reserve(bytes * 2, &why);
    if (!ink->memory.isValid()) {
        *error = inksUnreadable(why);
        return false;
    }
    // assign zero-fills; a failed allocation becomes a message here instead of an exception
    // leaving the caller.
    try {
        ink->samples.assign(size_t(bytes), 0);
    } catch (const std::bad_alloc&) {
        *error = inksUnreadable(QStringLiteral("out of memory"));
        return false;
    }
    ink->width = part.width();
    ink->height = part.height();
    return true;
}

// The part asked for, or the whole picture; false when it does not lie within the picture.
bool partOf(const QRect& asked, int width, int height, QRect* part)
{
    *part = asked.isNull() ? QRect(0, 0, width, height) : asked;
    // The sums are taken in qint64 so x + width near INT_MAX cannot wrap; a part at (10, 0) of 100
    // x 50 in a 100 x 50 picture gives 110 > 100 and is refused.
    return !part->isEmpty() && part->x() >= 0 && part->y() >= 0 && qint64(part->x()) + part->width() <= width &&
           qint64(part->y()) + part->height() <= height;
}

// ---- JPEG

using imageio_detail::JpegErrors;
using imageio_detail::onJpegCodingError;

// A file cut short or with a damaged block is no picture to write again in place of the photo.
extern "C" void onInkJpegWarning(j_common_ptr cinfo, int level)
{
    // Negative levels are libjpeg's warnings of corrupt data; they go to the same handler as fatal
    // errors, which jumps back out of the decode. Positive levels are trace messages and are
    // dropped.
    if (level < 0)
        onJpegCodingError(cinfo);
}

// Lives across setjmp; reached through an unchanging pointer.
struct JpegReadJob {
    ~JpegReadJob()
    {
        // created is set only after jpeg_create_decompress returns, so a jump during creation
        // leaves nothing to destroy.
        if (created)
            jpeg_destroy_decompress(&info);
    }
    jpeg_decompress_struct info{};
    JpegErrors err{};
    bool created = false;
    // One full decoded scanline, reused for every row; only the part's columns are copied out of
    // it.
    std::vector<uchar> line;
};

// The header of a JPEG in four 8-bit components of inks (CMYK, or YCCK that decodes to them).
bool jpegHoldsInks(const jpeg_decompress_struct& info)
{
    // Only four 8-bit components fit the layout of four bytes a pixel that readJpegInks copies.
    return (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) && info.num_components == 4 &&
           info.data_precision == 8;
}

bool startJpeg(JpegReadJob* job, const QByteArray& data)
{
    // The handlers must be in place before any libjpeg call, because the default error_exit would
    // end the process.
    job->info.err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = onJpegCodingError;
    job->err.pub.emit_message = onInkJpegWarning;
    // A nonzero return means a libjpeg error jumped back here; readInks then takes the reason from
    // err.message.
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_decompress(&job->info);
    job->created = true;
    jpeg_mem_src(&job->info, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    // Reads only the header; readJpegInks continues with this same job, so the job must outlive
    // both calls.
    jpeg_read_header(&job->info, TRUE);
    return true;
}

bool readJpegInks(JpegReadJob* job, const QRect& asked, InkPicture* ink, QString* error)
{
    // A fresh landing point: the one set in startJpeg belonged to a frame that has returned and
    // can no longer be jumped to.
    if (setjmp(job->err.jump)) {
        *error = inksUnreadable(QString::fromLatin1(job->err.message));
        return false;
    }
    // The header was read by startJpeg, so the colour space and components checked below are
    // already known.
    jpeg_decompress_struct& info = job->info;
    if (!jpegHoldsInks(info)) {
        *error = inksUnreadable(QStringLiteral("the file no longer holds a picture in inks"));
        return false;
    }
    // The source's own coding is recorded before decoding so writeJpegInks can code the new file
    // in the same way.
    ink->colourModel = info.jpeg_color_space;
    ink->adobeMarker = info.saw_Adobe_marker;
    ink->progressive = info.progressive_mode;
    for (int c = 0; c < 4; ++c) {
        ink->sampling[c][0] = info.comp_info[c].h_samp_factor;
        ink->sampling[c][1] = info.comp_info[c].v_samp_factor;
    }
    QRect part;
    // JDIMENSION is unsigned, so sides are clamped to INT32_MAX before partOf takes them as int.
    if (!partOf(asked, int(std::min<JDIMENSION>(info.image_width, INT32_MAX)),
                int(std::min<JDIMENSION>(info.image_height, INT32_MAX)), &part)) {
        *error = inksUnreadable(QStringLiteral("the part asked for lies outside the picture"));
        return false;
    }
    // Room is reserved before jpeg_start_decompress, so a part over the caps is refused before any
    // pixel is decoded.
    if (!makeRoom(ink, part, error))
        return false;
    // Asking for CMYK makes libjpeg turn YCCK into CMYK and leave CMYK as stored; no inversion is
    // applied, so Adobe-inverted samples stay inverted.
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    // libjpeg decodes whole rows here, so the buffer spans the full output width, four bytes a
    // pixel.
    job->line.resize(size_t(info.output_width) * 4);
    // Every row is decoded in order; only rows inside the part are copied.
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW rows[1] = {job->line.data()};
        jpeg_read_scanlines(&info, rows, 1);
        // For a part at y = 10 with height 5, stored rows 10 to 14 fill rows 0 to 4, starting at
        // byte part.x() * 4 of each line.
        if (y >= part.y() && y <= part.bottom())
            std::memcpy(ink->row(y - part.y()), job->line.data() + size_t(part.x()) * 4, size_t(part.width()) * 4);
    }
    jpeg_finish_decompress(&info);
    return true;
}

using JpegWriteJob = imageio_detail::JpegCompressJob;

// False after a libjpeg error, with its text in job->err.message; the job owns the output buffer.
bool writeJpegInks(JpegWriteJob* job, InkPicture* ink, double quality)
{
    job->info.err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = onJpegCodingError;
    // The same landing point covers every libjpeg call below, up to jpeg_finish_compress.
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_compress(&job->info);
    job->created = true;
    // libjpeg allocates and grows the buffer; job->buffer and job->size hold the whole file only
    // after jpeg_finish_compress.
    jpeg_mem_dest(&job->info, &job->buffer, &job->size);
    jpeg_compress_struct& info = job->info;
    info.image_width = JDIMENSION(ink->width);
    info.image_height = JDIMENSION(ink->height);
    info.input_components = 4;
    // The rows are handed over as CMYK; jpeg_set_colorspace below picks the stored model, so a
    // YCCK source is coded back into YCCK and a CMYK one is stored unchanged.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, ink->colourModel);
    // A quality of 0.9 becomes 90; anything rounding below 1 is raised to 1.
    jpeg_set_quality(&info, std::clamp(int(quality * 100 + 0.5), 1, 100), TRUE);
    // The marker says the inks are stored inverted (and, for YCCK, that they are coded so): a
    // file without it is written without it, so its samples mean what they meant.
    info.write_Adobe_marker = ink->adobeMarker || ink->colourModel == JCS_YCCK;
    // JFIF describes only greyscale and YCbCr files, so an ink file is written without it.
    info.write_JFIF_header = FALSE;
    // Set after jpeg_set_colorspace, which resets each component's sampling factors to its own
    // defaults.
    for (int c = 0; c < 4; ++c) {
        info.comp_info[c].h_samp_factor = ink->sampling[c][0];
        info.comp_info[c].v_samp_factor = ink->sampling[c][1];
    }
    if (ink->progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // next_scanline advances with each write, so rows go in order from the top.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {ink->row(int(info.next_scanline))};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Flushes the last data and the end marker; only after this does the buffer hold a complete
    // file.
    jpeg_finish_compress(&info);
    return true;
}

// ---- TIFF

struct TiffMemory {
    // Exactly one of in and out is set: in when reading a file's bytes, out when writing new ones.
    const QByteArray* in = nullptr;
    QByteArray* out = nullptr;
    // The one cursor read, write and seek share; it may lie past the end after a seek.
    toff_t pos = 0;
    toff_t size() const { return toff_t(in ? in->size() : out->size()); }
};

extern "C" tmsize_t inkTiffRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<TiffMemory*>(h);
    const QByteArray& bytes = m->in ? *m->in : *m->out;
    // Reads at or past the end give 0, which libtiff takes as the end of the data.
    if (n <= 0 || m->pos >= m->size())
        return 0;
    // Clamped to what remains: with size 100, pos 90 and n 20, ten bytes are copied.
    const toff_t count = std::min<toff_t>(toff_t(n), m->size() - m->pos);
    std::memcpy(buf, bytes.constData() + m->pos, size_t(count));
    m->pos += count;
    return tmsize_t(count);
}
extern "C" tmsize_t inkTiffWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<TiffMemory*>(h);
    // A negative count, no output, or an end past half the largest qsizetype returns -1, which
    // libtiff takes as a failed write.
    if (!m->out || n < 0 || m->pos + toff_t(n) > toff_t(std::numeric_limits<qsizetype>::max() / 2))
        return -1;
    const toff_t end = m->pos + toff_t(n);
    // A write past the end grows the array to reach it, so libtiff can write its header last after
    // writing the rest.
    if (end > toff_t(m->out->size()))
        m->out->resize(qsizetype(end));
    std::memcpy(m->out->data() + m->pos, buf, size_t(n));
    m->pos = end;
    return n;
}
extern "C" toff_t inkTiffSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<TiffMemory*>(h);
    // SEEK_SET and any other value count from 0, SEEK_CUR from the cursor, SEEK_END from the size.
    const toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size() : 0;
    // An offset that would wrap past the largest toff_t is refused with -1 instead of moving the
    // cursor.
    if (off > std::numeric_limits<toff_t>::max() - base)
        return toff_t(-1);
    m->pos = base + off;
    return m->pos;
}
// The bytes belong to the caller, so closing frees nothing.
extern "C" int inkTiffClose(thandle_t) { return 0; }
extern "C" toff_t inkTiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->size(); }
// Returning 0 means no mapping, so libtiff reads everything through inkTiffRead.
extern "C" int inkTiffMap(thandle_t, void**, toff_t*) { return 0; }
extern "C" void inkTiffUnmap(thandle_t, void*, toff_t) {}
// Discards libtiff's messages; failures are learnt from return values instead.
extern "C" void inkTiffQuiet(const char*, const char*, va_list) {}

struct TiffHandle {
    explicit TiffHandle(TiffMemory* memory, const char* mode)
    {
        // A static local runs once, even with several threads; libtiff's handlers are
        // process-wide, so this silences libtiff everywhere in the process.
        static const bool silenced = [] {
            TIFFSetErrorHandler(inkTiffQuiet);
            TIFFSetWarningHandler(inkTiffQuiet);
            return true;
        }();
        (void)silenced;
        // The name only labels libtiff's messages; the TiffMemory must outlive this handle, which
        // is why callers declare it first.
        tif = TIFFClientOpen("memory", mode, memory, inkTiffRead, inkTiffWrite, inkTiffSeek, inkTiffClose, inkTiffSize,
                             inkTiffMap, inkTiffUnmap);
    }
    ~TiffHandle()
    {
        // tif is null when opening failed, as on bytes that are no TIFF.
        if (tif)
            TIFFClose(tif);
    }
    TIFF* tif = nullptr;
};

// The codings a TIFF in inks is written in again as it was: those that can be coded here.
bool codingWritable(uint16_t compression)
{
    // A coding is accepted only when it is on this list and also built into the libtiff in use.
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        return TIFFIsCODECConfigured(compression);
    default:
        return false;
    }
}

// Whether the first page holds four CMYK samples of 8 or 16 bits that are read and written again
// as they are; *ink takes what says how they are stored.
bool tiffHoldsInks(TIFF* tif, InkPicture* ink)
{
    // The defaults stand for tags a file may leave out: no ink set and no sample format mean CMYK
    // and unsigned integers.
    uint16_t photometric = 0, inks = INKSET_CMYK, samples = 0, bits = 0, format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE, planar = PLANARCONFIG_CONTIG;
    // Photometric has no default worth taking, so a file without the tag is no picture in inks.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_SEPARATED)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Codings without a predictor (JPEG, PackBits) answer none at all.
    if (!TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor) || predictor == 0)
        predictor = PREDICTOR_NONE;
    // Any other ink set, sample count, depth, signed or float samples, unwritable coding,
    // floating-point predictor, 16-bit JPEG, or tiled separate planes sends the file down the
    // ordinary path.
    if (inks != INKSET_CMYK || samples != 4 || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT ||
        !codingWritable(compression) || (predictor != PREDICTOR_NONE && predictor != PREDICTOR_HORIZONTAL) ||
        (compression == COMPRESSION_JPEG && bits != 8) ||
        (planar != PLANARCONFIG_CONTIG && (planar != PLANARCONFIG_SEPARATE || TIFFIsTiled(tif))))
        return false;
    // 8 bits become 1 byte a sample, 16 bits become 2.
    ink->bytesPerSample = bits / 8;
    ink->compression = compression;
    ink->predictor = predictor;
    ink->planar = planar;
    if (compression == COMPRESSION_JPEG) {
        // The library's own quality, as the file's is not stored in it.
        int quality = 0;
        // JPEGQUALITY is a setting of the library's JPEG codec, so this reads its default and not
        // anything stored in the file.
        TIFFGetFieldDefaulted(tif, TIFFTAG_JPEGQUALITY, &quality);
        ink->jpegQuality = quality;
    }
    return true;
}

// Copies the part of stored row `y` (four samples a pixel, side by side) into the picture.
void takeRow(InkPicture* ink, const QRect& part, int y, const uchar* stored)
{
    // Rows outside the part are dropped; the copy starts at byte part.x() * pixelBytes of the
    // stored row.
    if (y >= part.y() && y <= part.bottom())
        std::memcpy(ink->row(y - part.y()), stored + size_t(part.x()) * ink->pixelBytes(),
                    size_t(part.width()) * ink->pixelBytes());
}

// Reads the directory the handle opened on, the file's first page.
bool readTiffInks(TIFF* tif, const QRect& asked, InkPicture* ink, QString* error)
{
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    QRect part;
    // Sides above INT32_MAX are refused before being cast to int.
    if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX) || !partOf(asked, int(width), int(height), &part)) {
        *error = inksUnreadable(QStringLiteral("the part asked for lies outside the picture"));
        return false;
    }
    if (!makeRoom(ink, part, error))
        return false;
    const size_t sample = size_t(ink->bytesPerSample);
    auto damaged = [&] {
        *error = inksUnreadable(QStringLiteral("the file is damaged"));
        return false;
    };
    if (TIFFIsTiled(tif)) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileBytes = TIFFTileSize(tif);
        // Each tile must be exactly tileWidth * tileHeight pixels of four samples: a 256 x 256
        // tile at 8 bits is 262,144 bytes, and any other size counts as damage.
        if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 ||
            std::uint64_t(tileWidth) * tileHeight * 4 * sample != std::uint64_t(tileBytes) ||
            std::uint64_t(tileBytes) > ImageLimits::kMaxDecodedBytes)
            return damaged();
        std::vector<uchar> tile(size_t(tileBytes), 0);
        // Starts at the tile holding the part's corner: with x = 300 and tiles 256 wide, columns
        // start at 256.
        for (uint32_t ty = uint32_t(part.y()) / tileHeight * tileHeight; ty <= uint32_t(part.bottom()); ty += tileHeight)
            for (uint32_t tx = uint32_t(part.x()) / tileWidth * tileWidth; tx <= uint32_t(part.right()); tx += tileWidth) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                    return damaged();
                for (uint32_t row = 0; row < tileHeight; ++row) {
                    const int y = int(ty + row);
                    if (y < part.y() || y > part.bottom())
                        continue;
                    const int from = std::max(part.x(), int(tx));
                    // Edge tiles reach past the picture: with width 600, tx 512 and tiles 256
                    // wide, the copy stops at 600, not 768.
                    const int to = std::min(part.right() + 1, int(std::min<uint64_t>(uint64_t(tx) + tileWidth, width)));
                    if (to <= from)
                        continue;
                    // Within the tile the pixel sits at row * tileWidth + (from - tx), counted in
                    // pixels before scaling to bytes.
                    std::memcpy(ink->row(y - part.y()) + size_t(from - part.x()) * ink->pixelBytes(),
                                tile.data() + (size_t(row) * tileWidth + size_t(from) - tx) * ink->pixelBytes(),
                                size_t(to - from) * ink->pixelBytes());
                }
            }
        return true;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    const size_t planes = ink->planar == PLANARCONFIG_SEPARATE ? 4 : 1;
    // A row of chunky samples holds width * 4 samples, a row of one plane holds width samples; any
    // other size counts as damage.
    if (lineBytes <= 0 || std::uint64_t(lineBytes) != std::uint64_t(width) * sample * (4 / planes))
        return damaged();
    std::vector<uchar> line(static_cast<size_t>(lineBytes));
    if (planes == 1) {
        // Rows are read from the top down to the part's bottom; rows above the part are decoded
        // and dropped by takeRow.
        for (uint32_t y = 0; y <= uint32_t(part.bottom()); ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                return damaged();
            takeRow(ink, part, int(y), line.data());
        }
        return true;
    }
    // Samples in planes of their own: each plane is read down in turn and set in its place.
    for (uint16_t s = 0; s < 4; ++s)
        for (uint32_t y = 0; y <= uint32_t(part.bottom()); ++y) {
            if (TIFFReadScanline(tif, line.data(), y, s) < 0)
                return damaged();
            if (int(y) < part.y())
                continue;
            uchar* to = ink->row(int(y) - part.y());
            for (int x = 0; x < part.width(); ++x)
                std::memcpy(to + size_t(x) * ink->pixelBytes() + s * sample, line.data() + size_t(part.x() + x) * sample,
                            sample);
        }
    return true;
}

bool writeTiffInks(InkPicture* ink, QByteArray* out, QString* error)
{
    // The output is rebuilt from nothing; inkTiffWrite grows it as libtiff writes.
    out->clear();
    TiffMemory memory;
    memory.out = out;
    TiffHandle handle(&memory, "w");
    TIFF* tif = handle.tif;
    if (!tif) {
        *error = QStringLiteral("TIFF encoder could not start");
        return false;
    }
    // Both deflate codings are written with the ADOBE_DEFLATE tag value.
    const uint16_t compression = ink->compression == COMPRESSION_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : ink->compression;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(ink->width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(ink->height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(ink->bytesPerSample * 8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, ink->planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // A horizontal predictor is carried over only for the codings that can take one: LZW, deflate,
    // LZMA and ZSTD.
    if (ink->predictor == PREDICTOR_HORIZONTAL && compression != COMPRESSION_NONE && compression != COMPRESSION_JPEG &&
        compression != COMPRESSION_PACKBITS)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (compression == COMPRESSION_JPEG && ink->jpegQuality > 0)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, ink->jpegQuality);
    // Strip height is left to the library's choice for this width and depth.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const size_t sample = size_t(ink->bytesPerSample);
    auto failed = [&] {
        *error = QStringLiteral("the TIFF encoder failed");
        return false;
    };
    // Each plane is gathered from the chunky samples one row at a time, sample s of every pixel
    // side by side.
    if (ink->planar == PLANARCONFIG_SEPARATE) {
        std::vector<uchar> line(size_t(ink->width) * sample);
        for (uint16_t s = 0; s < 4; ++s)
            for (int y = 0; y < ink->height; ++y) {
                const uchar* from = ink->row(y);
                for (int x = 0; x < ink->width; ++x)
                    std::memcpy(line.data() + size_t(x) * sample, from + size_t(x) * ink->pixelBytes() + s * sample, sample);
                if (TIFFWriteScanline(tif, line.data(), uint32_t(y), s) < 0)
                    return failed();
            }
    } else {
        // The library codes a row in place (the predictor's differences): it is given a copy.
        std::vector<uchar> line(size_t(ink->width) * ink->pixelBytes());
        for (int y = 0; y < ink->height; ++y) {
            std::memcpy(line.data(), ink->row(y), line.size());
            if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0)
                return failed();
        }
    }
    // The directory is written before the handle closes, so the bytes in *out form a complete file
    // when this returns true.
    if (!TIFFWriteDirectory(tif))
        return failed();
    return true;
}

// ---- reading, turning, writing

// The picture of the file's bytes in its inks, or only what tells how they are stored (`header`).
bool readInks(const QByteArray& data, const QRect& part, InkPicture* ink, QString* error, bool headerOnly)
{
    // JPEGs are told by their start marker; anything else must be a TIFF.
    if (data.startsWith("\xFF\xD8")) {
        JpegReadJob job;
        if (!startJpeg(&job, data)) {
            *error = inksUnreadable(QString::fromLatin1(job.err.message));
            return false;
        }
        // A header check only asks for four 8-bit ink components and reserves nothing.
        if (headerOnly)
            return jpegHoldsInks(job.info);
        return readJpegInks(&job, part, ink, error);
    }
    // Neither JPEG nor TIFF: false with *error left empty, which the caller fills with its own
    // reason.
    if (!imageio_detail::isTiffHeader(data))
        return false;
    TiffMemory memory;
    memory.in = &data;
    TiffHandle handle(&memory, "r");
    if (!handle.tif || !tiffHoldsInks(handle.tif, ink)) {
        *error = inksUnreadable(QStringLiteral("the file no longer holds a picture in inks"));
        return false;
    }
    // With headerOnly, *ink still takes the TIFF storage fields that tiffHoldsInks sets.
    return headerOnly || readTiffInks(handle.tif, part, ink, error);
}

// The picture turned or mirrored as ImageDestination::transformed turns a QImage.
InkPicture transformedInks(InkPicture& from, LosslessTransform transform)
{
    using T = LosslessTransform;
    // Quarter turns and both diagonal flips swap the width and height.
    const bool across = transform == T::Rotate90 || transform == T::Rotate270 || transform == T::Transpose ||
                        transform == T::Transverse;
    InkPicture to;
    to.bytesPerSample = from.bytesPerSample;
    to.colourModel = from.colourModel;
    to.adobeMarker = from.adobeMarker;
    std::memcpy(to.sampling, from.sampling, sizeof to.sampling);
    to.progressive = from.progressive;
    to.compression = from.compression;
    to.predictor = from.predictor;
    to.planar = from.planar;
    to.jpegQuality = from.jpegQuality;
    // The reservation made for both buffers moves to the copy, so it is released with the last of
    // them.
    to.memory = std::move(from.memory);
    to.width = across ? from.height : from.width;
    to.height = across ? from.width : from.height;
    // With no turn the samples are handed over by swap, with no copy.
    if (transform == T::None) {
        to.samples.swap(from.samples);
        return to;
    }
    to.samples.resize(from.samples.size());
    const int w = from.width, h = from.height;
    const size_t px = from.pixelBytes();
    for (int y = 0; y < to.height; ++y) {
        uchar* out = to.row(y);
        for (int x = 0; x < to.width; ++x) {
            int sx = x, sy = y;
            switch (transform) {
            case T::None: break;
            case T::FlipHorizontal: sx = w - 1 - x; break;
            case T::FlipVertical: sy = h - 1 - y; break;
            case T::Rotate180: sx = w - 1 - x; sy = h - 1 - y; break;
            // For 4 x 3 turned to 3 x 4, output pixel (0, 0) comes from (0, 2), the bottom-left: a
            // turn clockwise.
            case T::Rotate90: sx = y; sy = h - 1 - x; break;
            case T::Rotate270: sx = w - 1 - y; sy = x; break;
            case T::Transpose: sx = y; sy = x; break;
            case T::Transverse: sx = w - 1 - y; sy = h - 1 - x; break;
            }
            std::memcpy(out + size_t(x) * px, from.row(sy) + size_t(sx) * px, px);
        }
    }
    // The source is freed as soon as the copy is complete, so both buffers are never held longer
    // than the turn.
    from.samples.clear();
    return to;
}

QString typeOfBytes(const QByteArray& data)
{
    if (data.startsWith("\xFF\xD8"))
        return ContentTypes::kJpeg;
    // An empty string means neither type, which the callers treat as no inks to keep.
    return imageio_detail::isTiffHeader(data) ? ContentTypes::kTiff : QString();
}

}  // namespace

bool ImageDestination::keepsInksOnRewriteData(const QByteArray& data, const QString& type)
{
    const QString own = typeOfBytes(data);
    // An empty type matches either; a named one must match the bytes.
    if (own.isEmpty() || (!type.isEmpty() && own != type))
        return false;
    InkPicture header;
    QString why;
    // Only the header is read, so the answer costs no decode.
    return readInks(data, QRect(), &header, &why, true);
}

bool ImageDestination::keepsInksOnRewrite(const QString& path, const QString& type)
{
    // Asked on the window's thread before a turn or crop is saved: mapped, only the header read.
    const auto contents = FileContents::open(path, qint64(1) << 30);
    // The cut-short state is read after the header check, since reading the mapped bytes is what
    // can find the file shorter.
    return contents && keepsInksOnRewriteData(contents->bytes(), type) && !contents->wasCutShort();
}

bool ImageDestination::writeInksTransformed(const QString& sourcePath, LosslessTransform transform, const QString& path,
                                            const QString& type, const QVariantMap& properties, QString* error,
                                            const ImageWriteOptions& options, const std::function<bool()>& cancelled,
                                            const QRect& part)
{
    QString why;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const auto contents = FileContents::open(sourcePath, qint64(1) << 30, &why);
    if (!contents)
        return fail(inksUnreadable(why));
    const QByteArray& data = contents->bytes();
    // Inks are kept only when the file is rewritten in its own type, JPEG or TIFF.
    if (typeOfBytes(data) != type || (type != ContentTypes::kJpeg && type != ContentTypes::kTiff))
        return fail(QStringLiteral("its CMYK inks are kept only in a file of its own type"));
    // Tells the file contents that every byte will now be read.
    contents->willReadAll();
    InkPicture stored;
    if (!readInks(data, part, &stored, &why, false))
        return fail(why.isEmpty() ? inksUnreadable(QStringLiteral("the file no longer holds a picture in inks")) : why);
    // Checked after the read, since a file that shrank while mapped gives back bytes that were
    // never there.
    if (contents->wasCutShort())
        return fail(inksUnreadable(QStringLiteral("the file was cut short while it was read")));
    if (cancelled && cancelled())
        return fail(cancelledError(path));
    InkPicture ink;
    try {
        // The turned copy is a second full buffer; its allocation failure becomes a message.
        ink = transformedInks(stored, transform);
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("there was not enough memory to turn its CMYK inks"));
    }
    if (cancelled && cancelled())
        return fail(cancelledError(path));

    imageio_detail::EncodeOptions o;
    o.orientation = 1;  // the samples are upright now
    o.sourceColourModel = true;  // the colour profile describes these inks
    o.hasAlpha = false;
    const double dx = properties.value(kCGImagePropertyDPIWidth).toDouble();
    const double dy = properties.value(kCGImagePropertyDPIHeight).toDouble();
    if (dx > 0 && dy > 0 && std::isfinite(dx) && std::isfinite(dy)) {
        o.dpiX = dx;
        o.dpiY = dy;
    }
    QByteArray bytes;
    if (type == ContentTypes::kJpeg) {
        // The quality chosen, else the one the file was made with.
        bool ok = false;
        // The quality passed in wins; then the one estimated from the source; then 0.9. A 0.75
        // estimate becomes quality 75.
        double quality = properties.value(kCGImageDestinationLossyCompressionQuality).toDouble(&ok);
        if (!ok)
            quality = properties.value(kCGImagePropertyJFIFDictionary)
                          .toMap()
                          .value(kCGImagePropertyJFIFEstimatedQuality)
                          .toDouble(&ok);
        if (!ok || !std::isfinite(quality))
            quality = 0.9;
        JpegWriteJob job;
        if (!writeJpegInks(&job, &ink, std::clamp(quality, 0.0, 1.0)))
            return fail(QStringLiteral("the JPEG encoder failed: %1").arg(QString::fromLatin1(job.err.message)));
        // Copied out of libjpeg's buffer before the job, which owns that buffer, goes out of
        // scope.
        bytes = QByteArray(reinterpret_cast<const char*>(job.buffer), qsizetype(job.size));
    } else {
        // A TIFF coding chosen in the save options replaces the file's own, where inks can take it.
        const int chosen = properties.value(kCGImagePropertyTIFFDictionary).toMap().value(kCGImagePropertyTIFFCompression, 0).toInt();
        // A chosen coding replaces the file's only when it differs, is writable here, and is not
        // JPEG on 16-bit samples.
        if (chosen > 0 && chosen != ink.compression && codingWritable(uint16_t(chosen)) &&
            !(chosen == COMPRESSION_JPEG && ink.bytesPerSample != 1)) {
            ink.compression = uint16_t(chosen);
            // The source's JPEG quality does not apply to a coding newly chosen, so the library
            // default is used.
            if (chosen == COMPRESSION_JPEG)
                ink.jpegQuality = 0;
        }
        if (!writeTiffInks(&ink, &bytes, &why))
            return fail(why);
    }
    // The samples are freed before the metadata is carried over, which works on the coded bytes
    // only.
    ink.samples = {};
    if (!imageio_detail::carryMetadata(&bytes, data, o, QSize(ink.width, ink.height), &why))
        return fail(why.isEmpty() ? QStringLiteral("the metadata could not be carried over") : why);
    // Checked once more, since the source's metadata was read from the same mapped bytes after the
    // decode.
    if (contents->wasCutShort())
        return fail(inksUnreadable(QStringLiteral("the file was cut short while it was read")));
    if (cancelled && cancelled())
        return fail(cancelledError(path));
    // The new file replaces the one at path only after every step above has passed.
    return imageio_detail::replaceFileSafely(path, bytes, options, error);
}

}  // namespace kpv
