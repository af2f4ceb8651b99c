// The main window controller's commands: the one table of commands, which of them may run now,
// the validation of their menu items, the routing of each to the controller of the current show
// mode, and the menus built from the table.

#include "Shell/MainWindow/MainWndController.h"
#include "Model/LMPhotoLibrary.h"
#include "Model/ShareWebsiteType.h"

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/LMMainWndContentView.h"
#include "Shell/MainWindow/MainCommand.h"
#include "Shell/MainWindow/MainWndSecondaryWindows.h"
#include "Shell/Desktop/FileTypeAssociator.h"
#include "Shell/Desktop/OpenWithMenu.h"
#include "Shell/Desktop/OtherApplicationChooser.h"
#include "Shell/MainWindow/ViewModeController.h"

#include "Model/LMBookmarkCache.h"
#include "Model/MainConfig.h"
#include "appkit/Event.h"
#include "appkit/Menu.h"
#include "foundation/Bundle.h"
#include "foundation/FileNames.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QWidget>

#include <algorithm>

namespace {

// The rows' mode sets are ORs of MainShowMode bits, and canDoAction and runRoutedCommand test them
// with a bitwise and against the current mode. This set routes a row to the viewer's controller in
// the viewer and in the mini window with a photo.
constexpr unsigned kNav = MainShowModeView | MainShowModeMiniWithImage; // 4 and 128
// The viewer alone: rows with this set do nothing in the mini window, whose mode bit it leaves
// out.
constexpr unsigned kNav4 = MainShowModeView;
constexpr unsigned kFav = MainShowModeFavorite;
constexpr unsigned kCrop = MainShowModeCrop;
constexpr unsigned kThumb = MainShowModeThumbnail;
constexpr unsigned kEmpty = MainShowModeEmpty;

// A `places` bit: buildMenus also puts a row that carries it into the feedback pop-up menu, as a
// second item apart from the one in its own menu.
constexpr unsigned kFeedback = MainCommandInFeedbackMenu;

// Each key is both the localization key of a menu's title and the name buildMenus groups rows
// under, so every row that names the same key lands in the same menu.
const char* const kFile = "IDS_MENU_File";
const char* const kRecent = "IDS_MENU_OpenRecent";
const char* const kEdit = "IDS_MENU_Edit";
const char* const kBatch = "IDS_MENU_Batch";
const char* const kView = "IDS_MENU_View";
const char* const kSort = "IDS_MENU_SortBy";
const char* const kGo = "IDS_MENU_Go";
const char* const kShare = "IDS_MENU_Share";
const char* const kWindow = "IDS_MENU_Window";
const char* const kHelp = "IDS_MENU_Help";

// The menus of the menu bar, left to right.
const char* const kMenuBarOrder[] = {kFile, kEdit, kView, kGo, kShare, kWindow, kHelp};

// Every title in this file goes through the main bundle's localized strings. A key with no entry
// comes back however localizedString answers for it.
QString tr(const char* key)
{
    return kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(key));
}

// Separator rows carry only their kind and the menu they go into; every other field keeps
// MainCommand's defaults.
MainCommand separatorIn(const char* menu)
{
    MainCommand c;
    c.kind = MainCommandKind::Separator;
    c.menuKey = menu;
    return c;
}

// The submenu's key is both its item's title and the menuKey that later rows name to fill it. Open
// Recent, Batch and Sort By are filled this way.
MainCommand submenuIn(const char* menu, const char* submenu)
{
    MainCommand c;
    c.kind = MainCommandKind::Submenu;
    c.menuKey = menu;
    c.titleKey = submenu;
    return c;
}

// The action id the modes answer to for a tag (batch convert answers as batch resize).
long actionIdForTag(long tag)
{
    // canDoAction asks the viewer and the other modes with this id: for 119 they are asked about
    // 19. runRoutedCommand hands the viewer 119 unchanged and the other modes 20.
    return tag == MainWndController::TagBatchConvert ? 19 : tag;
}

// The titles of Open Recent: each photo's name as the user reads it, a long one shortened in the
// middle so that the menu stays narrow. Photos of the same name from different folders are told
// apart by their folders, as the names alone would offer the same title twice.
QStringList recentTitles(const QStringList& paths)
{
    constexpr qsizetype kKeptOfName = 30, kKeptOfFolder = 20; // characters kept at each end
    QStringList titles;
    for (const QString& path : paths)
        titles << kpv::elidedInTheMiddle(kpv::displayFileName(QFileInfo(path).fileName()), kKeptOfName, kKeptOfName);
    // The copy is the one that grows, so the duplicates are counted in `titles`, which stays
    // untouched. Example: "a/IMG.jpg" and "b/IMG.jpg" both give "IMG.jpg" with a count of 2, so
    // they become "IMG.jpg — a" and "IMG.jpg — b", while a name seen once stays plain.
    QStringList told = titles;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The elided titles are compared, so two long names that differ only in their elided
        // middles also count as the same and get their folders.
        if (titles.count(titles.at(i)) > 1)
            told[i] += QStringLiteral(" \u2014 ") +
                       kpv::elidedInTheMiddle(kpv::displayFileName(QFileInfo(paths.at(i)).absolutePath()), kKeptOfFolder,
                                             kKeptOfFolder);
    }
    // Same size and order as `paths`: rebuildRecentMenu takes the title of entry i by index.
    return told;
}

} // namespace

// ---- The table ----

