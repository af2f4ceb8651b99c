/*
 * Holds decoded frames as raw data blocks with one shared layout and turns them into platform
 * images and bitmaps, without copying where the layout allows. The three constructors fill the
 * same fields: from raw blocks as given, from bitmaps checked against the first one's size, or
 * from a QImage converted to premultiplied RGBA and routed through the bitmap constructor. Pixel
 * reads in frameImage() go through hasUsableFrame(), which checks each block against the layout
 * with overflow guards. frameImage() then maps the bitmap information to a QImage format and wraps
 * the block in place. A GifAnimation set later supplies the frames after the first, composed on
 * request.
 */
#include "Model/LMImage.h"

#include "imageio/GifAnimation.h"
#include "imageio/Orientation.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Bitmap information: alpha position in the low five bits, byte order in bits 12-14.
constexpr uint32_t kAlphaInfoMask = 0x1F;
constexpr uint32_t kByteOrderMask = 0x7000;
constexpr uint32_t kByteOrder32Little = 0x2000;

// Maps bitmap information and depth to the QImage format that reads the same bytes, or
// Format_Invalid when none does. For 32 bits, the accepted non-little orders map to the
// byte-ordered RGBA formats. The little-endian order maps to the ARGB32 word formats, and only on
// a little-endian host, where word order and memory order agree.
QImage::Format imageFormatFor(uint32_t bitmapInfo, uint64_t bitsPerPixel)
{
    const uint32_t alpha = bitmapInfo & kAlphaInfoMask;
    const uint32_t order = bitmapInfo & kByteOrderMask;
    const bool little = order == kByteOrder32Little;
    if (bitsPerPixel == 32) {
        if (!little && order != 0 && order != 0x4000)
            return QImage::Format_Invalid;
        switch (alpha) {
        case 1:
            return little ? QImage::Format_Invalid : QImage::Format_RGBA8888_Premultiplied;
        case 3:
            return little ? QImage::Format_Invalid : QImage::Format_RGBA8888;
        case 5:
            return little ? QImage::Format_Invalid : QImage::Format_RGBX8888;
        // Alpha first in a little-endian 32-bit word is B, G, R, A in memory: the host's ARGB32.
        case 2:
            return little && Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Invalid;
        case 4:
            return little && Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? QImage::Format_ARGB32 : QImage::Format_Invalid;
        case 6:
            return little && Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? QImage::Format_RGB32 : QImage::Format_Invalid;
        default:
            return QImage::Format_Invalid;
        }
    }
    // 24 and 8 bits are accepted only without alpha, as packed RGB and gray.
    if (bitsPerPixel == 24 && alpha == 0)
        return QImage::Format_RGB888;
    if (bitsPerPixel == 8 && alpha == 0)
        return QImage::Format_Grayscale8;
    return QImage::Format_Invalid;
}

// Cleanup for the QImage made in frameImage(): deleting the heap copy of the block handle drops
// the image's hold on the frame's bytes.
void releaseBlock(void *info) { delete static_cast<LMDataBlock *>(info); }

} // namespace

LMImage::LMImage(uint32_t bitmapInfo, uint64_t bitsPerPixel, uint64_t bytesPerRow, uint64_t width, uint64_t height,
                 const QList<LMDataBlock> &frameDatas, LMFileImgBaseInfoPtr originalImgBaseInfo)
    : m_bitmapInfo(bitmapInfo), m_bitsPerPixel(bitsPerPixel), m_bytesPerRow(bytesPerRow), m_width(width), m_height(height),
      m_frameDatas(frameDatas), m_originalImgBaseInfo(std::move(originalImgBaseInfo))
{
}

LMImage::LMImage(const QList<std::shared_ptr<LMBitmap>> &bitmaps, LMFileImgBaseInfoPtr originalImgBaseInfo)
{
    // An early return leaves every field at its default, so the image is empty rather than half
    // filled.
    if (bitmaps.isEmpty() || !bitmaps.first())
        return;
    const LMBitmap &first = *bitmaps.first();
    QList<LMDataBlock> frames;
    for (const auto &b : bitmaps) {
        // Every frame must share the first one's layout; a frame without pixels would leave a hole
        // that readers index into.
        if (!b || !b->isValid() || b->width() != first.width() || b->height() != first.height())
            return;
        frames.append(b->dataBits());
    }
    m_bitmapInfo = first.bitmapInfo();
    m_bitsPerPixel = first.bitsPerPixel();
    m_bytesPerRow = first.bytesPerRow();
    m_width = uint64_t(first.width());
    m_height = uint64_t(first.height());
    m_frameDatas = std::move(frames);
    m_originalImgBaseInfo = std::move(originalImgBaseInfo);
}

