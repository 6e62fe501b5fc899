#pragma once
// The Save dialog (widgets/SaveDialog.h) as an operator answers it: the name
// typed into its name field over what it holds, and a click on Save (or on
// Cancel). The dialog's own question before a design is replaced is a
// message box, answered through the box hook.
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"
#include "widgets/SaveDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// The dialog shown, the active window, and its folder read.
inline void ShowSaveDialog(TSaveDialog& save) {
    save.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&save));
    save.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&save));
    EXPECT_TRUE(PumpUntil([&save] { return !save.IsReading(); }, kMustHappenMs));
}

// What the dialog proposes: the folder it shows and the name in its field.
inline std::filesystem::path ProposedIn(const TSaveDialog& save) {
    return save.CurrentFolder() / save.edSaveFileName->text().toStdString();
}

// The operator types text (a name, or a path) over the name and clicks
// Save; a dialog still open then (its question answered No, a folder that
// does not answer) he cancels. The dialog's result.
inline int TypeAndSave(TSaveDialog& save, const std::string& text) {
    QTest::mouseClick(save.edSaveFileName, Qt::LeftButton);
    QTest::keyClick(save.edSaveFileName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(save.edSaveFileName, QString::fromStdString(text));
    EXPECT_EQ(save.edSaveFileName->text().toStdString(), text);
    QTest::mouseClick(save.btnSaveOk, Qt::LeftButton);
    if (save.isVisible())
        QTest::mouseClick(save.btnSaveCancel, Qt::LeftButton);
    return save.result();
}

inline int CancelSave(TSaveDialog& save) {
    QTest::mouseClick(save.btnSaveCancel, Qt::LeftButton);
    return save.result();
}

// A modal hook that answers the Save dialog: typed and Save, or Cancel when
// typed is empty; seen looks at the shown dialog first. Any other dialog is
// cancelled.
inline std::function<int(QDialog&)> AnswerSaveDialog(std::string typed,
                                                     std::function<void(TSaveDialog&)> seen = {}) {
    return [typed, seen](QDialog& dialog) {
        auto* save = qobject_cast<TSaveDialog*>(&dialog);
        if (!save)
            return int(QDialog::Rejected);
        ShowSaveDialog(*save);
        if (seen)
            seen(*save);
        return typed.empty() ? CancelSave(*save) : TypeAndSave(*save, typed);
    };
}

// The dialog's question before it replaces the design of name.
inline std::string ReplaceQuestion(const std::string& name) {
    return name + " already exists.\nDo you want to replace it?";
}

} // namespace testsupport
