/*
 * Serves the thumbnail view as its host by passing each request on to one of two objects. Show
 * mode, container views, the window and failure alerts go to the main window controller. The file
 * list, current index, navigation, deletion, sorting and renaming go to the viewer's navigate
 * controller, so the thumbnails and the viewer share one list and one current file. The context
 * menu is built on first use and kept; its items run the window controller's actions.
 * registerThumbnailMode installs a factory that builds the controller and its host together when
 * the mode is first needed.
 */
#include "Shell/Modes/MainWndThumbnailHost.h"

#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/Modes/MainWndEditSheets.h"

#include "Model/LMFileInfo.h"
#include "Model/NavSortFileInfoList.h"
#include "View/NavigateController.h"
#include "appkit/Menu.h"
#include "foundation/Bundle.h"

MainWndThumbnailHost::MainWndThumbnailHost(MainWndController& windowController, NavigateController& navigator,
                                           WorkspaceProvider workspace)
    : m_windowController(windowController), m_navigator(navigator), m_workspace(std::move(workspace))
{
}

long MainWndThumbnailHost::showMode() const { return m_windowController.showMode(); }

void MainWndThumbnailHost::setShowMode(long mode) { m_windowController.setShowMode(mode); }

kpv::View* MainWndThumbnailHost::containerViewByShowMode(long mode) const
{
    return m_windowController.containerViewByShowMode(mode);
}

kpv::Window* MainWndThumbnailHost::window() const { return m_windowController.window(); }

QList<LMPathString> MainWndThumbnailHost::sortedFilePaths() const { return m_navigator.filePaths(); }

// Prefers the date held in the navigator's sort list. It falls back to the path's own date when
// there is no list or the list has no entry for the path.
QDateTime MainWndThumbnailHost::fileModificationDate(const LMPathString& path) const
{
    if (const NavSortFileInfoList* list = m_navigator.navSortFileInfoList())
        if (auto entry = list->sortFileInfoByFilePath(path))
            return entry->fileModificationDate();
    return path.dateModified();
}

// Maps an index the navigator cannot use to kNotFound. With 10 files, -1 or 10 give kNotFound and
// 3 gives 3.
std::size_t MainWndThumbnailHost::curFileIndex() const
{
    const qsizetype index = m_navigator.curFileIndex();
    return index < 0 || index >= m_navigator.fileCount() ? kNotFound : std::size_t(index);
}

bool MainWndThumbnailHost::isCurFileModifiedAndCannotOverwriteable() const
{
    return m_navigator.isCurFileModifiedAndCannotOverwriteable();
}

void MainWndThumbnailHost::doNavCurFileToIndex(std::size_t index, std::function<void(bool)> done)
{
    // An index at or past the end does not navigate, but done still runs at once with true, so a
    // caller waiting on it is not left hanging.
    if (index >= std::size_t(m_navigator.fileCount())) {
        if (done)
            done(true);
        return;
    }
    m_navigator.doNavCurFileToIndex(qsizetype(index), false, std::move(done));
}

void MainWndThumbnailHost::deleteFiles(const QList<LMPathString>& paths) { m_navigator.deleteFiles(paths); }

void MainWndThumbnailHost::sortFiles(long sortType) { m_navigator.sortFiles(sortType); }

void MainWndThumbnailHost::batchFiles(long actionId, const QList<LMPathString>& paths)
{
    // Tag 18 renames through the navigator so the viewer's list picks up the new names. Any other
    // tag opens the resize-or-convert sheet, whose flag is true only for 19.
    if (actionId == 18) {
        m_navigator.batchRenameFiles(paths); // the viewer's list follows the new names
        return;
    }
    QList<std::shared_ptr<LMFileInfo>> files;
    for (const LMPathString& path : paths)
        files.append(std::make_shared<LMFileInfo>(path));
    MainWndEditSheets::beginBatchResizeOrConvert(m_windowController, actionId == 19, files, {});
}

void MainWndThumbnailHost::revealFilesInFinder(const QList<LMPathString>& paths)
{
    // Nothing happens when there is no provider, the provider returns null or the list is empty.
    // The alert shows only when the file viewer refuses the selection.
    kpv::WorkspaceServices* workspace = m_workspace ? m_workspace() : nullptr;
    if (!paths.isEmpty() && workspace && !workspace->selectFilesInFileViewer(LMPathString::pathsOf(paths)))
        m_windowController.showFailureAlert(
            kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_FileManagerFailed")));
}

void MainWndThumbnailHost::tellFailure(const QString& message) { m_windowController.showFailureAlert(message); }

std::shared_ptr<kpv::Menu> MainWndThumbnailHost::contextMenu()
{
    // Built once and then reused, so later calls return the same menu with the same items.
    if (m_contextMenu)
        return m_contextMenu;
    const kpv::Bundle& bundle = kpv::Bundle::mainBundle();
    m_contextMenu = std::make_shared<kpv::Menu>();
    MainWndController* controller = &m_windowController;
    // Tag 0, the exit item, is always enabled. Every other item is enabled only while the window
    // controller can do its action.
    m_contextMenu->setValidator([controller](kpv::MenuItem& item) {
        return item.tag() == 0 || controller->canDoAction(item.tag());
    });
    // Captures bundle and the menu by reference; it is called only within this method.
    auto add = [&](long tag, const char* titleKey) {
        auto item = std::make_shared<kpv::MenuItem>(bundle.localizedString(QString::fromLatin1(titleKey)),
                                                    [controller](kpv::MenuItem& it) {
                                                        // Tag 0 leaves the thumbnails for the single-photo
                                                        // view instead of running a menu action.
                                                        if (it.tag() != 0)
                                                            controller->performMenuAction(it.tag());
                                                        else
                                                            controller->setShowMode(MainShowModeView);
                                                    });
        item->setTag(tag);
        m_contextMenu->addItem(item);
    };
    add(7, "IDS_MENU_Copy");
    add(6, "IDS_MENU_RevealinFinder");
    add(8, "IDS_MENU_MovetoTrash");
    // The separator puts the exit item apart from the file actions above it.
    m_contextMenu->addItem(kpv::MenuItem::separatorItem());
    add(0, "IDS_ExitThumbView");
    return m_contextMenu;
}

void MainWndThumbnailHost::popUpContextMenu(const kpv::Event& e, kpv::View* view)
{
    // No menu pops up without a view or while the window controller reports the window as not
    // workable.
    if (view && m_windowController.isWorkableWindow())
        kpv::Menu::popUpContextMenu(contextMenu(), e, view);
}

// The holder base comes first in the base list, so the host is fully built before
// ThumbnailViewController receives a reference to it.
MainWndThumbnailController::MainWndThumbnailController(MainWndController& windowController,
                                                       NavigateController& navigator,
                                                       MainWndThumbnailHost::WorkspaceProvider workspace)
    : detail::MainWndThumbnailHostHolder(windowController, navigator, std::move(workspace))
    , ThumbnailViewController(thumbnailHost)
{
}

void registerThumbnailMode(MainWndController& windowController, NavigateController& navigator,
                           MainWndThumbnailHost::WorkspaceProvider workspace)
{
    // The navigator is captured by reference and must outlive every controller the factory makes.
    // The workspace provider is copied into the factory.
    windowController.setShowModeControllerFactory(
        MainShowModeThumbnail, [&navigator, workspace](MainWndController& controller) {
            return std::unique_ptr<ShowModeController>(
                std::make_unique<MainWndThumbnailController>(controller, navigator, workspace));
        });
}
