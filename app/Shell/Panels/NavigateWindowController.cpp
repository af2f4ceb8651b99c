/*
 * Builds the Navigation panel and keeps it in step with the main window and image view. The
 * constructor creates the window, then subscribes to app, window and view notifications; these
 * drive showing and hiding and refresh the thumbnail. m_showStatus holds whether the panel is
 * wanted, and setWindowVisible does the actual ordering: on the first show it places the panel
 * from the settings or beside the main window, and on hide or destruction it saves the place.
 * updateThumbWithRotateAngle chooses the picture, resizes the window through
 * NavigateWindowGeometry and then sets the crop frame. The track view's delegate callbacks map
 * that frame back into pans and zooms of the main view.
 */
#include "Shell/Panels/NavigateWindowController.h"

#include <algorithm>
#include <cmath>

#include "Kit/LMAreaTrackView.h"
#include "Kit/LMButton.h"
#include "Kit/LMNineSliceImageRep.h"
#include "Kit/LMNineSliceImageView.h"
#include "Kit/LMNormalCustomWindow.h"
#include "Model/LMNavFileInfo.h"
#include "Model/MainConfig.h"
#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/Panels/FloatingPanelWindow.h"
#include "Shell/Panels/LM3DRotateImageView.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/Panels/NavigateWindowGeometry.h"
#include "View/LMImageViewModel.h"
#include "View/LMScreenColour.h"
#include "View/NavigateController.h"
#include "appkit/Application.h"
#include "appkit/Control.h"
#include "appkit/Cursor.h"
#include "appkit/Event.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"

namespace {
// The thumbnail sits inside the window with this margin; the title strip is above it.
constexpr double kSide = 14;
constexpr double kBottom = 14;
// Height of the title strip, added above the thumbnail when the window's height is computed.
constexpr double kTitleStrip = 34;
constexpr long kSmallThumbScaleType = 8;
constexpr LMTrackPosition kInside = 9;
const kpv::Color kTitleColor(230 / 255.0, 230 / 255.0, 230 / 255.0);

// Field-by-field conversions; neither changes origin or axis direction.
QRectF toQ(const kpv::Rect& r) { return QRectF(r.x(), r.y(), r.width(), r.height()); }
kpv::Rect fromQ(const QRectF& r) { return kpv::Rect(r.x(), r.y(), r.width(), r.height()); }
} // namespace

NavigateWindowController::NavigateWindowController(LMImageViewModel& openGLView, NavigateController& navigator,
                                                   MainWndController& windowController, AppDelegate& delegate)
    : m_openGLView(openGLView), m_navigator(navigator), m_windowController(windowController), m_delegate(delegate)
{
    // The window and its subviews must exist before any handler below can fire and use them.
    loadWindow();
    auto& center = kpv::NotificationCenter::defaultCenter();
    const kpv::Window* main = windowController.window();
    const void* view = openGLView.notificationObject();
    // Every observer is registered with `this`, so the single removeObserver(this) in the
    // destructor drops them all.
    auto on = [&](const char* name, const void* sender, kpv::NotificationCenter::Handler handler) {
        center.addObserver(this, QString::fromLatin1(name), sender, std::move(handler));
    };
    on(kpv::ApplicationDidBecomeActiveNotification, nullptr, [this](const kpv::Notification&) { showWithCheckStatus(); });
    // Resigning hides without clearing m_showStatus, so the panel comes back when the app or main
    // window is active again.
    on(kpv::ApplicationDidResignActiveNotification, nullptr, [this](const kpv::Notification&) { hideWithoutChangeStatus(); });
    on(kpv::WindowDidBecomeKeyNotification, main, [this](const kpv::Notification&) { showWithCheckStatus(); });
    on(kpv::WindowDidResignKeyNotification, main, [this](const kpv::Notification&) { hideWithoutChangeStatus(); });
    on(kpv::WindowDidExitFullScreenNotification, main, [this](const kpv::Notification&) { mainWindowLeftFullScreen(); });
    on("didLoadCurrentSmallThumb", nullptr, [this](const kpv::Notification&) { updateThumbWithRotateAngle(); });
    // The fitted picture stands in for a small thumbnail drawn enlarged on a dense screen.
    on("didLoadImage", nullptr, [this](const kpv::Notification& n) {
        // Only a fitted picture (type 10 or 11) of the current file refreshes the thumbnail, since
        // sharpThumbSource may now find a larger picture to use.
        const LMNavFileInfoPtr cur = m_navigator.curFileInfo();
        const int type = n.userInfo.value(QStringLiteral("ImageScaleType")).toInt();
        if (cur && (type == 10 || type == 11) &&
            n.userInfo.value(QStringLiteral("filePath")).value<LMPathString>() == cur->filePath())
            updateThumbWithRotateAngle();
    });
    on("didChangeMainShowMode", nullptr, [this](const kpv::Notification& n) {
        if (n.userInfo.value(QStringLiteral("new")).toLongLong() == 4)
            showWithCheckStatus();
        else
            hideWithoutChangeStatus();
    });
    // While the image turns, visible-rect updates and frame drags are refused; the end of the turn
    // refreshes the thumbnail once.
    on(LMOpenGLViewBeginRotateNotification, view, [this](const kpv::Notification&) { m_isImageRotating = true; });
    on(LMOpenGLViewEndRotateNotification, view, [this](const kpv::Notification&) {
        m_isImageRotating = false;
        if (isWindowVisible())
            updateThumbWithRotateAngle();
    });
    // A turn, or the window grown or shrunk, can bring the whole picture into view or take part
    // of it out of view at the same scale: the panel then comes or goes as after a zoom.
    on(LMOpenGLViewDidChangeCurFitinScaleNotification, view, [this](const kpv::Notification&) {
        // m_pannable is what checkShowHide last saw; the check reruns only when pannability has
        // flipped.
        if (m_openGLView.canDragImageWithoutCheckCursorPosition() != m_pannable)
            checkShowHide();
    });
    on(LMOpenGLViewDidChangeImageVisibleRectNotification, view, [this](const kpv::Notification&) {
        if (isWindowVisible() && !m_isImageRotating)
            updateImageVisibleRect();
    });
}

