/*
 * Turns Qt key, mouse, wheel, native-gesture and pinch events into the application's own Event
 * objects, built through the Event::mouseEvent and Event::keyEvent factories. Free helpers map Qt
 * keys, modifiers and buttons to the application's codes and flags. EventTranslator carries state
 * from one event to the next: the last press (for click counting), the last key release (for
 * repeat detection) and whether a scroll has entered its momentum part. Because of that state, a
 * translator must see events in the order they arrive; a release reports the click count of the
 * press before it.
 */
#include "appkit/EventTranslation.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QStyleHints>
#include <QWheelEvent>
#include <cmath>

namespace kpv {

// Gesture types such as magnify, rotate and swipe are built through mouseEvent, yet they are not
// listed here, so they return false.
bool Event::isMouseEvent() const
{
    switch (m_type) {
    case LeftMouseDown: case LeftMouseUp: case RightMouseDown: case RightMouseUp: case MouseMoved:
    case LeftMouseDragged: case RightMouseDragged: case MouseEntered: case MouseExited:
    case OtherMouseDown: case OtherMouseUp: case OtherMouseDragged: case ScrollWheel:
        return true;
    default:
        return false;
    }
}

EventPtr Event::mouseEvent(EventType type, Point locationInWindow, Window* window, std::uint64_t flags,
                           int clickCount)
{
    auto e = std::make_shared<Event>(type);
    e->m_location = locationInWindow;
    e->m_window = window;
    e->m_modifierFlags = flags;
    e->m_clickCount = clickCount;
    // Left-button types keep the button number the Event constructor gives. translateMouse
    // overwrites the number for presses and releases, so the side buttons get their own numbers.
    if (type == RightMouseDown || type == RightMouseUp || type == RightMouseDragged)
        e->m_buttonNumber = 1;
    else if (type == OtherMouseDown || type == OtherMouseUp || type == OtherMouseDragged)
        e->m_buttonNumber = 2;
    return e;
}

EventPtr Event::keyEvent(EventType type, unsigned short keyCode, const QString& characters,
                         const QString& charactersIgnoringModifiers, Window* window, std::uint64_t flags,
                         bool isARepeat)
{
    auto e = std::make_shared<Event>(type);
    e->m_keyCode = keyCode;
    e->m_characters = characters;
    e->m_charactersIgnoringModifiers = charactersIgnoringModifiers;
    e->m_window = window;
    e->m_modifierFlags = flags;
    e->m_isARepeat = isARepeat;
    return e;
}

bool Event::isContextMenuKey() const
{
    constexpr unsigned short kF10 = 109;
    if (m_type != KeyDown)
        return false;
    // Only these four bits are compared, so caps lock, numeric-pad or function bits do not stop a
    // match. For example, Shift+F10 with caps lock on still counts.
    const std::uint64_t modifiers = m_modifierFlags & (ShiftKeyMask | ControlKeyMask | AlternateKeyMask | CommandKeyMask);
    return (m_keyCode == KeyCode::ContextMenu && modifiers == 0) || (m_keyCode == kF10 && modifiers == ShiftKeyMask);
}

unsigned short keyCodeFromQtKey(int key)
{
    // Hardware-independent virtual codes, as the application's key tables expect them.
    static const unsigned short letters[26] = {
        KeyCode::A, KeyCode::B, KeyCode::C, KeyCode::D, KeyCode::E, KeyCode::F, KeyCode::G,
        KeyCode::H, KeyCode::I, KeyCode::J, KeyCode::K, KeyCode::L, KeyCode::M, KeyCode::N,
        KeyCode::O, KeyCode::P, KeyCode::Q, KeyCode::R, KeyCode::S, KeyCode::T, KeyCode::U,
        KeyCode::V, KeyCode::W, KeyCode::X, KeyCode::Y, KeyCode::Z};
    static const unsigned short digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    static const unsigned short fkeys[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    // Letters, digits and F1–F12 form contiguous Qt key ranges, so each is found by offset. For
    // example, Qt::Key_C minus Qt::Key_A is 2, which gives letters[2], KeyCode::C.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return letters[key - Qt::Key_A];
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return digits[key - Qt::Key_0];
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return fkeys[key - Qt::Key_F1];
    switch (key) {
    case Qt::Key_Escape: return KeyCode::Escape;
    case Qt::Key_Return: return KeyCode::Return;
    case Qt::Key_Enter: return KeyCode::KeypadEnter;
    case Qt::Key_Tab: case Qt::Key_Backtab: return KeyCode::Tab;
    case Qt::Key_Space: return KeyCode::Space;
    // Backspace becomes the Delete code and Delete becomes ForwardDelete. Return and keypad Enter
    // stay distinct, and any key not listed gives KeyCode::Unknown.
    case Qt::Key_Backspace: return KeyCode::Delete;
    case Qt::Key_Delete: return KeyCode::ForwardDelete;
    case Qt::Key_Left: return KeyCode::LeftArrow;
    case Qt::Key_Right: return KeyCode::RightArrow;
    case Qt::Key_Down: return KeyCode::DownArrow;
    case Qt::Key_Up: return KeyCode::UpArrow;
    case Qt::Key_Home: return KeyCode::Home;
    case Qt::Key_End: return KeyCode::End;
    case Qt::Key_PageUp: return KeyCode::PageUp;
    case Qt::Key_PageDown: return KeyCode::PageDown;
    case Qt::Key_Equal: case Qt::Key_Plus: return 24;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 27;
    case Qt::Key_Menu: return KeyCode::ContextMenu;
    default: return KeyCode::Unknown;
    }
}

std::uint64_t modifierFlagsFromQt(Qt::KeyboardModifiers m)
{
    std::uint64_t f = 0;
    if (m & Qt::ShiftModifier)
        f |= ShiftKeyMask;
    // The names cross over here: Qt's Control sets CommandKeyMask and Qt's Meta sets
    // ControlKeyMask. Shift, Alt and keypad map to their namesakes.
    if (m & Qt::ControlModifier)
        f |= CommandKeyMask;
    if (m & Qt::AltModifier)
        f |= AlternateKeyMask;
    if (m & Qt::MetaModifier)
        f |= ControlKeyMask;
    if (m & Qt::KeypadModifier)
        f |= NumericPadKeyMask;
    return f;
}

char16_t functionKeyCharacter(int key)
{
    switch (key) {
    case Qt::Key_Up: return FunctionKey::UpArrow;
    case Qt::Key_Down: return FunctionKey::DownArrow;
    case Qt::Key_Left: return FunctionKey::LeftArrow;
    case Qt::Key_Right: return FunctionKey::RightArrow;
    case Qt::Key_Backspace: return FunctionKey::Delete;
    case Qt::Key_Delete: return FunctionKey::ForwardDelete;
    case Qt::Key_Home: return FunctionKey::Home;
    case Qt::Key_End: return FunctionKey::End;
    case Qt::Key_PageUp: return FunctionKey::PageUp;
    case Qt::Key_PageDown: return FunctionKey::PageDown;
    // A result of 0 means the key has no function character; translateKey's if relies on 0 being
    // false.
    default: return 0;
    }
}

EventPtr EventTranslator::translateKey(const QKeyEvent& ke, Window* window) const
{
    EventType type = ke.type() == QEvent::KeyRelease ? KeyUp : KeyDown;
    const int key = ke.key();
    // A modifier key pressed or released on its own is reported as FlagsChanged, not as a key down
    // or up.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
        key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        type = FlagsChanged;
    std::uint64_t flags = modifierFlagsFromQt(ke.modifiers());
    QString chars;
    QString plain;
    if (char16_t fk = functionKeyCharacter(key)) {
        chars = plain = QString(QChar(fk));
        // Qt::Key_Left through Qt::Key_Down is a contiguous range holding the four arrows. They
        // get both bits, Backspace gets neither, and the other function characters get
        // FunctionKeyMask alone.
        if (key >= Qt::Key_Left && key <= Qt::Key_Down)
            flags |= NumericPadKeyMask | FunctionKeyMask; // arrows carry the numeric-pad bit
        else if (key != Qt::Key_Backspace)
            flags |= FunctionKeyMask;
    } else if (key == Qt::Key_Escape) {
        chars = plain = QString(QChar(0x1b));
    } else {
        chars = ke.text();
        // Ignoring modifiers keeps shift, as the keyboard layout would produce it.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            // The unmodified character is rebuilt from the key code, not from ke.text(), which
            // Control may turn into a control character. For example, Ctrl+Shift+A gives "A" here,
            // and Ctrl+A gives "a".
            QChar c(char16_t('a' + (key - Qt::Key_A)));
            plain = (ke.modifiers() & Qt::ShiftModifier) ? QString(c.toUpper()) : QString(c);
        } else if (key >= 0x20 && key < 0x7f) {
            // For printable ASCII keys the Qt key value is the character itself.
            plain = QString(QChar(char16_t(key)));
        } else {
            plain = chars;
        }
    }
    return Event::keyEvent(type, keyCodeFromQtKey(key), chars, plain, window, flags, keyRepeats(ke));
}

bool EventTranslator::keyRepeats(const QKeyEvent& ke) const
{
    if (ke.type() == QEvent::KeyRelease) {
        // A release only records its key and timestamp; they are compared with the press that
        // follows.
        m_lastReleasedKey = ke.key();
        m_lastReleaseTime = ke.timestamp();
        return ke.isAutoRepeat();
    }
    // A press counts as a repeat when Qt marks it so, or when it has the same key and the same
    // timestamp as the last release. A zero timestamp is excluded, so events that carry no time
    // never match each other.
    return ke.isAutoRepeat() ||
           (ke.timestamp() != 0 && ke.key() == m_lastReleasedKey && ke.timestamp() == m_lastReleaseTime);
}

int EventTranslator::countClick(int button, double t, Point p)
{
    // The press counts toward a multi-click only if it falls within 4 units on each axis of the
    // last press.
    const bool near = std::fabs(p.x - m_lastPressPoint.x) <= 4 && std::fabs(p.y - m_lastPressPoint.y) <= 4;
    // The button here is the kind from translateMouse (0, 1 or 2). Example with m_doubleClickMs at
    // 400: presses at 0, 200 and 350 ms on one spot count 1, 2, 3; a fourth at 900 ms is 550 ms
    // late and counts 1.
    if (button == m_lastButton && t - m_lastPressMs <= m_doubleClickMs && near)
        ++m_clickCount;
    else
        m_clickCount = 1;
    m_lastButton = button;
    m_lastPressMs = t;
    m_lastPressPoint = p;
    return m_clickCount;
}

namespace {
// The platform's button numbers: 0 left, 1 right, 2 middle, then the side buttons (back 3,
// forward 4) and any others, so that a view tells the middle button from the back button.
int buttonNumberOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::BackButton: return 3;
    case Qt::ForwardButton: return 4;
    default: {
        int n = 5;
        // This counts the single-bit steps above ForwardButton until b's bit is reached. The bit
        // just above ForwardButton gives 5, and the next one gives 6.
        for (unsigned bit = unsigned(Qt::ForwardButton) << 1; bit && !(bit & unsigned(b)); bit <<= 1)
            ++n;
        return n;
    }
    }
}
} // namespace

