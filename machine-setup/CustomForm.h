#pragma once
// The user frame entry dialog ("User"): round (diameter L) or square (height
// Y and width X), in mm, at most three digits each. It edits a working copy of
// the five records; "Ok" stores it into the table and the file.
#include "interfaces/SetupServices.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmCustom : public QDialog {
    Q_OBJECT
public:
    enum Result : int { kResultOk = 1, kResultCancel = 2 };

    explicit TfrmCustom(QWidget* owner = nullptr);

    // The record to edit and the table it is stored into on "Ok".
    void BindUserFrames(int index, TUserFrameTable* table);

    void FormShow();
    void rgpClassSelectClick(int item);
    void edLChange();
    void edYChange();
    void edXChange();
    void btnEntryOkClick();
    void btnEntryCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum Field { kFieldL, kFieldY, kFieldX };
    void FieldChange(Field field);
    void Arrange(int type);
    void AskForSize(QLineEdit* field);

    QRadioButton* rbRound_ = nullptr;
    QRadioButton* rbSquare_ = nullptr;
    QLineEdit* edL_ = nullptr;
    QLineEdit* edY_ = nullptr;
    QLineEdit* edX_ = nullptr;
    QLabel* imgLon_ = nullptr;
    QLabel* imgLoff_ = nullptr;
    QLabel* imgYon_ = nullptr;
    QLabel* imgYoff_ = nullptr;
    QLabel* imgXon_ = nullptr;
    QLabel* imgXoff_ = nullptr;
    QPushButton* btnEntryOk_ = nullptr;
    QPushButton* btnEntryCancel_ = nullptr;

    int index_ = 0;
    TUserFrameTable* table_ = nullptr;
    TUserFrameTable working_{};
    bool changing_ = false;
};
