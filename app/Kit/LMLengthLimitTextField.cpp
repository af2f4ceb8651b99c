#include "Kit/LMLengthLimitTextField.h"

#include "Kit/LMTextEditRules.h"
#include "appkit/Event.h"
#include "appkit/GraphicsContext.h"
#include "appkit/Menu.h"
#include "appkit/Pasteboard.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"

#include <QFontMetricsF>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace LMTextEditRules;

LMLengthLimitTextField::LMLengthLimitTextField(const kpv::Rect& frame)
    : kpv::TextField(frame),
      m_editor([this] { return stringValue(); },
               [this](qint64 location, qint64 length, const QString& text) {
                   return textView_shouldChangeTextInRange(location, length, enteredText(text));
               },
               [this](qint64 location, qint64 length, const QString& text) {
                   const bool done = replaceCharactersInRange(location, length, text);
                   setNeedsDisplay();
                   return done;
               },
               false),
      m_input(*this, m_editor, [this] { return editorFrame(); }, [this] { return m_editable; }, kpv::TextInputClient::HintNone)
{
    m_editor.setShortenedHandler([this](qint64, qint64 kept) {
        if (!m_pasteShortened)
            return;
        if (const QString note = pasteNote(kept); !note.isEmpty())
            m_pasteShortened(note);
    });
    m_editor.setTypingRefusedHandler([this](const QString& typed) {
        if (!m_pasteShortened)
            return;
        if (const QString note = typingNote(typed); !note.isEmpty())
            m_pasteShortened(note);
    });
}

QString LMLengthLimitTextField::typingNote(const QString& typed) const
{
    // Only the limit is told here: a key refused by another rule is the subclass's to explain.
    if (m_allowedMaxLength == 0 || lengthTest(m_editor.selectionStart(), m_editor.selectionLength(), typed))
        return QString();
    return kpv::Bundle::mainBundle().localizedStringWithFormat(QStringLiteral("IDS_FieldTypedFull_Fmt"),
                                                               qlonglong(m_allowedMaxLength));
}

QString LMLengthLimitTextField::pasteNote(qint64 kept) const
{
    if (m_allowedMaxLength == 0)
        return QString();
    // Nothing taken: only the limit is worth a word, not another rule of the field (a leading
    // point); the limit is at fault when not even one letter more would fit.
    if (kept == 0 && lengthTest(m_editor.selectionStart(), m_editor.selectionLength(), QStringLiteral("x")))
        return QString();
    return kpv::Bundle::mainBundle().localizedStringWithFormat(
        QString::fromLatin1(kept > 0 ? "IDS_FieldPasteShortened_Fmt" : "IDS_FieldPasteFull_Fmt"),
        qlonglong(m_allowedMaxLength));
}

LMTextEditor::Frame LMLengthLimitTextField::editorFrame() const
{
    return {kpv::insetRect(bounds(), 2, 0), font(), alignment(), isFlipped()};
}

bool LMLengthLimitTextField::becomeFirstResponder()
{
    setNeedsDisplay();
    return true;
}

bool LMLengthLimitTextField::resignFirstResponder()
{
    // What the user is composing is kept when the focus moves on.
    m_editor.finishComposing();
    setNeedsDisplay();
    return true;
}

void LMLengthLimitTextField::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    m_editable = editable;
    if (!editable && isFocused())
        window()->makeFirstResponder(nullptr);
    setNeedsDisplay();
}

bool LMLengthLimitTextField::isFocused() const { return window() && window()->firstResponder() == this; }

void LMLengthLimitTextField::setAllowedMaxLength(std::uint64_t max, bool ignoreWS)
{
    m_allowedMaxLength = max;
    m_ignoreWhiteSpace = ignoreWS;
}

bool LMLengthLimitTextField::lengthTest(qint64 location, qint64 length, const QString& replacement) const
{
    auto would = textAfterChange(stringValue(), location, length, replacement);
    if (!would)
        return false;
    return lengthAllowsChange(stringValue(), *would, m_allowedMaxLength, m_ignoreWhiteSpace);
}

bool LMLengthLimitTextField::textView_shouldChangeTextInRange(qint64 location, qint64 length, const QString& repl)
{
    return lengthTest(location, length, repl);
}

bool LMLengthLimitTextField::replaceCharactersInRange(qint64 location, qint64 length, const QString& typed)
{
    const QString replacement = enteredText(typed);
    if (!textView_shouldChangeTextInRange(location, length, replacement))
        return false;
    auto would = textAfterChange(stringValue(), location, length, replacement);
    if (!would)
        return false;
    setStringValue(*would);
    return true;
}

bool LMLengthLimitTextField::insertText(const QString& text) { return m_editor.insertText(text); }

bool LMLengthLimitTextField::deleteBackward() { return m_editor.deleteBackward(); }

namespace {

void collectEditableFields(kpv::View* view, std::vector<LMLengthLimitTextField*>& out)
{
    for (kpv::View* sub : view->subviews()) {
        if (sub->isHidden())
            continue;
        if (auto* field = dynamic_cast<LMLengthLimitTextField*>(sub); field && field->isEditable())
            out.push_back(field);
        collectEditableFields(sub, out);
    }
}

} // namespace

