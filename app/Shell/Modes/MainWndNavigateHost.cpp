/*
 * Connects the viewer's navigate controller to the rest of the application: each call is answered
 * by the application delegate, the main window controller or one of the optional toolbar, overlay,
 * photo bin, proxy and controller objects this host holds. Most of those objects are checked for
 * null first, so a call whose helper is absent does nothing or returns an empty, zero or false
 * value. Status text goes to the mini window controller while either mini mode is on and to the
 * overlays otherwise. The viewer's last title and file name are kept here so a slideshow or crop
 * mode can hand the main window its title back. File commands (alerts, save, print, rename,
 * resize, share, drag, pasteboard) are turned into calls on the edit sheets, the secondary windows
 * or the platform services.
 */
#include "Shell/Modes/MainWndNavigateHost.h"
#include "Edit/CropViewController.h"
#include "Model/LMImage.h"
#include "Shell/Modes/MainWndFavoriteHost.h"

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/Modes/MainWndEditSheets.h"
#include "Shell/ViewChrome/MainWndPhotoBin.h"
#include "Shell/MainWindow/MainWndSecondaryWindows.h"
#include "Shell/Modes/MainWndSlideshowHost.h"
#include "Shell/ViewChrome/NavigateOverlays.h"
#include "Shell/Panels/NavigateWindowController.h"

#include "Browse/FavFileSnapshotView.h"
#include "Share/ShareFileInfo.h"
#include "Browse/FavoriteFileInfo.h"
#include "Browse/FavoriteViewController.h"
#include "Browse/MiniWindowController.h"
#include "Kit/LMButton.h"
#include "Kit/LMFadeShowProxy.h"
#include "Model/MainConfig.h"
#include "View/LMScreenColour.h"
#include "View/LMOpenGLView.h"
#include "View/NavigateController.h"
#include "View/NavToolbarController.h"
#include "appkit/DragSource.h"
#include "appkit/Pasteboard.h"
#include "foundation/Bundle.h"
#include "imageio/FileAccess.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"

#include <QFileInfo>
#include <cmath>
#include <QUrl>

namespace {

// Where the nine-slice drop shadow is cut and how far it reaches outside the image.
const QPointF kShadowSliceLeftTop(9, 12);
const QPointF kShadowSliceRightBottom(12, 21);
const QPointF kShadowDrawOffsetLeftTop(7, 6);
const QPointF kShadowDrawOffsetRightBottom(12, 13);

} // namespace

// The delegate and window controller are held by reference and must outlive the host; the image
// view and responder may be null, and every use below checks them.
MainWndNavigateHost::MainWndNavigateHost(AppDelegate& delegate, MainWndController& windowController,
                                         LMOpenGLView* imageView, LMEquivalentResponder* responder)
    : m_delegate(delegate), m_windowController(windowController), m_imageView(imageView), m_responder(responder)
{
}

MainWndNavigateHost::~MainWndNavigateHost() = default;

// ---- Which commands the application can carry out ----

bool MainWndNavigateHost::supportsAction(long actionId) const
{
    // Actions tied to a mode are offered only while the window controller has that mode's
    // controller, two more depend on the photo bin and the properties-window entry, and every
    // other id counts as supported.
    switch (actionId) {
    case 9: return m_windowController.hasModeController(MainShowModeCrop);
    case 11:
    case 13: return m_windowController.hasModeController(MainShowModeFavorite);
    case 28: return m_photoBin != nullptr;
    case 29: return bool(m_entries.switchPropertiesWindow);
    case 38: return m_windowController.hasModeController(MainShowModeThumbnail);
    case 39: return m_windowController.hasModeController(MainShowModeSlideshow);
    default: return true;
    }
}

void MainWndNavigateHost::hideLoveIntroTips(bool animate)
{
    if (m_toolbar)
        m_toolbar->hideLoveIntroTips(animate);
}

bool MainWndNavigateHost::propertiesWindowShown() const
{
    // An entry that was never set counts as a hidden window rather than an empty call.
    return m_entries.propertiesWindowShown && m_entries.propertiesWindowShown();
}

void MainWndNavigateHost::switchPropertiesWindow()
{
    if (m_entries.switchPropertiesWindow)
        m_entries.switchPropertiesWindow();
}

void MainWndNavigateHost::savePopWindowsPostionInfo()
{
    if (m_entries.savePopWindowsPostionInfo)
        m_entries.savePopWindowsPostionInfo();
}

