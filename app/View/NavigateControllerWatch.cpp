// Following other programs' changes: the folders of the list and the file shown are watched, and
// what changed there is brought into the list, the bins and the grid.

#include "View/NavigateController.h"
#include "View/LMImageViewModel.h"

#include "Model/LMAppServices.h"
#include "Model/MainConfig.h"
#include "foundation/FileNames.h"
#include "foundation/FolderWatcher.h"
#include "foundation/Timer.h"
#include "imageio/FileAccess.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Folders of one list that are watched at most; the system's watches are shared by all programs.
constexpr qsizetype kMaxWatchedFolders = 512;
// How long the photo shown that left its folder waits for its arrival under a new name, in seconds.
constexpr double kWaitForRenamedArrival = 1.0;

// The same file or folder, whatever became of its contents and dates since.
bool sameFile(const kpv::FileIdentity &a, const kpv::FileIdentity &b)
{
    return a.isValid() && b.isValid() && a.device == b.device && a.inode == b.inode;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Whether the file at `path` lies right in `folder`, or in one of `folders` (the path's folder
// taken from it in place: this is asked of every photo of the list at each change).
QStringView folderIn(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringView(u"/") : QStringView(path).left(slash);
}

bool inFolder(const QString &path, const QString &folder) { return folderIn(path) == folder; }

// The names `folder` lists, by their bytes as spelt there.
QSet<QByteArray> namesListedIn(const QString &folder)
{
    QSet<QByteArray> names;
    if (DIR *dir = ::opendir(kpv::encodeFileName(folder).constData())) {
        while (const dirent *entry = ::readdir(dir))
            names.insert(QByteArray(entry->d_name));
        ::closedir(dir);
    }
    return names;
}

bool inOneOf(const QString &path, const QStringList &folders)
{
    const QStringView folder = folderIn(path);
    return std::any_of(folders.begin(), folders.end(), [folder](const QString &f) { return folder == f; });
}

} // namespace

bool NavigateController::refreshTreeFolders()
{
    QSet<QString> found;
    QStringList pending;
    for (const QString &tree : std::as_const(m_watchedTrees)) {
        if (kpv::pathStatus(tree).isDirectory)
            pending << tree;
    }
    // Read by the names' bytes, as the folders' photos are. Hidden folders are left out, as the
    // folder search leaves them out; links are not followed, so a link back up the tree cannot
    // make it endless.
    while (!pending.isEmpty() && found.size() < kMaxWatchedFolders) {
        const QString folder = pending.takeFirst();
        if (found.contains(folder))
            continue;
        found.insert(folder);
        DIR *dir = ::opendir(kpv::encodeFileName(folder).constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const QByteArray path = kpv::encodeFileName(folder) + '/' + QByteArray(entry->d_name);
            struct stat st;
            if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                pending << kpv::decodeFileName(path);
        }
        ::closedir(dir);
    }
    if (found == m_treeFolders)
        return false;
    m_treeFolders = std::move(found);
    return true;
}

void NavigateController::updateWatchedFolders()
{
    // The opened trees' folders first: a folder without photos yet must still be watched.
    QSet<QString> folders = m_treeFolders;
    // The photos of one folder stand together in the list (by name, at least): each folder is
    // taken once per run of its photos.
    QStringView last;
    for (const LMPathString &path : m_navSortFileInfoList ? m_navSortFileInfoList->sortedFilePaths() : QList<LMPathString>()) {
        const QStringView folder = folderIn(path.path());
        if (folder == last)
            continue;
        last = folder;
        folders.insert(folder.toString());
        if (folders.size() >= kMaxWatchedFolders)
            break;
    }
    m_watchedFolders = QStringList(folders.begin(), folders.end());
    std::sort(m_watchedFolders.begin(), m_watchedFolders.end());
    for (auto it = m_folderListings.begin(); it != m_folderListings.end();)
        it = folders.contains(it.key()) ? std::next(it) : m_folderListings.erase(it);
    updateWatchedFile();
}

void NavigateController::noteCurFolder()
{
    const QString folder = m_curFilePath.isEmpty() ? QString() : folderOf(m_curFilePath.path());
    if (folder == m_curFolderPath && (m_curFolderIdentity.isValid() || folder.isEmpty()))
        return;
    m_curFolderPath = folder;
    m_curFolderIdentity = folder.isEmpty() ? kpv::FileIdentity() : kpv::fileIdentity(folder);
}

QString NavigateController::movedCurFolder() const
{
    if (!m_curFolderIdentity.isValid() || kpv::pathStatus(m_curFolderPath).isDirectory)
        return {};
    // Looked for beside its old name, as a rename leaves it; moved elsewhere, it is gone.
    const QString parent = folderOf(m_curFolderPath);
    DIR *dir = ::opendir(kpv::encodeFileName(parent).constData());
    if (!dir)
        return {};
    QString found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN))
            continue;
        const QString path = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + kpv::decodeFileName(name);
        if (sameFile(kpv::fileIdentity(path), m_curFolderIdentity) && kpv::pathStatus(path).isDirectory) {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    // A folder made where one was removed may get its number: it is the same folder only when the
    // photo shown is in it, the same file.
    const LMNavFileInfoPtr cur = m_cacheFileInfos.value(m_curFilePath);
    const LMFileImgBaseInfoPtr base = cur ? cur->imgBaseInfo() : nullptr;
    if (!found.isEmpty() && base && base->fileIdentity().isValid() &&
        !sameFile(kpv::fileIdentity(found + QLatin1Char('/') + LMPathString::lastPathComponent(m_curFilePath.path())),
                  base->fileIdentity()))
        found.clear();
    return found;
}

