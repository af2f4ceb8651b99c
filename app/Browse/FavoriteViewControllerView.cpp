// The screen of the favourites mode: the grid, its toolbar, the picture size, entering and
// leaving the mode.
#include "Browse/FavoriteViewController.h"
#include "Model/LMPhotoLibrary.h"

#include "Browse/FavFileCopyProcessController.h"
#include "Browse/FavImageBrowserView.h"
#include "Browse/FavRemoveItemButton.h"
#include "Kit/LMEventMonitorCenter.h"
#include "Kit/LMButton.h"
#include "Kit/LMFadeShowProxy.h"
#include "Kit/LMImageBrowserExtraItemViewController.h"
#include "Kit/LMThumbZoomSlider.h"
#include "Kit/LMTrackingColorView.h"
#include "Model/LMPerformSelectorWrapper.h"
#include "Model/MainConfig.h"

#include "appkit/Event.h"
#include "foundation/Bundle.h"
#include "foundation/FolderWatcher.h"

#include <QFileInfo>
#include "appkit/Window.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr unsigned short kKeyEscape = 53;
}

// Opaque grey with each channel at 40 of 255; loadView passes it as both colours of the ground
// view.
kpv::Color FavoriteViewController::backgroundColor()
{
    return kpv::Color(40.0 / 255.0, 40.0 / 255.0, 40.0 / 255.0, 1.0);
}

