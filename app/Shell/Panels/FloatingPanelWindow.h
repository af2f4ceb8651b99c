#pragma once
// The look and manners shared by the Info and Navigation panels: a small skinned window above the
// main window that moves when dragged anywhere and never takes the keyboard focus, so that
// clicking it leaves the main window key (the panels hide when the main window resigns key).

#include "Kit/LMNineSliceImageRep.h"
#include "Kit/LMNineSliceImageView.h"
#include "Kit/LMNormalCustomWindow.h"

#include <QWidget>

#include <algorithm>

inline void makeFloatingPanelWindow(LMNormalCustomWindow& window, kpv::Window* mainWindow)
{
    // The main window's own: over it in full screen too, where a window merely kept on top would
    // open unseen under the photo.
    window.setParentWindow(mainWindow);
    window.setCanBecomeKeyWindow(false);
    window.setMouseDownMoveable(true);
    window.setFloatingPanel(true);
    window.setLevel(kpv::FloatingWindowLevel);
    if (window.nineSliceImageBkgrdView())
        window.nineSliceImageBkgrdView()->setBackgroundImageRep(std::make_shared<LMNineSliceImageRep>(
            QStringLiteral("bg_popwin_info"), kpv::Point{15, 15}, kpv::Point{15, 15}));
    if (QWidget* widget = window.widget()) {
        widget->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        // Never the active window, the panel would otherwise never show the tip of a row cut short.
        widget->setAttribute(Qt::WA_AlwaysShowToolTips, true);
    }
}

// Where a panel of `size` goes, asked at `origin` (where it was left, or its first place): moved
// as little as needed for the whole of it to be on the screen, since a screen unplugged, or
// another resolution, would otherwise leave it where the user cannot reach it. On a screen
// smaller than the panel, its top left corner, where its title and close button are, stays on
// the screen and the rest runs off the right and the bottom.
inline kpv::Point floatingPanelOrigin(kpv::Point origin, kpv::Size size, const kpv::Rect& screen)
{
    if (screen.isEmpty())
        return origin;
    // Frames count y upwards: the top is maxY.
    origin.x = std::max(screen.minX(), std::min(origin.x, screen.maxX() - size.width));
    origin.y = std::min(std::max(origin.y, screen.minY()), screen.maxY() - size.height);
    return origin;
}

// Where a panel of `frame` goes so as to leave `other`, another panel on the screen, in view: where
// it is when the two do not meet; else beside `other`, on its left, on its right, below or above
// it, the first of these that is wholly on the screen. Where it is when none is (a screen too
// small for both side by side or one above the other).
inline kpv::Point floatingPanelOriginClearOf(const kpv::Rect& frame, const kpv::Rect& other, const kpv::Rect& screen)
{
    if (other.isEmpty() || kpv::intersectionRect(frame, other).isEmpty())
        return frame.origin;
    constexpr double kGap = 8;
    const kpv::Point beside[] = {
        {other.minX() - kGap - frame.width(), frame.y()},
        {other.maxX() + kGap, frame.y()},
        {frame.x(), other.minY() - kGap - frame.height()},
        {frame.x(), other.maxY() + kGap},
    };
    for (const kpv::Point wished : beside) {
        const kpv::Rect place(floatingPanelOrigin(wished, frame.size, screen), frame.size);
        const bool onScreen = screen.isEmpty() || (place.minX() >= screen.minX() && place.maxX() <= screen.maxX() &&
                                                   place.minY() >= screen.minY() && place.maxY() <= screen.maxY());
        if (onScreen && kpv::intersectionRect(place, other).isEmpty())
            return place.origin;
    }
    return frame.origin;
}

inline void placeFloatingPanelOnScreen(LMNormalCustomWindow& window, kpv::Point origin)
{
    window.setFrameOrigin(floatingPanelOrigin(origin, window.frame().size, window.screen().visibleFrame));
}
