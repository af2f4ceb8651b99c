#include "appkit/MenuBar.h"

#include "appkit/Event.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kpv {

namespace {

constexpr std::uint64_t kShortcutModifiers = CommandKeyMask | AlternateKeyMask | ShiftKeyMask | ControlKeyMask;
constexpr unsigned short kF10KeyCode = 109;

// A menu closed with Esc hands the keyboard to the bar, its title lit so the arrows move along
// the titles, and the next Esc puts the light out. Our views never hold Qt's focus, so the bar
// then has nobody to give it back to and keeps it: it would take every later Esc from the window
// (a slideshow could no longer be ended). A key that reaches the bar with no title lit therefore
// goes on to the window, and the bar lets go of the focus.
class KeyboardReturner final : public QObject {
public:
    KeyboardReturner(QMenuBar* bar, std::function<void()> letGo) : QObject(bar), m_bar(bar), m_letGo(std::move(letGo)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (watched != m_bar || (t != QEvent::KeyPress && t != QEvent::KeyRelease) || m_bar->activeAction())
            return false;
        m_bar->clearFocus();
        m_letGo();
        // Not taken: Qt offers an ignored key to the parent widget, the window, next.
        event->ignore();
        return true;
    }

private:
    QMenuBar* m_bar;
    std::function<void()> m_letGo;
};

// The toolkit's bar spans its window: told of a new style or font (a change of the dialogs'
// colours sets the style anew), it stretches itself to the window's width. Ours stands over the
// left of the title strip only; drawn clear across the strip it would take the clicks meant for
// the strip's buttons on the right. `refit` puts it back to its own size.
class WindowMenuBar final : public QMenuBar {
public:
    WindowMenuBar(QWidget* parent, std::function<void()> refit) : QMenuBar(parent), m_refit(std::move(refit)) {}

protected:
    void changeEvent(QEvent* event) override
    {
        QMenuBar::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            m_refit();
    }

private:
    std::function<void()> m_refit;
};

// The item of `menu` (searched depth first) with this key equivalent and modifiers, and the menu
// that holds it.
MenuItemPtr findItem(const std::shared_ptr<Menu>& menu, const QString& key, std::uint64_t modifiers,
                     std::shared_ptr<Menu>* owner)
{
    for (const MenuItemPtr& item : menu->itemArray()) {
        if (item->isSeparatorItem())
            continue;
        if (item->hasSubmenu()) {
            if (MenuItemPtr found = findItem(item->submenu(), key, modifiers, owner))
                return found;
            continue;
        }
        const QString k = item->keyEquivalent();
        if (k.isEmpty())
            continue;
        // Letters match in either case: the modifier mask alone says whether Shift is wanted.
        if ((item->keyEquivalentModifierMask() & kShortcutModifiers) == modifiers && k.compare(key, Qt::CaseInsensitive) == 0) {
            *owner = menu;
            return item;
        }
    }
    return nullptr;
}

} // namespace

MenuBar::MenuBar(Window* window) : m_window(window)
{
    if (m_window && m_window->widget()) {
        m_bar = new WindowMenuBar(m_window->widget(), [this] { fitToWindow(); });
        // Shortcuts go through performKeyEquivalent, never through Qt, so validation runs first.
        m_bar->setNativeMenuBar(false);
        m_bar->installEventFilter(new KeyboardReturner(m_bar, [this] { hideUnlessInUse(false); }));
        m_bar->setAttribute(Qt::WA_TranslucentBackground);
    }
    // Full screen shows the window's content alone: the bar goes while it lasts, its keys stay.
    // The pointer at the screen's top edge, F10 or Alt and a letter bring it back over the
    // picture until it is no longer in use, so that commands without a key stay within reach.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name : {WindowDidEnterFullScreenNotification, WindowDidExitFullScreenNotification}) {
        center.addObserver(this, QString::fromLatin1(name), m_window, [this](const Notification&) {
            if (m_bar && m_window)
                setShown(!m_window->isFullScreen());
        });
    }
    m_monitor = Application::shared().addLocalMonitorForEventsMatchingMask(
        KeyDownMask | eventMaskFromType(MouseMoved), [this](const EventPtr& e) -> EventPtr {
            if (!e || e->window() != m_window)
                return e;
            if (e->type() == MouseMoved) {
                pointerMoved(e->locationInWindow());
                return e;
            }
            return performKeyEquivalent(*e) || openMenuForKey(*e) ? nullptr : e;
        });
}

MenuBar::~MenuBar()
{
    Application::shared().removeMonitor(m_monitor);
    NotificationCenter::defaultCenter().removeObserver(this);
    // The bar is a child of the window's widget, which deletes it if it goes first.
    delete m_bar.data();
}

void MenuBar::setMenus(std::vector<std::shared_ptr<Menu>> menus)
{
    m_menus = std::move(menus);
    rebuild();
}