void NavigateController::followMovedFolder(const QString &from, const QString &to)
{
    const auto moved = [&from, &to](const QString &path) {
        if (path == from)
            return to;
        return path.startsWith(from + QLatin1Char('/')) ? to + path.mid(from.size()) : QString();
    };
    for (QString &tree : m_watchedTrees)
        if (const QString now = moved(tree); !now.isEmpty())
            tree = now;
    refreshTreeFolders();
    QVariantMap info;
    for (const LMPathString &path : filePaths())
        if (const QString now = moved(path.path()); !now.isEmpty())
            info.insert(path.path(), QVariant::fromValue(LMPathString(now, false)));
    // The photos keep their places under the folder's new name, as photos renamed one by one do.
    if (!info.isEmpty())
        postNotification(NavFilesBatchRenamedNotification, info);
    updateWatchedFolders();
}

void NavigateController::updateWatchedFile()
{
    noteCurFolder();
    if (!m_folderWatcher) {
        m_folderWatcher = std::make_unique<kpv::FolderWatcher>(
            kpv::FolderWatcher::ChangesHandler([this](const kpv::FolderWatcher::Changes &changes) { watchedPathsChanged(changes); }));
    }
    m_folderWatcher->watch(m_watchedFolders, m_curFilePath.isEmpty() ? QStringList() : QStringList{m_curFilePath.path()});
}

