/*
 * Collects what the Info panel shows and decides when it is shown, working through a
 * PropertiesWindowHost. m_showStatus holds the user's wish to see the panel. showWithCheckStatus
 * shows the panel only when that wish and the host's checks all hold, and hideWithoutChangeStatus
 * hides it while keeping the wish. Notifications refresh one text per row type in m_values, the
 * thumbnail and the histogram; the value and thumbnail updates return early while the panel is not
 * wished, and each change reaches the host through panelContentChanged. The histogram is computed
 * on a background OperationQueue and is applied on the main thread only if the controller still
 * lives and the image is still current.
 */
#include "Shell/Panels/PropertiesWindowController.h"

#include "Shell/Panels/NavigateWindowController.h"

#include "Model/LMExifInfoFormat.h"
#include "Model/LMFileImgBaseInfo.h"
#include "Model/LMImage.h"
#include "Model/LMImageTools.h"
#include "Model/LMBitmap.h"
#include "Model/LMBlockOperation.h"
#include "Model/LMPathTools.h"
#include "foundation/FileNames.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Operation.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kScaleTypeSmallThumb = 8;
constexpr int kScaleTypeSmallFitin = 10;
constexpr int kScaleTypeLargeFitin = 11;
// Shown for anything that is not known.
const QString kNoValue = QStringLiteral("--");

QString nameKeyByType(long type)
{
    // Indexed by row type; the order must match the cases of infoValueByType.
    static const char* const keys[] = {
        "IDS_FileName",    "IDS_Resolution",  "IDS_DateTaken",    "IDS_FileSize",        "IDS_CameraMaker",
        "IDS_CameraModel", "IDS_FNumber",     "IDS_ExposureTime", "IDS_ISO",             "IDS_ExposureBias",
        "IDS_FocalLength", "IDS_Flash",       "IDS_MeteringMode", "IDS_ExposureProgram", "IDS_WhiteBalance",
        "IDS_Brightness",  "IDS_Contrast",    "IDS_Saturation",   "IDS_Lens",            "IDS_GPSPosition",
    };
    // An unknown type gives a null key, for which infoDisplayNameByType returns an empty name.
    if (type < 0 || type >= long(std::size(keys)))
        return {};
    return QString::fromLatin1(keys[type]);
}

// A null text (nothing known) shows as "--"; an empty one stays empty. Numbers in the locale's
// own digits keep the order they are written in.
QString shown(const QString& value) { return value.isNull() ? kNoValue : LMExifInfoFormat::inWrittenOrder(value); }

// The file's size as the file system gives it (known even of a file that cannot be decoded);
// null for a file that is gone or a picture held only in memory.
QString fileSizeText(const LMPathString& path)
{
    if (path.isEmpty() || path.isMemoryFilePathString())
        return {};
    const kpv::PathStatus status = kpv::pathStatus(path.path());
    // A negative size counts as 0; a directory or other path that is not a regular file gives
    // null, which shows as "--".
    return status.isRegularFile ? LMExifInfoFormat::stringFromFileSize(uint64_t(std::max<qint64>(status.size, 0)))
                                : QString();
}

}  // namespace

PropertiesWindowController::PropertiesWindowController(PropertiesWindowHost& host, kpv::NotificationCenter& center,
                                                       const void* application, const void* mainWindow)
    : m_host(host), m_center(center), m_application(application), m_mainWindow(mainWindow),
      m_alive(std::make_shared<bool>(true))
{
    // Every row starts as "--", so indexes 0 to kItemCount-1 exist before the first update assigns
    // them.
    for (int i = 0; i < kItemCount; ++i)
        m_values << kNoValue;
    // Registered for the controller's lifetime and removed in the destructor.
    registNotifications(true);
}

PropertiesWindowController::~PropertiesWindowController()
{
    // Observers go first and the alive flag is cleared, so pending main-thread blocks skip their
    // work. Cancelling and waiting then ensures no operation still uses this after destruction.
    registNotifications(false);
    *m_alive = false;
    if (m_operationQueueGrayHistogram) {
        m_operationQueueGrayHistogram->cancelAllOperations();
        m_operationQueueGrayHistogram->waitUntilAllOperationsAreFinished();
    }
}

