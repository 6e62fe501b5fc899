#pragma once
// The stitch function dialog of simple edit: the operator makes one stitch
// record a colour change, a jump, the end or a stitch, with the move of a jump
// or stitch typed in millimetres. OK writes the record it was given and tells
// the caller, through the caller's byte, whether "Jump" was chosen.
#include "design/FunctionEditRules.h"
#include "design/StitchRecord.h"

#include <QDialog>
#include <cstdint>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TdlgFunctionEdit : public QDialog {
    Q_OBJECT
public:
    explicit TdlgFunctionEdit(QWidget* owner = nullptr);

    // Keeps both pointers and shows the record; called before the dialog is shown.
    void SetItem(StitchRecord* record, std::uint8_t* jumpRequest);

    // Handlers of the controls.
    void rgpFunctionClick();
    void edXDataChange();
    void edYDataChange();
    void btnFuncEditOkClick();
    void btnFuncEditCancelClick();
    // Escape and the window's close box count as Cancel.
    void reject() override;

    const functionedit::FunctionEditState& State() const { return state_; }

    QGroupBox* rgpFunction = nullptr;
    QRadioButton* rbColorChange = nullptr;
    QRadioButton* rbJump = nullptr;
    QRadioButton* rbEnd = nullptr;
    QRadioButton* rbStitch = nullptr;
    QLineEdit* edXData = nullptr;
    QLineEdit* edYData = nullptr;
    QPushButton* btnFuncEditOk = nullptr;
    QPushButton* btnFuncEditCancel = nullptr;

    // Modal results: 1 after OK, 2 after Cancel.
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    void ShowItem();
    void SelectFunction(functionedit::EditFunction function);
    functionedit::EditFunction ChosenFunction() const;
    void EditChanged(int axis);

    QButtonGroup* functionGroup_ = nullptr;
    functionedit::FunctionEditState state_;
    StitchRecord* record_ = nullptr;
    std::uint8_t* jumpRequest_ = nullptr;
    bool showing_ = false;
};
