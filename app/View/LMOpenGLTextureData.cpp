// The part of the tile upload that needs no GL context: choosing formats and filling the texels.

#include "View/LMOpenGLTexture.h"

#include "View/LMScreenColour.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {
// Format numbers of the fixed-function texture formats.
constexpr uint32_t kGL_RGB = 0x1907, kGL_RGBA = 0x1908, kGL_LUMINANCE = 0x1909, kGL_LUMINANCE_ALPHA = 0x190A,
                   kGL_BGRA = 0x80E1;
// Bitmap information: the alpha layout in the low five bits, the byte order in 0x7000.
constexpr uint32_t kAlphaInfoMask = 0x1F, kByteOrderMask = 0x7000, kByteOrder32Little = 0x2000;
constexpr uint32_t kAlphaNone = 0, kAlphaPremultipliedFirst = 2, kAlphaLast = 3, kAlphaFirst = 4,
                   kAlphaNoneSkipLast = 5, kAlphaNoneSkipFirst = 6;

// Writes the message only when the caller passed somewhere to put it; a null error pointer is
// allowed.
void fail(QString *error, const char *text)
{
    if (error)
        *error = QString::fromLatin1(text);
}
} // namespace

// Starts at the tile-grid line at or before the rectangle's origin and stops at the rectangle's
// floored far edge, clamped to the image; each tile is clipped to the image, so a 1000-wide
// image's last tile in a 256 grid would start at 768 and be 232 wide.
std::vector<QRect> LMOpenGLTexture::tilesCoveringRect(uint64_t imageWidth, uint64_t imageHeight, const QRectF &rect)
{
    std::vector<QRect> tiles;
    // An empty image or a rectangle with any non-finite coordinate gives no tiles.
    if (imageWidth == 0 || imageHeight == 0 || !std::isfinite(rect.x()) || !std::isfinite(rect.y()) ||
        !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return tiles;
    // Never walk outside the image, whatever rectangle is asked for.
    const double w = double(imageWidth), h = double(imageHeight);
    // Flooring the far edge means a rectangle ending half-way into a grid line's pixel does not
    // pull in the tile that starts there.
    const double right = std::min(std::floor(rect.x() + rect.width()), w);
    const double bottom = std::min(std::floor(rect.y() + rect.height()), h);
    const double x0 = std::max(0.0, std::floor(rect.x() / kTileSize) * kTileSize);
    const double y0 = std::max(0.0, std::floor(rect.y() / kTileSize) * kTileSize);
    // Column by column: all tiles of one x before the next x; a rectangle of negative size yields
    // nothing because the loops never start.
    for (double x = x0; x < right; x += kTileSize)
        for (double y = y0; y < bottom; y += kTileSize)
            tiles.emplace_back(int(x), int(y), int(std::min(w - x, double(kTileSize))),
                               int(std::min(h - y, double(kTileSize))));
    return tiles;
}

// Fills a kTextureSize-square buffer with the tile's pixels placed at texel (1, 1), with a border
// of neighbouring image pixels where the image has them, then converts to the screen's colours and
// repeats the outer ring; `upload` is replaced only on success.
bool LMOpenGLTexture::buildTileUpload(const LMImage &image, int64_t frameIdx, int64_t left, int64_t top, int64_t width,
                                      int64_t height, const LMRendererInfo *rendererInfo, LMTileUpload *upload,
                                      QString *error)
{
    const uint64_t bpp = image.bitsPerPixel();
    LMTileUpload u;
    switch (bpp) {
    case 8:
        u.internalFormat = u.pixelFormat = kGL_LUMINANCE;
        break;
    case 16:
        u.internalFormat = u.pixelFormat = kGL_LUMINANCE_ALPHA;
        break;
    case 24:
        u.internalFormat = u.pixelFormat = kGL_RGB;
        break;
    case 32: {
        const uint32_t alpha = image.bitmapInfo() & kAlphaInfoMask;
        // Alpha-first layouts are sent as BGRA; the texture itself is always RGBA.
        const bool alphaFirst = alpha == kAlphaPremultipliedFirst || alpha == kAlphaFirst || alpha == kAlphaNoneSkipFirst;
        u.internalFormat = kGL_RGBA;
        u.pixelFormat = alphaFirst ? kGL_BGRA : kGL_RGBA;
        break;
    }
    default:
        fail(error, "Unknown Image bpp");
        return false;
    }
    u.bytesPerPixel = uint32_t(bpp / 8);
    // Rejects indices that would not survive the int conversions below.
    if (frameIdx < 0 || frameIdx > INT32_MAX || !image.hasUsableFrame(int(frameIdx))) {
        fail(error, "Frame smaller than its layout");
        return false;
    }
    const int64_t imgW = int64_t(std::min<uint64_t>(image.width(), INT32_MAX));
    const int64_t imgH = int64_t(std::min<uint64_t>(image.height(), INT32_MAX));
    if (left < 0 || top < 0 || left >= imgW || top >= imgH || width <= 0 || height <= 0) {
        fail(error, "Tile outside the image");
        return false;
    }
    // Clipped three ways, e.g. left 900 in a 1000-wide image with width 256 gives w = 100 if
    // kTileSize is at least 100.
    const int64_t w = std::min({width, kTileSize, imgW - left});
    const int64_t h = std::min({height, kTileSize, imgH - top});
    u.width = w;
    u.height = h;
    const size_t B = u.bytesPerPixel;
    const size_t stride = B * kTextureSize;
    // The caller's buffer is reused when it has room.
    u.buffer = std::move(upload->buffer);
    // The whole texture starts zeroed, so texels no copy reaches stay zero.
    u.buffer.assign(stride * kTextureSize, 0);

    // The frames after the first of a compact animation are composed for the upload, in the
    // stored frame's layout.
    const QImage composed = frameIdx > 0 && image.animation() ? image.frameImage(int(frameIdx)) : QImage();
    if (frameIdx > 0 && image.animation() && composed.isNull()) {
        fail(error, "Frame could not be composed");
        return false;
    }
    const uint8_t *src = composed.isNull() ? image.frameDatas()[int(frameIdx)]->bytes() : composed.constBits();
    const size_t srcStride = size_t(image.bytesPerRow());
    // A border column or row is taken only where the image has one: at left 0 nothing comes from
    // the left and buffer column 0 stays zero, while at left 256 with w 256 in a 1000-wide image
    // the copy spans columns 255 to 512, 258 pixels.
    const int64_t lb = std::min<int64_t>(left, 1), tb = std::min<int64_t>(top, 1);
    const int64_t bb = top + h < imgH ? 1 : 0;
    const int64_t colBegin = left - lb, colEnd = std::min(left + w + 1, imgW);
    const int64_t cols = colEnd - colBegin, rows = h + tb + bb;
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t *from = src + size_t(top - tb + r) * srcStride + size_t(colBegin) * B;
        // Offsetting by 1 - lb and 1 - tb keeps the tile's first pixel at texel (1, 1) whether or
        // not a border was copied.
        uint8_t *to = u.buffer.data() + size_t(1 - tb + r) * stride + size_t(1 - lb) * B;
        std::memcpy(to, from, size_t(cols) * B);
    }

    if (u.pixelFormat == kGL_BGRA) {
        // Any byte order other than 32-bit little has each pixel's four bytes reversed.
        const bool reverse = (image.bitmapInfo() & kByteOrderMask) != kByteOrder32Little;
        // Without renderer info, or when its extension[1] is zero, red and blue are swapped here
        // and the upload is sent as RGBA instead.
        const bool swapRB = !rendererInfo || rendererInfo->extension[1] == 0;
        for (int64_t r = 0; r < rows; ++r) {
            uint8_t *p = u.buffer.data() + size_t(1 - tb + r) * stride + size_t(1 - lb) * B;
            for (int64_t c = 0; c < cols; ++c, p += 4) {
                if (reverse) {
                    std::swap(p[0], p[3]);
                    std::swap(p[1], p[2]);
                }
                if (swapRB)
                    std::swap(p[0], p[2]);
            }
        }
        if (swapRB)
            u.pixelFormat = kGL_RGBA;
    }

    // The photo's stored values stand for the colours of its profile: the texels get the screen's
    // values for those colours.
    if (bpp == 32) {
        if (const std::optional<QColorTransform> transform = LMScreenColour::transformFor(image)) {
            const uint32_t alpha = image.bitmapInfo() & kAlphaInfoMask;
            const bool straight = alpha == kAlphaFirst || alpha == kAlphaLast;
            const bool opaque = alpha == kAlphaNone || alpha == kAlphaNoneSkipFirst || alpha == kAlphaNoneSkipLast;
            // The Qt format is picked to match the buffer's byte layout and alpha kind: opaque,
            // straight or premultiplied.
            const QImage::Format format =
                u.pixelFormat == kGL_BGRA
                    ? (opaque ? QImage::Format_RGB32 : straight ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied)
                    : (opaque ? QImage::Format_RGBX8888
                              : straight ? QImage::Format_RGBA8888 : QImage::Format_RGBA8888_Premultiplied);
            // The QImage wraps the buffer; if the transform gives it its own storage, the result
            // is copied back on the next lines.
            QImage texels(u.buffer.data(), int(kTextureSize), int(kTextureSize), qsizetype(stride), format);
            texels.applyColorTransform(*transform);
            if (texels.constBits() != u.buffer.data())
                std::memcpy(u.buffer.data(), texels.constBits(), stride * kTextureSize);
        }
    }

    // Repeat the outer ring so that filtering at the tile's far edges never reads the zero texels
    // beyond (when the tile is smaller than the texture).
    const int64_t cw = std::min<int64_t>(kTileSize - w, 2), ch = std::min<int64_t>(kTileSize - h, 2);
    if (cw != 0 || ch != 0) {
        for (int64_t r = 0; r <= h + 1; ++r) {
            uint8_t *row = u.buffer.data() + size_t(r) * stride;
            for (int64_t c = 1; c <= cw; ++c)
                std::memcpy(row + size_t(w + 1 + c) * B, row + size_t(w + 1) * B, B);
        }
        // The row copy includes the columns just repeated, so the bottom-right corner is filled
        // too.
        const uint8_t *last = u.buffer.data() + size_t(h + 1) * stride;
        for (int64_t r = 1; r <= ch; ++r)
            std::memcpy(u.buffer.data() + size_t(h + 1 + r) * stride, last, size_t(w + 2 + cw) * B);
    }
    *upload = std::move(u);
    return true;
}
