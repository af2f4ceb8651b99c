#pragma once

// The colours a picture's stored values stand for, as the screen shows them. A photo whose file
// embeds a colour profile (a wide-gamut camera space, a PNG's own gamma) keeps its values as
// stored in memory, where saving and editing take them; only what is put on the screen, texels
// and painted pixels alike, is converted, from that profile to the screen's (taken to be sRGB).

#include "Model/LMImage.h"

#include <QColorTransform>
#include <QImage>

#include <optional>

class LMScreenColour {
public:
    // The transform from the image's profile to the screen's; nothing when the file had no profile,
    // an sRGB one, or one that cannot be read (its values are then shown as they are).
    static std::optional<QColorTransform> transformFor(const LMImage &image);
    // `pixels` of `image` as the screen gets them: themselves when there is nothing to convert,
    // else a converted copy (the image's own pixels are never changed).
    static QImage toScreen(const LMImage &image, const QImage &pixels);
    // The first frame of `image` as the screen gets it. The few images asked for last are kept
    // converted: the parts of a photo shown finer are painted again at every move of a pan, and
    // parts cut from one band share its pixels.
    static QImage screenFrameOf(const LMImagePtr &image);
};
