#pragma once
// The editing sheets and panels as the main window shows them: Save As with the format picker,
// the batch rename, resize and convert sheets on the viewer's list or the favourites'
// selection, and the print panel. Each sheet's controller lives until its sheet has ended and its report was read.
// Main thread only.

#include "Model/LMFileInfo.h"
#include "Model/LMPathString.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class BatchRenameWindowController;
class BatchSheetController;
class LMPrintPanelWrapper;
class MainWndController;

namespace MainWndEditSheets {

using SavePanelDone = std::function<void(bool chosen, const QString& path, const std::optional<QVariantMap>& params)>;
// `replaceWarning`: what replacing a chosen file would drop, named in the question before it is
// replaced (ImageSaveAsPanel::run).
void runSaveAsPanel(MainWndController& windowController, const QString& sourcePath, const QString& directory,
                    SavePanelDone done, std::function<QString(const QString& path)> replaceWarning = {});

using RenameDone = std::function<void(const QHash<LMPathString, LMPathString>& renamed)>;
// `shownFolders`: the folders whose photos the list shows (with their sub-folders' when
// `withSubFolders`), where a photo reached through a link is renamed by the link's name.
void beginBatchRename(MainWndController& windowController, const QList<LMPathString>& files, RenameDone done,
                      const QStringList& shownFolders = {}, bool withSubFolders = false);
// Resize (true) or convert (false).
void beginBatchResizeOrConvert(MainWndController& windowController, bool resize,
                               const QList<std::shared_ptr<LMFileInfo>>& files, std::function<void()> done);

// The print panel on `images` (nothing for none), as a sheet of the current window run through
// `wrapper`; a print that failed is told in an alert that says why.
void runPrintPanel(MainWndController& windowController, LMPrintPanelWrapper& wrapper, const QList<QImage>& images,
                   const QString& jobName);

// The sheet up at the moment (nullptr when none), for tests and for the command check.
BatchSheetController* activeBatchSheet();
BatchRenameWindowController* activeRenameSheet();

}  // namespace MainWndEditSheets