void LMLengthLimitTextField::didReceiveKeyFocusFromKeyboard()
{
    m_editor.selectAll();
    setNeedsDisplay();
}

bool LMLengthLimitTextField::focusNextField(bool backwards)
{
    kpv::Window* w = window();
    if (!w || !w->contentView())
        return false;
    // A window that keeps a Tab loop goes round all its controls, the fields among them.
    if (w->autorecalculatesKeyViewLoop()) {
        backwards ? w->selectPreviousKeyView() : w->selectNextKeyView();
        return true;
    }
    std::vector<LMLengthLimitTextField*> fields;
    collectEditableFields(w->contentView(), fields);
    if (fields.size() < 2)
        return false;
    // In reading order: rows from the top down, each from left to right.
    auto place = [](LMLengthLimitTextField* f) { return f->convertRectToView(f->bounds(), nullptr); };
    std::stable_sort(fields.begin(), fields.end(), [&](LMLengthLimitTextField* a, LMLengthLimitTextField* b) {
        const kpv::Rect ra = place(a), rb = place(b);
        if (std::abs(ra.midY() - rb.midY()) > ra.height() / 2)
            return ra.midY() > rb.midY();
        return ra.x() < rb.x();
    });
    const auto here = std::find(fields.begin(), fields.end(), this);
    const std::ptrdiff_t count = std::ptrdiff_t(fields.size());
    const std::ptrdiff_t index = here == fields.end() ? 0 : here - fields.begin();
    LMLengthLimitTextField* next = fields[std::size_t((index + (backwards ? count - 1 : 1)) % count)];
    if (!w->makeFirstResponder(next))
        return false;
    // The whole text is selected, so typing replaces it.
    next->m_editor.selectAll();
    next->setNeedsDisplay();
    return true;
}

void LMLengthLimitTextField::keyDown(const kpv::Event& e)
{
    // Tab and Shift+Tab go on to the next and the previous field of the window.
    if (m_editable && e.keyCode() == kpv::KeyCode::Tab &&
        !(e.modifierFlags() & (kpv::ControlKeyMask | kpv::AlternateKeyMask | kpv::CommandKeyMask)) &&
        focusNextField(e.modifierFlags() & kpv::ShiftKeyMask)) {
        setNeedsDisplay();
        return;
    }
    if (m_editable && m_editor.keyDown(e, editorFrame())) {
        setNeedsDisplay();
        kpv::updateInputMethod(this);
        return;
    }
    kpv::TextField::keyDown(e);
}

void LMLengthLimitTextField::mouseDown(const kpv::Event& e)
{
    if (!m_editable)
        return;
    if (window())
        window()->makeFirstResponder(this);
    m_editor.mouseDown(e, convertPointFromView(e.locationInWindow(), nullptr), editorFrame());
    setNeedsDisplay();
    kpv::updateInputMethod(this);
}

std::shared_ptr<kpv::Menu> LMLengthLimitTextField::textMenu()
{
    return m_editor.contextMenu(editorFrame(), m_editable, [this] {
        setNeedsDisplay();
        kpv::updateInputMethod(this);
    });
}

void LMLengthLimitTextField::rightMouseDown(const kpv::Event& e)
{
    if (!m_editable || !window())
        return;
    window()->makeFirstResponder(this);
    setNeedsDisplay();
    kpv::Menu::popUpContextMenu(textMenu(), e, this);
}

void LMLengthLimitTextField::otherMouseDown(const kpv::Event& e)
{
    if (e.buttonNumber() != 2) {
        kpv::TextField::otherMouseDown(e);
        return;
    }
    if (!m_editable)
        return;
    if (window())
        window()->makeFirstResponder(this);
    m_editor.pasteSelectionAt(convertPointFromView(e.locationInWindow(), nullptr), editorFrame());
    setNeedsDisplay();
    kpv::updateInputMethod(this);
}

void LMLengthLimitTextField::mouseDragged(const kpv::Event& e)
{
    if (!m_editable)
        return;
    m_editor.mouseDragged(convertPointFromView(e.locationInWindow(), nullptr), editorFrame());
    setNeedsDisplay();
    kpv::updateInputMethod(this);
}

QString LMLengthLimitTextField::shownStringValue() const
{
    if (isFocused() || lineBreakMode() != LineBreakByTruncatingMiddle)
        return stringValue();
    return QFontMetricsF(font().toQFont()).elidedText(stringValue(), Qt::ElideMiddle, editorFrame().rect.width());
}

void LMLengthLimitTextField::drawRect(const kpv::Rect&)
{
    kpv::GraphicsContext* gc = kpv::GraphicsContext::current();
    if (!gc)
        return;
    const kpv::Color color = m_editable ? textColor() : kpv::Color::disabledControlTextColor();
    // Not being edited, a text too long for the field gives up its middle, so both ends show;
    // while editing, the whole text scrolls with the caret.
    const QString shown = shownStringValue();
    if (shown != stringValue()) {
        const LMTextEditor::Frame frame = editorFrame();
        gc->drawTextInRect(shown, frame.rect, frame.font, color, frame.alignment);
        return;
    }
    m_editor.draw(*gc, editorFrame(), color, isFocused());
}