// Builds the views once. Each m_owned* pointer holds its view only while the view has no
// superview: enterMode hands the ground and the toolbar to the host's containers, and leaveMode
// takes the toolbar back when its fade ends. The raw m_view and m_viewFavToolbar pointers stay in
// use throughout.
void FavoriteViewController::loadView()
{
    // The grid stands on a ground of its own: the viewer's picture underneath must not show
    // between the cells.
    auto ground = std::make_unique<LMTrackingColorView>(kpv::Rect(0, 0, 800, 600));
    ground->setBkgrdColor(backgroundColor(), backgroundColor());
    // m_view keeps pointing at the ground after enterMode releases m_ownedView into a container.
    m_ownedView = std::move(ground);
    m_view = m_ownedView.get();
    m_view->setAutoresizingMask(kpv::ViewWidthSizable | kpv::ViewHeightSizable);
    // Starts at the ground's full bounds; fitBrowserAboveToolbar trims it once the toolbar is
    // placed.
    m_browser = new FavImageBrowserView(m_view->bounds());
    m_browser->setAutoresizingMask(kpv::ViewWidthSizable | kpv::ViewHeightSizable);
    m_browser->setAllowsReordering(true);
    // The controller is both data source and delegate, so drags, Delete, double clicks and scrolls
    // all come back to the methods below.
    m_browser->setDataSource(this);
    m_browser->setDelegate(this);
    m_view->addSubview(m_browser);

    m_ownedToolbar = std::make_unique<kpv::View>(kpv::Rect(0, 0, 800, 40));
    m_viewFavToolbar = m_ownedToolbar.get();
    m_slideZoomThumb = new LMThumbZoomSlider(kpv::Rect(12, 10, 160, 20));
    m_slideZoomThumb->setMinValue(kMinThumbZoom);
    m_slideZoomThumb->setMaxValue(kMaxThumbZoom);
    // Every callback holds only this weak copy of m_self; once that slot is gone or holds null,
    // lock() or the null check turns the callback into a no-op.
    std::weak_ptr<FavoriteViewController*> self = m_self;
    // The cells follow the knob while it is dragged; sharper pictures wait until it is let go.
    m_slideZoomThumb->setContinuous(true);
    // isTracking() becomes the live flag: while the knob is held, the browser keeps the cell size
    // marked as moving and asks for no sharper pictures.
    m_slideZoomThumb->setAction([self](kpv::View*) {
        if (auto s = self.lock(); s && *s)
            (*s)->updateThumbZoomValue((*s)->m_slideZoomThumb->doubleValue(), false, (*s)->m_slideZoomThumb->isTracking());
    });
    // Calling with live false ends the browser's moving state at once, so the next paint requests
    // pictures sized for the new cells.
    m_slideZoomThumb->setTrackingEndAction([self] {
        if (auto s = self.lock(); s && *s)
            (*s)->updateThumbZoomValue((*s)->m_slideZoomThumb->doubleValue(), false);
    });
    m_viewFavToolbar->addSubview(m_slideZoomThumb);

    // Places a 28×28 button at x, 6 points down in the 40-point toolbar. A null tip leaves the
    // tooltip unset; the share button gets its tooltip from updateShareButtonUI.
    auto makeButton = [this](double x, const char* image, const char* tip) {
        auto* b = new LMButton(kpv::Rect(x, 6, 28, 28));
        b->setImageName(QString::fromLatin1(image));
        b->setCareState(true);
        if (tip)
            b->setToolTip(kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(tip)));
        b->setButtonDelegate(this);
        m_viewFavToolbar->addSubview(b);
        return b;
    };
    m_btnBatch = makeButton(200, "e_batch", "IDS_Batch");
    m_btnShare = makeButton(236, "E_SHARE", nullptr);
    // Share and share-more sit 30 points apart and act as one control: both always get the same
    // state.
    m_btnShareMore = makeButton(266, "E_MORE_SHARE", nullptr);
    m_btnSaveAs = makeButton(302, "E_SAVE", "IDS_SAVEAS");
    m_btnSaveAs->setAction([self](kpv::View*) {
        if (auto s = self.lock(); s && *s)
            (*s)->doSaveAs();
    });
    m_btnShare->setAction([self](kpv::View*) {
        auto s = self.lock();
        if (!s || !*s)
            return;
        // Without a config the share type falls back to 1, as in enterMode and
        // updateShareButtonEnableStatus.
        MainConfig* config = (*s)->m_host.mainConfig();
        (*s)->doShareForType(config ? config->curShareType() : 1);
    });
    // Gives the middle of the button's max-y edge in window coordinates. For example, a button at
    // (200, 6, 28, 28) in the window yields (214, 34).
    auto anchorOf = [](LMButton* b) {
        const kpv::Rect r = b->convertRectToView(b->bounds(), nullptr);
        return kpv::Point{r.x() + r.width() / 2, r.y() + r.height()};
    };
    // Clicking opens the menu with no delay, unlike hovering. The state set here mirrors the
    // current popup flag; popMenuViewShowed sets the final state once the host reports the menu.
    m_btnBatch->setAction([self, anchorOf](kpv::View*) {
        if (auto s = self.lock(); s && *s) {
            (*s)->m_btnBatch->setState((*s)->m_popMenuViewPopup[0] ? 1 : 0);
            (*s)->showHidePopMenuViewForType(0, true, anchorOf((*s)->m_btnBatch), false);
        }
    });
    // Anchored under the share button, not under share-more, so the menu lands where hovering
    // either button puts it.
    m_btnShareMore->setAction([self, anchorOf](kpv::View*) {
        if (auto s = self.lock(); s && *s) {
            const long state = (*s)->m_popMenuViewPopup[1] ? 1 : 0;
            (*s)->m_btnShare->setState(state);
            (*s)->m_btnShareMore->setState(state);
            (*s)->showHidePopMenuViewForType(1, true, anchorOf((*s)->m_btnShare), false);
        }
    });

    // Held by m_ownedRollOver until updateItemRollOverViewByLocation first moves it into the
    // browser.
    m_ownedRollOver = std::make_unique<kpv::View>();
    m_viewItemRollOver = m_ownedRollOver.get();
    m_viewItemRollOver->setHidden(true);
    m_btnRemoveItem = new FavRemoveItemButton(kpv::Rect(0, 0, 20, 20));
    m_btnRemoveItem->setImageName(QStringLiteral("BT_ItmRmv"));
    // Goes through removeFavItem, which removes nothing unless the button still stands on the same
    // cell.
    m_btnRemoveItem->setAction([self](kpv::View*) {
        if (auto s = self.lock(); s && *s)
            (*s)->removeFavItem();
    });
    m_viewItemRollOver->addSubview(m_btnRemoveItem);

    m_favoriteViewShowProxy = std::make_unique<LMFadeShowProxy>(m_view, true);
    m_favToolbarShowProxy = std::make_unique<LMFadeShowProxy>(m_viewFavToolbar, true);

    MainConfig* config = m_host.mainConfig();
    // The stored value reaches the slider and the browser as read, without passing through
    // updateThumbZoomValue's clamping and write-back.
    m_thumbZoomValue = config ? config->favoriteThumbZoomValue() : kDefaultThumbZoom;
    m_slideZoomThumb->setDoubleValue(m_thumbZoomValue);
    // The cell height follows from the width: width / kCellAspect.
    m_browser->setCellSize({m_thumbZoomValue, m_thumbZoomValue / kCellAspect});
}

