#pragma once
// The small picture a JPEG file's EXIF block stores of its photo (EXIF: the second directory of
// its block, IFD1), which file managers and cameras show instead of decoding the photo.

#include <QByteArray>

#include <exiv2/exiv2.hpp>

namespace kpv::imageio_detail {

// Whether the metadata read from a file holds an EXIF thumbnail. In a JPEG (or any file whose EXIF
// block is an embedded one) the second directory is always the thumbnail; in a TIFF it is the
// second page unless it points at a JPEG thumbnail.
bool holdsExifThumbnail(const Exiv2::Image& image);

// The longer side in pixels of the EXIF thumbnail in `exif`; 0 when it cannot be told.
int exifThumbnailSide(const Exiv2::ExifData& exif);

// Puts into `exif` (which holds no thumbnail) a thumbnail of the picture coded in the JPEG file
// `jpeg`, fitted into `side` x `side` pixels (at most the customary 160), baseline JPEG without
// marker segments of its own, with the tags EXIF asks of IFD1. A thumbnail that would not fit
// the block's 64 KB with the rest of `exif` is coded smaller; false when none could be made.
bool putExifThumbnail(Exiv2::ExifData* exif, const QByteArray& jpeg, int side);

}  // namespace kpv::imageio_detail
