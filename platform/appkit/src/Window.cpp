/*
 * Backs each Window with a Qt top-level widget and translates between them: WindowWidget turns Qt
 * events into calls on its Window, which keeps key and main status in Application, posts
 * notifications and routes events to views. Window frames use coordinates with y growing upwards
 * from the bottom of the primary screen, converted to and from Qt's top-down geometry at every
 * read and write. Mouse and key events arrive through sendEvent and are dispatched to the view
 * under the pointer, the view that took the mouse down, or the first responder. Sheets, blocking
 * dialogs and an optional shape mask cut from the painted content are also handled here, and the
 * destructor must undo the sheet and content links before the widget goes.
 */
#include "appkit/Window.h"

#include "TextInputDispatch.h"
#include "WindowWidget.h"
#include "appkit/Application.h"
#include "appkit/View.h"
#include "appkit/WindowSystem.h"
#include "foundation/NotificationCenter.h"

#include <QApplication>
#include <QBitmap>
#include <QTimer>
#include <QShowEvent>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <xcb/xcb.h>

namespace kpv {

// Each name's text equals the constant's name; observers subscribe to the notification center with
// these constants.
const char* const WindowDidBecomeKeyNotification = "WindowDidBecomeKeyNotification";
const char* const WindowDidResignKeyNotification = "WindowDidResignKeyNotification";
const char* const WindowDidBecomeMainNotification = "WindowDidBecomeMainNotification";
const char* const WindowDidResignMainNotification = "WindowDidResignMainNotification";
const char* const WindowWillCloseNotification = "WindowWillCloseNotification";
const char* const WindowDidResizeNotification = "WindowDidResizeNotification";
const char* const WindowDidMoveNotification = "WindowDidMoveNotification";
const char* const WindowDidEnterFullScreenNotification = "WindowDidEnterFullScreenNotification";
const char* const WindowDidExitFullScreenNotification = "WindowDidExitFullScreenNotification";
const char* const WindowDidChangeOnScreenNotification = "WindowDidChangeOnScreenNotification";

namespace {
// Returns 0 when there is no primary screen, so every flip below then yields negative y values
// instead of failing.
double primaryScreenHeight()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

// Flips a Qt rect into bottom-up coordinates: with a primary screen 1080 high, a Qt rect at y=100
// with height 200 becomes y = 1080 - 100 - 200 = 780.
Rect fromQtScreenRect(const QRect& r)
{
    return Rect(r.x(), primaryScreenHeight() - r.y() - r.height(), r.width(), r.height());
}

// Every window notification carries the window as its object, so observers can filter by window.
void post(const char* name, const Window* w)
{
    NotificationCenter::defaultCenter().postNotification(name, w);
}

// The dialog that keeps `window` from input now (one modal over it, or over the application).
QWidget* dialogBlocking(const QWidget* window)
{
    // Only a widget application has modal widgets; a GUI-only or core application never blocks.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window || !modal->isVisible())
        return nullptr;
    // An application-modal dialog blocks every window; a window-modal one blocks only the window
    // that one of its ancestors belongs to.
    if (modal->windowModality() == Qt::ApplicationModal)
        return modal;
    for (QWidget* p = modal->parentWidget(); p; p = p->parentWidget()) {
        if (p->window() == window)
            return modal;
    }
    return nullptr;
}
} // namespace

// Without a primary screen the default-constructed Screen comes back unchanged.
Screen Screen::mainScreen()
{
    Screen s;
    if (QScreen* q = QGuiApplication::primaryScreen()) {
        s.frame = fromQtScreenRect(q->geometry());
        s.visibleFrame = fromQtScreenRect(q->availableGeometry());
        s.backingScaleFactor = q->devicePixelRatio();
    }
    return s;
}

std::vector<Screen> Screen::screens()
{
    // The primary screen always comes first, even when it is a default Screen, so index 0 can be
    // used as the main screen.
    std::vector<Screen> all{mainScreen()};
    for (QScreen* q : QGuiApplication::screens()) {
        if (q == QGuiApplication::primaryScreen())
            continue;
        Screen s;
        s.frame = fromQtScreenRect(q->geometry());
        s.visibleFrame = fromQtScreenRect(q->availableGeometry());
        s.backingScaleFactor = q->devicePixelRatio();
        all.push_back(s);
    }
    return all;
}

// The list from screens() always has at least one entry, so the result is the largest frame width,
// or 0 when that entry is empty.
double Screen::widestWidth()
{
    double widest = 0;
    for (const Screen& screen : screens())
        widest = std::max(widest, screen.frame.width());
    return widest;
}

// The forwarding handlers below test m_window because the Window detaches the widget before
// deleting it, and events can still arrive in between.
void WindowWidget::resizeEvent(QResizeEvent*)
{
    if (m_window)
        m_window->widgetResized();
}

void WindowWidget::moveEvent(QMoveEvent*)
{
    if (m_window)
        m_window->widgetMoved();
}

// When m_closing is set the close comes from Window::close itself and is accepted straight away,
// which keeps performClose from running twice.
void WindowWidget::closeEvent(QCloseEvent* e)
{
    // The title bar's close box, the window manager and the application's quit come here; our own
    // close() too. The close runs through performClose (delegate, notifications, sheet); the event
    // then says whether the window really closed, since a quit that sees a refused close stops.
    if (m_window && !m_window->m_closing) {
        // performClose can run a delegate that deletes the window, and the widget with it; the
        // guarded pointer detects that before the widget is touched again.
        QPointer<WindowWidget> self(this);
        m_window->performClose();
        // A widget that is still visible means the delegate refused the close.
        if (self && m_window && isVisible())
            e->ignore();
        else
            e->accept();
        return;
    }
    e->accept();
}

void WindowWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (m_window && e->type() == QEvent::WindowStateChange)
        m_window->widgetStateChanged();
}