void FavoriteViewController::reloadBrowser()
{
    // Does nothing before loadView has made the browser.
    if (!m_browser)
        return;
    // Favourites may lie in folders nobody watches: each file is looked at again, so one changed
    // or removed by another program shows as it is now, never as a picture that is gone.
    refreshItemsOfChangedFiles();
    m_browser->reloadData();
    // The picture under the button may have moved or gone.
    hideRemoveButton();
}

// Applies a zoom to the browser, the slider and the config. NaN is ignored and other values are
// clamped to the slider's range. updateZoomSlider is false when the slider itself is the source,
// so its knob is not set under the drag. The config is written on every call, including each drag
// step.
void FavoriteViewController::updateThumbZoomValue(double value, bool updateZoomSlider, bool live)
{
    if (std::isnan(value))
        return;
    value = std::clamp(value, kMinThumbZoom, kMaxThumbZoom);
    m_thumbZoomValue = value;
    if (m_browser) {
        // Cells move under the pointer, so the remove button, placed for the old frames, is
        // hidden.
        m_browser->setCellSize({value, value / kCellAspect}, live);
        hideRemoveButton();
        // Keep the selected picture in sight while the pictures grow or shrink.
        if (!m_browser->selectionIndexes().empty())
            m_browser->scrollIndexToVisible(*m_browser->selectionIndexes().begin());
    }
    if (updateZoomSlider && m_slideZoomThumb)
        m_slideZoomThumb->setDoubleValue(value);
    if (MainConfig* config = m_host.mainConfig())
        config->setFavoriteThumbZoomValue(value);
}

// Toggles between the largest useful size and the default. m is kMaxThumbZoom in a wide browser;
// in a narrow one it is the width less the scroller, so one cell fills a row. At or above m the
// default returns. With a width of 0, m is negative, every slider value is at or above it, and the
// default is chosen.
double FavoriteViewController::doubleClickZoomValue(double sliderValue, double browserWidth)
{
    const double m = std::min(kMaxThumbZoom, browserWidth - kScrollerWidth);
    return sliderValue >= m ? kDefaultThumbZoom : std::max(kMinThumbZoom, m);
}

// Scales the stored size by 1 + magnification, then clamps. For example, 0.1 on 200 gives 220;
// −0.5 halves it; −1 gives 0, which becomes kMinThumbZoom.
double FavoriteViewController::magnifyZoomValue(double magnification, double storedValue)
{
    return std::max(kMinThumbZoom, std::min(kMaxThumbZoom, (magnification + 1) * storedValue));
}

bool FavoriteViewController::performMagnifyEquivalent(const kpv::Event& e)
{
    updateThumbZoomValue(magnifyZoomValue(e.magnification(), m_thumbZoomValue), true);
    // Always consumes the gesture.
    return true;
}

// The pictures moved from under the remove button; the next mouse move places it again.
void FavoriteViewController::hideRemoveButton()
{
    m_viewItemRollOver->setHidden(true);
    m_btnRemoveItem->setItemIndex(FavRemoveItemButton::kNotFound);
}

void FavoriteViewController::imageBrowserDidScroll(LMImageBrowserView*) { hideRemoveButton(); }