FavoriteViewController* MainWndNavigateHost::favoriteController() const
{
    // Checked before asking, so favoriteViewController() is only consulted when the mode exists; a
    // controller of another type also yields null.
    if (!m_windowController.hasModeController(MainShowModeFavorite))
        return nullptr;
    return dynamic_cast<FavoriteViewController*>(m_windowController.favoriteViewController());
}

ShowModeController* MainWndNavigateHost::miniController() const
{
    // Only an already made controller is used, so before the first switch to the mini window every
    // mini forwarding below does nothing.
    return m_windowController.existingModeController(MainShowModeMiniWithImage);
}

// ---- Application delegate ----

MainConfig* MainWndNavigateHost::mainConfig() { return m_delegate.mainConfig(); }

void MainWndNavigateHost::addOperation(std::shared_ptr<kpv::Operation> operation)
{
    // An empty operation, or a delegate with no queue, drops the operation without running it.
    if (operation && m_delegate.operationQueue())
        m_delegate.operationQueue()->addOperation(std::move(operation));
}

void MainWndNavigateHost::performAfterImageViewFrame(std::function<void()> block)
{
    // With no image view the block still runs on the current run loop, so a caller waiting on it
    // is not left hanging; an empty block is then dropped.
    if (m_imageView)
        m_imageView->performAfterNextFrame(std::move(block));
    else if (block)
        kpv::RunLoop::current().perform(std::move(block));
}

void MainWndNavigateHost::cancelAllOperations()
{
    if (m_delegate.operationQueue())
        m_delegate.operationQueue()->cancelAllOperations();
}

QString MainWndNavigateHost::localizedString(const QString& key) const
{
    return kpv::Bundle::mainBundle().localizedString(key);
}

QString MainWndNavigateHost::resourcePath(const QString& fileName) const
{
    // A resource file by its exact name, else the skin's image of that name (the skin draws the
    // viewer's pictures as PNG whatever extension the name carries).
    const kpv::Bundle& bundle = kpv::Bundle::mainBundle();
    const QString path = bundle.pathForResource(fileName);
    // An empty path means the bundle has no such file, and the skin image of that name is returned
    // instead.
    return path.isEmpty() ? bundle.imageNamed(fileName) : path;
}

// ---- Main window controller ----

int64_t MainWndNavigateHost::showMode() const { return m_windowController.showMode(); }

// The viewer's 64-bit mode is narrowed to the window controller's long.
void MainWndNavigateHost::setShowMode(int64_t mode) { m_windowController.setShowMode(long(mode)); }

void MainWndNavigateHost::registEquivalentResponder(NavigateController*, bool regist)
{
    // The navigate controller passed in is ignored; it is the stored responder that is registered
    // or removed, and nothing happens without one.
    if (m_responder)
        m_windowController.registEquivalentResponder(m_responder, regist);
}

void MainWndNavigateHost::setWindowTitle(const QString& title, const QString& representedFilename)
{
    // Stored before any early return, so slideshowModeChanged can restore them even when the main
    // window was not retitled now.
    m_viewerTitle = title;
    m_viewerFilename = representedFilename;
    // The mini window names the photo it shows as the viewer does, where window lists show it.
    if (ShowModeController* mini = miniController())
        if (kpv::Window* miniWindow = mini->window())
            miniWindow->setTitle(title);
    // A slideshow shows the program's name; crop mode goes on naming the photo it works on,
    // though the viewer behind it steps on (another program removed that photo). Each gets the
    // viewer's title back when it ends.
    LMMainWindow* window = m_windowController.window();
    const long mode = m_windowController.showMode();
    // For example, in crop mode after the viewer has moved to another file, cropShowsFile is false
    // and the main window keeps the cropped photo's title.
    if (!window || mode == MainShowModeSlideshow || (mode == MainShowModeCrop && !cropShowsFile(representedFilename)))
        return;
    window->setRepresentedFilename(representedFilename);
    window->setWindowTitle(title);
}

bool MainWndNavigateHost::cropShowsFile(const QString& path) const
{
    // Crop mode counts only when its controller exists and is a CropViewController; an empty path
    // or no shown file gives false.
    const auto* crop = dynamic_cast<const CropViewController*>(m_windowController.existingModeController(MainShowModeCrop));
    const LMNavFileInfoPtr info = crop ? crop->shownFileInfo() : nullptr;
    const LMFileImgBaseInfoPtr base = info ? info->imgBaseInfo() : nullptr;
    if (!info || path.isEmpty())
        return false;
    // Renamed by another program, it is the same file under its new name.
    return info->filePath().path() == path ||
           (base && base->fileIdentity().isValid() && kpv::fileIdentity(path) == base->fileIdentity());
}