void WindowWidget::showEvent(QShowEvent*)
{
    if (m_window) {
        m_window->scheduleShapeUpdate();
        m_window->widgetShownOrHidden();
    }
}

void WindowWidget::hideEvent(QHideEvent*)
{
    if (m_window)
        m_window->widgetShownOrHidden();
}

// A background colour with alpha above zero wins; otherwise an opaque window gets a dark grey fill
// and a translucent one is left unpainted, so what lies beneath shows through.
void WindowWidget::paintEvent(QPaintEvent*)
{
    if (!m_window)
        return;
    QPainter p(this);
    const Color bg = m_window->backgroundColor();
    if (bg.isValid() && bg.alpha() > 0)
        p.fillRect(rect(), bg.toQColor());
    else if (m_window->isOpaque())
        p.fillRect(rect(), QColor(40, 40, 40));
}

Window::Window(const Rect& contentRect, unsigned styleMask)
    : m_styleMask(styleMask)
{
    // The widget must exist before anything else, since the watch, the flags and the geometry
    // below all act on it.
    m_widget = new WindowWidget(this);
    m_desktopWatch = std::make_unique<DesktopStateWatch>(m_widget, [this] {
        // The desktop may hide the window without Qt reporting it hidden; the watch's verdict is
        // kept here and folded into isOnScreen.
        m_putAwayByDesktop = isPutAwayByDesktop(m_widget) || m_desktopWatch->isCoveredEntirely();
        widgetShownOrHidden();
    });
    Application::shared().registerWindow(this);
    applyWindowFlags();
    // The size is set before the origin because setFrameOrigin keeps the current frame size and
    // derives the Qt y from it.
    m_widget->resize(int(std::lround(contentRect.width())), int(std::lround(contentRect.height())));
    setFrameOrigin(contentRect.origin);
    setContentView(new View(Rect(0, 0, contentRect.width(), contentRect.height())));
}

// Teardown order matters: links to and from sheets first, then the watch whose callback uses this
// window, then the widget is detached so late events no longer reach a half-destroyed Window.
Window::~Window()
{
    if (m_sheetParent)
        m_sheetParent->m_attachedSheet = nullptr;
    if (m_attachedSheet) {
        // The sheet's widget hangs from ours: take it back before Qt deletes it with us.
        m_attachedSheet->m_sheetParent = nullptr;
        m_attachedSheet->m_sheetHandler = nullptr;
        // setParent(nullptr) turns the sheet back into a top-level widget; the flags must then be
        // reapplied because the Qt::Sheet flags no longer hold.
        m_attachedSheet->m_widget->setParent(nullptr);
        m_attachedSheet->applyWindowFlags();
        m_attachedSheet = nullptr;
    }
    Application::shared().unregisterWindow(this);
    m_desktopWatch.reset();
    m_widget->detach();
    // The fields are cleared before the content is deleted, so views destroyed in that delete find
    // no first responder or mouse-down view pointing into them.
    View* content = m_contentView;
    m_contentView = nullptr;
    m_firstResponder = nullptr;
    m_mouseDownView = nullptr;
    if (content) {
        content->setWindowInternal(nullptr);
        delete content;
    }
    delete m_widget;
}

QWidget* Window::widget() const { return m_widget; }

// The window owns its content view: a replaced view is deleted, and passing nullptr just deletes
// the current one.
void Window::setContentView(View* view)
{
    if (view == m_contentView)
        return;
    View* old = m_contentView;
    m_contentView = view;
    if (old) {
        old->setWindowInternal(nullptr);
        delete old;
    }
    if (!view)
        return;
    // The view is detached from any superview first so it is not owned by two parents.
    view->removeFromSuperview();
    view->widget()->setParent(m_widget);
    view->setWindowInternal(this);
    layoutContent();
    // Visibility is applied after layout so the view first appears at its final size.
    view->widget()->setVisible(!view->isHidden());
}

void Window::layoutContent()
{
    if (!m_contentView)
        return;
    // The content view always fills the whole widget, at origin zero.
    m_contentView->setFrame(Rect(0, 0, m_widget->width(), m_widget->height()));
    m_contentView->updateWidgetGeometry();
}