const std::vector<MainCommand>& MainWndController::commandTable()
{
    using C = MainWndController;
    // A routed row: `nav` holds the modes in which the viewer's controller answers it, and `other`
    // the modes in which the current mode's own controller does. Its enabled and perform stay
    // empty, so canDoAction and performMenuAction route it.
    auto row = [](long tag, const char* title, const char* menu, unsigned nav, unsigned other, const char* key = "",
                  unsigned places = 0) {
        MainCommand c;
        c.tag = tag;
        c.titleKey = title;
        c.menuKey = menu;
        c.navModes = nav;
        c.otherModes = other;
        c.keyEquivalent = key;
        c.places = places;
        return c;
    };
    // A command of the shell's own: its validation and action.
    auto own = [&](long tag, const char* title, const char* menu, bool (*enabled)(C&), void (*perform)(C&),
                   const char* key = "", unsigned places = 0) {
        // The row's own validation replaces the routing altogether. canDoAction returns what
        // `enabled` says without its own dialog check, so each validation that needs one calls
        // isWorkableWindow itself.
        MainCommand c = row(tag, title, menu, 0, 0, key, places);
        c.enabled = enabled;
        c.perform = perform;
        return c;
    };
    // Rows with a slot above 0 go into the context menu, in ascending slot order. A change of the
    // tens digit starts a new group after a separator: slots 1 to 5 form one group, 11 to 13 the
    // next, and 21 the last.
    auto inContext = [](MainCommand c, int slot) {
        c.contextSlot = slot;
        return c;
    };
    // A row whose `shown` answers false is left out of every menu when they are built, and
    // canShowActionItem reports false for it.
    auto withShown = [](MainCommand c, bool (*shown)()) {
        c.shown = shown;
        return c;
    };
    auto withDecorate = [](MainCommand c, void (*decorate)(C&, kpv::MenuItem&)) {
        c.decorate = decorate;
        return c;
    };
    // The sort items are ticked from the stored sort type. Name and Date Modified compare the type
    // without its 0x1000 bit against 1 and 2, Ascending ticks when the bit is clear, and
    // Descending when it is set. Example: 0x1002 ticks Date Modified and Descending.
    auto sortTick = [](MainCommand c) {
        c.decorate = [](C& w, kpv::MenuItem& item) {
            const qint64 t = w.m_delegate.mainConfig()->sortByType();
            const bool on = item.tag() == 34   ? (t & ~0x1000) == 1
                            : item.tag() == 35 ? (t & ~0x1000) == 2
                            : item.tag() == 36 ? (t & 0x1000) == 0
                                               : (t & 0x1000) != 0;
            item.setState(on ? 1 : 0);
        };
        return c;
    };

    // Built once, on the first call, and kept for the program's life. commandForTag hands out
    // pointers into it, which stay valid because it never changes. The helper lambdas captured by
    // reference are used only during this build.
    static const std::vector<MainCommand> table = [&] {
        std::vector<MainCommand> t;
        // ---- File ----
        t.push_back(own(
            2, "IDS_MENU_Open", kFile,
            [](C& w) {
                // Before launch, or while the current window is not on screen, Open stays
                // available. Only once a window is up do dialogs and the show mode decide.
                kpv::Window* cur = w.getCurWindow();
                if (!w.m_appLaunched || !cur || !cur->isVisible())
                    return true;
                if (!w.isWorkableWindow())
                    return false;
                switch (w.m_showMode) {
                case MainShowModeNone:
                case MainShowModeEmpty:
                case MainShowModeMiniWithImage:
                case MainShowModeMiniEmpty: return true;
                case MainShowModeView:
                    // In the viewer, Open is off while the viewer's love intro tip is showing.
                    return !(w.m_navigateController && w.m_navigateController->curLoveIntroTipsShowStatus());
                // Favourites, crop, slideshow and thumbnails cannot open files.
                default: return false;
                }
            },
            [](C& w) { w.doOpenFile(QString(), false); }, "O"));
        t.push_back(submenuIn(kFile, kRecent));
        t.push_back(separatorIn(kFile));
        t.push_back(own(
            3, "IDS_MENU_CloseWindow", kFile,
            [](C& w) {
                // The main window, when it is the key window, can be closed when its style allows
                // it. Another key window can be closed only when it is the mini window
                // controller's window, and with no key window nothing can be closed.
                kpv::Window* key = kpv::Application::shared().keyWindow();
                if (key && key == w.m_window.get())
                    return (w.m_window->styleMask() & kpv::ClosableWindowMask) != 0;
                if (!key)
                    return false;
                ShowModeController* mini = w.existingModeController(MainShowModeMiniWithImage);
                return mini && mini->window() == key;
            },
            [](C& w) {
                kpv::Window* key = kpv::Application::shared().keyWindow();
                // The main window goes through its own performClose; any other key window, which
                // validation allows only for the mini window, is closed directly.
                if (key == w.m_window.get())
                    w.m_window->performClose();
                else if (key)
                    key->performClose();
            },
            "W"));
        // Save As goes to the viewer in modes 4 and 128 and to the mode's own controller in
        // favourites and crop; it is off in every other mode.
        t.push_back(row(4, "IDS_MENU_Saveas", kFile, kNav, kFav | kCrop, "S"));
        t.push_back(row(5, "IDS_MENU_Print", kFile, kNav, kFav, "P"));
        t.push_back(separatorIn(kFile));
        // Reveal is shown in the viewer but never routed in the mini window; favourites and
        // thumbnails answer it through their own controllers.
        t.push_back(inContext(row(6, "IDS_MENU_RevealinFinder", kFile, kNav4, kFav | kThumb), 5));
        t.push_back(inContext(row(8, "IDS_MENU_MovetoTrash", kFile, kNav, kThumb), 4));
        t.push_back(inContext(row(27, "IDS_MENU_SetDesktop", kFile, kNav, 0), 13));
        t.push_back(separatorIn(kFile));
        // Always enabled, even while a dialog holds the window, since the validation returns true
        // without checking.
        t.push_back(own(
            TagPreferences, "IDS_MENU_Preferences", kFile, [](C&) { return true; },
            [](C& w) { w.secondaryWindows().showOptionWindowWithTabType(0, false); }, ","));
        t.push_back(own(
            1, "IDS_MENU_Account", kFile, [](C& w) { return w.isWorkableWindow(); },
            [](C& w) { w.secondaryWindows().showAccountWindow(); }));
        // Quit always runs the unsaved-turn check first, which may keep the program open.
        t.push_back(own(
            TagQuit, "IDS_MENU_Quit", kFile, [](C&) { return true; }, [](C& w) { w.quitAfterCheckingUnsavedTurn(); },
            "Q"));

        // ---- Edit ----
        // The viewer keeps what went to the trash from the picture and from the grid alike; the
        // empty window that the folder's last photo leaves behind offers it too.
        t.push_back(own(
            TagUndoMoveToTrash, "IDS_MENU_UndoMoveToTrash", kEdit,
            [](C& w) {
                // The viewer's controller answers Undo in all of these modes, the thumbnail grid
                // and the empty window included, because it keeps what went to the trash.
                const bool mode = w.m_showMode == MainShowModeView || w.m_showMode == MainShowModeThumbnail ||
                                  w.m_showMode == MainShowModeMiniWithImage || w.m_showMode == MainShowModeEmpty ||
                                  w.m_showMode == MainShowModeMiniEmpty;
                // performMenuAction runs this validation before perform, so the action below
                // reaches the viewer's controller only when it is set.
                return mode && w.isWorkableWindow() && w.m_navigateController &&
                       w.m_navigateController->canDoAction(TagUndoMoveToTrash);
            },
            [](C& w) { w.m_navigateController->doAction(TagUndoMoveToTrash, 0); }, "Z"));
        t.push_back(separatorIn(kEdit));
        t.push_back(inContext(row(7, "IDS_MENU_Copy", kEdit, kNav, kFav | kCrop | kThumb, "C"), 3));
        // The viewer is never asked about Select All: it exists only in favourites and crop.
        t.push_back(row(10, "IDS_MENU_SelectAll", kEdit, 0, kFav | kCrop, "A"));
        t.push_back(separatorIn(kEdit));
        t.push_back(inContext(row(9, "IDS_MENU_Crop", kEdit, kNav, kCrop), 1));
        // validateMenuItem resets the title from the row's key before calling this, so the item
        // reads I Love It again as soon as the photo stops being a favourite.
        t.push_back(withDecorate(inContext(row(11, "IDS_MENU_ILoveit", kEdit, kNav, kCrop), 2), [](C& w, kpv::MenuItem& item) {
            if (w.curFileIsFavoriteInViewer())
                item.setTitle(tr("IDS_MENU_RemoveFavorite"));
        }));
        // While the item above reads the same, this one steps aside: one "Remove" in the menu.
        t.push_back(withDecorate(row(12, "IDS_MENU_RemoveFavorite", kEdit, 0, kFav), [](C& w, kpv::MenuItem& item) {
            // The hidden state is set anew at every validation, so the item comes back once the
            // viewer's photo is no longer a favourite.
            item.setHidden(w.curFileIsFavoriteInViewer());
        }));
        // The favourites outlive the photos open: the empty window, and the mini window made
        // from it, lead to them as the viewer does (the viewer answers, as ever, whether there
        // are any), and they lead back to the empty window.
        t.push_back(row(13, "IDS_MENU_MyFavorites", kEdit, kNav | kEmpty | MainShowModeMiniEmpty, 0));
        t.push_back(separatorIn(kEdit));
        t.push_back(inContext(row(14, "IDS_MENU_RotateLeft", kEdit, kNav, kCrop, "L"), 11));
        t.push_back(inContext(row(15, "IDS_MENU_RotateRight", kEdit, kNav, kCrop, "R"), 12));
        t.push_back(row(16, "IDS_MENU_FlipHorizontal", kEdit, kNav, 0));
        t.push_back(row(17, "IDS_MENU_FlipVertical", kEdit, kNav, 0));
        t.push_back(submenuIn(kEdit, kBatch));
        // When the bookmark cache is sandboxed, Batch Rename is left out of the menu at build time
        // and canShowActionItem reports it as not shown.
        t.push_back(withShown(row(18, "IDS_MENU_BatchRename", kBatch, kNav, kFav | kThumb),
                              [] { return !LMBookmarkCache::defaultCache().isSandBoxed(); }));
        t.push_back(row(19, "IDS_MENU_BatchResize", kBatch, kNav, kFav | kThumb));
        t.push_back(row(TagBatchConvert, "IDS_MENU_BatchConvert", kBatch, kNav, kFav | kThumb));

        // ---- View ----
        t.push_back(row(30, "IDS_MENU_ActualSize", kView, kNav, kCrop, "0"));
        // Crop mode answers the zoom commands through its own controller, and the viewer does in
        // modes 4 and 128.
        t.push_back(row(31, "IDS_MENU_ZoomtoFit", kView, kNav, kCrop, "9"));
        t.push_back(row(32, "IDS_MENU_ZoomIn", kView, kNav, kCrop, "="));
        t.push_back(row(33, "IDS_MENU_ZoomOut", kView, kNav, kCrop, "-"));
        t.push_back(separatorIn(kView));
        t.push_back(submenuIn(kView, kSort));
        // The sort rows hand their mode the new sort type that routedArgument computes from the
        // stored one.
        t.push_back(sortTick(row(34, "IDS_MENU_Name", kSort, kNav, kThumb)));
        t.push_back(sortTick(row(35, "IDS_MENU_DateModified", kSort, kNav, kThumb)));
        t.push_back(separatorIn(kSort));
        t.push_back(sortTick(row(36, "IDS_MENU_Ascending", kSort, kNav, kThumb)));
        t.push_back(sortTick(row(37, "IDS_MENU_Descending", kSort, kNav, kThumb)));
        // The thumbnail view is reached only from the viewer, never from the mini window.
        t.push_back(row(38, "IDS_ThumbView", kView, kNav4, 0, "T"));
        // The title follows the stored photo bin setting and is checked at every validation.
        t.push_back(withDecorate(row(28, "IDS_MENU_ShowPhotoBin", kView, kNav, 0), [](C& w, kpv::MenuItem& item) {
            item.setTitle(tr(w.m_delegate.mainConfig()->photoBinVisible() ? "IDS_MENU_HidePhotoBin" : "IDS_MENU_ShowPhotoBin"));
        }));
        t.push_back(withDecorate(row(29, "IDS_MENU_ShowProperties", kView, kNav, 0), [](C& w, kpv::MenuItem& item) {
            // With no viewer controller, the item reads Show Properties.
            const bool shown = w.m_navigateController && w.m_navigateController->curPropertiesWindowShowStatus();
            item.setTitle(tr(shown ? "IDS_MENU_HideProperties" : "IDS_MENU_ShowProperties"));
        }));
        // F5 is matched by the window itself (as F11 is); the menu names it.
        t.push_back(withDecorate(row(39, "IDS_MENU_Slideshow", kView, kNav, kFav), [](C&, kpv::MenuItem& item) {
            // Set at every validation, replacing the plain title that validateMenuItem has just
            // put on the item.
            item.setTitle(tr("IDS_MENU_Slideshow") + QStringLiteral("\tF5"));
        }));
        // The menu bar hides in full screen, so this enters it; F11 and Esc leave it. F11 is
        // matched by the window itself, in every mode but the mini window's: the menu names it.
        t.push_back(withDecorate(own(
                                     TagFullScreen, "IDS_MENU_FullScreen", kView,
                                     [](C& w) {
                                         // Only the main window itself, never the mini window, can
                                         // enter full screen from the menu, and not while a dialog
                                         // holds it.
                                         return w.m_window && w.getCurWindow() == w.m_window.get() &&
                                                w.isWorkableWindow();
                                     },
                                     [](C& w) { w.toggleFullScreen(); }),
                                 [](C& w, kpv::MenuItem& item) {
                                     item.setTitle(tr("IDS_MENU_FullScreen") + QStringLiteral("\tF11"));
                                     // Ticked while the main window is in full screen.
                                     item.setState(w.m_window && w.m_window->isFullScreen() ? 1 : 0);
                                 }));

        // ---- Go ----
        t.push_back(row(40, "IDS_MENU_Previous", kGo, kNav, 0));
        // The Go commands exist only in the viewer and the mini window with a photo; no other mode
        // answers them.
        t.push_back(row(41, "IDS_MENU_Next", kGo, kNav, 0));
        t.push_back(row(42, "IDS_MENU_PageUp", kGo, kNav, 0));
        t.push_back(row(43, "IDS_MENU_PageDown", kGo, kNav, 0));
        t.push_back(row(44, "IDS_MENU_FirstImage", kGo, kNav, 0));
        t.push_back(row(45, "IDS_MENU_LastImage", kGo, kNav, 0));

        // ---- Share ----
        t.push_back(row(21, "IDS_MENU_Facebook_e", kShare, kNav, kFav));
        // Each share row hands its mode the share type that routedArgument picks for its tag.
        t.push_back(row(22, "IDS_MENU_Twitter_e", kShare, kNav, kFav));
        t.push_back(row(23, "IDS_MENU_Flickr_e", kShare, kNav, kFav));
        t.push_back(row(24, "IDS_MENU_Tumblr_e", kShare, kNav, kFav));
        // Left out of the menus when the configuration does not support this share type;
        // routedArgument hands the same number on.
        t.push_back(withShown(row(25, "IDS_MENU_EMAIL_e", kShare, kNav, kFav), [] { return MainConfig::isShareTypeSupported(33); }));
        t.push_back(withShown(row(26, "IDS_MENU_IPHOTO_e", kShare, kNav, kFav), [] {
            // Needs both the supported share type and the library application at its path, checked
            // only when the menus are built.
            return MainConfig::isShareTypeSupported(34) && QFileInfo::exists(LMPhotoLibrary::applicationPath());
        }));
        // Share by the toolbar's current type: asked, never shown.
        t.push_back(row(20, nullptr, nullptr, kNav, kFav));

        // ---- Window ----
        t.push_back(own(
            TagMinimize, "IDS_MENU_Minimize", kWindow, [](C& w) { return w.getCurWindow() != nullptr; },
            [](C& w) {
                // The controller is told before the window's widget is minimised. The validation
                // has already required a current window.
                kpv::Window* cur = w.getCurWindow();
                w.windowWillMiniaturize();
                if (cur->widget())
                    cur->widget()->showMinimized();
            },
            "M"));
        t.push_back(withDecorate(own(
                                     46, "IDS_MENU_WinOnTop", kWindow,
                                     [](C& w) {
                                         // Floating above other windows is off in full screen.
                                         kpv::Window* cur = w.getCurWindow();
                                         return cur && !cur->isFullScreen();
                                     },
                                     [](C& w) {
                                         kpv::Window* cur = w.getCurWindow();
                                         // The two levels switch back and forth; any level other
                                         // than normal goes back to normal.
                                         cur->setLevel(cur->level() == kpv::NormalWindowLevel ? kpv::FloatingWindowLevel
                                                                                              : kpv::NormalWindowLevel);
                                     }),
                                 [](C& w, kpv::MenuItem& item) {
                                     kpv::Window* cur = w.getCurWindow();
                                     item.setState(cur && cur->level() == kpv::FloatingWindowLevel ? 1 : 0);
                                 }));
        // The title bar's mini-window button, for the keyboard; Esc leads back from the mini window.
        t.push_back(own(
            TagMiniWindow, "IDS_MENU_MiniWindow", kWindow,
            [](C& w) {
                // The mini window is offered only from the viewer or the empty window in the main
                // window, outside full screen and without a dialog.
                return (w.m_showMode == MainShowModeView || w.m_showMode == MainShowModeEmpty) && w.m_window &&
                       w.getCurWindow() == w.m_window.get() && !w.m_window->isFullScreen() && w.isWorkableWindow();
            },
            [](C& w) { w.switchToSimpleMode(); }));

        // ---- Help ----
        t.push_back(own(
            TagHelp, "IDS_MENU_Help", kHelp, [](C&) { return true; },
            [](C& w) { w.openWebPage(helpPageUrl()); }));
        // The feedback bit also puts Feedback, Rate and Recommend into the feedback pop-up menu.
        t.push_back(own(
            47, "IDS_MENU_Feedback", kHelp, [](C& w) { return w.isWorkableWindow(); }, [](C& w) { w.doFeedback(); }, "",
            kFeedback));
        t.push_back(own(
            48, "IDS_MENU_Rate", kHelp, [](C& w) { return w.isWorkableWindow(); }, [](C& w) { w.rateMenuItemClicked(); },
            "", kFeedback));
        t.push_back(own(
            49, "IDS_MENU_Recommend", kHelp, [](C& w) { return w.isWorkableWindow(); },
            [](C& w) { w.recommendMenuItemClicked(); }, "", kFeedback));
        t.push_back(separatorIn(kHelp));
        t.push_back(withDecorate(own(
                                     TagAbout, "IDS_MENU_About", kHelp, [](C&) { return true; },
                                     [](C& w) { w.secondaryWindows().showAboutWindow(); }),
                                 [](C& w, kpv::MenuItem& item) {
            // The title is formatted with the program's name at each validation, replacing the
            // bare key title.
            item.setTitle(kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_MENU_AboutFmt"),
                                                                              w.m_delegate.appName()));
        }));

        // ---- Only in the context menu ----
        t.push_back(inContext(own(
                                  TagOpenWith, "IDS_MENU_OpenWith", nullptr, [](C& w) { return w.canOpenCurFileWith(); },
                                  [](C&) {}),
                              21));
        // Open With has no menu key, so buildMenus puts it only into the context menu, at slot 21,
        // where it carries the Open With submenu. Its perform does nothing: its applications are
        // the submenu's items.
        return t;
    }();
    return table;
}

