#include "Browse/FavoriteViewController.h"

#include "Browse/FavFileCopyProcessController.h"
#include "Browse/FavImageBrowserView.h"
#include "Kit/LMEventMonitorCenter.h"
#include "Kit/LMFadeShowProxy.h"
#include "Model/LMPathTools.h"
#include "Model/LMPerformSelectorWrapper.h"
#include "Model/LMPhotoLoader.h"
#include "Model/PublicObject.h"
#include "View/LMScreenColour.h"

#include "foundation/FileNames.h"
#include "foundation/FolderWatcher.h"
#include "foundation/NotificationCenter.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <dirent.h>
#include <iterator>
#include <unistd.h>

const char* const DidAddFilesToFavoriteNotification = "DidAddFilesToFavorite";
const char* const DidRemoveFilesFromFavoriteNotification = "DidRemoveFilesFromFavorite";

namespace {
QString key(const char* k)
{
    return QString::fromLatin1(k);
}

QList<LMPathString> pathListOf(const QVariant& v)
{
    if (v.canConvert<QList<LMPathString>>())
        return v.value<QList<LMPathString>>();
    QList<LMPathString> out;
    for (const QVariant& e : v.toList()) {
        if (e.canConvert<LMPathString>())
            out.append(e.value<LMPathString>());
        else if (!e.toString().isEmpty())
            out.append(LMPathString(e.toString(), false));
    }
    return out;
}

// The name beside `path` (in its folder) of the file with this identity; empty when none is.
QString fileBeside(const QString& path, const kpv::FileIdentity& id, int maxNames)
{
    const QString folder = path.left(path.lastIndexOf(u'/') + 1);
    DIR* dir = folder.isEmpty() ? nullptr : ::opendir(kpv::encodeFileName(folder).constData());
    if (!dir)
        return {};
    QString found;
    int read = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++read > maxNames)
            break;
        // The inode alone sorts out the candidates without a look at each file.
        if (entry->d_ino != id.inode || entry->d_name[0] == '.')
            continue;
        const QString candidate = folder + kpv::decodeFileName(QByteArray(entry->d_name));
        if (kpv::fileIdentity(candidate) == id) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

LMPathString pathOf(const QVariant& v)
{
    if (v.canConvert<LMPathString>())
        return v.value<LMPathString>();
    return v.toString().isEmpty() ? LMPathString() : LMPathString(v.toString(), false);
}
} // namespace

FavoriteViewController::FavoriteViewController(FavoriteViewHost& host)
    : m_host(host), m_self(std::make_shared<FavoriteViewController*>(this))
{
    m_thumbLoader = [](const LMPathString& path, const LMFileImgBaseInfoPtr& base) -> LMImagePtr {
        PublicObject* pub = PublicObject::getPublicObject();
        LMPhotoLoader* loader = pub ? pub->photoLoader() : nullptr;
        return loader ? loader->loadImage(path, kSmallThumbType, base, nullptr) : nullptr;
    };
    auto& center = kpv::NotificationCenter::defaultCenter();
    center.addObserver(this, key("didChangeMainShowMode"), nullptr,
                       [this](const kpv::Notification& n) { didChangeMainShowMode(n.userInfo); });
    center.addObserver(this, key("didLoadImage"), nullptr, [this](const kpv::Notification& n) { didLoadImage(n.userInfo); });
    center.addObserver(this, key("didUpdateSmallThumb"), nullptr,
                       [this](const kpv::Notification& n) { didUpdateSmallThumb(n.userInfo); });
    center.addObserver(this, key("fileModified"), nullptr, [this](const kpv::Notification& n) { didFileModified(n.userInfo); });
    center.addObserver(this, key("filesDeleted"), nullptr, [this](const kpv::Notification& n) { didFilesDeleted(n.userInfo); });
    center.addObserver(this, key("filesBatchRenamed"), nullptr,
                       [this](const kpv::Notification& n) { didFilesBatchRenamed(n.userInfo); });
    center.addObserver(this, key("didChangeFileList"), nullptr, [this](const kpv::Notification&) { didChangeFileList(); });
    loadView();
}

