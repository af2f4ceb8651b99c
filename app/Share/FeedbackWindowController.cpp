/*
 * Builds the feedback form's window in code and routes its actions. Send checks the message, asks
 * the desktop services to compose a mail with a localized subject and a body that ends in the
 * app's name, version, system and CPU architecture, and ends the sheet when that call succeeds.
 * The message handed over is kept in m_handedOver so restoreMessageNotTaken can put it back into
 * an empty box. Cancel, the close button and Esc all end the sheet or close the window. The
 * length-limit callbacks only write the status line, which each opening and each edit clears.
 */
#include "Share/FeedbackWindowController.h"

#include "Kit/LMButton.h"
#include "Kit/LMLengthLimitTextView.h"
#include "Kit/LMNormalCustomButton.h"
#include "Kit/LMNormalCustomWindow.h"
#include "appkit/Control.h"
#include "appkit/Event.h"
#include "desktop/DesktopServices.h"
#include "foundation/Bundle.h"

#include <QSysInfo>

#include <utility>

namespace {
constexpr double kWidth = 480;
constexpr double kHeight = 320;
constexpr unsigned short kEscKeyCode = 53;
// The cap given to the message box, also quoted in the paste and typing notices.
constexpr std::uint64_t kMaxMessageLength = 5000;

// Looks a key up in the main bundle's localized strings; keys here are plain Latin-1 literals.
QString text(const char* key) { return kpv::Bundle::mainBundle().localizedString(QString::fromLatin1(key)); }
} // namespace

FeedbackWindowController::FeedbackWindowController(kpv::DesktopServices& desktop, QString appName, QString appVersion)
    : m_desktop(desktop), m_appName(std::move(appName)), m_appVersion(std::move(appVersion))
{
    // The window and all its views exist from construction on, so every other method may use them
    // without checks.
    loadWindow();
}

FeedbackWindowController::~FeedbackWindowController()
{
    // Delegates are detached first, so the views and window no longer call back into a controller
    // that is going away, and a running sheet is ended before m_window is destroyed with it.
    if (m_txtMessage)
        m_txtMessage->setLengthLimitTextViewDelegate(nullptr);
    if (m_window) {
        m_window->setCustomWindowDelegate(nullptr);
        if (m_window->sheetRunning())
            m_window->endSheet();
    }
}

void FeedbackWindowController::loadWindow()
{
    // Frames count y from the bottom: the title sits at 320 - 36 = 284, the buttons at 12.
    m_window = std::make_unique<LMNormalCustomWindow>(kpv::Rect(0, 0, kWidth, kHeight));
    m_window->setCustomWindowDelegate(this);
    m_window->setMouseDownMoveable(true);
    kpv::View* content = m_window->contentView();
    m_txtTitle = new kpv::TextField(kpv::Rect(40, kHeight - 36, kWidth - 80, 24));
    m_txtTitle->setAlignment(Qt::AlignCenter);
    m_txtTitle->setTextColor(kpv::Color(230 / 255.0, 230 / 255.0, 230 / 255.0));
    m_txtTitle->setStringValue(text("IDS_Feedback"));
    content->addSubview(m_txtTitle);
    m_txtMessage = new LMPlaceholderTextView(kpv::Rect(20, 76, kWidth - 40, kHeight - 124));
    m_txtMessage->awakeFromNib();
    m_txtMessage->setAllowedMaxLength(kMaxMessageLength, false);
    m_txtMessage->setPlaceholderString(text("IDS_FeedbackPlaceholder"));
    m_txtMessage->setLengthLimitTextViewDelegate(this);
    content->addSubview(m_txtMessage);
    m_txtStatus = new kpv::TextField(kpv::Rect(20, 48, kWidth - 40, 22));
    m_txtStatus->setTextColor(kpv::Color(1.0, 0.62, 0.35));
    content->addSubview(m_txtStatus);
    // Send sits at x = 480 - 120 = 360 and Cancel at 480 - 230 = 250, leaving 10 points between
    // them.
    m_btnSend = new LMNormalCustomButton(kpv::Rect(kWidth - 20 - 100, 12, 100, 28));
    m_btnCancel = new LMNormalCustomButton(kpv::Rect(kWidth - 20 - 210, 12, 100, 28));
    m_btnSend->setTitle(text("IDS_Send"));
    m_btnCancel->setTitle(text("IDS_Cancel"));
    m_btnSend->setAction([this](kpv::View*) { sendButtonClicked(); });
    m_btnCancel->setAction([this](kpv::View*) { cancelButtonClicked(); });
    content->addSubview(m_btnSend);
    content->addSubview(m_btnCancel);
    // The window's close button, when it has one, acts as Cancel.
    if (m_window->btnClose())
        m_window->btnClose()->setAction([this](kpv::View*) { cancelButtonClicked(); });
}

