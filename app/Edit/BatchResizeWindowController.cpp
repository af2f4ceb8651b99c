/*
 * Builds the batch resize sheet, keeps its controls in step with a settings model and previews the
 * name the first photo would get. loadWindow creates every control and wires its callback through
 * a weak handle, so a callback arriving after the controller is gone does nothing. Each change
 * calls updateUIByMaske with the bits it touched, and only the matching parts refresh. One note
 * field is shared by paste warnings, the unusable-name warning and the zero-size warning;
 * m_noteField, m_noteFieldText and m_noteIsZeroSize record which one shows. The first photo's
 * facts load once on a background queue and come back on the main thread to redraw the preview.
 * resizeButtonClicked checks the inputs, saves the settings and hands copies of them to startRun.
 */
#include "Edit/BatchResizeWindowController.h"

#include "Edit/BatchRenameWorker.h"
#include "Edit/BatchResizeWorker.h"
#include "Edit/BatchToolSettings.h"
#include "Edit/EditPopUpButton.h"
#include "Kit/LMButton.h"
#include "Kit/LMNormalCheckButton.h"
#include "Kit/LMNormalCustomButton.h"
#include "Kit/LMProgressBar.h"
#include "Model/LMBlockOperation.h"
#include "Model/LMPerformSelectorWrapper.h"
#include "Model/LMPhotoLoader.h"

#include "appkit/Control.h"
#include "foundation/Bundle.h"
#include "foundation/FileNames.h"
#include "foundation/OperationQueue.h"
#include "foundation/StringFormat.h"

using namespace BatchResizeKeys;

namespace {
// Looks up the localized text for a Latin-1 key in the main bundle.
QString text(const char *key) { return kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(key)); }
QString key(const char *k) { return QString::fromLatin1(k); }

// Makes a text field showing `value`, adds it to `parent` and returns it, so a caller can keep the
// field and change its text later.
kpv::TextField *caption(kpv::View *parent, const kpv::Rect &frame, const QString &value)
{
    auto *field = new kpv::TextField(frame);
    field->setStringValue(value);
    parent->addSubview(field);
    return field;
}
} // namespace

// loadWindow runs last because it reads the model's saved settings to fill the controls.
BatchResizeWindowController::BatchResizeWindowController(MainConfig *config, const LMPhotoLoader &loader)
    : BatchSheetController(config, kpv::Size{480, 360}, "IDS_FailedResize_Fmt")
    , m_loader(loader)
    , m_model(BatchToolSettings::loadResizeConfigInfo(config))
{
    loadWindow();
}

// The background load captures a pointer to m_loader, so it is cancelled and waited for before the
// controller's members go away.
BatchResizeWindowController::~BatchResizeWindowController()
{
    if (m_firstFactsQueue) {
        m_firstFactsQueue->cancelAllOperations();
        m_firstFactsQueue->waitUntilAllOperationsAreFinished();
    }
}

