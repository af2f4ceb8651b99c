// The commands of the favourites mode: what is possible, and carrying each out.
#include "Browse/FavoriteViewController.h"
#include "foundation/FileNames.h"
#include "Model/LMPhotoLibrary.h"
#include "Model/ShareWebsiteType.h"

#include "Browse/BrowserFileCopy.h"
#include "Browse/FavFileCopyProcessController.h"
#include "Browse/FavImageBrowserView.h"
#include "Model/LMPerformSelectorWrapper.h"
#include "Model/MainConfig.h"

#include "appkit/Menu.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"

#include <QFileInfo>
#include <unistd.h>

namespace {
QString tr(const char* key)
{
    return kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(key));
}

// The print job is named after the photos it prints, as the queue and a PDF's title show it: the
// one photo's name, or the first one's and how many more.
QString printJobName(const QList<LMPathString>& selected, const QList<LMPathString>& leftOut)
{
    // Each selected path not in `leftOut` contributes its display name, in selection order. One
    // name is returned as it is, and none gives an empty string.
    QStringList names;
    for (const LMPathString& path : selected)
        if (!leftOut.contains(path))
            names << kpv::displayFileName(LMPathString::lastPathComponent(path.path()));
    if (names.size() < 2)
        return names.value(0);
    return kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_PrintJobAndMore_Fmt"), names.first(),
                                                               long(names.size() - 1));
}

} // namespace

// Without a browser (the view not yet loaded) the selection is empty, so the callers fall back to
// all favourites or to nothing, depending on the command.
std::set<std::size_t> FavoriteViewController::selectionIndexes() const
{
    return m_browser ? m_browser->selectionIndexes() : std::set<std::size_t>();
}

std::vector<FavImageBrowserItemPtr> FavoriteViewController::selectedFavImageBrowserItems() const
{
    // std::set keeps the indexes ascending, so the items come out in grid order. For example,
    // selection {4, 1} gives items 1 then 4.
    const std::set<std::size_t> selection = selectionIndexes();
    // An empty selection means every favourite, in list order.
    if (selection.empty())
        return m_favImageBrowserItems;
    std::vector<FavImageBrowserItemPtr> out;
    for (std::size_t i : selection)
        if (i < m_favImageBrowserItems.size())
            out.push_back(m_favImageBrowserItems[i]);
    return out;
}

QList<LMPathString> FavoriteViewController::pathsOf(const std::vector<FavImageBrowserItemPtr>& items) const
{
    QList<LMPathString> out;
    for (const auto& item : items)
        out.append(item->filePath());
    return out;
}

// Each action id is answered only from the list, the selection and the intro tips. While the tips
// are shown, and for any id of 40 or more, nothing is possible.
bool FavoriteViewController::canDoAction(long actionId)
{
    if (m_introTipsShown || actionId >= 40)
        return false;
    const bool any = !m_favImageBrowserItems.empty();
    const bool selected = !selectionIndexes().empty();
    switch (actionId) {
    // These ids need at least one favourite, because their commands work on all favourites when
    // none is selected.
    case 4: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 39:
        return any;
    // These ids act only on an explicit selection, never on the whole list.
    case 5: case 6: case 7: case 12:
        return selected;
    // Select All is offered even when the list is empty.
    case 10:
        return true;
    // This id is possible only when the application that LMPhotoLibrary names is installed at its
    // path; it does not depend on the list.
    case 26:
        return QFileInfo::exists(LMPhotoLibrary::applicationPath());
    default:
        return false;
    }
}

void FavoriteViewController::doAction(long actionId, long argument)
{
    // Each command checks canDoAction again itself, so calling doAction with an id that is not
    // currently possible does nothing.
    switch (actionId) {
    case 4: doSaveAs(); break;
    case 5: doPrint(); break;
    case 6: revealFilesInFinder(); break;
    case 7: doCopy(); break;
    case 10: if (m_browser) m_browser->selectAll(); break;
    case 12: removeFilesFromMyFavorites(); break;
    case 18: doBatchRename(); break;
    case 19: doBatchResizeOrConvert(true); break;
    case 20: doBatchResizeOrConvert(false); break;
    // Every share id takes its website type from `argument`; doShareForType maps that type back to
    // an action id before checking.
    case 21: case 22: case 23: case 24: case 25: case 26: doShareForType(argument); break;
    case 39: playSlideshow(); break;
    default: break;
    }
}

bool FavoriteViewController::isCopyingFiles() const
{
    return m_copyController && m_copyController->isCopyingFiles();
}

