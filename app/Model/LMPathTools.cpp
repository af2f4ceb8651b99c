/*
 * Stateless file-system helpers. A free file name is found by trying the name itself, then
 * numbered candidates. Each candidate is tested with lstat and measured in encoded bytes against
 * NAME_MAX. The other functions each answer one question about a path (creation date, local disk,
 * data folder, prefix) or empty one folder.
 */
#include "Model/LMPathTools.h"

#include "foundation/FileHelpers.h"
#include "foundation/FileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <climits>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace {

// Taken when anything stands there, a dangling symbolic link included: writing through it
// would create a file somewhere else.
bool isTaken(const QString &path)
{
    // By the name's bytes, which need not be UTF-8.
    struct stat st {};
    return ::lstat(kpv::encodeFileName(path).constData(), &st) == 0;
}

QString joinPath(const QString &directory, const QString &name)
{
    // Keeps "/" plus "x" from becoming "//x".
    if (directory.endsWith(u'/'))
        return directory + name;
    return directory + u'/' + name;
}

} // namespace

QString LMPathTools::stemWithoutCounter(const QString &stem)
{
    // Example: "img_12" gives "img", but "img_007" is kept whole, because 7 prints as "7", not
    // "007". The bound below half the qint64 range leaves room for the counter's +1 and the later
    // pass offsets.
    const qsizetype underscore = stem.lastIndexOf(u'_');
    if (underscore < 0)
        return stem;
    const QString tail = stem.mid(underscore + 1);
    bool ok = false;
    const qint64 n = tail.toLongLong(&ok);
    if (ok && QString::number(n) == tail && n < std::numeric_limits<qint64>::max() / 2)
        return stem.left(underscore);
    return stem;
}

QString LMPathTools::stemFittingBefore(const QString &stem, const QString &tail)
{
    // Room is counted in encoded bytes, as NAME_MAX limits bytes. When the tail alone exceeds it,
    // room is negative and the stem shrinks to empty.
    const qsizetype room = qsizetype(NAME_MAX) - kpv::encodeFileName(tail).size();
    QString fitted = stem;
    while (!fitted.isEmpty() && kpv::encodeFileName(fitted).size() > room) {
        const qsizetype n = fitted.size();
        // A surrogate pair is chopped together, so no half character is left behind.
        fitted.chop(n >= 2 && fitted.at(n - 1).isLowSurrogate() && fitted.at(n - 2).isHighSurrogate() ? 2 : 1);
    }
    return fitted;
}

bool LMPathTools::isValidFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

QString LMPathTools::writableFilePathInDirectory(const QString &directory, const QString &fileName)
{
    if (directory.isEmpty() || !isValidFileName(fileName) || directory.contains(QChar(0)))
        return {};
    const QString direct = joinPath(directory, fileName);
    // A free name that is too long in bytes falls through to numbering, where stemFittingBefore
    // shortens its base.
    if (!isTaken(direct) && kpv::encodeFileName(fileName).size() <= qsizetype(NAME_MAX))
        return direct;

    // Split off the extension: the text after the last point, unless the point begins the name
    // (a hidden file) or ends it.
    QString base = fileName, extension;
    // Examples: ".bashrc" (dot at 0) and "a." (dot at the end) keep the whole name as the base;
    // "photo.tar.gz" gives base "photo.tar" and extension "gz".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > 0 && dot < fileName.size() - 1) {
        base = fileName.left(dot);
        extension = fileName.mid(dot + 1);
    }

    // A name that ends in "_N" continues its numbering.
    qint64 first = 1;
    if (const QString numbered = stemWithoutCounter(base); numbered.size() < base.size()) {
        // Example: a taken "IMG_12.jpg" gives base "IMG" and first candidate "IMG_13.jpg".
        first = base.mid(numbered.size() + 1).toLongLong() + 1;
        base = numbered;
    }

    // A name near the length limit makes room for its counter: its stem loses characters from
    // the end, a character at a time (a pair of surrogates together), until the whole name fits.
    auto candidate = [&](qint64 counter) {
        QString tail = u'_' + QString::number(counter);
        if (!extension.isEmpty())
            tail += u'.' + extension;
        const QString stem = stemFittingBefore(base, tail);
        return stem.isEmpty() ? QString() : joinPath(directory, stem + tail);
    };

    // Passes of randomly many candidates, each pass starting 200 above the previous one, so that
    // a folder crowded with numbered names is not searched one by one forever.
    QRandomGenerator *rng = QRandomGenerator::global();
    // There are 100 to 199 passes. The first tries 100 to 199 counters, later ones 50 to 99, each
    // from first + 200 × pass, so the counters between passes are never tried.
    const int passes = int(rng->bounded(100)) + 100;
    for (int pass = 0; pass < passes; ++pass) {
        const int count = pass == 0 ? int(rng->bounded(100)) + 100 : int(rng->bounded(50)) + 50;
        const qint64 start = first + qint64(pass) * 200;
        for (int i = 0; i < count; ++i) {
            const QString path = candidate(start + i);
            // Larger counters only lengthen the tail, so once nothing of the stem fits, no later
            // candidate can fit either.
            if (path.isEmpty())
                return {};
            if (!isTaken(path))
                return path;
        }
    }
    return {};
}