FavoriteViewController::~FavoriteViewController()
{
    *m_self = nullptr;
    m_folderWatcher.reset();
    kpv::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_eventMonitor)
        LMEventMonitorCenter::eventMonitorCenter().removeMonitor(m_eventMonitor);
    m_host.registEquivalentResponder(this, false);
    // Views placed in a container belong to it; take ours back so that they die with us.
    if (m_view && m_view->superview() && !m_ownedView) {
        m_view->removeFromSuperview();
        m_ownedView.reset(m_view);
    }
    if (m_viewFavToolbar && m_viewFavToolbar->superview() && !m_ownedToolbar) {
        m_viewFavToolbar->removeFromSuperview();
        m_ownedToolbar.reset(m_viewFavToolbar);
    }
    m_favoriteViewShowProxy.reset();
    m_favToolbarShowProxy.reset();
}

// ---- The collection ----

void FavoriteViewController::addFovoriteFile(const LMPathString& path, const LMFileImgBaseInfoPtr& imageBaseInfo,
                                             const QImage& smallThumb)
{
    FavImageBrowserItemPtr item = FavImageBrowserItem::create(path);
    if (!item)
        return;
    item->setImgBaseInfo(imageBaseInfo);
    item->setSmallThumb(smallThumb);
    const std::size_t place = placeForAddedFile(path);
    m_favImageBrowserItems.insert(m_favImageBrowserItems.begin() + std::ptrdiff_t(place), item);
    m_dictFavImageBrowserItems.insert(path, item);
    kpv::NotificationCenter::defaultCenter().postNotification(
        key(DidAddFilesToFavoriteNotification), this,
        {{key("filePathList"), QVariant::fromValue(QList<LMPathString>{path})}});
    if (m_host.showMode() == 8)
        reloadBrowser();
    collectionChanged();
}

void FavoriteViewController::restoreFavoriteFiles(const QList<LMPathString>& paths)
{
    QList<LMPathString> added;
    for (const LMPathString& path : paths) {
        if (isFavoriteFile(path))
            continue;
        FavImageBrowserItemPtr item = FavImageBrowserItem::create(path);
        if (!item)
            continue;
        m_favImageBrowserItems.push_back(item);
        m_dictFavImageBrowserItems.insert(path, item);
        added.append(path);
    }
    if (added.isEmpty())
        return;
    kpv::NotificationCenter::defaultCenter().postNotification(key(DidAddFilesToFavoriteNotification), this,
                                                              {{key("filePathList"), QVariant::fromValue(added)}});
    if (m_host.showMode() == 8)
        reloadBrowser();
    updateFavPhotoBoxUI();
}

std::size_t FavoriteViewController::placeForAddedFile(const LMPathString& path)
{
    const std::shared_ptr<const QList<LMPathString>> before = m_orderBeforeFileWent.take(path);
    const qsizetype at = before ? before->indexOf(path) : -1;
    if (at < 0)
        return m_favImageBrowserItems.size();
    // Right after the nearest favourite that stood before it and is still there; else right
    // before the nearest one that stood after it; else first, as every other came later.
    for (qsizetype i = at - 1; i >= 0; --i)
        if (const std::size_t index = itemIndexByFilePath(before->at(i)); index != kNotFound)
            return index + 1;
    for (qsizetype i = at + 1; i < before->size(); ++i)
        if (const std::size_t index = itemIndexByFilePath(before->at(i)); index != kNotFound)
            return index;
    return 0;
}

QList<LMPathString> FavoriteViewController::favoriteFilePaths() const
{
    return pathsOf(m_favImageBrowserItems);
}

void FavoriteViewController::collectionChanged()
{
    if (m_collectionChanged)
        m_collectionChanged();
    if (m_folderWatcher)
        watchFavoriteFolders();
}

void FavoriteViewController::watchFavoriteFolders()
{
    if (m_host.showMode() != 8) {
        m_folderWatcher.reset();
        return;
    }
    if (!m_folderWatcher)
        m_folderWatcher = std::make_unique<kpv::FolderWatcher>(kpv::FolderWatcher::ChangesHandler(
            [this](const kpv::FolderWatcher::Changes& changes) { favoriteFoldersChanged(changes); }));
    // The system's watches are shared by every program: favourites spread over very many folders
    // have the first ones watched, and the rest are looked at again when the grid is next shown.
    QStringList paths;
    for (const FavImageBrowserItemPtr& item : m_favImageBrowserItems)
        paths.append(item->filePath().path());
    m_folderWatcher->watch(LMPathString::foldersHolding(paths, kMaxWatchedFolders), {});
}

