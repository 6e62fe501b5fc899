#pragma once
// The "Needle selection" dialog: the needle, stop, borer and speed change of
// every colour stop of a design, and the thread colour of every needle. It
// edits the design window's working lists and copies them back on OK; the
// palette's "Return" stores the needle colours and recolours the design at once.
#include "design/NeedleRules.h"
#include "widgets/NeedleControls.h"
#include "widgets/ParamControls.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPainter;
class QPushButton;
class QRadioButton;
class QRect;
class QToolButton;
class QWidget;

// What the dialog is bound to; everything is owned by the design window.
struct NeedleDesignRefs {
    StitchList* stitches = nullptr;
    ColorBlockList* blocks = nullptr;
    NeedleColorTable* colorTable = nullptr;
    DesignInfoHeader* header = nullptr;
    int stopCount = 0;
    ColorBlockList* workBlocks = nullptr;
    StitchList* workStitches = nullptr;
    std::uint8_t* editFlag = nullptr;
    std::int32_t* needleIndicator = nullptr;
};

class TViewForm;
// The design window's objects the needle and frame-out dialogs are bound to.
NeedleDesignRefs NeedleRefsOf(TViewForm& view);

class TneedleForm : public QDialog {
    Q_OBJECT
public:
    // needleCount: the machine's needles (Options dialog); borer: the borer setting.
    TneedleForm(QWidget* owner, int needleCount, bool borer);

    void BindDesign(const NeedleDesignRefs& refs);
    void SetInfoFile(const InfoFileTarget& target) { infoFile_ = target; }
    void SetIndicatorPanel(IndicatorPanel panel) { indicatorPanel_ = std::move(panel); }
    // Repaints the active design window (after "Return").
    void SetRepaintDesign(std::function<void()> repaint) { repaintDesign_ = std::move(repaint); }

    void UpdateNeedleIndicator();
    // Needle 16's panel takes a press as the other fifteen do, with the
    // colour NDLCOL/NdlCol16 gives it (the network program's dialog).
    void SetNeedle16(bool selectable);

    void LayoutNeedlePanels(int needleCount);
    void LoadNeedleColors();
    void StoreNeedleColors();
    void CopyDesignToWorkLists();
    void ApplyWorkLists();
    void ResetWorkLists();
    void PickPaletteColor(int needle, int x, int y);
    void SetNeedleColorEntry(int needle);
    void SetStopNeedle(std::uint8_t byte0);
    void SetStopSpeed(std::uint8_t byte1);

    // Handlers.
    void pnlThreadMouseDown(int needle);
    void pnlThreadMouseUp(int needle);
    void lbColorChangeMouseDown() { listTouched_ = true; }
    void lbColorChangeClick();
    void cbStopSetMouseDown() { stopMouseDown_ = true; }
    void cbBorerSetMouseDown() { borerMouseDown_ = true; }
    void cbStopSetClick();
    void cbBorerSetClick();
    void rgpSpeedChangeClick();
    void btnNeedleResetClick();
    void spdbtnColorSettingClick();
    void btnColorOkClick();
    void btnNeedleOkClick();
    void btnNeedleCancelClick();
    void reject() override;

    // Drawing of the palette and of one list item.
    void pbxColorPalettePaint(QPainter& painter);
    void lbColorChangeDrawItem(QPainter& painter, const QRect& rect, int index);

    int CurrentNeedle() const { return currentNeedle_; }
    int NeedleColor(int needle) const { return needlerules::ColorOfNeedle(colors_, needle); }
    bool PaletteMode() const { return paletteMode_; }
    const needlerules::WorkNeedleTable& WorkNeedleTable() const { return workTable_; }
    // The working block of the current stop; null when there is none.
    ColorBlock* CurrentBlock() const;

    QFrame* ThreadPanel = nullptr;
    std::array<QLabel*, needlerules::kNeedlePanels> pnlThread{};
    std::array<QLabel*, needlerules::kNeedlePanels> lbl{};
    QToolButton* spdbtnColorSetting = nullptr;
    QPushButton* btnColorOk = nullptr;
    QFrame* bvlColorPalette = nullptr;
    QWidget* pbxColorPalette = nullptr;
    QListWidget* lbColorChange = nullptr;
    QCheckBox* cbStopSet = nullptr;
    QCheckBox* cbBorerSet = nullptr;
    QGroupBox* rgpSpeedChange = nullptr;
    std::array<QRadioButton*, needlerules::kSpeedChoices> rbSpeed{};
    QPushButton* btnNeedleReset = nullptr;
    QPushButton* btnNeedleOk = nullptr;
    QPushButton* btnNeedleCancel = nullptr;
    QFrame* bvlNeedle = nullptr;
    QFrame* bvlStopBorer = nullptr;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    needlerules::WorkLists Work();
    void ShowStop(const ColorBlock& block);
    void ShowFirstStopUntilTouched();
    void SetNeedleMode(bool needleMode);
    void FillPanel(int needle, int paletteIndex);
    int SelectableNeedles() const;
    void LoadNeedle16Color();

    std::unique_ptr<TNeedleFace> face_;
    TNeedleStrip* strip_ = nullptr;
    QButtonGroup* speedGroup_ = nullptr;
    NeedleDesignRefs refs_;
    InfoFileTarget infoFile_;
    IndicatorPanel indicatorPanel_;
    std::function<void()> repaintDesign_;
    bool borer_ = false;
    bool needle16_ = false;

    int currentNeedle_ = 1;
    needlerules::NeedleColors colors_{};
    needlerules::WorkNeedleTable workTable_{};
    bool paletteMode_ = false;
    bool listTouched_ = false;
    bool stopMouseDown_ = false;
    bool borerMouseDown_ = false;
    // Stand-ins for the working lists while the dialog is not bound.
    ColorBlockList spareBlocks_;
    StitchList spareStitches_;
};
