#pragma once
// The data-creation settings dialog ("Create"): the machine's 24 settings,
// read at once with "RCR", each change sent at once with an "FC" frame, all of
// them with " Default set". Opened modally by the remote console, which owns
// the setting cells and binds them here.
#include "interfaces/MachineCommands.h"
#include "interfaces/SetupServices.h"
#include "machine/CreateSettings.h"
#include "platform/WaitCursor.h"

#include <QDialog>
#include <array>
#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class TUpDown;

class TCreateNetwork;

// What the dialog needs of the console besides the link.
class TCreateHost : public TMachineCommands {
public:
    virtual void ShowCapModeIndicator(std::uint8_t capFrame, std::uint8_t wideCap) = 0;
    virtual void ShowConvertCapIndicator(std::uint8_t on) = 0;
    // The network program's ways (null: the serial or USB link's).
    virtual TCreateNetwork* Network() { return nullptr; }
};

// The boxes the network program shows in its own windows.
enum class TCreateBox { NoData, DataNotExist, MissingReply, Sure };

// How the dialog behaves for a machine on the network: it asks for the
// settings itself and waits 3 s for them, polls the machine before each change
// (a busy machine refuses everything; one in its menu refuses the Set buttons,
// the radio groups, the Default set and the boxes of settings 1 and 2), sends
// without a result to wait for, keeps the console's cells at the machine's
// last reply and stays open after every refusal.
class TCreateNetwork {
public:
    virtual ~TCreateNetwork() = default;
    // The "RCR" request to the machine.
    virtual void RequestSettings() = 0;
    // The model code of the machine's last information reply.
    virtual int MachineModel() = 0;
    // The state poll with its report; true when the change may go out (the
    // machine is then marked busy when menuRefuses). The dialog may be gone
    // when it returns (the machine went meanwhile).
    virtual bool PollBeforeChange(QWidget& dialog, bool menuRefuses) = 0;
    // Shows a box; for Sure, true when the operator answered Yes.
    virtual bool ShowBox(QWidget& dialog, TCreateBox box) = 0;
};

class TfrmCreate : public QDialog, public TCreateServices {
    Q_OBJECT
public:
    TfrmCreate(TCreateHost& host, QWidget* owner);
    ~TfrmCreate() override;

    void BindSettingGroup1(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3, std::uint8_t* c4,
                           std::uint8_t* c5, std::uint8_t* c6) override;
    void BindSettingGroup2(std::uint8_t* c1, std::uint8_t* c2) override;
    void BindSettingGroup3(std::uint8_t* c1, std::uint8_t* c2) override;
    void BindSettingGroup4(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3, std::uint8_t* c4) override;
    void BindSettingGroup5(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) override;
    void BindSettingGroup6(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) override;
    void BindSettingGroup7(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3, std::uint8_t* c4) override;

    void OnCreateSettingsReply(const TReplyFrame& frame) override;
    void StoreSettings(const createsettings::TSettingBytes& bytes);
    void ShowSettings();

    std::uint8_t CapFrame() const { return capFrame_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A track bar, its edit, up-down and Set button.
    struct TValueGroup {
        const createsettings::TCreateSetting* setting = nullptr;
        QSlider* trackBar = nullptr;
        QLineEdit* edit = nullptr;
        TUpDown* upDown = nullptr;
        QPushButton* setButton = nullptr;
        bool tenths = false;       // the edit shows the value x 0.1
        bool recordsFocus = true;  // the restore value follows the focus
        int current = 0;
        int restore = 0;
    };
    // A radio group and its state.
    struct TChoiceGroup {
        const createsettings::TCreateSetting* setting = nullptr;
        QButtonGroup* group = nullptr;
        int lastSent = -1;   // value of the last successful send; -1 none yet
        int shown = -1;      // the item shown before a click, network only
        bool retry = false;
        bool defaultMark = false;
    };
    enum class TSendOutcome { Skipped, Closed, Sent, Interrupted, UsbNotReady };
    class TDisabledWhileSending {
    public:
        explicit TDisabledWhileSending(TfrmCreate& form);
        ~TDisabledWhileSending();
        TDisabledWhileSending(const TDisabledWhileSending&) = delete;
        TDisabledWhileSending& operator=(const TDisabledWhileSending&) = delete;

    private:
        TfrmCreate& form_;
    };

    void BuildControls();
    std::uint8_t& Cell(std::size_t byte);
    void CheckBoxPressed(QCheckBox* box, const createsettings::TCreateSetting& setting);
    void TrackBarChange(TValueGroup& group);
    void EditChange(TValueGroup& group);
    void UpDownClick(TValueGroup& group, bool up);
    void SetClick(TValueGroup& group);
    void ChoiceClick(TChoiceGroup& choice, int item);
    int ChoiceValue(const TChoiceGroup& choice, int item) const;
    int ChoiceItem(const TChoiceGroup& choice, int value) const;
    void SelectChoice(TChoiceGroup& choice, int item);
    TSendOutcome SendOneSetting(const createsettings::TCreateSetting& setting, int value, const QLineEdit* setEdit,
                                bool quiet, const std::function<void(int)>& beforeFrame = {});
    // The network's order: poll first, then the checks; Sent or Skipped.
    TSendOutcome SendOverNetwork(const createsettings::TCreateSetting& setting, int value,
                                 const QLineEdit* setEdit, bool menuRefuses,
                                 const std::function<void(int)>& beforeFrame);
    void DefaultSetOverNetwork();
    void ApplyDefaultFrame(const std::array<std::uint8_t, createsettings::kDefaultFrameSize>& frame);
    // The state poll; true (after its box, the dialog closing) when the machine
    // cannot take a setting, and true when the machine went with the dialog.
    bool RefusedByPoll();
    void btnCreateDefaultClick();
    void btnCreateCloseClick();
    void tmRemoteCreateTimer();
    void tmSendWaitTimer();
    void EnableByModel();
    void Busy(bool on);
    void FormCreate();

    TCreateHost& host_;
    TCreateNetwork* network_ = nullptr;
    std::uint8_t settingsShown_ = 0; // network: handlers wait until the settings are shown
    std::array<std::uint8_t*, createsettings::kSettingBytes> cells_{};
    createsettings::TSettingBytes ownCells_{};
    std::uint8_t applyingReply_ = 0;
    std::uint8_t replyShown_ = 0;
    std::uint8_t capFrame_ = 0;
    int modelCode_ = 0;
    int busyDepth_ = 0;
    platform::WaitCursor busyCursor_{false};

    std::array<QCheckBox*, createsettings::kSettingCount + 1> boxes_{}; // by setting number
    std::array<TValueGroup, 4> values_{};                                 // settings 9, 5, 13, 19
    TChoiceGroup dataFormat_;
    TChoiceGroup traceType_;
    QPushButton* btnCreateDefault = nullptr;
    QPushButton* btnCreateClose = nullptr;
    QTimer* tmRemoteCreate = nullptr;
    QTimer* tmSendWait = nullptr;
};
