/*
 * Builds and drives the batch rename sheet on the main thread. Typing or pasting in the base-name
 * field goes through updateUIByMaske, which refreshes the preview, the note and the Rename button.
 * Opening the sheet fixes the first path directly, or starts a look through the shown folders on
 * its own queue whose answer comes back on the main thread. Rename hands the worker's run to the
 * shared sheet's startRun. The rename map and the name count live in shared pointers that the run
 * and the completion block hold, and every callback reaches the sheet only through a weak pointer
 * that empties when it goes.
 */
#include "Edit/BatchRenameWindowController.h"

#include "Kit/LMLengthLimitTextField.h"
#include "Kit/LMNormalCustomButton.h"
#include "Kit/LMProgressBar.h"
#include "Model/LMBlockOperation.h"
#include "Model/LMPerformSelectorWrapper.h"
#include "Model/MainConfig.h"

#include "appkit/Control.h"
#include "foundation/Bundle.h"
#include "foundation/OperationQueue.h"

#include <algorithm>

namespace {
// Looks up a localized string by its key in the main bundle.
QString text(const char *key) { return kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(key)); }
} // namespace

// The map starts as nullopt and the count as zero until a sheet opens.
BatchRenameWindowController::BatchRenameWindowController(MainConfig *config)
    : BatchSheetController(config, kpv::Size{420, 224}, "IDS_FailedRename_Fmt")
    , m_renamedFilePaths(std::make_shared<std::optional<BatchRenameWorker::RenameMap>>())
    , m_nameCount(std::make_shared<qsizetype>(0))
{
    loadWindow();
}

BatchRenameWindowController::~BatchRenameWindowController()
{
    // The look through the folders stops at its next name; the queue waits for it as it goes.
    if (m_firstNameQueue)
        m_firstNameQueue->cancelAllOperations();
}

void BatchRenameWindowController::loadWindow()
{
    kpv::View *content = m_window->contentView();
    std::weak_ptr<BatchSheetController *> alive = m_alive;
    // Gives null once the sheet is gone or its alive pointer cleared, so late callbacks do
    // nothing.
    auto self = [alive]() -> BatchRenameWindowController * {
        auto p = alive.lock();
        return p && *p ? static_cast<BatchRenameWindowController *>(*p) : nullptr;
    };

    auto *title = new kpv::TextField(kpv::Rect(20, 190, 300, 22));
    title->setStringValue(text("IDS_BatchRename"));
    content->addSubview(title);
    auto *caption = new kpv::TextField(kpv::Rect(20, 152, 120, 22));
    caption->setStringValue(text("IDS_NewNameBase"));
    content->addSubview(caption);
    m_edtNewNameBase = new BatchReportingField<LMPathNameTextField>(kpv::Rect(140, 152, 260, 22), [self] {
        if (auto *s = self())
            s->newNameBaseTextDidChange();
    });
    // At most 32 characters, blanks at either end not counted.
    m_edtNewNameBase->setAllowedMaxLength(32, true);
    const QString stored = m_config ? m_config->batchRenameConfigNameBase() : QString();
    // Only a null value (no config, or nothing stored) gives "Photo_"; a stored empty name stays
    // empty.
    m_edtNewNameBase->setStringValue(stored.isNull() ? QStringLiteral("Photo_") : stored);
    content->addSubview(m_edtNewNameBase);
    // A paste cut to the limit, or refused at it, is told under the name until the name changes.
    m_txtNote = new kpv::TextField(kpv::Rect(20, 92, 380, 22));
    content->addSubview(m_txtNote);
    m_edtNewNameBase->setPasteShortenedHandler([self](const QString &message) {
        if (auto *s = self()) {
            // The name after the paste is kept so the note can go as soon as the name differs.
            s->m_pasteNote = message;
            s->m_noteForName = s->m_edtNewNameBase->stringValue();
            s->updateUIByMaske(kMaskPreview);
        }
    });

    m_txtOldFileName = new kpv::TextField(kpv::Rect(20, 122, 175, 22));
    setUpPreviewNameField(m_txtOldFileName);
    content->addSubview(m_txtOldFileName);
    auto *arrow = new kpv::TextField(kpv::Rect(195, 122, 25, 22));
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStringValue(QStringLiteral("\u2192"));
    content->addSubview(arrow);
    m_txtNewFileName = new kpv::TextField(kpv::Rect(220, 122, 180, 22));
    setUpPreviewNameField(m_txtNewFileName);
    content->addSubview(m_txtNewFileName);

    addProgressRow(60);
    addButtons(text("IDS_Rename"), [self] {
        if (auto *s = self())
            s->renameButtonClicked();
    });
}

