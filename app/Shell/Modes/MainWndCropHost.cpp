/*
 * Connects crop mode to the main window. MainWndCropHost answers each CropViewHost call by
 * forwarding it to the window controller, the viewer's NavigateController and its host, the image
 * view, the app delegate's config or the shared photo loader. MainWndCropController bundles that
 * host with the CropViewController that uses it. registerCropMode installs a factory for
 * MainShowModeCrop that builds a fresh pair each time the window controller calls it.
 */
#include "Shell/Modes/MainWndCropHost.h"

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/LMMainWndContentView.h"
#include "Shell/MainWindow/MainWndController.h"

#include "Edit/ImageSaveAsPanel.h"
#include "Kit/LMAlertSheet.h"
#include "Model/LMPerformSelectorWrapper.h"
#include "Model/MainConfig.h"
#include "Model/PublicObject.h"
#include "View/LMOpenGLView.h"
#include "View/NavigateController.h"
#include "foundation/Bundle.h"
#include "foundation/FileNames.h"
#include "foundation/NotificationCenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

// Only references and a pointer are kept. imageView may be null, and angleRotate and
// favoriteBoxFrameInWindow check for that.
MainWndCropHost::MainWndCropHost(MainWndController& windowController, NavigateController& navigator,
                                 LMOpenGLView* imageView, const NavigateControllerHost& navigatorHost)
    : m_windowController(windowController), m_navigator(navigator), m_imageView(imageView), m_navigatorHost(navigatorHost)
{
}

LMNavFileInfoPtr MainWndCropHost::curFileInfo() const
{
    // The crop page works on the full-size picture, which the viewer decodes only when zoomed in:
    // it is asked for here (once), and reaches the page through the "didLoadImage" notification.
    m_navigator.loadCurFileOriginalImage();
    // Returns at once, before the full-size picture has arrived; the page gets it later through
    // didLoadImageFromThread.
    return m_navigator.curFileInfo();
}

LMImageRotateAngle MainWndCropHost::angleRotate() const
{
    // With no image view, a default-constructed angle is returned.
    return m_imageView ? m_imageView->angleRotate() : LMImageRotateAngle();
}

// The shared loader is dereferenced without a check, so it must exist by the time crop mode asks
// for it.
const LMPhotoLoader& MainWndCropHost::photoLoader() const { return *PublicObject::getPublicObject()->photoLoader(); }

QSizeF MainWndCropHost::mainScreenSizePoints() const
{
    // The screen the window is on, a second one too: the preview is drawn for its pixels and the
    // screen's preset takes its shape.
    if (const kpv::Window* window = m_windowController.window()) {
        const kpv::Rect frame = window->screen().frame;
        return QSizeF(frame.width(), frame.height());
    }
    // Without a window, the size falls back to the primary screen, and to an empty size when Qt
    // reports no screen at all.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? QSizeF(screen->size()) : QSizeF();
}

double MainWndCropHost::backingScale() const
{
    const kpv::Window* window = m_windowController.window();
    // Without a window the scale is 1.0, so pixel sizes equal point sizes.
    return window ? window->backingScaleFactor() : 1.0;
}

kpv::View* MainWndCropHost::containerViewByShowMode(long showMode)
{
    return m_windowController.containerViewByShowMode(showMode);
}

void MainWndCropHost::setShowMode(long showMode) { m_windowController.setShowMode(showMode); }

kpv::View* MainWndCropHost::popupParentView() { return m_windowController.contentView(); }

void MainWndCropHost::runSaveAsPanel(const QString& srcFilePath, const QString& defaultDir, ReplaceWarning replaceWarning,
                                     SavePanelDone done)
{
    ImageSaveAsPanel::shared().run(
        m_windowController.window(), srcFilePath, defaultDir,
        [done](bool chosen, const QString& path, const std::optional<QVariantMap>& params) {
            // A cancelled panel reaches done with an empty path, and a missing parameter map
            // becomes an empty one, so the caller never sees an empty optional. An empty done
            // drops the result.
            if (done)
                done(chosen ? path : QString(), params.value_or(QVariantMap()));
        },
        std::move(replaceWarning));
}

QString MainWndCropHost::lastSaveAsDir() const
{
    MainConfig* config = m_windowController.appDelegate().mainConfig();
    // The folder is stored in the config as a file URL and returned as a local path; the result is
    // empty when there is no config.
    return config ? kpv::fileNameFromUrl(config->lastSaveAsDirUrl()) : QString();
}