const MainCommand* MainWndController::commandForTag(long tag)
{
    // A linear search on every call. Only command rows match, so the default tags of separators
    // and submenus are never found, and the first row with the tag wins.
    for (const MainCommand& c : commandTable()) {
        if (c.kind == MainCommandKind::Command && c.tag == tag)
            return &c;
    }
    return nullptr;
}

// ---- Which commands may run ----

bool MainWndController::isWorkableWindow() const
{
    // Any application-modal widget, or a sheet attached to the current window, makes the window
    // unworkable. Without an application object the modal check is skipped.
    if (qApp && QApplication::activeModalWidget())
        return false;
    kpv::Window* w = getCurWindow();
    return !(w && w->attachedSheet());
}

// Unknown tags are refused, and rows with their own validation decide for themselves. A routed row
// also needs a workable window, and its viewer set is checked before its other set, so a mode in
// both goes to the viewer. Example: Save As (4) in crop (16): 4|128 and 16 share no bit, 8|16
// does, so the crop controller is asked about 4.
bool MainWndController::canDoAction(long tag)
{
    const MainCommand* c = commandForTag(tag);
    if (!c)
        return false;
    if (c->enabled)
        return c->enabled(*this);
    if (!isWorkableWindow())
        return false;
    const long id = actionIdForTag(tag);
    // Before launch the mode is 0, which matches no set, so every routed row is off.
    if ((c->navModes & unsigned(m_showMode)) != 0)
        return m_navigateController && m_navigateController->canDoAction(id);
    if ((c->otherModes & unsigned(m_showMode)) != 0) {
        // Only an existing controller is asked: validating never makes one.
        ShowModeController* mode = existingModeController(m_showMode);
        return mode && mode->canDoAction(id);
    }
    return false;
}

