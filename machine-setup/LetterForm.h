#pragma once
// The lettering dialog ("Letter"): a short text the machine embroiders in one
// of its letter styles and sizes within a width limit. Opened modally by the
// remote console.
#include "interfaces/MachineCommands.h"

#include <QDialog>
#include <string>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QSlider;
class TUpDown;

class TfrmMojinui : public QDialog {
    Q_OBJECT
public:
    TfrmMojinui(TMachineCommands& host, QWidget* owner);

    static bool LetterFitsArea(std::size_t count, int style, int size, int limit);

    int AreaLimit() const { return areaLimit_; }
    bool Sent() const { return sent_; }

private:
    void FormCreate();
    void edInputLetterChange();
    void edLimitWidthChange();
    void udLimitWidthClick();
    void tbLimitWidthChange();
    void btnLetterOkClick();
    void btnLetterCloseClick();
    // The state poll; true (after its box, the dialog closing) when the machine cannot take the text.
    bool RefusedByPoll();
    void ShowInformation(const std::string& text);

    TMachineCommands& host_;
    int fontStyle_ = 0;
    int fontSize_ = 1;
    int areaLimit_ = 180;
    int limitValue_ = 180; // the last number accepted from the limit edit
    bool sent_ = false;
    bool updatingLimit_ = false;

    QLineEdit* edInputLetter = nullptr;
    QButtonGroup* rgFontSelect = nullptr;
    QButtonGroup* rgFontSize = nullptr;
    QLineEdit* edLimitWidth = nullptr;
    TUpDown* udLimitWidth = nullptr;
    QSlider* tbLimitWidth = nullptr;
    QPushButton* btnLetterOk = nullptr;
    QPushButton* btnLetterClose = nullptr;
};
