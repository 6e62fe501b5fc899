#pragma once
// The "Offset" dialog: the shift of a design in X and Y (-999.9 to 999.9 mm),
// kept in its information header. OK marks the design changed and, while the
// information file is in use, stores the offsets and writes the file; the
// offset indicator follows the header.
#include "widgets/OffsetControls.h"

#include <QDialog>
#include <cstdint>

class TfrmOffset : public QDialog, public TOffsetControls {
    Q_OBJECT
public:
    explicit TfrmOffset(QWidget* owner = nullptr);

    // Keeps the three references (owned by the design window) and fills the
    // edits from the header.
    void BindDesign(DesignInfoHeader* header, std::uint8_t* offsetIndicator, std::uint8_t* editFlag);
    void SetInfoFile(const InfoFileTarget& target) { infoFile_ = target; }
    void SetIndicatorPanel(IndicatorPanel panel) { indicatorPanel_ = std::move(panel); }

    // Sets the design's offset flag and the indicator panel from the offsets.
    void UpdateOffsetIndicator(int offsetX, int offsetY);

    void btnOffsetOkClick(QObject* Sender = nullptr);
    void btnOffsetCancelClick(QObject* Sender = nullptr);
    void reject() override;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    DesignInfoHeader* header_ = nullptr;
    std::uint8_t* offsetIndicator_ = nullptr;
    std::uint8_t* editFlag_ = nullptr;
    InfoFileTarget infoFile_;
    IndicatorPanel indicatorPanel_;
};
