#include "desktop/Trash.h"

#include "foundation/FileNames.h"
#include "foundation/FileReplace.h"

#include <QDateTime>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kpv {

namespace {

constexpr int kMaxNameBytes = NAME_MAX;
const QByteArray kInfoSuffix = ".trashinfo";

// In the words every failed write is told in ("the disk is full"), not the system's.
QString systemError(int code)
{
    return kpv::fileErrorText(code);
}

// A file another program moved or deleted after the viewer listed it.
QString goneText()
{
    return QStringLiteral("it is no longer there (another program moved or deleted it)");
}

QString displayName(const QByteArray& native)
{
    return kpv::displayFileName(kpv::decodeFileName(native.mid(native.lastIndexOf('/') + 1)));
}

// mkdir -p with mode 0700 for what it makes.
bool makeFolders(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The folder with links and dots resolved, so that walking up its parents walks up the mounts.
QByteArray realFolder(const QByteArray& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    const QByteArray real(resolved);
    std::free(resolved);
    return real;
}

// A folder that another volume, or another view of the same volume (a bind mount), is mounted on.
// Files never move from one mount to another, even on the same device.
bool isMountRoot(const QByteArray& folder)
{
    struct statx sx {};
    return ::statx(AT_FDCWD, folder.constData(), 0, STATX_BASIC_STATS, &sx) == 0 &&
           (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The top folder of the mount that holds the real folder `path`: the highest ancestor on the same
// device that no mount starts below.
QByteArray topDirectoryOf(const QByteArray& path, dev_t device)
{
    QByteArray top = path;
    while (top != "/" && !isMountRoot(top)) {
        const QByteArray up = parentOf(top);
        struct stat st {};
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// Why the folder holding a file cannot be changed, or empty when it can: a file leaves a folder
// only when the folder may be written.
QString whyFolderIsLocked(const QByteArray& folder)
{
    struct statvfs volume {};
    if (::statvfs(folder.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return kpv::folderRefusalText(kpv::decodeFileName(folder), EROFS);
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        const QString locked = kpv::folderRefusalText(kpv::decodeFileName(folder), error);
        return !locked.isEmpty() ? locked
                                 : QStringLiteral("its folder \"%1\" cannot be changed (%2)")
                                       .arg(kpv::displayFileName(kpv::decodeFileName(folder)), systemError(error));
    }
    return {};
}

// The administrator's $topdir/.Trash may be used only when it is a real folder with the sticky bit.
bool isSafeSharedTrash(const QByteArray& folder)
{
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

// A trash folder of ours: a real folder owned by us (made when missing), with files/ and info/
// that we may write into.
bool prepareTrash(const QByteArray& trash, bool mustBePrivate)
{
    if (!makeFolders(trash))
        return false;
    struct stat st {};
    if (::lstat(trash.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (mustBePrivate && st.st_uid != ::getuid())
        return false;
    const auto writable = [](const QByteArray& folder) {
        return makeFolders(folder) && ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
    };
    return writable(trash + "/files") && writable(trash + "/info");
}

// Why the folder the home trash goes into cannot be made, or empty when it is there or may be:
// nothing is made at or above a home folder that does not exist (a session set up wrongly, a
// home on a volume not mounted), which would leave folders where no home was meant to be.
QString whyHomeIsMissing(const QByteArray& homeData)
{
    struct stat st {};
    if (::stat(homeData.constData(), &st) == 0)
        return {};
    QByteArray home = qgetenv("HOME");
    while (home.size() > 1 && home.endsWith('/'))
        home.chop(1);
    if (!home.startsWith('/') || (homeData != home && !homeData.startsWith(home == "/" ? home : home + "/")))
        return {};
    if (::stat(home.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return QStringLiteral("the home folder \"%1\" that keeps the trash does not exist")
        .arg(kpv::displayFileName(kpv::decodeFileName(home)));
}

// A name of at most kMaxNameBytes bytes including the info suffix, cut at a character boundary
// where the name is UTF-8 and keeping the extension where it fits.
QByteArray fittingName(const QByteArray& name, const QByteArray& tail)
{
    const int room = kMaxNameBytes - int(kInfoSuffix.size()) - int(tail.size());
    if (name.size() <= room)
        return name + tail;
    QByteArray extension;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0 && name.size() - dot <= 16)
        extension = name.mid(dot);
    qsizetype keep = room - extension.size();
    // Do not end inside a UTF-8 sequence.
    while (keep > 0 && (uchar(name.at(keep)) & 0xC0) == 0x80)
        --keep;
    return name.left(keep) + extension + tail;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

Trash::Result failure(const QByteArray& native, const QString& why)
{
    Trash::Result r;
    r.error = QStringLiteral("\"%1\" could not be moved to the trash: %2").arg(displayName(native), why);
    return r;
}

} // namespace

QByteArray Trash::homeTrashDirectory()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (!data.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return {};
        data = home + "/.local/share";
    }
    while (data.size() > 1 && data.endsWith('/'))
        data.chop(1);
    return data + "/Trash";
}

Trash::Result Trash::moveToTrash(const QString& path)
{
    return moveToTrash(kpv::encodeFileName(path));
}

namespace {

// A file on its way to a trash: its record written there under a name of its own, not yet synced,
// the file not yet moved.
struct Claim {
    QByteArray path, trash, infoPath, target;
};

// Finds the file's trash and writes its record there; false with `failed` set when it cannot go.
bool claimEntry(const QByteArray& nativePath, Claim* claim, Trash::Result* failed)
{
    const auto fail = [&](const QByteArray& path, const QString& why) {
        *failed = failure(path, why);
        return false;
    };
    if (!nativePath.startsWith('/'))
        return fail(nativePath, QStringLiteral("the path is not absolute"));
    QByteArray path = nativePath;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct stat file {};
    if (::lstat(path.constData(), &file) != 0)
        return fail(path, errno == ENOENT ? goneText() : systemError(errno));
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return fail(path, QStringLiteral("this cannot go to the trash"));

    const QByteArray folder = realFolder(parentOf(path));
    const QString locked = whyFolderIsLocked(folder);
    if (!locked.isEmpty())
        return fail(path, locked);

    // Which trash: the home one on the home volume, else the volume's own. Without a home folder
    // the home volume is unknown, and no trash is invented somewhere else.
    QByteArray trash = Trash::homeTrashDirectory();
    if (trash.isEmpty())
        return fail(path, QStringLiteral("there is no home folder to keep the trash in"));
    QByteArray pathInInfo;
    struct stat home {};
    const QByteArray homeData = parentOf(trash);
    if (const QString missing = whyHomeIsMissing(homeData); !missing.isEmpty())
        return fail(path, missing);
    const bool homeVolume = makeFolders(homeData) && ::stat(homeData.constData(), &home) == 0 &&
                            home.st_dev == file.st_dev &&
                            topDirectoryOf(folder, file.st_dev) == topDirectoryOf(realFolder(homeData), home.st_dev);
    if (homeVolume) {
        if (!prepareTrash(trash, true))
            return fail(path, QStringLiteral("the trash folder %1 cannot be made or written to")
                                  .arg(kpv::decodeFileName(trash)));
        pathInInfo = path;
    } else {
        const QByteArray top = topDirectoryOf(folder, file.st_dev);
        const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
        const QByteArray shared = (top == "/" ? QByteArray() : top) + "/.Trash";
        if (isSafeSharedTrash(shared) && prepareTrash(shared + "/" + uid, true))
            trash = shared + "/" + uid;
        else if (prepareTrash((top == "/" ? QByteArray() : top) + "/.Trash-" + uid, true))
            trash = (top == "/" ? QByteArray() : top) + "/.Trash-" + uid;
        else
            return fail(path, QStringLiteral("its volume has no trash and one cannot be made there"));
        // Paths in a volume's trash are relative to the volume's top folder.
        const QByteArray realPath = folder + (folder == "/" ? "" : "/") + name;
        pathInInfo = top == "/" ? realPath.mid(1) : realPath.mid(top.size() + 1);
    }

    const QByteArray info = "[Trash Info]\nPath=" + pathInInfo.toPercentEncoding("/") +
                            "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                            "\n";

    // The info file claims the name: created exclusively, so two trashings never share one.
    QByteArray entry;
    QByteArray infoPath;
    int fd = -1;
    for (int n = 1; n < 10000 && fd < 0; ++n) {
        entry = fittingName(name, n == 1 ? QByteArray() : " " + QByteArray::number(n));
        infoPath = trash + "/info/" + entry + kInfoSuffix;
        struct stat taken {};
        if (::lstat((trash + "/files/" + entry).constData(), &taken) == 0)
            continue;
        fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(path, QStringLiteral("the trash cannot be written: %1").arg(systemError(errno)));
    }
    if (fd < 0)
        return fail(path, QStringLiteral("the trash has no free name for it"));
    const bool written = writeAll(fd, info);
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    struct stat check {};
    if (!written || !closed || ::stat(infoPath.constData(), &check) != 0 || check.st_size != info.size()) {
        ::unlink(infoPath.constData());
        return fail(path, QStringLiteral("the trash's record of it cannot be written: %1")
                              .arg(systemError(written ? EIO : writeError)));
    }
    *claim = Claim{path, trash, infoPath, trash + "/files/" + entry};
    return true;
}

// Puts the records of `claims` on the disk before any of their files moves: one file's record by
// itself, several at once by syncing each trash's volume once (a sync for every record made a
// large selection take a second or more for each few files). 0, or the error of the sync.
int syncRecords(const std::vector<const Claim*>& claims)
{
    if (claims.size() == 1) {
        const int fd = ::open(claims.front()->infoPath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const int error = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return error;
    }
    const int fd = ::open((claims.front()->trash + "/info").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Why the file could not be moved into the trash, for the user.
QString whyNotMoved(const QByteArray& path, int error)
{
    if (error == EEXIST)
        return QStringLiteral("another file took its name in the trash meanwhile");
    if (struct stat gone {}; error == ENOENT && ::lstat(path.constData(), &gone) != 0)
        return goneText();
    // A shared folder (sticky, as /tmp is) lets only a file's owner, or the folder's, move it out:
    // "operation not permitted" alone did not say why.
    struct stat file {}, folder {};
    const QByteArray parent = parentOf(path);
    if ((error == EPERM || error == EACCES) && ::lstat(path.constData(), &file) == 0 &&
        ::stat(parent.constData(), &folder) == 0 && (folder.st_mode & S_ISVTX) && file.st_uid != ::geteuid() &&
        folder.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user, and its shared folder \"%1\" lets only a file's owner "
                              "take it out")
            .arg(kpv::displayFileName(kpv::decodeFileName(parent)));
    return systemError(error);
}

} // namespace

Trash::Result Trash::moveToTrash(const QByteArray& nativePath)
{
    return moveAllToTrash({nativePath}).front();
}

std::vector<Trash::Result> Trash::moveAllToTrash(const std::vector<QByteArray>& nativePaths)
{
    std::vector<Result> results(nativePaths.size());
    std::vector<std::optional<Claim>> claims(nativePaths.size());
    for (std::size_t i = 0; i < nativePaths.size(); ++i)
        if (Claim c; claimEntry(nativePaths[i], &c, &results[i]))
            claims[i] = std::move(c);

    // The records are on the disk before any file moves: a file in a trash without its record
    // could no longer be put back where it was.
    QHash<QByteArray, std::vector<const Claim*>> byTrash;
    for (const std::optional<Claim>& c : claims)
        if (c)
            byTrash[c->trash].push_back(&*c);
    QHash<QByteArray, int> syncError;
    for (auto it = byTrash.cbegin(); it != byTrash.cend(); ++it)
        syncError.insert(it.key(), syncRecords(it.value()));

    for (std::size_t i = 0; i < claims.size(); ++i) {
        if (!claims[i])
            continue;
        const Claim& c = *claims[i];
        if (const int error = syncError.value(c.trash)) {
            ::unlink(c.infoPath.constData());
            results[i] = failure(c.path, QStringLiteral("the trash's record of it cannot be written: %1").arg(systemError(error)));
            continue;
        }
        // Whatever another program put under the name since it was found free stays there.
        if (!renameWithoutReplacing(c.path, c.target)) {
            const int moveError = errno;
            ::unlink(c.infoPath.constData());
            results[i] = failure(c.path, whyNotMoved(c.path, moveError));
            continue;
        }
        Result& r = results[i];
        r.ok = true;
        r.trashedPath = kpv::decodeFileName(c.target);
        r.infoPath = kpv::decodeFileName(c.infoPath);
        r.nativeTrashedPath = c.target;
        r.nativeInfoPath = c.infoPath;
    }
    return results;
}

} // namespace kpv