void FavoriteViewController::favoriteFoldersChanged(const kpv::FolderWatcher::Changes& changes)
{
    // The files the report names are looked at alone; the favourites of a folder it cannot tell
    // about are looked at as that folder's.
    const QSet<QString> whole = changes.wholeFolders();
    const QSet<QString> named = changes.namedPaths();
    // A rename reloads the grid, which shows every other change as well.
    if (m_host.showMode() != 8 || followFilesRenamedElsewhere(&whole, &named) ||
        !refreshItemsOfChangedFiles(&whole, &named) || !m_browser)
        return;
    m_browser->setNeedsDisplay();
    m_browser->updateItemUI();
}

void FavoriteViewController::removeFavoriteFile(const LMPathString& path)
{
    const std::size_t index = itemIndexByFilePath(path);
    if (index != kNotFound)
        removeItemsAtIndexes({index});
}

void FavoriteViewController::removeItemsAtIndexes(const std::set<std::size_t>& indexes)
{
    QList<LMPathString> removed;
    std::vector<FavImageBrowserItemPtr> kept;
    kept.reserve(m_favImageBrowserItems.size());
    for (std::size_t i = 0; i < m_favImageBrowserItems.size(); ++i) {
        if (indexes.count(i))
            removed.append(m_favImageBrowserItems[i]->filePath());
        else
            kept.push_back(m_favImageBrowserItems[i]);
    }
    m_favImageBrowserItems.swap(kept);
    const std::size_t chosenInstead = keepSelectionAfterRemoving(indexes);
    // A path added twice stays in the index while another element still carries it (the first
    // one left). One pass over those left, however many went.
    const QSet<LMPathString> gone(removed.begin(), removed.end());
    QHash<LMPathString, FavImageBrowserItemPtr> still;
    for (const FavImageBrowserItemPtr& item : m_favImageBrowserItems)
        if (gone.contains(item->filePath()) && !still.contains(item->filePath()))
            still.insert(item->filePath(), item);
    for (const LMPathString& path : gone) {
        if (const FavImageBrowserItemPtr carrier = still.value(path)) {
            m_dictFavImageBrowserItems.insert(path, carrier);
            continue;
        }
        m_dictFavImageBrowserItems.remove(path);
        // By the name's bytes: a crop of a photo whose name is not UTF-8 goes as well.
        if (!m_keptCopiesFolder.isEmpty() && LMPathTools::isPath(path.path(), m_keptCopiesFolder))
            ::unlink(kpv::encodeFileName(path.path()).constData());
    }
    if (!removed.isEmpty())
        kpv::NotificationCenter::defaultCenter().postNotification(key(DidRemoveFilesFromFavoriteNotification), this,
                                                                  {{key("filePathList"), QVariant::fromValue(removed)}});
    if (!removed.isEmpty())
        collectionChanged();
    if (m_host.showMode() == 8) {
        reloadBrowser();
        // The photo chosen in place of those that went is brought into sight: it may stand
        // rows above or below what is shown after a long range went.
        if (chosenInstead != kNotFound && m_browser)
            m_browser->scrollIndexToVisible(chosenInstead);
        if (m_favImageBrowserItems.empty())
            m_host.setShowMode(4);
    }
    updateFavPhotoBoxUI();
}

