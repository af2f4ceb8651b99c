/*
 * Builds, sizes and places the floating Info panel: a title, a thumbnail over a nine-slice
 * background, a block of four basic rows, a tiled block of the remaining rows, and the
 * controller's histogram view. The controller is created first because loadWindow adds the
 * controller's histogram view to the window. The controller drives the panel through the host
 * methods: setPanelWindowVisible fits the height, places the panel on its first show and orders it
 * front, while panelContentChanged pushes the values and thumbnail into the rows and lays them out
 * again, which may widen the window. While m_fullScreenFirstPlace holds the window, its origin is
 * not saved to the settings, and every resize passes the new origin on to it.
 */
#include "Shell/Panels/PropertiesPanelWindow.h"

#include "Kit/LMAutoTipsLabel.h"
#include "Kit/LMButton.h"
#include "Kit/LMImageView.h"
#include "Kit/LMNineSliceImageRep.h"
#include "Kit/LMNineSliceImageView.h"
#include "Kit/LMNormalCustomWindow.h"
#include "Kit/LMTiledImageView.h"
#include "Model/MainConfig.h"
#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/Panels/FloatingPanelWindow.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/Panels/PropertiesExifInfoItemController.h"
#include "View/NavigateController.h"
#include "appkit/Application.h"
#include "appkit/Control.h"
#include "appkit/Image.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Starting width; layoutRows may widen the window up to kMaxWidth, but it never goes narrower than
// this.
constexpr double kWidth = 330;
// The panel grows for a long row up to this width (or the screen's); beyond it the row's text is
// shortened in the middle, with the whole of it in the row's tip.
constexpr double kMaxWidth = 640;
constexpr double kHeight = 680;
constexpr double kMargin = 18;
constexpr double kThumbHeight = 150;
constexpr double kLeastThumbHeight = 60;
constexpr double kHistogramHeight = 92;
constexpr double kLeastHistogramHeight = 40;
// Height of the basic block: four rows plus 8 points of padding, split evenly above and below by
// layoutRows.
constexpr double kBaseHeight = 4 * PropertiesExifInfoItemController::kRowHeight + 8;
// Height of the tiled block: every row from type 4 on, plus 12 points of padding.
constexpr double kExifHeight = (PropertiesWindowController::kItemCount - 4) * PropertiesExifInfoItemController::kRowHeight + 12;
const kpv::Color kTextColor(230 / 255.0, 230 / 255.0, 230 / 255.0);
} // namespace

PropertiesPanelWindow::PropertiesPanelWindow(AppDelegate& delegate, MainWndController& windowController,
                                             NavigateController& navigator)
    : m_delegate(delegate), m_windowController(windowController), m_navigator(navigator)
{
    // The focus notifications of the platform reach the panel's controller here: it follows the
    // application's activation and the main window's key state.
    m_controller = std::make_unique<PropertiesWindowController>(*this, kpv::NotificationCenter::defaultCenter(),
                                                                &kpv::Application::shared(), windowController.window());
    // loadWindow needs m_controller, because it adds the controller's histogram view to the
    // content, so the controller must exist before this call.
    loadWindow();
    auto& center = kpv::NotificationCenter::defaultCenter();
    const kpv::Window* main = windowController.window();
    // On becoming key, the panel comes back only if the controller's checks pass (wished, show
    // mode, action allowed, main window key).
    center.addObserver(this, QString::fromLatin1(kpv::WindowDidBecomeKeyNotification), main,
                       [this](const kpv::Notification&) { m_controller->showWithCheckStatus(); });
    // On resigning key, the panel hides but the user's wish to see it is kept, so it returns when
    // the main window is key again.
    center.addObserver(this, QString::fromLatin1(kpv::WindowDidResignKeyNotification), main,
                       [this](const kpv::Notification&) { m_controller->hideWithoutChangeStatus(); });
    center.addObserver(this, QString::fromLatin1(kpv::WindowDidExitFullScreenNotification), main,
                       [this](const kpv::Notification&) { mainWindowLeftFullScreen(); });
    center.addObserver(this, QString::fromLatin1(kpv::ApplicationDidBecomeActiveNotification), nullptr,
                       [this](const kpv::Notification&) { m_controller->showWithCheckStatus(); });
    center.addObserver(this, QString::fromLatin1(kpv::ApplicationDidResignActiveNotification), nullptr,
                       [this](const kpv::Notification&) { m_controller->hideWithoutChangeStatus(); });
}

