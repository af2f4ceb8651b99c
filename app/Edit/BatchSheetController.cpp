/*
 * Shared machinery of the batch sheets: a subclass builds its window with addDestinationRow,
 * addProgressRow and addButtons, then beginSheetOnParentWindow shows the sheet and installs a key
 * monitor for Esc, Return and Enter. The run button's closure is expected to call
 * preparedDestination and then startRun. startRun puts one block operation on the controller's own
 * queue, posts progress to the main thread, and on completion calls workerEnded, which ends the
 * sheet. sheetDidEnd removes the monitor and shows one combined report before the complete block
 * runs. Every callback captures m_alive instead of this, and the destructor nulls it, so blocks
 * that arrive after destruction do nothing.
 */
#include "Edit/BatchSheetController.h"

#include "Edit/EditFileTools.h"
#include "Edit/EditPopUpButton.h"
#include "Kit/LMAlertSheet.h"
#include "Kit/LMButton.h"
#include "Kit/LMEventMonitorCenter.h"
#include "Kit/LMIconTextButton.h"
#include "Kit/LMNineSliceImageRep.h"
#include "Kit/LMNormalCustomButton.h"
#include "Kit/LMOpenPanelWrapper.h"
#include "Kit/LMProgressBar.h"
#include "Model/LMBlockOperation.h"
#include "Model/LMPerformSelectorWrapper.h"

#include "appkit/Control.h"
#include "appkit/Event.h"
#include "appkit/GraphicsContext.h"
#include "appkit/Image.h"
#include "appkit/Panels.h"
#include "foundation/Bundle.h"
#include "foundation/FileNames.h"
#include "foundation/OperationQueue.h"
#include "foundation/StringFormat.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
// Looks up a Latin-1 key such as "IDS_OK" in the main bundle's localized strings.
QString text(const char *key) { return kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(key)); }

// A path for an alert as the user reads it (bytes that are not UTF-8 shown as such), a name too
// long to read shortened in its middle, and the whole too.
QString shownPath(const QString &path)
{
    // Each component is shortened before the joined path is, so one long folder name cannot push
    // every other component out of the shown path.
    QStringList names = kpv::displayFileName(path).split(QLatin1Char('/'));
    for (QString &name : names)
        name = kpv::elidedInTheMiddle(name, 32, 12);
    return kpv::elidedInTheMiddle(names.join(QLatin1Char('/')), 100, 60);
}
} // namespace

template <class Field>
bool BatchReportingField<Field>::textView_shouldChangeTextInRange(qint64 location, qint64 length,
                                                                  const QString &replacement)
{
    // The base class decides whether the edit is accepted; only accepted edits are reported.
    const bool ok = Field::textView_shouldChangeTextInRange(location, length, replacement);
    if (ok && m_changed) {
        auto changed = m_changed;
        // Posting with a zero delay runs the block after this "should change" call has returned
        // and the field has applied the text, so the listener reads the new value. The block holds
        // its own copy of the callback, not the field.
        LMPerformSelectorWrapper().performWithBlock([changed] { changed(); }, 0);
    }
    return ok;
}

template <class Field>
void BatchReportingField<Field>::drawRect(const kpv::Rect &dirty)
{
    // The translucent rounded background is filled first, so the field's own drawing lands on top.
    // Nothing is filled when there is no current context.
    if (kpv::GraphicsContext *gc = kpv::GraphicsContext::current())
        gc->fillRoundedRect(this->bounds(), 3, kpv::Color(1, 1, 1, 0.12));
    Field::drawRect(dirty);
}

// The member definitions live in this file, so only these three field types can be used elsewhere.
template class BatchReportingField<LMLengthLimitTextField>;
template class BatchReportingField<LMNumericTextField>;
template class BatchReportingField<LMPathNameTextField>;

// m_alive is the shared cell that every posted block checks; it points at this until the
// destructor clears it.
BatchSheetController::BatchSheetController(MainConfig *config, const kpv::Size &contentSize, const char *failedFormatKey)
    : m_config(config), m_alive(std::make_shared<BatchSheetController *>(this)), m_failedFormatKey(failedFormatKey)
{
    m_window = std::make_unique<LMCustomWindow>(kpv::Rect(0, 0, contentSize.width, contentSize.height));
    m_window->setPopWindowPanel();
}

