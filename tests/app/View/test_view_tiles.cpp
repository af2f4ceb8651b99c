// Cutting images into tiles and filling the tile texels, without a GL context.

#include "view_test_support.h"
#include "../../support/WideGamutColours.h"

#include "View/LMOpenGLShadowTexture.h"
#include "View/LMOpenGLTexture.h"
#include "Model/LMPhotoLoader.h"
#include "View/NavImageLoader.h"
#include "imageio/GifAnimation.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <exiv2/exiv2.hpp>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace viewtest;

namespace {

const uint8_t *texel(const LMTileUpload &u, int x, int y) { return u.buffer.data() + (size_t(y) * 512 + x) * u.bytesPerPixel; }

TEST(Tiles, CoverRectsWithKeys)
{
    const auto tiles = LMOpenGLTexture::tilesCoveringRect(1020, 511, QRectF(0, 0, 1020, 511));
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0], QRect(0, 0, 510, 510));
    EXPECT_EQ(tiles[1], QRect(0, 510, 510, 1));
    EXPECT_EQ(tiles[2], QRect(510, 0, 510, 510));
    EXPECT_EQ(tiles[3], QRect(510, 510, 510, 1));
    std::vector<int64_t> keys;
    for (const QRect &t : tiles)
        keys.push_back(LMOpenGLTexture::tileKey(t.x(), t.y()));
    EXPECT_EQ(keys, (std::vector<int64_t>{0, 1, 65536, 65537}));
    // Only what meets the rect, never beyond the image, nothing for a NaN rect.
    EXPECT_EQ(LMOpenGLTexture::tilesCoveringRect(1020, 511, QRectF(600, 0, 10, 10)).size(), 1u);
    EXPECT_EQ(LMOpenGLTexture::tilesCoveringRect(1020, 511, QRectF(0, 0, 5000, 5000)).size(), 4u);
    EXPECT_TRUE(LMOpenGLTexture::tilesCoveringRect(1020, 511, QRectF(0, 0, qQNaN(), 5)).empty());
}

TEST(Tiles, BorderRingAndEdgeRepeat)
{
    auto image = makeImage(1200, 700); // pixel (x, y) = (x & 255, y & 255, 0, 255)
    LMTileUpload u;
    // A corner tile: column 0 and row 0 are zero; the repeat fills two columns and rows.
    ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(*image, 0, 0, 0, 100, 50, nullptr, &u));
    EXPECT_EQ(u.width, 100);
    EXPECT_EQ(texel(u, 0, 5)[3], 0);
    EXPECT_EQ(texel(u, 5, 0)[3], 0);
    EXPECT_EQ(texel(u, 1, 1)[0], 0);
    EXPECT_EQ(texel(u, 101, 1)[0], 100); // right neighbour
    EXPECT_EQ(texel(u, 102, 1)[0], 100);
    EXPECT_EQ(texel(u, 103, 1)[0], 100);
    EXPECT_EQ(texel(u, 104, 1)[3], 0);
    EXPECT_EQ(texel(u, 10, 51)[1], 50); // row below
    EXPECT_EQ(texel(u, 10, 53)[1], 50);
    EXPECT_EQ(texel(u, 10, 54)[3], 0);

    // A middle tile holds its neighbours' pixels all round; a full tile gets no repeat.
    ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(*image, 0, 510, 100, 510, 510, nullptr, &u));
    EXPECT_EQ(texel(u, 0, 1)[0], uint8_t(509));
    EXPECT_EQ(texel(u, 1, 0)[1], 99);
    EXPECT_EQ(texel(u, 511, 1)[0], uint8_t(1020));
    EXPECT_EQ(texel(u, 1, 511)[1], uint8_t(610));
    // A 509-wide tile gets one repeated column.
    ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(*image, 0, 0, 0, 509, 10, nullptr, &u));
    EXPECT_EQ(texel(u, 511, 1)[0], texel(u, 510, 1)[0]);

    // The next tile goes into the same staging buffer, and nothing of the former one stays in it.
    const uint8_t *storage = u.buffer.data();
    ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(*image, 0, 0, 0, 20, 20, nullptr, &u));
    EXPECT_EQ(u.buffer.data(), storage);
    EXPECT_EQ(texel(u, 21, 5)[0], 20);
    EXPECT_EQ(texel(u, 24, 5)[3], 0);
    EXPECT_EQ(texel(u, 300, 5)[3], 0);
    EXPECT_EQ(texel(u, 5, 300)[3], 0);
}