std::size_t FavoriteViewController::keepSelectionAfterRemoving(const std::set<std::size_t>& removed)
{
    if (!m_browser || m_browser->selectionIndexes().empty())
        return kNotFound;
    // The favourites the user selected stay selected as the ones before them go: their indexes
    // move up with them, instead of the selection passing to the favourites that took their
    // places (which a share, copy or print would then take as chosen).
    const std::set<std::size_t> before = m_browser->selectionIndexes();
    std::set<std::size_t> after;
    // Both sets in order, side by side: each selected index moves up by the removed ones below it.
    auto r = removed.begin();
    std::size_t below = 0;
    for (std::size_t i : before) {
        for (; r != removed.end() && *r < i; ++r)
            ++below;
        if (r == removed.end() || *r != i)
            after.insert(after.end(), i - below);
    }
    // The selected ones themselves removed: the favourite that took the first one's place is
    // selected, so Delete or an arrow goes on from there; when they were the last of the list,
    // the one now last.
    std::size_t chosenInstead = kNotFound;
    if (after.empty() && !m_favImageBrowserItems.empty()) {
        const std::size_t first = *before.begin();
        const std::size_t next = first - std::size_t(std::distance(removed.begin(), removed.lower_bound(first)));
        chosenInstead = std::min(next, m_favImageBrowserItems.size() - 1);
        after.insert(chosenInstead);
    }
    m_browser->setSelectionIndexes(after);
    return chosenInstead;
}

void FavoriteViewController::removeAllFavoriteFiles()
{
    std::set<std::size_t> all;
    for (std::size_t i = 0; i < m_favImageBrowserItems.size(); ++i)
        all.insert(i);
    removeItemsAtIndexes(all);
}

bool FavoriteViewController::isFavoriteFile(const LMPathString& path) const
{
    return m_dictFavImageBrowserItems.contains(path);
}

FavImageBrowserItemPtr FavoriteViewController::favImageBrowserItemByFilePath(const LMPathString& path) const
{
    return m_dictFavImageBrowserItems.value(path);
}

std::size_t FavoriteViewController::itemIndexByFilePath(const LMPathString& path) const
{
    for (std::size_t i = 0; i < m_favImageBrowserItems.size(); ++i)
        if (m_favImageBrowserItems[i]->filePath() == path)
            return i;
    return kNotFound;
}

LMPathString FavoriteViewController::getLastFavoriteFile() const
{
    return m_favImageBrowserItems.empty() ? LMPathString() : m_favImageBrowserItems.back()->filePath();
}

std::shared_ptr<FavoriteFileInfo> FavoriteViewController::getFileInfo(const LMPathString& path, bool forceLoadThumb)
{
    FavImageBrowserItemPtr item = favImageBrowserItemByFilePath(path);
    if (item)
        lookAgain(*item);
    if (item && item->smallThumb().isNull() && forceLoadThumb && m_thumbLoader) {
        if (LMImagePtr image = m_thumbLoader(path, item->imgBaseInfo())) {
            item->setSmallThumb(LMScreenColour::toScreen(*image, image->convertToImage()));
            if (!item->imgBaseInfo())
                item->setImgBaseInfo(image->originalImgBaseInfo());
        }
    }
    return item;
}

void FavoriteViewController::updateFavoriteSmallThumb(const LMImagePtr& image, const LMPathString& path,
                                                      bool formalSmallThumb)
{
    if (!image)
        return;
    FavImageBrowserItemPtr item = favImageBrowserItemByFilePath(path);
    if (!item)
        return;
    // A picture of the file as it is now is not taken for one of the version the item last saw.
    lookAgain(*item);
    // Only an informal thumbnail gives way, and only to a formal one.
    if (!item->smallThumb().isNull() && (item->formalSmallThumb() || !formalSmallThumb))
        return;
    const LMFileImgBaseInfoPtr base = item->imgBaseInfo();
    const LMFileImgBaseInfoPtr source = image->originalImgBaseInfo();
    if (base && (!source || !base->isEqual(*source)))
        return; // a picture of another version of the file
    item->setSmallThumb(LMScreenColour::toScreen(*image, image->convertToImage()));
    item->setFormalSmallThumb(formalSmallThumb);
    if (!base)
        item->setImgBaseInfo(source);
    if (path == getLastFavoriteFile()) {
        std::weak_ptr<FavoriteViewController*> self = m_self;
        LMPerformSelectorWrapper().performWithBlock(
            [self] {
                if (auto s = self.lock(); s && *s)
                    (*s)->updateFavPhotoBoxUI();
            },
            0);
    }
}