bool MainWndController::curFileIsFavoriteInViewer()
{
    // Only in the viewer. Until the favourites' controller has been made, no photo counts as a
    // favourite here.
    if (m_showMode != MainShowModeView || !m_navigateController)
        return false;
    ShowModeController* fav = existingModeController(MainShowModeFavorite);
    return fav && fav->isFavoriteFile(m_navigateController->curFilePath());
}

bool MainWndController::canShowActionItem(long tag)
{
    const MainCommand* c = commandForTag(tag);
    // Unknown tags and rows without a `shown` check count as shown.
    return !c || !c->shown || c->shown();
}

long MainWndController::mainActionTypeForShareType(long shareType)
{
    // shareForType treats an answer of 0 as no command.
    return shareActionForWebsiteType(shareType);
}

bool MainWndController::validateMenuItem(kpv::MenuItem& item)
{
    const long tag = item.tag();
    // Recent items carry the Open tag together with their path. Open's own item has no represented
    // object and is validated by the table below.
    if (tag == 2 && item.representedObject().isValid())
        return canDoAction(2); // a recent document
    // Clear Menu is not in the table; it is enabled only while the list has entries.
    if (tag == TagClearRecent)
        return !m_recentDocuments.isEmpty(); // nothing to clear in an empty list
    if (tag == TagOpenWithApp || tag == TagOpenWithOther)
        return canOpenCurFileWith();
    const MainCommand* c = commandForTag(tag);
    if (!c)
        return true; // not a command of the table: enabled, title unchanged
    // The title is reset from the key before `decorate`, so a decoration that changes the title in
    // only some states falls back to the plain title in the others.
    if (c->titleKey)
        item.setTitle(tr(c->titleKey));
    if (c->decorate)
        c->decorate(*this, item);
    // Items with a tag that is not in the table have already returned true above, so only table
    // rows reach this.
    return canDoAction(tag);
}