void LMPathTools::removeAllFilesUnderDirectory(const QString &directory)
{
    if (directory.isEmpty())
        return;
    const QDir dir(directory);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        // A link to a folder is removed as a link; the folder it points to is left untouched.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

QDateTime LMPathTools::fileCreationDate(const QString &filePath)
{
    if (filePath.isEmpty())
        return {};
    struct statx st {};
    // Birth and modification times are both requested; the mask tells which ones the file system
    // filled in.
    if (::statx(AT_FDCWD, kpv::encodeFileName(filePath).constData(), 0, STATX_BTIME | STATX_MTIME, &st) != 0)
        return {};
    const statx_timestamp &t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // Neither time was filled in, so no date is returned.
    if (!(st.stx_mask & (STATX_BTIME | STATX_MTIME)))
        return {};
    return QDateTime::fromMSecsSinceEpoch(kpv::fileTimeMsecs(qint64(t.tv_sec), long(t.tv_nsec)));
}

bool LMPathTools::isFileOnLocalDisk(const QString &filePath)
{
    if (filePath.isEmpty())
        return false;
    const QFileInfo info(filePath);
    if (!info.exists())
        return false;
    const QStorageInfo storage(info.absoluteFilePath());
    if (!storage.isValid())
        return false;
    const QString root = storage.rootPath();
    for (const char *removable : {"/media/", "/run/media/", "/mnt/"}) {
        // Matches both a mount under the folder ("/media/usb") and the folder itself ("/media"),
        // whose name is the prefix without its trailing slash.
        if (root.startsWith(QLatin1String(removable)) || root == QLatin1String(removable).chopped(1))
            return false;
    }
    // Lower-cased, so the type names below match whatever case the system reports.
    const QByteArray type = storage.fileSystemType().toLower();
    for (const char *network : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs", "ceph",
                                "glusterfs", "fuse.rclone", "davfs", "fuse.davfs2"}) {
        if (type == network)
            return false;
    }
    return true;
}

QString LMPathTools::userDataDirectoryWithSubDir(const QString &subDir)
{
    const QString base = kpv::dataDirectory();
    if (base.isEmpty())
        return {};
    if (subDir.isEmpty())
        return base;
    if (subDir.startsWith(u'/') || subDir.contains(QChar(0)))
        return {};
    // Rejecting "." and ".." parts keeps the result inside the data folder.
    for (const QString &part : subDir.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..")
            return {};
    }
    const QString path = joinPath(base, subDir);
    const QFileInfo info(path);
    // An existing file in that place is not replaced: the answer is empty.
    if (info.exists())
        return info.isDir() ? path : QString();
    return QDir().mkpath(path) ? path : QString();
}

bool LMPathTools::isPath(const QString &path, const QString &hasPrefix)
{
    if (!path.startsWith(hasPrefix, Qt::CaseSensitive))
        return false;
    if (path.size() == hasPrefix.size())
        return true;
    if (hasPrefix == u"/")
        return true;
    // Example: "/a/b" is below "/a" because the character at 2 is "/"; "/ab" is not, since the
    // character there is "b".
    return path[hasPrefix.size()] == u'/';
}
