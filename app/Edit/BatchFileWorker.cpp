/*
 * Carries out the steps the batch convert and resize runs share, on a worker thread. runFiles
 * walks the list, calls the caller's per-file step, gathers failures and notes, and stops early on
 * a cancel or when the destination can no longer take files. A per-file step reads the file's
 * facts again when the file changed, then decodes, scales and turns its pixels upright. It writes
 * the result through writeUnderNewName, which asks for the next name whenever another writer took
 * the last one. Cancellation is polled through an operation pointer that may be null.
 */
#include "Edit/BatchFileWorker.h"

#include "Edit/EditFileTools.h"

#include "Model/LMImage.h"
#include "Model/LMImageTools.h"
#include "Model/LMPathTools.h"
#include "Model/LMPhotoLoader.h"
#include "Model/LMSaveStages.h"

#include "foundation/Bundle.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileNames.h"
#include "foundation/FileReplace.h"
#include "foundation/Operation.h"
#include "imageio/ContentTypes.h"
#include "imageio/ImageDestination.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// A null operation is never cancelled, so callers without one run to the end.
bool BatchFileWorker::cancelled(const kpv::Operation *operation) { return operation && operation->isCancelled(); }

// Uses stat, which reads only the entry's metadata and follows links, so a link to a regular photo
// counts as readable.
QString BatchFileWorker::unreadableReason(const LMPathString &path)
{
    struct stat st {};
    if (::stat(kpv::encodeFileName(path.path()).constData(), &st) != 0) {
        // Chosen when the run began, then moved or deleted by another program.
        if (errno == ENOENT)
            return kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_SourceGone"));
        // Any other failure, such as a denied folder or a name too long, is told in the system's
        // own words, decoded from the local 8-bit encoding.
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // Folders, pipes, sockets and devices are refused here, before any reader could block on them.
    if (!S_ISREG(st.st_mode))
        return kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_NotARegularFile"));
    // Empty means readable.
    return {};
}

QString BatchFileWorker::cannotReadPicture(const LMReadFailure &failure)
{
    const kpv::Bundle &bundle = kpv::Bundle::mainBundle();
    // A failure that heard no reason gets the plain message rather than a format with an empty
    // blank.
    if (failure.reason().isEmpty())
        return bundle.localizedString(QStringLiteral("IDS_CannotReadPicture"));
    return bundle.localizedStringWithFormat(QStringLiteral("IDS_CannotReadPictureBecause_Fmt"), failure.reason());
}

namespace {

// Writes a new file under the names `nextName` offers, one after another while another writer
// takes them first; `write` sets its flag when the name was taken and answers whether it wrote.
bool writeUnderNewName(const std::function<QString()> &nextName, QString *error,
                       const std::function<bool(const QString &out, bool *taken)> &write)
{
    // Names tried before giving up when other writers keep taking them.
    constexpr int kNameAttempts = 100;
    // Example: nextName gives "a_1", which is taken, so the loop asks again and writes "a_2",
    // returning true on the second try.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString out = nextName();
        // An empty name means none is free, so the loop stops and reports that.
        if (out.isEmpty())
            break;
        bool taken = false;
        if (write(out, &taken))
            return true;
        // A failure that is not about the name (a read or write error) ends at once, and the
        // writer's own error stays in *error.
        if (!taken)
            return false;
    }
    // Reached after 100 taken names or an empty one.
    if (error)
        *error = QStringLiteral("no free name was left in the destination folder");
    return false;
}

} // namespace

bool BatchFileWorker::copyAsNewFile(const LMPathString &source, const std::function<QString()> &nextName, QString *error,
                                    bool *tagsLeftOut)
{
    // The lambda captures `error` by reference, so the copy's own error text reaches the caller.
    return writeUnderNewName(nextName, error, [&](const QString &out, bool *taken) {
        return kpv::copyFileToNewName(source.path(), out, taken, error, tagsLeftOut);
    });
}