// m_alive is cleared first so that main-thread blocks already queued see a dead controller.
// Cancelling and then waiting keeps the destructor from returning while a worker block is still
// running.
BatchSheetController::~BatchSheetController()
{
    *m_alive = nullptr;
    if (m_operationQueue) {
        m_operationQueue->cancelAllOperations();
        m_operationQueue->waitUntilAllOperationsAreFinished();
    }
    if (m_eventMonitor)
        LMEventMonitorCenter::eventMonitorCenter().removeMonitor(m_eventMonitor);
}

QString BatchSheetController::sampleFileName() const
{
    // Empty when there are no files or the first entry is null.
    if (m_srcFileInfos.isEmpty() || !m_srcFileInfos.front())
        return QString();
    return LMPathString::lastPathComponent(m_srcFileInfos.front()->filePath().path());
}

void BatchSheetController::setUpPreviewNameField(kpv::TextField *field)
{
    field->setLineBreakMode(kpv::TextField::LineBreakByTruncatingMiddle);
}

void BatchSheetController::showPreviewName(kpv::TextField *field, const QString &fileName)
{
    field->setStringValue(kpv::displayFileName(fileName));
}

void BatchSheetController::addDestinationRow(double y, const QString &destFolder)
{
    kpv::View *content = m_window->contentView();
    const double width = content->bounds().width();
    auto *caption = new kpv::TextField(kpv::Rect(20, y, 150, 22));
    caption->setStringValue(text("IDS_DestinationFolder"));
    // The caption keeps its whole text; the field starts after it.
    caption->setFrameSize(kpv::Size{std::max(150.0, std::ceil(caption->attributedStringValueSize().width) + 2), 22});
    content->addSubview(caption);
    const double fieldX = std::max(172.0, caption->frame().maxX() + 2);
    auto alive = m_alive;
    // The browse button shows its icon and its name; the field gives it the room it needs.
    const QString browse = text("IDS_Browse");
    // Example: a button title 47.3 wide gives 20 + 5 + 48 + 10 = 83.
    const double browseWidth = 20 + 5 + std::ceil(kpv::GraphicsContext::textWidth(browse, kpv::Font())) + 10;
    // The field ends at width − 28 − browseWidth and the button starts at width − 20 −
    // browseWidth, which leaves an 8-point gap and a 20-point right margin.
    m_edtDestFolder = new BatchReportingField<LMLengthLimitTextField>(kpv::Rect(fieldX, y, width - fieldX - 28 - browseWidth, 22), [alive] {
        if (*alive)
            (*alive)->destinationChanged();
    });
    // A long path keeps its start and its last folders in view.
    m_edtDestFolder->setLineBreakMode(kpv::TextField::LineBreakByTruncatingMiddle);
    m_edtDestFolder->setStringValue(destFolder);
    content->addSubview(m_edtDestFolder);
    m_btnBrowseFolder = new LMIconTextButton(kpv::Rect(width - 20 - browseWidth, y - 3, browseWidth, 28));
    m_btnBrowseFolder->setImageName(QStringLiteral("icon_browse"));
    m_btnBrowseFolder->setTitle(browse);
    m_btnBrowseFolder->setToolTip(text("IDS_Tips_Browser"));
    m_btnBrowseFolder->setAction([alive](kpv::View *) {
        if (*alive)
            (*alive)->browserButtonClicked();
    });
    content->addSubview(m_btnBrowseFolder);
}

void BatchSheetController::addProgressRow(double y)
{
    kpv::View *content = m_window->contentView();
    const double width = content->bounds().width();
    // The bar spans from 20 to width − 110, and the count text starts at width − 100, 10 points
    // further on. The bar stays hidden until a subclass shows it.
    m_indicatorProgress = new LMProgressBar(kpv::Rect(20, y + 5, width - 130, 12));
    m_indicatorProgress->setProgessImage(kpv::Image::imageNamed(QStringLiteral("BT_Process")), 2.0, 2.0,
                                         std::make_shared<LMNineSliceImageRep>(QStringLiteral("BG_Process"),
                                                                               kpv::Point{8, 4}, kpv::Point{8, 4}));
    m_indicatorProgress->setHidden(true);
    content->addSubview(m_indicatorProgress);
    m_txtProgress = new kpv::TextField(kpv::Rect(width - 100, y, 80, 22));
    content->addSubview(m_txtProgress);
}

