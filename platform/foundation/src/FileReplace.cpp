#include "foundation/FileReplace.h"

#include "foundation/FileNames.h"

#include "MFileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace kpv {

namespace {

// Linux gives up on link chains at this depth too.
constexpr int kMaxLinkDepth = 40;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The file the path finally names; a dangling link names the file it would create. Read as bytes:
// a name need not be UTF-8.
QString followLinks(const QString& path)
{
    QByteArray file = encodeFileName(QFileInfo(path).absoluteFilePath());
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat st {};
        if (::lstat(file.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(file.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            break;
        target.truncate(n);
        if (!target.startsWith('/'))
            target = file.left(file.lastIndexOf('/') + 1) + target;
        file = target;
    }
    return decodeFileName(file);
}

QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

// Owner and group may only be kept where the user has the right. A member of a shared photo's
// group who is not its owner keeps at least the group, so the others of the group can still write.
// What could not be kept is said in *notKept.
void keepOwnership(int fd, const struct stat& old, QStringList* notKept)
{
    if (old.st_uid == ::geteuid() && old.st_gid == ::getegid())
        return;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    if (old.st_gid != ::getegid())
        (void)::fchown(fd, uid_t(-1), old.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return;
    if (now.st_uid != old.st_uid)
        *notKept << QStringLiteral("It now belongs to you, not to \u201c%1\u201d as before.").arg(userName(old.st_uid));
    if (now.st_gid != old.st_gid)
        *notKept << QStringLiteral("Its group is now \u201c%1\u201d, not \u201c%2\u201d as before.")
                        .arg(groupName(now.st_gid), groupName(old.st_gid));
}

std::atomic<AttributeSetter> attributeSetter{nullptr};

// The extended attribute that holds a file's access list.
constexpr const char* kAccessList = "system.posix_acl_access";

bool hasAccessList(const QByteArray& path) { return ::getxattr(path.constData(), kAccessList, nullptr, 0) >= 0; }

// The extended attributes of the old file (tags, comments, the access list) go to the new one.
// Names the user may not set (other name spaces) are left behind, as the owner would be. With
// `userOnly`, only those of the user's name space go. False when one of the user's name space
// could not be set.
bool copyAttributes(const QByteArray& from, int fd, bool userOnly = false)
{
    ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return true;
    QByteArray names(size, '\0');
    size = ::listxattr(from.constData(), names.data(), size_t(names.size()));
    if (size <= 0)
        return true;
    names.truncate(size);
    QByteArray value;
    bool allKept = true;
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty() || (userOnly && !name.startsWith("user.")))
            continue;
        const ssize_t length = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        if (length < 0)
            continue;
        value.resize(length);
        const ssize_t got = ::getxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (got < 0)
            continue;
        const AttributeSetter set = attributeSetter.load();
        const int result = set ? set(fd, name.constData(), value.constData(), size_t(got), 0)
                               : ::fsetxattr(fd, name.constData(), value.constData(), size_t(got), 0);
        if (result != 0 && name.startsWith("user."))
            allKept = false;
    }
    return allKept;
}

} // namespace

bool copyUserAttributes(const QString& from, int fd) { return copyAttributes(encodeFileName(from), fd, true); }

void setAttributeSetterForTesting(AttributeSetter setter) { attributeSetter.store(setter); }

bool replaceFileContents(const QString& path, const QByteArray& bytes, const FileReplaceOptions& options,
                         QString* error)
{
    return replaceFileContents(
        path, [&bytes](int fd, QString*) { return MFileWriteAll(fd, bytes.constData(), size_t(bytes.size())); }, options,
        error);
}

namespace {

// Why no file could be made at `native`, in words for the user.
QString whyNotMade(const QByteArray& native, int err)
{
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    struct stat folder {};
    const bool folderThere = ::stat(parent.constData(), &folder) == 0 && S_ISDIR(folder.st_mode);
    const QString refused = refusedNameText(decodeFileName(native.mid(slash + 1)), err, folderThere);
    // A name that fits is too long only with its folder's path, or the temporary name beside it.
    if (err == ENAMETOOLONG && native.size() - (slash + 1) <= NAME_MAX)
        return native.size() < PATH_MAX
                   ? QStringLiteral("its folder's path is too long to save a file there safely (a path may have at "
                                    "most %1 bytes, and a save first writes the file under a longer name beside it)")
                         .arg(PATH_MAX - 1)
                   : QStringLiteral("its path is longer than the system allows (at most %1 bytes)").arg(PATH_MAX - 1);
    return refused.isEmpty() ? fileErrorText(err) : refused;
}

} // namespace

bool replaceFileContents(const QString& path, const FileContentsWriter& write, const FileReplaceOptions& options,
                         QString* error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no file name was given to write"));
    const QString target = followLinks(path);
    const QByteArray native = encodeFileName(target);

    struct stat old {};
    if (options.nameTaken)
        *options.nameTaken = false;
    if (options.attributesLeftOut)
        *options.attributesLeftOut = false;
    if (options.notKept)
        options.notKept->clear();
    const auto taken = [&] {
        if (options.nameTaken)
            *options.nameTaken = true;
        return fail(error, QStringLiteral("%1 already exists").arg(displayFileName(path)));
    };
    if (options.createOnly && ::lstat(native.constData(), &old) == 0)
        return taken();
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return fail(error, QStringLiteral("cannot write %1: it is not a regular file").arg(displayFileName(path)));
    // A file the user made read-only stays as it is, though its folder would allow a rename.
    if (exists && ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
        return fail(error, QStringLiteral("%1 is read-only").arg(displayFileName(path)));

    // What the new file cannot keep of the old, told once the new file is in place.
    QStringList notKept;
    // A file replaced is made private first and takes the old one's mode and access list below:
    // made open to others, it could be opened by one of them then and read once written.
    const mode_t createMode = options.mode >= 0 ? mode_t(options.mode) & 0777 : exists ? 0600 : 0666;
    std::string tempName;
    const int fd = MFileCreateBeside(native.toStdString(), createMode, &tempName);
    if (fd < 0) {
        const int err = errno;
        return fail(error, QStringLiteral("cannot write %1: %2").arg(displayFileName(path), whyNotMade(native, err)));
    }
    const QByteArray temp = QByteArray::fromStdString(tempName);

    const auto abandon = [&](int err, const QString& what) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, what.arg(displayFileName(path), fileErrorText(err)));
    };
    if (options.mode >= 0) {
        // Exactly the mode asked for, whatever the umask took away.
        if (::fchmod(fd, mode_t(options.mode) & 0777) != 0)
            return abandon(errno, QStringLiteral("cannot write %1: %2"));
    } else if (exists) {
        keepOwnership(fd, old, &notKept);
        // A new file takes the folder's default access list; the old one may have had none, and
        // then nobody it names may open the new one either.
        if (!hasAccessList(native) && ::fremovexattr(fd, kAccessList) != 0) {
            const int err = errno;
            if (::fgetxattr(fd, kAccessList, nullptr, 0) >= 0)
                return abandon(err, QStringLiteral("cannot write %1: %2"));
        }
        if (::fchmod(fd, old.st_mode & 0777) != 0)
            return abandon(errno, QStringLiteral("cannot write %1: %2"));
        // After the mode: an access list sets the group bits from its mask.
        copyAttributes(native, fd);
    } else if (!exists && !options.attributesFrom.isEmpty()) {
        if (!copyUserAttributes(options.attributesFrom, fd) && options.attributesLeftOut)
            *options.attributesLeftOut = true;
    }
    // Written data may sit in the page cache; a full disk can show only in the sync.
    QString why;
    errno = 0;
    if (!write(fd, &why)) {
        if (why.isEmpty())
            return abandon(errno, QStringLiteral("cannot write %1: %2"));
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, why);
    }
    if (::fsync(fd) != 0)
        return abandon(errno, QStringLiteral("cannot write %1: %2"));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(error, QStringLiteral("cannot write %1: %2").arg(displayFileName(path), fileErrorText(err)));
    }
    if (options.beforeRename && !options.beforeRename(decodeFileName(temp), error)) {
        ::unlink(temp.constData());
        return false;
    }
    if (options.createOnly) {
        if (!renameWithoutReplacing(temp, native)) {
            const int err = errno;
            ::unlink(temp.constData());
            if (err == EEXIST)
                return taken();
            return fail(error, QStringLiteral("cannot write %1: %2").arg(displayFileName(path), whyNotMade(native, err)));
        }
    } else if (::rename(temp.constData(), native.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        // A shared folder (sticky, as /tmp is) lets only a file's owner, or the folder's, replace
        // it: "operation not permitted" alone did not say why.
        struct stat folder {};
        const QByteArray parent = native.left(native.lastIndexOf('/') + 1);
        if ((err == EPERM || err == EACCES) && exists && old.st_uid != ::geteuid() &&
            ::stat(parent.isEmpty() ? "." : parent.constData(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
            folder.st_uid != ::geteuid())
            return fail(error, QStringLiteral("cannot replace %1: it belongs to another user, and its shared folder "
                                              "lets only a file's owner replace it")
                                   .arg(displayFileName(path)));
        return fail(error, QStringLiteral("cannot replace %1: %2").arg(displayFileName(path), fileErrorText(err)));
    }
    MFileSyncFolderOf(native.toStdString());
    // The rename gives the path a new file; the old one lives on under its other names.
    if (exists && old.st_nlink > 1) {
        const auto others = qulonglong(old.st_nlink - 1);
        notKept << (others == 1 ? QStringLiteral("Its other name (a hard link to the same file) still holds the "
                                                 "contents it had before this save.")
                                : QStringLiteral("Its %1 other names (hard links to the same file) still hold the "
                                                 "contents it had before this save.")
                                      .arg(others));
    }
    if (options.notKept)
        *options.notKept = notKept;
    return true;
}

bool isOutOfRoomError(const QString& error)
{
    // In this file's words, or in the system's (writers that go by the system's).
    for (int err : {ENOSPC, EDQUOT})
        if (error.contains(fileErrorText(err)) || error.contains(QString::fromLocal8Bit(std::strerror(err))))
            return true;
    return false;
}

bool isOutOfRoomAt(const QString& error, const QString& folder)
{
    if (!isOutOfRoomError(error))
        return false;
    struct statvfs volume {};
    if (folder.isEmpty() || ::statvfs(encodeFileName(folder).constData(), &volume) != 0)
        return true;
    // The blocks the user may write to; root may also take those kept for it.
    return (::geteuid() == 0 ? volume.f_bfree : volume.f_bavail) == 0;
}

QString fileErrorText(int err)
{
    switch (err) {
    case ENOSPC:
        return QStringLiteral("the disk is full");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EFBIG:
        return QStringLiteral("the file is larger than this disk allows");
    case EROFS:
        return QStringLiteral("it is on a read-only volume");
    case EACCES:
    case EPERM:
        return QStringLiteral("you have no permission");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

QString folderRefusalText(const QString& folder, int err)
{
    switch (err) {
    case EROFS:
        return QStringLiteral("its folder \"%1\" is on a read-only volume and cannot be changed").arg(displayFileName(folder));
    case EACCES:
    case EPERM:
        return QStringLiteral("its folder \"%1\" cannot be changed: you have no permission").arg(displayFileName(folder));
    default:
        return {};
    }
}

} // namespace kpv