NavigateWindowController::~NavigateWindowController()
{
    // Observers go first so no handler runs during teardown; the track view lives inside m_window,
    // which is destroyed after this body, so its delegate is cleared.
    kpv::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_trackViewZoom)
        m_trackViewZoom->setDelegate(nullptr);
    // A panel never placed has no real place to save.
    if (m_placed && m_window)
        keepPlace();
}

void NavigateWindowController::keepPlace()
{
    MainConfig* config = m_delegate.mainConfig();
    // A first place still held over full screen is not saved, so a later start places the panel
    // beside the window.
    if (config && !m_fullScreenFirstPlace.held(*m_window))
        config->setNavigationWindowOrigin(QPointF(m_window->frame().x(), m_window->frame().y()));
}

// Main window's right edge minus the panel's width and 24, and its bottom plus 90; e.g. maxX 1100,
// panel width 228, minY 50 gives (848, 140).
kpv::Point NavigateWindowController::firstOrigin(const kpv::Rect& main) const
{
    // At the main window's bottom right, clear of the toolbar.
    return kpv::Point{main.maxX() - m_window->frame().width() - 24, main.minY() + 90};
}

void NavigateWindowController::mainWindowLeftFullScreen()
{
    // The first place is computed from the frame the main window had before full screen, not the
    // frame it holds while leaving.
    m_fullScreenFirstPlace.mainLeftFullScreen(*m_window, firstOrigin(m_windowController.windowFrameBeforeFullScreen()));
    // The new place may cover the Info panel.
    keepClearOfInfoPanel();
}

void NavigateWindowController::keepClearOfInfoPanel()
{
    if (!m_infoPanel || !m_infoPanel->isVisible())
        return;
    const kpv::Rect frame = m_window->frame();
    const kpv::Point clear = floatingPanelOriginClearOf(frame, m_infoPanel->frame(), m_window->screen().visibleFrame);
    // An unchanged origin means no overlap to avoid, so nothing moves.
    if (clear == frame.origin)
        return;
    // Moved for the Info panel, not by the user: a first place over the full screen stays one.
    const bool firstPlaceHeld = m_fullScreenFirstPlace.held(*m_window);
    m_window->setFrameOrigin(clear);
    // Recording the new origin keeps the moved panel counted as unmoved by the user.
    if (firstPlaceHeld)
        m_fullScreenFirstPlace.take(clear);
}

