/*
 * Connects the favourites grid to the main window, bridging its requests to the window controller
 * and the shared sheets. MainWndFavoriteHost answers the grid's requests: batch sheets, share and
 * batch pop-ups, context menu, slideshow, reveal, print, alerts and folder choice.
 * MainWndFavoriteController pairs the favourites controller with that host, restores the
 * favourites list from a file and writes it back on each change. It also loads small thumbnails on
 * the application's workers. The host and its pop-ups reach the controller only through a pointer
 * that the controller sets when built and clears when destroyed, so every callback checks it
 * first.
 */
#include "Shell/Modes/MainWndFavoriteHost.h"

#include "Share/ShareFileInfo.h"
#include "Share/ShareSelectWebsiteViewController.h"
#include "Shell/MainWindow/MainWndSecondaryWindows.h"
#include "Share/SharePopMenu.h"

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/LMMainWndContentView.h"
#include "Shell/MainWindow/MainCommand.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/Modes/MainWndEditSheets.h"
#include "Shell/Modes/MainWndSlideshowHost.h"

#include "Browse/FavoriteListFile.h"
#include "Edit/BatchPopViewController.h"
#include "Model/MainConfig.h"
#include "View/NavigateController.h"
#include "appkit/Menu.h"
#include "appkit/Panels.h"
#include "foundation/Bundle.h"
#include "foundation/FileNames.h"
#include "desktop/WorkspaceServices.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "imageio/UprightImage.h"

// The batch button's pop-up: its rows are the three tools, a click runs one on the selection.
class MainWndFavoriteHost::BatchMenu final : public LMPopMenuViewDelegate {
public:
    // The pop-up controller is made with this object as its delegate, so clicks, the enabled check
    // and show changes all come back here.
    BatchMenu(MainWndFavoriteHost& host, kpv::View* parent)
        : m_host(host), m_controller(BatchPopViewController::batchPopViewControllerWithDelegate(this, parent))
    {
    }
    BatchPopViewController* controller() const { return m_controller.get(); }
    // The pop-up is hidden whatever row was clicked; the tool runs only when the row maps to a
    // batch type and a favourites controller is attached.
    void popMenuViewItemClicked(LMPopMenuView*, const QVariant& object, const QVariant&) override
    {
        const int type = m_controller->batchItemTypeByRepresentedObject(object);
        m_controller->hide(false);
        if (type != BatchItemNone && m_host.m_favoriteController)
            m_host.m_favoriteController->doBatchForType(type);
    }
    void popMenuView_viewShowed(LMPopMenuView*, bool shown) override
    {
        if (m_host.m_favoriteController)
            m_host.m_favoriteController->popMenuViewShowed(0, shown);
    }
    // Each batch type is checked under its own action code: rename, resize, and every other type
    // falls to the last code. A row with no type is disabled without asking the controller.
    bool popMenuViewItemEnabled(LMPopMenuView*, const QVariant& object, const QVariant&) override
    {
        const int type = m_controller->batchItemTypeByRepresentedObject(object);
        return type != BatchItemNone && m_host.m_favoriteController &&
               m_host.m_favoriteController->canDoAction(type == BatchItemRename ? 18 : type == BatchItemResize ? 19 : 20);
    }

private:
    // The host owns this menu through m_batchMenu, so the reference outlives it.
    MainWndFavoriteHost& m_host;
    std::unique_ptr<BatchPopViewController> m_controller;
};

// Posted with no object and no user info; the viewer redraws its favourites box on it.
const char* const FavoritePhotoBoxNeedsUpdateNotification = "favoritePhotoBoxNeedsUpdate";

MainWndFavoriteHost::MainWndFavoriteHost(MainWndController& windowController) : m_windowController(windowController) {}

MainWndFavoriteHost::~MainWndFavoriteHost() = default;

void MainWndFavoriteHost::batchRenameFiles(const QList<LMPathString>& files)
{
    // Renamed favourites are announced as the viewer announces its own renames, so the viewer's
    // list and the favourites both follow.
    MainWndEditSheets::beginBatchRename(m_windowController, files, [](const QHash<LMPathString, LMPathString>& renamed) {
        // An empty result, such as nothing renamed or the sheet cancelled, posts nothing.
        if (renamed.isEmpty())
            return;
        QVariantMap info;
        // Keys go in as plain path strings, since a QVariantMap needs QString keys; the new names
        // stay LMPathString values.
        for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
            info.insert(it.key().path(), QVariant::fromValue(it.value()));
        kpv::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(NavFilesBatchRenamedNotification),
                                                                  nullptr, info);
    });
}