LMImage::LMImage(const QImage &image, LMFileImgBaseInfoPtr originalImgBaseInfo)
{
    // Without base information no bitmap is made, and this image stays empty.
    if (auto bitmap = createImageBitmapByImageRef(image, originalImgBaseInfo))
        *this = LMImage(QList<std::shared_ptr<LMBitmap>>{bitmap}, std::move(originalImgBaseInfo));
}

std::shared_ptr<LMBitmap> LMImage::createImageBitmapByImageRef(const QImage &image, const LMFileImgBaseInfoPtr &imageBaseInfo)
{
    if (image.isNull() || !imageBaseInfo)
        return nullptr;
    // Converts only when needed; an image already in this format is shared, not copied.
    const QImage rgba = image.format() == QImage::Format_RGBA8888_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull())
        return nullptr;
    const int64_t w = rgba.width(), h = rgba.height();
    const uint64_t format = LMBitmap::pixelArrayFormatFromCGBitmapInfo(LMBitmap::kBitmapInfoPremultipliedLast);
    // For example w = 100 needs exactly 400 bytes per line. A padded line falls through to the
    // copying path below, and so does a block or bitmap that cannot be made.
    if (rgba.bytesPerLine() == qsizetype(w) * 4) {
        // Rows without padding are the bitmap's layout already: the picture's own pixels are kept,
        // so a full-size decode is never held twice. The decoder's picture is only read after this.
        auto owner = std::make_shared<const QImage>(rgba);
        // The const_cast only gives the block the pointer type it takes. `owner` is passed along
        // with the bytes so the block can hold the QImage that owns them.
        auto *bytes = const_cast<uint8_t *>(owner->constBits());
        const size_t length = LMBitmap::byteCountForSize(w, h);
        if (auto block = LMData::createWithOwner(bytes, length, owner)) {
            auto bitmap = std::make_shared<LMBitmap>(format, w, h, std::move(block));
            if (bitmap->isValid())
                return bitmap;
        }
    }
    auto bitmap = std::make_shared<LMBitmap>(format, w, h);
    if (!bitmap->isValid())
        return nullptr;
    uint8_t *dst = bitmap->bitmap()->pPlane[0];
    const size_t row = size_t(w) * 4;
    // Copies w x 4 bytes from each scan line, dropping any row padding of the source.
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * row, rgba.constScanLine(int(y)), row);
    return bitmap;
}

double LMImage::scaleOfOriginal() const
{
    if (!m_originalImgBaseInfo)
        return 0;
    const double raw = m_originalImgBaseInfo->rawFrameSize().width();
    // For a 500-pixel-wide image of a 2000-pixel raw frame this gives 0.25.
    return raw > 0 ? double(m_width) / raw : 0;
}

bool LMImage::setAnimation(std::shared_ptr<const kpv::GifAnimation> animation)
{
    // Each condition keeps frameImage() able to hand out composed frames in the stored frame's
    // layout. On refusal the image is unchanged.
    if (!animation || m_frameDatas.size() != 1 || !hasUsableFrame(0) ||
        imageFormatFor(m_bitmapInfo, m_bitsPerPixel) != QImage::Format_RGBA8888_Premultiplied ||
        m_bytesPerRow != m_width * 4 || uint64_t(animation->size().width()) != m_width ||
        uint64_t(animation->size().height()) != m_height)
        return false;
    m_animation = std::move(animation);
    return true;
}

int64_t LMImage::frameCount() const
{
    // An animation that reports no frames still counts as one, the stored frame.
    return m_animation ? std::max<int64_t>(m_animation->frameCount(), 1) : m_frameDatas.size();
}

double LMImage::frameDelay(int64_t index) const
{
    // An index outside the animation is passed on as -1.
    if (m_animation)
        return m_animation->frameDelay(index >= 0 && index < m_animation->frameCount() ? int(index) : -1);
    if (index >= 0 && index < m_frameDelays.size())
        return m_frameDelays[qsizetype(index)];
    // Without any source the delay is 0.1 s.
    return m_originalImgBaseInfo ? m_originalImgBaseInfo->delayTime() : 0.1;
}

