#pragma once
// CMYK photos as print work hands them over: JPEGs in CMYK or YCCK, with or without the Adobe
// marker that says the inks are stored inverted, and TIFFs of four inks at 8 or 16 bits in a
// coding with its predictor, in planes or side by side; each tagged with a CMYK colour profile,
// EXIF, XMP and IPTC. And what a written file says of how it stores them.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <tiffio.h>

namespace kpv::test {

// Ink `c` of the pixel at (x, y): smooth ramps that differ across and down, so that a turn or a
// mirror shows and a JPEG codes them closely.
inline int inkAt(int x, int y, int c, int width, int height)
{
    switch (c) {
    case 0: return 255 * x / std::max(1, width - 1);
    case 1: return 255 * y / std::max(1, height - 1);
    case 2: return 200 - 150 * x / std::max(1, width - 1) + 40 * y / std::max(1, height - 1);
    default: return 30 + 60 * (x + y) / std::max(1, width + height - 2);
    }
}

inline bool writeCmykJpeg(const QString& path, int width, int height, J_COLOR_SPACE model, bool adobeMarker)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, model);
    jpeg_set_quality(&info, 92, TRUE);
    info.write_Adobe_marker = adobeMarker;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                row[size_t(x) * 4 + c] = JSAMPLE(inkAt(x, y, c, width, height));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

// Four inks, or `samples` with an alpha after them, in strips of 7 rows, or side by side in tiles
// of `tile` x `tile` pixels.
inline bool writeCmykTiff(const QString& path, int width, int height, int bits, uint16_t compression,
                          uint16_t predictor, uint16_t planar, int samples = 4, int tile = 0)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    if (samples > 4) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (tile > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(tile));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(tile));
        std::vector<uint8_t> block(size_t(tile) * size_t(tile) * size_t(samples));
        bool ok = true;
        for (int ty = 0; ty < height && ok; ty += tile)
            for (int tx = 0; tx < width && ok; tx += tile) {
                for (int y = 0; y < tile; ++y)
                    for (int x = 0; x < tile; ++x)
                        for (int c = 0; c < samples; ++c)
                            block[(size_t(y) * size_t(tile) + size_t(x)) * size_t(samples) + size_t(c)] =
                                uint8_t(c < 4 ? inkAt(std::min(tx + x, width - 1), std::min(ty + y, height - 1), c, width, height)
                                              : 255);
                ok = TIFFWriteTile(tif, block.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
            }
        TIFFClose(tif);
        return ok;
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(7));
    const int perLine = planar == PLANARCONFIG_SEPARATE ? 1 : samples;
    std::vector<uint8_t> line(size_t(width) * size_t(perLine) * size_t(bits / 8));
    bool ok = true;
    for (int plane = 0; plane < (planar == PLANARCONFIG_SEPARATE ? samples : 1) && ok; ++plane)
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < perLine; ++s) {
                    const int c = planar == PLANARCONFIG_SEPARATE ? plane : s;
                    const int level = c < 4 ? inkAt(x, y, c, width, height) : 255;
                    const size_t at = size_t(x) * size_t(perLine) + size_t(s);
                    if (bits == 16)
                        reinterpret_cast<uint16_t*>(line.data())[at] = uint16_t(level * 257 + (x & 3));
                    else
                        line[at] = uint8_t(level);
                }
            ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), uint16_t(plane)) == 1;
        }
    TIFFClose(tif);
    return ok;
}

// A small colour profile of a printer in CMYK (colour space "CMYK" at byte 16 of its header).
inline QByteArray cmykProfile()
{
    QByteArray icc(132, '\0');
    icc[3] = char(132);
    icc.replace(4, 4, "kpvt");
    icc[8] = 4;
    icc.replace(12, 4, "prtr");
    icc.replace(16, 4, "CMYK");
    icc.replace(20, 4, "Lab ");
    icc.replace(36, 4, "acsp");
    return icc;
}

// Gives the file at `path` a CMYK profile, the camera's words and a place (EXIF), a subject (XMP)
// and a keyword (IPTC).
inline void tagPhoto(const QString& path)
{
    auto meta = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    meta->readMetadata();
    Exiv2::ExifData exif = meta->exifData();
    exif["Exif.Image.Artist"] = std::string("Proof Room");
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("33/1 52/1 0/1");
    meta->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.subject"] = "harbour";
    meta->setXmpData(xmp);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "proof";
    meta->setIptcData(iptc);
    const QByteArray icc = cmykProfile();
    Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
    meta->setIccProfile(profile, false);
    meta->writeMetadata();
}

// What of tagPhoto's tags the file at `path` lacks, one word each; its orientation tag when it is
// not 1.
inline QStringList tagsMissing(const QString& path)
{
    QStringList missing;
    auto meta = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    meta->readMetadata();
    const Exiv2::ExifData& exif = meta->exifData();
    if (exif.findKey(Exiv2::ExifKey("Exif.Image.Artist")) == exif.end())
        missing << "Artist";
    if (exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude")) == exif.end())
        missing << "GPS";
    if (const auto o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); o != exif.end() && o->toLong() != 1)
        missing << "orientation 1";
    if (meta->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.subject")) == meta->xmpData().end())
        missing << "XMP";
    if (meta->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords")) == meta->iptcData().end())
        missing << "IPTC";
    const QByteArray icc = cmykProfile();
    if (!meta->iccProfileDefined() ||
        QByteArray(reinterpret_cast<const char*>(meta->iccProfile()->pData_), int(meta->iccProfile()->size_)) != icc)
        missing << "ICC";
    return missing;
}

// How a JPEG or TIFF stores its colours: "CMYK", "YCCK", "RGB", ... with "+Adobe" for a JPEG with
// the marker; for a TIFF, then its bits, coding, predictor and planes ("CMYK 16 8 2 2").
inline QString inkStorage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xFF\xD8")) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr err{};
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        QString model = info.jpeg_color_space == JCS_CMYK   ? "CMYK"
                        : info.jpeg_color_space == JCS_YCCK ? "YCCK"
                                                            : "RGB";
        if (info.saw_Adobe_marker)
            model += "+Adobe";
        jpeg_destroy_decompress(&info);
        return model;
    }
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return {};
    uint16_t photometric = 0, bits = 0, compression = 0, predictor = 1, planar = 1, samples = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFClose(tif);
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(photometric == PHOTOMETRIC_SEPARATED && samples == 4 ? "CMYK" : "other")
        .arg(bits)
        .arg(compression)
        .arg(predictor)
        .arg(planar);
}

// The mean difference of the colour samples of two pictures of one size (any formats), in levels.
inline double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

} // namespace kpv::test