void PropertiesWindowController::registNotifications(bool regist)
{
    if (!regist) {
        m_center.removeObserver(this);
        return;
    }
    // Every observer is registered under this, so the single removeObserver(this) call drops them
    // all.
    auto on = [this](const char* name, const void* sender, kpv::NotificationCenter::Handler handler) {
        m_center.addObserver(this, QString::fromLatin1(name), sender, std::move(handler));
    };
    on("applicationWillBecomeActive", m_application, [this](const kpv::Notification&) { showWithCheckStatus(); });
    on("applicationWillResignActive", m_application, [this](const kpv::Notification&) { hideWithoutChangeStatus(); });
    on("windowDidBecomeKey", m_mainWindow, [this](const kpv::Notification&) { showWithCheckStatus(); });
    on("windowDidResignKey", m_mainWindow, [this](const kpv::Notification&) { hideWithoutChangeStatus(); });
    on("didLoadCurrentFileInfo", nullptr, [this](const kpv::Notification&) { updateFileInfo(); });
    on("didLoadCurrentSmallThumb", nullptr, [this](const kpv::Notification&) { updateThumb(); });
    on("didLoadImage", nullptr, [this](const kpv::Notification& n) {
        const LMNavFileInfoPtr cur = m_host.curFileInfo();
        const QVariant path = n.userInfo.value(QStringLiteral("filePath"));
        const int type = n.userInfo.value(QStringLiteral("ImageScaleType")).toInt();
        // Only a load of the current file at one of the two fit-in scale types counts; these are
        // the types the histogram reads.
        if (cur && path.value<LMPathString>() == cur->filePath() &&
            (type == kScaleTypeSmallFitin || type == kScaleTypeLargeFitin)) {
            updateThumb();
            beginUpdateGrayHistogram();
        }
    });
    on("didRenameCurrentFile", nullptr, [this](const kpv::Notification&) { updateFileName(); });
    // A turn of the photo shown, or one undone: the dimensions and the thumbnail follow what the
    // user sees.
    on("endRotate", nullptr, [this](const kpv::Notification&) {
        updateFileInfo();
        updateThumb();
    });
    on("didChangeCurFile", nullptr, [this](const kpv::Notification&) {
        updateThumb();
        updateFileInfo();
        // Queued work for the previous file is cancelled before the new file's histogram starts.
        if (m_operationQueueGrayHistogram)
            m_operationQueueGrayHistogram->cancelAllOperations();
        beginUpdateGrayHistogram();
    });
    on("didChangeMainShowMode", nullptr, [this](const kpv::Notification& n) {
        // Only show mode 4 lets the panel show, matching the test in showWithCheckStatus.
        if (n.userInfo.value(QStringLiteral("new")).toLongLong() == 4)
            showWithCheckStatus();
        else
            hideWithoutChangeStatus();
    });
}

void PropertiesWindowController::show()
{
    if (m_showStatus)
        return;
    // The wish is set first, because showWithCheckStatus and every update test m_showStatus.
    m_showStatus = true;
    showWithCheckStatus();
    updateFileInfo();
    updateThumb();
    beginUpdateGrayHistogram();
}

void PropertiesWindowController::hide()
{
    if (!m_showStatus)
        return;
    // The panel is hidden before the wish is cleared.
    hideWithoutChangeStatus();
    m_showStatus = false;
}

void PropertiesWindowController::showWithCheckStatus()
{
    // All four checks must hold; if any fails, nothing changes, and a panel that is already
    // visible stays visible.
    if (m_showStatus && m_host.mainShowMode() == 4 && m_host.canDoAction(kPropertiesAction) && m_host.isMainWindowKey()) {
        m_windowVisible = true;
        m_host.setPanelWindowVisible(true);
    }
}

void PropertiesWindowController::hideWithoutChangeStatus()
{
    m_windowVisible = false;
    m_host.setPanelWindowVisible(false);
}

QString PropertiesWindowController::infoDisplayNameByType(long type)
{
    const QString key = nameKeyByType(type);
    if (key.isEmpty())
        return {};
    const kpv::Bundle& bundle = kpv::Bundle::mainBundle();
    const QString text = bundle.localizedString(key);
    // An empty translation stays empty and is not given the colon format.
    if (text.isEmpty())
        return text;
    return bundle.localizedStringWithFormat(QStringLiteral("IDS_TextWithColon_Fmt"), text);
}