bool LMImage::hasUsableFrame(int index) const
{
    // Later animation frames are composed, not stored, so whether they are usable depends on
    // stored frame 0.
    if (m_animation && index > 0 && index < m_animation->frameCount())
        return hasUsableFrame(0);
    if (index < 0 || index >= m_frameDatas.size() || !m_frameDatas[index])
        return false;
    if (m_width == 0 || m_height == 0 || m_bitsPerPixel == 0 || m_bitsPerPixel % 8 != 0)
        return false;
    const uint64_t bpp = m_bitsPerPixel / 8;
    // For width 100 at 32 bits a row needs 400 bytes; bytesPerRow may exceed that as padding but
    // not fall short. Each division makes sure the product that follows cannot overflow.
    if (m_width > std::numeric_limits<uint64_t>::max() / bpp || m_width * bpp > m_bytesPerRow)
        return false;
    if (m_bytesPerRow > std::numeric_limits<uint64_t>::max() / m_height)
        return false;
    // With 50 rows of 400 bytes, the block must hold at least 20000 bytes.
    return m_frameDatas[index]->length() >= m_bytesPerRow * m_height;
}

std::shared_ptr<LMBitmap> LMImage::preferredBitmap() const
{
    const uint64_t format = LMBitmap::pixelArrayFormatFromCGBitmapInfo(m_bitmapInfo);
    // A format of 0 means the bitmap information has no raw-bitmap equivalent.
    if (format == 0 || m_frameDatas.isEmpty())
        return nullptr;
    // LMBitmap takes signed sizes, so values above the int64_t range are refused.
    if (m_width > uint64_t(std::numeric_limits<int64_t>::max()) || m_height > uint64_t(std::numeric_limits<int64_t>::max()))
        return nullptr;
    // The raw bitmap assumes rows of width x 4 bytes: refuse a layout it would misread.
    if (m_bitsPerPixel != 32 || m_bytesPerRow != m_width * 4)
        return nullptr;
    auto bitmap = std::make_shared<LMBitmap>(format, int64_t(m_width), int64_t(m_height), m_frameDatas.first());
    return bitmap->isValid() ? bitmap : nullptr;
}

QImage LMImage::frameImage(int index) const
{
    if (!hasUsableFrame(index))
        return {};
    if (m_animation && index > 0) {
        // Composed in the stored frame's layout (setAnimation checked it).
        const QImage composed = m_animation->frame(index);
        return composed.format() == QImage::Format_RGBA8888_Premultiplied && composed.bytesPerLine() == qsizetype(m_bytesPerRow)
                   ? composed
                   : QImage();
    }
    const QImage::Format format = imageFormatFor(m_bitmapInfo, m_bitsPerPixel);
    if (format == QImage::Format_Invalid)
        return {};
    // QImage takes int width and height and a qsizetype stride, so larger values are refused
    // rather than truncated.
    constexpr uint64_t kMaxInt = uint64_t(std::numeric_limits<int>::max());
    if (m_width > kMaxInt || m_height > kMaxInt || m_bytesPerRow > uint64_t(std::numeric_limits<qsizetype>::max()))
        return {};
    // The platform image reads the shared block in place and keeps it alive until it is gone.
    const LMDataBlock &block = m_frameDatas[index];
    // The new heap handle keeps the block referenced until releaseBlock runs, once the last copy
    // of the QImage is gone.
    return QImage(block->bytes(), int(m_width), int(m_height), qsizetype(m_bytesPerRow), format, releaseBlock,
                  new LMDataBlock(block));
}

QImage LMImage::convertToImage() const { return frameImage(0); }

QImage LMImage::cropImage(const QRectF &rect) const
{
    // A rectangle with a coordinate that is not a finite number crops nothing: converting it
    // to pixels would be undefined.
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()))
        return {};
    // For rect (-10, -10, 50, 50) on a 100 x 100 image the cut is (0, 0, 40, 40).
    const QRectF cut = rect.intersected(QRectF(0, 0, double(m_width), double(m_height)));
    if (cut.isEmpty())
        return {};
    const QImage whole = frameImage(0);
    if (whole.isNull())
        return {};
    // Coordinates are truncated toward zero to whole pixels.
    const int x = int(cut.x()), y = int(cut.y());
    const int w = int(cut.width()), h = int(cut.height());
    if (w <= 0 || h <= 0)
        return {};
    // copy() clips to the image, so an intersection rounded outward still reads inside the frame.
    QImage part = whole.copy(x, y, w, h);
    return part;
}

QImage LMImage::convertToUprightImage(int index) const
{
    const QImage image = frameImage(index);
    // Without a source the frame is returned in its stored orientation.
    if (image.isNull() || !m_originalImgBaseInfo)
        return image;
    return uprightImage(image, *m_originalImgBaseInfo);
}

QImage LMImage::uprightImage(const QImage &stored, const LMFileImgBaseInfo &source)
{
    // Only the angle and mirror flag derived in the base information are used, not the raw
    // orientation value.
    return kpv::turnedUpright(stored, int(source.orientationAngle()), source.isOrientationMirrored());
}