void MainWndNavigateHost::slideshowModeChanged(bool playing)
{
    LMMainWindow* window = m_windowController.window();
    if (!window)
        return;
    // With no photo open (My Favorites entered from the empty window) the window is named as the
    // empty window names it: the program's name, never a blank title.
    const bool viewerNamesIt = !playing && !m_viewerTitle.isEmpty();
    window->setRepresentedFilename(viewerNamesIt ? m_viewerFilename : QString());
    window->setWindowTitle(viewerNamesIt ? m_viewerTitle : m_delegate.appName());
}

bool MainWndNavigateHost::isWindowFullScreen() const
{
    LMMainWindow* window = m_windowController.window();
    return window && window->isFullScreen();
}

void MainWndNavigateHost::toggleFullScreen() { m_windowController.toggleFullScreen(); }

LMImageViewModel* MainWndNavigateHost::miniWindowOpenGLView()
{
    // Null while the entry is unset, which is what the viewer gets before the mini mode has built
    // its view.
    return m_entries.miniWindowOpenGLView ? m_entries.miniWindowOpenGLView() : nullptr;
}

void MainWndNavigateHost::updateMiniUI(int imageMode, int angleDegrees)
{
    // A mini controller that is not a MiniWindowController makes this a no-op.
    if (auto* mini = dynamic_cast<MiniWindowController*>(miniController()))
        mini->updateMiniUI(imageMode, angleDegrees);
}

void MainWndNavigateHost::writeImageToPasteboard(const QImage& image)
{
    // Writes the image with no file URLs and without clearing the board first, unlike
    // writeFileAndImageToPasteboard.
    kpv::Pasteboard::generalPasteboard().writeFileURLsAndImage({}, image);
}

// ---- Overlays ----

void MainWndNavigateHost::updateStatusInfo(const QString& text, bool showWaiting, int loadingInfoFlag)
{
    // In the mini window the line stands over its picture: the main window is out of sight.
    const long mode = m_windowController.showMode();
    // The early return skips recording the loading flag, so the main window's overlays keep the
    // one from their last update.
    if (mode == MainShowModeMiniWithImage || mode == MainShowModeMiniEmpty)
        if (auto* mini = dynamic_cast<MiniWindowController*>(miniController())) {
            mini->updateStatusInfo(text, showWaiting);
            return;
        }
    if (!m_overlays)
        return;
    // Remembered for placeStatusLine and statusLineOnToolbar, which later place the same line
    // without being told the flag.
    m_statusLoadingInfo = loadingInfoFlag != 0;
    double anchorTop = 0;
    const bool onToolbar = statusLineOnToolbar(&anchorTop);
    m_overlays->updateStatusInfo(text, showWaiting, onToolbar, anchorTop);
}

void MainWndNavigateHost::updateStatusReason(const QString& reason)
{
    if (!m_overlays)
        return;
    // Half the bad-file picture's height goes to the overlays, 0 when there is no controller or
    // picture.
    const LMImagePtr picture = m_controller ? m_controller->acquireBadFileImage() : nullptr;
    // The line stays above where the toolbar comes up, shown or not.
    double floor = 0;
    if (m_toolbar)
        if (const kpv::View* bar = m_toolbar->outlets().viewNavToolbarContainer; bar && bar->superview())
            floor = bar->frame().y() + bar->frame().height();
    m_overlays->setStatusReason(reason, picture ? double(picture->height()) / 2 : 0, floor);
}

void MainWndNavigateHost::placeStatusLine()
{
    // Nothing to place while the overlays show no status text.
    if (!m_overlays || m_overlays->statusText().isEmpty())
        return;
    double anchorTop = 0;
    const bool onToolbar = statusLineOnToolbar(&anchorTop);
    m_overlays->placeStatusLine(onToolbar, anchorTop);
}

