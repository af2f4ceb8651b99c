// Bringing a file back out of the trash, as the trash's record of it says.

#include "desktop/Trash.h"
#include "foundation/FileNames.h"
#include "foundation/FileReplace.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kpv {

namespace {

// A record is a few lines; a larger one is not a record.
constexpr qsizetype kMaxRecordBytes = 64 * 1024;

// Everything before the last slash, or "/" when the only slash is the first character or there is
// none: "/a/b" gives "/a", and both "/a" and "a" give "/".
QByteArray parentPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Everything after the last slash; a path without one comes back whole, since lastIndexOf's -1
// plus one starts at 0.
QByteArray baseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A result that carries only the message, naming the trashed file by its shown name; every other
// field keeps RestoreResult's defaults.
Trash::RestoreResult failed(const QByteArray& trashed, const QString& why)
{
    Trash::RestoreResult r;
    r.error = QStringLiteral("\"%1\" could not be put back: %2")
                  .arg(displayFileName(decodeFileName(baseName(trashed))), why);
    return r;
}

QString systemError(int code)
{
    return kpv::fileErrorText(code);
}

// Appends the whole file to *out and retries reads a signal interrupted. It gives false when the
// file cannot be opened, a read fails or the text would pass kMaxRecordBytes; *out may then hold
// part of it.
bool readRecord(const QByteArray& path, QByteArray* out)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    bool ok = true;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || out->size() + n > kMaxRecordBytes) {
            ok = false;
            break;
        }
        out->append(buffer, n);
    }
    ::close(fd);
    return ok;
}

// mkdir -p; folders made here get the user's usual mode.
bool makeFolders(const QByteArray& path)
{
    // A path that already exists ends the walk: true only for a folder, so a file in the way
    // fails. Otherwise the parent is made first; the recursion stops at "/", whose parent is
    // itself.
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const QByteArray up = parentPath(path);
    if (up != path && !makeFolders(up))
        return false;
    // EEXIST passes because another process may make the folder between the stat and the mkdir.
    return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST;
}

} // namespace

Trash::RestoreResult Trash::restore(const QByteArray& nativeTrashedPath)
{
    const QByteArray trashed = nativeTrashedPath;
    const QByteArray filesFolder = parentPath(trashed);
    // Only "<trash>/files/<name>" is accepted: "/home/u/.local/share/Trash/files/a.jpg" gives the
    // trash "/home/u/.local/share/Trash".
    if (!trashed.startsWith('/') || baseName(filesFolder) != "files")
        return failed(trashed, QStringLiteral("it is not in a trash"));
    const QByteArray trash = parentPath(filesFolder);
    // A file manager put it back, or the trash was emptied, since it went there: its record went
    // with it, and "no record" would blame the trash for what another program did.
    struct stat entry {};
    // Only ENOENT ends here; any other lstat failure goes on to the record.
    if (::lstat(trashed.constData(), &entry) != 0 && errno == ENOENT)
        return failed(trashed, QStringLiteral("it is no longer in the trash (another program put it back or "
                                              "emptied the trash meanwhile)"));
    // For the example above: "/home/u/.local/share/Trash/info/a.jpg.trashinfo".
    const QByteArray recordPath = trash + "/info/" + baseName(trashed) + ".trashinfo";
    QByteArray record;
    if (!readRecord(recordPath, &record))
        return failed(trashed, QStringLiteral("the trash has no readable record of where it came from"));

    QByteArray original;
    bool inSection = false;
    // The first "Path=" line inside a "[Trash Info]" section is taken, percent-decoded to raw
    // bytes; any later one and those of other sections are ignored.
    for (const QByteArray& line : record.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            inSection = trimmed == "[Trash Info]";
        else if (inSection && trimmed.startsWith("Path=") && original.isEmpty())
            original = QByteArray::fromPercentEncoding(trimmed.mid(5));
    }
    // A NUL would cut the path short in the system calls below.
    if (original.isEmpty() || original.contains('\0'))
        return failed(trashed, QStringLiteral("the trash's record does not say where it came from"));
    // A volume's trash records paths relative to the volume's top folder.
    if (!original.startsWith('/')) {
        QByteArray top;
        // A trash named ".Trash-…" sits in the volume's top folder, and one inside ".Trash" sits a
        // level lower: "/media/card/.Trash/x" gives the top "/media/card".
        if (baseName(trash).startsWith(".Trash-"))
            top = parentPath(trash);
        else if (baseName(parentPath(trash)) == ".Trash")
            top = parentPath(parentPath(trash));
        else
            return failed(trashed, QStringLiteral("the trash's record does not say where it came from"));
        // A top of "/" adds nothing before the slash, so the path does not begin with "//".
        original = (top == "/" ? QByteArray() : top) + "/" + original;
    }
    // Only ".." parts are refused; "." and empty parts pass.
    for (const QByteArray& part : original.split('/')) {
        if (part == "..")
            return failed(trashed, QStringLiteral("the trash's record names an unsafe place"));
    }

    // restoredPath is set before anything can fail, so the caller gets the target whatever the
    // outcome.
    RestoreResult r;
    r.restoredPath = original;
    if (!makeFolders(parentPath(original))) {
        // errno is saved at once, since building the message may change it.
        const int error = errno;
        r.error = failed(trashed, QStringLiteral("its folder cannot be made again: %1").arg(systemError(error))).error;
        return r;
    }
    if (!kpv::renameWithoutReplacing(trashed, original)) {
        const int error = errno;
        // ENOTEMPTY is what a folder gives when a non-empty folder stands at its name.
        if (error == EEXIST || error == ENOTEMPTY) {
            r.occupied = true;
            r.error = QStringLiteral("\"%1\" is taken by another file now").arg(displayFileName(decodeFileName(original)));
        } else {
            const QString locked = folderRefusalText(decodeFileName(parentPath(original)), error);
            // A move across volumes is named first, then a read-only or forbidden folder, then the
            // system's own text.
            r.error = failed(trashed, error == EXDEV        ? QStringLiteral("its folder is on another volume now")
                                      : !locked.isEmpty() ? locked
                                                          : systemError(error))
                          .error;
        }
        return r;
    }
    ::unlink(recordPath.constData());
    // The record is removed only after the file is back, so a failed rename leaves the trash entry
    // as it was.
    r.ok = true;
    return r;
}

} // namespace kpv
