/*
 * Runs the batch sheets, Save As and the print panel over the main window's current window. Each
 * batch sheet's controller lives in a shared SheetHolder that its completion captures; when the
 * completion runs, it calls done and then release, which clears the matching global pointer and
 * schedules the controller's destruction for the next turn. activeBatchSheet and activeRenameSheet
 * report a sheet from its begin until its completion; beginning another sheet of the same kind
 * replaces the pointer.
 */
#include "Shell/Modes/MainWndEditSheets.h"

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/Desktop/PrintView.h"

#include "Edit/BatchConvertWindowController.h"
#include "Edit/BatchRenameWindowController.h"
#include "Edit/BatchResizeWindowController.h"
#include "Edit/ImageSaveAsPanel.h"
#include "Kit/LMPrintPanelWrapper.h"
#include "Model/LMPerformSelectorWrapper.h"
#include "Model/PublicObject.h"

namespace MainWndEditSheets {
namespace {

// Keeps a sheet's controller until its completion has run; it goes on the next turn, since the
// completion is called from inside it.
BatchSheetController* g_activeBatchSheet = nullptr;
// Set by beginBatchRename and cleared by release.
BatchRenameWindowController* g_activeRenameSheet = nullptr;

template <class Controller>
struct SheetHolder {
    std::unique_ptr<Controller> controller;
    void release(const std::shared_ptr<SheetHolder>& self)
    {
        // Each pointer is cleared only while it still names this holder's controller, so a newer
        // sheet begun in the meantime stays reported.
        if (g_activeBatchSheet == static_cast<void*>(controller.get()))
            g_activeBatchSheet = nullptr;
        if (g_activeRenameSheet == static_cast<void*>(controller.get()))
            g_activeRenameSheet = nullptr;
        // The copy held by the deferred block keeps the holder, and with it the controller whose
        // completion is running now, alive until the next turn.
        auto keep = self;
        LMPerformSelectorWrapper().performWithBlock([keep] { keep->controller.reset(); }, 0);
    }
};

}  // namespace

void runSaveAsPanel(MainWndController& windowController, const QString& sourcePath, const QString& directory,
                    SavePanelDone done, std::function<QString(const QString& path)> replaceWarning)
{
    // The parent is getCurWindow, the same window the batch sheets attach to.
    ImageSaveAsPanel::shared().run(windowController.getCurWindow(), sourcePath, directory, std::move(done),
                                   std::move(replaceWarning));
}

void beginBatchRename(MainWndController& windowController, const QList<LMPathString>& files, RenameDone done,
                      const QStringList& shownFolders, bool withSubFolders)
{
    // With an empty list no sheet opens; done is called at once with an empty map.
    if (files.isEmpty()) {
        if (done)
            done({});
        return;
    }
    auto holder = std::make_shared<SheetHolder<BatchRenameWindowController>>();
    // The config pointer is passed on as it is, possibly null.
    holder->controller = std::make_unique<BatchRenameWindowController>(windowController.appDelegate().mainConfig());
    g_activeRenameSheet = holder->controller.get();
    holder->controller->beginSheetOnParentWindow(
        windowController.getCurWindow(), files,
        [holder, done](const std::optional<BatchRenameWorker::RenameMap>& renamed) {
            // A cancelled rename (an empty optional) reaches done as an empty map, just as if
            // nothing had been renamed.
            if (done)
                done(renamed.value_or(BatchRenameWorker::RenameMap()));
            holder->release(holder);
        },
        BatchRenameWorker::ShownFolders{shownFolders, withSubFolders,
                                        windowController.appDelegate().allowedFileExtensions()});
}

void beginBatchResizeOrConvert(MainWndController& windowController, bool resize,
                               const QList<std::shared_ptr<LMFileInfo>>& files, std::function<void()> done)
{
    // With an empty list no sheet opens, and done is called at once.
    if (files.isEmpty()) {
        if (done)
            done();
        return;
    }
    MainConfig* config = windowController.appDelegate().mainConfig();
    const LMPhotoLoader& loader = *PublicObject::getPublicObject()->photoLoader();
    auto holder = std::make_shared<SheetHolder<BatchSheetController>>();
    // resize chooses the controller class; both are then driven through BatchSheetController.
    if (resize)
        holder->controller = std::make_unique<BatchResizeWindowController>(config, loader);
    else
        holder->controller = std::make_unique<BatchConvertWindowController>(config, loader);
    g_activeBatchSheet = holder->controller.get();
    holder->controller->beginSheetOnParentWindow(windowController.getCurWindow(), files, [holder, done] {
        if (done)
            done();
        holder->release(holder);
    });
}

BatchSheetController* activeBatchSheet() { return g_activeBatchSheet; }

BatchRenameWindowController* activeRenameSheet() { return g_activeRenameSheet; }

void runPrintPanel(MainWndController& windowController, LMPrintPanelWrapper& wrapper, const QList<QImage>& images,
                   const QString& jobName)
{
    // With no images nothing is shown, and no alert either.
    if (images.isEmpty())
        return;
    // While the print panel is up, Esc belongs to it.
    std::shared_ptr<PrintView> view = PrintView::printViewWithImages(images);
    if (!view)
        return;
    view->printInfo().jobName = jobName;
    std::unique_ptr<kpv::PrintPanel> panel = kpv::PrintPanel::make();
    // After setPrintableView the panel holds the view, so the completion keeps only a weak pointer
    // and checks whether the view still exists.
    std::weak_ptr<PrintView> printed = view;
    panel->setPrintableView(std::move(view));
    MainWndController* controller = &windowController;
    wrapper.printPanel(*panel, windowController.getCurWindow(), [controller, printed](long response) {
        // Only kPrintFailed shows an alert; a finished or cancelled job passes silently.
        if (response != kpv::PrintPanel::kPrintFailed)
            return;
        const std::shared_ptr<PrintView> view = printed.lock();
        // If the view is already gone, the message of a default-constructed PrintView is shown.
        controller->showFailureAlert(view ? view->failureMessage() : PrintView().failureMessage());
    });
}

}  // namespace MainWndEditSheets
