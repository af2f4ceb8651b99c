#pragma once
// Pictures in sRGB, the colours the screen, the desktop's thumbnail cache and other programs take
// pixels without a profile to be in. A picture's values are those its file stores unless the
// picture is tagged (QImage::colorSpace) with the space they are in: a thumbnail of the cache
// made by a program that converted it says so.

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QVariantMap>

namespace kpv {

// The space a file's embedded profile describes when its values are to be converted to be shown:
// invalid for none, sRGB itself, or a profile that cannot be read or applied (its values are then
// shown as they are).
QColorSpace convertibleSpace(const QByteArray& profile);
// The embedded profile among a file's properties (empty when there is none).
QByteArray colourProfileOf(const QVariantMap& properties);
// `pixels` in sRGB, tagged so: converted from the space they are tagged with, else from `profile`,
// the one their file embeds; only retagged when there is nothing to convert.
QImage inSrgb(QImage pixels, const QByteArray& profile);
// `pixels`, the values their file stores under `profile`, tagged with the space they are in (sRGB
// when the profile is none or is not applied).
QImage inFileSpace(const QImage& pixels, const QByteArray& profile);
// A picture tagged with the space of its values brought to the values its file stores under
// `profile`, untagged; an untagged picture holds them already and is returned as it is.
QImage inFileValues(const QImage& pixels, const QByteArray& profile);

}  // namespace kpv