QString PropertiesWindowController::infoValueByType(long type, const LMFileInfo* fileInfo, bool turnedSideways)
{
    // With no file, every type shows "--".
    if (!fileInfo)
        return kNoValue;
    if (type == 0) {
        const QString name = kpv::displayFileName(LMPathString::lastPathComponent(fileInfo->filePath().path()));
        return name.isEmpty() ? kNoValue : name;
    }
    const LMFileImgBaseInfoPtr base = fileInfo->imgBaseInfo();
    // The date and the size fall back to the file's own, for a file that cannot be decoded too.
    if (type == 2) {
        QString taken = base ? LMExifInfoFormat(base->properties()).stringFromTakenDateAndTime() : QString();
        if (taken.isEmpty()) {
            const QDateTime created = LMPathTools::fileCreationDate(fileInfo->filePath().path());
            if (created.isValid())
                taken = LMExifInfoFormat::stringFromDate(created, true);
        }
        return shown(taken);
    }
    if (type == 3)
        return shown(fileSizeText(fileInfo->filePath()));
    // Every other type needs the decoded base info; without it, the row shows "--".
    if (!base || type < 1 || type >= kItemCount)
        return kNoValue;
    const LMExifInfoFormat format(base->properties());
    switch (type) {
    // A photo shown turned sideways gets its dimensions swapped, so 4000×3000 reads 3000×4000.
    case 1: return shown(LMExifInfoFormat::stringFromPixelSize(turnedSideways ? base->frameSize().transposed() : base->frameSize()));
    case 4: return shown(format.maker());
    case 5: return shown(format.model());
    case 6: return shown(format.stringFromFNumber());
    case 7: return shown(format.stringFromExposureTime());
    case 8: return shown(format.stringFromISOWithISOPrefix(false));
    case 9: return shown(format.stringFromExposureBias());
    case 10: return shown(format.stringFromFocalLength());
    case 11: return shown(format.stringFromFlash());
    case 12: return shown(format.stringFromMeteringMode());
    case 13: return shown(format.stringFromExposureProgram());
    case 14: return shown(format.stringFromWhiteBalance());
    case 15: return shown(format.stringFromBrightness());
    case 16: return shown(format.stringFromContrast());
    case 17: return shown(format.stringFromSaturation());
    case 18: return shown(format.lensModel());
    case 19: return shown(format.stringFromGPSPosition());
    }
    return kNoValue;
}

void PropertiesWindowController::updateFileName()
{
    if (!m_showStatus)
        return;
    const LMNavFileInfoPtr cur = m_host.curFileInfo();
    m_values[0] = infoValueByType(0, cur.get());
    m_host.panelContentChanged();
}

void PropertiesWindowController::updateFileInfo()
{
    if (!m_showStatus)
        return;
    // updateFileName notifies the host already, so a full update notifies it twice.
    updateFileName();
    const LMNavFileInfoPtr cur = m_host.curFileInfo();
    const bool turnedSideways = m_host.curFileTurnedSideways();
    // Type 0 was just set by updateFileName.
    for (int type = 1; type < kItemCount; ++type)
        m_values[type] = infoValueByType(type, cur.get(), turnedSideways);
    m_host.panelContentChanged();
}

void PropertiesWindowController::updateThumb()
{
    if (!m_showStatus)
        return;
    const LMNavFileInfoPtr cur = m_host.curFileInfo();
    // With no current file, the thumbnail is cleared.
    if (!cur) {
        m_thumb = QImage();
        m_thumbAngle = 0;
        m_host.panelContentChanged();
        return;
    }
    bool failed = false;
    const LMImagePtr image = cur->imageByType(kScaleTypeSmallThumb, &failed);
    if (failed || !image) {
        // The last source is reset, so the next real thumbnail is not skipped by the sameness
        // check below.
        m_thumb = m_host.defaultImage(failed ? 2 : 1);
        m_thumbAngle = 0;
        m_lastThumbImage.reset();
        m_host.panelContentChanged();
        return;
    }
    // The image view can only turn, as the navigator's: it is given the same picture and turn.
    double angle = 0;
    QImage picture = NavigateWindowController::thumbPicture(*image, &angle);
    // A turn or flip not yet saved shows too, as in the view: the dimensions above already
    // follow it.
    const LMImageRotateAngle viewAngle = m_host.curFileViewAngle();
    // Example: a picture turned 90° and a view turn of 180° give 1+2 = 3 quarters. That is odd, so
    // the pixel box is transposed. The sign of a turn is ignored.
    const long quarters = std::lround(std::abs(angle) / 90) + std::lround(std::abs(viewAngle.angleRotate()) / 90);
    const QSizeF place = m_host.thumbPixelSize();
    const QSizeF box = quarters % 2 == 1 ? place.transposed() : place;
    const LMImagePtr source = NavigateWindowController::sharpThumbSource(*cur, image, picture.size(), box);
    // The same source and the same view turn leave the thumbnail as it is, and the host is not
    // notified.
    if (source == m_lastThumbImage && viewAngle.isEqual(m_lastThumbViewAngle))
        return;
    if (source != image)
        picture = NavigateWindowController::sharpThumbPicture(
            NavigateWindowController::thumbPicture(*source, &angle), box);
    if (viewAngle.isRotatedOrFlipped()) {
        // The picture's own turn and then the view's turn are applied to the pixels, and the angle
        // is reset to 0 so the image view does not turn the picture again.
        picture = LMImageTools::imageRotatedByAngle(LMImageTools::imageRotatedByAngle(picture, int(angle)), viewAngle);
        angle = 0;
    }
    m_thumb = picture;
    m_thumbAngle = long(angle);
    m_lastThumbImage = source;
    m_lastThumbViewAngle = viewAngle;
    m_host.panelContentChanged();
}

