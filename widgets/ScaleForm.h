#pragma once
// The "Adjust" dialog: scale in X and Y, rotation angle, width change and
// conversion of one design, kept in its information header. OK stores the
// values in the header, marks the design changed, writes its information
// file while that file is in use and sets the adjust indicator.
#include "widgets/AdjustControls.h"

#include <QDialog>
#include <cstdint>

class QPushButton;

class TScaleForm : public QDialog, public TAdjustControls {
    Q_OBJECT
public:
    explicit TScaleForm(QWidget* owner = nullptr);

    // Keeps the three references (owned by the design window) and fills the
    // controls from the header.
    void BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag, std::int32_t* adjustIndicator);
    // The design's information file and the read switch OK follows.
    void SetInfoFile(const InfoFileTarget& target) { infoFile_ = target; }
    // The main window's adjust indicator panel.
    void SetIndicatorPanel(IndicatorPanel panel) { indicatorPanel_ = std::move(panel); }

    // Sets the design's adjust flag and the indicator panel from the values.
    void UpdateAdjustIndicator(int scaleX, int scaleY, int angle, int width, int conversion);

    void btnAdjustOKClick(QObject* Sender = nullptr);
    void btnAdjustCancelClick(QObject* Sender = nullptr);
    void reject() override;

    QPushButton* btnAdjustOK = nullptr;
    QPushButton* btnAdjustCancel = nullptr;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    DesignInfoHeader* header_ = nullptr;
    std::uint8_t* editFlag_ = nullptr;
    std::int32_t* adjustIndicator_ = nullptr;
    InfoFileTarget infoFile_;
    IndicatorPanel indicatorPanel_;
};
