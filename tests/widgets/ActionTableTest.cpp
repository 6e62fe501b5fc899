/*
 * Checks that actiontable::TBuilder gives the tool bar and the menus a single shared QAction per
 * command name, and records each action and menu in its map. Names flattens a widget's actions so
 * the test can compare its layout.
 */
#include "widgets/ActionTable.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {
// Separators show as "-" and other actions by objectName, so a submenu's own action shows as "".
QStringList Names(const QWidget& target) {
    QStringList names;
    for (const QAction* action : target.actions())
        names << (action->isSeparator() ? QString("-") : action->objectName());
    return names;
}
} // namespace

// A tool bar and the menus share one action per command; empty entries are
// separators; every action and menu is kept under its name.
TEST(ActionTable, MenusAndToolBarShareTheActionsOfOneCommand) {
    QMainWindow window;
    actiontable::ActionMap actions;
    actiontable::MenuMap menus;
    actiontable::TBuilder build(&window, &actions, &menus);
    QToolBar* tools = window.addToolBar("tools");
    build.AddItems(tools, {{"tbOpen", "Open"}, {}, {"tbPrint", "Print"}});
    QMenu* file =
        build.AddMenu(window.menuBar(), "File1", "&File", {{"Open1", "&Open"}, {}, {"tbPrint", "&Print"}});
    QMenu* language = build.AddMenu(file, "Language1", "Language", {{"English1", "English"}});
    build.AddItems(window.menuBar(), {{"Pattern1", "Pattern(&P)"}});

    EXPECT_EQ(Names(*tools), QStringList({"tbOpen", "-", "tbPrint"}));
    // The trailing "" is the Language submenu's action, which this entry and the next check
    // confirm.
    EXPECT_EQ(Names(*file), QStringList({"Open1", "-", "tbPrint", ""}));
    EXPECT_EQ(file->actions().last(), language->menuAction());
    // tbPrint was already built for the tool bar, so the File menu reuses that same pointer.
    EXPECT_EQ(tools->actions().last(), file->actions()[2]);
    // The reused action keeps its first text "Print", not the menu's "&Print".
    EXPECT_EQ(tools->actions().last()->text(), "Print");
    EXPECT_EQ(window.menuBar()->actions().last()->text(), "Pattern(&P)");
    EXPECT_EQ(actiontable::Find(actions, "Pattern1"), window.menuBar()->actions().last());
    EXPECT_EQ(actiontable::Find(menus, "Language1"), language);
    EXPECT_EQ(language->objectName(), "Language1");
    EXPECT_EQ(language->parent(), file);
    EXPECT_EQ(actiontable::Find(actions, "Missing"), nullptr);
    // Five distinct names: tbOpen, tbPrint, Open1, English1 and Pattern1; separators and menus are
    // not counted.
    EXPECT_EQ(actions.size(), 5u);
    EXPECT_EQ(window.findChild<QAction*>("English1"), actions["English1"]);
}
