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

// The boxes the network program shows in its own windows.
enum class TLetterBox { MachineBusy, InputLetter, AreaOver };

// How the dialog behaves for a machine on the network: Set refuses only a
// busy machine and stays open after every box, the frame goes out as the
// whole zero-padded 44-byte buffer, and Close after a Set sends "RI" without
// waiting for the machine.
class TLetterNetwork {
public:
    virtual ~TLetterNetwork() = default;
    // The state poll; true when the machine is busy. The dialog may be gone
    // when it returns (the machine went meanwhile).
    virtual bool MachineBusy(QWidget& dialog) = 0;
    virtual void ShowBox(QWidget& dialog, TLetterBox box) = 0;
};

class TfrmMojinui : public QDialog {
    Q_OBJECT
public:
    // network: the network program's ways; null for the serial or USB link.
    TfrmMojinui(TMachineCommands& host, QWidget* owner, TLetterNetwork* network = nullptr);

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
    // The state poll; true (after its box, the dialog closing) when the machine
    // cannot take the text, and true when the machine went with the dialog.
    bool RefusedByPoll();
    void ShowInformation(const std::string& text);

    void SetOverNetwork();

    TMachineCommands& host_;
    TLetterNetwork* network_ = nullptr;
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