QString BatchRenameWindowController::newNameBaseString() const
{
    return BatchRenameWorker::trimmedNameBase(m_edtNewNameBase->stringValue());
}

void BatchRenameWindowController::setNewNameBaseText(const QString &value)
{
    m_edtNewNameBase->setStringValue(value);
    // A value set from code refreshes the preview as typing does.
    newNameBaseTextDidChange();
}

void BatchRenameWindowController::newNameBaseTextDidChange() { updateUIByMaske(kMaskPreview); }

void BatchRenameWindowController::updateUIByMaske(int mask)
{
    // Trimmed once and used by each part below.
    const QString base = newNameBaseString();
    if (mask & kMaskPreview) {
        // Empty while the link is still looked for, which leaves both preview names blank.
        const QString oldName = LMPathString::lastPathComponent(m_firstPath);
        showPreviewName(m_txtOldFileName, oldName);
        const bool usable = BatchRenameWorker::isUsableNameBase(base);
        // The name the run gives it: a number whose name another file of its folder holds is
        // passed over there, so the preview passes it too.
        QList<LMPathString> list;
        // The folder list is built only when a new name is shown.
        if (usable && !oldName.isEmpty())
            for (const auto &info : std::as_const(m_srcFileInfos))
                list.append(info ? info->filePath() : LMPathString());
        showPreviewName(m_txtNewFileName,
                        !usable || oldName.isEmpty()
                            ? QString()
                            : BatchRenameWorker::newFileName(
                                  oldName, base,
                                  BatchRenameWorker::firstNumberFor(LMPathString(m_firstPath, false), base, list)));
        if (m_edtNewNameBase->stringValue() != m_noteForName)
            m_pasteNote.clear();
        // Why Rename cannot be pressed for a name typed in full (a date such as 07/2026).
        m_txtNote->setStringValue(!base.isEmpty() && !usable ? text("IDS_RenameNameNotUsable") : m_pasteNote);
    }
    if ((mask & kMaskRunning) && indicatorProgress())
        indicatorProgress()->setHidden(!m_taskRunning);
    if (mask & kMaskRunning)
        m_edtNewNameBase->setEditable(!m_taskRunning);
    if ((mask & (kMaskPreview | kMaskRunning)) && btnRun())
        btnRun()->setEnabled(BatchRenameWorker::isUsableNameBase(base) && !m_taskRunning);
}

void BatchRenameWindowController::beginSheetOnParentWindow(kpv::Window *parent, const QList<LMPathString> &files,
                                                           RenameCompleteBlock completeBlock,
                                                           const BatchRenameWorker::ShownFolders &shown)
{
    m_shownFolders = shown;
    // The first name renamed is the one the preview shows: a link's, for a photo shown through one.
    // Finding that link means looking through every name of the folders shown, which waits for
    // no one: the sheet opens at once and the preview names the file when it is known.
    m_firstPath.clear();
    // When the first photo is renamed by its own name, the preview needs no look through the
    // folders.
    if (!files.isEmpty() && BatchRenameWorker::isRenamedByOwnNameFirst(files.front(), shown))
        m_firstPath = files.front().path();
    else if (!files.isEmpty())
        lookForFirstName(files.front());
    *m_nameCount = files.size();
    FileInfoList infos;
    for (const LMPathString &path : files)
        infos.append(std::make_shared<LMFileInfo>(path));
    // Cleared so a previous run's map never reaches this sheet's completion block.
    m_renamedFilePaths->reset();
    auto renamed = m_renamedFilePaths;
    // The completion block holds the shared map, not the sheet.
    BatchSheetController::beginSheetOnParentWindow(parent, infos, [renamed, completeBlock] {
        if (completeBlock)
            completeBlock(*renamed);
    });
    // What the user types first goes into the name.
    if (m_window && m_window->sheetRunning())
        m_window->makeFirstResponder(m_edtNewNameBase);
}