// ---- Running commands ----

long MainWndController::routedArgument(long tag) const
{
    // Read once, whatever the tag; only the sort rows use it.
    const qint64 sortType = m_delegate.mainConfig()->sortByType();
    switch (tag) {
    // Rotate left and right and the two flips hand their mode 1 to 4 as the turn.
    case 14: return 1;
    case 15: return 2;
    case 16: return 3;
    case 17: return 4;
    // The share rows hand over their share types, which do not follow tag order: 22 gives 3 and 23
    // gives 2.
    case 21: return 1;
    case 22: return 3;
    case 23: return 2;
    case 24: return 4;
    case 25: return 33;
    case 26: return 34;
    // Each row changes one part of the stored type and keeps the other. Example: stored 0x1002
    // gives 0x1001 for Name, 0x0002 for Ascending and 0x1002 for Descending.
    case 34: return (sortType & 0x1000) | 1;
    case 35: return (sortType & 0x1000) | 2;
    case 36: return sortType & ~qint64(0x1000);
    case 37: return sortType | 0x1000;
    default: return 0;
    }
}

void MainWndController::runRoutedCommand(long tag, long argument)
{
    const MainCommand* c = commandForTag(tag);
    if (!c)
        return;
    // The same priority as canDoAction: the viewer first. The viewer gets the tag itself, 119
    // included.
    if ((c->navModes & unsigned(m_showMode)) != 0) {
        if (m_navigateController)
            m_navigateController->doAction(tag, argument);
        return;
    }
    if ((c->otherModes & unsigned(m_showMode)) != 0) {
        // The modes run batch convert as their action 20 (the menu's tag is the shell's own).
        if (ShowModeController* mode = existingModeController(m_showMode))
            mode->doAction(tag == TagBatchConvert ? 20 : tag, argument);
    }
}

