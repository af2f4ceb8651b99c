/*
 * Connects the slideshow mode to the main window. The host forwards show mode, content view and
 * responder registration to the window controller, hands the shown and the missing photos back to
 * the view mode's controller, and reports problems in an alert sheet. registerSlideshowMode gives
 * the window controller a factory for the slideshow controller, and startSlideshowInMainWindow
 * turns the viewer's slide list into file infos and starts that controller.
 */
#include "Shell/Modes/MainWndSlideshowHost.h"

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/MainWindow/LMMainWndContentView.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/MainWindow/ViewModeController.h"

#include "Slideshow/SlideshowMusic.h"
#include "Slideshow/SlideshowThemeMgr.h"

#include "appkit/Panels.h"
#include "appkit/View.h"
#include "foundation/Bundle.h"

long MainWndSlideshowHost::showMode() const { return m_windowController.showMode(); }

void MainWndSlideshowHost::setShowMode(long mode) { m_windowController.setShowMode(mode); }

kpv::View* MainWndSlideshowHost::contentView() const { return m_windowController.contentView(); }

void MainWndSlideshowHost::registEquivalentResponder(LMEquivalentResponder* responder, bool regist)
{
    m_windowController.registEquivalentResponder(responder, regist);
}

void MainWndSlideshowHost::slideshowWillEnd(const std::vector<LMPathString>& shown, long mode)
{
    // The viewer moves to the shown photos only when the slideshow ends back in view mode.
    if (mode != MainShowModeView)
        return;
    if (ViewModeController* viewer = m_windowController.navigateController())
        viewer->goToFile(QList<LMPathString>(shown.begin(), shown.end()));
}

void MainWndSlideshowHost::photosToldMissing(const std::vector<LMPathString>& paths)
{
    if (ViewModeController* viewer = m_windowController.navigateController())
        viewer->photosToldMissing(QList<LMPathString>(paths.begin(), paths.end()));
}

void MainWndSlideshowHost::reportProblem(const QString& message)
{
    // With no content view the sheet is begun with no window.
    kpv::View* content = contentView();
    const QString title = kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_SS_CANNOT_SHOW"));
    kpv::AlertSheet::begin(title, QString(), QString(), QString(), content ? content->window() : nullptr, {}, message);
}

// slideshowHost lives in the holder base, which must be built before SlideshowViewController takes
// it.
MainWndSlideshowController::MainWndSlideshowController(MainWndController& windowController)
    : detail::MainWndSlideshowHostHolder(windowController)
    , SlideshowViewController(slideshowHost, windowController.appDelegate().mainConfig())
{
    // dynamic_cast leaves a null theme manager if the delegate's is of another type.
    setThemeMgr(dynamic_cast<SlideshowThemeMgr*>(windowController.appDelegate().slideshowThemeMgr()));
    AppDelegate& delegate = windowController.appDelegate();
    // The lambda holds the delegate by reference, so the delegate must outlive this controller.
    setMusicSinkFactory([&delegate] { return delegate.makeMusicSink(); });
}

void registerSlideshowMode(MainWndController& windowController)
{
    windowController.setShowModeControllerFactory(MainShowModeSlideshow, [](MainWndController& controller) {
        return std::unique_ptr<ShowModeController>(std::make_unique<MainWndSlideshowController>(controller));
    });
}

bool startSlideshowInMainWindow(MainWndController& windowController, const QList<NavSlideshowFile>& slides,
                                qsizetype startFromIndex)
{
    // An empty list returns false before the mode controller is asked for.
    if (slides.isEmpty())
        return false;
    // A missing slideshow controller, or one of another type, returns false and nothing starts.
    auto* slideshow = dynamic_cast<SlideshowViewController*>(windowController.modeController(MainShowModeSlideshow));
    if (!slideshow)
        return false;
    std::vector<SlideshowFileInfoPtr> infos;
    infos.reserve(size_t(slides.size()));
    for (const NavSlideshowFile& slide : slides) {
        auto info = std::make_shared<SlideshowFileInfo>(slide.filePath);
        // Base info is set only when the slide has one; both preloaded images pass as they are.
        if (slide.imgBaseInfo)
            info->setImgBaseInfo(slide.imgBaseInfo);
        info->setPrevLoadedLargeFitInImage(slide.prevLoadedLargeFitInImage);
        info->setPrevLoadedOriginalImage(slide.prevLoadedOriginalImage);
        infos.push_back(std::move(info));
    }
    slideshow->startSlideshowWithFileInfos(std::move(infos), long(startFromIndex));
    return true;
}
