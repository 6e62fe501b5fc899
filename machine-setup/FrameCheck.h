#pragma once
// The frame check window: the open design drawn as it will be sewn with the
// outline of a chosen hoop over it, placed where the machine reports the
// frame; the outline can be moved on the screen and the move sent to the
// machine, followed by the design.
#include "interfaces/FrameCheckHost.h"
#include "machine-setup/FrameGeometry.h"

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <array>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;

class TFrameCheck : public QDialog, public TFrameCheckServices {
    Q_OBJECT
public:
    // Timer intervals (program milliseconds).
    static constexpr int kShowCheckMs = 1500;
    static constexpr int kPositionCheckMs = 500;
    static constexpr int kMoveCheckMs = 900;
    static constexpr int kJogMs = 100;
    static constexpr int kPositionReplyPauseMs = 500;

    enum JogDirection : int { kJogNone = 0, kJogRight = 1, kJogLeft = 2, kJogUp = 3, kJogDown = 4 };

    // Creates the window (not shown) and runs FormCreate.
    TFrameCheck(TFrameCheckHost& host, QWidget* owner);
    ~TFrameCheck() override;

    // What the program entry hands to the main window.
    static TFrameCheckFactory Factory();

    // TFrameCheckServices.
    QDialog& Form() override { return *this; }
    TUserFrameTable& NewUserFrames() override;
    void SetDesign(const DesignInfoHeader* designHeader, std::unique_ptr<QImage> designBitmap,
                   std::unique_ptr<QImage> frameBitmap, TUserFrameTable& userFrames, std::uint8_t capFrame,
                   std::uint8_t convertCap, std::uint8_t wideCap) override;
    void OnFramePositionReply(const TReplyFrame& frame) override;
    void OnCapModeReply(const TReplyFrame& frame) override;

    // Handlers.
    void FormCreate();
    void FormShow();
    // A click on any list (and the redraw after the frame position came).
    void ListClick(FrameList list);
    void UserShow();
    void bbtnEntryClick();
    void RequestFramePosition();
    void StartJog(JogDirection direction);
    void StopJog();
    void tmFrmChkTimer();
    void btnFrameToCeneterClick();
    void btnSendMovingDataClick();
    void tmFrameCheckTimer();
    void LimitFrameLists();
    void EnableMoveControls();
    void DisableMoveControls();

    // State the machine commands read.
    const FramePosition& Position() const { return position_; }
    const DesignBox& Box() const { return designBox_; }
    int CapOffset() const { return capOffset_; }
    FrameList ChosenFrameList() const { return chosen_; }

protected:
    void showEvent(QShowEvent* event) override;

public:
    // Every closing path stops the timers and frees the pictures.
    void done(int result) override;

private:
    void CreateControls();
    QListWidget* List(FrameList list) const { return lists_[static_cast<std::size_t>(list)]; }
    void LoadFrameCheckDesign(const std::string& path);
    void DrawDesign();
    void DrawHoop(FrameList list);
    void DrawCap();
    void DrawUser();
    void KeepOutlineAndCompose();
    void ComposeAtOffset();
    void ShowMoveValues();
    // The state poll before a command: true when it refused the command (its
    // report shown and the window closed) or the machine went with the window.
    bool RefusedByPoll();
    void ArmCheckTimer(int programMs);
    void SetMoveControls(bool on);
    void EnableMoveButtons(bool on);

    TFrameCheckHost& host_;

    // Controls.
    QLabel* ImageDisp_ = nullptr;
    QTabWidget* pCtrlFrm_ = nullptr;
    std::array<QListWidget*, 6> lists_{};
    QPushButton* bbtnEntry_ = nullptr;
    QLineEdit* edMovingXValue_ = nullptr;
    QLineEdit* edMovingYValue_ = nullptr;
    QPushButton* btnSendMovingData_ = nullptr;
    QToolButton* moveUp_ = nullptr;
    QToolButton* moveRight_ = nullptr;
    QToolButton* moveLeft_ = nullptr;
    QToolButton* moveDown_ = nullptr;
    QPushButton* btnFrameToCeneter_ = nullptr;
    QPushButton* btnFrameCheckClose_ = nullptr;
    QTimer tmFrmChk_;
    QTimer tmFrameCheck_;
    int userPage_ = -1;

    // Pictures: imgFrmChk (the design is drawn here, and the jog's scratch),
    // ImageFrm (the outline is drawn here), and the two private copies.
    QImage imgFrmChk_;
    QImage ImageFrm_;
    std::unique_ptr<QImage> designBitmap_;
    std::unique_ptr<QImage> outlineBitmap_;

    // Design.
    const DesignInfoHeader* header_ = nullptr;
    StitchList stitches_;
    FrameScale scale_;
    int pictureCentre_ = 0;
    DesignBox designBox_;
    bool convertCap_ = false;
    bool wideCap_ = false;
    std::unique_ptr<TUserFrameTable> userFrames_;

    // Frame and moves.
    FramePosition position_;
    bool positionKnown_ = false;
    FrameList chosen_ = kListTSquare;
    PixelPoint outlineOffset_;
    PixelPoint moveValue_;
    int capOffset_ = 0;
    bool moveControls_ = false;

    // Machine exchange.
    bool modelCheckPending_ = false;
    bool replyWait_ = false;
    bool moveSent_ = false;
    JogDirection jog_ = kJogNone;
};