// A look still going is cancelled so only the newest answer counts.
void BatchRenameWindowController::lookForFirstName(const LMPathString &photo)
{
    if (m_firstNameQueue)
        m_firstNameQueue->cancelAllOperations();
    m_firstNameQueue = std::make_unique<kpv::OperationQueue>();
    std::weak_ptr<BatchSheetController *> alive = m_alive;
    m_firstNameQueue->addOperation(LMBlockOperation::blockOperationWithBlock(
        [alive, photo, shown = m_shownFolders](LMBlockOperation *operation) {
            const QString name = BatchRenameWorker::firstShownFilePath(photo, shown, operation);
            // A cancelled look drops its answer.
            if (operation->isCancelled())
                return;
            LMPerformSelectorWrapper().performOnMainThreadWithBlock(
                [alive, name] {
                    auto self = alive.lock();
                    // The sheet was destroyed before the answer arrived.
                    if (!self || !*self)
                        return;
                    auto *sheet = static_cast<BatchRenameWindowController *>(*self);
                    sheet->m_firstPath = name;
                    sheet->updateUIByMaske(kMaskPreview);
                },
                false);
        }));
}

void BatchRenameWindowController::waitUntilPreviewNameFound()
{
    if (m_firstNameQueue)
        m_firstNameQueue->waitUntilAllOperationsAreFinished();
}

// Example: 3 renamed of 10 names tells "3 of 10"; max keeps the total from falling below the
// number done.
QString BatchRenameWindowController::stoppedRunSummary() const
{
    // Nothing renamed (the cancel came first) is what Cancel promises: nothing to tell.
    const qsizetype done = *m_renamedFilePaths ? (*m_renamedFilePaths)->size() : 0;
    if (done == 0)
        return {};
    return kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_RenameStopped_Fmt"), qint64(done),
                                                               qint64(std::max(*m_nameCount, done)));
}

void BatchRenameWindowController::renameButtonClicked()
{
    const QString base = newNameBaseString();
    // Also refuses a second press while a run is going.
    if (!BatchRenameWorker::isUsableNameBase(base) || m_taskRunning || m_srcFileInfos.isEmpty())
        return;
    // The base is stored before the run, so it is kept even if the run fails.
    if (m_config)
        m_config->setBatchRenameConfigNameBase(base);
    QList<LMPathString> sources;
    // A null entry becomes an empty path for the worker.
    for (const auto &info : m_srcFileInfos)
        sources.append(info ? info->filePath() : LMPathString());
    auto renamed = m_renamedFilePaths;
    auto nameCount = m_nameCount;
    startRun([sources, base, renamed, nameCount, shown = m_shownFolders](
                 LMFailedFiles *failed, const kpv::Operation *operation, const std::function<void(qint64)> &progress) {
        BatchRenameWorker::RenameMap map;
        QList<LMPathString> notRenamed;
        QStringList reasons;
        qsizetype names = sources.size();
        const int result = BatchRenameWorker::renameFilesOnThread(sources, base, &map, &notRenamed, operation, progress,
                                                                  &reasons, shown, &names);
        *nameCount = names;
        // A missing reason gives an empty string.
        for (qsizetype i = 0; i < notRenamed.size(); ++i)
            failed->add(notRenamed[i], reasons.value(i));
        *renamed = std::move(map);
        return result;
    });
}
