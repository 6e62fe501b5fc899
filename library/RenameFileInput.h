#pragma once
// The rename dialog of the design library: one edit for the new name (at
// most 8 letters, digits and "_"; a character it does not take is removed
// as it is typed), Ok and Cancel.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace library {

class TfrmRenameFileInput : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 8;

    TfrmRenameFileInput(const QString& name, QWidget* parent);

    QLineEdit* edRename = nullptr;
    QPushButton* Button1tnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void edRenameChange();
};

} // namespace library
