/*
 * Builds the text of the view mode's file-information line and lays out its two fields.
 * setFileImgBaseInfo puts the file name in one field and the chosen properties, taken from
 * itemText in kItemOrder's order and joined by formatExifString, in the other, then lays them out.
 * updateFrame measures both texts with the caller's width function, narrows the name before the
 * properties when they do not fit, and centres the pair. setBounds and setMarginLeft lay the
 * fields out again, and integralRect snaps each frame to whole coordinates.
 */
#include "Model/NavFileInfoView.h"

#include "Model/LMExifInfoFormat.h"
#include "Model/LMPathString.h"
#include "Model/LMPathTools.h"
#include "foundation/FileNames.h"
#include "foundation/Bundle.h"
#include "foundation/StringFormat.h"


#include <array>
#include <cmath>

namespace {

// Joins the items, and also opens the properties field when a name is shown, so the two fields
// read as one line.
const QString kSeparator = QStringLiteral(" | ");

// Display order of the items after the name.
constexpr std::array<uint64_t, 18> kItemOrder = {
    NavFileProperty::kDimensions,    NavFileProperty::kDate,          NavFileProperty::kFileSize,
    NavFileProperty::kMaker,         NavFileProperty::kModel,         NavFileProperty::kLens,
    NavFileProperty::kFNumber,       NavFileProperty::kExposureTime,  NavFileProperty::kISO,
    NavFileProperty::kExposureBias,  NavFileProperty::kFocalLength,   NavFileProperty::kFlash,
    NavFileProperty::kMeteringMode,  NavFileProperty::kExposureProgram, NavFileProperty::kWhiteBalance,
    NavFileProperty::kBrightness,    NavFileProperty::kContrast,      NavFileProperty::kSaturation,
};

// The default creation-date source: an empty path or a memory file gives an invalid date without
// asking the file system.
QDateTime fileCreationDate(const LMPathString &path)
{
    if (path.isEmpty() || path.isMemoryFilePathString())
        return {};
    return LMPathTools::fileCreationDate(path.path());
}

} // namespace

// A null bundle falls back to the main bundle, and the date fallback asks the file system until
// setCreationDateSource replaces it.
NavFileInfoView::NavFileInfoView(TextWidth textWidth, const kpv::Bundle *bundle)
    : m_textWidth(std::move(textWidth)), m_bundle(bundle != nullptr ? *bundle : kpv::Bundle::mainBundle()),
      m_creationDate(fileCreationDate)
{
}

void NavFileInfoView::setBounds(const QRectF &bounds)
{
    m_bounds = bounds;
    updateFrame();
}

void NavFileInfoView::setMarginLeft(double marginLeft, double marginRight)
{
    m_marginLeft = marginLeft;
    m_marginRight = marginRight;
    updateFrame();
}

// No layout runs here, so the frames' x and width stand until the next updateFrame.
void NavFileInfoView::setFieldFrames(const QRectF &nameFrame, const QRectF &exifFrame)
{
    m_txtFileName.frame = nameFrame;
    m_txtExifInfo.frame = exifFrame;
}

void NavFileInfoView::setFileImgBaseInfo(const LMFileImgBaseInfoPtr &info, uint64_t mask, bool turnedSideways)
{
    m_turnedSideways = turnedSideways;
    QString name;
    if (info != nullptr && (mask & NavFileProperty::kFileName) != 0)
        name = kpv::displayFileName(LMPathString::lastPathComponent(info->filePath().path()));
    m_txtFileName.stringValue = name;

    const QString items = formatExifString(info, mask);
    // The separator leads the properties only when both parts are non-empty; a line without a name
    // starts with its first item.
    m_txtExifInfo.stringValue = (!name.isEmpty() && !items.isEmpty()) ? kSeparator + items : items;
    updateFrame();
}

QString NavFileInfoView::formatExifString(const LMFileImgBaseInfoPtr &info, uint64_t options) const
{
    if (info == nullptr || options == 0)
        return {};
    QStringList items;
    bool localDigits = false;
    // Only bits listed in kItemOrder are read, so kFileName and any unknown bit in the mask add
    // nothing here.
    for (const uint64_t bit : kItemOrder) {
        if ((options & bit) == 0)
            continue;
        // One line: a camera's text may hold a line break.
        const QString item = kpv::singleLine(itemText(*info, bit));
        if (item.isEmpty())
            continue;
        localDigits = localDigits || LMExifInfoFormat::hasArabicIndicDigits(item);
        items << LMExifInfoFormat::inWrittenOrder(item);
    }
    // Items in the locale's own digits stand from left to right as the others do: between two
    // of them the separator would join them into one right-to-left run, the last one first.
    return items.join(localDigits ? kSeparator + QChar(0x200E) : kSeparator);
}