bool MainWndNavigateHost::statusLineOnToolbar(double* anchorTop)
{
    // Loading information sits on top of the toolbar strip. So does any other status while the
    // toolbar shows and its play button stands in the middle of the picture, where it would
    // cover the status (a file that cannot be shown has the play button below its message).
    *anchorTop = 0;
    // anchorTop is always written, 0 when no anchor view is attached; without a toolbar only
    // loading information puts the line on the toolbar.
    if (!m_toolbar)
        return m_statusLoadingInfo;
    const NavToolbarOutlets& o = m_toolbar->outlets();
    const bool toolbarShown = o.viewNavToolbarContainer && !o.viewNavToolbarContainer->isHiddenOrHasHiddenAncestor();
    kpv::View* anchor = o.viewHitTestNavToolbar;
    // The photo bin widens the toolbar strip, so with it visible and the toolbar shown the line is
    // anchored to the whole container, not the hit-test view.
    if (mainConfig() && mainConfig()->photoBinVisible() && toolbarShown)
        anchor = o.viewNavToolbarContainer;
    if (anchor && anchor->superview())
        *anchorTop = anchor->frame().y() + anchor->frame().height();
    // For example, with the toolbar shown and a centred line that meets the play button the result
    // is true even for ordinary status text.
    return m_statusLoadingInfo || (toolbarShown && m_overlays && m_overlays->centredStatusLineMeets(o.btnPlay));
}

void MainWndNavigateHost::showPreviewStatus(bool animation, bool autoHide)
{
    if (m_overlays)
        m_overlays->previewStatusShowProxy().showWithAnimation(animation, autoHide);
}

void MainWndNavigateHost::hidePreviewStatus(bool animation, bool needDelay)
{
    if (m_overlays)
        m_overlays->previewStatusShowProxy().hideWithAnimation(animation, needDelay);
}

void MainWndNavigateHost::setPreviewStatusAutoHideInterval(double seconds)
{
    if (m_overlays)
        m_overlays->previewStatusShowProxy().setAutoHideInterval(seconds);
}

void MainWndNavigateHost::showNextPrev(bool animation, bool autoHide)
{
    if (m_overlays)
        m_overlays->nextPrevShowProxy().showWithAnimation(animation, autoHide);
}

void MainWndNavigateHost::hideNextPrev(bool animation, bool needDelay)
{
    if (m_overlays)
        m_overlays->nextPrevShowProxy().hideWithAnimation(animation, needDelay);
}

void MainWndNavigateHost::showImageView(bool animation, bool autoHide)
{
    // The proxy animates and can hide itself later; without it the view is shown at once, and both
    // flags are ignored.
    if (m_imageViewProxy)
        m_imageViewProxy->showWithAnimation(animation, autoHide);
    else if (m_imageView)
        m_imageView->setHidden(false);
}

void MainWndNavigateHost::hideImageView(bool animation, bool needDelay)
{
    // Same fallback as showImageView: with no proxy the view is hidden at once whatever the flags
    // say.
    if (m_imageViewProxy)
        m_imageViewProxy->hideWithAnimation(animation, needDelay);
    else if (m_imageView)
        m_imageView->setHidden(true);
}

void MainWndNavigateHost::setNavInfoContainerHidden(bool hidden)
{
    if (m_overlays)
        m_overlays->setNavInfoContainerHidden(hidden);
}

void MainWndNavigateHost::setFileImgBaseInfo(const LMFileImgBaseInfoPtr& info, int64_t mask, bool turnedSideways)
{
    if (m_overlays)
        m_overlays->setFileImgBaseInfo(info, mask, turnedSideways);
}

NavArrowHit MainWndNavigateHost::arrowHitTest(QPointF locationInWindow) const
{
    // With no overlays every point misses the arrows.
    return m_overlays ? m_overlays->arrowHitTest(locationInWindow) : NavArrowHit::None;
}

void MainWndNavigateHost::applyShadowImage(LMOpenGLView& view, const LMImagePtr& image)
{
    // Takes the view as an argument, so the same slice cut and offsets can be put on any view, not
    // only m_imageView.
    view.setShadowImage(image, kShadowSliceLeftTop, kShadowSliceRightBottom, kShadowDrawOffsetLeftTop,
                        kShadowDrawOffsetRightBottom);
}

void MainWndNavigateHost::setViewShadowImage(const LMImagePtr& image)
{
    if (m_imageView)
        applyShadowImage(*m_imageView, image);
}

// ---- Photo bin, panels, favourites, other modes ----