void NavigateWindowController::loadWindow()
{
    // Window size from the thumbnail width: for a width of 200, 2·14+200 = 228 wide and 14+200+34
    // = 248 high.
    const double w = kSide * 2 + NavigateWindowGeometry::kThumbWidth;
    const double h = kBottom + NavigateWindowGeometry::kThumbWidth + kTitleStrip;
    m_window = std::make_unique<LMNormalCustomWindow>(kpv::Rect(0, 0, w, h));
    makeFloatingPanelWindow(*m_window, m_windowController.window());
    if (m_window->btnClose())
        m_window->btnClose()->setAction([this](kpv::View*) { hide(); });
    kpv::View* content = m_window->contentView();

    m_txtNavigateTitle = new kpv::TextField(kpv::Rect(28, h - 28, w - 36, 20));
    // Fixed to the top edge and stretched in width as the window is resized to the picture's
    // aspect.
    m_txtNavigateTitle->setAutoresizingMask(kpv::ViewMinYMargin | kpv::ViewWidthSizable);
    m_txtNavigateTitle->setTextColor(kTitleColor);
    m_txtNavigateTitle->setAlignment(Qt::AlignCenter);
    m_txtNavigateTitle->setStringValue(kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_Navigation")));
    content->addSubview(m_txtNavigateTitle);

    // Background, thumbnail and track view share one frame and are added in that order, so the
    // track view lies on top.
    const kpv::Rect thumbFrame(kSide, kBottom, NavigateWindowGeometry::kThumbWidth, NavigateWindowGeometry::kThumbWidth);
    auto* thumbBkgrd = new LMNineSliceImageView(
        thumbFrame, std::make_shared<LMNineSliceImageRep>(QStringLiteral("bg_nvimage"), kpv::Point{3, 3}, kpv::Point{3, 3}));
    thumbBkgrd->setAutoresizingMask(kpv::ViewWidthSizable | kpv::ViewHeightSizable);
    content->addSubview(thumbBkgrd);
    m_imageViewThumb = new LM3DRotateImageView(thumbFrame);
    m_imageViewThumb->setAutoresizingMask(kpv::ViewWidthSizable | kpv::ViewHeightSizable);
    m_imageViewThumb->setImageScaling(3);
    content->addSubview(m_imageViewThumb);
    m_trackViewZoom = new LMAreaTrackView(thumbFrame);
    m_trackViewZoom->setAutoresizingMask(kpv::ViewWidthSizable | kpv::ViewHeightSizable);
    m_trackViewZoom->setTrackImage(
        std::make_shared<LMNineSliceImageRep>(QStringLiteral("bg_nv"), kpv::Point{10, 10}, kpv::Point{10, 10}),
        kpv::Point{0, 0}, kpv::Point{0, 0});
    // The frame is only moved, never resized by the user; its size follows the view's visible
    // rect.
    m_trackViewZoom->setTrackResizeEnabled(false);
    m_trackViewZoom->setTrackingActiveInActiveApp(true);
    m_trackViewZoom->setDarkOnTrackableRect(false);
    m_trackViewZoom->setDelegate(this);
    content->addSubview(m_trackViewZoom);
}

bool NavigateWindowController::isWindowVisible() const { return m_window && m_window->isVisible(); }

void NavigateWindowController::setWindowVisible(bool visible)
{
    if (visible) {
        // Placement happens once per controller; later shows keep wherever the window then is.
        if (!m_placed) {
            m_placed = true;
            MainConfig* config = m_delegate.mainConfig();
            const kpv::Window* main = m_windowController.window();
            if (config && config->navigationWindowOrigin()) {
                const QPointF o = *config->navigationWindowOrigin();
                placeFloatingPanelOnScreen(*m_window, kpv::Point{o.x(), o.y()});
            } else {
                placeFloatingPanelOnScreen(*m_window, firstOrigin(main->frame()));
                // Remembered only when the main window is in full screen at this moment.
                m_fullScreenFirstPlace.placedOver(*main, *m_window);
            }
        }
        // Each show rechecks overlap, since the Info panel may have moved while this panel was
        // hidden.
        keepClearOfInfoPanel();
        m_window->orderFront();
        return;
    }
    // Saving only when visible keeps repeated hides from rewriting the settings.
    if (isWindowVisible()) {
        keepPlace();
        m_window->orderOut();
    }
}

void NavigateWindowController::show()
{
    m_showStatus = true;
    // Must follow setting m_showStatus: updateThumbWithRotateAngle returns at once while it is
    // false.
    updateThumbWithRotateAngle();
    showWithCheckStatus();
}

void NavigateWindowController::hide()
{
    // When the panel is not wanted there is nothing to hide or save.
    if (!m_showStatus)
        return;
    setWindowVisible(false);
    m_showStatus = false;
}

void NavigateWindowController::showWithCheckStatus()
{
    const kpv::Window* main = m_windowController.window();
    // Shown only when wanted, pannable, in the view mode and with the main window key; failing
    // any, nothing changes.
    if (m_showStatus && m_openGLView.canDragImageWithoutCheckCursorPosition() &&
        m_windowController.showMode() == MainShowModeView && main && main->isKeyWindow())
        setWindowVisible(true);
}

void NavigateWindowController::hideWithoutChangeStatus() { setWindowVisible(false); }

void NavigateWindowController::checkShowHide()
{
    // Stored for the fit-in-scale handler in the constructor.
    m_pannable = m_openGLView.canDragImageWithoutCheckCursorPosition();
    if (m_pannable) {
        // A hidden panel is sized to the current file before it appears.
        if (!isWindowVisible())
            updateWindowFrameByCurFile();
        show();
    } else {
        hide();
    }
}

void NavigateWindowController::updateThumbWithRotateAngle()
{
    if (!m_showStatus)
        return;
    const LMImageRotateAngle viewAngle = m_openGLView.angleRotate();
    const LMNavFileInfoPtr cur = m_navigator.curFileInfo();
    kpv::ImagePtr picture;
    double orientation = 0;
    bool recomputeFrame = true;
    if (cur) {
        bool failed = false;
        const LMImagePtr image = cur->imageByType(kSmallThumbScaleType, &failed);
        if (failed || !image) {
            // No picture or a failed load shows a default picture chosen by whether loading
            // failed; forgetting the last image makes the next real one redraw.
            picture = m_delegate.defaultImage(failed ? 2 : 1);
            m_lastThumbImage.reset();
        } else {
            QImage shown = thumbPicture(*image, &orientation);
            // View angle plus the file's own orientation; for a quarter turn the box is swapped,
            // e.g. a 150×100 place at scale 2 gives 300×200, turned 90° gives 200×300.
            const double turn = viewAngle.angleByIncreaseAngle(orientation).normalizeAngle().angleRotate();
            const QRectF place = toQ(m_imageViewThumb->bounds());
            const double scale = m_window->backingScaleFactor();
            QSizeF box(place.width() * scale, place.height() * scale);
            if (std::lround(std::abs(turn)) % 180 == 90)
                box.transpose();
            const LMImagePtr source = sharpThumbSource(*cur, image, shown.size(), box);
            // Same source and same angle: no resize or redraw is needed.
            if (source == m_lastThumbImage) {
                if (m_lastThumbRotateAngle == viewAngle)
                    return;
                // A flip alone keeps the window's size; a turn changes its aspect.
                recomputeFrame = m_lastThumbRotateAngle.angleRotate() != viewAngle.angleRotate();
            }
            m_lastThumbImage = source;
            // A fitted picture replaced the small thumbnail: its picture is rebuilt and brought
            // down to the box.
            if (source != image)
                shown = sharpThumbPicture(thumbPicture(*source, &orientation), box);
            picture = std::make_shared<kpv::Image>(shown);
        }
    }
    // Stays true for a new source or no file; only a flip of the same source skips the resize.
    if (recomputeFrame)
        updateWindowFrameByCurFile();
    m_imageViewThumb->setImage(picture, viewAngle.angleByIncreaseAngle(orientation).normalizeAngle());
    m_lastThumbRotateAngle = viewAngle;
    // The frame depends on the thumbnail's bounds, so it is set after any resize.
    updateImageVisibleRect();
}

QImage NavigateWindowController::thumbPicture(const LMImage& image, double* orientationAngle)
{
    const LMFileImgBaseInfoPtr info = image.originalImgBaseInfo();
    *orientationAngle = info ? double(info->orientationAngle()) : 0;
    // In the screen's colours, as the photo itself is shown.
    const QImage pixels = LMScreenColour::toScreen(image, image.convertToImage());
    if (!info || !info->isOrientationMirrored())
        return pixels;
    *orientationAngle = 0;
    return LMImage::uprightImage(pixels, *info);
}

LMImagePtr NavigateWindowController::sharpThumbSource(const LMNavFileInfo& file, const LMImagePtr& small,
                                                      const QSize& shown, const QSizeF& box)
{
    // Fitted pictures are sought only when the small one would be enlarged in both dimensions;
    // e.g. shown 120×90 in a box 300×200 tries type 10, then 11, taking the first wider than the
    // small thumbnail.
    if (!small || !(shown.width() < box.width() && shown.height() < box.height()))
        return small;
    for (const int type : {10, 11}) {
        const LMImagePtr fitted = file.imageByType(type);
        if (fitted && fitted->width() > small->width())
            return fitted;
    }
    return small;
}

QImage NavigateWindowController::sharpThumbPicture(const QImage& picture, const QSizeF& box)
{
    const QSize pixels = box.toSize();
    // Never scales up; an empty box also leaves the picture as it is.
    if (pixels.isEmpty() || (picture.width() <= pixels.width() && picture.height() <= pixels.height()))
        return picture;
    return picture.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void NavigateWindowController::updateWindowFrameByCurFile()
{
    const kpv::Rect frame = m_window->frame();
    const kpv::Rect thumb = m_imageViewThumb->frame();
    const QSizeF size = NavigateWindowGeometry::calcNavigateWindowSizeByCurFile(
        QSizeF(frame.width(), frame.height()), QSizeF(thumb.width(), thumb.height()), m_openGLView.imageVisibleViewRect());
    // Resized only on a real change of size; the origin is kept.
    if (size.width() != frame.width() || size.height() != frame.height())
        m_window->setFrame(kpv::Rect(frame.x(), frame.y(), size.width(), size.height()), true);
    keepClearOfInfoPanel();
    // The trackable area is where the image sits inside the thumbnail, rounded to whole points.
    m_trackViewZoom->setWholeTrackableRect(kpv::integralRect(fromQ(imageViewRectInImageView())));
}

QRectF NavigateWindowController::imageViewRectInImageView() const
{
    return NavigateWindowGeometry::imageViewRectInImageView(m_openGLView.imageVisibleViewRect(),
                                                            toQ(m_imageViewThumb->bounds()));
}

LMMatrix NavigateWindowController::matrixFromImageViewRectToTrackRect() const
{
    return NavigateWindowGeometry::matrixFromImageViewRectToTrackRect(m_openGLView.imageVisibleViewRect(),
                                                                      imageViewRectInImageView());
}

void NavigateWindowController::updateImageVisibleRect()
{
    // During a drag the frame follows the pointer; moving it from the view's updates would fight
    // the drag.
    if (m_trackViewZoom->inDragSession())
        return;
    const QRectF track = NavigateWindowGeometry::trackRectForVisibleRect(
        m_openGLView.getBoundsForFitin(), m_openGLView.imageVisibleViewRect(), matrixFromImageViewRectToTrackRect());
    m_trackViewZoom->setCropTrackRect(fromQ(track));
}

void NavigateWindowController::moveImageByTrackRect(const kpv::Rect& trackRect)
{
    // The frame's place is mapped back through the view-to-track matrix into a pan of the main
    // view.
    const QPointF delta = NavigateWindowGeometry::moveDeltaForTrackRect(
        toQ(trackRect), m_openGLView.getBoundsForFitin(), m_openGLView.imageVisibleViewRect(),
        matrixFromImageViewRectToTrackRect());
    m_openGLView.moveImageByDeltaPoint(delta);
}

std::optional<bool> NavigateWindowController::areaTrackView_canDrag(LMAreaTrackView*, LMTrackPosition position)
{
    // Only a drag starting inside the frame pans, and not while the image turns.
    return position == kInside && !m_isImageRotating;
}

void NavigateWindowController::areaTrackView_beginDrag(LMAreaTrackView*, const kpv::Rect&, LMTrackPosition, kpv::Rect*)
{
    // A running zoom is stopped so the drag pans a steady view.
    m_openGLView.abortZoom();
}

std::optional<kpv::Cursor> NavigateWindowController::areaTrackView_cursorByTrackPosition(LMAreaTrackView*,
                                                                                        LMTrackPosition position)
{
    if (position != kInside)
        return kpv::Cursor::arrowCursor();
    // The hot spot is the image's centre; a missing or invalid image falls back to the arrow.
    const kpv::ImagePtr image = LMNineSliceImageRep::loadImageWithoutExtension(QStringLiteral("moveCursor"));
    if (!image || !image->isValid())
        return kpv::Cursor::arrowCursor();
    return kpv::Cursor(*image, kpv::Point{image->size().width / 2, image->size().height / 2});
}

bool NavigateWindowController::areaTrackView_scrollWheel(LMAreaTrackView* view, const kpv::Event& e)
{
    // A non-zero phase or momentum phase marks a trackpad gesture; a plain wheel has both at zero.
    if (e.phase() != 0 || e.momentumPhase() != 0) {
        // A trackpad pans; its vertical delta runs the other way round.
        m_openGLView.moveImageByDeltaPoint(QPointF(e.scrollingDeltaX(), -e.scrollingDeltaY()));
        return true;
    }
    const kpv::Point inTrack = view->convertPointFromView(e.locationInWindow(), nullptr);
    // The pointer goes into track-view coordinates, then through the inverse matrix into the main
    // view, so the zoom centres on the image point under it.
    const QPointF inView = LMTransformPoint(LMInverseMatrix(matrixFromImageViewRectToTrackRect()), QPointF(inTrack.x, inTrack.y));
    // A zoom a notch, as over the photo.
    if (const double notches = m_wheelZoomNotches.addVertical(e); notches != 0)
        m_openGLView.beginZoomByDelta(notches, inView);
    return true;
}
