#include "Edit/BatchRenameWorker.h"

#include "Edit/EditFileTools.h"
#include "Model/LMPathTools.h"

#include "foundation/FileNames.h"
#include "foundation/FileReplace.h"
#include "foundation/Operation.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool cancelled(const kpv::Operation *op) { return op && op->isCancelled(); }

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Names a folder full of numbered files could make the search run long; past this many taken
// numbers for one file the file counts as failed.
constexpr int kMaxSkippedNumbers = 1000000;

// A folder by its path with every link on the way resolved, as the folder search names its photos.
QString resolvedFolder(const QString &folder)
{
    char buffer[PATH_MAX];
    if (::realpath(kpv::encodeFileName(folder).constData(), buffer))
        return kpv::decodeFileName(QByteArray(buffer));
    return QDir::cleanPath(folder);
}

bool isInFolders(const QString &folder, const QStringList &folders, bool withSubFolders)
{
    for (const QString &shown : folders) {
        if (folder == shown)
            return true;
        if (withSubFolders && folder.startsWith(shown.endsWith(QLatin1Char('/')) ? shown : shown + QLatin1Char('/')))
            return true;
    }
    return false;
}

// For each photo of `wanted` (paths with every link resolved), the links in `folders` that lead to
// it, by path. Sub-folders are walked as the folder search walks them: when asked for, hidden ones
// left out, links to folders not followed. Names are read as bytes.
QHash<QString, QStringList> linksLeadingTo(const QSet<QString> &wanted, const QStringList &folders, bool withSubFolders,
                                           const kpv::Operation *operation)
{
    QHash<QString, QStringList> found;
    QList<QByteArray> pending;
    for (const QString &folder : folders)
        pending.append(kpv::encodeFileName(folder));
    QSet<QByteArray> walked;
    while (!pending.isEmpty() && !cancelled(operation)) {
        const QByteArray folder = pending.takeLast();
        if (walked.contains(folder))
            continue;
        walked.insert(folder);
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            continue;
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        while (const dirent *d = ::readdir(dir)) {
            if (d->d_name[0] == '.')
                continue;
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            const QByteArray path = prefix + d->d_name;
            if (type == DT_DIR && withSubFolders)
                pending.append(path);
            char target[PATH_MAX];
            if (type != DT_LNK || !::realpath(path.constData(), target))
                continue;
            const QString leadsTo = kpv::decodeFileName(QByteArray(target));
            if (wanted.contains(leadsTo))
                found[leadsTo].append(kpv::decodeFileName(path));
        }
        ::closedir(dir);
    }
    for (QStringList &links : found)
        links.sort();
    return found;
}

