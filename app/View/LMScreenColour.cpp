#include "View/LMScreenColour.h"

#include "imageio/SrgbColours.h"

#include <QColorSpace>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

std::optional<QColorTransform> LMScreenColour::transformFor(const LMImage &image)
{
    const LMFileImgBaseInfoPtr &info = image.originalImgBaseInfo();
    if (!info)
        return std::nullopt;
    const QByteArray profile = kpv::colourProfileOf(info->properties());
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
        if (const QColorSpace from = kpv::convertibleSpace(profile); from.isValid())
            lastTransform = from.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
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

QImage LMScreenColour::screenFrameOf(const LMImagePtr &image)
{
    if (!image)
        return {};
    if (!transformFor(*image))
        return image->frameImage(0);
    // Enough for the parts that cover a view; the newest is kept whatever its size.
    constexpr qsizetype kKeptBytes = 48 << 20;
    static std::mutex mutex;
    static std::deque<std::pair<std::weak_ptr<const LMImage>, QImage>> kept;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const auto &[source, pixels] : kept)
            if (source.lock() == image)
                return pixels;
    }
    const QImage pixels = toScreen(*image, image->frameImage(0));
    const std::lock_guard<std::mutex> lock(mutex);
    // The parts of a photo no longer held go with it.
    std::erase_if(kept, [](const auto &entry) { return entry.first.expired(); });
    kept.emplace_front(image, pixels);
    qsizetype bytes = 0;
    const auto keep = std::find_if(kept.begin(), kept.end(), [&bytes](const auto &entry) {
        bytes += entry.second.sizeInBytes();
        return bytes > kKeptBytes;
    });
    kept.erase(keep == kept.begin() ? std::next(keep) : keep, kept.end());
    return pixels;
}
