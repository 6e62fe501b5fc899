#pragma once
// Menus, menu items and tool-bar buttons built from tables. Every action and
// menu carries its name as its object name and is kept under that name in its
// window's name maps, where the window's commands look it up.
#include <QString>

#include <initializer_list>
#include <map>

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace actiontable {

// One entry of a table: an action's object name and its caption. An entry
// without a name is a separator.
struct Item {
    const char* name = nullptr;
    const char* caption = nullptr;
};

using ActionMap = std::map<QString, QAction*>;
using MenuMap = std::map<QString, QMenu*>;

// What `map` keeps under `name`; null when nothing.
template <typename T> T* Find(const std::map<QString, T*>& map, const QString& name) {
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

class TBuilder {
public:
    // Actions are owned by `owner`; without maps nothing is kept (the window
    // finds its actions by object name).
    explicit TBuilder(QObject* owner, ActionMap* actions = nullptr, MenuMap* menus = nullptr);

    // A new action.
    QAction* NewAction(const char* name, const QString& caption);
    // The action kept under `name`, or a new one: the items of one command share its action.
    QAction* SharedAction(const char* name, const QString& caption);
    // A new menu with `parent`, placed nowhere yet.
    QMenu* NewMenu(QWidget* parent, const char* name, const QString& caption);
    // A new menu at the end of `bar` or of `parent`, holding `items`.
    QMenu* AddMenu(QMenuBar* bar, const char* name, const QString& caption,
                   std::initializer_list<Item> items = {});
    QMenu* AddMenu(QMenu* parent, const char* name, const QString& caption,
                   std::initializer_list<Item> items = {});
    // Adds `items` (shared actions; separators for entries without a name) to
    // a menu or tool bar.
    void AddItems(QWidget* target, std::initializer_list<Item> items);

private:
    QMenu* Named(QMenu* menu, const char* name, std::initializer_list<Item> items);

    QObject* owner_;
    ActionMap* actions_;
    MenuMap* menus_;
};

} // namespace actiontable
