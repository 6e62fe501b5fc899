#pragma once
// The remote "Needle" dialog: the needle table the machine holds for its
// current design, one entry per colour stop, edited as the design's needle
// selection edits a design (needle, Stop, Borer, speed change) and sent back
// whole with one set frame. The thread colour of each needle lives only on
// the PC (NDLCOL).
#include "interfaces/ReplyTargets.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteStopDialog.h"
#include "widgets/NeedleControls.h"

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPainter;
class QPushButton;
class QRadioButton;
class QToolButton;

class TfrmNdl : public TRemoteStopDialog, public TRemoteNeedleReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 1000;
    static constexpr int kSendWaitMs = 1300;

    // For the machine `host` reaches, owned by `owner`: `needleCount` gives the
    // machine's needle count when the lists are bound; `borer` whether the
    // borer box can be used.
    TfrmNdl(TRemoteDialogHost& host, QWidget* owner, std::function<int()> needleCount, bool borer);

    // The console's stop list, the needle edit list and the needle colour
    // table; lays out the needle panels and loads the needle colours.
    void BindStopList(TDblList<NeedleEntry>& stopList, TDblList<NeedleEntry>& editList,
                      NeedleColorTable& colors);
    void OnNeedleReply(const TReplyFrame& frame) override;

    int QueryNeedleCount();
    void LayoutNeedlePanels(int needleCount);
    void LoadNeedleColors();
    // The stop list becomes a copy of the first stop-count entries of the edit list.
    void CommitNeedleList();
    void ZeroNeedleList();
    void PickPaletteColor(int needle, int x, int y);
    void StoreNeedleColors();

    // Handlers; those the network program shares take the sender.
    void lbColorChangeClick(QObject* sender);
    void pnlThreadMouseDown(QObject* sender);
    void pnlThreadMouseUp(QObject* sender);
    void cbStopSetClick(QObject* sender);
    void cbBorerSetClick(QObject* sender);
    void rgpSpeedChangeClick(QObject* sender);
    void btnRemoteNeedleResetClick();
    void spdbtnRemoteNeedleColorClick();
    void btnRemoteNeedleColorOkClick();
    void btnRemoteNeedleOkClick();
    void btnRemoteNeedleCancelClick();
    void lbColorChangeDrawItem(QPainter& painter, const QRect& rect, int index);

    int StopCount() const { return stopCount_; }
    int CurrentNeedle() const { return currentNeedle_; }
    bool PaletteMode() const { return paletteMode_; }
    int NeedleColor(int needle) const { return needlerules::ColorOfNeedle(colors_, needle); }

    std::array<QLabel*, needlerules::kNeedlePanels> pnlThread{};
    std::array<QLabel*, needlerules::kNeedlePanels> lbl{};
    QToolButton* spdbtnRemoteNeedleColor = nullptr;
    QPushButton* btnRemoteNeedleColorOk = nullptr;
    QFrame* bvlColorPalette = nullptr;
    QWidget* pbxColorPalette = nullptr;
    QFrame* bvlRemoteNeedleSep = nullptr;
    QFrame* bvlRemoteNeedleStop = nullptr;
    QListWidget* lbColorChange = nullptr;
    QCheckBox* cbStopSet = nullptr;
    QCheckBox* cbBorerSet = nullptr;
    QGroupBox* rgpSpeedChange = nullptr;
    std::array<QRadioButton*, needlerules::kSpeedChoices> rbSpeed{};
    QPushButton* btnRemoteNeedleReset = nullptr;
    QPushButton* btnRemoteNeedleOk = nullptr;
    QPushButton* btnRemoteNeedleCancel = nullptr;

private:
    NeedleEntry* CurrentEntry() const;
    void ToggleNeedleBit(bool& mouseDown, const QCheckBox* box, std::uint8_t bit);
    void ShowEntry(const NeedleEntry& entry);
    void FillList();
    void SetNeedleMode(bool needleMode);
    void RepaintList();
    int NeedleOfPanel(QObject* sender) const;

    std::function<int()> needleCount_;
    std::unique_ptr<TNeedleFace> face_;
    TNeedleStrip* strip_ = nullptr;
    TSpeedChoice speed_;
    TDblList<NeedleEntry>* stopList_ = nullptr;
    TDblList<NeedleEntry>* editList_ = nullptr;
    NeedleColorTable* colorTable_ = nullptr;
    // Stand-ins while the dialog is not bound.
    TDblList<NeedleEntry> spareStops_;
    TDblList<NeedleEntry> spareEdits_;
    NeedleColorTable spareColors_;

    int stopCount_ = 0;
    int currentNeedle_ = 1;
    needlerules::NeedleColors colors_{};
    bool paletteMode_ = false;
    bool stopMouseDown_ = false;
    bool borerMouseDown_ = false;
    bool borer_ = false;
};
