/*
 * Keeps menu items in an ordered list of shared pointers, finds them by index, tag or identity,
 * and builds a Qt popup menu from that list when asked. makeQMenu first runs update so a validator
 * can enable or disable each item that is not a separator. It then adds one QAction per item,
 * building submenus recursively, and connects each action's trigger back to its item's
 * performAction. Popping up turns the view's point into widget coordinates and can make one item
 * the active entry. Each QMenu that makeQMenu builds gets a filter so that Home and End jump to
 * the first or last entry that can be chosen.
 */
#include "appkit/Menu.h"

#include "appkit/Event.h"
#include "appkit/View.h"
#include "appkit/Window.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace kpv {

namespace {
// Home and End mark the first and last item a user can choose, as in any list: a menu that
// fits the screen otherwise takes them as nothing, and a long list of sizes or recent photos
// was walked item by item.
class MenuEndKeys final : public QObject {
public:
    explicit MenuEndKeys(QMenu* menu) : QObject(menu) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is masked out so that keypad Home and End also count; any other
        // modifier, such as Shift+Home, is left to the menu.
        if ((key->key() != Qt::Key_Home && key->key() != Qt::Key_End) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* menu = static_cast<QMenu*>(watched);
        QList<QAction*> actions = menu->actions();
        // End reverses the copied list, so the same forward search finds the last action that can
        // be chosen.
        if (key->key() == Qt::Key_End)
            std::reverse(actions.begin(), actions.end());
        for (QAction* a : actions) {
            if (!a->isSeparator() && a->isVisible() && a->isEnabled()) {
                menu->setActiveAction(a);
                break;
            }
        }
        // The key is consumed even when no action qualifies, so the menu's own Home and End
        // handling never runs.
        return true;
    }
};
} // namespace

QString Menu::shownTitle(const QString& title)
{
    QString shown = title;
    // Doubling each ampersand makes Qt show it literally: "R&D" becomes "R&&D" and displays as
    // "R&D" rather than underlining D.
    shown.replace(u'&', QStringLiteral("&&"));
    return shown;
}

MenuItem::MenuItem(const QString& title, std::function<void(MenuItem&)> action, const QString& keyEquivalent)
    : m_title(title), m_action(std::move(action)), m_key(keyEquivalent), m_keyMask(CommandKeyMask)
{
}

std::shared_ptr<MenuItem> MenuItem::separatorItem()
{
    auto item = std::make_shared<MenuItem>();
    item->m_separator = true;
    // A separator starts disabled, so performAction does nothing for it.
    item->m_enabled = false;
    return item;
}

void MenuItem::performAction()
{
    if (m_enabled && m_action)
        m_action(*this);
}

MenuItemPtr Menu::itemAtIndex(int i) const
{
    // Any index out of range, including a negative one, gives nullptr.
    return i >= 0 && i < int(m_items.size()) ? m_items[size_t(i)] : nullptr;
}

MenuItemPtr Menu::itemWithTag(long tag) const
{
    // If several items share a tag, the first one in list order wins.
    for (const auto& item : m_items)
        if (item->tag() == tag)
            return item;
    return nullptr;
}

int Menu::indexOfItem(const MenuItem* item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return int(i);
    return -1;
}

void Menu::addItem(MenuItemPtr item)
{
    if (item)
        m_items.push_back(std::move(item));
}

MenuItemPtr Menu::addItemWithTitle(const QString& title, std::function<void(MenuItem&)> action, const QString& key)
{
    auto item = std::make_shared<MenuItem>(title, std::move(action), key);
    m_items.push_back(item);
    return item;
}

void Menu::insertItem(MenuItemPtr item, int index)
{
    if (!item)
        return;
    // Clamping turns a negative index into a prepend and an index past the end into an append;
    // with 3 items, index 7 becomes 3.
    index = std::clamp(index, 0, int(m_items.size()));
    m_items.insert(m_items.begin() + index, std::move(item));
}

void Menu::removeItemAtIndex(int index)
{
    if (index >= 0 && index < int(m_items.size()))
        m_items.erase(m_items.begin() + index);
}