void NavigateController::watchedPathsChanged(const kpv::FolderWatcher::Changes &changes)
{
    if (!m_navSortFileInfoList)
        return;
    // The folder of the photo shown was moved or renamed: the list follows it, and the folder is
    // then looked through at its new place for what else changed.
    if (const QString from = m_curFolderPath, to = movedCurFolder(); !to.isEmpty()) {
        followMovedFolder(from, to);
        if (m_curFolderPath == to) {
            kpv::FolderWatcher::Changes whole;
            whole.folders = {to};
            watchedPathsChanged(whole);
        }
        return;
    }
    LMAppServices *services = LMAppServices::shared();
    QSet<QString> extensions;
    for (const QString &extension : services ? services->allowedFileExtensions() : QStringList())
        extensions.insert(extension.toLower());
    const QList<LMPathString> listed = filePaths();
    // The photos that joined in this report, beside those listed already.
    QSet<QString> addedPaths;
    QSet<QString> modified(changes.files.begin(), changes.files.end());
    QList<LMPathString> gone, added;
    // The folders to look through whole; in the others only the names the watch gave are looked
    // at, so that a photo added beside thousands costs a look at that photo alone.
    QStringList changed;
    for (const QString &folder : changes.folders)
        if (!changes.names.contains(folder))
            changed << folder;
    // A sub-folder made or removed in an opened tree: looked through as a changed folder, so the
    // photos it came with join the list (those copied in before its watch began too) and those
    // it took away leave it; then the watch follows the tree as it is now. Only a folder looked
    // through whole can have had one come or go.
    const QSet<QString> before = m_treeFolders;
    const bool treeChanged = !m_watchedTrees.isEmpty() && !changed.isEmpty() && refreshTreeFolders();
    if (treeChanged) {
        for (const QString &folder : std::as_const(m_treeFolders))
            if (!before.contains(folder) && !changed.contains(folder))
                changed << folder;
        for (const QString &folder : before)
            if (!m_treeFolders.contains(folder) && !changed.contains(folder))
                changed << folder;
    }
    QStringList unreadable;
    for (const QString &folder : std::as_const(changed)) {
        // The photos in the folder now, named as the list names them (hidden files left out, as
        // the folder search leaves them out). A folder whose rights were taken away is not an
        // emptied one: what it holds is unknown until they come back (a change the watch hears
        // too), and its photos stay listed, with the pictures read of them.
        WatchedFolderLook &look = m_folderListings[folder];
        const NavFolderListing::Outcome outcome = look.listing.read(folder, extensions);
        m_namesLookedAt += std::size_t(look.listing.namesRead());
        if (outcome == NavFolderListing::Outcome::Unreadable) {
            unreadable << folder;
            continue;
        }
        // A file saved by writing a new one and renaming it over the old shows as a folder change.
        if (!m_curFilePath.isEmpty() && folderOf(m_curFilePath.path()) == folder)
            modified.insert(m_curFilePath.path());
        // Its names as they were, and the list as when they were last compared: no photo came or
        // went since.
        if (!look.listing.namesChanged() && look.comparedWith == listed)
            continue;
        look.comparedWith = listed;
        const QSet<QString> &present = look.listing.photos();
        QSet<QString> inList;
        const bool oneFolder = m_watchedFolders.size() == 1;
        for (const LMPathString &path : listed) {
            if (!oneFolder && !inFolder(path.path(), folder))
                continue;
            inList.insert(path.path());
            if (!present.contains(path.path()) && !kpv::pathStatus(path.path()).exists)
                gone << path;
        }
        if (m_addFilesFromWatchedFolders) {
            // A link's photo may lie in another folder of the list.
            for (const QString &path : std::as_const(present))
                if (!addedPaths.contains(path) && !m_navSortFileInfoList->contains(LMPathString(path, false))) {
                    addedPaths.insert(path);
                    added << LMPathString(path, false);
                }
        }
    }
    // A photo that cannot be looked at is not known to have changed: its date and the pictures
    // read of it stay until the rights come back, rather than each showing as one that cannot be.
    for (const QString &folder : std::as_const(unreadable))
        changed.removeAll(folder);
    QSet<QString> named;
    for (auto it = changes.names.cbegin(); it != changes.names.cend(); ++it)
        lookAtChangedNames(it.key(), it.value(), extensions, addedPaths, named, gone, added);
    if (!m_curFilePath.isEmpty() && named.contains(m_curFilePath.path()))
        modified.insert(m_curFilePath.path());
    // A photo another program renamed is the same photo under a new name (the same file, size and
    // time): it keeps its place in the list and, when it is the one shown, stays shown under its
    // new name, rather than leaving the list and coming back as another photo further on.
    // The photo shown that left in an earlier change is still looked for among those that came.
    if (!m_curFileLeftPath.isEmpty() && !gone.contains(m_curFileLeftPath) && listed.contains(m_curFileLeftPath) &&
        !kpv::pathStatus(m_curFileLeftPath.path()).exists)
        gone << m_curFileLeftPath;
    QHash<LMPathString, LMPathString> renamed;
    for (qsizetype i = gone.size() - 1; i >= 0 && !added.isEmpty(); --i) {
        const LMNavFileInfoPtr cached = m_cacheFileInfos.value(gone[i]);
        const LMFileImgBaseInfoPtr base = cached ? cached->imgBaseInfo() : nullptr;
        if (!base || !base->fileIdentity().isValid())
            continue;
        for (qsizetype j = 0; j < added.size(); ++j) {
            if (kpv::fileIdentity(added[j].path()) != base->fileIdentity())
                continue;
            renamed.insert(gone[i], added[j]);
            gone.removeAt(i);
            added.removeAt(j);
            break;
        }
    }
    // The photo shown left without an arrival of its own: a rename whose arrival comes next keeps
    // it shown under its new name, with any turn not yet saved; a photo really removed leaves the
    // list once the moment is over, as any other.
    if (const LMNavFileInfoPtr cur = m_cacheFileInfos.value(m_curFilePath);
        gone.contains(m_curFilePath) && cur && cur->imgBaseInfo() && cur->imgBaseInfo()->fileIdentity().isValid()) {
        gone.removeAll(m_curFilePath);
        if (m_curFileLeftPath != m_curFilePath || !m_curFileLeftTimer) {
            endWaitForCurFileLeft();
            m_curFileLeftPath = m_curFilePath;
            m_curFileLeftTimer = kpv::Timer::scheduled(kWaitForRenamedArrival, false,
                                                       [this](kpv::Timer &) { endWaitForCurFileLeft(true); });
        }
        m_curFileLeftWithOthers = m_curFileLeftWithOthers || !gone.isEmpty();
    } else if (gone.contains(m_curFilePath) && hasUnsavedTurn()) {
        // Gone with a turn not yet saved, and nothing to know it again by: it stays shown all the
        // same (see endWaitForCurFileLeft).
        gone.removeAll(m_curFilePath);
        endWaitForCurFileLeft();
        m_curFileLeftPath = m_curFilePath;
    } else {
        // Found under its new name, back under its old one, or no longer the one shown (then it
        // leaves with the others that are gone).
        endWaitForCurFileLeft();
    }
    if (!renamed.isEmpty()) {
        QVariantMap info;
        for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
            info.insert(it.key().path(), QVariant::fromValue(it.value()));
        postNotification(NavFilesBatchRenamedNotification, info);
    }
    // Gone from the list (and so from the bins and the grid, which follow it); a favourite of a
    // file that vanished stays a favourite, shown as missing, as it was before.
    if (!gone.isEmpty())
        dropPhotosGoneUnderUs(gone);
    MainConfig *c = config();
    const int64_t sortType = c ? c->sortByType() : int64_t(NavSortByName);
    if (!added.isEmpty() && m_navSortFileInfoList) {
        std::sort(added.begin(), added.end());
        m_navSortFileInfoList->appendFilePaths(added, int(sortType));
        const qsizetype index = m_navSortFileInfoList->sortedFilePaths().indexOf(m_curFilePath);
        navCurFileToIndexByFileListChanged(std::max<qsizetype>(0, index));
    } else if (treeChanged) {
        updateWatchedFolders();
    }
    const int64_t mode = m_host ? m_host->showMode() : 0;
    // In date order, a photo written since its date was read takes its new place, as a renamed
    // one does: at once in the viewer and the grid, otherwise once the viewer shows again.
    const auto written = [&changed, &modified, &named](const LMPathString &path) {
        return named.contains(path.path()) || modified.contains(path.path()) || inOneOf(path.path(), changed);
    };
    bool datesChanged = false;
    if (!changed.isEmpty()) {
        datesChanged = m_navSortFileInfoList->refreshModificationDates(written);
    } else {
        // Only the files named: each looked up, rather than every file of the list asked.
        QList<LMPathString> paths;
        for (const QString &path : std::as_const(named))
            paths << LMPathString(path, false);
        for (const QString &path : std::as_const(modified))
            paths << LMPathString(path, false);
        datesChanged = m_navSortFileInfoList->refreshModificationDates(paths);
    }
    if (datesChanged &&
        (sortType & ~int64_t(NavSortDescending)) == NavSortByDate) {
        m_needReorderFilePaths = true;
        if (mode == NavShowModeView || mode == NavShowModeThumbnail)
            sortFiles(sortType, true);
    }
    // The other photos of the changed folders that were read: each one changed since is read
    // again, never shown as it was.
    // Those near the current one are read again now, so that the bins show them as they are.
    const QList<LMPathString> cached = m_cacheFileInfos.keys();
    bool forgotten = false;
    for (const LMPathString &path : cached) {
        if (path != m_curFilePath && (named.contains(path.path()) || inOneOf(path.path(), changed)))
            forgotten = forgetRecordIfFileChanged(path) || forgotten;
    }
    if (forgotten && (mode == NavShowModeView || mode == NavShowModeMiniImage) && !m_autoNavTimer)
        submitCacheOperation(true, false);
    for (const QString &file : std::as_const(modified)) {
        if (file != m_curFilePath.path() || !kpv::pathStatus(file).exists)
            continue;
        // The viewer reads the file again first, so that the bins and the grid, told next, take
        // their pictures from the new reading rather than from the old one.
        // A turn not yet saved stays on the picture it was made on, and the picture with it: the
        // step that saves the turn then finds the file changed and asks, never writing over what
        // the other program saved. The file as it is now shows once the turn is let go.
        if (const LMImageViewModel *view = currentView(); view && view->angleRotate().isRotatedOrFlipped())
            continue;
        // A change in its folder is no sign that it changed (a log written beside it): told only
        // when it is no longer the file that was read, or was never read.
        if (const LMNavFileInfoPtr info = m_cacheFileInfos.value(m_curFilePath);
            info && info->imgBaseInfo() && !info->fileModified() && !info->fileChangedSinceRead())
            continue;
        const LMPathString path = m_curFilePath;
        didFileModified(path);
        postNotification("fileModified", {{QStringLiteral("filePath"), QVariant::fromValue(path)}});
    }
}