bool FavoriteViewController::moveItemsAtIndexes(const std::set<std::size_t>& indexes, std::size_t toIndex)
{
    if (indexes.empty())
        return false;
    std::vector<FavImageBrowserItemPtr> before, moved, rest;
    for (std::size_t i = 0; i < m_favImageBrowserItems.size(); ++i) {
        if (indexes.count(i))
            moved.push_back(m_favImageBrowserItems[i]);
        else if (i < toIndex)
            before.push_back(m_favImageBrowserItems[i]);
        else
            rest.push_back(m_favImageBrowserItems[i]);
    }
    before.insert(before.end(), moved.begin(), moved.end());
    before.insert(before.end(), rest.begin(), rest.end());
    const LMPathString lastBefore = getLastFavoriteFile();
    m_favImageBrowserItems.swap(before);
    // The picture under the remove button has moved and another stands in its cell: the next
    // mouse move places the button again.
    if (m_browser)
        hideRemoveButton();
    collectionChanged();
    // The favourites box shows the last favourite: one moved to or from the end changes it.
    if (getLastFavoriteFile() != lastBefore)
        updateFavPhotoBoxUI();
    return true;
}

// ---- Notifications ----

void FavoriteViewController::didLoadImage(const QVariantMap& userInfo)
{
    if (userInfo.value(key("ImageScaleType")).toInt() != kSmallThumbType || userInfo.value(key("result")).toInt() != 0)
        return;
    updateFavoriteSmallThumb(userInfo.value(key("image")).value<LMImagePtr>(), pathOf(userInfo.value(key("filePath"))),
                             false);
}

void FavoriteViewController::didUpdateSmallThumb(const QVariantMap& userInfo)
{
    const LMImagePtr image = userInfo.value(key("image")).value<LMImagePtr>();
    if (image)
        updateFavoriteSmallThumb(image, pathOf(userInfo.value(key("filePath"))), true);
}

bool FavoriteViewController::lookAgain(FavImageBrowserItem& item)
{
    if (!item.isMarkedForLook())
        return false;
    ++m_filesLookedAt;
    return item.refreshIfFileChanged();
}

bool FavoriteViewController::refreshItemsOfChangedFiles(const QSet<QString>* folders, const QSet<QString>* paths)
{
    // The folders are named as the watch was asked for them, from the favourites' own paths. Where
    // a report cannot say which file changed, a program writing a log beside thousands of
    // favourites would have each of them looked at every time, so only those in sight are looked
    // at now, with the last one (the toolbar's box shows it); the others when their cells come
    // into sight (see imageBrowserItemAtIndex).
    for (const FavImageBrowserItemPtr& item : m_favImageBrowserItems)
        if (!folders || folders->contains(item->folder()) || (paths && paths->contains(item->filePath().path())))
            item->markForLook();
    bool any = false;
    if (m_browser)
        for (std::size_t index : m_browser->visibleItemIndexes())
            if (index < m_favImageBrowserItems.size())
                any = lookAgain(*m_favImageBrowserItems[index]) || any;
    if (!m_favImageBrowserItems.empty())
        any = lookAgain(*m_favImageBrowserItems.back()) || any;
    // The toolbar's box shows the last favourite's thumbnail, which may have been reset.
    if (any)
        updateFavPhotoBoxUI();
    return any;
}

bool FavoriteViewController::folderChangedSinceLastLook(const QString& folder)
{
    // A file renamed, added or removed changes its folder's dates; a file written in place does
    // not. A date so recent that a change still to come may be given the same one (the system
    // keeps them in steps of some milliseconds) is not kept.
    const kpv::FileIdentity now = kpv::fileIdentity(folder);
    const auto seen = m_folderStamps.constFind(folder);
    const bool changed = !now.isValid() || seen == m_folderStamps.constEnd() || seen->changedSince(now);
    const qint64 changedMsecs = now.changedSecs * 1000 + now.changedNsec / 1000000;
    if (now.isValid() && QDateTime::currentMSecsSinceEpoch() - changedMsecs >= kSettledFolderMsecs)
        m_folderStamps.insert(folder, now);
    else
        m_folderStamps.remove(folder);
    return changed;
}