// The sheet case overrides every other flag, so a sheet is never titled, floating or on top.
void Window::applyWindowFlags()
{
    Qt::WindowFlags f = Qt::Window;
    if (!(m_styleMask & TitledWindowMask))
        f |= Qt::FramelessWindowHint;
    if (m_floatingPanel)
        f |= Qt::Tool;
    if (m_level >= FloatingWindowLevel)
        f |= Qt::WindowStaysOnTopHint;
    if (m_sheetParent)
        f = Qt::Sheet | Qt::FramelessWindowHint;
    // Qt hides a widget when its window flags change, so its visibility is recorded first and the
    // widget is shown again afterwards, with its transient parent restored.
    const bool visible = m_widget->isVisible();
    m_widget->setWindowFlags(f);
    m_widget->setAttribute(Qt::WA_TranslucentBackground, !m_opaque);
    if (visible) {
        applyParentWindow();
        m_widget->show();
    }
}

void Window::setStyleMask(unsigned mask)
{
    m_styleMask = mask;
    applyWindowFlags();
}

void Window::setOpaque(bool opaque)
{
    m_opaque = opaque;
    m_widget->setAttribute(Qt::WA_TranslucentBackground, !opaque);
    m_widget->update();
}

// The cut happens later, after layout, through scheduleShapeUpdate.
void Window::setCutToPaintedShape(bool cut)
{
    m_cutToPaintedShape = cut;
    scheduleShapeUpdate();
}

// Whether a compositing manager draws the windows, so that a translucent one shows what lies
// under it. Outside X11 (Wayland) windows always are composited.
bool Window::desktopComposited()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;
    // The X screen the display names ("host:0.1" is screen 1), where the manager claims it.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    // For ":0" there is no dot, -1 is not greater than 0, and the number is 0; a dot before the
    // colon, in the host name, also gives 0.
    const int number = dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
    // The atom is interned with only_if_exists set, so a name no client ever used comes back as
    // XCB_ATOM_NONE instead of being created.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
    // Any failed reply counts as composited, which leaves the window unmasked.
    if (!atom)
        return true;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever claimed it
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!owner)
        return true;
    const bool claimed = owner->owner != XCB_NONE;
    std::free(owner);
    return claimed;
}

QRegion Window::cutShape() const
{
    return m_widget->mask();
}

void Window::scheduleShapeUpdate()
{
    // Nothing is scheduled when no cut is wanted and there is no mask left to clear.
    if (m_shapeUpdatePending || (!m_cutToPaintedShape && m_widget->mask().isEmpty()))
        return;
    // After the layout of this turn: the content is painted once in its final place.
    m_shapeUpdatePending = true;
    // The widget is the timer's context, so the callback is dropped if the widget is deleted
    // first.
    QTimer::singleShot(0, m_widget, [this] {
        m_shapeUpdatePending = false;
        updateShape();
    });
}