TEST(Tiles, AlphaFirstBigEndianArrivesAsRgba)
{
    // Bytes A R G B per pixel, alpha first (4), default byte order (big endian).
    auto base = makeImage(3, 2);
    auto block = LMData::create(3 * 2 * 4);
    for (int i = 0; i < 6; ++i) {
        uint8_t *p = block->mutableBytes() + i * 4;
        p[0] = 200; // A
        p[1] = uint8_t(10 + i); // R
        p[2] = uint8_t(20 + i); // G
        p[3] = uint8_t(30 + i); // B
    }
    LMImage image(4u, 32u, 12u, 3u, 2u, {block}, base->originalImgBaseInfo());
    LMTileUpload u;
    LMRendererInfo noBgra;
    ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(image, 0, 0, 0, 3, 2, &noBgra, &u));
    EXPECT_EQ(u.pixelFormat, 0x1908u); // RGBA
    for (int i = 0; i < 6; ++i) {
        const uint8_t *p = texel(u, 1 + i % 3, 1 + i / 3);
        EXPECT_EQ(p[0], 10 + i);
        EXPECT_EQ(p[1], 20 + i);
        EXPECT_EQ(p[2], 30 + i);
        EXPECT_EQ(p[3], 200);
    }
    LMRendererInfo bgra;
    bgra.extension[1] = 1;
    ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(image, 0, 0, 0, 3, 2, &bgra, &u));
    EXPECT_EQ(u.pixelFormat, 0x80E1u); // BGRA
    EXPECT_EQ(texel(u, 1, 1)[0], 30);
}

// A PNG of `picture`'s RGB values that says by its gamma chunk alone that they are linear light.
QByteArray linearPng(const QImage &picture)
{
    auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray c(4, 0);
        qToBigEndian(quint32(data.size()), c.data());
        const QByteArray body = QByteArray(type, 4) + data;
        QByteArray crc(4, 0);
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc.data());
        return c + body + crc;
    };
    QByteArray header(13, 0), gamma(4, 0), rows;
    qToBigEndian(quint32(picture.width()), header.data());
    qToBigEndian(quint32(picture.height()), header.data() + 4);
    header[8] = 8, header[9] = 2; // 8 bits, RGB
    qToBigEndian(quint32(100000), gamma.data());
    for (int y = 0; y < picture.height(); ++y)
        rows += '\0' + QByteArray(reinterpret_cast<const char *>(picture.constScanLine(y)), picture.width() * 3);
    QByteArray deflated(int(compressBound(uLong(rows.size()))), 0);
    uLongf length = uLongf(deflated.size());
    compress(reinterpret_cast<Bytef *>(deflated.data()), &length, reinterpret_cast<const Bytef *>(rows.constData()),
             uLong(rows.size()));
    deflated.resize(qsizetype(length));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("gAMA", gamma) +
           chunk("IDAT", deflated) + chunk("IEND", {});
}