void MainWndCropHost::setLastSaveAsDir(const QString& dir)
{
    // With no config the folder is not remembered, and no error is reported.
    if (MainConfig* config = m_windowController.appDelegate().mainConfig())
        config->setLastSaveAsDirUrl(kpv::fileUrlFromName(dir));
}

QString MainWndCropHost::temporaryCropFolder(EditFileTools::FolderProblem* problem, QString* failedFolder)
{
    // Uses a "Crop" subfolder of the delegate's temporary directory; problem and failedFolder are
    // handed straight to the delegate to fill.
    return m_windowController.appDelegate().temporaryDirectoryWithSubDir(QStringLiteral("Crop"), problem, failedFolder);
}

QString MainWndCropHost::keptCropFolder() { return m_windowController.appDelegate().keptCropFolder(false); }

void MainWndCropHost::endSaveCurFileToPath(const LMPathString& path)
{
    m_navigator.endSaveCurFileToPath(path.path(), 0, true, {});
}

void MainWndCropHost::addFavoriteFile(const LMPathString& path, const LMImagePtr& thumb)
{
    m_navigator.addFavoriteFile(path, thumb);
}

bool MainWndCropHost::isFavoriteFile(const LMPathString& path) const { return m_navigatorHost.isFavoriteFile(path); }

void MainWndCropHost::postFileModified(const LMPathString& path)
{
    // Posts with no sender and the path under "filePath", so any listener on the default center
    // can tell which file changed.
    kpv::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(NavFileModifiedNotification), nullptr,
                                                              {{QStringLiteral("filePath"), QVariant::fromValue(path)}});
}

// Hands the result to the viewer, whose didLoadImage is how the full-size picture requested in
// curFileInfo reaches the page.
void MainWndCropHost::didLoadImageFromThread(const QVariantMap& loadResult) { m_navigator.didLoadImage(loadResult); }

bool MainWndCropHost::isKeyWindowForView(kpv::View* view) const
{
    // Returns false for a null view or for a view that is not in a window.
    const kpv::Window* window = view ? view->window() : nullptr;
    return window && window->isKeyWindow();
}

kpv::Rect MainWndCropHost::favoriteBoxFrameInWindow() const
{
    // The favourite bin's rectangle is in the image view's coordinates; converting it to a null
    // view yields the window coordinates this method reports.
    const QRectF box = m_navigatorHost.favoriteBinRectInView();
    // An empty bin rectangle or a missing image view gives an empty Rect rather than a misplaced
    // frame.
    if (box.isEmpty() || !m_imageView)
        return {};
    return m_imageView->convertRectToView(kpv::Rect(box.x(), box.y(), box.width(), box.height()), nullptr);
}

MainConfig* MainWndCropHost::mainConfig() const { return m_windowController.appDelegate().mainConfig(); }

void MainWndCropHost::showAlert(const QString& message, const QString& informative, std::function<void()> done)
{
    // The alert is heap-allocated and owned by nobody; its own completion frees it.
    auto* alert = new LMAlertSheet;
    alert->beginAlertSheet(message, kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_OK")), QString(),
                           QString(), m_windowController.window(),
                           [alert, done](std::int32_t) {
                               // done runs before the alert is freed, whichever button ended it.
                               if (done)
                                   done();
                               // The alert is still unwinding: freed on the next turn.
                               LMPerformSelectorWrapper().performWithBlock([alert] { delete alert; }, 0);
                           },
                           informative);
}

// MainWndCropHostHolder comes first in the base list, so cropHost is constructed before
// CropViewController receives it, and is destroyed after it.
MainWndCropController::MainWndCropController(MainWndController& windowController, NavigateController& navigator,
                                             LMOpenGLView* imageView, const NavigateControllerHost& navigatorHost)
    : detail::MainWndCropHostHolder(windowController, navigator, imageView, navigatorHost)
    , CropViewController(cropHost)
{
}

void registerCropMode(MainWndController& windowController, NavigateController& navigator, LMOpenGLView* imageView,
                      const NavigateControllerHost& navigatorHost)
{
    // The navigator and its host are captured by reference and the image view by value, so all
    // three must outlive every controller this factory makes.
    windowController.setShowModeControllerFactory(
        MainShowModeCrop, [&navigator, imageView, &navigatorHost](MainWndController& controller) {
            return std::unique_ptr<ShowModeController>(
                std::make_unique<MainWndCropController>(controller, navigator, imageView, navigatorHost));
        });
}
