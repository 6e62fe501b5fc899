#pragma once
// The "Repeat" dialog: how many pieces of a design are sewn in X and in Y,
// the space between them and which axis comes first, kept in the design's
// information header. OK stores the values, marks the design changed, writes
// its information file while that file is in use and sets the repeat indicator.
#include "widgets/RepeatControls.h"

#include <QDialog>
#include <cstdint>

class QPushButton;

class TRepeatForm : public QDialog, public TRepeatControls {
    Q_OBJECT
public:
    explicit TRepeatForm(QWidget* owner = nullptr);

    // Keeps the three references (owned by the design window) and fills the
    // controls from the header.
    void BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag, std::int32_t* repeatIndicator);
    void SetInfoFile(const InfoFileTarget& target) { infoFile_ = target; }
    void SetIndicatorPanel(IndicatorPanel panel) { indicatorPanel_ = std::move(panel); }

    // Sets the design's repeat flag and the indicator panel from the values.
    void UpdateRepeatIndicator(int priority, int piecesX, int piecesY, int piecesTotal, int spaceX,
                               int spaceY);

    void btnRepeatOkClick(QObject* Sender = nullptr);
    void btnRepeatCancelClick(QObject* Sender = nullptr);
    void reject() override;

    QPushButton* btnPieceReset = nullptr;
    QPushButton* Button3 = nullptr; // space "Default"
    QPushButton* Button1 = nullptr; // priority "Default"
    QPushButton* btnRepeatOk = nullptr;
    QPushButton* btnRepeatCancel = nullptr;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    DesignInfoHeader* header_ = nullptr;
    std::uint8_t* editFlag_ = nullptr;
    std::int32_t* repeatIndicator_ = nullptr;
    InfoFileTarget infoFile_;
    IndicatorPanel indicatorPanel_;
};
