#include "imageio/SrgbColours.h"

#include "imageio/ImageProperties.h"

#include <QColorTransform>

namespace kpv {
namespace {

// The space `pixels` are in: their tag, else their file's profile (invalid: sRGB, or unknown).
QColorSpace spaceOf(const QImage& pixels, const QByteArray& profile)
{
    const QColorSpace tagged = pixels.colorSpace();
    if (tagged.isValid())
        return tagged == QColorSpace(QColorSpace::SRgb) ? QColorSpace() : tagged;
    return convertibleSpace(profile);
}

QImage converted(const QImage& pixels, const QColorSpace& from, const QColorSpace& to)
{
    QImage out = pixels.copy();
    if (from.isValid() && to.isValid() && from != to)
        out.applyColorTransform(from.transformationToColorSpace(to));
    return out;
}

}  // namespace

QColorSpace convertibleSpace(const QByteArray& profile)
{
    if (profile.isEmpty())
        return {};
    const QColorSpace space = QColorSpace::fromIccProfile(profile);
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return {};
    return space;
}

QByteArray colourProfileOf(const QVariantMap& properties)
{
    return properties.value(QLatin1String(kImagePropertyColorProfile)).toByteArray();
}

QImage inSrgb(QImage pixels, const QByteArray& profile)
{
    if (pixels.isNull())
        return pixels;
    const QColorSpace srgb(QColorSpace::SRgb);
    const QColorSpace from = spaceOf(pixels, profile);
    // Converted, or only tagged, in place: a picture handed over whole costs no copy (a copy
    // is made only of one its caller still shares).
    if (from.isValid())
        pixels.applyColorTransform(from.transformationToColorSpace(srgb));
    pixels.setColorSpace(srgb);
    return pixels;
}

QImage inFileSpace(const QImage& pixels, const QByteArray& profile)
{
    if (pixels.isNull())
        return pixels;
    const QColorSpace file = convertibleSpace(profile);
    QImage out = pixels;
    out.setColorSpace(file.isValid() ? file : QColorSpace(QColorSpace::SRgb));
    return out;
}

QImage inFileValues(const QImage& pixels, const QByteArray& profile)
{
    const QColorSpace tagged = pixels.colorSpace();
    if (pixels.isNull() || !tagged.isValid())
        return pixels;
    // A file without a profile (or with one that is not applied) stores what is shown: sRGB.
    QColorSpace file = convertibleSpace(profile);
    if (!file.isValid())
        file = QColorSpace(QColorSpace::SRgb);
    QImage out = converted(pixels, tagged, file);
    out.setColorSpace(QColorSpace());
    return out;
}

}  // namespace kpv