// A photo whose file says what colours its values stand for (an embedded profile, only a PNG's
// gamma, or the EXIF block of a camera set to Adobe RGB) is shown in the screen's colours, not by
// its stored values (which would look dull or dark): opened as the viewer opens it, its tiles hold
// what a float model of the conversion gives, with no bias in any channel. A photo that says
// nothing is shown as stored.
TEST(Tiles, PhotosAreShownInTheScreensColours)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage stored(96, 64, QImage::Format_RGB888);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            stored.setPixel(x, y, qRgb(30 + x * 2, 20 + y * 3, 220 - x - y));
    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    const QString wide = dir.filePath(QStringLiteral("wide.png"));
    const QString linear = dir.filePath(QStringLiteral("linear.png"));
    ASSERT_TRUE(stored.save(plain));
    QFile linearFile(linear);
    ASSERT_TRUE(linearFile.open(QIODevice::WriteOnly) && linearFile.write(linearPng(stored)) > 0);
    linearFile.close();
    // A camera set to Adobe RGB embeds no profile: its EXIF block says so.
    const QString camera = dir.filePath(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(stored.save(camera, "JPEG", 100));
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(camera).toStdString());
        Exiv2::ExifData exif;
        exif["Exif.Photo.ColorSpace"] = uint16_t(0xffff);  // uncalibrated
        exif["Exif.Iop.InteroperabilityIndex"] = "R03";
        image->setExifData(exif);
        image->writeMetadata();
    }
    // Its values as the JPEG holds them.
    const QImage cameraStored = QImage(camera).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(cameraStored.size(), stored.size());
    stored.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    ASSERT_TRUE(stored.save(wide));

    LMPhotoLoader loader(QSizeF(1920, 1080));
    NavPhotoLoaderAdapter adapter(&loader);
    for (const QString &path : {wide, camera, linear, plain}) {
        SCOPED_TRACE(path.toStdString());
        const LMPathString file(path, false);
        const LMFileImgBaseInfoPtr info = adapter.loadImgBaseInfo(file, nullptr);
        ASSERT_TRUE(info);
        int equivalent = 0;
        const LMImagePtr image = adapter.loadImage(file, 1, info, nullptr, &equivalent, {});
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), 96u);
        LMTileUpload u;
        ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(*image, 0, 0, 0, 96, 64, nullptr, &u));
        // The name of the space a file embeds a profile of, or its camera names, is kept with its properties.
        EXPECT_EQ(info->properties().contains(QString::fromLatin1(kpv::kCGImagePropertyProfileName)),
                  path == wide || path == camera);
        double bias[3] = {0, 0, 0}, worst = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                const QRgb s = (path == camera ? cameraStored : stored).pixel(x, y);
                const uint8_t rgb[3] = {uint8_t(qRed(s)), uint8_t(qGreen(s)), uint8_t(qBlue(s))};
                std::array<double, 3> want{double(rgb[0]), double(rgb[1]), double(rgb[2])};
                if (path == wide || path == camera)
                    want = kpv::test::adobeRgbInSrgb(s);
                else if (path == linear)
                    want = {kpv::test::srgbEncoded(rgb[0] / 255.0), kpv::test::srgbEncoded(rgb[1] / 255.0),
                            kpv::test::srgbEncoded(rgb[2] / 255.0)};
                const uint8_t *t = texel(u, 1 + x, 1 + y);
                for (int c = 0; c < 3; ++c) {
                    bias[c] += (t[c] - want[size_t(c)]) / (96.0 * 64.0);
                    worst = std::max(worst, std::abs(t[c] - want[size_t(c)]));
                }
                ASSERT_EQ(t[3], 255);
            }
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(std::abs(bias[c]), 0.5) << "channel " << c;
        if (path != camera)  // decoders of a JPEG differ at its blocks' edges: its bias tells its colours
            EXPECT_LE(worst, 3.0);
    }
}

TEST(Tiles, HostileLayoutsFailCleanly)
{
    auto base = makeImage(4, 4);
    const auto info = base->originalImgBaseInfo();
    LMTileUpload u;
    QString error;
    LMImage wide(1u, 48u, 24u, 4u, 4u, base->frameDatas(), info);
    EXPECT_FALSE(LMOpenGLTexture::buildTileUpload(wide, 0, 0, 0, 4, 4, nullptr, &u, &error));
    EXPECT_EQ(error, "Unknown Image bpp");
    // A frame shorter than its rows, a row too short for its pixels, a missing frame, a tile
    // outside the image: all refused without reading past the block.
    LMImage tall(1u, 32u, 16u, 4u, 400u, base->frameDatas(), info);
    EXPECT_FALSE(LMOpenGLTexture::buildTileUpload(tall, 0, 0, 0, 4, 4, nullptr, &u));
    LMImage narrowRows(1u, 32u, 8u, 4u, 4u, base->frameDatas(), info);
    EXPECT_FALSE(LMOpenGLTexture::buildTileUpload(narrowRows, 0, 0, 0, 4, 4, nullptr, &u));
    EXPECT_FALSE(LMOpenGLTexture::buildTileUpload(*base, 3, 0, 0, 4, 4, nullptr, &u));
    EXPECT_FALSE(LMOpenGLTexture::buildTileUpload(*base, 0, 4, 0, 4, 4, nullptr, &u));
    EXPECT_FALSE(LMOpenGLTexture::buildTileUpload(*base, 0, -1, 0, 4, 4, nullptr, &u));
    // Every 8-, 16- and 24-bit layout that is consistent is taken.
    for (uint64_t bpp : {8u, 16u, 24u}) {
        LMImage ok(0u, bpp, 4 * bpp / 8, 4u, 4u, base->frameDatas(), info);
        EXPECT_TRUE(LMOpenGLTexture::buildTileUpload(ok, 0, 0, 0, 4, 4, nullptr, &u)) << bpp;
        EXPECT_EQ(u.buffer.size(), size_t(512 * 512 * bpp / 8));
    }
}