qsizetype MainWndNavigateHost::photoBinMaxVisibleItemCount() const
{
    // As many pitches as the widest screen is wide, and one more on each side: a window on a
    // second screen wider than the main one shows more cells than the main one could.
    const double pitch = m_photoBin ? m_photoBin->photoBinItemWidth() : 0;
    // Example: a 2560-wide screen and an 80-point pitch give floor(32) + 2 = 34 cells.
    const double screenWidth = kpv::Screen::widestWidth();
    // Written as !(x > 0) so that zero, negative and NaN all fall back to 40, as does having no
    // photo bin.
    if (!(pitch > 0) || !(screenWidth > 0))
        return 40;
    return qsizetype(std::floor(screenWidth / pitch)) + 2;
}

qsizetype MainWndNavigateHost::photoBinWholeVisibleItemCountOfCurPage() const
{
    return m_photoBin ? m_photoBin->photoBinWholeVisibleItemCountOfCurPage() : 0;
}

void MainWndNavigateHost::resetPhotoBinFiles()
{
    if (m_photoBin)
        m_photoBin->resetPhotoBinFiles();
}

// The desktop gives the program every folder the user can read: there is no access to ask for,
// so the folder-access tip never shows.
void MainWndNavigateHost::showSandboxAccessTips() {}
void MainWndNavigateHost::hideSandboxAccessTips(bool) {}

void MainWndNavigateHost::checkShowHideNavigationWindow()
{
    if (m_navigateWindowController)
        m_navigateWindowController->checkShowHide();
}

bool MainWndNavigateHost::curLoveIntroTipsShowStatus() const
{
    return m_toolbar && m_toolbar->curLoveIntroTipsShowStatus();
}

bool MainWndNavigateHost::isFavoriteFile(const LMPathString& path) const
{
    ShowModeController* fav = m_windowController.existingModeController(MainShowModeFavorite);
    // False whenever the favourites mode has no controller yet.
    return fav && fav->isFavoriteFile(path);
}

qsizetype MainWndNavigateHost::favoriteFileCount() const
{
    auto* fav = dynamic_cast<FavoriteViewController*>(m_windowController.existingModeController(MainShowModeFavorite));
    // 0 when there is no favourites controller or it is not a FavoriteViewController.
    return fav ? qsizetype(fav->favoriteFileCount()) : 0;
}

void MainWndNavigateHost::stopFavorFileAnimationTimer()
{
    if (m_controller)
        m_controller->stopFavorFileAnimationTimer();
}

bool MainWndNavigateHost::fileExistsAtPath(const QString& path) const { return QFileInfo::exists(path); }

void MainWndNavigateHost::startSlideshow(const QList<NavSlideshowFile>& slides, qsizetype startFromIndex)
{
    startSlideshowInMainWindow(m_windowController, slides, startFromIndex);
}

// Deleting goes through the window controller's menu action, the same path the menu takes, rather
// than being done here.
void MainWndNavigateHost::deleteCurFile() { m_windowController.performMenuAction(8); }

void MainWndNavigateHost::sortFiles(int64_t sortType, bool forceSort)
{
    if (m_controller)
        m_controller->sortFiles(sortType, forceSort);
}

// ---- File commands ----

void MainWndNavigateHost::beginAlertSheet(const QString& message, const QString& defaultButton,
                                          const QString& alternateButton, const QString& otherButton,
                                          const QString& informative, AlertDidEnd didEnd, kpv::AlertEscape escape)
{
    kpv::Window* window = m_windowController.getCurWindow();
    // With no window to attach the sheet to, didEnd is still called, with 0, so the caller's
    // continuation runs.
    if (!window) {
        if (didEnd)
            didEnd(0);
        return;
    }
    m_alertSheet.beginAlertSheet(message, defaultButton, alternateButton, otherButton, window,
                                 [didEnd](std::int32_t rc) {
                                     if (didEnd)
                                         didEnd(int(rc));
                                 },
                                 informative, escape);
}

void MainWndNavigateHost::runSaveAsPanel(const QString& sourcePath, const QString& defaultDirectory,
                                         ReplaceWarning replaceWarning, SavePanelHandler handler)
{
    MainWndEditSheets::runSaveAsPanel(m_windowController, sourcePath, defaultDirectory, std::move(handler),
                                      std::move(replaceWarning));
}

void MainWndNavigateHost::printImage(const QImage& image, const QString& jobName)
{
    // A null image opens no print panel; the panel wrapper is a member so it stays alive while the
    // panel is up.
    if (!image.isNull())
        MainWndEditSheets::runPrintPanel(m_windowController, m_printPanelWrapper, {image}, jobName);
}