void FavoriteViewController::doSaveAs()
{
    // A folder is asked for, then it is tested for write and search access. Both the copy and the
    // refusal run later through LMPerformSelectorWrapper with no delay, and only if the controller
    // still exists.
    if (!canDoAction(4))
        return;
    MainConfig* config = m_host.mainConfig();
    // The chooser opens in the folder last used for saving favourites. Without a config it opens
    // with an empty start.
    const QString start = config ? kpv::fileNameFromUrl(config->lastSaveDirUrlForFavFile()) : QString();
    const QString folder = m_host.chooseFolder(start);
    // An empty answer means the user cancelled; nothing is remembered or copied.
    if (folder.isEmpty())
        return;
    // By the name's bytes: a folder whose name is not UTF-8 takes copies like any other.
    const bool writable = m_writableCheck ? m_writableCheck(folder)
                                          : ::access(kpv::encodeFileName(folder).constData(), W_OK | X_OK) == 0;
    std::weak_ptr<FavoriteViewController*> self = m_self;
    if (writable) {
        // The folder is remembered only when it can take the copies.
        if (config)
            config->setLastSaveDirUrlForFavFile(kpv::fileUrlFromName(folder));
        LMPerformSelectorWrapper().performWithBlock(
            [self, folder] {
                if (auto s = self.lock(); s && *s)
                    (*s)->beginCopyFilesToDirectory(folder);
            },
            0);
        return;
    }
    // The alert's wording follows how many files would have been saved, so it is counted now,
    // before the block runs.
    const bool one = selectedFavImageBrowserItems().size() == 1;
    LMPerformSelectorWrapper().performWithBlock(
        [self, one] {
            if (auto s = self.lock(); s && *s)
                (*s)->m_host.alert(tr(one ? "IDS_NoPermissionToSaveFile" : "IDS_NoPermissionToSaveFiles"), tr("IDS_OK"),
                                   {}, {});
        },
        0);
}

void FavoriteViewController::beginCopyFilesToDirectory(const QString& directory)
{
    // The copy is started later than the choice was made, so the mode may have changed by then.
    // Outside show mode 8 nothing is copied.
    if (m_host.showMode() != 8)
        return;
    // The copy controller is made once and reused, so its report block is set only at creation.
    // Reports go to an alert only while the controller still exists.
    if (!m_copyController) {
        m_copyController = std::make_unique<FavFileCopyProcessController>();
        std::weak_ptr<FavoriteViewController*> self = m_self;
        m_copyController->setReportBlock([self](const QString& message) {
            if (auto s = self.lock(); s && *s)
                (*s)->m_host.alert(message, tr("IDS_OK"), {}, {});
        });
    }
    m_copyController->beginCopyFiles(pathsOf(selectedFavImageBrowserItems()), directory, m_host.window());
}

void FavoriteViewController::doPrint()
{
    if (!canDoAction(5))
        return;
    const auto items = selectedFavImageBrowserItems();
    m_printImages.clear();
    m_printFailed.clear();
    m_printExpected = items.size();
    m_printArrived = 0;
    // Each print gets a new generation number. A render that arrives from an earlier print
    // compares unequal and is dropped, so it can neither count toward this print nor add its
    // image. For example, if print 1 is still rendering when print 2 starts, print 1's answers see
    // 1 != 2 and return.
    const int generation = ++m_printGeneration;
    std::weak_ptr<FavoriteViewController*> self = m_self;
    QList<LMPathString> selected;
    for (const auto& item : items)
        selected << item->filePath();
    for (const LMPathString& path : std::as_const(selected)) {
        // Renders may arrive in any order. Only the count of arrivals, compared with
        // m_printExpected, decides when the job is complete, so the images follow arrival order.
        m_host.renderFileForPrint(path, [self, generation, path, selected](int result, QImage image) {
            auto s = self.lock();
            if (!s || !*s || (*s)->m_printGeneration != generation)
                return;
            FavoriteViewController* c = *s;
            ++c->m_printArrived;
            // A render counts as failed when the result is non-zero or the image is null; its path
            // goes to m_printFailed.
            if (result == 0 && !image.isNull())
                c->m_printImages.append(image);
            else
                c->m_printFailed.append(path);
            // A favourite that cannot be rendered is left out; the others print, and the user is
            // told which were left out. When none can be, the user is told so.
            if (c->m_printArrived != c->m_printExpected)
                return;
            if (c->m_printImages.isEmpty()) {
                c->m_host.alert(tr("IDS_NothingToPrint"), tr("IDS_OK"), {}, {});
                return;
            }
            // The job name leaves out the failed photos. For example, selecting a, b and c with b
            // failing names the job after a "and 1 more".
            const QString jobName = printJobName(selected, c->m_printFailed);
            if (c->m_printFailed.isEmpty()) {
                c->m_host.printImages(c->m_printImages, jobName);
                return;
            }
            // Told first, so the print dialog that follows is for what can be printed.
            QStringList names;
            for (const LMPathString& failed : std::as_const(c->m_printFailed))
                names << kpv::displayFileName(LMPathString::lastPathComponent(failed.path()));
            // The images and job name are copied into the alert's callback, so a new print
            // clearing the members before the user answers does not change what this one prints.
            const QList<QImage> images = c->m_printImages;
            const QString leftOut = names.size() == 1 ? tr("IDS_OneNotPrinted")
                                                      : kpv::Bundle::mainBundle().localizedStringWithFormat(
                                                            QStringLiteral("IDS_SomeNotPrinted"), long(names.size()));
            c->m_host.alert(leftOut +
                                QLatin1Char('\n') + names.join(QLatin1Char('\n')),
                            tr("IDS_OK"), {}, [self, images, jobName](int) {
                                // Once the alert has gone, not from inside its ending.
                                LMPerformSelectorWrapper().performWithBlock(
                                    [self, images, jobName] {
                                        if (auto s2 = self.lock(); s2 && *s2)
                                            (*s2)->m_host.printImages(images, jobName);
                                    },
                                    0);
                            });
        });
    }
}