void BatchResizeWindowController::loadWindow()
{
    kpv::View *content = m_window->contentView();
    const QVariantMap &c = m_model.configInfos();
    std::weak_ptr<BatchSheetController *> alive = m_alive;
    // Yields null once the controller is gone or the handle it shares has been cleared, so every
    // callback below checks it before calling a member.
    auto self = [alive]() -> BatchResizeWindowController * {
        auto p = alive.lock();
        return p && *p ? static_cast<BatchResizeWindowController *>(*p) : nullptr;
    };

    caption(content, kpv::Rect(20, 326, 300, 22), text("IDS_BatchResize"));
    caption(content, kpv::Rect(20, 288, 150, 22), text("IDS_ResizeTo"));
    m_popupBtnSizeFitInto = new EditPopUpButton(kpv::Rect(175, 288, 180, 24));
    QList<EditPopUpButton::Item> sizes;
    // A classic size with a negative width is the custom entry; it carries no size value.
    for (const QSizeF &size : BatchResizeSheetModel::classicSizes())
        sizes.append({BatchResizeSheetModel::classicSizeTitle(size, text("IDS_Custom")),
                      size.width() < 0 ? QVariant() : QVariant(size)});
    m_popupBtnSizeFitInto->setItems(sizes);
    m_popupBtnSizeFitInto->selectItemAtIndex(m_model.selectedClassicIndex());
    m_popupBtnSizeFitInto->setAction([self](kpv::View *) {
        if (auto *s = self())
            s->sizeFitIntoChanged();
    });
    content->addSubview(m_popupBtnSizeFitInto);

    // The custom size: four digits each, blanks at either end not counted.
    auto field = [&](const kpv::Rect &frame, bool width) {
        auto *f = new BatchReportingField<LMNumericTextField>(frame, [self, width] {
            if (auto *s = self())
                s->customSizeTextDidChange(width);
        });
        f->setAllowedMaxLength(4, true);
        content->addSubview(f);
        return f;
    };
    m_edtCustomSizeWidth = field(kpv::Rect(175, 254, 60, 22), true);
    caption(content, kpv::Rect(239, 254, 16, 22), QStringLiteral("x"));
    m_edtCustomSizeHeight = field(kpv::Rect(257, 254, 60, 22), false);
    m_popupBtnSizeUnitType = new EditPopUpButton(kpv::Rect(325, 253, 110, 24));
    m_popupBtnSizeUnitType->setItems({{text("IDS_pixels"), 0}, {text("IDS_percent"), 1}});
    m_popupBtnSizeUnitType->selectItemWithValue(m_model.unitType());
    m_popupBtnSizeUnitType->setAction([self](kpv::View *) {
        if (auto *s = self())
            s->customSizeUnitTypeChanged();
    });
    content->addSubview(m_popupBtnSizeUnitType);

    caption(content, kpv::Rect(20, 220, 150, 22), text("IDS_Dpi"));
    m_edtDpi = new BatchReportingField<LMNumericTextField>(kpv::Rect(175, 220, 60, 22), [self] {
        if (auto *s = self())
            s->updateUIByMaske(kMaskPasteNote | kMaskDpi);
    });
    m_edtDpi->setAllowedMaxLength(4, true);
    m_edtDpi->setStringValue(c.value(key(kDpi)).toString());
    content->addSubview(m_edtDpi);

    // Builds a check box with its title 22 points right of the icon and its state taken from the
    // saved settings; the click handler is a member function called through `self`, and it flips
    // the state itself.
    auto check = [&](const kpv::Rect &frame, const char *title, bool on, void (BatchResizeWindowController::*clicked)()) {
        auto *b = new LMNormalCheckButton(frame);
        b->setImageName(QStringLiteral("icon_chck"));
        b->setIconLeftMargin(0);
        auto *titleField = new kpv::TextField(kpv::Rect(22, 0, frame.width() - 22, frame.height()));
        b->addSubview(titleField);
        b->setTextButtonTitle(titleField);
        b->awakeFromNib();
        b->setTitle(text(title));
        b->setState(on ? kpv::OnState : kpv::OffState);
        b->setAction([self, clicked](kpv::View *) {
            if (auto *s = self())
                (s->*clicked)();
        });
        content->addSubview(b);
        return b;
    };
    m_chkNotEnlarge = check(kpv::Rect(175, 190, 290, 22), "IDS_NotEnlarge", c.value(key(kNotEnlarge)).toBool(),
                            &BatchResizeWindowController::notEnlargeCheckButtonClicked);
    m_chkKeepAlpha = check(kpv::Rect(175, 164, 290, 22), "IDS_KeepAlpha", c.value(key(kKeepAlpha)).toBool(),
                           &BatchResizeWindowController::keepAlphaCheckButtonClicked);

    caption(content, kpv::Rect(20, 130, 150, 22), text("IDS_NewNameBase"));
    m_edtNewNameBase = new BatchReportingField<LMPathNameTextField>(kpv::Rect(175, 130, 200, 22), [self] {
        if (auto *s = self())
            s->newNameBaseTextDidChange();
    });
    // The name base is capped at 32 characters, with blanks at either end not counted, as for the
    // numeric fields.
    m_edtNewNameBase->setAllowedMaxLength(32, true);
    m_edtNewNameBase->setStringValue(c.value(key(kNewNameBase)).toString());
    content->addSubview(m_edtNewNameBase);
    m_txtOldFileName = caption(content, kpv::Rect(175, 104, 130, 22), QString());
    setUpPreviewNameField(m_txtOldFileName);
    caption(content, kpv::Rect(305, 104, 20, 22), QStringLiteral("\u2192"));
    m_txtNewFileName = caption(content, kpv::Rect(325, 104, 145, 22), QString());
    setUpPreviewNameField(m_txtNewFileName);

    // The destination row goes at 72 and the progress row at 50; the note below takes the place of
    // the progress bar.
    addDestinationRow(72, c.value(key(kDestFolderPath)).toString());
    addProgressRow(50);
    // The note shares the progress row: no field takes a paste while the bar shows.
    m_txtNote = caption(content, kpv::Rect(20, 50, content->bounds().width() - 130, 22), QString());
    // When a paste is cut to fit a field, the message shows in the note and is tied to that field.
    for (LMLengthLimitTextField *f : {m_edtCustomSizeWidth, m_edtCustomSizeHeight, m_edtDpi, m_edtNewNameBase})
        f->setPasteShortenedHandler([self, f](const QString &message) {
            if (auto *s = self())
                s->pasteShortened(f, message);
        });
    addButtons(text("IDS_Resize"), [self] {
        if (auto *s = self())
            s->resizeButtonClicked();
    });
    // The first call sets every control from the model at once.
    updateUIByMaske(kMaskAll);
}