// Returns kCancelled only when the operation is cancelled at the end; failed files alone still
// give kDone, with the failures in *outFailures.
int BatchFileWorker::runFiles(const FileInfoList &files, LMFailedFiles *outFailures, const kpv::Operation *operation,
                              const ProgressBlock &progress,
                              const std::function<int(const std::shared_ptr<LMFileInfo> &, QString *why)> &one,
                              const std::function<void(bool lastWithoutFailures)> &afterEach,
                              const QString &destination) const
{
    // Gathered locally and copied out once at the end, so *outFailures is written only when the
    // walk is over.
    LMFailedFiles failures;
    const qsizetype count = files.size();
    for (qsizetype i = 0; i < count; ++i) {
        const std::shared_ptr<LMFileInfo> &file = files[i];
        // A null entry is skipped without progress or afterEach, so progress can end below the
        // list's size.
        if (!file)
            continue;
        QString why;
        const int code = one(file, &why);
        // A step that saw the cancel stops the walk before progress and afterEach for its file.
        if (code == kCancelled)
            break;
        // A file done with a reason is kept as a note, not as a failure.
        if (code == kDone && !why.isEmpty())
            failures.addNote(file->filePath(), why);
        if (code == kFailed) {
            failures.add(file->filePath(), why);
            // Removed, its drive taken out or made read-only meanwhile, or without a block left:
            // each later photo would be read whole only to fail the same way. A photo that did
            // not fit in the room left stops nothing: a smaller one after it may fit.
            if (!destination.isEmpty() &&
                EditFileTools::checkExistingFolder(destination) != EditFileTools::FolderCheck::Ready)
                failures.stopForDestination(destination);
            else if (kpv::isOutOfRoomAt(why, destination))
                failures.stopForRoom();
            // Example: 10 files, stopping at i = 3 marks the 6 after it as not tried, and progress
            // still counts the failed one as 4.
            if (failures.stoppedForRoom() || failures.stoppedForDestination()) {
                failures.setNotTried(count - i - 1);
                if (progress)
                    progress(qint64(i) + 1);
                break;
            }
        }
        if (progress)
            progress(qint64(i) + 1);
        // True only for the list's last file, and only when nothing has been gathered in
        // `failures` so far.
        if (afterEach)
            afterEach(i == count - 1 && failures.isEmpty());
    }
    if (outFailures)
        *outFailures = failures;
    return cancelled(operation) ? kCancelled : kDone;
}

// Example: planned "trip.jpg", written "trip_2.jpg" starts with "trip", so no note; written
// "tr.jpg" gets one.
QString BatchFileWorker::shortenedNameNote(const QString &plannedName, const QString &writtenPath)
{
    // Nothing written, nothing to tell.
    if (writtenPath.isEmpty())
        return {};
    const QString written = LMPathString::lastPathComponent(writtenPath);
    const QString writtenStem = EditFileTools::fileNameWithoutExtension(written);
    const QString plannedStem = EditFileTools::fileNameWithoutExtension(plannedName);
    // A planned name that ends in "_N" and was taken goes on with the next number ("p_1" becomes
    // "p_2"): that is the planned name with a number, not a shorter one.
    if (writtenStem.startsWith(plannedStem) ||
        LMPathTools::stemWithoutCounter(writtenStem) == LMPathTools::stemWithoutCounter(plannedStem))
        return {};
    return kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_SavedUnderShorterName_Fmt"),
                                                               kpv::displayFileName(written));
}

// Example: "a" and "" give "a"; "a" and "b" give "a; b".
QString BatchFileWorker::joinNotes(const QString &first, const QString &second)
{
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    return first + QStringLiteral("; ") + second;
}

QString BatchFileWorker::lostInNewFile(const LMPathString &source, const QString &type, bool depthTold,
                                       bool tagsLeftOut, const QImage *picture)
{
    // `depthTold` is passed negated to the library's check.
    QStringList lost = kpv::ImageDestination::contentLostInNewFile(source.path(), type, !depthTold);
    // Only with the written picture can its transparency be compared with what `type` holds.
    if (picture)
        lost << kpv::ImageDestination::pictureLostAs(*picture, type);
    QStringList notes;
    if (!lost.isEmpty())
        notes << kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_NewFileLacks_Fmt"),
                                                                     lost.join(QStringLiteral(", ")));
    // The tags note comes after the lost-content note, both joined by "; ".
    if (const QString tags = lostInCopy(tagsLeftOut); !tags.isEmpty())
        notes << tags;
    return notes.join(QStringLiteral("; "));
}

QString BatchFileWorker::lostInCopy(bool tagsLeftOut)
{
    return tagsLeftOut ? kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_TagsNotKeptThere")) : QString();
}

// Cached facts are reused unless the file changed since. Otherwise they are loaded again and
// cached. On a cancel or a failed load it returns null and leaves the old cache as it was.
LMFileImgBaseInfoPtr BatchFileWorker::currentImgBaseInfo(LMFileInfo &file, const kpv::Operation *operation) const
{
    LMFileImgBaseInfoPtr info = file.imgBaseInfo();
    if (info && !file.fileModified())
        return info;
    info = m_loader.loadImgBaseInfo(file.filePath(), operation);
    if (cancelled(operation) || !info)
        return nullptr;
    // Cached so the next call for an unchanged file skips the load.
    file.setImgBaseInfo(info);
    return info;
}