void FavoriteViewController::revealFilesInFinder()
{
    if (canDoAction(6))
        m_host.revealFilesInFinder(pathsOf(selectedFavImageBrowserItems()));
}

void FavoriteViewController::doCopy()
{
    if (!canDoAction(7))
        return;
    const QString failure = BrowserFileCopy::copyFilesToPasteboard(pathsOf(selectedFavImageBrowserItems()));
    if (!failure.isEmpty())
        m_host.alert(failure, kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_OK")), QString(), nullptr);
}

void FavoriteViewController::removeFilesFromMyFavorites()
{
    removeItemsAtIndexes(selectionIndexes());
}

void FavoriteViewController::doBatchForType(long type)
{
    if (type == 1)
        doBatchRename();
    else if (type == 2)
        doBatchResizeOrConvert(true);
    else if (type == 3)
        doBatchResizeOrConvert(false);
}

void FavoriteViewController::doBatchRename()
{
    if (canDoAction(18))
        m_host.batchRenameFiles(pathsOf(selectedFavImageBrowserItems()));
}

void FavoriteViewController::doBatchResizeOrConvert(bool resize)
{
    if (!canDoAction(resize ? 19 : 20))
        return;
    // Each favourite is looked at again first, so the base information handed to the batch is the
    // file's current one.
    std::vector<std::shared_ptr<LMFileInfo>> files;
    for (const auto& item : selectedFavImageBrowserItems()) {
        lookAgain(*item);
        auto info = std::make_shared<LMFileInfo>(item->filePath());
        info->setImgBaseInfo(item->imgBaseInfo());
        files.push_back(info);
    }
    if (resize)
        m_host.batchResizeFiles(files);
    else
        m_host.batchConvertFiles(files);
}

void FavoriteViewController::doShareForType(long shareType)
{
    // The share pop-up is hidden whether or not the share goes ahead.
    m_host.hidePopMenu(1, false);
    if (!canDoAction(shareActionForWebsiteType(shareType))) {
        // When the share is not possible, the button's enabled state is brought up to date and
        // nothing else happens.
        updateShareButtonEnableStatus();
        return;
    }
    // The share button shares with the last chosen way again: it must show that way, or a
    // click on a button that still shows the first site sends the photos somewhere else.
    if (MainConfig* config = m_host.mainConfig())
        config->setCurShareType(shareType);
    updateShareButtonUI(shareType);
    const auto items = selectedFavImageBrowserItems();
    // For these two types, ten or more files are refused with a message that gives the count and
    // the limit of 9.
    if ((shareType == 3 || shareType == 4) && items.size() >= 10) {
        m_host.alert(kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_UPLOADWARN_LIMITCOUNT"),
                                                                          long(items.size()), 9L),
                     tr("IDS_OK"), {}, {});
        return;
    }
    std::vector<FavoriteHandOff> files;
    bool hasGif = false;
    for (const auto& item : items) {
        lookAgain(*item);
        // The share sheet shows the first files' thumbnails: one never read (a favourite kept
        // from an earlier run, or reset because its file changed) is read now, so that no blank
        // stands where the photo should be. The rest go without, as the sheet does not show them.
        if (item->smallThumb().isNull() && files.size() < kShareThumbsShown)
            getFileInfo(item->filePath(), true);
        files.push_back({item->filePath(), item->imgBaseInfo(), item->smallThumb()});
        if (!hasGif)
            hasGif = m_host.isGifFile(*item);
    }
    // A GIF among the files asks first for types 1–3. For type 4 it asks only when two or more
    // files are shared, so a single GIF goes straight through.
    const bool ask = hasGif && (shareType == 1 || shareType == 2 || shareType == 3 || (shareType == 4 && files.size() >= 2));
    if (!ask) {
        m_host.shareFiles(files, shareType);
        return;
    }
    std::weak_ptr<FavoriteViewController*> self = m_self;
    m_host.alert(tr("IDS_UPLOADWARN_HASGIF"), tr("IDS_YES"), tr("IDS_NO"), [self, files, shareType](int code) {
        // Only the first button (code 1) shares; the share itself runs after the alert, and only
        // if the controller still exists.
        if (code != 1)
            return;
        LMPerformSelectorWrapper().performWithBlock(
            [self, files, shareType] {
                if (auto s = self.lock(); s && *s)
                    (*s)->m_host.shareFiles(files, shareType);
            },
            0);
    });
}