bool BatchResizeWindowController::nameBaseUsable() const
{
    // No name keeps the photos' own; a typed one must make file names in the destination folder.
    const QString base = m_edtNewNameBase->stringValue().trimmed();
    return base.isEmpty() || BatchRenameWorker::isUsableNameBase(base);
}

// Each block runs only when the mask holds a bit it depends on; the note check runs on every call.
void BatchResizeWindowController::updateUIByMaske(int mask)
{
    const bool custom = m_model.curCustomSize();
    const bool nameUsable = nameBaseUsable();
    if (mask & (kMaskClassic | kMaskUnit | kMaskRunning)) {
        if (mask & kMaskUnit) {
            m_edtCustomSizeWidth->setStringValue(m_model.customWidthText());
            m_edtCustomSizeHeight->setStringValue(m_model.customHeightText());
        }
        // The custom fields and unit menu can be changed only while the custom entry is chosen and
        // no run goes.
        const bool editable = custom && !m_taskRunning;
        m_edtCustomSizeWidth->setHidden(false);
        m_popupBtnSizeUnitType->setEnabled(editable);
        m_edtCustomSizeWidth->setEditable(editable);
        m_edtCustomSizeHeight->setEditable(editable);
    }
    if (mask & (kMaskClassic | kMaskCustomText | kMaskUnit | kMaskDestFolder | kMaskRunning | kMaskNameBase)) {
        // Resize needs a usable name base and a size, destination and state the model accepts;
        // with no destination field an empty path is checked.
        if (btnRun())
            btnRun()->setEnabled(nameUsable &&
                                 m_model.resizeEnabled(m_taskRunning, m_edtCustomSizeWidth->stringValue(),
                                                       m_edtCustomSizeHeight->stringValue(),
                                                       edtDestFolder() ? edtDestFolder()->stringValue().trimmed()
                                                                       : QString()));
    }
    if (mask & kMaskRunning) {
        m_popupBtnSizeFitInto->setEnabled(!m_taskRunning);
        m_chkNotEnlarge->setEnabled(!m_taskRunning);
        m_chkKeepAlpha->setEnabled(!m_taskRunning);
        m_edtDpi->setEditable(!m_taskRunning);
        m_edtNewNameBase->setEditable(!m_taskRunning);
        if (btnBrowseFolder())
            btnBrowseFolder()->setEnabled(!m_taskRunning);
        if (indicatorProgress())
            indicatorProgress()->setHidden(!m_taskRunning);
    }
    // A note goes away once a run starts or once its field's text differs from the text it had
    // when the note was shown. For example, typing in the name base clears the unusable-name note;
    // the preview block below shows it again if the new text is still unusable.
    if (m_noteField && (m_taskRunning || m_noteField->stringValue() != m_noteFieldText)) {
        m_noteField = nullptr;
        m_txtNote->setStringValue(QString());
    }
    // Shows or clears the zero-size note after anything that can change a custom value.
    if (mask & (kMaskClassic | kMaskCustomText | kMaskUnit | kMaskRunning))
        tellZeroCustomSize();
    if (mask & kMaskPreview) {
        // Starts the one background load of the first photo's facts; the preview uses whatever
        // facts are already known.
        readFirstFileFacts();
        const QString oldName = sampleFileName();
        showPreviewName(m_txtOldFileName, oldName);
        // No new name is shown when there is no sample name or the base cannot make file names.
        showPreviewName(m_txtNewFileName, oldName.isEmpty() || !nameUsable ? QString() : previewNewFileName());
        // Why Resize cannot be pressed for a name typed in full (a date such as 07/2026), until
        // the name changes.
        if (!nameUsable && !m_taskRunning)
            pasteShortened(m_edtNewNameBase, text("IDS_RenameNameNotUsable"));
    }
}