// Measures the ground view (the browser's superview) when there is one, so the fitted size uses
// the width before the toolbar trim. It falls back to the browser's own width, or to 0 without a
// browser.
void FavoriteViewController::imageBrowserCellWasDoubleClickedAtIndex(LMImageBrowserView*, std::size_t)
{
    const double width = m_browser && m_browser->superview() ? m_browser->superview()->bounds().width()
                                                              : (m_browser ? m_browser->bounds().width() : 0);
    updateThumbZoomValue(doubleClickZoomValue(m_thumbZoomValue, width), true);
}

// Returns false for any other key, or when the window is not key, so the event goes on. An Esc
// that is ignored (copy running, auto-repeat) is still consumed.
bool FavoriteViewController::handleKeyDown(unsigned short keyCode, bool windowIsKey, bool repeat)
{
    if (keyCode != kKeyEscape || !windowIsKey)
        return false;
    // While a copy runs, Esc belongs to nobody: the copy's sheet has its own Cancel.
    if (!isCopyingFiles() && !repeat)
        m_host.setShowMode(4);
    return true;
}

void FavoriteViewController::didChangeMainShowMode(const QVariantMap& userInfo)
{
    const long oldMode = userInfo.value(QStringLiteral("old")).toLongLong();
    const long newMode = userInfo.value(QStringLiteral("new")).toLongLong();
    // Mode 8 is the one this controller serves, as every showMode() == 8 test here assumes. A live
    // event monitor also triggers leaveMode, so the controller is cleaned up when it is left from
    // another mode.
    if (newMode == 8)
        enterMode(oldMode);
    else if (oldMode == 8 || m_eventMonitor)
        leaveMode(newMode);
    // Equivalent events (magnify, mouse moved) reach this controller only while its mode is
    // current.
    m_host.registEquivalentResponder(this, newMode == 8);
}

void FavoriteViewController::enterMode(long oldMode)
{
    // With bit 32 set in the old mode, leaveMode kept the views in place, so they are not placed
    // again.
    if (!(oldMode & 32)) {
        // m_ownedView is released only once; after that the ground stays in its container and the
        // fade proxy hides or shows it.
        if (kpv::View* container = m_host.viewNavFavContainer(); container && m_ownedView) {
            // The frame is set before insertion so the autoresizing mask starts from the
            // container's size.
            m_view->setFrame(container->bounds());
            container->addSubview(m_ownedView.release());
        }
        if (kpv::View* container = m_host.viewToolbarContainer(); container && m_ownedToolbar) {
            container->addSubview(m_ownedToolbar.release());
            // Full container width; keeps its own 40-point height.
            m_viewFavToolbar->setFrame(kpv::Rect(0, 0, container->bounds().width(), m_viewFavToolbar->frame().height()));
        }
        // Runs after both views are placed, because it measures their overlap.
        fitBrowserAboveToolbar();
    }
    MainConfig* config = m_host.mainConfig();
    updateShareButtonUI(config ? config->curShareType() : 1);
    m_favoriteViewShowProxy->showWithAnimation(true, false);
    m_favToolbarShowProxy->showWithAnimation(true, false);
    // Nothing watched the favourites' folders while the grid was away: one renamed meanwhile is
    // found under its new name now (which reloads the grid), not shown as missing.
    if (!followFilesRenamedElsewhere())
        reloadBrowser();
    // Started after the reload; leaveMode drops the watcher again.
    watchFavoriteFolders();
    // The arrows, Delete and Return go to the grid, whatever the user clicks in it.
    if (kpv::Window* w = m_host.window())
        w->makeFirstResponder(m_browser);
    // The flag is set before the tips show, so the tips appear once per config.
    if (config && !config->exitFavoriteTipsAlreadyShowed()) {
        config->setExitFavoriteTipsAlreadyShowed(true);
        showFavoriteIntroTips();
    }
    if (!m_eventMonitor) {
        std::weak_ptr<FavoriteViewController*> self = m_self;
        // Installed once per entry and removed by leaveMode. A missing window counts as key.
        m_eventMonitor = LMEventMonitorCenter::eventMonitorCenter().addLocalMonitorForEventsMatchingMask(
            kpv::KeyDownMask, [self](const kpv::Event& e) {
                auto s = self.lock();
                if (!s || !*s)
                    return false;
                kpv::Window* w = (*s)->m_host.window();
                return (*s)->handleKeyDown(e.keyCode(), !w || w->isKeyWindow(), e.isARepeat());
            });
    }
}