// The frames after the first of an animation kept compact reach the tiles composed: each tile
// holds the screen of its own frame, whatever frame was asked before.
TEST(Tiles, CompactAnimationFramesAreUploadedAsComposed)
{
    auto frame = [](QRect rect, int disposal, uint8_t index) {
        auto f = std::make_shared<kpv::GifAnimation::Frame>();
        f->rect = rect;
        f->disposal = disposal;
        f->colours = {0xFF0000FFu, 0xFF00FF00u}; // red, green as the screen's bytes
        f->indexes.assign(size_t(rect.width() * rect.height()), index);
        return std::shared_ptr<const kpv::GifAnimation::Frame>(f);
    };
    auto animation = std::make_shared<const kpv::GifAnimation>(
        QSize(4, 4), std::vector{frame(QRect(0, 0, 4, 4), 1, 0), frame(QRect(1, 1, 2, 2), 2, 1), frame(QRect(0, 0, 1, 1), 1, 1)});
    const auto info = makeImage(4, 4)->originalImgBaseInfo();
    auto image = std::make_shared<LMImage>(animation->frame(0), info);
    ASSERT_TRUE(image->setAnimation(animation));
    EXPECT_EQ(image->frameCount(), 3);
    EXPECT_EQ(image->frameDatas().size(), 1);
    LMTileUpload u;
    for (int f : {2, 1, 2}) {
        ASSERT_TRUE(LMOpenGLTexture::buildTileUpload(*image, f, 0, 0, 4, 4, nullptr, &u)) << f;
        // Frame 1 paints a green square; frame 2 follows its clearing and paints one green corner.
        EXPECT_EQ(texel(u, 1, 1)[1], f == 2 ? 255 : 0) << f;
        EXPECT_EQ(texel(u, 2, 2)[1], f == 1 ? 255 : 0) << f;
        EXPECT_EQ(texel(u, 2, 2)[3], f == 1 ? 255 : 0) << f; // cleared to transparent after frame 1
        EXPECT_EQ(texel(u, 4, 4)[0], 255) << f;              // red where nothing else came
    }
    EXPECT_FALSE(LMOpenGLTexture::buildTileUpload(*image, 3, 0, 0, 4, 4, nullptr, &u));
    // An animation of another size than the stored frame is not taken.
    auto other = std::make_shared<LMImage>(QImage(5, 4, QImage::Format_RGBA8888_Premultiplied), info);
    EXPECT_FALSE(other->setAnimation(animation));
    EXPECT_EQ(other->frameCount(), 1);
}

TEST(Tiles, ShadowPartsFollowTheSlices)
{
    const auto parts = LMOpenGLShadowTexture::shadowParts(QRectF(0, 0, 200, 100), QSizeF(60, 80), QPointF(9, 12),
                                                          QPointF(12, 21));
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts[0].picture, QRectF(0, 80 - 21, 9, 21)); // bottom-left corner: the last 21 rows
    EXPECT_EQ(parts[1].picture, QRectF(0, 12, 9, 80 - 12 - 21)); // left edge: rows 12 .. th - 22
    EXPECT_EQ(parts[1].destination, QRectF(0, 21, 9, 100 - 12 - 21));
    EXPECT_EQ(parts[4].destination, QRectF(200 - 12, 100 - 12, 12, 12));
}

} // namespace