void MainWndController::shareForType(long shareType)
{
    // The share type itself is handed on as the argument, in place of routedArgument, after the
    // usual validation of the command it maps to.
    const long id = mainActionTypeForShareType(shareType);
    if (id != 0 && canDoAction(id))
        runRoutedCommand(id, shareType);
}

void MainWndController::performMenuAction(long tag)
{
    // Clear Menu is not in the table, so it is handled before the lookup, which would find
    // nothing.
    if (tag == TagClearRecent) {
        clearRecentDocuments();
        return;
    }
    const MainCommand* c = commandForTag(tag);
    // Validated again, so a key equivalent or a menu left open cannot run a command that is
    // disabled now.
    if (!c || !canDoAction(tag))
        return;
    // The shell's own rows run their perform; routed rows go to the current mode with their
    // argument.
    if (c->perform)
        c->perform(*this);
    else
        runRoutedCommand(tag, routedArgument(tag));
}

void MainWndController::popUpContextMenuWithEvent(const kpv::Event& e, kpv::View* view)
{
    // The context menu opens only in the viewer's own window mode and without a dialog; it stays
    // shut during the love intro tip and a gesture scroll.
    if (m_showMode != MainShowModeView || !isWorkableWindow())
        return;
    if (m_navigateController &&
        (m_navigateController->curLoveIntroTipsShowStatus() || m_navigateController->gestureScrollSessionRunning()))
        return;
    if (!m_rightPopMenu)
        return;
    // Rebuilt before the menu is validated, so Open With is enabled only when it has entries for
    // the current photo.
    rebuildOpenWithMenu();
    // Remembered so that performContextMenuAction can tell whether the viewer has moved on from
    // this photo.
    m_contextMenuFile = m_navigateController ? m_navigateController->curFilePath() : LMPathString();
    kpv::Menu::popUpContextMenu(m_rightPopMenu, e, view);
}

void MainWndController::performContextMenuAction(long tag)
{
    // The menu was opened on one photo; another program may have moved or removed it while the
    // menu was up, and the viewer moved on to the next. The command is not turned on that one,
    // which the user never chose (moved to the trash, turned, set as the desktop).
    const LMPathString shown = m_navigateController ? m_navigateController->curFilePath() : LMPathString();
    // With no photo remembered the check is skipped. Example: the menu opened on a.jpg while the
    // viewer now shows b.jpg: the alert names a.jpg and nothing runs.
    if (!m_contextMenuFile.isEmpty() && shown != m_contextMenuFile) {
        showFailureAlert(kpv::Bundle::mainBundle().localizedStringWithFormat(
            QStringLiteral("IDS_ContextMenuPhotoGone_Fmt"),
            kpv::displayFileName(LMPathString::lastPathComponent(m_contextMenuFile.path()))));
        return;
    }
    // Still goes through performMenuAction, so the command is validated once more.
    performMenuAction(tag);
}

void MainWndController::popUpFeedbackPopupMenuAtLocation(kpv::Point location, kpv::View* view)
{
    // Does nothing before buildMenus has made the menu, or without a view.
    if (m_feedbackPopMenu && view)
        m_feedbackPopMenu->popUpMenuPositioningItem(nullptr, location, view);
}

// ---- Menus ----

std::shared_ptr<kpv::MenuItem> MainWndController::menuItemForAction(long tag) const
{
    // A depth-first search through the main menus in menu-bar order; std::function lets the lambda
    // call itself. Separators are skipped even when their tag matches, and the first match wins.
    std::function<std::shared_ptr<kpv::MenuItem>(const kpv::Menu&)> find = [&](const kpv::Menu& m) {
        for (const auto& item : m.itemArray()) {
            if (item->tag() == tag && !item->isSeparatorItem())
                return item;
            if (item->submenu()) {
                if (auto found = find(*item->submenu()))
                    return found;
            }
        }
        return std::shared_ptr<kpv::MenuItem>();
    };
    for (const auto& m : m_mainMenus) {
        if (auto found = find(*m))
            return found;
    }
    return nullptr;
}