void BatchSheetController::addButtons(const QString &runTitle, std::function<void()> run)
{
    kpv::View *content = m_window->contentView();
    const double width = content->bounds().width();
    // The run button keeps a 20-point right margin. Cancel, at width − 230, ends 10 points to the
    // left of the run button.
    m_btnRun = new LMNormalCustomButton(kpv::Rect(width - 120, 16, 100, 30));
    m_btnRun->setTitle(runTitle);
    m_btnRun->setTarget(this);
    auto alive = m_alive;
    // The sheet's run closure is only called while the controller is alive.
    m_btnRun->setAction([alive, run](kpv::View *) {
        if (*alive)
            run();
    });
    content->addSubview(m_btnRun);
    m_btnCancel = new LMNormalCustomButton(kpv::Rect(width - 230, 16, 100, 30));
    m_btnCancel->setTitle(text("IDS_Cancel"));
    m_btnCancel->setTarget(this);
    m_btnCancel->setAction([alive](kpv::View *) {
        if (*alive)
            (*alive)->cancelButtonClicked();
    });
    content->addSubview(m_btnCancel);
}

void BatchSheetController::beginSheetOnParentWindow(kpv::Window *parent, const FileInfoList &files,
                                                    CompleteBlock completeBlock)
{
    // Returning before anything is stored means the complete block is never kept and never called.
    if (files.isEmpty())
        return;
    m_parentWindow = parent;
    m_srcFileInfos = files;
    // Clearing the failures keeps an earlier run's report from being shown again.
    m_failures = LMFailedFiles();
    m_completeBlock = std::move(completeBlock);
    m_indicatorProgress->setMinValue(0);
    // The bar's range is the file count, and updateProgress(0) shows "0/N" before the run.
    m_indicatorProgress->setMaxValue(double(files.size()));
    updateProgress(0);
    // The subclass sets its controls before the sheet appears.
    allControlsChanged();

    auto alive = m_alive;
    m_eventMonitor = LMEventMonitorCenter::eventMonitorCenter().addLocalMonitorForEventsMatchingMask(
        kpv::AnyEventMask, [alive](const kpv::Event &e) {
            BatchSheetController *self = *alive;
            // Only key-down events are handled, and only while this sheet is the key window.
            // Returning false lets every other event through untouched.
            if (!self || e.type() != kpv::KeyDown || !self->m_window->isKeyWindow())
                return false;
            if (e.keyCode() == kpv::KeyCode::Escape) {
                // Esc goes through closeWindow, so during a run it cancels instead of closing.
                self->closeWindow();
                return true;
            }
            // Return and Enter press the sheet's own button (Rename, Resize, Convert) when it
            // can be pressed, as in any dialog.
            if (e.keyCode() == kpv::KeyCode::Return || e.keyCode() == kpv::KeyCode::KeypadEnter) {
                // A button or check box that has the keyboard focus is pressed itself (Return on
                // Cancel cancels). A menu is not: the sheet opens with the focus on its first menu,
                // and Return there runs the sheet as in any dialog; Space or the arrows open it.
                kpv::View *focus = self->m_window->firstResponder();
                if (focus && !focus->acceptsFirstResponder() && !dynamic_cast<EditPopUpButton *>(focus) &&
                    focus->performKeyAction(e))
                    return true;
                // The run action is sent only when the button is enabled and no run is going.
                // Return is swallowed either way, so it never reaches the focused control.
                if (self->m_btnRun && self->m_btnRun->isEnabled() && !self->m_taskRunning)
                    self->m_btnRun->sendAction(self->m_btnRun->action(), self->m_btnRun->target());
                return true;
            }
            return false;
        });
    // The sheet's end is routed through m_alive to sheetDidEnd, which ignores the return code.
    m_window->beginSheet(parent, [alive](std::int64_t code) {
        if (*alive)
            (*alive)->sheetDidEnd(code);
    });
    // The keyboard starts on the first control, with its ring (a field has its text selected,
    // so typing replaces it), as the first Tab would.
    if (m_window->sheetRunning() && !m_window->firstResponder())
        m_window->selectNextKeyView();
}

void BatchSheetController::closeWindow()
{
    // The sheet stays up during a run; workerEnded ends it once the cancelled operation has
    // finished.
    if (m_taskRunning) {
        if (m_operationQueue)
            m_operationQueue->cancelAllOperations();
        // A large photo under way takes a while to finish: the sheet says the cancel was heard.
        m_txtProgress->setStringValue(text("IDS_Stopping"));
        return;
    }
    m_window->close();
}

