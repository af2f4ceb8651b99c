#pragma once
// A panel first shown over the window in full screen takes its first place from the screen's
// corner, far from the window once the window leaves full screen. This keeps that place while the
// panel sits there unmoved: the panel then goes to its first place beside the window, and the
// settings keep no place for it (a later start places it beside the window too). A panel the user
// has moved stays where it was put.

#include "Shell/Panels/FloatingPanelWindow.h"
#include "appkit/Window.h"

#include <optional>

class FullScreenFirstPlace {
public:
    void take(kpv::Point origin) { m_origin = origin; }
    // The panel just took its first place: held when that was over `main` in full screen.
    void placedOver(const kpv::Window& main, const kpv::Window& panel)
    {
        if (main.isFullScreen())
            take(panel.frame().origin);
    }
    // `main` left full screen: a panel still holding that place goes to `beside`, its first place
    // beside the window as it is now.
    void mainLeftFullScreen(LMNormalCustomWindow& panel, kpv::Point beside)
    {
        if (!held(panel))
            return;
        m_origin.reset();
        placeFloatingPanelOnScreen(panel, beside);
    }
    // Whether the panel still sits where it was given its place over the full screen.
    bool held(const kpv::Window& panel)
    {
        if (m_origin && !(panel.frame().origin == *m_origin))
            m_origin.reset();
        return m_origin.has_value();
    }

private:
    std::optional<kpv::Point> m_origin;
};