EventPtr EventTranslator::translateMouse(const QMouseEvent& me, Point loc, Window* window)
{
    const std::uint64_t flags = modifierFlagsFromQt(me.modifiers());
    // Every button other than left and right collapses to kind 2. So the middle and side buttons
    // share the Other event types and one click count.
    auto kindOf = [](Qt::MouseButton b) { return b == Qt::LeftButton ? 0 : b == Qt::RightButton ? 1 : 2; };
    switch (me.type()) {
    case QEvent::MouseButtonPress:
    // Qt's double-click event is handled as a plain press; the click count comes from countClick,
    // not from Qt.
    case QEvent::MouseButtonDblClick: {
        const int k = kindOf(me.button());
        const int clicks = countClick(k, double(me.timestamp()), loc);
        const EventType t = k == 0 ? LeftMouseDown : k == 1 ? RightMouseDown : OtherMouseDown;
        EventPtr e = Event::mouseEvent(t, loc, window, flags, clicks);
        e->setButtonNumber(buttonNumberOf(me.button()));
        return e;
    }
    case QEvent::MouseButtonRelease: {
        const int k = kindOf(me.button());
        const EventType t = k == 0 ? LeftMouseUp : k == 1 ? RightMouseUp : OtherMouseUp;
        // A release repeats the count of the press before it, without counting anything itself.
        EventPtr e = Event::mouseEvent(t, loc, window, flags, m_clickCount);
        e->setButtonNumber(buttonNumberOf(me.button()));
        return e;
    }
    case QEvent::MouseMove: {
        EventType t = MouseMoved;
        // With several buttons held, left wins over right, and right wins over the rest.
        if (me.buttons() & Qt::LeftButton)
            t = LeftMouseDragged;
        else if (me.buttons() & Qt::RightButton)
            t = RightMouseDragged;
        else if (me.buttons() != Qt::NoButton)
            t = OtherMouseDragged;
        return Event::mouseEvent(t, loc, window, flags, 0);
    }
    default:
        return nullptr;
    }
}