// Does nothing once the queue exists, so the facts are loaded at most once per controller. It also
// does nothing with no files, a null first entry, or facts already known.
void BatchResizeWindowController::readFirstFileFacts()
{
    if (m_firstFactsQueue || m_srcFileInfos.isEmpty() || !m_srcFileInfos.front() ||
        m_srcFileInfos.front()->imgBaseInfo())
        return;
    m_firstFactsQueue = std::make_unique<kpv::OperationQueue>();
    std::weak_ptr<BatchSheetController *> alive = m_alive;
    m_firstFactsQueue->addOperation(LMBlockOperation::blockOperationWithBlock(
        [alive, first = m_srcFileInfos.front(), loader = &m_loader](LMBlockOperation *operation) {
            // Nothing is opened but a regular file: a pipe named like a photo is never waited on.
            if (!kpv::pathStatus(first->filePath().path()).isRegularFile)
                return;
            // The operation is passed in, so the destructor's cancel can stop the load.
            const LMFileImgBaseInfoPtr info = loader->loadImgBaseInfo(first->filePath(), operation);
            if (!info || operation->isCancelled())
                return;
            // The result comes back on the main thread. There the controller may already be gone,
            // and the facts may have been set meanwhile; an existing value is never replaced. The
            // preview refresh calls readFirstFileFacts again, which returns at once because the
            // queue exists.
            LMPerformSelectorWrapper().performOnMainThreadWithBlock(
                [alive, first, info] {
                    auto self = alive.lock();
                    if (!self || !*self)
                        return;
                    if (!first->imgBaseInfo())
                        first->setImgBaseInfo(info);
                    static_cast<BatchResizeWindowController *>(*self)->updateUIByMaske(kMaskPreview);
                },
                false);
        }));
}

QString BatchResizeWindowController::previewNewFileName() const
{
    // The base is trimmed, as the run trims it, so the preview shows the name the run would give.
    const QString base = m_edtNewNameBase->stringValue().trimmed();
    const bool keepAlpha = m_chkKeepAlpha->state() == kpv::OnState;
    const QString dest = typedDestination();
    QSizeF size;
    const std::shared_ptr<LMFileInfo> &first = m_srcFileInfos.front();
    // Without a size or a folder a run would start with, the name as the settings make it.
    if (!first || !dest.startsWith(QLatin1Char('/')) ||
        m_model.sizeForResize(m_edtCustomSizeWidth->stringValue(), m_edtCustomSizeHeight->stringValue(), &size,
                              nullptr) != BatchResizeSheetModel::SizeCheck::Ok)
        return BatchResizeWorker::newFileNameBy(sampleFileName(), base, keepAlpha, 1);
    // The name the run would write: one taken in the destination (the photo's own, when that is
    // its folder) moves on to a free one.
    return BatchResizeWorker::plannedFileName(
        *first, m_model.configForRun(size, m_edtDpi->stringValue(), m_chkNotEnlarge->state() == kpv::OnState,
                                     keepAlpha, base, dest));
}

// A custom width, height or percentage typed as 0 leaves Resize greyed: the note says why, until
// the field changes or a classic size is chosen. An emptied field, on its way to a new number,
// says nothing.
void BatchResizeWindowController::tellZeroCustomSize()
{
    // The width is checked before the height, so when both are typed as 0 the note names the width
    // field. An empty field never counts as zero.
    LMLengthLimitTextField *zero = nullptr;
    if (m_model.curCustomSize() && !m_taskRunning) {
        for (LMLengthLimitTextField *field : {m_edtCustomSizeWidth, m_edtCustomSizeHeight}) {
            const QString typed = field->stringValue().trimmed();
            if (!typed.isEmpty() && BatchResizeSheetModel::fieldValue(typed) == 0) {
                zero = field;
                break;
            }
        }
    }
    // The zero note replaces no other note. m_noteIsZeroSize is set after pasteShortened because
    // that call resets it to false.
    if (zero && !m_noteField) {
        pasteShortened(zero, text(m_model.unitType() == 1 ? "IDS_ResizeZeroPercent" : "IDS_ResizeZeroSize"));
        m_noteIsZeroSize = true;
    } else if (!zero && m_noteField && m_noteIsZeroSize) {
        m_noteField = nullptr;
        m_txtNote->setStringValue(QString());
    }
}