void BatchSheetController::browserButtonClicked()
{
    // A non-null m_folderPanel means a panel is already open, so repeated clicks open only one.
    // Browsing is refused during a run or before the destination row exists.
    if (m_taskRunning || m_folderPanel || !m_edtDestFolder)
        return;
    // A factory, when set, supplies the panel instead of a real open panel.
    m_folderPanel = m_folderPanelFactory ? m_folderPanelFactory() : std::make_unique<kpv::OpenPanel>();
    // The panel says what it is for: a folder for the new files, not a photo to open.
    m_folderPanel->setTitle(text("IDS_Tips_Browser"));
    m_folderPanel->setPrompt(text("IDS_ChooseFolderPrompt"));
    m_folderPanel->setCanChooseDirectories(true);
    m_folderPanel->setCanChooseFiles(false);
    m_folderPanel->setAllowsMultipleSelection(false);
    m_folderPanel->setCanCreateDirectories(true);
    const QString start = m_edtDestFolder->stringValue().trimmed();
    // An empty field leaves the panel at its default directory.
    if (!start.isEmpty())
        m_folderPanel->setDirectoryURL(start);
    auto alive = m_alive;
    LMOpenPanelWrapper().openPanel(*m_folderPanel, m_window.get(), [alive](std::int64_t result) {
        BatchSheetController *self = *alive;
        if (!self)
            return;
        // Only result 1 counts as a choice. The panel is released before the checks so that a
        // later click can open a new one.
        const QString chosen = result == 1 && self->m_folderPanel ? self->m_folderPanel->URL() : QString();
        self->m_folderPanel.reset();
        if (chosen.isEmpty())
            return;
        EditFileTools::FolderProblem problem;
        if (EditFileTools::checkExistingFolder(chosen, &problem) != EditFileTools::FolderCheck::Ready) {
            // The alert is posted to a later turn of the main loop, after this panel callback has
            // returned. An unusable folder never reaches the field.
            LMPerformSelectorWrapper().performWithBlock(
                [alive, chosen, problem] {
                    if (*alive)
                        (*alive)->alertForUnusableFolder(chosen, problem);
                },
                0);
            return;
        }
        // destinationChanged is called here so the controls follow the chosen path.
        self->m_edtDestFolder->setStringValue(chosen);
        self->destinationChanged();
    });
}

QString BatchSheetController::typedDestination() const
{
    const QString dest = m_edtDestFolder ? m_edtDestFolder->stringValue().trimmed() : QString();
    // "~" and "~/…" become the home folder, so "~/Pictures" with a home of /home/me gives
    // "/home/me/Pictures". Forms such as "~user" are left as typed.
    return dest == QLatin1String("~") || dest.startsWith(QLatin1String("~/")) ? QDir::homePath() + dest.mid(1) : dest;
}

std::optional<QString> BatchSheetController::preparedDestination()
{
    const QString dest = typedDestination();
    // The field shows where the files will go.
    if (m_edtDestFolder && dest != m_edtDestFolder->stringValue().trimmed())
        m_edtDestFolder->setStringValue(dest);
    // Any other path is taken from the root: a relative one would land wherever the program
    // happened to be started, where the user would never find the files.
    if (!dest.isEmpty() && !dest.startsWith(QLatin1Char('/'))) {
        showAlert(kpv::stringWithFormat(text("IDS_DestinationNotFullPath_Fmt"), dest), QString(), m_window.get(), {});
        return std::nullopt;
    }
    EditFileTools::FolderProblem problem;
    switch (EditFileTools::prepareDestinationFolder(dest, &problem)) {
    // Empty ends without an alert here.
    case EditFileTools::FolderCheck::Empty:
        return std::nullopt;
    case EditFileTools::FolderCheck::NotUsable:
        alertForUnusableFolder(dest, problem);
        return std::nullopt;
    case EditFileTools::FolderCheck::Ready:
        break;
    }
    return dest;
}