void FeedbackWindowController::beginSheetOnParentWindow(kpv::Window* parent)
{
    // Asking again while the sheet runs does nothing; otherwise the status line is cleared so an
    // old notice does not show on reopening.
    if (m_window->sheetRunning())
        return;
    m_txtStatus->setStringValue(QString());
    if (parent) {
        m_window->beginSheet(parent, [](std::int64_t) {});
    } else {
        m_window->center();
        m_window->makeKeyAndOrderFront();
    }
    // What the user types first goes into the message.
    m_window->makeFirstResponder(m_txtMessage);
}

QString FeedbackWindowController::subject() const
{
    return kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_FeedbackSubject_Fmt"), m_appName,
                                                               m_appVersion);
}

QString FeedbackWindowController::bodyForMessage(const QString& message) const
{
    // The message is trimmed, then a "--" line, the app name and version, and the system name with
    // the CPU architecture in parentheses follow.
    return message.trimmed() + QStringLiteral("\n\n--\n%1 %2\n%3 (%4)\n")
                                   .arg(m_appName, m_appVersion, QSysInfo::prettyProductName(),
                                        QSysInfo::currentCpuArchitecture());
}

bool FeedbackWindowController::sendButtonClicked()
{
    const QString message = m_txtMessage->string();
    // Whitespace alone counts as empty and is refused with a notice, without calling the mail
    // program.
    if (message.trimmed().isEmpty()) {
        m_txtStatus->setStringValue(text("IDS_FeedbackEmpty"));
        return false;
    }
    // On failure the text stays in the box and the sheet stays open, with a notice under the box.
    if (!m_desktop.composeMail(subject(), bodyForMessage(message), {})) {
        m_txtStatus->setStringValue(text("IDS_FeedbackNoMail"));
        return false;
    }
    // A mail program may still give up on it after the sheet has ended.
    m_handedOver = message;
    m_txtMessage->setString(QString());
    m_txtStatus->setStringValue(QString());
    m_btnSend->normalizeRollState();
    endSheet();
    return true;
}

bool FeedbackWindowController::restoreMessageNotTaken()
{
    // The kept message is cleared whatever the outcome, so a second call answers false.
    const QString lost = std::exchange(m_handedOver, QString());
    // A box that already holds typed text is left alone, so nothing the user wrote is overwritten.
    if (lost.isEmpty() || !m_txtMessage->string().trimmed().isEmpty())
        return false;
    m_txtMessage->setString(lost);
    return true;
}

void FeedbackWindowController::cancelButtonClicked()
{
    // The text is not cleared, so it is still in the box at the next opening.
    m_btnCancel->normalizeRollState();
    endSheet();
}

QString FeedbackWindowController::statusText() const { return m_txtStatus->stringValue(); }

void FeedbackWindowController::endSheet()
{
    if (m_window->sheetRunning())
        m_window->endSheet();
    else
        m_window->close();
}

bool FeedbackWindowController::customWindow(LMCustomWindow*, const kpv::Event& keyDown)
{
    // Any other key answers false, so this delegate does not handle it.
    if (keyDown.keyCode() != kEscKeyCode)
        return false;
    endSheet();
    return true;
}

void FeedbackWindowController::didChangeTextForLengthLimitTextView(LMLengthLimitTextView*)
{
    // Clears whatever notice was shown, including the empty-message and no-mail ones.
    m_txtStatus->setStringValue(QString());
}

void FeedbackWindowController::lengthLimitTextViewDidShortenPaste(LMLengthLimitTextView*, qint64, qint64 kept)
{
    // kept above zero means part of the paste went in; zero means the box was already full. Both
    // notices quote the 5000 limit.
    m_txtStatus->setStringValue(kpv::Bundle::mainBundle().localizedStringWithFormat(
        QString::fromLatin1(kept > 0 ? "IDS_FeedbackPasteShortened_Fmt" : "IDS_FeedbackPasteFull_Fmt"),
        qlonglong(kMaxMessageLength)));
}

void FeedbackWindowController::lengthLimitTextViewDidRefuseTyping(LMLengthLimitTextView*)
{
    m_txtStatus->setStringValue(kpv::Bundle::mainBundle().localizedStringWithFormat(
        QStringLiteral("IDS_FieldTypedFull_Fmt"), qlonglong(kMaxMessageLength)));
}