bool FavoriteViewController::followFilesRenamedElsewhere(const QSet<QString>* folders, const QSet<QString>* paths)
{
    QVariantMap renamed;
    int lookedFor = 0;
    // Only the favourites of folders changed since they were last looked through may have been
    // renamed: a log written beside them costs no look at each.
    // A favourite whose name the report gives is looked at whatever its folder's dates say.
    QHash<QString, bool> searched;
    for (const FavImageBrowserItemPtr& item : m_favImageBrowserItems) {
        const QString& folder = item->folder();
        const bool named = paths && paths->contains(item->filePath().path());
        if (folders && !folders->contains(folder) && !named)
            continue;
        if (!named) {
            auto decided = searched.find(folder);
            if (decided == searched.end())
                decided = searched.insert(folder, folderChangedSinceLastLook(folder));
            if (!*decided)
                continue;
        }
        ++m_filesLookedAt;
        const kpv::FileIdentity& id = item->fileIdentity();
        const QString path = item->filePath().path();
        if (!id.isValid() || kpv::pathStatus(path).exists)
            continue;
        if (++lookedFor > kMaxRenamesLookedFor) {
            // The rest are looked for at the next change, whatever their folders' dates say.
            for (auto it = searched.cbegin(); it != searched.cend(); ++it)
                if (it.value())
                    m_folderStamps.remove(it.key());
            break;
        }
        const QString found = fileBeside(path, id, kMaxNamesReadPerFolder);
        if (!found.isEmpty() && !isFavoriteFile(LMPathString(found, false)))
            renamed.insert(path, QVariant::fromValue(LMPathString(found, false)));
    }
    if (renamed.isEmpty())
        return false;
    didFilesBatchRenamed(renamed);
    return true;
}

void FavoriteViewController::didChangeFileList()
{
    if (m_host.showMode() == 8 && !followFilesRenamedElsewhere() && refreshItemsOfChangedFiles() && m_browser)
        m_browser->setNeedsDisplay();
}

void FavoriteViewController::didFileModified(const QVariantMap& userInfo)
{
    const LMPathString path = pathOf(userInfo.value(key("filePath")));
    bool changed = false;
    for (const FavImageBrowserItemPtr& item : m_favImageBrowserItems) {
        if (item->filePath() == path && item->fileModified()) {
            item->updateForFileModified();
            changed = true;
        }
    }
    // The grid shows the file as it is now at once, not only once something else redraws it.
    if (changed && m_browser) {
        m_browser->setNeedsDisplay();
        m_browser->updateItemUI();
    }
}

void FavoriteViewController::didFilesDeleted(const QVariantMap& userInfo)
{
    std::set<std::size_t> indexes;
    for (const LMPathString& path : pathListOf(userInfo.value(key("filePathList")))) {
        const std::size_t index = itemIndexByFilePath(path);
        if (index != kNotFound)
            indexes.insert(index);
    }
    if (!indexes.empty()) {
        const auto order = std::make_shared<const QList<LMPathString>>(favoriteFilePaths());
        for (std::size_t index : indexes)
            m_orderBeforeFileWent.insert(m_favImageBrowserItems[index]->filePath(), order);
    }
    removeItemsAtIndexes(indexes);
}

void FavoriteViewController::didFilesBatchRenamed(const QVariantMap& userInfo)
{
    if (userInfo.isEmpty())
        return;
    std::vector<FavImageBrowserItemPtr> items;
    QHash<LMPathString, FavImageBrowserItemPtr> dict;
    QList<LMPathString> renamed;
    for (const FavImageBrowserItemPtr& item : m_favImageBrowserItems) {
        FavImageBrowserItemPtr next = item;
        auto it = userInfo.find(item->filePath().path());
        if (it != userInfo.end()) {
            next = FavImageBrowserItem::create(pathOf(it.value()), item.get());
            if (!next)
                continue;
            renamed.append(next->filePath());
        }
        items.push_back(next);
        dict.insert(next->filePath(), next);
    }
    m_favImageBrowserItems.swap(items);
    m_dictFavImageBrowserItems.swap(dict);
    collectionChanged();
    reloadBrowser();
    // The views that mark favourites may have redrawn the new names before the collection knew
    // them (they hear of the rename first): the favourites under their new names are announced.
    if (!renamed.isEmpty())
        kpv::NotificationCenter::defaultCenter().postNotification(key(DidAddFilesToFavoriteNotification), this,
                                                                  {{key("filePathList"), QVariant::fromValue(renamed)}});
}