void BatchSheetController::alertForUnusableFolder(const QString &folder, const EditFileTools::FolderProblem &problem)
{
    using Fault = EditFileTools::FolderFault;
    const QString shown = shownPath(folder);
    QString title;
    switch (problem.fault) {
    // None shares the permission alert, so an unexplained failure still tells the user something.
    case Fault::None:
    case Fault::NoPermission:
        showAlert(text("IDS_NoPermissionToSaveFiles"), shown, m_window.get(), {});
        return;
    case Fault::ReadOnlyVolume:
        title = kpv::stringWithFormat(text("IDS_DestinationReadOnly_Fmt"), shown);
        break;
    case Fault::NameTooLong:
        // Without an item, the whole path is over PATH_MAX. With an item, that component is named
        // against NAME_MAX.
        title = problem.item.isEmpty()
                    ? kpv::stringWithFormat(text("IDS_DestinationPathTooLong_Fmt"), shown, qlonglong(PATH_MAX))
                    : kpv::stringWithFormat(text("IDS_DestinationNameTooLong_Fmt"), shown,
                                            shownPath(problem.item), qlonglong(NAME_MAX));
        break;
    case Fault::FileInPath:
        // When the blocking item is the folder itself, the destination is reported as a file.
        // Otherwise the file that is in the way is named by its last component.
        title = problem.item.isEmpty() || EditFileTools::isSameFolder(problem.item, folder)
                    ? kpv::stringWithFormat(text("IDS_DestinationIsAFile_Fmt"), shown)
                    : kpv::stringWithFormat(text("IDS_DestinationFileInPath_Fmt"), shown,
                                            kpv::displayFileName(LMPathString::lastPathComponent(problem.item)));
        break;
    case Fault::DiskFull:
        title = kpv::stringWithFormat(text("IDS_DestinationDiskFull_Fmt"), shown);
        break;
    case Fault::Other:
        // The system's message for the stored errno is shown in the local encoding.
        title = kpv::stringWithFormat(text("IDS_DestinationNotUsable_Fmt"), shown,
                                      QString::fromLocal8Bit(std::strerror(problem.error)));
        break;
    }
    showAlert(title, QString(), m_window.get(), {});
}

void BatchSheetController::showAlert(const QString &title, const QString &message, kpv::Window *parent,
                                     std::function<void()> done)
{
    if (m_alertPresenter) {
        // A presenter receives the title and message joined by a newline, or the title alone.
        m_alertPresenter(message.isEmpty() ? title : title + QLatin1Char('\n') + message, parent, std::move(done));
        return;
    }
    // The alert sheet is not owned by the controller; its own end block frees it, after calling
    // done.
    auto *alert = new LMAlertSheet;
    alert->beginAlertSheet(title, text("IDS_OK"), QString(), QString(), parent,
                           [alert, done](std::int32_t) {
                               if (done)
                                   done();
                               // The alert is still unwinding: free it on the next turn.
                               LMPerformSelectorWrapper().performWithBlock([alert] { delete alert; }, 0);
                           },
                           message);
}

void BatchSheetController::startRun(Run run)
{
    // m_taskRunning blocks Return, browsing and closing until workerEnded clears it.
    m_taskRunning = true;
    // What the run was started with stays as it is on screen until it ends.
    if (m_edtDestFolder)
        m_edtDestFolder->setEditable(false);
    runningStateChanged();
    // Each run gets a fresh queue; the previous one is replaced.
    m_operationQueue = std::make_unique<kpv::OperationQueue>();
    auto alive = m_alive;
    // A run cancelled before it started never runs its block; the completion runs either way, so
    // the sheet always learns that the run has ended.
    struct Outcome {
        // The result starts as kCancelled, so an operation cancelled before its block ran reports
        // a cancel.
        int result = kCancelled;
        LMFailedFiles failed;
        qint64 handled = 0;
    };
    // The outcome is shared by the worker block and the completion block, which hands it to the
    // main thread.
    auto outcome = std::make_shared<Outcome>();
    auto op = LMBlockOperation::blockOperationWithBlock([run, alive, outcome, hook = m_workerProgressHook](
                                                            LMBlockOperation *operation) {
        // Each progress call records the handled count, runs the test hook on the worker thread,
        // and posts the on-screen update to the main thread.
        outcome->result = run(&outcome->failed, operation, [alive, hook, outcome](qint64 n) {
            outcome->handled = n;
            if (hook)
                hook(n);
            LMPerformSelectorWrapper().performOnMainThreadWithBlock(
                [alive, n] {
                    if (*alive)
                        (*alive)->updateProgress(n);
                },
                false);
        });
    });
    // The completion block posts workerEnded, so the sheet's state changes only on the main
    // thread.
    op->setCompletionBlock([alive, outcome] {
        LMPerformSelectorWrapper().performOnMainThreadWithBlock(
            [alive, outcome] {
                if (*alive)
                    (*alive)->workerEnded(outcome->result, outcome->failed, outcome->handled);
            },
            false);
    });
    m_operationQueue->addOperation(op);
}