void MainWndNavigateHost::writeFileAndImageToPasteboard(const QString& filePath, const QImage& image)
{
    kpv::Pasteboard& board = kpv::Pasteboard::generalPasteboard();
    // Cleared first, so the board holds only this file and image; an empty path writes the image
    // alone.
    board.clearContents();
    QList<QUrl> urls;
    if (!filePath.isEmpty())
        urls << QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath());
    board.writeFileURLsAndImage(urls, image);
}

QString MainWndNavigateHost::temporaryDirectoryWithSubDir(const QString& name, QString* whyNot) const
{
    EditFileTools::FolderProblem problem;
    QString failedFolder;
    const QString path = m_delegate.temporaryDirectoryWithSubDir(name, &problem, &failedFolder);
    // whyNot is written only when no folder could be made and the caller asked for a reason; a
    // found path leaves it untouched.
    if (path.isEmpty() && whyNot)
        // Told in crop mode's words; the desktop's copy is kept in the cache folder, not passed
        // through the temporary one.
        *whyNot = name == QLatin1String("DesktopCache")
                      ? CropViewController::folderProblem(failedFolder, problem, "IDS_DesktopCopyNoFolder",
                                                          "IDS_DesktopCopyFolderUnusable_Fmt")
                      : CropViewController::temporaryFolderProblem(failedFolder, problem);
    return path;
}

void MainWndNavigateHost::miniWindowDoBeforeRotate()
{
    if (auto* mini = dynamic_cast<MiniWindowController*>(miniController()))
        mini->doBeforeRotate();
}

