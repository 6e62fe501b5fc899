#pragma once
// The "Rename" dialog of the machine's design list: one edit of at most eight
// characters that keeps letters and digits only (or a single "-").
#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmRenameInput : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNameLength = 8;

    explicit TfrmRenameInput(QWidget* owner);

    QLineEdit* edRename = nullptr;
    QPushButton* btnOk = nullptr;     // "Ok", the default button
    QPushButton* btnCancel = nullptr; // "Cancel"

private:
    // Runs on every change, the program's own included: the last character
    // goes until the text is a name the machine takes.
    void edRenameChange();
};