void BatchSheetController::workerEnded(int result, const LMFailedFiles &failed, qint64 handled)
{
    m_failures = failed;
    m_handledCount = handled;
    m_taskRunning = false;
    // m_runStopped, not the sheet's return code, is what sheetDidEnd reads to decide on the
    // stopped summary.
    m_runStopped = result == kCancelled;
    if (m_edtDestFolder)
        m_edtDestFolder->setEditable(true);
    // Return code 1 for a cancel and 0 otherwise; sheetDidEnd ignores it.
    m_window->endSheetWithReturnCode(result == kCancelled ? 1 : 0);
}

QString BatchSheetController::newFilesKeptSummary(const char *formatKey) const
{
    const qint64 total = m_srcFileInfos.size();
    // Example: 10 files, cancelled after 4 were handled with 1 failure, gives made = 3, so the
    // text reads 3 of 10. The result is empty if nothing was made or all 10 had been handled.
    const qint64 made = m_handledCount - m_failures.size();
    if (made <= 0 || m_handledCount >= total)
        return {};
    return kpv::Bundle::mainBundle().localizedStringWithFormat(QString::fromLatin1(formatKey), made, total);
}

void BatchSheetController::updateProgressOnThread(qint64 count)
{
    auto alive = m_alive;
    // Callable from the worker thread; the update runs on the main thread and only while the
    // controller is alive.
    LMPerformSelectorWrapper().performOnMainThreadWithBlock(
        [alive, count] {
            if (*alive)
                (*alive)->updateProgress(count);
        },
        false);
}

void BatchSheetController::updateProgress(qint64 count)
{
    // In the user's digits, as the numbers of the Info panel are: an Egyptian user reads ٣/١٦.
    QLocale locale;
    // Without grouping, 1200 files show as "1200", not with a thousands separator.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_txtProgress->setStringValue(locale.toString(count) + u'/' + locale.toString(qint64(m_srcFileInfos.size())));
    m_indicatorProgress->setDoubleValue(double(count));
}

void BatchSheetController::waitUntilWorkerFinished()
{
    // Nothing to wait for before the first run has made a queue.
    if (m_operationQueue)
        m_operationQueue->waitUntilAllOperationsAreFinished();
}

void BatchSheetController::sheetDidEnd(std::int64_t)
{
    // The monitor goes first so that keys no longer reach a closed sheet.
    if (m_eventMonitor) {
        LMEventMonitorCenter::eventMonitorCenter().removeMonitor(m_eventMonitor);
        m_eventMonitor.reset();
    }
    // Clearing the targets detaches the buttons from the controller once the sheet is closed.
    m_btnRun->setTarget(nullptr);
    m_btnCancel->setTarget(nullptr);
    // The block and the summary are copied before m_runStopped is reset, because the report runs
    // later.
    CompleteBlock complete = m_completeBlock;
    const QString stopped = m_runStopped ? stoppedRunSummary() : QString();
    m_runStopped = false;
    // A cancelled run tells what it did before the cancel, and the files that failed until then.
    if (!m_failures.isEmpty() || m_failures.hasNotes() || !stopped.isEmpty()) {
        // One report for the whole run: how many failed, each by name with the reason, what new
        // files lack, and that the originals are as they were.
        QStringList titles;
        if (!stopped.isEmpty())
            titles << stopped;
        if (!m_failures.isEmpty())
            titles << kpv::stringWithFormat(text(m_failedFormatKey), int(m_failures.size()));
        else if (m_failures.hasNotes())
            titles << text("IDS_NewFilesLackSome");
        const QString title = titles.join(QLatin1Char(' '));
        // A run that was only stopped gets a title without details.
        const QString details = m_failures.isEmpty() && !m_failures.hasNotes() ? QString() : m_failures.details();
        auto alive = m_alive;
        kpv::Window *parent = m_parentWindow;
        // The report is posted so it appears after the sheet has closed.
        LMPerformSelectorWrapper().performOnMainThreadWithBlock(
            [alive, title, details, parent, complete] {
                // If the controller has gone by then, the complete block still runs, so the caller
                // always learns that the sheet ended.
                if (!*alive) {
                    if (complete)
                        complete();
                    return;
                }
                (*alive)->showAlert(title, details, parent, [complete] {
                    if (complete)
                        complete();
                });
            },
            false);
        return;
    }
    // Without a report, the complete block runs at once; in every case it runs exactly once.
    if (complete)
        complete();
}