void MainWndNavigateHost::shareFiles(const QList<NavSlideshowFile>& files, int64_t shareType)
{
    QList<ShareFileInfoPtr> infos;
    for (const NavSlideshowFile& file : files) {
        // Each share entry carries the file's base info, the loaded original and whether its turn
        // was saved.
        auto info = std::make_shared<ShareFileInfo>(file.filePath);
        info->setImgBaseInfo(file.imgBaseInfo);
        info->setOriginalImage(file.prevLoadedOriginalImage);
        info->setTurnSaved(file.turnSaved);
        // The original is preferred and the large fit-in image used otherwise; with neither the
        // entry has no thumbnail.
        const LMImagePtr source = file.prevLoadedOriginalImage ? file.prevLoadedOriginalImage : file.prevLoadedLargeFitInImage;
        if (source) {
            // In the colours the viewer shows the photo in.
            const QImage image = LMScreenColour::toScreen(*source, source->convertToImage());
            if (!image.isNull())
                info->setRawThumb(image.scaled(168, 168, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        infos.append(std::move(info));
    }
    m_windowController.secondaryWindows().shareFiles(infos, long(shareType));
}

void MainWndNavigateHost::updateShareButtonUI(int64_t shareType)
{
    if (m_toolbar)
        m_toolbar->updateShareButtonUI(shareType);
}

void MainWndNavigateHost::switchPhotoBin()
{
    if (m_photoBin)
        m_photoBin->switchPhotoBin();
}

void MainWndNavigateHost::beginBatchRename(const QList<LMPathString>& files,
                                           std::function<void(const QHash<LMPathString, LMPathString>&)> done)
{
    bool withSubFolders = false;
    // The folders being listed and whether subfolders are included come from the controller;
    // without one the rename sheet gets no folders and no subfolders.
    const QStringList folders = m_controller ? m_controller->listedFolders(&withSubFolders) : QStringList();
    MainWndEditSheets::beginBatchRename(m_windowController, files, std::move(done), folders, withSubFolders);
}

void MainWndNavigateHost::beginBatchResizeOrConvert(bool resize, const QList<NavSlideshowFile>& files,
                                                    std::function<void()> done)
{
    QList<std::shared_ptr<LMFileInfo>> infos;
    for (const NavSlideshowFile& file : files) {
        // Only the path and base info go to the sheet; any loaded pictures stay behind.
        auto info = std::make_shared<LMFileInfo>(file.filePath);
        info->setImgBaseInfo(file.imgBaseInfo);
        infos.append(info);
    }
    MainWndEditSheets::beginBatchResizeOrConvert(m_windowController, resize, infos, std::move(done));
}

void MainWndNavigateHost::beginDragFile(const QString& filePath, const QImage& dragImage)
{
    // Needs both a path and an image view to drag from; the path is made absolute before it
    // becomes a file URL.
    if (filePath.isEmpty() || !m_imageView)
        return;
    kpv::DragSource::dragFiles(m_imageView, {QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath())}, 1,
                               dragImage);
}

// ---- Favourites ----

void MainWndNavigateHost::addFavoriteFile(const LMPathString& path, const LMFileImgBaseInfoPtr& info,
                                          const QImage& smallThumb)
{
    if (FavoriteViewController* fav = favoriteController())
        fav->addFovoriteFile(path, info, smallThumb);
}

void MainWndNavigateHost::removeFavoriteFile(const LMPathString& path)
{
    if (FavoriteViewController* fav = favoriteController())
        fav->removeFavoriteFile(path);
}

QImage MainWndNavigateHost::favoriteThumb(const LMPathString& path, int* angle) const
{
    auto* fav = dynamic_cast<FavoriteViewController*>(m_windowController.existingModeController(MainShowModeFavorite));
    // Returns a null image for a file that is not a favourite or has no stored info.
    if (!fav || !fav->isFavoriteFile(path))
        return {};
    const std::shared_ptr<FavoriteFileInfo> info = fav->getFileInfo(path, false);
    if (!info)
        return {};
    // Kept from an earlier run: its picture comes once the file has been read.
    if (info->smallThumb().isNull())
        if (auto* kept = dynamic_cast<MainWndFavoriteController*>(fav))
            kept->loadSmallThumbLater(path);
    // Turned and mirrored as the viewer shows the photo.
    if (angle)
        *angle = 0;
    // Without base info the thumbnail is returned as stored.
    return info->imgBaseInfo() ? LMImage::uprightImage(info->smallThumb(), *info->imgBaseInfo()) : info->smallThumb();
}

QRectF MainWndNavigateHost::favoriteBinRectInView() const
{
    // The bin's frame is converted from its superview into the image view's coordinates; an absent
    // or detached bin gives an empty rect.
    if (!m_toolbar || !m_imageView || !m_toolbar->outlets().viewFavoriteBin)
        return {};
    kpv::View* bin = m_toolbar->outlets().viewFavoriteBin;
    if (!bin->superview())
        return {};
    const kpv::Rect r = m_imageView->convertRectFromView(bin->frame(), bin->superview());
    return QRectF(r.x(), r.y(), r.width(), r.height());
}

void MainWndNavigateHost::beginAniFavorFile(bool adding)
{
    if (m_toolbar)
        m_toolbar->beginAniFavorFile(adding);
}

void MainWndNavigateHost::endAniFavorFile(bool adding)
{
    if (m_toolbar)
        m_toolbar->endAniFavorFile(adding);
}

void MainWndNavigateHost::updateFavPhotoBoxUI()
{
    if (m_toolbar)
        m_toolbar->updateFavPhotoBoxUI();
}

void MainWndNavigateHost::showFavorSnapshot(const QImage& image, int angle)
{
    if (!m_imageView || !m_imageView->superview())
        return;
    // Any earlier snapshot is removed first, so at most one exists; this host owns it until
    // removeFavorSnapshot deletes it.
    removeFavorSnapshot();
    m_snapshot = new FavFileSnapshotView(kpv::Rect());
    m_snapshot->setImage(image, angle);
    // Added beside the image view in its superview, so it can move outside the picture, for
    // example toward the favourite bin.
    m_imageView->superview()->addSubview(m_snapshot);
}

void MainWndNavigateHost::updateFavorSnapshot(const QRectF& rectInView, double alpha)
{
    if (!m_snapshot || !m_imageView)
        return;
    // The rect is in the image view's coordinates, the same ones favoriteBinRectInView returns,
    // and is moved into the superview that holds the snapshot.
    const kpv::Rect inParent = m_imageView->superview()->convertRectFromView(
        kpv::Rect(rectInView.x(), rectInView.y(), rectInView.width(), rectInView.height()), m_imageView);
    m_snapshot->zoomImageToRect(inParent);
    m_snapshot->setAlphaValue(alpha);
}

void MainWndNavigateHost::removeFavorSnapshot()
{
    if (!m_snapshot)
        return;
    // Taken out of the view tree before it is deleted, and the pointer reset so a repeated call
    // does nothing.
    m_snapshot->removeFromSuperview();
    delete m_snapshot;
    m_snapshot = nullptr;
}