EventPtr EventTranslator::translateWheel(const QWheelEvent& we, Point loc, Window* window)
{
    auto e = Event::mouseEvent(ScrollWheel, loc, window, modifierFlagsFromQt(we.modifiers()), 0);
    // A pixel delta is preferred and marked precise. Otherwise the angle is turned into lines: an
    // angleDelta of 240 on y gives 2.0.
    if (!we.pixelDelta().isNull()) {
        e->setHasPreciseScrollingDeltas(true);
        e->setScrollingDelta(we.pixelDelta().x(), we.pixelDelta().y());
    } else {
        // One notch of a wheel is 120 eighths of a degree: one line.
        e->setScrollingDelta(we.angleDelta().x() / 120.0, we.angleDelta().y() / 120.0);
    }
    e->setDelta(e->scrollingDeltaX(), e->scrollingDeltaY());
    switch (we.phase()) {
    case Qt::ScrollBegin:
        // A new scroll clears any momentum left over from an earlier one.
        m_inMomentum = false;
        e->setPhase(PhaseBegan);
        break;
    case Qt::ScrollUpdate:
        e->setPhase(PhaseChanged);
        break;
    case Qt::ScrollEnd:
        // An end that comes after momentum events ends the momentum phase; otherwise it ends the
        // gesture phase.
        if (m_inMomentum) {
            m_inMomentum = false;
            e->setMomentumPhase(PhaseEnded);
        } else {
            e->setPhase(PhaseEnded);
        }
        break;
    case Qt::ScrollMomentum:
        // The first momentum event begins the momentum phase, and later ones change it.
        e->setMomentumPhase(m_inMomentum ? PhaseChanged : PhaseBegan);
        m_inMomentum = true;
        break;
    case Qt::NoScrollPhase:
    default:
        break;
    }
    return e;
}

