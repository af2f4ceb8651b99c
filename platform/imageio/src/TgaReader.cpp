// TGA files (Truevision TGA 2.0, "Image File Specification"): colour-mapped, true-colour and grey
// pictures, stored as they are or run-length coded, rows from the bottom or from the top. The
// toolkit's own reader refused the run-length coded and colour-mapped files that painting
// programs write.

#include "FormatDecoder.h"
#include "imageio/ContentTypes.h"
#include "imageio/ImageLimits.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kpv {

namespace imageio_detail {

namespace {

quint16 le16(const uchar* p) { return quint16(p[0] | p[1] << 8); }

}  // namespace

bool readTgaHeader(const QByteArray& data, TgaHeader* out)
{
    // Fields 1 to 5 of the 18-byte header.
    if (data.size() < 18)
        return false;
    const auto* h = reinterpret_cast<const uchar*>(data.constData());
    TgaHeader t;
    t.mapType = h[1];
    t.imageType = h[2];
    t.mapFirst = le16(h + 3);
    t.mapLength = le16(h + 5);
    t.mapBits = h[7];
    t.width = le16(h + 12);
    t.height = le16(h + 14);
    t.depth = h[16];
    t.alphaBits = h[17] & 0x0F;
    t.rightToLeft = h[17] & 0x10;
    t.topDown = h[17] & 0x20;
    const int kind = t.kind();
    const bool mapped = kind == 1;
    const bool depthFits = mapped ? (t.depth == 8 || t.depth == 16)
                         : kind == 2 ? (t.depth == 15 || t.depth == 16 || t.depth == 24 || t.depth == 32)
                                     : (t.depth == 8 || t.depth == 16);
    if (t.mapType > 1 || (t.imageType & ~11) != 0 || kind < 1 || kind > 3 || mapped != (t.mapType == 1) || !depthFits ||
        (mapped && t.mapBits != 15 && t.mapBits != 16 && t.mapBits != 24 && t.mapBits != 32) || (h[17] & 0xC0) != 0 ||
        t.alphaBits > t.depth || t.width < 1 || t.height < 1)
        return false;
    t.mapAt = 18 + qint64(h[0]);
    t.pixelsAt = t.mapAt + (mapped ? qint64(t.mapLength) * ((t.mapBits + 7) / 8) : 0);
    *out = t;
    return true;
}

bool tgaEndsEarly(const QByteArray& data)
{
    TgaHeader t;
    if (!readTgaHeader(data, &t))
        return false;
    const auto* h = reinterpret_cast<const uchar*>(data.constData());
    const qint64 pixelBytes = (t.depth + 7) / 8;
    const qint64 pixels = qint64(t.width) * t.height;
    if (!t.runLength())
        return data.size() < t.pixelsAt + pixels * pixelBytes;
    // Run-length packets: a count byte, then one pixel repeated or that many stored.
    qint64 at = t.pixelsAt, done = 0;
    while (done < pixels) {
        if (at >= data.size())
            return true;
        const int packet = h[at++];
        const qint64 count = (packet & 0x7F) + 1;
        const qint64 bytes = (packet & 0x80) ? pixelBytes : count * pixelBytes;
        if (bytes > data.size() - at)
            return true;
        at += bytes;
        done += count;
    }
    return false;
}

}  // namespace imageio_detail

namespace {

using imageio_detail::TgaHeader;

// A stored colour of 15, 16, 24 or 32 bits (blue first) as straight RGBA. The alpha the header
// counts is taken; without it the colour is opaque, as 32-bit files of writers that fill the
// fourth byte with zeros must show.
void colourAt(const uchar* p, int bits, int alphaBits, uchar* rgba)
{
    if (bits <= 16) {
        const unsigned v = unsigned(p[0] | p[1] << 8);
        const auto five = [](unsigned c) { return uchar(c << 3 | c >> 2); };
        rgba[0] = five((v >> 10) & 31);
        rgba[1] = five((v >> 5) & 31);
        rgba[2] = five(v & 31);
        rgba[3] = bits == 16 && alphaBits == 1 && !(v & 0x8000) ? 0 : 255;
        return;
    }
    rgba[0] = p[2];
    rgba[1] = p[1];
    rgba[2] = p[0];
    rgba[3] = bits == 32 && alphaBits > 0 ? p[3] : 255;
}

class TgaDecoder final : public FormatDecoder {
public:
    bool open(const QByteArray& data, QString* error) override
    {
        if (!imageio_detail::readTgaHeader(data, &m_header)) {
            if (error)
                *error = QStringLiteral("not a readable TGA file");
            return false;
        }
        m_data = data;
        if (!ImageLimits::frameAllowed(m_header.width, m_header.height)) {
            if (error)
                *error = QStringLiteral("image of %1 x %2 pixels exceeds the size limit").arg(m_header.width).arg(m_header.height);
            return false;
        }
        // One packet covers at most 128 pixels, and a file stored as it is shows when a sixty-fourth
        // of its pixels arrived: a file far shorter is refused before a frame is allocated for it.
        const qint64 pixelBytes = (m_header.depth + 7) / 8;
        const qint64 stored = std::max<qint64>(data.size() - m_header.pixelsAt, 0);
        if (qint64(m_header.width) * m_header.height > stored * (m_header.runLength() ? 128 : 64) / pixelBytes + 128) {
            if (error)
                *error = QStringLiteral("the file is far too short for %1 x %2 pixels").arg(m_header.width).arg(m_header.height);
            return false;
        }
        return true;
    }
    QString type() const override { return ContentTypes::kToolkitImage; }
    QSize frameSize(int) const override { return QSize(m_header.width, m_header.height); }

