#pragma once
// The controls of the offset dialogs, shared by the design's "Offset" and the
// machine's "OFFSET": the shift in X and Y in millimetres (-999.9 to 999.9,
// kept in 0.1 mm), "Reset", and the dialog's accept and close buttons, whose
// captions the dialog gives. Handlers take the control that caused them.
#include "design/ParamRules.h"
#include "widgets/ParamControls.h"

class QDialog;
class QLineEdit;
class QPushButton;

class TOffsetControls {
public:
    virtual ~TOffsetControls() = default;

    void edOfsXChange(QObject* Sender = nullptr);
    void edOfsYChange(QObject* Sender = nullptr);
    void btnOffsetResetClick(QObject* Sender = nullptr);

    int OffsetX() const { return offsetX_; }
    int OffsetY() const { return offsetY_; }

    QLineEdit* edOfsX = nullptr;
    QLineEdit* edOfsY = nullptr;
    QPushButton* btnOffsetReset = nullptr;
    QPushButton* btnOffsetOk = nullptr;
    QPushButton* btnOffsetCancel = nullptr;

protected:
    TOffsetControls(QDialog* form, const char* okCaption, const char* cancelCaption);

    // Shows the offsets in the edits; each text runs its handler.
    void ShowValues(int offsetX, int offsetY);
    // "No data" when one of the edits is empty; true then.
    bool ReportEmptyValues();

    int offsetX_ = 0;
    int offsetY_ = 0;

private:
    QDialog* form_;
    void EditChange(QLineEdit* edit, int& value);
};