void Window::updateShape()
{
    // Without a cut, with an opaque window, while hidden or under a compositor, any old mask is
    // removed instead: the translucency or the full rectangle then shows as painted.
    if (!m_cutToPaintedShape || m_opaque || !m_widget->isVisible() || desktopComposited()) {
        if (!m_widget->mask().isEmpty())
            m_widget->clearMask();
        return;
    }
    // What the content paints, half covered or more; a faint drop shadow is left out.
    QImage painted = m_widget->grab().toImage();
    if (painted.isNull())
        return;
    // grab() can return an image at device-pixel size; it is scaled to the widget's logical size
    // so the mask matches widget coordinates.
    if (painted.size() != m_widget->size())
        painted = painted.scaled(m_widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QBitmap shape = QBitmap::fromImage(painted.createAlphaMask(Qt::ThresholdAlphaDither));
    // An empty shape would make the whole window unclickable and invisible, so the previous mask
    // is kept.
    if (QRegion(shape).isEmpty())
        return;
    m_widget->setMask(shape);
}

void Window::setBackgroundColor(const Color& c)
{
    m_backgroundColor = c;
    m_widget->update();
}

void Window::setTitle(const QString& t)
{
    m_title = t;
    m_widget->setWindowTitle(t);
}

// Unchanged values return early, since reapplying flags hides and reshows the window.
void Window::setLevel(int level)
{
    if (level == m_level)
        return;
    m_level = level;
    applyWindowFlags();
}

void Window::setParentWindow(Window* parent)
{
    m_parentWidget = parent ? parent->m_widget : nullptr;
    applyParentWindow();
}

void Window::applyParentWindow()
{
    // The toolkit names the parent to the window manager when the window is mapped; a window
    // without one is given to no window in particular, which keeps no panel over a full screen.
    if (!m_parentWidget)
        return;
    // winId() forces native windows for both widgets, so windowHandle() is not null below.
    m_widget->winId();
    m_parentWidget->winId();
    if (QWindow* own = m_widget->windowHandle())
        own->setTransientParent(m_parentWidget->windowHandle());
}

void Window::setFloatingPanel(bool panel)
{
    if (panel == m_floatingPanel)
        return;
    m_floatingPanel = panel;
    applyWindowFlags();
}

// Same flip as fromQtScreenRect, applied to the widget's geometry.
Rect Window::frame() const
{
    const QRect g = m_widget->geometry();
    return Rect(g.x(), primaryScreenHeight() - g.y() - g.height(), g.width(), g.height());
}

// The third argument is ignored; display only decides whether a repaint is requested.
void Window::setFrame(const Rect& frame, bool display, bool)
{
    const int w = int(std::lround(frame.width()));
    const int h = int(std::lround(frame.height()));
    // With a primary screen 1080 high, a frame at y=100 with height 300 gets Qt y = 1080 - 100 -
    // 300 = 680.
    const int y = int(std::lround(primaryScreenHeight() - frame.y() - frame.height()));
    m_widget->setGeometry(int(std::lround(frame.x())), y, w, h);
    layoutContent();
    if (display)
        m_widget->update();
}

void Window::setFrameOrigin(Point p)
{
    Rect f = frame();
    setFrame(Rect(p, f.size), true, false);
}

void Window::setContentSize(Size s)
{
    Rect f = frame();
    // Keep the top-left corner in place, as a window grows downwards on screen.
    setFrame(Rect(f.x(), f.maxY() - s.height, s.width, s.height));
}

void Window::center()
{
    Screen s = screen();
    Rect f = frame();
    // Two thirds of the spare height lies below the window: in a visible frame from y=0 with
    // height 1000, a window 400 high gets y = 600 * 2 / 3 = 400, leaving 200 above and 400 below.
    setFrameOrigin(Point{s.visibleFrame.midX() - f.width() / 2,
                         s.visibleFrame.y() + (s.visibleFrame.height() - f.height()) * 2 / 3});
}

Screen Window::screen() const
{
    Screen s = Screen::mainScreen();
    QScreen* q = m_widget->screen();
    // A window placed but not yet shown still names the screen it was made on: its screen is the
    // one that holds the most of its frame, as where the desktop will show it.
    if (!m_widget->isVisible()) {
        const QRect g = m_widget->geometry();
        long long most = 0;
        // Strict comparison keeps the first screen on a tie; if no screen overlaps at all, the
        // widget's own screen stays.
        for (QScreen* candidate : QGuiApplication::screens()) {
            const QRect common = candidate->geometry().intersected(g);
            const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
            if (area > most) {
                most = area;
                q = candidate;
            }
        }
    }
    if (q) {
        s.frame = fromQtScreenRect(q->geometry());
        s.visibleFrame = fromQtScreenRect(q->availableGeometry());
        s.backingScaleFactor = q->devicePixelRatio();
    }
    return s;
}

double Window::backingScaleFactor() const
{
    // A positive override replaces the widget's ratio; zero or less means no override.
    if (m_scaleOverride > 0)
        return m_scaleOverride;
    return m_widget->devicePixelRatioF();
}

// Window coordinates start at the frame's bottom-left corner with y up, so conversion is a shift
// by the frame origin.
Point Window::convertPointToScreen(Point p) const
{
    Rect f = frame();
    return Point{f.x() + p.x, f.y() + p.y};
}

Point Window::convertPointFromScreen(Point p) const
{
    Rect f = frame();
    return Point{p.x - f.x(), p.y - f.y()};
}

Rect Window::convertRectToScreen(const Rect& r) const { return Rect(convertPointToScreen(r.origin), r.size); }
Rect Window::convertRectFromScreen(const Rect& r) const { return Rect(convertPointFromScreen(r.origin), r.size); }

bool Window::isVisible() const { return m_widget->isVisible(); }

// A visible widget still counts as off screen when minimised or when the desktop watch reports it
// put away or entirely covered.
bool Window::isOnScreen() const
{
    return m_widget->isVisible() && !m_widget->isMinimized() && !m_putAwayByDesktop;
}

// Order first, so the window is shown before activateWindow runs inside makeKeyWindow.
void Window::makeKeyAndOrderFront()
{
    orderFront();
    makeKeyWindow();
    if (canBecomeMainWindow())
        makeMainWindow();
}

void Window::deminiaturize()
{
    if (m_widget->isMinimized())
        m_widget->setWindowState(m_widget->windowState() & ~Qt::WindowMinimized);
}

void Window::orderFront()
{
    applyParentWindow();
    m_widget->show();
    m_widget->raise();
    // A dialog over this window stays over it.
    if (QWidget* dialog = dialogBlocking(m_widget))
        dialog->raise();
}

void Window::orderOut()
{
    // Key and main status are dropped before hiding so Application never names a hidden window as
    // key or main.
    if (Application::shared().keyWindow() == this)
        Application::shared().setKeyWindowInternal(nullptr);
    if (Application::shared().mainWindow() == this)
        Application::shared().setMainWindowInternal(nullptr);
    // A far-off point with mouseInWindow false makes every tracking area that was inside report an
    // exit.
    updateTrackingForMouse(Point{-1e9, -1e9}, false, nullptr);
    m_widget->hide();
}

// m_closing keeps a nested close (from a delegate, the sheet handler or the widget's close event)
// from running the sequence again.
void Window::close()
{
    if (m_closing)
        return;
    m_closing = true;
    post(WindowWillCloseNotification, this);
    if (m_delegate)
        m_delegate->windowWillClose(this);
    // An open sheet ends with a cancel, so its handler runs before the parent disappears.
    if (m_attachedSheet)
        endSheet(m_attachedSheet, ModalResponseCancel);
    orderOut();
    // This reaches WindowWidget::closeEvent, which accepts at once because m_closing is still set.
    m_widget->close();
    m_closing = false;
}

void Window::performClose()
{
    if (m_delegate && !m_delegate->windowShouldClose(this))
        return;
    close();
}

bool Window::canBecomeKeyWindow() const { return (m_styleMask & TitledWindowMask) != 0; }
// A sheet never becomes main; its parent keeps that role.
bool Window::canBecomeMainWindow() const { return (m_styleMask & TitledWindowMask) != 0 && !m_sheetParent; }
bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }
bool Window::isMainWindow() const { return Application::shared().mainWindow() == this; }