void Menu::update()
{
    // Without autoenabling or a validator, items keep whatever enabled state they last had.
    if (!m_autoenables || !m_validator)
        return;
    for (auto& item : m_items)
        if (!item->isSeparatorItem())
            item->setEnabled(m_validator(*item));
}

void Menu::takeEndKeys(QMenu* menu)
{
    static const char* const kTaken = "kpvEndKeysTaken";
    // The dynamic property marks a menu that already has the filter, so a second call installs
    // nothing; the filter is parented to the menu and goes away with it.
    if (!menu || menu->property(kTaken).toBool())
        return;
    menu->setProperty(kTaken, true);
    menu->installEventFilter(new MenuEndKeys(menu));
}

QMenu* Menu::makeQMenu(QWidget* parent) const
{
    // Building from a const menu still refreshes the items' enabled flags, which is why const is
    // cast away.
    const_cast<Menu*>(this)->update();
    auto* qm = new QMenu(shownTitle(m_title), parent);
    takeEndKeys(qm);
    for (const auto& item : m_items) {
        if (item->isSeparatorItem()) {
            qm->addSeparator();
            continue;
        }
        if (item->hasSubmenu()) {
            QMenu* sub = item->submenu()->makeQMenu(qm);
            sub->setTitle(shownTitle(item->title()));
            qm->addMenu(sub)->setEnabled(item->isEnabled());
            continue;
        }
        QAction* a = qm->addAction(shownTitle(item->title()));
        a->setEnabled(item->isEnabled());
        a->setVisible(!item->isHidden());
        // Any nonzero state shows as checked.
        if (item->state() != 0) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (item->image() && item->image()->isValid())
            a->setIcon(QIcon(QPixmap::fromImage(item->image()->bestRepresentation(2.0))));
        if (!item->keyEquivalent().isEmpty()) {
            // The "command" modifier is Ctrl here.
            QString seq;
            const auto m = item->keyEquivalentModifierMask();
            // For a mask of Command and Shift with key "s", this builds "Ctrl+Shift+S";
            // ControlKeyMask maps to Meta.
            if (m & CommandKeyMask) seq += "Ctrl+";
            if (m & AlternateKeyMask) seq += "Alt+";
            if (m & ShiftKeyMask) seq += "Shift+";
            if (m & ControlKeyMask) seq += "Meta+";
            a->setShortcut(QKeySequence(seq + item->keyEquivalent().toUpper()));
        }
        // The lambda holds its own shared pointer, so the item stays alive while the QMenu exists,
        // even after removal from m_items.
        MenuItemPtr keep = item;
        QObject::connect(a, &QAction::triggered, [keep] { keep->performAction(); });
    }
    return qm;
}

void Menu::popUpContextMenu(const std::shared_ptr<Menu>& menu, const Event& event, View* view)
{
    if (!menu || !view)
        return;
    Point p = view->convertPointFromView(event.locationInWindow(), nullptr);
    menu->popUpMenuPositioningItem(nullptr, p, view);
}

void Menu::popUpMenuPositioningItem(const MenuItem* item, Point location, View* view)
{
    if (!view)
        return;
    QWidget* w = view->widget();
    // In an unflipped view y grows upward, so it is mirrored against the height: with a height of
    // 200, y 50 becomes 150.
    const double y = view->isFlipped() ? location.y : view->bounds().height() - location.y;
    QMenu* qm = makeQMenu(w);
    // The menu deletes itself on close, and its child submenus and actions go with it.
    qm->setAttribute(Qt::WA_DeleteOnClose);
    qm->popup(w->mapToGlobal(QPoint(int(location.x), int(y))));
    // The given item is marked, so that the arrows go on from it and Return keeps it.
    const QList<QAction*> actions = qm->actions();
    // Item i pairs with action i because makeQMenu adds exactly one action per item, in order; a
    // disabled target is not activated.
    for (size_t i = 0; item && i < m_items.size() && qsizetype(i) < actions.size(); ++i)
        if (m_items[i].get() == item && actions[qsizetype(i)]->isEnabled())
            qm->setActiveAction(actions[qsizetype(i)]);
}

} // namespace kpv