QString NavFileInfoView::itemText(const LMFileImgBaseInfo &info, uint64_t bit) const
{
    const LMExifInfoFormat exif(info.properties(), &m_bundle);
    switch (bit) {
    case NavFileProperty::kDimensions:
        // A quarter turn swaps width and height, so the size matches the photo as seen.
        return LMExifInfoFormat::stringFromPixelSize(m_turnedSideways ? info.frameSize().transposed() : info.frameSize());
    case NavFileProperty::kDate: {
        const QString taken = exif.stringFromTakenTime();
        if (!taken.isEmpty())
            return taken;
        // The creation date is shown in the user's time zone, like the date taken: in UTC a file
        // made shortly after midnight would show the day before.
        const QDateTime created = m_creationDate ? m_creationDate(info.filePath()) : QDateTime();
        return created.isValid() ? LMExifInfoFormat::stringFromDate(created, true) : QString();
    }
    case NavFileProperty::kFileSize: return LMExifInfoFormat::stringFromFileSize(info.fileSize(), &m_bundle);
    case NavFileProperty::kMaker: return exif.maker();
    case NavFileProperty::kModel: return exif.model();
    case NavFileProperty::kLens: return exif.lensModel();
    case NavFileProperty::kFNumber: return exif.stringFromFNumber();
    case NavFileProperty::kExposureTime: return exif.stringFromExposureTime();
    case NavFileProperty::kISO: return exif.stringFromISOWithISOPrefix(true);
    case NavFileProperty::kExposureBias: return exif.stringFromExposureBias();
    case NavFileProperty::kFocalLength: return exif.stringFromFocalLength();
    case NavFileProperty::kFlash: return exif.stringFromFlash();
    case NavFileProperty::kMeteringMode: return exif.stringFromMeteringMode();
    case NavFileProperty::kExposureProgram: return exif.stringFromExposureProgram();
    case NavFileProperty::kWhiteBalance: return exif.stringFromWhiteBalance();
    case NavFileProperty::kBrightness: return exif.stringFromBrightness();
    case NavFileProperty::kContrast: return exif.stringFromContrast();
    case NavFileProperty::kSaturation: return exif.stringFromSaturation();
    default: return {};
    }
}

void NavFileInfoView::updateFrame()
{
    const auto measure = [this](const QString &s) {
        // Each text is rounded to whole points and padded by kTextPadding; with no width function,
        // both texts measure just the padding.
        return std::round(m_textWidth ? m_textWidth(s) : 0.0) + kTextPadding;
    };
    double n = measure(m_txtFileName.stringValue);
    double e = measure(m_txtExifInfo.stringValue);
    const double width = m_bounds.width();
    const double available = width - m_marginLeft - m_marginRight;
    // Example: width 600 and margins 20 each leave 560. With name 400 and properties 300, the name
    // gets 260. With properties 500, 60 is below the minimum, so the name gets 100 and the
    // properties 460.
    if (available - e < n) {
        n = available - e;
        if (n < kMinNameWidth) {
            n = kMinNameWidth;
            // A line narrower than the name's minimum leaves the properties no room at all, not
            // a negative width.
            e = std::max(0.0, available - kMinNameWidth);
        }
    }

    const QRectF &oldName = m_txtFileName.frame;
    // The pair is centred in the whole width, not between the margins. With the example's 560 the
    // name starts at (600 − 560) / 2 = 20; the old y and height are kept.
    const QRectF nameFrame = integralRect(QRectF((width - (n + e)) * 0.5, oldName.y(), n, oldName.height()));
    if (nameFrame != oldName)
        m_txtFileName.frame = nameFrame;

    const QRectF &oldExif = m_txtExifInfo.frame;
    // The properties start at the name's rounded right edge, so the fields touch with no gap or
    // overlap.
    const QRectF exifFrame = integralRect(QRectF(nameFrame.right(), oldExif.y(), e, oldExif.height()));
    if (exifFrame != oldExif)
        m_txtExifInfo.frame = exifFrame;
}

QRectF NavFileInfoView::integralRect(const QRectF &rect)
{
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    // Example: x 10.4 with width 20.2 gives left 10 and right ceil(30.6) = 31, so the width
    // becomes 21.
    const double right = rect.width() > 0 ? std::ceil(rect.right()) : left;
    const double bottom = rect.height() > 0 ? std::ceil(rect.bottom()) : top;
    return QRectF(left, top, right - left, bottom - top);
}
