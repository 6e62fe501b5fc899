#pragma once
// The "FRMOUT" dialog: the position the frame moves out to (-999.9 to 999.9
// mm in X and Y, or one of three presets) and the colour stops at which it
// does. It edits the design window's working lists; OK copies the stops'
// marks into the design and, while the information file is in use, stores
// the position and writes the file.
#include "widgets/NeedleForm.h"

class QLineEdit;
class TFrameOutPosition;

class TfrmFrmout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFrmout(QWidget* owner = nullptr);

    // The same references as the needle dialog; editFlag and the byte
    // indicator are the design window's.
    void BindDesign(const NeedleDesignRefs& refs, std::uint8_t* frameOutIndicator);
    void SetInfoFile(const InfoFileTarget& target) { infoFile_ = target; }
    void SetIndicatorPanel(IndicatorPanel panel) { indicatorPanel_ = std::move(panel); }

    void UpdateFrmoutIndicator();
    void LoadNeedleColors();
    void CopyDesignToWorkLists();
    void ApplyWorkLists();

    // Handlers.
    void edFrmoutXChange();
    void edFrmoutYChange();
    void edFrmoutKeyPress();
    void rbPresetClick(frmoutrules::Preset preset);
    void btnSendFrmoutClick();
    void lbFrmoutMouseDown() { listTouched_ = true; }
    void lbFrmoutClick();
    void cbFrmoutSetMouseDown() { boxMouseDown_ = true; }
    void cbFrmoutSetClick();
    void btnFrmoutOkClick();
    void btnFrmoutCancelClick();
    void reject() override;

    void lbFrmoutDrawItem(QPainter& painter, const QRect& rect, int index);

    int FrameOutX() const;
    int FrameOutY() const;
    frmoutrules::Preset CheckedPreset() const;
    // The picture of a preset is drawn opaque.
    bool Highlighted(frmoutrules::Preset preset) const;

    QLineEdit* edFrmoutX = nullptr;
    QLineEdit* edFrmoutY = nullptr;
    QPushButton* btnSendFrmout = nullptr;
    QRadioButton* rbLeft = nullptr;
    QRadioButton* rbFront = nullptr;
    QRadioButton* rbRight = nullptr;
    QLabel* imgLeft = nullptr;
    QLabel* imgFront = nullptr;
    QLabel* imgRight = nullptr;
    QListWidget* lbFrmout = nullptr;
    QCheckBox* cbFrmoutSet = nullptr;
    QPushButton* btnFrmoutOk = nullptr;
    QPushButton* btnFrmoutCancel = nullptr;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    void FormShow();
    ColorBlock* SelectedBlock() const;
    needlerules::WorkLists Work();

    TFrameOutPosition* position_ = nullptr;
    QButtonGroup* presetGroup_ = nullptr;
    NeedleDesignRefs refs_;
    std::uint8_t* frameOutIndicator_ = nullptr;
    InfoFileTarget infoFile_;
    IndicatorPanel indicatorPanel_;
    needlerules::WorkNeedleTable workTable_{};
    bool listTouched_ = false;
    bool boxMouseDown_ = false;
    ColorBlockList spareBlocks_;
    StitchList spareStitches_;
};