std::shared_ptr<kpv::MenuItem> MainWndController::makeCommandItem(const MainCommand& c)
{
    const long tag = c.tag;
    // The item keeps only the tag, and a click goes through performMenuAction, which validates
    // again.
    auto item = std::make_shared<kpv::MenuItem>(
        tr(c.titleKey), [this, tag](kpv::MenuItem&) { performMenuAction(tag); }, QString::fromLatin1(c.keyEquivalent));
    // The row's modifiers are added to the ones the item already has.
    if (c.keyModifiers)
        item->setKeyEquivalentModifierMask(item->keyEquivalentModifierMask() | c.keyModifiers);
    item->setTag(tag);
    return item;
}

void MainWndController::buildMenus()
{
    // Each build replaces every menu; the map of menus is local, so submenus are made fresh each
    // time.
    m_mainMenus.clear();
    auto validator = [this](kpv::MenuItem& item) { return validateMenuItem(item); };
    std::map<std::string, std::shared_ptr<kpv::Menu>> menus;
    // A menu is made, with the shared validator, the first time any row names its key.
    auto menuNamed = [&](const char* key) {
        std::shared_ptr<kpv::Menu>& m = menus[key];
        if (!m) {
            m = std::make_shared<kpv::Menu>(tr(key));
            m->setValidator(validator);
        }
        return m;
    };
    // Made before the loop, so the Open Recent submenu row attaches this same menu and
    // rebuildRecentMenu fills it.
    m_recentMenu = menuNamed(kRecent);
    m_rightPopMenu = std::make_shared<kpv::Menu>(tr(kView));
    m_rightPopMenu->setValidator(validator);
    m_feedbackPopMenu = std::make_shared<kpv::Menu>(tr(kHelp));
    m_feedbackPopMenu->setValidator(validator);
    m_openWithMenu = std::make_shared<kpv::Menu>(tr("IDS_MENU_OpenWith"));
    m_openWithMenu->setValidator(validator);

    for (const MainCommand& c : commandTable()) {
        switch (c.kind) {
        case MainCommandKind::Separator:
            menuNamed(c.menuKey)->addItem(kpv::MenuItem::separatorItem());
            continue;
        case MainCommandKind::Submenu: {
            auto item = std::make_shared<kpv::MenuItem>(tr(c.titleKey));
            // The submenu is the menu named by its own title key, which later rows fill through
            // their menuKey.
            item->setSubmenu(menuNamed(c.titleKey));
            menuNamed(c.menuKey)->addItem(item);
            continue;
        }
        case MainCommandKind::Command: break;
        }
        // `shown` is checked only here, at build time.
        if (c.shown && !c.shown())
            continue;
        // Rows without a menu key, such as Open With and the share by the toolbar's type, get no
        // menu-bar item.
        if (c.menuKey) {
            auto item = makeCommandItem(c);
            if (c.decorate)
                c.decorate(*this, *item);
            menuNamed(c.menuKey)->addItem(item);
        }
        // The feedback pop-up gets an item of its own, not the one in the Help menu.
        if (c.places & MainCommandInFeedbackMenu)
            m_feedbackPopMenu->addItem(makeCommandItem(c));
    }
    // The context menu, in the order of the rows' slots.
    std::vector<const MainCommand*> context;
    for (const MainCommand& c : commandTable()) {
        if (c.kind == MainCommandKind::Command && c.contextSlot > 0 && (!c.shown || c.shown()))
            context.push_back(&c);
    }
    // stable_sort keeps table order among rows that share a slot.
    std::stable_sort(context.begin(), context.end(),
                     [](const MainCommand* a, const MainCommand* b) { return a->contextSlot < b->contextSlot; });
    int group = -1;
    for (const MainCommand* c : context) {
        // A separator is put in only between groups, never before the first one.
        if (group >= 0 && c->contextSlot / 10 != group)
            m_rightPopMenu->addItem(kpv::MenuItem::separatorItem());
        group = c->contextSlot / 10;
        auto item = makeCommandItem(*c);
        const long tag = c->tag;
        // Context items run through performContextMenuAction, which first checks that the photo
        // the menu opened on is still the one shown.
        item->setAction([this, tag](kpv::MenuItem&) { performContextMenuAction(tag); });
        // Only Open With carries a submenu, the one rebuildOpenWithMenu refills.
        if (c->tag == TagOpenWith)
            item->setSubmenu(m_openWithMenu);
        m_rightPopMenu->addItem(item);
    }
    // Only these menus go into the menu bar; submenus are reached through their items.
    for (const char* key : kMenuBarOrder)
        m_mainMenus.push_back(menuNamed(key));
    rebuildRecentMenu();
}

void MainWndController::rebuildRecentMenu()
{
    if (!m_recentMenu)
        return;
    // Rebuilt completely from the list each time.
    m_recentMenu->removeAllItems();
    const QStringList titles = recentTitles(m_recentDocuments);
    for (qsizetype i = 0; i < m_recentDocuments.size(); ++i) {
        const QString path = m_recentDocuments.at(i);
        auto item = std::make_shared<kpv::MenuItem>(titles.at(i),
                                                    [this, path](kpv::MenuItem&) { openRecentDocument(path); });
        // Recent documents are enabled exactly when opening is.
        item->setTag(2);
        item->setRepresentedObject(path);
        m_recentMenu->addItem(item);
    }
    // The separator appears only when there are entries; Clear Menu is always there.
    if (!m_recentDocuments.isEmpty())
        m_recentMenu->addItem(kpv::MenuItem::separatorItem());
    auto clear = std::make_shared<kpv::MenuItem>(tr("IDS_MENU_ClearMenu"),
                                                 [this](kpv::MenuItem&) { performMenuAction(TagClearRecent); });
    clear->setTag(TagClearRecent);
    m_recentMenu->addItem(clear);
}

// ---- Open with ----