void MainWndFavoriteHost::batchResizeFiles(const std::vector<std::shared_ptr<LMFileInfo>>& files)
{
    // No completion is passed: the favourites learn of the results through the usual change paths,
    // not from this call.
    MainWndEditSheets::beginBatchResizeOrConvert(m_windowController, true, QList(files.begin(), files.end()), {});
}

void MainWndFavoriteHost::batchConvertFiles(const std::vector<std::shared_ptr<LMFileInfo>>& files)
{
    MainWndEditSheets::beginBatchResizeOrConvert(m_windowController, false, QList(files.begin(), files.end()), {});
}

BatchPopViewController* MainWndFavoriteHost::batchPopViewController() const
{
    // Null until the batch pop-up has been shown once; the same holds for the share menu below.
    return m_batchMenu ? m_batchMenu->controller() : nullptr;
}

ShareSelectWebsiteViewController* MainWndFavoriteHost::shareSelectWebsiteViewController() const
{
    return m_shareMenu ? m_shareMenu->controller() : nullptr;
}

// Type 1 is the share menu and type 0 the batch menu; each is built on first show and reused. Any
// other type does nothing.
void MainWndFavoriteHost::showPopMenu(int type, kpv::Point anchorInWindow, bool delay)
{
    if (type == 1) {
        if (!m_shareMenu) {
            m_shareMenu = std::make_unique<SharePopMenu>(m_windowController.contentView(), SharePopMenu::Actions{
                [this](long shareType) {
                    if (m_favoriteController)
                        m_favoriteController->doShareForType(shareType);
                },
                [this](long shareType) {
                    // A share type with no main action maps to 0 and its row is disabled.
                    const long action = MainWndController::mainActionTypeForShareType(shareType);
                    return action != 0 && m_favoriteController && m_favoriteController->canDoAction(action);
                },
                [this](bool shown) {
                    if (m_favoriteController)
                        m_favoriteController->popMenuViewShowed(1, shown);
                }});
        }
        m_shareMenu->controller()->showAtLocationInWindow(anchorInWindow, delay);
        return;
    }
    if (type != 0)
        return;
    if (!m_batchMenu)
        m_batchMenu = std::make_unique<BatchMenu>(*this, m_windowController.contentView());
    m_batchMenu->controller()->showAtLocationInWindow(anchorInWindow, delay);
}

void MainWndFavoriteHost::hidePopMenu(int type, bool delay)
{
    // Hiding a menu that was never built is a no-op.
    if (type == 0 && m_batchMenu)
        m_batchMenu->controller()->hide(delay);
    if (type == 1 && m_shareMenu)
        m_shareMenu->controller()->hide(delay);
}

void MainWndFavoriteHost::showFavoriteIntroTips(bool show)
{
    if (!show) {
        if (m_introTips)
            m_introTips->hideTips();
        return;
    }
    // Built once; the host is its delegate, so its close button comes back to
    // closeClickedOnFavoriteIntroTipsViewController.
    if (!m_introTips) {
        m_introTips = std::make_unique<FavoriteIntroTipsViewController>();
        m_introTips->setDelegate(this);
    }
    // The parent is set on every show, not only when built, so the tips go into the content view
    // the window has now.
    m_introTips->setParentView(m_windowController.contentView());
    m_introTips->showTips();
    // The light falls on the bin, which leads back out.
    m_introTips->overlapIntroTipsView()->setSpotlightOn(m_windowController.viewFavoriteBin());
}

void MainWndFavoriteHost::closeClickedOnFavoriteIntroTipsViewController(FavoriteIntroTipsViewController*)
{
    // The controller is asked first, so its own record of the tip follows; without one the tip is
    // hidden directly.
    if (m_favoriteController)
        m_favoriteController->hideFavoriteIntroTips();
    else if (m_introTips)
        m_introTips->hideTips();
}

long MainWndFavoriteHost::showMode() const { return m_windowController.showMode(); }

void MainWndFavoriteHost::setShowMode(long mode) { m_windowController.setShowMode(mode); }

bool MainWndFavoriteHost::isWorkableWindow() const { return m_windowController.isWorkableWindow(); }

kpv::Window* MainWndFavoriteHost::window() const { return m_windowController.window(); }

void MainWndFavoriteHost::registEquivalentResponder(LMEquivalentResponder* responder, bool regist)
{
    m_windowController.registEquivalentResponder(responder, regist);
}

