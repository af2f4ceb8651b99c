#include "View/LMScreenColour.h"

#include "imageio/ImageProperties.h"

#include <QColorSpace>

#include <mutex>

std::optional<QColorTransform> LMScreenColour::transformFor(const LMImage &image)
{
    const LMFileImgBaseInfoPtr &info = image.originalImgBaseInfo();
    if (!info)
        return std::nullopt;
    const QByteArray profile = info->properties().value(QLatin1String(kpv::kImagePropertyColorProfile)).toByteArray();
    if (profile.isEmpty())
        return std::nullopt;
    // The last profile's transform is kept: the tiles and paints of one photo all ask for the same.
    static std::mutex mutex;
    static QByteArray lastProfile;
    static std::optional<QColorTransform> lastTransform;
    const std::lock_guard<std::mutex> lock(mutex);
    if (profile != lastProfile) {
        lastProfile = profile;
        lastTransform.reset();
        const QColorSpace from = QColorSpace::fromIccProfile(profile);
        const QColorSpace screen(QColorSpace::SRgb);
        if (from.isValid() && from != screen)
            lastTransform = from.transformationToColorSpace(screen);
    }
    return lastTransform;
}

QImage LMScreenColour::toScreen(const LMImage &image, const QImage &pixels)
{
    if (pixels.isNull())
        return pixels;
    const std::optional<QColorTransform> transform = transformFor(image);
    if (!transform)
        return pixels;
    // A deep copy: the frame may be a view of the image's own bytes.
    QImage converted = pixels.copy();
    converted.applyColorTransform(*transform);
    return converted;
}