// Records which field the note is about and its text at this moment; updateUIByMaske clears the
// note once that text changes.
void BatchResizeWindowController::pasteShortened(LMLengthLimitTextField *field, const QString &message)
{
    m_noteIsZeroSize = false;
    m_noteField = field;
    m_noteFieldText = field->stringValue();
    m_txtNote->setStringValue(message);
}

// Editing is refused while a run goes: the controls that would start one are disabled, but a
// click that arrives anyway changes nothing.
void BatchResizeWindowController::sizeFitIntoChanged()
{
    if (m_taskRunning)
        return;
    // The popup is set back to the model's index, as the model may settle on a different entry
    // than the one picked.
    m_model.setSelectedClassicIndex(m_popupBtnSizeFitInto->indexOfSelectedItem());
    m_popupBtnSizeFitInto->selectItemAtIndex(m_model.selectedClassicIndex());
    updateUIByMaske(kMaskClassic);
}

void BatchResizeWindowController::customSizeUnitTypeChanged()
{
    if (m_taskRunning)
        return;
    // The unit menu's values are 0 for pixels and 1 for percent, as set in loadWindow.
    m_model.setUnitType(m_popupBtnSizeUnitType->selectedValue().toInt());
    updateUIByMaske(kMaskUnit);
}

// The model may rewrite either text from the one edited; only a field whose text changed is set
// again.
void BatchResizeWindowController::customSizeTextDidChange(bool widthEdited)
{
    QString w, h;
    m_model.customSizeTextDidChange(widthEdited, m_edtCustomSizeWidth->stringValue(),
                                    m_edtCustomSizeHeight->stringValue(), &w, &h);
    if (w != m_edtCustomSizeWidth->stringValue())
        m_edtCustomSizeWidth->setStringValue(w);
    if (h != m_edtCustomSizeHeight->stringValue())
        m_edtCustomSizeHeight->setStringValue(h);
    updateUIByMaske(kMaskCustomText);
}

void BatchResizeWindowController::notEnlargeCheckButtonClicked()
{
    // The check box's state is flipped here, in the handler.
    m_chkNotEnlarge->setState(m_chkNotEnlarge->state() == kpv::OnState ? kpv::OffState : kpv::OnState);
    updateUIByMaske(kMaskNotEnlarge);
}

void BatchResizeWindowController::keepAlphaCheckButtonClicked()
{
    m_chkKeepAlpha->setState(m_chkKeepAlpha->state() == kpv::OnState ? kpv::OffState : kpv::OnState);
    updateUIByMaske(kMaskKeepAlpha);
}

void BatchResizeWindowController::resizeButtonClicked()
{
    // The same checks that grey out Resize are made again, as a click may arrive anyway.
    if (m_taskRunning || m_srcFileInfos.isEmpty() || !nameBaseUsable())
        return;
    QSizeF size;
    qint64 percent = 0;
    switch (m_model.sizeForResize(m_edtCustomSizeWidth->stringValue(), m_edtCustomSizeHeight->stringValue(), &size,
                                  &percent)) {
    // A size past the limit is explained in an alert with the percent the model reports; an empty
    // size is refused silently, as the greyed button already shows.
    case BatchResizeSheetModel::SizeCheck::TooLarge:
        showAlert(kpv::stringWithFormat(text("IDS_Title_TooLarge"), int(percent)), text("IDS_Desc_TooLarge"),
                  m_window.get(), {});
        return;
    case BatchResizeSheetModel::SizeCheck::Empty:
        return;
    case BatchResizeSheetModel::SizeCheck::Ok:
        break;
    }
    // No run starts when the destination cannot be prepared.
    const std::optional<QString> dest = preparedDestination();
    if (!dest)
        return;
    const QVariantMap settings =
        m_model.configForRun(size, m_edtDpi->stringValue(), m_chkNotEnlarge->state() == kpv::OnState,
                             m_chkKeepAlpha->state() == kpv::OnState, m_edtNewNameBase->stringValue(), *dest);
    // The settings are saved before the run, so the sheet opens with them next time, even if the
    // run is cancelled.
    BatchToolSettings::saveResizeConfigInfo(m_config, settings);

    // The file list and settings are copied into the run's closure, so edits made to the sheet
    // after this point do not reach the run.
    const FileInfoList files = m_srcFileInfos;
    const LMPhotoLoader *loader = &m_loader;
    startRun([files, settings, loader](LMFailedFiles *failed, const kpv::Operation *operation,
                                       const std::function<void(qint64)> &progress) {
        return BatchResizeWorker(*loader).resizeFilesOnThread(files, settings, failed, operation, progress);
    });
}