MainConfig* MainWndFavoriteHost::mainConfig() const { return m_windowController.appDelegate().mainConfig(); }

kpv::View* MainWndFavoriteHost::viewNavFavContainer() const
{
    // Use the favourites mode's container when the window has one; otherwise the content view.
    if (kpv::View* container = m_windowController.containerViewByShowMode(MainShowModeFavorite))
        return container;
    return m_windowController.contentView();
}

kpv::View* MainWndFavoriteHost::viewToolbarContainer() const { return m_windowController.contentView(); }

void MainWndFavoriteHost::startSlideshow(const std::vector<FavoriteHandOff>& files, long startFromIndex)
{
    // Only the path and the image info go over, in the same order, so startFromIndex still points
    // at the same photo.
    QList<NavSlideshowFile> slides;
    slides.reserve(qsizetype(files.size()));
    for (const FavoriteHandOff& file : files) {
        NavSlideshowFile slide;
        slide.filePath = file.filePath;
        slide.imgBaseInfo = file.imgBaseInfo;
        slides.push_back(slide);
    }
    startSlideshowInMainWindow(m_windowController, slides, startFromIndex);
}

void MainWndFavoriteHost::popUpContextMenu(const kpv::Event& e, kpv::View* view)
{
    // The viewer's context menu is about the photo it shows (crop, love it, rotate): the grid has
    // its own, of the commands that act on the favourites the right click selected. They are
    // validated and run as the menu bar's, against the favourites mode.
    if (!view || !m_windowController.isWorkableWindow())
        return;
    // Built once and reused; the validator runs at each pop-up, so items are enabled against the
    // window's current state.
    if (!m_contextMenu) {
        m_contextMenu = std::make_shared<kpv::Menu>(QString());
        m_contextMenu->setValidator([this](kpv::MenuItem& item) { return m_windowController.validateMenuItem(item); });
        // Worked: tags 7 and 6 become two items, 0 a separator and 12 a last item, giving two
        // items, a line and one item.
        for (const long tag : {7L, 6L, 0L, 12L}) {
            const MainCommand* command = tag ? MainWndController::commandForTag(tag) : nullptr;
            // A tag whose command cannot be found also becomes a separator rather than an item
            // with no title.
            if (!command) {
                m_contextMenu->addItem(kpv::MenuItem::separatorItem());
                continue;
            }
            auto item = std::make_shared<kpv::MenuItem>(
                kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(command->titleKey)),
                [this, tag](kpv::MenuItem&) { m_windowController.performMenuAction(tag); },
                QString::fromLatin1(command->keyEquivalent));
            // The tag is what validateMenuItem and performMenuAction go by.
            item->setTag(tag);
            m_contextMenu->addItem(item);
        }
    }
    kpv::Menu::popUpContextMenu(m_contextMenu, e, view);
}

// The holder base is listed first, so favoriteHost is fully built before FavoriteViewController
// receives a reference to it.
MainWndFavoriteController::MainWndFavoriteController(MainWndController& windowController)
    : detail::MainWndFavoriteHostHolder(windowController)
    , FavoriteViewController(favoriteHost)
    , m_windowController(windowController)
{
    favoriteHost.setFavoriteController(this);
    // The copies folder comes from the application delegate at construction; the false argument is
    // passed as the delegate expects.
    setKeptCopiesFolder(windowController.appDelegate().keptCropFolder(false));
}

MainWndFavoriteController::~MainWndFavoriteController()
{
    // Cleared first: thumbnail loads finishing on the main thread then drop their result. A
    // retried save that fails below shows no alert, since saveFavorites checks m_alive.
    m_alive.reset();
    // With the handler gone, nothing the base does during teardown triggers another save.
    setCollectionChangedHandler({});
    if (m_unsaved)
        saveFavorites();
    // From here on the host and its pop-ups see a null controller and ignore clicks.
    favoriteHost.setFavoriteController(nullptr);
}

const char* const FavoriteListFileName = "favorites.json";