LMImagePtr PropertiesWindowController::curFileImageForGrayHistogramWithFailFlag(bool* failFlag) const
{
    const LMNavFileInfoPtr cur = m_host.curFileInfo();
    bool failed = false;
    LMImagePtr image;
    if (cur) {
        // The small fit-in image is tried first; the large one is tried only if the small one is
        // not loaded and has not failed.
        image = cur->imageByType(kScaleTypeSmallFitin, &failed);
        if (!image && !failed)
            image = cur->imageByType(kScaleTypeLargeFitin, &failed);
    }
    if (failFlag)
        *failFlag = failed;
    return image;
}

void PropertiesWindowController::applyGrayHistogram(const tagLMGrayHistogramDataInfos& infos, const LMImagePtr& image)
{
    m_histogramView.setGrayHistogramDataInfos(&infos);
    m_lastImageForGrayHistogram = image;
}

void PropertiesWindowController::beginUpdateGrayHistogram()
{
    bool failed = false;
    const LMImagePtr image = curFileImageForGrayHistogramWithFailFlag(&failed);
    // A failed or missing image clears the histogram and forgets the last image.
    if (failed || !image) {
        applyGrayHistogram(tagLMGrayHistogramDataInfos(), nullptr);
        return;
    }
    // The image whose histogram is already shown is not computed again.
    if (image == m_lastImageForGrayHistogram)
        return;
    if (!m_operationQueueGrayHistogram)
        m_operationQueueGrayHistogram = std::make_unique<kpv::OperationQueue>();
    // Only a weak handle to the flag is captured, so the block can tell whether the controller
    // still lives before it touches this.
    std::weak_ptr<bool> alive = m_alive;
    auto op = LMBlockOperation::blockOperationWithBlock([this, image, alive](LMBlockOperation* self) {
        // Passed into the computation, so cancelAllOperations can stop it part way.
        const auto cancelled = [self] { return self->isCancelled(); };
        auto infos = std::make_shared<tagLMGrayHistogramDataInfos>();
        const std::shared_ptr<LMBitmap> bitmap = image->preferredBitmap();
        bool done;
        if (bitmap && bitmap->isValid()) {
            done = LMGrayHistogramView::computeGrayHistogram(
                static_cast<const uint8_t*>(bitmap->bitmap()->pPlane[0]), bitmap->width(), bitmap->height(),
                int64_t(bitmap->bytesPerRow()), int64_t(bitmap->bitsPerPixel()), cancelled, infos.get());
        } else {
            // An image without a usable bitmap is still passed on, with no pixels.
            done = LMGrayHistogramView::computeGrayHistogram(nullptr, 0, 0, 0, 0, cancelled, infos.get());
        }
        // An unfinished computation posts nothing.
        if (!done)
            return;
        kpv::RunLoop::performOnMainThread([this, infos, image, alive] {
            const auto stillAlive = alive.lock();
            // The block skips its work if the flag is gone or has been cleared by the destructor.
            if (!stillAlive || !*stillAlive)
                return;
            // Only the histogram of the image that is still current is shown.
            if (curFileImageForGrayHistogramWithFailFlag(nullptr) == image)
                applyGrayHistogram(*infos, image);
        }, false);
    });
    m_operationQueueGrayHistogram->addOperation(op);
}

void PropertiesWindowController::waitForGrayHistogram()
{
    // Blocks the caller until every queued histogram operation has finished; their results are
    // applied through the main thread.
    if (m_operationQueueGrayHistogram)
        m_operationQueueGrayHistogram->waitUntilAllOperationsAreFinished();
}