void MenuBar::rebuild()
{
    if (!m_bar)
        return;
    m_bar->clear();
    for (const auto& menu : m_menus) {
        if (!menu)
            continue;
        QMenu* top = m_bar->addMenu(Menu::shownTitle(menu->title()));
        // It takes the items of a menu made anew at each opening, but not that menu's keys.
        Menu::takeEndKeys(top);
        // Rebuilt on every opening so that titles, ticks and validation are current.
        std::weak_ptr<Menu> weak = menu;
        // A menu closed by choosing an item, or by a click outside, leaves the bar unused.
        QObject::connect(top, &QMenu::aboutToHide, m_bar, [this] {
            QTimer::singleShot(0, m_bar, [this] { hideUnlessInUse(false); });
        });
        QObject::connect(top, &QMenu::aboutToShow, top, [top, weak] {
            top->clear();
            qDeleteAll(top->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
            const auto m = weak.lock();
            if (!m)
                return;
            QMenu* built = m->makeQMenu(top);
            for (QAction* a : built->actions()) {
                // Shown as a hint only: the key itself is matched by performKeyEquivalent.
                a->setShortcutContext(Qt::WidgetShortcut);
                top->addAction(a);
            }
        });
    }
    m_bar->move(0, 0);
    fitToWindow();
    m_bar->raise();
    setShown(!m_window || !m_window->isFullScreen());
}

void MenuBar::fitToWindow()
{
    if (!m_bar)
        return;
    if (m_window && m_window->isFullScreen() && m_window->widget()) {
        // Brought back over a full-screen picture, the bar has a ground of its own across it.
        if (!m_bar->isHidden())
            m_bar->resize(m_window->widget()->width(), m_bar->sizeHint().height());
        return;
    }
    m_bar->adjustSize();
    if (m_window)
        m_window->setMenuBarWidth(m_bar->width());
}

bool MenuBar::isShown() const { return m_bar && m_bar->isVisible(); }

void MenuBar::setShown(bool shown)
{
    if (!m_bar)
        return;
    // Over a full-screen picture the bar needs a ground of its own to be read.
    const bool over = shown && m_window && m_window->isFullScreen();
    m_bar->setStyleSheet(QStringLiteral("QMenuBar { background: %1; color: rgb(230,230,230); }"
                                        "QMenuBar::item { background: transparent; }"
                                        "QMenuBar::item:selected { background: rgba(255,255,255,40); }")
                             .arg(over ? QStringLiteral("rgba(30,30,30,230)") : QStringLiteral("transparent")));
    m_bar->setVisible(shown);
    if (shown)
        fitToWindow();
    if (over)
        m_bar->raise();
}

void MenuBar::pointerMoved(Point inWindow)
{
    if (!m_bar || !m_window || !m_window->isFullScreen() || !m_window->widget())
        return;
    const double fromTop = m_window->widget()->height() - inWindow.y;
    if (!m_bar->isVisible()) {
        if (fromTop < 2)
            setShown(true);
    } else if (fromTop > m_bar->height()) {
        hideUnlessInUse(true);
    }
}

void MenuBar::hideUnlessInUse(bool pointerAway)
{
    if (!m_bar || !m_window || !m_window->isFullScreen() || !m_bar->isVisible() || m_bar->activeAction())
        return;
    if (!pointerAway && m_bar->rect().contains(m_bar->mapFromGlobal(QCursor::pos())))
        return;
    setShown(false);
}

MenuItemPtr MenuBar::itemForKeyEquivalent(const Event& e, std::shared_ptr<Menu>* owner) const
{
    if (e.type() != KeyDown)
        return nullptr;
    const QString key = e.charactersIgnoringModifiers();
    if (key.isEmpty())
        return nullptr;
    const std::uint64_t modifiers = e.modifierFlags() & kShortcutModifiers;
    std::shared_ptr<Menu> found;
    for (const auto& menu : m_menus) {
        if (MenuItemPtr item = menu ? findItem(menu, key, modifiers, &found) : nullptr) {
            if (owner)
                *owner = found;
            return item;
        }
    }
    // Ctrl and + is Ctrl and = as well, as everywhere on this desktop: + is Shift with = on most
    // layouts, and the keypad has a + of its own, so Ctrl++ zooms in as Ctrl+- zooms out.
    if (key == QLatin1String("+"))
        return itemForKeyEquivalent(*Event::keyEvent(KeyDown, e.keyCode(), QStringLiteral("="), QStringLiteral("="),
                                                     e.window(), e.modifierFlags() & ~ShiftKeyMask),
                                    owner);
    return nullptr;
}

bool MenuBar::performKeyEquivalent(const Event& e)
{
    std::shared_ptr<Menu> owner;
    MenuItemPtr item = itemForKeyEquivalent(e, &owner);
    if (!item || !owner)
        return false;
    owner->update();
    if (!item->isEnabled())
        return false;
    item->performAction();
    return true;
}

bool MenuBar::openMenuForKey(const Event& e)
{
    // The keyboard's way into the menus, as on the rest of this desktop: F10 opens the first
    // menu, Alt and a letter the menu whose title starts with it; the arrows go on from there.
    if (!m_bar || e.type() != KeyDown || e.isARepeat())
        return false;
    if (!m_bar->isVisible() && (!m_window || !m_window->isFullScreen()))
        return false;
    const std::uint64_t modifiers = e.modifierFlags() & kShortcutModifiers;
    const QList<QAction*> titles = m_bar->actions();
    QAction* open = nullptr;
    if (e.keyCode() == kF10KeyCode && modifiers == 0) {
        open = titles.isEmpty() ? nullptr : titles.first();
    } else if (modifiers == AlternateKeyMask) {
        const QString key = e.charactersIgnoringModifiers();
        if (key.size() != 1 || !key.at(0).isLetterOrNumber())
            return false;
        for (QAction* title : titles) {
            const QString text = title->iconText(); // as shown
            if (title->isVisible() && text.startsWith(key, Qt::CaseInsensitive)) {
                open = title;
                break;
            }
        }
    }
    if (!open)
        return false;
    if (!m_bar->isVisible())
        setShown(true);
    m_bar->setActiveAction(open);
    // The menu opens with its first item lit, as a menu opened from the keyboard does elsewhere on
    // this desktop: Return runs that item. Opened without one, the first Return only lit it.
    if (QMenu* menu = open->menu(); menu && menu->isVisible() && !menu->activeAction()) {
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator() && a->isVisible() && a->isEnabled()) {
                menu->setActiveAction(a);
                break;
            }
        }
    }
    return true;
}

} // namespace kpv