void Window::makeKeyWindow()
{
    if (!canBecomeKeyWindow())
        return;
    // While a dialog holds this window, the keyboard goes to the dialog. Activated itself, the
    // window would take the keyboard where every key is dropped, and the window system would not
    // hand it back: the dialog still counts as its active window.
    if (QWidget* dialog = m_widget->isVisible() ? dialogBlocking(m_widget) : nullptr) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    // Application records the key window even for a hidden window; Qt activation only follows for
    // a visible one.
    Application::shared().setKeyWindowInternal(this);
    if (m_widget->isVisible())
        m_widget->activateWindow();
}

QWidget* Window::blockingDialog() const { return m_widget ? dialogBlocking(m_widget) : nullptr; }

// Returns true when no dialog blocks the window at the end; false when a dialog ignores Escape or
// eight rounds were not enough.
bool Window::dismissBlockingDialogs()
{
    // A bound, should backing out of one dialog open another each time.
    for (int round = 0; round < 8; ++round) {
        QWidget* dialog = blockingDialog();
        if (!dialog)
            return true;
        // Escape goes to the focused widget inside the dialog so that a focused control gets the
        // chance to handle it first.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        // The same dialog still blocking means Escape was refused; trying again would not help.
        if (blockingDialog() == dialog)
            return false;
    }
    return !blockingDialog();
}

void Window::makeMainWindow()
{
    if (canBecomeMainWindow())
        Application::shared().setMainWindowInternal(this);
}

void Window::becomeKeyWindow() { post(WindowDidBecomeKeyNotification, this); }
void Window::resignKeyWindow()
{
    // Tracking areas active only in the key window see the mouse leave.
    updateTrackingForMouse(m_mouseLocation, false, nullptr);
    post(WindowDidResignKeyNotification, this);
}
void Window::becomeMainWindow() { post(WindowDidBecomeMainNotification, this); }
void Window::resignMainWindow() { post(WindowDidResignMainNotification, this); }

void Window::toggleFullScreen()
{
    // Read before changing the state, since setFullScreenState changes what isFullScreen reports.
    const bool entering = !isFullScreen();
    // The state first: the widget's own state change that follows then finds nothing to do.
    setFullScreenState(entering);
    if (entering)
        m_widget->showFullScreen();
    else
        m_widget->showNormal();
    post(entering ? WindowDidEnterFullScreenNotification : WindowDidExitFullScreenNotification, this);
}

void Window::setFullScreenState(bool fullScreen)
{
    if (fullScreen)
        m_styleMask |= FullScreenWindowMask;
    else
        m_styleMask &= ~unsigned(FullScreenWindowMask);
}

// Used when the window manager changed the state; the state and notifications follow it without
// asking the widget to change again.
void Window::fullScreenChangedBySystem(bool fullScreen)
{
    setFullScreenState(fullScreen);
    post(fullScreen ? WindowDidEnterFullScreenNotification : WindowDidExitFullScreenNotification, this);
}

void Window::widgetStateChanged()
{
    const bool fullScreen = m_widget->isFullScreen();
    if (fullScreen != isFullScreen())
        fullScreenChangedBySystem(fullScreen);
    widgetShownOrHidden();
}

// The notification is posted only when the combined on-screen state actually flips, not on every
// show or hide event.
void Window::widgetShownOrHidden()
{
    // A hidden window is the toolkit's to show again; the desktop's word about it comes anew.
    if (!m_widget->isVisible()) {
        m_putAwayByDesktop = false;
        m_desktopWatch->windowHidden();
    } else {
        m_desktopWatch->windowShown();
    }
    const bool onScreen = isOnScreen();
    if (onScreen == m_wasOnScreen)
        return;
    m_wasOnScreen = onScreen;
    post(WindowDidChangeOnScreenNotification, this);
}

void Window::setIgnoresMouseEvents(bool ignore)
{
    m_ignoresMouseEvents = ignore;
    m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, ignore);
}

// Content is laid out before the delegate and observers hear of the resize, so they see views at
// the new size.
void Window::widgetResized()
{
    layoutContent();
    scheduleShapeUpdate();
    if (m_delegate)
        m_delegate->windowDidResize(this);
    post(WindowDidResizeNotification, this);
}

void Window::widgetMoved() { post(WindowDidMoveNotification, this); }

void Window::widgetClosed() {}

// Returns false when the current responder refuses to resign, with nothing changed, or when the
// new view refuses; in the latter case the old one has already resigned and no view holds the
// focus.
bool Window::makeFirstResponder(View* view)
{
    if (view == m_firstResponder)
        return true;
    if (m_firstResponder && !m_firstResponder->resignFirstResponder())
        return false;
    View* old = m_firstResponder;
    // A view qualifies if it accepts first responder or can become a key view, and then only if
    // becomeFirstResponder agrees.
    if (view && ((!view->acceptsFirstResponder() && !view->canBecomeKeyView()) || !view->becomeFirstResponder())) {
        m_firstResponder = nullptr;
        if (old)
            old->updateFocusRing();
        // Observers learn of the change even on failure, since the old responder is gone.
        firstResponderChanged(this);
        return false;
    }
    m_firstResponder = view;
    if (old)
        old->updateFocusRing();
    if (view)
        view->updateFocusRing();
    firstResponderChanged(this);
    return true;
}