LMNumericTextField::LMNumericTextField(const kpv::Rect& frame) : LMLengthLimitTextField(frame)
{
    inputClient().setInputMethodHints(kpv::TextInputClient::HintDigitsOnly);
    // "1,200" cut to what fits would be 1, and "12345" in four digits 1234: a number is taken
    // whole or not at all.
    editor().setCutsPasteToFit(false);
}

QString LMNumericTextField::pasteNote(qint64 kept) const
{
    if (kept > 0)
        return LMLengthLimitTextField::pasteNote(kept);
    // Taken whole or refused: the note gives both rules, whichever the paste broke.
    const kpv::Bundle& bundle = kpv::Bundle::mainBundle();
    return allowedMaxLength() == 0
               ? bundle.localizedString(QStringLiteral("IDS_FieldPasteDigitsOnly"))
               : bundle.localizedStringWithFormat(QStringLiteral("IDS_FieldPasteDigits_Fmt"), qlonglong(allowedMaxLength()));
}

namespace {

// A mark that parts the whole of a number from its fraction, as people of any locale type it:
// a point or a comma (either may be the decimal one), the Arabic decimal separator, the full-width
// forms an input method gives, or the locale's own.
bool isDecimalMark(const QString& typed)
{
    if (typed.size() != 1)
        return false;
    const char16_t c = typed.front().unicode();
    return c == u'.' || c == u',' || c == u'\u066B' || c == u'\uFF0C' || c == u'\uFF0E' || typed == QLocale().decimalPoint();
}

// One digit typed; a paste is taken whole or refused by the rules of the whole field.
bool isTypedDigit(const QString& typed) { return typed.size() == 1 && isAllDigits(typed); }

// The digits 0 to 9 of every script the field may be typed in: the Arabic-Indic and Persian
// digits of those keyboards and the full-width ones an input method gives are the same numbers.
QString asciiDigits(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= 0x80 && c.isDigit())
            c = QChar(char16_t(u'0' + c.digitValue()));
    return out;
}

} // namespace

QString LMNumericTextField::enteredText(const QString& typed) const { return asciiDigits(typed); }

QString LMNumericTextField::typingNote(const QString& keys) const
{
    const QString typed = asciiDigits(keys);
    if (const QString note = LMLengthLimitTextField::typingNote(typed); !note.isEmpty())
        return note;
    const kpv::Bundle& bundle = kpv::Bundle::mainBundle();
    if (isDecimalMark(typed) || (isTypedDigit(typed) && continuesRefusedFraction(editor().selectionStart(), editor().selectionLength())))
        return bundle.localizedString(QStringLiteral("IDS_FieldTypedWholeNumbersOnly"));
    return isAllDigits(typed) ? QString() : bundle.localizedString(QStringLiteral("IDS_FieldTypedDigitsOnly"));
}

bool LMNumericTextField::continuesRefusedFraction(qint64 location, qint64 length) const
{
    return m_fractionAt >= 0 && length == 0 && location == m_fractionAt && stringValue() == m_fractionText;
}

bool LMNumericTextField::textView_shouldChangeTextInRange(qint64 location, qint64 length, const QString& typed)
{
    const QString repl = asciiDigits(typed);
    // A point or comma typed after digits starts a fraction, which this field does not take. The
    // mark alone being refused, the digits after it would join the whole ("72,5" giving 725 dpi,
    // "12.5" 125 percent): they are refused as well, until the text or the caret changes, and
    // the note that says why stays up.
    if (isDecimalMark(repl) && length == 0) {
        m_fractionAt = location;
        m_fractionText = stringValue();
        return false;
    }
    if (isTypedDigit(repl) && continuesRefusedFraction(location, length))
        return false;
    m_fractionAt = -1;
    auto would = textAfterChange(stringValue(), location, length, repl);
    if (!would || !isAllDigits(*would))
        return false;
    return lengthTest(location, length, repl);
}

QString LMPathNameTextField::pasteNote(qint64 kept) const
{
    // Nothing taken, and not for the limit: the text would have begun with a point.
    if (const QString note = LMLengthLimitTextField::pasteNote(kept); !note.isEmpty() || kept > 0)
        return note;
    return kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_FieldNameLeadingPoint"));
}

QString LMPathNameTextField::typingNote(const QString& typed) const
{
    if (const QString note = LMLengthLimitTextField::typingNote(typed); !note.isEmpty())
        return note;
    return kpv::Bundle::mainBundle().localizedString(QStringLiteral("IDS_FieldNameLeadingPoint"));
}

bool LMPathNameTextField::textView_shouldChangeTextInRange(qint64 location, qint64 length, const QString& repl)
{
    auto would = textAfterChange(stringValue(), location, length, repl);
    if (!would || (!would->isEmpty() && (*would)[0] == u'.'))
        return false;
    return lengthTest(location, length, repl);
}