EventPtr EventTranslator::translateGesture(const QNativeGestureEvent& ge, Point loc, Window* window)
{
    EventPtr e;
    switch (ge.gestureType()) {
    case Qt::ZoomNativeGesture:
        e = Event::mouseEvent(EventTypeMagnify, loc, window);
        e->setMagnification(ge.value());
        break;
    case Qt::SmartZoomNativeGesture:
        e = Event::mouseEvent(EventTypeSmartMagnify, loc, window);
        break;
    case Qt::RotateNativeGesture:
        e = Event::mouseEvent(EventTypeRotate, loc, window);
        e->setRotation(ge.value());
        break;
    case Qt::SwipeNativeGesture: {
        e = Event::mouseEvent(EventTypeSwipe, loc, window);
        // Qt gives the swipe's angle in degrees; the event carries -1/1 per axis.
        const double a = ge.value() * M_PI / 180.0;
        double dx = std::round(std::cos(a)), dy = std::round(std::sin(a));
        e->setDelta(-dx, dy);
        break;
    }
    default:
        // Unlisted gestures return before any event is made, so no modifiers are read for them.
        return nullptr;
    }
    e->setModifierFlags(modifierFlagsFromQt(ge.modifiers()));
    return e;
}

EventPtr EventTranslator::translatePinch(const QPinchGesture& pinch, Point loc, Window* window)
{
    // The finishing step repeats the last change; it is not a change of its own.
    const double factor = pinch.scaleFactor();
    // Events that carry no usable scale are dropped: an unchanged scale, a non-finite scale, a
    // scale of zero or less, or a factor of exactly 1.
    if (pinch.state() == Qt::GestureFinished || pinch.state() == Qt::GestureCanceled ||
        !(pinch.changeFlags() & QPinchGesture::ScaleFactorChanged) || !std::isfinite(factor) || factor <= 0 ||
        factor == 1.0)
        return nullptr;
    EventPtr e = Event::mouseEvent(EventTypeMagnify, loc, window);
    // The magnification is the change from 1. For example, a factor of 1.1 gives 0.1, and a factor
    // of 0.8 gives -0.2.
    e->setMagnification(factor - 1.0);
    return e;
}

} // namespace kpv
