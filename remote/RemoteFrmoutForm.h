#pragma once
// The remote "FRMOUT" dialog: the frame-out position and the colour stops of
// the machine's current design at which the frame moves out, read from the
// machine, edited as the design's frame-out dialog edits a design, and sent
// back together in one set frame.
#include "interfaces/ReplyTargets.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteStopDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPainter;
class QPushButton;
class QRadioButton;
class TFrameOutPosition;

class TfrmoutForm : public TRemoteStopDialog, public TRemoteFrameOutReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 3000;
    static constexpr int kSendWaitMs = 1000;

    // For the machine `host` reaches, owned by `owner`.
    TfrmoutForm(TRemoteDialogHost& host, QWidget* owner);

    // The console's stop list and needle colour record; loads the needle colours.
    void SetStopData(TDblList<NeedleEntry>& stopList, NeedleColorTable& colors);
    void OnFrameOutReply(const TReplyFrame& frame) override;
    // The stop list takes the reply's 125 entries.
    void FillStopList(const TReplyFrame& frame);

    // Handlers; those the network program shares take the sender.
    void edFrmoutChange(QObject* sender);
    void edFrmoutKeyPress(QObject* sender);
    void rbPresetClick(QObject* sender);
    void btnOffsetResetClick();
    void lbFrmoutClick(QObject* sender);
    void cbFrmoutClick(QObject* sender);
    void btnFrmoutOkClick();
    void btnFrmoutCancelClick();
    void lbFrmoutDrawItem(QPainter& painter, const QRect& rect, int index);

    int FrameOutX() const;
    int FrameOutY() const;
    int StopCount() const { return stopCount_; }
    const TFrameOutPosition& Position() const { return *position_; }

    QLineEdit* edFrmoutX = nullptr;
    QLineEdit* edFrmoutY = nullptr;
    QPushButton* btnOffsetReset = nullptr;
    QRadioButton* rbLeft = nullptr;
    QRadioButton* rbFront = nullptr;
    QRadioButton* rbRight = nullptr;
    QListWidget* lbFrmout = nullptr;
    QCheckBox* cbFrmout = nullptr;
    QPushButton* btnFrmoutOk = nullptr;
    QPushButton* btnFrmoutCancel = nullptr;

protected:
    // Without a reply the position cannot be edited.
    void OnMissingReply() override;

private:
    // The position: off without a reply, on again with a late one.
    void EnablePositionControls(bool enable);
    NeedleEntry* SelectedEntry() const;

    TFrameOutPosition* position_ = nullptr;
    TDblList<NeedleEntry>* stopList_ = nullptr;
    NeedleColorTable* colorTable_ = nullptr;
    TDblList<NeedleEntry> spareStops_;
    NeedleColorTable spareColors_;
    int stopCount_ = 0;
    bool dataReceived_ = false;
    bool boxMouseDown_ = false;
};