PropertiesPanelWindow::~PropertiesPanelWindow()
{
    // Observers go first, so no handler runs on a panel that is half torn down.
    kpv::NotificationCenter::defaultCenter().removeObserver(this);
    // The histogram view belongs to the controller: take it out of the window before either goes.
    m_controller->grayHistogramView().removeFromSuperview();
    // Rows go before the window, and the window before the controller that owns the histogram
    // view.
    m_rows.clear();
    m_window.reset();
    m_controller.reset();
}

void PropertiesPanelWindow::loadWindow()
{
    // Every frame set here is provisional: the origin is chosen by placeWindow on the first show,
    // and fitHeightToScreen sets the final frames of the parts.
    m_window = std::make_unique<LMNormalCustomWindow>(kpv::Rect(0, 0, kWidth, kHeight));
    makeFloatingPanelWindow(*m_window, m_windowController.window());
    if (m_window->btnClose())
        m_window->btnClose()->setAction([this](kpv::View*) { m_controller->closeButtonClicked(); });
    kpv::View* content = m_window->contentView();

    // The title keeps 40 points clear on each side; fitHeightToScreen moves it along with the top
    // edge.
    m_txtTitle = new kpv::TextField(kpv::Rect(40, kHeight - 30, kWidth - 80, 20));
    m_txtTitle->setAlignment(Qt::AlignCenter);
    m_txtTitle->setTextColor(kTextColor);
    m_txtTitle->setStringValue(kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_Info")));
    m_txtTitle->setAutoresizingMask(kpv::ViewWidthSizable);
    content->addSubview(m_txtTitle);

    m_thumbBkgrd = new LMNineSliceImageView(
        kpv::Rect(0, 0, kWidth, kThumbHeight),
        std::make_shared<LMNineSliceImageRep>(QStringLiteral("bg_picexif"), kpv::Point{9, 9}, kpv::Point{9, 9}));
    m_thumbBkgrd->setAutoresizingMask(kpv::ViewWidthSizable);
    content->addSubview(m_thumbBkgrd);
    m_imageViewThumb = new LMImageView(kpv::Rect(0, 0, kWidth, kThumbHeight));
    m_imageViewThumb->setImageScaling(3);
    m_imageViewThumb->setAutoresizingMask(kpv::ViewWidthSizable);
    content->addSubview(m_imageViewThumb);

    m_viewBaseFileInfoContainer = new kpv::View(kpv::Rect(0, 0, kWidth, kBaseHeight));
    m_viewBaseFileInfoContainer->setAutoresizingMask(kpv::ViewWidthSizable);
    content->addSubview(m_viewBaseFileInfoContainer);

    auto* tiled = new LMTiledImageView(kpv::Rect(0, 0, kWidth, kExifHeight));
    tiled->setTileImage(LMNineSliceImageRep::loadImageWithoutExtension(QStringLiteral("BG_ExifTile")));
    m_exifTile = tiled;
    m_exifTile->setAutoresizingMask(kpv::ViewWidthSizable);
    content->addSubview(m_exifTile);
    // The rows' container shares the tile's frame, so the rows lie over the tiled background;
    // fitHeightToScreen keeps the two frames equal.
    m_viewExifInfoContainer = new kpv::View(m_exifTile->frame());
    m_viewExifInfoContainer->setAutoresizingMask(kpv::ViewWidthSizable);
    content->addSubview(m_viewExifInfoContainer);

    LMGrayHistogramView& histogram = m_controller->grayHistogramView();
    histogram.setFrame(kpv::Rect(0, 0, kWidth, kHistogramHeight));
    histogram.setBackgroundImage(LMNineSliceImageRep::loadImageWithoutExtension(QStringLiteral("bg_info")), {3, 7}, {3, 7});
    histogram.setAutoresizingMask(kpv::ViewWidthSizable);
    content->addSubview(&histogram);
    // The panel is fitted before the rows are made, so the rows are stacked into containers of
    // their final height.
    fitHeightToScreen();

    for (int type = 0; type < PropertiesWindowController::kItemCount; ++type) {
        // Types 0 to 3 go into the basic block and all later types into the tiled block.
        auto row = std::make_unique<PropertiesExifInfoItemController>(type < 4 ? m_viewBaseFileInfoContainer
                                                                               : m_viewExifInfoContainer);
        row->setTextColor(kTextColor);
        // With true as the first argument, the call sets the name label; panelContentChanged
        // passes false to set the value.
        row->setExifInfoName(true, PropertiesWindowController::infoDisplayNameByType(type));
        if (type < 4) {
            row->setSpacePixels(5);
            row->setInfoValueMinWidth(105);
        } else {
            row->setSpacePixels(10);
            row->setInfoValueMinWidth(160);
            // In the tiled block, names are aligned right so that they line up against the shared
            // name column set in layoutRows.
            row->setExifInfoName(true, int(Qt::AlignRight | Qt::AlignVCenter));
        }
        m_rows.push_back(std::move(row));
    }
    // The first layout uses the names and the "--" placeholders that the controller starts with.
    layoutRows();
}

void PropertiesPanelWindow::layoutRows()
{
    // Rows 0 to 3 size their own name column; the rows below them share the widest name.
    // A row that needs more width than its container grows the window by the larger of the two
    // containers' shortfalls (the window never shrinks back while it lives). Each row's text is
    // measured once.
    double sharedName = 0, baseShortfall = 0;
    // Starts at the lowest double, so the first row of the tiled block sets the maximum even if
    // its result is negative.
    double exifBeyondName = std::numeric_limits<double>::lowest();
    for (int type = 0; type < PropertiesWindowController::kItemCount; ++type) {
        double ownName = 0;
        // The row's full width, with the width of its own name column returned through ownName.
        const double need = m_rows[size_t(type)]->calcItemWidthWithExifInfoNameWidth(&ownName);
        if (type < 4) {
            baseShortfall = std::max(baseShortfall, need - m_viewBaseFileInfoContainer->frame().width());
        } else {
            sharedName = std::max(sharedName, ownName);
            // The part of the row's width beyond its own name column; added to the widest name, it
            // gives the width the row needs once the names share one column.
            exifBeyondName = std::max(exifBeyondName, need - ownName);
        }
    }
    // Example: a widest name of 120, a widest remainder of 200 and a container 294 wide (330 less
    // two 18-point margins) give a shortfall of 26.
    const double exifShortfall = std::max(0.0, exifBeyondName + sharedName - m_viewExifInfoContainer->frame().width());
    // Rounded up to whole points, so a 25.3-point shortfall grows the window by 26.
    const double grow = std::ceil(std::max(baseShortfall, exifShortfall));
    const kpv::Rect screen = m_window->screen().visibleFrame;
    kpv::Rect frame = m_window->frame();
    // With no visible screen frame known, only kMaxWidth caps the width.
    const double widest = screen.isEmpty() ? kMaxWidth : std::min(kMaxWidth, screen.width());
    // Rows that still do not fit at the cap are shortened by their own controllers, as kMaxWidth's
    // comment says.
    if (grow > 0 && frame.width() < widest) {
        frame.size.width = std::min(frame.width() + grow, widest);
        // Grown past the screen's right edge, the panel moves left so that it stays in view.
        if (!screen.isEmpty() && frame.maxX() > screen.maxX())
            frame.origin.x = std::max(screen.minX(), screen.maxX() - frame.width());
        // The held state is read on the frame from before the move, and the new origin is passed
        // on so that the held place follows the widened window.
        const bool firstPlaceHeld = m_fullScreenFirstPlace.held(*m_window);
        m_window->setFrame(frame, false);
        if (firstPlaceHeld)
            m_fullScreenFirstPlace.take(frame.origin);
        if (m_placeChanged && m_window->isVisible())
            m_placeChanged();
    }
    // By the time this runs, the containers have already widened with the window through their
    // width-sizable masks.
    auto stack = [this](kpv::View* container, int first, int last, double nameWidth) {
        const double h = PropertiesExifInfoItemController::kRowHeight;
        const double total = h * (last - first + 1);
        // Rows are centred vertically and stacked top down, with y growing upward. For the basic
        // block, the height is 4h+8 and the total is 4h, so top starts at 4+4h and the last row
        // sits at y=4.
        double top = std::round((container->frame().height() - total) / 2) + total;
        for (int type = first; type <= last; ++type) {
            top -= h;
            m_rows[size_t(type)]->setItemFrame(kpv::Rect(0, top, container->frame().width(), h), nameWidth);
        }
    };
    stack(m_viewBaseFileInfoContainer, 0, 3, 0);
    stack(m_viewExifInfoContainer, 4, PropertiesWindowController::kItemCount - 1, sharedName);
}

namespace {
// The panel's height with a thumbnail and a histogram of these heights (0: left out): the title
// strip, the thumbnail, the two blocks of rows, the histogram and the bottom margin, a part left
// out taking its gap with it.
double panelHeight(double thumb, double histogram)
{
    // Gaps: a 40-point title strip, 8 under the thumbnail, 6 between the blocks, 8 above the
    // histogram and a 16-point bottom margin. panelHeight(0, 0) is the least the panel can take.
    return 40 + (thumb > 0 ? thumb + 8 : 0) + kBaseHeight + 6 + kExifHeight + (histogram > 0 ? histogram + 8 : 0) + 16;
}
} // namespace

PropertiesPanelWindow::Parts PropertiesPanelWindow::partsForScreenHeight(double room)
{
    // On a screen too short for the whole panel, the thumbnail, which shows again the photo the
    // window shows, gives way first and then the histogram, so that every row stays in view; a
    // part left smaller than is worth showing goes. The rows alone are the least the panel takes.
    double thumb = kThumbHeight, histogram = kHistogramHeight;
    if (panelHeight(thumb, histogram) > room) {
        // Example: a room 100 points short of the full height gives a thumbnail of 150-100 = 50.
        // That is under kLeastThumbHeight, so the thumbnail is dropped, and the panel, now 158
        // points shorter, fits.
        thumb = room - panelHeight(0, histogram) - 8;
        if (thumb < kLeastThumbHeight)
            thumb = 0;
    }
    // The histogram shrinks only if the panel still does not fit after the thumbnail has shrunk or
    // been dropped.
    if (panelHeight(thumb, histogram) > room) {
        histogram = room - panelHeight(thumb, 0) - 8;
        if (histogram < kLeastHistogramHeight)
            histogram = 0;
    }
    // The height may still be taller than the room when the rows alone do not fit.
    return Parts{thumb, histogram, panelHeight(thumb, histogram)};
}

void PropertiesPanelWindow::fitHeightToScreen()
{
    const kpv::Rect screen = m_window->screen().visibleFrame;
    // With no visible screen frame known, the panel is fitted as if the room were kHeight.
    const Parts parts = partsForScreenHeight(screen.isEmpty() ? kHeight : screen.height());
    const double thumb = parts.thumb, histogram = parts.histogram, height = parts.height;
    kpv::Rect frame = m_window->frame();
    // The frame changes only when the height differs, but the parts are laid out again on every
    // call.
    if (frame.height() != height) {
        const bool firstPlaceHeld = m_fullScreenFirstPlace.held(*m_window);
        // The top, with the title and the close button, stays where it was, and a panel placed
        // before stays whole on the screen.
        frame.origin.y = frame.maxY() - height;
        frame.size.height = height;
        m_window->setFrame(frame, false);
        // Before the first placement, the panel is not placed here; placeWindow places it when the
        // panel is first shown.
        if (m_placed)
            placeFloatingPanelOnScreen(*m_window, frame.origin);
        if (firstPlaceHeld)
            m_fullScreenFirstPlace.take(m_window->frame().origin);
    }
    const double inner = frame.width() - 2 * kMargin;
    // top runs down from under the title strip; each part takes its height plus its gap, matching
    // panelHeight.
    double top = height - 40;
    m_txtTitle->setFrame(kpv::Rect(40, height - 30, frame.width() - 80, 20));
    m_thumbBkgrd->setHidden(thumb <= 0);
    m_imageViewThumb->setHidden(thumb <= 0);
    if (thumb > 0) {
        m_thumbBkgrd->setFrame(kpv::Rect(kMargin, top - thumb, inner, thumb));
        // The thumbnail is inset 6 points on each side inside its background.
        m_imageViewThumb->setFrame(kpv::Rect(kMargin + 6, top - thumb + 6, inner - 12, thumb - 12));
        top -= thumb + 8;
    }
    m_viewBaseFileInfoContainer->setFrame(kpv::Rect(kMargin, top - kBaseHeight, inner, kBaseHeight));
    top -= kBaseHeight + 6;
    m_exifTile->setFrame(kpv::Rect(kMargin, top - kExifHeight, inner, kExifHeight));
    m_viewExifInfoContainer->setFrame(m_exifTile->frame());
    LMGrayHistogramView& histogramView = m_controller->grayHistogramView();
    histogramView.setHidden(histogram <= 0);
    if (histogram > 0)
        histogramView.setFrame(kpv::Rect(kMargin, 16, inner, histogram));
}

void PropertiesPanelWindow::placeWindow()
{
    // Only the first show places the panel; later shows leave it wherever it is.
    if (m_placed)
        return;
    m_placed = true;
    MainConfig* config = m_delegate.mainConfig();
    const kpv::Window* main = m_windowController.window();
    // An origin saved in the settings wins. Without one, the panel goes to its first place beside
    // the main window, and that place is recorded in m_fullScreenFirstPlace.
    if (config && config->infoWindowOrigin()) {
        placeFloatingPanelOnScreen(*m_window, kpv::Point{config->infoWindowOrigin()->x(), config->infoWindowOrigin()->y()});
    } else {
        placeFloatingPanelOnScreen(*m_window, firstOrigin(main->frame()));
        m_fullScreenFirstPlace.placedOver(*main, *m_window);
    }
}

kpv::Point PropertiesPanelWindow::firstOrigin(const kpv::Rect& main) const
{
    // Inside the main window's right edge, a little below its top.
    const kpv::Rect own = m_window->frame();
    // 24 points in from the main window's right edge and 70 points below its top, in a y-up frame.
    return kpv::Point{main.maxX() - own.width() - 24, main.maxY() - own.height() - 70};
}

void PropertiesPanelWindow::mainWindowLeftFullScreen()
{
    if (!m_window)
        return;
    // The first place is worked out again from the main window's frame from before full screen.
    m_fullScreenFirstPlace.mainLeftFullScreen(*m_window, firstOrigin(m_windowController.windowFrameBeforeFullScreen()));
    if (m_placeChanged && m_window->isVisible())
        m_placeChanged();
}

void PropertiesPanelWindow::switchShow()
{
    if (m_controller->showStatus())
        m_controller->hide();
    else
        m_controller->show();
}

QString PropertiesPanelWindow::rowValue(long type) const
{
    // A type outside the rows gives a null string.
    return type >= 0 && type < long(m_rows.size()) ? m_rows[size_t(type)]->txtExifInfoValue()->stringValue() : QString();
}

QString PropertiesPanelWindow::rowShown(long type) const
{
    return type >= 0 && type < long(m_rows.size()) ? m_rows[size_t(type)]->txtExifInfoValue()->displayedStringValue()
                                                   : QString();
}

LMNavFileInfoPtr PropertiesPanelWindow::curFileInfo() const { return m_navigator.curFileInfo(); }

bool PropertiesPanelWindow::curFileTurnedSideways() const { return m_navigator.shownTurnedSideways(); }

LMImageRotateAngle PropertiesPanelWindow::curFileViewAngle() const { return m_navigator.shownViewAngle(); }

long PropertiesPanelWindow::mainShowMode() const { return m_windowController.showMode(); }

bool PropertiesPanelWindow::canDoAction(long actionId) const { return m_navigator.canDoAction(actionId); }

bool PropertiesPanelWindow::isMainWindowKey() const
{
    const kpv::Window* main = m_windowController.window();
    // No main window counts as not key.
    return main && main->isKeyWindow();
}

void PropertiesPanelWindow::setPanelWindowVisible(bool visible)
{
    if (!m_window)
        return;
    if (visible) {
        // The height is fitted before placing, so the placement sees the final frame.
        fitHeightToScreen();
        placeWindow();
        m_window->orderFront();
        // The handler is told on every show, even when the panel was already visible.
        if (m_placeChanged)
            m_placeChanged();
        return;
    }
    // Hiding a panel that is already hidden does nothing, so the saved origin is not rewritten.
    if (m_window->isVisible()) {
        MainConfig* config = m_delegate.mainConfig();
        if (config && !m_fullScreenFirstPlace.held(*m_window)) {
            const kpv::Rect frame = m_window->frame();
            config->setInfoWindowOrigin(QPointF(frame.x(), frame.y()));
        }
        m_window->orderOut();
    }
}

// kind comes from the controller: 2 when the thumbnail failed to load, 1 when there is none yet.
QImage PropertiesPanelWindow::defaultImage(long kind) const
{
    const std::shared_ptr<kpv::Image> image = m_delegate.defaultImage(kind);
    if (!image || !image->isValid())
        return QImage();
    // The placeholder is drawn fitted to the thumbnail's place, enlarged as a rule: take the
    // representation with pixels enough for the place's device pixels (on a dense screen the 2x
    // one), not the smallest one enlarged further.
    const QSizeF place = thumbPixelSize();
    const kpv::Size points = image->size();
    double needed = 1.0;
    if (points.width > 0 && points.height > 0 && !place.isEmpty())
        needed = std::min(place.width() / points.width, place.height() / points.height);
    return image->bestRepresentation(std::max(needed, 1.0));
}

QSizeF PropertiesPanelWindow::thumbPixelSize() const
{
    if (!m_window || !m_imageViewThumb)
        return QSizeF();
    const double scale = m_window->backingScaleFactor();
    const kpv::Rect bounds = m_imageViewThumb->bounds();
    // Example: a thumbnail 282×138 points on a 2x screen gives 564×276 pixels.
    return QSizeF(bounds.width() * scale, bounds.height() * scale);
}

void PropertiesPanelWindow::panelContentChanged()
{
    // Before loadWindow has made the rows, there is nothing to fill.
    if (m_rows.empty())
        return;
    for (int type = 0; type < PropertiesWindowController::kItemCount; ++type)
        m_rows[size_t(type)]->setExifInfoName(false, m_controller->infoValue(type));
    const QImage& thumb = m_controller->thumbImage();
    // A null thumbnail clears the image view.
    m_imageViewThumb->setImage(thumb.isNull() ? nullptr : std::make_shared<kpv::Image>(thumb), m_controller->thumbAngle());
    // New values can be wider than the old ones, so the rows are measured again, which may widen
    // the window.
    layoutRows();
}