void FavoriteViewController::playSlideshow()
{
    if (!canDoAction(39))
        return;
    const std::set<std::size_t> selection = selectionIndexes();
    // The slideshow runs over all favourites, starting at the first selected one and wrapping
    // around. For example, with 5 favourites and selection {3, 1}, the order is 3, 4, 0, 1, 2, and
    // the show starts at position 0 of that list.
    const std::size_t s = selection.empty() ? 0 : *selection.begin();
    std::vector<FavoriteHandOff> files;
    const std::size_t n = m_favImageBrowserItems.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto& item = m_favImageBrowserItems[(s + k) % n];
        lookAgain(*item);
        files.push_back({item->filePath(), item->imgBaseInfo(), {}});
    }
    m_host.startSlideshow(files, 0);
}

std::optional<bool> FavoriteViewController::imageBrowserViewValidateMenuItem(LMImageBrowserView*, kpv::MenuItem& item)
{
    long id = 0;
    // Only the Copy (tag 7) and Select All (tag 10) items are retitled and judged here. Any other
    // tag answers std::nullopt, leaving it to the browser.
    if (item.tag() == 7) {
        item.setTitle(tr("IDS_MENU_Copy"));
        id = 7;
    } else if (item.tag() == 10) {
        item.setTitle(tr("IDS_MENU_SelectAll"));
        id = 10;
    }
    if (id == 0)
        return std::nullopt;
    return canDoAction(id);
}

bool FavoriteViewController::imageBrowserViewCopy(LMImageBrowserView*)
{
    doCopy();
    // The copy is reported as handled even when doCopy was not possible or failed; a failure is
    // shown in an alert.
    return true;
}

void FavoriteViewController::imageBrowserViewEndDraggingWithOperation(LMImageBrowserView*, unsigned long operation)
{
    // Any other drag operation leaves the list unchanged.
    if (operation != 16)
        return;
    std::weak_ptr<FavoriteViewController*> self = m_self;
    // Deferred, and only if the controller still exists. The selection is read when the block
    // runs. Selected favourites whose files no longer exist are removed, and "filesDeleted" is
    // posted with their paths, in index order, with the controller as sender.
    LMPerformSelectorWrapper().performWithBlock(
        [self] {
            auto s = self.lock();
            if (!s || !*s)
                return;
            FavoriteViewController* c = *s;
            std::set<std::size_t> gone;
            QList<LMPathString> paths;
            for (std::size_t i : c->selectionIndexes()) {
                if (i < c->m_favImageBrowserItems.size() && !kpv::pathStatus(c->m_favImageBrowserItems[i]->filePath().path()).exists) {
                    gone.insert(i);
                    paths.append(c->m_favImageBrowserItems[i]->filePath());
                }
            }
            c->removeItemsAtIndexes(gone);
            kpv::NotificationCenter::defaultCenter().postNotification(
                QStringLiteral("filesDeleted"), c, {{QStringLiteral("filePathList"), QVariant::fromValue(paths)}});
        },
        0);
}
