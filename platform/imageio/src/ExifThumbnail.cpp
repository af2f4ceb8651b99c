#include "ExifThumbnail.h"

#include "Encoders.h"
#include "FormatDecoder.h"

#include <QImage>

#include <turbojpeg.h>

#include <algorithm>
#include <string>

namespace kpv::imageio_detail {

namespace {

// The side cameras keep their thumbnails within (160 x 120 is the usual size).
constexpr int kLargestSide = 160;

// An APP1 segment holds at most 65533 bytes after its marker: "Exif\0\0" and the TIFF-shaped block.
constexpr long kExifBlockRoom = 65533 - 6;
// IFD1 with the six tags set below: its count, entries and link, and two resolutions.
constexpr long kThumbnailDirectoryBytes = 2 + 6 * 12 + 4 + 2 * 8;

// The coded thumbnail without the application segments (JFIF and the like) the encoder puts in
// front: the EXIF standard records none inside a thumbnail, and some readers refuse one with them.
QByteArray withoutAppSegments(const QByteArray& jpeg)
{
    const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return {};
    QByteArray bare = jpeg.left(2);
    qsizetype at = 2;
    while (at + 4 <= size && b[at] == 0xFF) {
        const uchar marker = b[at + 1];
        if (marker == 0xDA)
            return bare + jpeg.mid(at);
        const qsizetype length = qsizetype(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > size)
            return {};
        if (marker < 0xE0 || marker > 0xEF)
            bare += jpeg.mid(at, 2 + length);
        at += 2 + length;
    }
    return {};
}

}  // namespace

bool holdsExifThumbnail(const Exiv2::Image& image)
{
    const Exiv2::ExifThumbC thumb(image.exifData());
    const std::string type = thumb.mimeType();
    if (type.empty() || (image.mimeType() == "image/tiff" && type != "image/jpeg"))
        return false;
    return thumb.copy().size_ > 0;
}

int exifThumbnailSide(const Exiv2::ExifData& exif)
{
    const Exiv2::ExifThumbC thumb(exif);
    if (std::string(thumb.mimeType()) == "image/jpeg") {
        const Exiv2::DataBuf data = thumb.copy();
        tjhandle tj = tjInitDecompress();
        if (!tj)
            return 0;
        int width = 0, height = 0, sampling = 0, space = 0;
        const bool read = data.size_ > 0 && tjDecompressHeader3(tj, data.pData_, static_cast<unsigned long>(data.size_),
                                                                 &width, &height, &sampling, &space) == 0;
        tjDestroy(tj);
        return read ? std::max(width, height) : 0;
    }
    // An uncompressed thumbnail names its size in its directory.
    const auto width = exif.findKey(Exiv2::ExifKey("Exif.Thumbnail.ImageWidth"));
    const auto height = exif.findKey(Exiv2::ExifKey("Exif.Thumbnail.ImageLength"));
    if (width == exif.end() || height == exif.end() || width->count() < 1 || height->count() < 1)
        return 0;
    return int(std::clamp<long>(std::max(width->toLong(0), height->toLong(0)), 0, 65535));
}

bool putExifThumbnail(Exiv2::ExifData* exif, const QByteArray& jpeg, int side)
{
    const int fit = side > 0 ? std::min(side, kLargestSide) : kLargestSide;
    QString why;
    // Decoded already reduced (the JPEG's own scaled decode): a large photo costs little here.
    const QImage picture =
        decodeJpegBytes(reinterpret_cast<const unsigned char*>(jpeg.constData()), size_t(jpeg.size()), fit, &why);
    if (picture.isNull())
        return false;
    // Never larger than the photo itself.
    QSize size = picture.size();
    if (std::max(size.width(), size.height()) > fit)
        size = size.scaled(fit, fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QImage small = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBA8888);
    if (small.isNull())
        return false;

    Exiv2::Blob rest;
    Exiv2::ExifParser::encode(rest, Exiv2::littleEndian, *exif);
    const long room = kExifBlockRoom - long(rest.size()) - kThumbnailDirectoryBytes;
    // A block already full of the photo's own tags (long maker notes) takes a thumbnail coded
    // more coarsely rather than have the metadata library drop tags to make room for it.
    for (const double quality : {0.85, 0.7, 0.5, 0.3}) {
        EncodeOptions o;
        o.quality = quality;
        o.hasAlpha = false;
        QByteArray coded;
        if (!encodeJpeg(small, o, &coded, &why))
            return false;
        coded = withoutAppSegments(coded);
        if (coded.isEmpty())
            return false;
        if (long(coded.size()) > room)
            continue;
        Exiv2::ExifThumb(*exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(coded.constData()),
                                                 long(coded.size()), Exiv2::URational(72, 1), Exiv2::URational(72, 1),
                                                 2);
        return true;
    }
    return false;
}

}  // namespace kpv::imageio_detail