void NavigateController::lookAtChangedNames(const QString &folder, const QSet<QString> &names,
                                            const QSet<QString> &extensions, QSet<QString> &addedPaths,
                                            QSet<QString> &named, QList<LMPathString> &gone, QList<LMPathString> &added)
{
    // What the folder held when last read whole no longer holds; it is read again whole only
    // when the watch cannot tell what changed.
    m_folderListings.remove(folder);
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    // A volume that does not tell letter case apart (a memory card) finds a name under any
    // spelling: after img1.jpg became IMG1.jpg, the old spelling still "exists". Where a name has
    // another spelling among the changed names or the list's, the folder is asked how it spells
    // it (read once, and only then).
    QHash<QString, int> spellings;
    for (const QString &name : names)
        ++spellings[name.toCaseFolded()];
    std::optional<QSet<QString>> listFolded;
    std::optional<QSet<QByteArray>> listed;
    const auto spelt = [&](const QString &name) {
        if (!listed)
            listed = namesListedIn(folder);
        return listed->contains(kpv::encodeFileName(name));
    };
    for (const QString &name : names) {
        ++m_namesLookedAt;
        const QString path = prefix + name;
        named.insert(path);
        const kpv::PathStatus status = kpv::pathStatus(path);
        const bool otherSpelling = spellings.value(name.toCaseFolded()) > 1;
        if (m_navSortFileInfoList->contains(LMPathString(path, false))) {
            // Written over, replaced by something that is no picture, or renamed to another
            // spelling: read again below.
            if (!status.exists || (otherSpelling && !spelt(name)))
                gone << LMPathString(path, false);
            continue;
        }
        // New here: a photo joins the list as the folder search would have found it (hidden
        // files left out, a link listed as the photo it leads to).
        if (!m_addFilesFromWatchedFolders || !status.isRegularFile || name.startsWith(QLatin1Char('.')))
            continue;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || !extensions.contains(name.mid(dot + 1).toLower()))
            continue;
        struct stat st {};
        const bool link = ::lstat(kpv::encodeFileName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
        const QString photo = link ? kpv::canonicalFileName(path) : path;
        if (photo.isEmpty() || addedPaths.contains(photo) || m_navSortFileInfoList->contains(LMPathString(photo, false)))
            continue;
        if (!link) {
            if (!listFolded) {
                listFolded.emplace();
                for (const LMPathString &p : m_navSortFileInfoList->sortedFilePaths())
                    if (inFolder(p.path(), folder))
                        listFolded->insert(p.path().toCaseFolded());
            }
            if ((otherSpelling || listFolded->contains(path.toCaseFolded())) && !spelt(name))
                continue;
        }
        addedPaths.insert(photo);
        named.insert(photo);
        added << LMPathString(photo, false);
    }
}

