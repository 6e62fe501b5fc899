/*
 * TBuilder creates actions owned by one owner and menus named after their object names, and
 * records each one in the optional name maps. Every menu made here passes through Named, which
 * names it, records it and fills it from an item table. AddItems reuses an action already kept
 * under the same name, so a command listed in a menu and on a tool bar is one action.
 */
#include "widgets/ActionTable.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace actiontable {

TBuilder::TBuilder(QObject* owner, ActionMap* actions, MenuMap* menus)
    : owner_(owner), actions_(actions), menus_(menus) {}

QAction* TBuilder::NewAction(const char* name, const QString& caption) {
    auto* action = new QAction(caption, owner_);
    action->setObjectName(name);
    // A repeated name replaces the earlier entry in the map; the earlier action stays alive under
    // its owner.
    if (actions_)
        (*actions_)[name] = action;
    return action;
}

QAction* TBuilder::SharedAction(const char* name, const QString& caption) {
    // Without an actions map nothing can be found, so each call makes a new action even for a
    // repeated name.
    if (actions_)
        if (QAction* kept = Find(*actions_, name))
            return kept;
    return NewAction(name, caption);
}

QMenu* TBuilder::NewMenu(QWidget* parent, const char* name, const QString& caption) {
    // Named with an empty table: the menu is named and recorded but holds no items.
    return Named(new QMenu(caption, parent), name, {});
}

QMenu* TBuilder::AddMenu(QMenuBar* bar, const char* name, const QString& caption,
                         std::initializer_list<Item> items) {
    return Named(bar->addMenu(caption), name, items);
}

QMenu* TBuilder::AddMenu(QMenu* parent, const char* name, const QString& caption,
                         std::initializer_list<Item> items) {
    return Named(parent->addMenu(caption), name, items);
}

void TBuilder::AddItems(QWidget* target, std::initializer_list<Item> items) {
    for (const Item& item : items) {
        if (item.name) {
            target->addAction(SharedAction(item.name, QString::fromUtf8(item.caption)));
            continue;
        }
        // What QMenu::addSeparator and QToolBar::addSeparator make.
        auto* separator = new QAction(target);
        separator->setSeparator(true);
        target->addAction(separator);
    }
}

QMenu* TBuilder::Named(QMenu* menu, const char* name, std::initializer_list<Item> items) {
    menu->setObjectName(name);
    // As with actions, a repeated menu name replaces the earlier map entry.
    if (menus_)
        (*menus_)[name] = menu;
    AddItems(menu, items);
    return menu;
}

} // namespace actiontable
