#pragma once
// The Info panel on screen: a floating window beside the main window with the current file's
// facts, its thumbnail and the colour histogram, driven by a PropertiesWindowController. It
// follows the main window's focus and the show mode, and keeps its place in the settings. Main
// thread only.

#include "Shell/Panels/FullScreenFirstPlace.h"
#include "Shell/Panels/PropertiesWindowController.h"

#include <functional>
#include <memory>
#include <vector>

class AppDelegate;
class LMImageView;
class LMNormalCustomWindow;
class MainWndController;
class NavigateController;
class PropertiesExifInfoItemController;

namespace kpv {
class TextField;
}

class PropertiesPanelWindow final : public PropertiesWindowHost {
public:
    // None owned; all outlive the panel.
    PropertiesPanelWindow(AppDelegate& delegate, MainWndController& windowController, NavigateController& navigator);
    ~PropertiesPanelWindow() override;
    PropertiesPanelWindow(const PropertiesPanelWindow&) = delete;
    PropertiesPanelWindow& operator=(const PropertiesPanelWindow&) = delete;

    PropertiesWindowController& controller() { return *m_controller; }
    LMNormalCustomWindow* window() const { return m_window.get(); }
    // View > Show Info: shows the panel when it is not wished, hides it otherwise.
    void switchShow();
    bool showStatus() const { return m_controller->showStatus(); }
    // Called after the panel comes on screen, or the viewer moves or widens it there (the
    // Navigation panel then stands clear of it).
    void setPlaceChangedHandler(std::function<void()> handler) { m_placeChanged = std::move(handler); }
    // The heights of the thumbnail and of the histogram (0: left out) and of the whole panel on a
    // screen `room` points high: every row, and as much of the rest as fits.
    struct Parts {
        double thumb = 0;
        double histogram = 0;
        double height = 0;
    };
    static Parts partsForScreenHeight(double room);
    // The text a row shows now.
    QString rowValue(long type) const;
    // That text as drawn: shortened in the middle where the row is too narrow for it.
    QString rowShown(long type) const;

    // ---- Host ----
    LMNavFileInfoPtr curFileInfo() const override;
    bool curFileTurnedSideways() const override;
    LMImageRotateAngle curFileViewAngle() const override;
    long mainShowMode() const override;
    bool canDoAction(long actionId) const override;
    bool isMainWindowKey() const override;
    void setPanelWindowVisible(bool visible) override;
    QImage defaultImage(long kind) const override;
    QSizeF thumbPixelSize() const override;
    void panelContentChanged() override;

private:
    void loadWindow();
    void layoutRows();
    // Sizes the panel to its screen and lays out its parts top down.
    void fitHeightToScreen();
    void placeWindow();
    // The panel's first place beside a main window of frame `main`.
    kpv::Point firstOrigin(const kpv::Rect& main) const;
    void mainWindowLeftFullScreen();

    AppDelegate& m_delegate;
    MainWndController& m_windowController;
    NavigateController& m_navigator;
    std::unique_ptr<LMNormalCustomWindow> m_window;
    kpv::TextField* m_txtTitle = nullptr;
    kpv::View* m_thumbBkgrd = nullptr;
    LMImageView* m_imageViewThumb = nullptr;
    kpv::View* m_exifTile = nullptr;
    kpv::View* m_viewBaseFileInfoContainer = nullptr;
    kpv::View* m_viewExifInfoContainer = nullptr;
    std::vector<std::unique_ptr<PropertiesExifInfoItemController>> m_rows;
    std::unique_ptr<PropertiesWindowController> m_controller;
    std::function<void()> m_placeChanged;
    bool m_placed = false;
    FullScreenFirstPlace m_fullScreenFirstPlace;
};