// Trims the browser so the toolbar does not cover its first rows. For example, ground bounds (0,
// 0, 800, 600) with the toolbar mapping to (0, 0, 800, 40) give covered = 40 and a browser frame
// of (0, 40, 800, 560). A toolbar overlapping only further in leaves the browser whole.
void FavoriteViewController::fitBrowserAboveToolbar()
{
    const kpv::Rect b = m_view->bounds();
    double covered = 0;
    // Frames are compared only when both views hang in the same view tree; otherwise covered stays
    // 0.
    const auto root = [](const kpv::View* v) {
        while (v->superview())
            v = v->superview();
        return v;
    };
    // The shell may put the toolbar over the bottom of the screen's container (the container
    // fills the window): the grid then starts above the toolbar, as the thumbnail grid does.
    if (kpv::View* bar = m_viewFavToolbar; bar->superview() && m_view->superview() && root(bar) == root(m_view)) {
        const kpv::Rect over = kpv::intersectionRect(m_view->convertRectFromView(bar->frame(), bar->superview()), b);
        if (!over.isEmpty() && over.minY() <= b.minY())
            covered = over.maxY() - b.minY();
    }
    const kpv::Rect frame(b.x(), b.y() + covered, b.width(), std::max(0.0, b.height() - covered));
    // Set only on change: the browser's setFrame re-anchors scrolling and clamps it.
    if (m_browser->frame() != frame)
        m_browser->setFrame(frame);
}

void FavoriteViewController::leaveMode(long newMode)
{
    // A band or a drag held while the mode goes would never hear its release.
    if (m_browser)
        m_browser->endPress();
    // The keys go back to the viewer: the grid, out of sight from now on, lets them go.
    if (kpv::Window* w = m_host.window(); w && w->firstResponder() == m_browser)
        w->makeFirstResponder(nullptr);
    // Stopping the watcher, closing both menus at once, hiding the tips and removing the key
    // monitor undo what enterMode set up.
    m_folderWatcher.reset();
    m_host.hidePopMenu(0, false);
    m_host.hidePopMenu(1, false);
    hideFavoriteIntroTips();
    if (m_eventMonitor) {
        LMEventMonitorCenter::eventMonitorCenter().removeMonitor(m_eventMonitor);
        m_eventMonitor.reset();
    }
    // Everything above still runs first, so a slideshow never inherits the menus or the Esc
    // handler.
    if (newMode & 32)
        return; // a slideshow plays over the favourites screen
    m_favoriteViewShowProxy->hideWithAnimation(true, false);
    std::weak_ptr<FavoriteViewController*> self = m_self;
    // The ground stays in its container; only the toolbar is taken back once its fade ends.
    m_favToolbarShowProxy->hideWithAnimation(true, [self] {
        auto s = self.lock();
        if (!s || !*s)
            return;
        FavoriteViewController* c = *s;
        // Keeps the toolbar placed if the mode returned to 8 during the fade, or if it is already
        // owned or detached.
        if (c->m_host.showMode() == 8 || c->m_ownedToolbar || !c->m_viewFavToolbar->superview())
            return;
        c->m_viewFavToolbar->removeFromSuperview();
        c->m_ownedToolbar.reset(c->m_viewFavToolbar);
    });
}