void MainWndFavoriteController::restoreSavedFavorites(const QString& filePath)
{
    // Each call replaces the list file, so later saves go to the latest path.
    m_listFile = std::make_unique<FavoriteListFile>(filePath);
    const FavoriteListFile::Contents saved = m_listFile->read();
    // A non-empty error still restores whatever paths were read; the alert gives their count and
    // the name the damaged file was kept under.
    if (!saved.error.isEmpty()) {
        qWarning("Favourites from the last run not restored whole: %s (%s)", qUtf8Printable(saved.error),
                 qUtf8Printable(filePath));
        // Told once the window is up: the user sees favourites missing and must know why, and
        // where the damaged list is kept.
        m_windowController.showFailureAlertSoon(kpv::Bundle::mainBundle().localizedStringWithFormat(
            QStringLiteral("IDS_FavListDamaged"), saved.error, long(saved.paths.size()),
            kpv::displayFileName(m_listFile->keptAs())));
    }
    // No save while restoring: the file already says this.
    setCollectionChangedHandler({});
    // Saves are off during the restore and on again after it, so restoring does not write back the
    // file it just read.
    restoreFavoriteFiles(saved.paths);
    setCollectionChangedHandler([this] { saveFavorites(); });
}

void MainWndFavoriteController::saveFavorites()
{
    // Before restoreSavedFavorites runs, nothing is written and m_unsaved stays false.
    if (!m_listFile)
        return;
    QString error;
    // m_unsaved holds the last write's result; the destructor retries only when it is true.
    m_unsaved = !m_listFile->write(favoriteFilePaths(), &error);
    if (!m_unsaved) {
        // A success re-arms the alert, so a later failure is told again.
        m_toldUnsaved = false;
        return;
    }
    qWarning("Favourites not saved to %s: %s", qUtf8Printable(m_listFile->filePath()), qUtf8Printable(error));
    // Once until a save succeeds again: every later mark would only say the same.
    if (m_toldUnsaved || !m_alive)
        return;
    m_toldUnsaved = true;
    m_windowController.showFailureAlert(
        kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_FavListNotSaved"), error));
}

void MainWndFavoriteController::loadSmallThumbLater(const LMPathString& path)
{
    // A path that is no longer a favourite is not loaded.
    if (!isFavoriteFile(path))
        return;
    // Worked: a file loaded earlier under identity A and since rewritten has identity B, so
    // changedSince is true and it is loaded again. Unchanged, it is skipped, even when its earlier
    // load gave no image.
    const kpv::FileIdentity now = kpv::fileIdentity(path.path());
    if (auto done = m_thumbLoadsDone.constFind(path); done != m_thumbLoadsDone.cend() && !done->changedSince(now))
        return;
    // A load still queued or running is not doubled; a cancelled or finished entry falls through
    // and is replaced by the insert below.
    if (auto pending = m_thumbLoads.value(path); pending && !pending->isCancelled() && !pending->isFinished())
        return;
    kpv::OperationQueue* queue = m_windowController.appDelegate().operationQueue();
    const ThumbLoader loader = thumbLoader();
    // Without a queue or a loader nothing is queued, and the next call tries again.
    if (!queue || !loader)
        return;
    // The operation holds only a weak reference, so it never keeps the controller alive; a failed
    // lock on the main thread means the controller is gone.
    std::weak_ptr<int> alive = m_alive;
    m_thumbLoads.insert(path, queue->addOperationWithBlock([this, alive, loader, path, now] {
        const LMImagePtr image = loader(path, nullptr);
        kpv::RunLoop::performOnMainThread(
            [this, alive, image, path, now] {
                if (!alive.lock())
                    return;
                m_thumbLoads.remove(path);
                // The identity recorded is the one from before the load began, so a file changed
                // during the load differs from it and is loaded again on the next call.
                m_thumbLoadsDone.insert(path, now);
                // The image may be null when the file could not be read; it is handed on as is.
                updateFavoriteSmallThumb(image, path, false);
            },
            false);
    }));
}

void restoreFavorites(MainWndController& windowController)
{
    // Nothing is restored without settings, or when the favourites controller is not this window's
    // own kind.
    MainConfig* config = windowController.appDelegate().mainConfig();
    auto* favorites = dynamic_cast<MainWndFavoriteController*>(windowController.favoriteViewController());
    if (!config || !favorites)
        return;
    // Worked: a settings folder S gives S + "/" + FavoriteListFileName.
    favorites->restoreSavedFavorites(config->settingsFolder() + u'/' + QLatin1String(FavoriteListFileName));
}

void registerFavoriteMode(MainWndController& windowController, MainWndFavoriteHost::WorkspaceProvider workspace)
{
    // The factory keeps its own copy of the provider and hands it to the host of each controller
    // it makes.
    windowController.setShowModeControllerFactory(MainShowModeFavorite, [workspace](MainWndController& controller) {
        auto made = std::make_unique<MainWndFavoriteController>(controller);
        made->host().setWorkspaceProvider(workspace);
        return std::unique_ptr<ShowModeController>(std::move(made));
    });
}

void MainWndFavoriteHost::shareFiles(const std::vector<FavoriteHandOff>& files, long shareType)
{
    QList<ShareFileInfoPtr> infos;
    for (const FavoriteHandOff& file : files) {
        // Each file keeps its image info and raw thumbnail, so the share window need not read them
        // again.
        auto info = std::make_shared<ShareFileInfo>(file.filePath);
        info->setImgBaseInfo(file.imgBaseInfo);
        info->setRawThumb(file.rawThumb);
        infos.append(std::move(info));
    }
    m_windowController.secondaryWindows().shareFiles(infos, shareType);
}

QString MainWndFavoriteHost::shareButtonImageName(long shareType) const
{
    const QString name = ShareSelectWebsiteViewController::toolbarButtonImageNameByShareType(shareType);
    // Share types with no image of their own fall back to the generic share button.
    return name.isEmpty() ? QStringLiteral("E_SHARE") : name;
}

QString MainWndFavoriteHost::shareButtonToolTip(long shareType) const
{
    return ShareSelectWebsiteViewController::toolbarButtonToolTipsByShareType(shareType);
}

// ---- Reveal, print, alerts, the copy folder ----

void MainWndFavoriteHost::revealFilesInFinder(const QList<LMPathString>& paths)
{
    // An empty selection does nothing, and no alert is shown.
    if (paths.isEmpty())
        return;
    kpv::SystemWorkspaceServices system;
    kpv::WorkspaceServices* workspace = m_workspace ? m_workspace() : nullptr;
    // The provider may be absent or return null; either way the system's desktop reveals the
    // files. A failed reveal is told in an alert.
    if (!(workspace ? workspace : &system)->selectFilesInFileViewer(LMPathString::pathsOf(paths)))
        m_windowController.showFailureAlert(
            kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_FileManagerFailed")));
}

void MainWndFavoriteHost::renderFileForPrint(const LMPathString& path, std::function<void(int result, QImage image)> done)
{
    // Without a callback nothing is decoded.
    if (!done)
        return;
    // Upright, as the viewer shows it, and within the decode budget like every other decode; at
    // no more pixels than a page takes (a page at 350 dots an inch), so that a panorama larger
    // than the budget prints too and the pages waiting for the printer stay small.
    QImage image = kpv::decodeUprightImage(path.path(), kpv::kPrintPixels);
    // Result -1 with a null image means the file could not be decoded; 0 comes with the image.
    if (image.isNull())
        done(-1, {});
    else
        done(0, std::move(image));
}

void MainWndFavoriteHost::printImages(const QList<QImage>& images, const QString& jobName)
{
    MainWndEditSheets::runPrintPanel(m_windowController, m_printPanelWrapper, images, jobName);
}

void MainWndFavoriteHost::alert(const QString& text, const QString& defaultButton, const QString& alternateButton,
                                std::function<void(int)> done)
{
    // The alert is a sheet on the current window; the result code is narrowed to int, and a
    // missing callback ignores it.
    kpv::AlertSheet::begin(text, defaultButton, alternateButton, QString(), m_windowController.getCurWindow(),
                           [done](long code) {
                               if (done)
                                   done(int(code));
                           },
                           QString());
}

QString MainWndFavoriteHost::chooseFolder(const QString& startFolder)
{
    // When a chooser is set, it answers and no panel opens.
    if (m_folderChooser)
        return m_folderChooser(startFolder);
    // The panel says what it is for: a folder for the copies, not a photo to open.
    kpv::OpenPanel panel;
    panel.setTitle(kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_Tips_Browser")));
    panel.setPrompt(kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_Copy")));
    panel.setCanChooseFiles(false);
    panel.setCanChooseDirectories(true);
    panel.setAllowsMultipleSelection(false);
    panel.setCanCreateDirectories(true);
    panel.setDirectoryURL(startFolder);
    // Only a result of 1 returns the chosen folder; any other result gives an empty string.
    return panel.runModal() == 1 ? panel.URL() : QString();
}

void MainWndFavoriteHost::updateFavPhotoBoxUI()
{
    // The viewer's toolbar shows the favourites box; the viewer listens for this.
    kpv::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(FavoritePhotoBoxNeedsUpdateNotification),
                                                              nullptr);
}