void Window::selectKeyView(bool forward)
{
    if (!m_contentView)
        return;
    const std::vector<View*> loop = m_contentView->keyViewsInScreenOrder();
    const auto n = std::ptrdiff_t(loop.size());
    if (n == 0)
        return;
    const auto at = std::find(loop.begin(), loop.end(), m_firstResponder);
    // With no current responder, the start index sits just outside the loop so the first step
    // lands on the first view going forward or the last going back.
    std::ptrdiff_t i = at == loop.end() ? (forward ? -1 : n) : at - loop.begin();
    // A view that refuses the focus is passed over.
    for (std::ptrdiff_t tries = 0; tries < n; ++tries) {
        // Wraps in both directions: with n=3, stepping back from 0 gives ((0 - 1) % 3 + 3) % 3 =
        // 2.
        i = ((forward ? i + 1 : i - 1) % n + n) % n;
        View* v = loop[size_t(i)];
        // At most n tries, so a loop where every view refuses ends without cycling forever;
        // reaching the current responder again keeps it.
        if (v == m_firstResponder || makeFirstResponder(v)) {
            v->didReceiveKeyFocusFromKeyboard();
            return;
        }
    }
}

EventPtr Window::nextEventMatchingMask(EventMask mask)
{
    return Application::shared().nextEventMatchingMask(mask, this);
}

void Window::sendEvent(const EventPtr& ep)
{
    const Event& e = *ep;
    // Entered and exited events are synthetic and carry their own location, so only real mouse
    // events update the last known pointer position.
    if (e.isMouseEvent() && e.type() != MouseEntered && e.type() != MouseExited)
        m_mouseLocation = e.locationInWindow();
    auto hit = [&]() -> View* { return m_contentView ? m_contentView->hitTest(e.locationInWindow()) : nullptr; };
    switch (e.type()) {
    case LeftMouseDown: {
        View* v = hit();
        // The view is recorded before makeKeyWindow and makeFirstResponder run, so later drags and
        // the mouse up go to it even if the pointer leaves it.
        m_mouseDownView = v;
        if (Application::shared().keyWindow() != this && canBecomeKeyWindow())
            makeKeyWindow();
        if (v && v->acceptsFirstResponder())
            makeFirstResponder(v);
        if (v)
            v->mouseDown(e);
        else
            mouseDown(e);
        break;
    }
    case LeftMouseDragged:
        // Drags follow the view that took the mouse down; without one, the window handles them, as
        // with the background move in mouseDown.
        if (m_mouseDownView)
            m_mouseDownView->mouseDragged(e);
        else
            mouseDragged(e);
        break;
    case LeftMouseUp: {
        View* v = m_mouseDownView;
        m_mouseDownView = nullptr;
        if (v)
            v->mouseUp(e);
        else
            mouseUp(e);
        break;
    }
    case RightMouseDown:
        if (View* v = hit()) {
            m_mouseDownView = v;
            v->rightMouseDown(e);
        } else {
            rightMouseDown(e);
        }
        break;
    case RightMouseDragged:
        // Without a mouse-down view the right drag is dropped, not passed to the window.
        if (m_mouseDownView)
            m_mouseDownView->rightMouseDragged(e);
        break;
    case RightMouseUp: {
        // A right mouse up without a recorded view goes to the view under the pointer.
        View* v = m_mouseDownView ? m_mouseDownView : hit();
        m_mouseDownView = nullptr;
        if (v)
            v->rightMouseUp(e);
        else
            rightMouseUp(e);
        break;
    }
    case OtherMouseDown:
        if (View* v = hit())
            v->otherMouseDown(e);
        break;
    case OtherMouseUp:
        if (View* v = hit())
            v->otherMouseUp(e);
        break;
    case MouseMoved:
        break; // delivered to tracking-area owners by updateTrackingForMouse
    case MouseEntered:
        if (e.trackingArea() && e.trackingArea()->owner())
            e.trackingArea()->owner()->mouseEntered(e);
        break;
    case MouseExited:
        if (e.trackingArea() && e.trackingArea()->owner())
            e.trackingArea()->owner()->mouseExited(e);
        break;
    case ScrollWheel:
        if (View* v = hit())
            v->scrollWheel(e);
        else
            scrollWheel(e);
        break;
    case EventTypeMagnify:
        if (View* v = hit()) v->magnifyWithEvent(e); else magnifyWithEvent(e);
        break;
    case EventTypeRotate:
        if (View* v = hit()) v->rotateWithEvent(e); else rotateWithEvent(e);
        break;
    case EventTypeSwipe:
        if (View* v = hit()) v->swipeWithEvent(e); else swipeWithEvent(e);
        break;
    case EventTypeSmartMagnify:
        if (View* v = hit()) v->smartMagnifyWithEvent(e); else smartMagnifyWithEvent(e);
        break;
    case KeyDown:
        // A key action the first responder performs consumes the key before any other handling
        // below.
        if (m_firstResponder && m_firstResponder->performKeyAction(e))
            break;
        // The keyboard's right click: on the view with the focus, at the place that view chooses;
        // with no view focused, as a click of the right button in the middle of the window.
        if (e.isContextMenuKey() && m_contentView) {
            View* v = m_firstResponder;
            Point p;
            if (v) {
                p = v->convertPointToView(v->contextMenuLocationForKeyboard(), nullptr);
            } else {
                p = m_contentView->convertPointToView(m_contentView->contextMenuLocationForKeyboard(), nullptr);
                v = m_contentView->hitTest(p);
            }
            // Auto-repeats of the key are ignored, so holding it down opens one menu.
            if (v && !e.isARepeat())
                v->rightMouseDown(*Event::mouseEvent(RightMouseDown, p, this, 0, 1));
            break;
        }
        // Tab moves the focus only when the loop is enabled, no Command, Option or Control is
        // held, and the focused view, if any, does not take first responder; Shift reverses the
        // direction.
        if (m_keyViewLoop && e.keyCode() == KeyCode::Tab &&
            !(e.modifierFlags() & (CommandKeyMask | AlternateKeyMask | ControlKeyMask)) &&
            (!m_firstResponder || !m_firstResponder->acceptsFirstResponder())) {
            selectKeyView(!(e.modifierFlags() & ShiftKeyMask));
            break;
        }
        if (m_firstResponder) m_firstResponder->keyDown(e); else keyDown(e);
        break;
    case KeyUp:
        if (m_firstResponder) m_firstResponder->keyUp(e); else keyUp(e);
        break;
    case FlagsChanged:
        if (m_firstResponder) m_firstResponder->flagsChanged(e); else flagsChanged(e);
        break;
    default:
        break;
    }
}