bool MainWndController::canOpenCurFileWith()
{
    // An empty Open With menu disables it. After a rebuild with a photo, it always holds at least
    // Other Application.
    return m_showMode == MainShowModeView && isWorkableWindow() && m_navigateController &&
           !m_navigateController->curFilePath().isEmpty() && m_openWithMenu && m_openWithMenu->numberOfItems() > 0;
}

void MainWndController::rebuildOpenWithMenu()
{
    if (!m_openWithMenu)
        return;
    // Emptied first, so with no photo shown the menu stays empty and Open With is off.
    m_openWithMenu->removeAllItems();
    const QString path = m_navigateController ? m_navigateController->curFilePath().path() : QString();
    if (path.isEmpty())
        return;
    // Made once, on first need, with the desktop id derived from the main bundle's identifier.
    if (!m_openWith)
        m_openWith = std::make_unique<OpenWithMenu>(
            kpv::DesktopServices::shared(),
            FileTypeAssociator::desktopIdForBundleIdentifier(kpv::Bundle::mainBundle().bundleIdentifier()));
    // Remembers the file too, which the chosen application is started on.
    m_openWith->buildMenuItemsByFile(path);
    for (const OpenWithMenu::ItemPtr& app : m_openWith->items()) {
        // Each item keeps its application's entry and checks again at the click, since the photo
        // or the mode may have changed after the menu was built.
        auto item = std::make_shared<kpv::MenuItem>(app->title, [this, app](kpv::MenuItem&) {
            if (m_openWith && canOpenCurFileWith())
                handOverCurFile(m_openWith->curFile(), app->applicationId, app->title);
        });
        item->setTag(TagOpenWithApp);
        // The application id, the one the item hands the photo to.
        item->setRepresentedObject(app->applicationId);
        m_openWithMenu->addItem(item);
    }
    if (!m_openWith->items().isEmpty())
        m_openWithMenu->addItem(kpv::MenuItem::separatorItem());
    // Checked again at the click, like the application items.
    auto other = std::make_shared<kpv::MenuItem>(tr("IDS_MENU_OpenWithOther"), [this](kpv::MenuItem&) {
        if (canOpenCurFileWith())
            chooseOtherApplication();
    });
    other->setTag(TagOpenWithOther);
    m_openWithMenu->addItem(other);
}

void MainWndController::chooseOtherApplication()
{
    // Needs the file remembered by the last build of the menu.
    if (!m_openWith || m_openWith->curFile().isEmpty())
        return;
    kpv::Window* window = getCurWindow();
    // Copied now, so a later rebuild of the menu for another photo does not change where this
    // choice goes.
    const QString file = m_openWith->curFile();
    const QList<kpv::DesktopApplication> apps = m_openWith->otherApplications();
    // A failure names the application as the list showed it, not by its desktop entry.
    QHash<QString, QString> names;
    // The application's file name, or its id when the name is empty, is what a failure names.
    for (const kpv::DesktopApplication& app : apps)
        names.insert(app.id, app.fileName.isEmpty() ? app.id : app.fileName);
    auto* chooser = new OtherApplicationChooser(
        window ? window->widget() : nullptr, kpv::displayFileName(LMPathString::lastPathComponent(file)), apps,
        [this, file, names, alive = std::weak_ptr<bool>(m_lifetime)](const QString& id) {
            // The weak pointer expires with the controller, so a choice made after it is gone does
            // nothing.
            if (alive.expired() || !m_openWith)
                return;
            // The photo chosen for: the menu's file may have moved on while the list was up.
            handOverCurFile(file, id, names.value(id, id));
        });
    chooser->open();
}

void MainWndController::handOverCurFile(const QString& file, const QString& applicationId, const QString& title)
{
    // Rebuilding the items for `path` makes it the file the application is started on; turnSaved
    // is kept for the failure message.
    const auto handOver = [this, applicationId, title](const QString& path, bool turnSaved) {
        if (!m_openWith)
            return;
        m_openWithTurnSaved = turnSaved;
        m_openWith->buildMenuItemsByFile(path);
        if (!m_openWith->openWithApplication(applicationId))
            showOpenWithFailure(title);
    };
    ViewModeController* nav = m_navigateController;
    // A file that is not the photo shown is handed over as it is, with no turn check and turnSaved
    // false.
    if (!nav || nav->curFilePath().path() != file)
        return handOver(file, false);
    // The other program is handed the photo as the user sees it: a turn not saved yet is written
    // first, as before a share; a photo that cannot take it is saved under another name (the copy
    // is handed over) or handed over as it is, as the user answers.
    nav->checkUnsavedTurnBeforeHandOver(
        [this, nav, handOver, alive = std::weak_ptr<bool>(m_lifetime)](const LMPathString& photo, bool turnSaved) {
            // Nothing is handed over for an empty photo path, once the controller is gone, or when
            // the viewer's controller has been replaced in the meantime.
            if (!photo.path().isEmpty() && !alive.expired() && m_navigateController == nav)
                handOver(photo.path(), turnSaved);
        });
}

void MainWndController::showOpenWithFailure(const QString& application)
{
    const kpv::Bundle& bundle = kpv::Bundle::mainBundle();
    // A file that is gone is named by its display name; any other failure names the application,
    // with a message that says whether a turn had been written first.
    if (m_openWith && m_openWith->lastFailure() == OpenWithMenu::Failure::FileGone)
        showFailureAlert(bundle.localizedStringWithFormat(
            QStringLiteral("IDS_OpenWithFileGone_Fmt"),
            kpv::displayFileName(LMPathString::lastPathComponent(m_openWith->curFile()))));
    else
        // The turn written just before is not undone: the photo is not unchanged.
        showFailureAlert(bundle.localizedStringWithFormat(
            m_openWithTurnSaved ? QStringLiteral("IDS_OpenWithFailedTurnSaved_Fmt") : QStringLiteral("IDS_OpenWithFailed_Fmt"),
            application));
}
