/*
 * Decodes the first image in a file, as a thumbnail when a positive pixel bound is given, then
 * turns it upright by its stored EXIF orientation and converts it to sRGB with the file's colour
 * profile. A file that cannot be opened or decoded yields a null image.
 */
#include "imageio/UprightImage.h"

#include "imageio/ImageProperties.h"
#include "imageio/ImageSource.h"
#include "imageio/SrgbColours.h"

#include <QTransform>

#include <utility>

namespace kpv {
namespace {

// The picture turned as EXIF orientation `orientation` asks (1 or unknown: as stored, the same
// pixels).
QImage turnedUpright(QImage image, int orientation)
{
    int angle = 0;
    bool mirror = false;
    switch (orientation) {
    case 2: mirror = true; break;
    case 3: angle = 180; break;
    case 4: angle = 180; mirror = true; break;
    case 5: angle = 90; mirror = true; break;
    case 6: angle = 90; break;
    case 7: angle = 270; mirror = true; break;
    case 8: angle = 270; break;
    default: return image;
    }
    // Rotation comes before mirroring: orientation 5, for example, turns the picture 90 degrees
    // and then flips it left to right.
    QImage out = angle != 0 ? image.transformed(QTransform().rotate(angle)) : image;
    return mirror ? out.mirrored(true, false) : out;
}

}  // namespace

QImage decodeUprightImage(const QString& path, int maxPixelSize, QString* error)
{
    std::unique_ptr<ImageSource> source = ImageSource::createWithFile(path, error);
    if (!source)
        return {};
    QImage image = maxPixelSize > 0 ? source->createThumbnailAtIndex(0, maxPixelSize, true, error)
                                    : source->createImageAtIndex(0, error);
    if (image.isNull())
        return {};
    const QVariantMap properties = source->propertiesAtIndex(0);
    // A missing orientation reads as 0, which takes the default case and leaves the pixels as
    // stored.
    const int orientation = properties.value(QLatin1String(kCGImagePropertyOrientation)).toInt();
    return inSrgb(turnedUpright(std::move(image), orientation), colourProfileOf(properties));
}

}  // namespace kpv