// The name a file of the list stands under while it is moved aside: its own with "-renaming" after
// the stem, which no file of the run is given (those end in a number), so the numbers run on
// without a gap where it stands.
QString asideName(const QString &fileName)
{
    const QString ext = EditFileTools::fileExtension(fileName);
    const QString stem = ext.isEmpty() ? fileName : fileName.left(fileName.size() - ext.size() - 1);
    return stem + QStringLiteral("-renaming") + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

// Whether the folder search lists a file of this name: its extension is one of `extensions`, or
// any name is when none are given.
bool isListedName(const QString &path, const QStringList &extensions)
{
    if (extensions.isEmpty())
        return true;
    const QString ext = EditFileTools::fileExtension(LMPathString::lastPathComponent(path));
    return !ext.isEmpty() && extensions.contains(ext, Qt::CaseInsensitive);
}

// Makes the link at `link` lead to `photo` again when it no longer does (the photo was renamed
// under it): a new link, relative where the old one was, takes its place. A link that another
// program removed or replaced by a file meanwhile is left alone. False when the link is still
// there and does not lead to the photo.
bool leadLinkTo(const QString &link, const QString &photo)
{
    const QByteArray path = kpv::encodeFileName(link);
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) && kpv::decodeFileName(QByteArray(resolved)) == photo)
        return true;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISLNK(st.st_mode))
        return true;
    char old[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), old, sizeof old);
    if (n <= 0 || n >= ssize_t(sizeof old))
        return false;
    const QString folder = LMPathString::stringByDeletingLastPathComponent(link);
    const QByteArray text = kpv::encodeFileName(old[0] == '/' ? photo : QDir(folder).relativeFilePath(photo));
    // Made beside it under a hidden name, then moved over it: the link is never missing meanwhile.
    const QByteArray stem = kpv::encodeFileName(folder) + "/.kpv-link-" + QByteArray::number(qint64(::getpid())) + '-';
    for (int i = 0; i < 100; ++i) {
        const QByteArray temp = stem + QByteArray::number(i);
        if (::symlink(text.constData(), temp.constData()) == 0) {
            if (::rename(temp.constData(), path.constData()) == 0)
                return true;
            ::unlink(temp.constData());
            return false;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A photo of the list with the names it is seen by, renamed one after the other: its own (when it
// lies in a folder shown, or no link there leads to it) and the links in the folders shown that
// lead to it and that the folder search lists. `links` holds every link there leading to it, those
// of other names too: each is made to lead to the photo again once the photo has its new name.
struct ShownPhoto {
    QString photo;
    qsizetype first = 0, end = 0;
    QStringList links;
};

// The folders shown, each by its path with every link on the way resolved.
QStringList resolvedFolders(const BatchRenameShownFolders &shown)
{
    QStringList folders;
    for (const QString &folder : shown.folders)
        folders.append(resolvedFolder(folder));
    return folders;
}

// `folders`: those of `shown`, resolved (resolvedFolders).
QList<ShownPhoto> photosAsShown(const QList<LMPathString> &sources, const BatchRenameShownFolders &shown,
                                const QStringList &folders, const kpv::Operation *operation, QList<LMPathString> *names)
{
    QSet<QString> wanted;
    if (!folders.isEmpty()) {
        for (const LMPathString &path : sources)
            if (!path.isEmpty())
                wanted.insert(path.path());
    }
    const QHash<QString, QStringList> links = wanted.isEmpty()
                                                  ? QHash<QString, QStringList>()
                                                  : linksLeadingTo(wanted, folders, shown.withSubFolders, operation);
    QList<ShownPhoto> photos;
    QSet<LMPathString> named;
    auto add = [&](const LMPathString &name) {
        if (!name.isEmpty() && named.contains(name))
            return;
        named.insert(name);
        names->append(name);
    };
    for (const LMPathString &path : sources) {
        ShownPhoto photo;
        photo.photo = path.path();
        photo.first = names->size();
        photo.links = links.value(photo.photo);
        QStringList seenLinks;
        for (const QString &link : std::as_const(photo.links))
            if (isListedName(link, shown.extensions))
                seenLinks.append(link);
        if (seenLinks.isEmpty() || path.isEmpty() ||
            isInFolders(path.parentDirectory().path(), folders, shown.withSubFolders))
            add(path);
        for (const QString &link : std::as_const(seenLinks))
            add(LMPathString(link, false));
        photo.end = names->size();
        photos.append(photo);
    }
    return photos;
}
} // namespace

QString BatchRenameWorker::trimmedNameBase(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

bool BatchRenameWorker::isUsableNameBase(const QString &base)
{
    return !base.isEmpty() && !base.startsWith(QLatin1Char('.')) && !base.contains(QLatin1Char('/')) &&
           !base.contains(QChar(0));
}

QString BatchRenameWorker::newFileName(const QString &oldFileName, const QString &nameBase, qint64 number)
{
    const QString ext = EditFileTools::fileExtension(oldFileName);
    QString name = nameBase + QString::number(number);
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    return name;
}

QString BatchRenameWorker::firstShownFilePath(const LMPathString &photo, const ShownFolders &shown,
                                              const kpv::Operation *operation)
{
    QList<LMPathString> names;
    // Only a photo outside the folders shown is renamed by another name first.
    if (!isRenamedByOwnNameFirst(photo, shown))
        photosAsShown({photo}, shown, resolvedFolders(shown), operation, &names);
    return names.value(0, photo).path();
}

qint64 BatchRenameWorker::firstNumberFor(const LMPathString &first, const QString &nameBase,
                                         const QList<LMPathString> &list)
{
    const QString base = trimmedNameBase(nameBase);
    if (first.isEmpty() || !isUsableNameBase(base))
        return 1;
    // Names told apart without case, as the run finds a holder on a card that does not tell them apart.
    QSet<QString> listed;
    for (const LMPathString &name : list)
        listed.insert(name.path().toCaseFolded());
    const QDir folder(first.parentDirectory().path());
    const QString oldName = LMPathString::lastPathComponent(first.path());
    for (qint64 n = 1; n <= kMaxSkippedNumbers; ++n) {
        const QString P = folder.filePath(newFileName(oldName, base, n));
        if (P == first.path() || listed.contains(P.toCaseFolded()) || !kpv::nameTaken(P))
            return n;
    }
    return 1;
}

bool BatchRenameWorker::isRenamedByOwnNameFirst(const LMPathString &photo, const ShownFolders &shown)
{
    return shown.folders.isEmpty() || photo.isEmpty() ||
           isInFolders(photo.parentDirectory().path(), resolvedFolders(shown), shown.withSubFolders);
}

int BatchRenameWorker::renameFilesOnThread(const QList<LMPathString> &sources, const QString &nameBaseText,
                                           RenameMap *outRenamed, QList<LMPathString> *outFailed,
                                           const kpv::Operation *operation, const ProgressBlock &progress,
                                           QStringList *outFailureReasons, const ShownFolders &shown,
                                           qsizetype *outNameCount)
{
    const QString base = trimmedNameBase(nameBaseText);
    // The names renamed, photo by photo: the list's, and the links the folders shown show them
    // through. A photo outside those folders keeps its name when a link there leads to it.
    QList<LMPathString> names;
    QList<ShownPhoto> photos;
    if (!shown.folders.isEmpty() && isUsableNameBase(base)) {
        photos = photosAsShown(sources, shown, resolvedFolders(shown), operation, &names);
    } else {
        names = sources;
        for (qsizetype k = 0; k < sources.size(); ++k)
            photos.append(ShownPhoto{sources[k].path(), k, k + 1, {}});
    }
    QSet<LMPathString> pending(names.begin(), names.end());
    // The names of the list by their letters without case: a card that does not tell case apart
    // (FAT, exFAT) finds "IMG_1.jpg" taken by "img_1.jpg".
    QHash<QString, LMPathString> byFoldedName;
    for (const LMPathString &name : std::as_const(names))
        byFoldedName.insert(name.path().toCaseFolded(), name);
    RenameMap renamed;
    QList<LMPathString> failed;
    QStringList reasons;
    auto fail = [&](const LMPathString &path, const QString &why) {
        failed.append(path);
        reasons.append(why);
    };
    RenameMap movedAside;
    // Every rename made, in order: the file it belongs to, where it was, where it went.
    struct Step {
        LMPathString original, from, to;
    };
    std::vector<Step> done;
    // A cancel that comes once every file is done leaves nothing undone: the run counts as finished.
    bool stoppedEarly = false;
    // Links the photo was renamed under lead to its new name; one that cannot be made to is told.
    auto mendLinks = [&](const ShownPhoto &photo) {
        const LMPathString own(photo.photo, false);
        const QString now = renamed.value(own, own).path();
        for (const QString &link : photo.links) {
            const LMPathString name(link, false);
            if (!leadLinkTo(renamed.value(name, name).path(), now) && !failed.contains(name))
                fail(name, QStringLiteral("it no longer leads to its photo, now called %1")
                               .arg(kpv::displayFileName(LMPathString::lastPathComponent(now))));
        }
    };
    // The names done so far, and the photos: a photo is done with its last name.
    qsizetype i = 0;
    qsizetype unit = 0;
    auto settle = [&] {
        while (unit < photos.size() && photos[unit].end <= i) {
            mendLinks(photos[unit]);
            ++unit;
            if (progress)
                progress(unit);
        }
    };
    auto nameDone = [&] {
        ++i;
        settle();
    };

    if (!isUsableNameBase(base)) {
        for (const LMPathString &path : sources)
            fail(path, QStringLiteral("the name cannot be used for a file"));
    } else if (cancelled(operation)) {
        stoppedEarly = true;
    } else {
        qint64 n = 1;
        settle();
        while (i < names.size()) {
            // A photo's names go together: a cancel is heard before its first one.
            if (i == photos[unit].first && cancelled(operation)) {
                stoppedEarly = true;
                break;
            }
            const LMPathString &S = names[i];
            pending.remove(S);
            const QString folder = S.parentDirectory().path();
            const QString oldName = LMPathString::lastPathComponent(S.path());
            int skipped = 0;
            for (;;) {
                const QString newName = newFileName(oldName, base, n);
                const LMPathString P(QDir(folder).filePath(newName), false);
                if (P == S) {
                    // Already bears its name.
                    ++n;
                    nameDone();
                    break;
                }
                if (movedAside.value(S) == P) {
                    // Moved aside earlier onto exactly the name it gets now.
                    movedAside.remove(S);
                    renamed.insert(S, P);
                    ++n;
                    nameDone();
                    break;
                }
                const LMPathString current = movedAside.contains(S) ? movedAside.value(S) : S;
                // Nothing standing at the new name is ever replaced, and the name is not looked
                // at first: the move itself finds out whether the name is free, so a file another
                // program makes there at any moment, even after the name was planned, is kept.
                if (kpv::renameWithoutReplacing(current.path(), P.path())) {
                    movedAside.remove(S);
                    renamed.insert(S, P);
                    done.push_back({S, current, P});
                } else if (const int err = errno; err == EEXIST || err == ENOTEMPTY) {
                    // The name is taken. A later file of the list holding it is moved out of the
                    // way and the move tried again; a file outside the list keeps its name, and
                    // this file takes the next number.
                    // Where case is not told apart, the holder may be this very file (its name
                    // differs only in case: it goes through a name aside) or a later file of the
                    // list whose name does.
                    const LMPathString Q = byFoldedName.value(P.path().toCaseFolded(), P);
                    const LMPathString holder = pending.contains(P)                                        ? P
                                                : current.path().compare(P.path(), Qt::CaseInsensitive) == 0 ? S
                                                                                                             : Q;
                    const bool inList = holder == S ? !movedAside.contains(S) : pending.contains(holder);
                    if (inList && !movedAside.contains(holder)) {
                        const QString T = LMPathTools::writableFilePathInDirectory(folder, asideName(newName));
                        if (!T.isEmpty() && kpv::renameWithoutReplacing(holder.path(), T)) {
                            movedAside.insert(holder, LMPathString(T, false));
                            renamed.insert(holder, LMPathString(T, false));
                            done.push_back({holder, holder, LMPathString(T, false)});
                            continue;
                        }
                    }
                    ++n;
                    if (++skipped > kMaxSkippedNumbers) {
                        fail(S, QStringLiteral("no free name was left in its folder"));
                        nameDone();
                        break;
                    }
                    continue;
                } else if (err == ENOENT && current != S) {
                    // Another program removed the file while it stood aside: there is nothing
                    // left to put back, and the renames made meanwhile stay as they are.
                    movedAside.remove(S);
                    renamed.remove(S);
                    fail(S, QStringLiteral("it was removed by another program while it stood under a temporary name"));
                } else {
                    // What the system said: a folder that refuses changes, a file gone meanwhile,
                    // a name the volume does not allow. A file still aside stays known to the
                    // rollback below.
                    const QString refused = kpv::refusedNameText(newName, err, kpv::pathStatus(current.path()).exists);
                    const QString locked = kpv::folderRefusalText(folder, err);
                    fail(S, !refused.isEmpty() ? refused
                            : !locked.isEmpty() ? locked
                                                : QString::fromLocal8Bit(std::strerror(err)));
                }
                ++n;
                nameDone();
                break;
            }
        }
    }
    // Stopped half-way, some files may still stand under the names they were moved aside to,
    // names nobody asked for. The renames are undone, last first, until none does.
    bool undone = false;
    while (!movedAside.isEmpty() && !done.empty()) {
        const Step step = done.back();
        done.pop_back();
        if (!kpv::renameWithoutReplacing(step.to.path(), step.from.path()))
            break;
        undone = true;
        if (step.from == step.original) {
            renamed.remove(step.original);
            movedAside.remove(step.original);
        } else {
            renamed.insert(step.original, step.from);
            movedAside.insert(step.original, step.from);
        }
    }
    // A photo put back under its old name takes its links with it.
    for (qsizetype k = 0; undone && k < unit; ++k)
        mendLinks(photos[k]);
    if (outNameCount)
        *outNameCount = names.size();
    if (outRenamed)
        *outRenamed = renamed;
    if (outFailed)
        *outFailed = failed;
    if (outFailureReasons)
        *outFailureReasons = reasons;
    return stoppedEarly ? kCancelled : kFinished;
}