void NavigateController::endWaitForCurFileLeft(bool expired)
{
    const LMPathString left = std::exchange(m_curFileLeftPath, LMPathString());
    const bool withOthers = std::exchange(m_curFileLeftWithOthers, false);
    if (const std::shared_ptr<kpv::Timer> timer = std::exchange(m_curFileLeftTimer, nullptr))
        timer->invalidate();
    if (!expired || left.isEmpty() || !filePaths().contains(left) || kpv::pathStatus(left.path()).exists)
        return;
    // Nothing came with its identity: it was moved away or removed. Shown with a turn not yet
    // saved, it stays shown with its turn, its picture still at hand: leaving it asks, as for any
    // turn that cannot go into its file, and the user may keep the turn in a new file. It is still
    // looked for under a new name meanwhile, and leaves the list once the user has left it.
    if (left == m_curFilePath && hasUnsavedTurn()) {
        m_curFileLeftPath = left;
        m_curFileLeftWithOthers = withOthers;
        return;
    }
    dropPhotosGoneUnderUs({left}, withOthers);
}

void NavigateController::dropPhotosGoneUnderUs(const QList<LMPathString> &gone, bool withOthers)
{
    const qsizetype before = fileCount();
    // The folder of the photo shown as it was known: a card taken out leaves its mount point
    // behind, an empty folder of another volume under the same name.
    const QString folder = m_curFolderPath.isEmpty() && !gone.isEmpty() ? folderOf(gone.first().path()) : m_curFolderPath;
    const kpv::FileIdentity identity = m_curFolderIdentity;
    // Told where the window falls to its empty state; the slideshow, the favourites and the crop
    // tell of the photos they lose in their own way.
    const int64_t mode = m_host ? m_host->showMode() : 0;
    const bool shownEmptied = mode == NavShowModeView || mode == NavShowModeThumbnail || mode == NavShowModeMiniImage;
    // A show that ended for want of every photo said so, and the window came back to them only
    // after: its alert is still up when the viewer hears they are gone.
    bool told = !gone.isEmpty();
    for (const LMPathString &path : gone)
        told = m_toldMissing.remove(path.path()) && told;
    const LMPathString shown = m_curFilePath;
    didFilesDeleted(gone);
    if (before == 0 || !m_host || !shownEmptied || told)
        return;
    if (fileCount() > 0) {
        // The photo the user looked at gave way to another without a word: the status line says
        // why, for a moment, over the one that came in its place.
        if (gone.contains(shown) && mode != NavShowModeThumbnail) {
            m_host->updateStatusInfo(m_host->localizedString(QStringLiteral("IDS_ShownPhotoGone_Fmt"))
                                         .arg(kpv::elidedInTheMiddle(
                                             kpv::displayFileName(LMPathString::lastPathComponent(shown.path())), 24, 24)),
                                     false, 0);
            m_reachTopOrBottomInfoShowed = true;
            updatePreviewStatusShowProxyAutoHideInterval(false);
            m_host->showPreviewStatus(true, true);
        }
        return;
    }
    if (folder.isEmpty())
        return;
    const kpv::FileIdentity now = kpv::fileIdentity(folder);
    const bool folderGone = !kpv::pathStatus(folder).isDirectory || (identity.isValid() && !sameFile(now, identity));
    QString message;
    QString informative;
    if (folderGone) {
        message = m_host->localizedString(QStringLiteral("IDS_FolderNoLongerThere_Fmt")).arg(kpv::displayFileName(folder));
        informative = m_host->localizedString(QStringLiteral("IDS_FolderNoLongerThereInfo"));
    } else if (gone.size() == 1 && !withOthers) {
        message = m_host->localizedString(QStringLiteral("IDS_PhotoNoLongerThere_Fmt"))
                      .arg(kpv::displayFileName(LMPathString::lastPathComponent(gone.first().path())));
        informative = m_host->localizedString(QStringLiteral("IDS_PhotoNoLongerThereInfo"));
    } else {
        message = m_host->localizedString(QStringLiteral("IDS_PhotosNoLongerThere_Fmt")).arg(kpv::displayFileName(folder));
        informative = m_host->localizedString(QStringLiteral("IDS_PhotosNoLongerThereInfo"));
    }
    m_host->beginAlertSheet(message, m_host->localizedString(QStringLiteral("IDS_OK")), QString(), QString(),
                            informative, nullptr);
}