void Window::mouseDown(const Event& e)
{
    // Only windows movable by their background handle a mouse down on empty space; others ignore
    // it.
    if (!m_movableByBackground)
        return;
    // Dragging the background moves the window: follow the pointer in screen coordinates.
    const Point start = convertPointToScreen(e.locationInWindow());
    const Rect startFrame = frame();
    // This loop pulls the rest of the drag from the event queue itself, so those events never
    // reach sendEvent.
    for (;;) {
        EventPtr next = nextEventMatchingMask(LeftMouseUpMask | LeftMouseDraggedMask);
        if (!next || next->type() == LeftMouseUp)
            break;
        // The location of a drag is relative to the frame at the time; use the frame we set.
        const Point now{frame().x() + next->locationInWindow().x, frame().y() + next->locationInWindow().y};
        setFrameOrigin(Point{startFrame.x() + now.x - start.x, startFrame.y() + now.y - start.y});
    }
}

void Window::mouseDragged(const Event&) {}

// Carries the cursor found so far down the recursion; the last matching rect wins.
struct CursorHit {
    const Cursor* cursor = nullptr;
};

// Collects the tracking areas of the view and all its descendants, depth first, parent before
// children.
void Window::collectTracking(View* v, std::vector<std::pair<View*, TrackingAreaPtr>>& out)
{
    if (!v)
        return;
    for (const auto& a : v->trackingAreas())
        out.emplace_back(v, a);
    for (View* child : v->subviews())
        collectTracking(child, out);
}

// Returns the deepest view under p, the later sibling winning among overlapping ones; a hidden
// view hides its whole subtree.
View* Window::cursorViewAt(View* v, Point p, CursorHit& hit)
{
    if (!v || v->isHidden())
        return nullptr;
    const Point local = v->convertPointFromView(p, nullptr);
    if (!v->mouseInBounds(local))
        return nullptr;
    // The view's own rects are checked before its children, so a child's cursor rect overrides its
    // parent's.
    for (const auto& cr : v->cursorRects())
        if (mouseInRect(local, cr.rect, v->isFlipped()))
            hit.cursor = &cr.cursor;
    View* found = v;
    for (View* child : v->subviews())
        if (View* deeper = cursorViewAt(child, p, hit))
            found = deeper;
    return found;
}