// p is in browser coordinates. check forces the button to be placed again even over the same item.
// Outside the browser, or over no item, the button hides. Over a new item it moves there; over the
// same item while shown, nothing changes.
void FavoriteViewController::updateItemRollOverViewByLocation(kpv::Point p, bool check)
{
    if (m_host.showMode() != 8 || !m_browser)
        return;
    auto hide = [this] {
        m_viewItemRollOver->setHidden(true);
        m_btnRemoveItem->setItemIndex(FavRemoveItemButton::kNotFound);
    };
    if (!kpv::pointInRect(p, m_browser->bounds())) {
        hide();
        return;
    }
    const std::size_t i = m_browser->indexOfItemAtPoint(p);
    // Counts only while the roll-over view is placed in the browser and visible.
    const bool onButton = m_viewItemRollOver->superview() == m_browser && !m_viewItemRollOver->isHidden() &&
                          kpv::pointInRect(p, m_viewItemRollOver->frame());
    if (i == LMImageBrowserView::kNotFound) {
        // The button reaches past its picture: moving onto it keeps it in place.
        if (!check && onButton)
            return;
        hide();
        return;
    }
    // Hiding first resets the item index before it is set again for i.
    if (check || m_btnRemoveItem->itemIndex() != i)
        hide();
    else if (!m_viewItemRollOver->isHidden())
        return;
    if (m_ownedRollOver)
        m_browser->addSubview(m_ownedRollOver.release());
    m_viewItemRollOver->setHidden(false);
    const kpv::Rect f = m_browser->itemImageFrameAtIndex(i);
    // The button sits on the picture's top-right corner (the browser is flipped: top is min y).
    const kpv::Rect b = m_btnRemoveItem->frame();
    // Centred on the picture's corner. For example, a picture at (100, 50, 120, 90) and a 20×20
    // button give (210, 40, 20, 20).
    m_viewItemRollOver->setFrame(kpv::Rect(f.maxX() - b.width() / 2, f.minY() - b.height() / 2, b.width(), b.height()));
    m_btnRemoveItem->setFrameOrigin({0, 0});
    m_btnRemoveItem->setItemIndex(i);
    // Records the cell frame so removeFavItem can tell whether the items moved since.
    m_removeButtonCell = m_browser->itemFrameAtIndex(i);
}

// Hover opens the menus with a delay; the share pair anchors under the share button, as the click
// action does.
void FavoriteViewController::buttonMouseEntered(LMButton* button)
{
    const kpv::Rect r = m_btnShare->convertRectToView(m_btnShare->bounds(), nullptr);
    if (button == m_btnShare || button == m_btnShareMore)
        showHidePopMenuViewForType(1, true, {r.x() + r.width() / 2, r.y() + r.height()}, true);
    else if (button == m_btnBatch) {
        const kpv::Rect b = m_btnBatch->convertRectToView(m_btnBatch->bounds(), nullptr);
        showHidePopMenuViewForType(0, true, {b.x() + b.width() / 2, b.y() + b.height()}, true);
    }
}

void FavoriteViewController::buttonMouseExited(LMButton* button)
{
    if (button == m_btnShare || button == m_btnShareMore)
        showHidePopMenuViewForType(1, false, {}, true);
    else if (button == m_btnBatch)
        showHidePopMenuViewForType(0, false, {}, true);
}

// Hiding is always allowed. Showing needs mode 8 and no intro tips on screen. Types other than 0
// and 1 are ignored.
void FavoriteViewController::showHidePopMenuViewForType(int type, bool show, kpv::Point location, bool delay)
{
    if (type != 0 && type != 1)
        return;
    if (!show) {
        m_host.hidePopMenu(type, delay);
        return;
    }
    if (m_host.showMode() != 8 || m_introTipsShown)
        return;
    m_host.showPopMenu(type, location, delay);
}

// The host's report is the source of the popup flags the click actions read.
void FavoriteViewController::popMenuViewShowed(int type, bool shown)
{
    if (type == 0) {
        m_popMenuViewPopup[0] = shown;
        m_btnBatch->setState(shown ? 1 : 0);
    } else if (type == 1) {
        m_popMenuViewPopup[1] = shown;
        m_btnShare->setState(shown ? 1 : 0);
        m_btnShareMore->setState(shown ? 1 : 0);
    }
}

void FavoriteViewController::updateShareButtonUI(long shareType)
{
    m_btnShare->setImageName(m_host.shareButtonImageName(shareType));
    m_btnShare->setToolTip(m_host.shareButtonToolTip(shareType));
    updateShareButtonEnableStatus();
}