// Decodes, optionally resizes, converts to a QImage, then turns it upright by `info`'s
// orientation. A cancel after any stage returns a null image, and `info` must not be null.
QImage BatchFileWorker::loadUprightImage(const LMPathString &path, int scaleType, const LMFileImgBaseInfoPtr &info,
                                         const std::optional<QSizeF> &size, const kpv::Operation *operation) const
{
    LMImagePtr image = m_loader.loadImage(path, scaleType, info, operation);
    if (cancelled(operation) || !image)
        return {};
    if (size) {
        image = m_loader.resizeImage(image, *size, operation);
        if (cancelled(operation) || !image)
            return {};
    }
    const QImage picture = image->convertToImage();
    if (cancelled(operation) || picture.isNull())
        return {};
    const QImage upright = LMImage::uprightImage(picture, *info);
    return cancelled(operation) ? QImage() : upright;
}

bool BatchFileWorker::saveImage(const QImage &picture, const QString &out, const std::optional<QVariantMap> &properties,
                                const LMPathString &source, QString *error)
{
    // Absent properties become an empty map.
    return LMImageTools::saveImage(picture, out, properties.value_or(QVariantMap()),
                                   LMImageTools::writeOptionsKeepingMetadataOf(source.path()), error);
}

bool BatchFileWorker::saveImageAsNewFile(const QImage &picture, const std::function<QString()> &nextName,
                                         const std::optional<QVariantMap> &properties, const LMPathString &source,
                                         const kpv::Operation *operation, QString *error, bool *tagsLeftOut)
{
    return writeUnderNewName(nextName, error, [&](const QString &out, bool *taken) {
        kpv::ImageWriteOptions options = LMImageTools::writeOptionsKeepingMetadataOf(source.path());
        // The writer never replaces a file. It sets *taken when the name exists, which makes
        // writeUnderNewName try the next one.
        options.createNew = true;
        options.nameTaken = taken;
        options.attributesLeftOut = tagsLeftOut;
        // Encoding a large photo takes a while: a Cancel pressed meanwhile leaves nothing behind.
        options.stillWanted = [operation, out] {
            LMSaveStages::reach(LMSaveStages::Writing, out);
            return !cancelled(operation);
        };
        // ... and one pressed while it is encoded stops the encoding there, not at its end.
        options.abandoned = [operation] { return cancelled(operation); };
        return LMImageTools::saveImage(picture, out, properties.value_or(QVariantMap()), options, error);
    });
}

// The source's orientation becomes one of the eight lossless transforms, so the rows are turned
// while copied and never held whole.
bool BatchFileWorker::saveSixteenBitsUprightAsNewFile(const LMPathString &source, const LMFileImgBaseInfo &info,
                                                      const QString &type, const std::function<QString()> &nextName,
                                                      const std::optional<QVariantMap> &properties,
                                                      const kpv::Operation *operation, QString *error,
                                                      bool *tagsLeftOut)
{
    // The file's orientation as one of the eight turns of whole pixels: a quarter turn clockwise,
    // then a mirror left to right.
    using T = kpv::LosslessTransform;
    const bool mirrored = info.isOrientationMirrored();
    T upright = mirrored ? T::FlipHorizontal : T::None;
    // The angle is cast to int. Example: 270 mirrored gives Transverse. 0 or any other value keeps
    // None, or FlipHorizontal when mirrored.
    switch (int(info.orientationAngle())) {
    case 90: upright = mirrored ? T::Transpose : T::Rotate90; break;
    case 180: upright = mirrored ? T::FlipVertical : T::Rotate180; break;
    case 270: upright = mirrored ? T::Transverse : T::Rotate270; break;
    default: break;
    }
    return writeUnderNewName(nextName, error, [&](const QString &out, bool *taken) {
        kpv::ImageWriteOptions options = LMImageTools::writeOptionsKeepingMetadataOf(source.path());
        options.createNew = true;
        options.nameTaken = taken;
        options.attributesLeftOut = tagsLeftOut;
        // The last argument lets a cancel stop the banded write.
        return kpv::ImageDestination::writeSixteenBitTransformed(source.path(), upright, out, type,
                                                                 properties.value_or(QVariantMap()), error, options,
                                                                 [operation] { return cancelled(operation); });
    });
}