void NavigateController::photosToldMissing(const QList<LMPathString> &paths)
{
    m_toldMissing.clear(); // told of an earlier show: those photos came back or left long ago
    for (const LMPathString &path : paths)
        m_toldMissing.insert(path.path());
}

bool NavigateController::hasUnsavedTurn() const
{
    const LMImageViewModel *view = currentView();
    return view && view->angleRotate().isRotatedOrFlipped();
}

bool NavigateController::shownTurnedSideways() const
{
    // Nearer to a quarter or three quarters than to none or a half: also half-way through a turn.
    const LMImageViewModel *view = currentView();
    const double degrees = view ? LMImageRotateAngle::normalizeDegrees(view->angleRotate().angleRotate()) : 0;
    return (degrees > 45 && degrees < 135) || (degrees > 225 && degrees < 315);
}

LMImageRotateAngle NavigateController::shownViewAngle() const
{
    const LMImageViewModel *view = currentView();
    return view ? view->angleRotate().normalizeAngle() : LMImageRotateAngle();
}

void NavigateController::dropShownPhotoThatLeftSoon()
{
    // On the next turn of the loop: the step under way lands first, so that the list shrinks
    // under the photo the user went to.
    if (!m_curFileLeftPath.isEmpty() && !m_curFileLeftTimer)
        m_curFileLeftTimer = kpv::Timer::scheduled(0, false, [this](kpv::Timer &) { endWaitForCurFileLeft(true); });
}

bool NavigateController::forgetRecordIfFileChanged(const LMPathString &path)
{
    const LMNavFileInfoPtr cached = fileInfoByPath(path);
    if (!cached || !cached->fileChangedSinceRead())
        return false;
    m_cacheFileInfos.remove(path);
    m_operationMasks.remove(path);
    postNotification("fileModified", {{QStringLiteral("filePath"), QVariant::fromValue(path)}});
    return true;
}