void Window::updateTrackingForMouse(Point loc, bool mouseInWindow, const Event* cause)
{
    std::vector<std::pair<View*, TrackingAreaPtr>> areas;
    collectTracking(m_contentView, areas);
    Application& app = Application::shared();
    const bool key = app.keyWindow() == this;
    const bool dragging = cause && cause->type() == LeftMouseDragged;
    for (auto& [view, area] : areas) {
        const unsigned o = area->options();
        // An area is active if any of its activation options matches the current key, app-active
        // and first-responder state.
        bool active = (o & TrackingActiveAlways) || ((o & TrackingActiveInKeyWindow) && key) ||
                      ((o & TrackingActiveInActiveApp) && app.isActive()) ||
                      ((o & TrackingActiveWhenFirstResponder) && m_firstResponder == view && key);
        active = active && m_widget->isVisible() && !view->isHiddenOrHasHiddenAncestor();
        // During a drag, areas without the drag option keep their inside state; once the pointer
        // leaves the window they are updated anyway.
        if (dragging && !(o & TrackingEnabledDuringMouseDrag) && mouseInWindow)
            continue; // hold the state until the drag ends
        // A visible-rect area follows the view's currently visible part, not its stored rect.
        const Rect r = (o & TrackingInVisibleRect) ? view->visibleRect() : area->rect();
        const Point local = view->convertPointFromView(loc, nullptr);
        const bool inside = active && mouseInWindow && mouseInRect(local, r, view->isFlipped());
        // Entered and exited events go through Application::sendEvent, which brings them back into
        // this window's sendEvent under the MouseEntered and MouseExited cases.
        if (inside != area->isInside()) {
            area->setInside(inside);
            if (o & TrackingMouseEnteredAndExited) {
                auto ev = Event::mouseEvent(inside ? MouseEntered : MouseExited, loc, this);
                ev->setTrackingArea(area.get());
                app.sendEvent(ev);
            }
        } else if (inside && (o & TrackingMouseMoved) && cause && cause->type() == MouseMoved) {
            view->mouseMoved(*cause);
        }
    }
    // The cursor is chosen only while the pointer is in the window; an arrow is used when no
    // cursor rect matches.
    if (mouseInWindow && m_contentView) {
        CursorHit hit;
        cursorViewAt(m_contentView, loc, hit);
        m_widget->setCursor(hit.cursor ? hit.cursor->qcursor() : QCursor(Qt::ArrowCursor));
    }
}

void Window::invalidateCursorRectsForView(View* view)
{
    if (view)
        view->discardCursorRects();
}

void Window::display()
{
    // repaint() paints synchronously, unlike the update() calls elsewhere, which are queued.
    m_widget->repaint();
}

void Window::setMenuBarWidth(double width)
{
    if (width == m_menuBarWidth)
        return;
    m_menuBarWidth = width;
    menuBarWidthChanged();
}

void Window::beginSheet(Window* sheet, std::function<void(long)> handler)
{
    // A null sheet or the window itself is ignored without calling the handler.
    if (!sheet || sheet == this)
        return;
    if (m_attachedSheet) {
        // One sheet at a time: the new one ends at once with a cancel.
        if (handler)
            handler(ModalResponseCancel);
        return;
    }
    m_attachedSheet = sheet;
    sheet->m_sheetParent = this;
    sheet->m_sheetHandler = std::move(handler);
    const Rect pf = frame();
    const Rect sf = sheet->frame();
    // Parenting the sheet's widget to ours keeps it with this window; Qt deletes child widgets
    // with the parent, which is why endSheet and the destructor reparent it back.
    sheet->m_widget->setParent(m_widget, Qt::Sheet | Qt::FramelessWindowHint);
    sheet->m_widget->setWindowModality(Qt::WindowModal);
    // Hang the sheet from the top of the parent (below a title bar drawn inside it), centred.
    const double top = pf.maxY() - std::clamp(sheetTopInset(), 0.0, pf.height());
    Rect placed(pf.midX() - sf.width() / 2, top - sf.height(), sf.width(), sf.height());
    // A sheet larger than a window near the screen's edge is moved onto the screen: none of its
    // controls may lie where neither the pointer nor the eye reaches.
    const Rect visible = screen().visibleFrame;
    if (visible.width() > 0 && visible.height() > 0) {
        // If the sheet is wider than the visible area, the left edge wins; if taller, the top edge
        // wins, keeping the sheet's top on screen.
        placed.origin.x = std::max(visible.x(), std::min(placed.x(), visible.maxX() - sf.width()));
        placed.origin.y = std::min(visible.maxY() - sf.height(), std::max(placed.y(), visible.y()));
    }
    sheet->setFrame(placed);
    sheet->m_widget->show();
    // The sheet takes the keyboard; it can still become key while unable to become main.
    sheet->makeKeyWindow();
}

void Window::endSheet(Window* sheet, long returnCode)
{
    // Only the currently attached sheet can be ended; any other window is ignored.
    if (!sheet || sheet != m_attachedSheet)
        return;
    m_attachedSheet = nullptr;
    // The links are cleared and the handler moved out before it runs, so a handler that calls
    // endSheet again finds nothing attached.
    auto handler = std::move(sheet->m_sheetHandler);
    sheet->m_sheetHandler = nullptr;
    sheet->m_sheetParent = nullptr;
    if (handler)
        handler(returnCode);
    // The handler usually orders the sheet out; make it a window of its own again either way,
    // so it neither stays modal nor is deleted along with this window's widget.
    const bool visible = sheet->m_widget->isVisible();
    sheet->m_widget->setWindowModality(Qt::NonModal);
    sheet->m_widget->setParent(nullptr);
    sheet->applyWindowFlags();
    if (visible)
        sheet->m_widget->show();
    // The keyboard returns to the parent if it can take it and is shown.
    if (canBecomeKeyWindow() && isVisible())
        makeKeyWindow();
}

void Window::viewWillBeDestroyed(View* v)
{
    // A view counts as inside if it is v or below it, so destroying an ancestor also clears the
    // references.
    auto inside = [v](View* x) { return x && x->isDescendantOf(v); };
    if (inside(m_firstResponder)) {
        m_firstResponder = nullptr;
        firstResponderChanged(this);
    }
    if (inside(m_mouseDownView))
        m_mouseDownView = nullptr;
}

} // namespace kpv