    QImage decode(int index, int, QString* error) override
    {
        QImage image = decodeStraight(index, error);
        if (image.isNull())
            return image;
        imageio_detail::premultiplyRgba(image);
        image.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
        return image;
    }

    // The pixels in the order stored, each put where the header's corner puts it; a file cut short
    // shows the pixels that arrived, the rest clear. None arrived is a damaged file.
    QImage decodeStraight(int, QString* error) override
    {
        const TgaHeader& t = m_header;
        QImage image = imageio_detail::allocateFrame(t.width, t.height, error);
        if (image.isNull())
            return image;
        image.reinterpretAsFormat(QImage::Format_RGBA8888);
        const auto* data = reinterpret_cast<const uchar*>(m_data.constData());
        const qint64 size = m_data.size();
        const int pixelBytes = (t.depth + 7) / 8;
        const bool mapped = t.kind() == 1;
        // The colour map, read once as RGBA; entries past the file's end stay clear.
        std::vector<uchar> map;
        if (mapped) {
            const int entryBytes = (t.mapBits + 7) / 8;
            map.assign(size_t(t.mapLength) * 4, 0);
            for (qint64 i = 0; i < t.mapLength && t.mapAt + (i + 1) * entryBytes <= size; ++i)
                colourAt(data + t.mapAt + i * entryBytes, t.mapBits, t.alphaBits, map.data() + i * 4);
        }
        const auto colour = [&](const uchar* p, uchar* rgba) {
            if (mapped) {
                const int entry = (pixelBytes == 2 ? p[0] | p[1] << 8 : p[0]) - t.mapFirst;
                if (entry < 0 || entry >= t.mapLength)
                    std::memset(rgba, 0, 4);
                else
                    std::memcpy(rgba, map.data() + size_t(entry) * 4, 4);
            } else if (t.kind() == 3) {
                rgba[0] = rgba[1] = rgba[2] = p[0];
                rgba[3] = pixelBytes == 2 && t.alphaBits > 0 ? p[1] : 255;
            } else {
                colourAt(p, t.depth, t.alphaBits, rgba);
            }
        };
        unsigned alphaSeen = 0;
        const auto put = [&](const uchar* p, uchar* rgba) {
            colour(p, rgba);
            alphaSeen |= rgba[3];
        };
        // Where the next stored pixel goes: rows run from the bottom unless the header says top,
        // and from the left unless it says right.
        uchar* const bits = image.bits();
        const qsizetype rowBytes = image.bytesPerLine();
        int x = 0, y = 0;
        const auto next = [&] {
            uchar* p = bits + qsizetype(t.topDown ? y : t.height - 1 - y) * rowBytes + (t.rightToLeft ? t.width - 1 - x : x) * 4;
            if (++x == t.width)
                x = 0, ++y;
            return p;
        };
        const qint64 pixels = qint64(t.width) * t.height;
        const qint64 pollEvery = qint64(t.width) * imageio_detail::kCancelPollRows;
        qint64 at = t.pixelsAt, done = 0, poll = 0;
        while (done < pixels && at < size) {
            if (done >= poll) {
                if (imageio_detail::decodeCancelled(error))
                    return {};
                poll = done + pollEvery;
            }
            if (!t.runLength()) {
                if (size - at < pixelBytes)
                    break;
                put(data + at, next());
                ++done;
                at += pixelBytes;
                continue;
            }
            const int packet = data[at++];
            const qint64 count = std::min<qint64>((packet & 0x7F) + 1, pixels - done);
            if (packet & 0x80) {
                if (size - at < pixelBytes)
                    break;
                uchar rgba[4];
                put(data + at, rgba);
                at += pixelBytes;
                for (qint64 k = 0; k < count; ++k, ++done)
                    std::memcpy(next(), rgba, 4);
            } else {
                for (qint64 k = 0; k < count && size - at >= pixelBytes; ++k, ++done, at += pixelBytes)
                    put(data + at, next());
            }
        }
        if (done == 0) {
            if (error)
                *error = QStringLiteral("decoding failed: the TGA pixel data is cut short");
            return {};
        }
        // Writers that count alpha bits in the header and leave them all zero meant no
        // transparency: such a picture shows opaque, never as nothing at all.
        if (alphaSeen == 0) {
            x = y = 0;
            for (qint64 i = 0; i < done; ++i)
                next()[3] = 255;
        }
        for (qint64 i = done; i < pixels; ++i)
            std::memset(next(), 0, 4);
        return image;
    }

private:
    QByteArray m_data;
    TgaHeader m_header;
};

}  // namespace

std::unique_ptr<FormatDecoder> makeTgaDecoder() { return std::make_unique<TgaDecoder>(); }

}  // namespace kpv
