/*
 * Builds the immutable description of an image file and answers questions about it. The
 * constructor normalizes the EXIF orientation and derives the display angle, the mirror flag and
 * the GIF frame delay once, so the getters only read. The two path-replacing functions copy the
 * whole object and change only the path, and in one case the identity. frameRect() works from the
 * derived angle, and fileModified() compares the identity or date taken at construction with the
 * file on disk now.
 */
#include "Model/LMFileImgBaseInfo.h"

#include "foundation/FileNames.h"
#include "imageio/ImageProperties.h"
#include "imageio/Orientation.h"

#include <QFileInfo>

namespace {

// Stored GIF delays below this play at kSlowGifDelay: files that ask for 0 or 0.01 s mean "fast",
// and every browser plays them at a tenth of a second.
constexpr float kMinimumGifDelay = 0.02f;
constexpr double kSlowGifDelay = 0.1;

// Missing or unconvertible values give 0, and `ok`, when passed, reports which case it was.
float floatValue(const QVariant &v, bool *ok = nullptr) { return v.toFloat(ok); }

} // namespace

LMFileImgBaseInfo::LMFileImgBaseInfo(const LMPathString &filePath, const QString &imageUTI, uint64_t AMCMImageType,
                                     const QDateTime &fileModificationDate, const QSizeF &rawFrameSize,
                                     int64_t orientation, const QVariantMap &properties,
                                     const kpv::FileIdentity &fileIdentity)
    : m_filePath(filePath), m_imageUTI(imageUTI), m_AMCMImageType(AMCMImageType),
      m_fileModificationDate(fileModificationDate), m_rawFrameSize(rawFrameSize),
      m_rawOrientation(orientation == 0 ? 1 : orientation), m_properties(properties), m_fileIdentity(fileIdentity)
{
    // Uses the normalized orientation, so a stored 0 turns like 1: angle 0, no mirror.
    m_orientationAngle = angleByOrientation(m_rawOrientation);
    m_orientationMirrored = isMirroredOrientation(m_rawOrientation);

    // m_delayTime already holds its default 0.03 here, so a file without a GIF delay keeps that
    // value.
    m_delayTime = playedGifDelay(m_properties, m_delayTime);
}

double LMFileImgBaseInfo::playedGifDelay(const QVariantMap &properties, double fallback)
{
    const QVariantMap gif = properties.value(kpv::kCGImagePropertyGIFDictionary).toMap();
    const QVariant delay = gif.value(kpv::kCGImagePropertyGIFDelayTime);
    if (!delay.isValid())
        return fallback;
    bool ok = false;
    const float d = floatValue(delay, &ok);
    // d != d is true only for NaN, which falls back as well.
    if (!ok || d != d)
        return fallback;
    // For example a stored 0.01 plays at 0.1, while 0.05 stays 0.05.
    return d < kMinimumGifDelay ? kSlowGifDelay : double(d);
}

std::shared_ptr<const LMFileImgBaseInfo> LMFileImgBaseInfo::createMemoryFileImgBaseInfoWithRawFrameSize(const QSizeF &rawFrameSize,
                                                                                                        const QVariantMap &properties)
{
    // Empty type, codec type 0, an invalid date and orientation 1. fileModified() returns false on
    // the memory path before it looks at identity, and the invalid date makes isEqual() false
    // against anything.
    return std::make_shared<LMFileImgBaseInfo>(LMPathString::memoryFilePathString(), QString(""), 0, QDateTime(), rawFrameSize, 1,
                                               properties);
}

std::shared_ptr<const LMFileImgBaseInfo> LMFileImgBaseInfo::fileImgBaseInfoByReplaceFilePath(const LMPathString &filePath) const
{
    // The copy keeps the identity and modification date read for the old path, and fileModified()
    // then checks the file at the new path against them.
    auto copy = std::make_shared<LMFileImgBaseInfo>(*this);
    copy->m_filePath = filePath;
    return copy;
}

std::shared_ptr<const LMFileImgBaseInfo> LMFileImgBaseInfo::fileImgBaseInfoByReplaceFilePath(
    const LMPathString &filePath, const kpv::FileIdentity &fileIdentity) const
{
    auto copy = std::make_shared<LMFileImgBaseInfo>(*this);
    copy->m_filePath = filePath;
    copy->m_fileIdentity = fileIdentity;
    return copy;
}

int64_t LMFileImgBaseInfo::angleByOrientation(int64_t orientation)
{
    // Values outside 1 to 8 give 0 without consulting the orientation table.
    return orientation >= 1 && orientation <= 8 ? kpv::orientationTurn(int(orientation)).angle : 0;
}

bool LMFileImgBaseInfo::isMirroredOrientation(int64_t orientation)
{
    return orientation >= 1 && orientation <= 8 && kpv::orientationTurn(int(orientation)).mirrored;
}

QRectF LMFileImgBaseInfo::frameRect() const
{
    // Exact quarter turns of (0, 0, w, h) by the y-up rotation (cos, -sin; sin, cos).
    const double w = m_rawFrameSize.width(), h = m_rawFrameSize.height();
    switch (m_orientationAngle) {
    case 90:
        // For w = 400 and h = 300 the corners map by (x, y) to (-y, x), so the bounding box is
        // (-300, 0, 300, 400).
        return QRectF(-h, 0, h, w);
    case 180:
        return QRectF(-w, -h, w, h);
    case 270:
        return QRectF(0, -w, h, w);
    default:
        return QRectF(0, 0, w, h);
    }
}

QSizeF LMFileImgBaseInfo::frameSize() const { return frameRect().size(); }

bool LMFileImgBaseInfo::fileModified() const
{
    if (m_filePath.isMemoryFilePathString())
        return false;
    // When the identity is known it decides alone; the date is only the fallback.
    if (m_fileIdentity.isValid())
        return kpv::fileIdentity(m_filePath.path()) != m_fileIdentity;
    const QDateTime now = m_filePath.dateModified();
    // A date that cannot be read means the file is gone or inaccessible, which counts as modified.
    if (!now.isValid())
        return true;
    return now != m_fileModificationDate;
}

bool LMFileImgBaseInfo::isEqual(const LMFileImgBaseInfo &other) const
{
    if (!m_fileModificationDate.isValid() || !other.m_fileModificationDate.isValid())
        return false;
    return m_filePath == other.m_filePath && m_fileModificationDate == other.m_fileModificationDate;
}

uint64_t LMFileImgBaseInfo::fileSize() const
{
    if (m_filePath.isEmpty() || m_filePath.isMemoryFilePathString())
        return 0;
    // A negative size from the status call is clamped to 0.
    return uint64_t(std::max<qint64>(kpv::pathStatus(m_filePath.path()).size, 0));
}

QSizeF LMFileImgBaseInfo::dpi() const
{
    return QSizeF(floatValue(m_properties.value(kpv::kCGImagePropertyDPIWidth)),
                  floatValue(m_properties.value(kpv::kCGImagePropertyDPIHeight)));
}