void FavoriteViewController::updateShareButtonEnableStatus()
{
    MainConfig* config = m_host.mainConfig();
    const long type = config ? config->curShareType() : 1;
    // Only share type 34 depends on the photo library application's path existing; every other
    // type stays enabled.
    m_btnShare->setEnabled(type != 34 || QFileInfo::exists(LMPhotoLibrary::applicationPath()));
}

void FavoriteViewController::showFavoriteIntroTips()
{
    // While set, showHidePopMenuViewForType opens no menus.
    m_introTipsShown = true;
    m_host.showFavoriteIntroTips(true);
}

void FavoriteViewController::hideFavoriteIntroTips()
{
    // Repeated calls ask the host only once.
    if (!m_introTipsShown)
        return;
    m_introTipsShown = false;
    m_host.showFavoriteIntroTips(false);
}

void FavoriteViewController::popUpContextMenuWithEvent(const kpv::Event& e)
{
    if (m_host.showMode() == 8 && m_host.isWorkableWindow())
        m_host.popUpContextMenu(e, m_browser);
}

bool FavoriteViewController::performMouseMovedEquivalent(const kpv::Event& e)
{
    if (!m_browser)
        return true;
    // The point is converted now, while the event is current; the roll-over update runs later
    // through the zero-delay block.
    const kpv::Point p = m_browser->convertPointFromView(e.locationInWindow(), nullptr);
    std::weak_ptr<FavoriteViewController*> self = m_self;
    LMPerformSelectorWrapper().performWithBlock(
        [self, p] {
            if (auto s = self.lock(); s && *s)
                (*s)->updateItemRollOverViewByLocation(p, false);
        },
        0);
    // The event is consumed even without a browser.
    return true;
}

void FavoriteViewController::removeFavItem()
{
    const std::size_t index = m_btnRemoveItem->itemIndex();
    // An index past the items (or one cleared by hideRemoveButton) removes nothing.
    if (index >= m_favImageBrowserItems.size())
        return;
    // The button removes only the favourite whose picture it stands on: one that has moved away
    // since the button was put there (a scroll, a narrower window) is left alone.
    if (!m_browser || m_browser->itemFrameAtIndex(index) != m_removeButtonCell) {
        hideRemoveButton();
        return;
    }
    removeItemsAtIndexes({index});
}

LMImageBrowserItem* FavoriteViewController::imageBrowserItemAtIndex(LMImageBrowserView*, std::size_t index)
{
    // Past the end: nullptr, as the browser's item loop expects when it stops.
    if (index >= m_favImageBrowserItems.size())
        return nullptr;
    // A file that may have changed while its cell was out of sight is looked at before the cell
    // shows it.
    FavImageBrowserItem* item = m_favImageBrowserItems[index].get();
    lookAgain(*item);
    // The item stays owned by m_favImageBrowserItems; the pointer is good until that vector
    // changes.
    return item;
}

bool FavoriteViewController::imageBrowserMoveItemsAtIndexes(LMImageBrowserView*, const std::set<std::size_t>& indexes,
                                                            std::size_t toIndex)
{
    return moveItemsAtIndexes(indexes, toIndex);
}

void FavoriteViewController::imageBrowserRemoveItemsAtIndexes(LMImageBrowserView*, const std::set<std::size_t>& indexes)
{
    removeItemsAtIndexes(indexes);
}

std::unique_ptr<LMImageBrowserExtraItemViewController>
FavoriteViewController::extraItemViewControllerForImageBrowserView(LMImageBrowserView*)
{
    // A fresh controller each time; the browser keeps and reuses the ones it gets.
    return std::make_unique<FavBrowserExtraItemViewController>();
}

// Overlays reach 7 points left, 6 up, 12 right and 12 down beyond their base. In the flipped
// browser a base of (100, 50, 120, 90) becomes (93, 44, 139, 108).
bool FavoriteViewController::imageBrowserViewExtraItemViewOutside(LMImageBrowserView*, kpv::Point* leftTop,
                                                                  kpv::Point* rightBottom)
{
    *leftTop = {7.0, 6.0};
    *rightBottom = {12.0, 12.0};
    return true;
}
