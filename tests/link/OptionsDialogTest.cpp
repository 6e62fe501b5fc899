// The Options dialog: what it shows for the stored options, the needle field,
// what OK stores and applies to the main window, the switch between USB and
// the serial methods, and the serial timers around the command.
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "link/ModeSettingForm.h"
#include "link/UsbLinkControl.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The fixture points the COM1 and COM5 port entries at this path, so the serial link the main form
// starts has no real device behind those ports.
constexpr const char* kMissingDevice = "/nonexistent/qimra-test-tty";

template <typename Setting> std::string Stored(const Setting& s) {
    platform::IniSettings settings;
    return settings.ValueExists(s.section, s.name) ? settings.ReadString(s.section, s.name, "") : "<none>";
}

// Empty values are skipped, so an empty string in a case table leaves the key absent after
// ClearSettings and the dialog falls back to its defaults.
void Store(const char* section, const char* name, const std::string& value) {
    if (!value.empty())
        platform::IniSettings().WriteString(section, name, value);
}

// A USB link whose device and start the test decides.
struct FakeUsb : TUsbLinkControl {
    // What DeviceFound reports: the test sets it, a successful StartReceive sets it, and
    // ReleaseDevice clears it.
    bool found = false;
    bool startSucceeds = false;
    int starts = 0;
    int releases = 0;
    bool DeviceFound() const override { return found; }
    // Counts every start and returns startSucceeds; success also marks the device found, while
    // failure leaves found as it was.
    bool StartReceive() override {
        ++starts;
        found = found || startSucceeds;
        return startSucceeds;
    }
    // Counts releases and forgets the device, so DeviceFound is false afterwards.
    void ReleaseDevice() override {
        ++releases;
        found = false;
    }
};

// Each test gets cleared settings, the given communication method stored, and a main form built
// with FormCreate. Every message box is answered with OK and recorded, and the USB link is a
// FakeUsb the test steers.
struct Fixture {
    explicit Fixture(int method = LinkSettings::kCommRs232c) {
        testsupport::ClearSettings();
        platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM1", kMissingDevice);
        platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM5", kMissingDevice);
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::CommMethod, method);
        platform::ClearRecordedMessageBoxes();
        // Answering every box with OK keeps any notice from blocking the test; the record is still
        // kept for the tests to inspect.
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        form = std::make_unique<TMainForm>();
        form->FormCreate();
        platform::ClearRecordedMessageBoxes(); // the USB link's not-ready notice at start
        // The fake replaces the form's USB link only after FormCreate, so start-up ran on the
        // form's own link; the form owns the fake and usb is only a view of it.
        auto fake = std::make_unique<FakeUsb>();
        usb = fake.get();
        form->SetUsbLinkControl(std::move(fake));
    }
    // The form goes first, then both hooks are removed, so no hook outlives this test and catches
    // a dialog in the next one.
    ~Fixture() {
        form.reset();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }
    // Runs the Options command; act drives the dialog and gives its result.
    void RunOptions(std::function<void(TfrmModeSetting&)> act) {
        // The hook notes whether the port watch runs while the dialog is up, lets act drive the
        // dialog, and hands the dialog's result back as the modal result; dynamic_cast throws
        // std::bad_cast if any other dialog comes up.
        platform::SetModalHook([this, act](QDialog& dialog) {
            watchDuringDialog = form->Link().ComWatchTimer().isActive();
            auto& options = dynamic_cast<TfrmModeSetting&>(dialog);
            act(options);
            dialogResult = options.result();
            return dialogResult;
        });
        // Setting3Click is the Options command; the hook is cleared right after so later modal
        // dialogs are not routed through act.
        form->Setting3Click();
        platform::SetModalHook(nullptr);
    }
    std::unique_ptr<TMainForm> form;
    FakeUsb* usb = nullptr;
    // Starts true, so a false value can only come from the hook having run; dialogResult stays -1
    // when the dialog never opened.
    bool watchDuringDialog = true;
    int dialogResult = -1;
};

} // namespace

// Raw strings go into storage and the dialog is read back. For example "PAST", "8", "1", "2" gives
// type item 1, track bar and field 8, borer item 0 and communication item 2.
TEST(OptionsDialog, OpensOnTheStoredOptions) {
    struct Case {
        std::string type, needles, borer, method;
        int typeItem, trackBar;
        const char* field;
        int needleCount, borerItem, commItem;
    };
    const Case cases[] = {
        {"", "", "", "", 0, 15, "15", 15, 1, 0},
        {"PAST", "8", "1", "2", 1, 8, "8", 8, 0, 2},
        // An unknown type selects none; a count out of range is kept as stored.
        {"OTHER", "20", "0", "1", -1, 15, "20", 20, 1, 1},
        {"TWOWAY", "3", "", "0", 0, 6, "3", 3, 1, 0},
    };
    for (const Case& c : cases) {
        testsupport::ClearSettings();
        Store("MACHINESETTING", "MachineType", c.type);
        Store("NDLSPEC", "NdlNumber", c.needles);
        Store("BORER", "BorerType", c.borer);
        Store("METHODCOMM", "CommMethod", c.method);
        TfrmModeSetting dialog(nullptr);
        SCOPED_TRACE(c.type + "/" + c.needles);
        EXPECT_EQ(dialog.TypeItemIndex(), c.typeItem);
        // The track bar holds the count inside its range, so a stored 3 shows as 6 and a stored 20
        // as 15, while the field and NeedleCount keep the stored number.
        EXPECT_EQ(dialog.tbNeedleType->value(), c.trackBar);
        EXPECT_EQ(dialog.edNeedleType->text().toStdString(), c.field);
        EXPECT_EQ(dialog.NeedleCount(), c.needleCount);
        // Called with no dialog, the count comes straight from storage and must agree with what
        // the dialog shows.
        EXPECT_EQ(TfrmModeSetting::ReadNeedleCount(nullptr), c.needleCount);
        EXPECT_EQ(dialog.BorerItemIndex(), c.borerItem);
        EXPECT_EQ(dialog.CommunicationItemIndex(), c.commItem);
        // The USB COM number box is enabled only when communication item 2 is chosen.
        EXPECT_EQ(dialog.UsbComBox->isEnabled(), c.commItem == 2);
    }
}

// The form reads the count and the method from storage at query time, so values written after
// FormCreate show up, and the link takes on the same method.
TEST(OptionsDialog, ANeedleCountQueryGivesTheMainWindowTheStoredMethod) {
    Fixture f;
    LinkSettings::Write(LinkSettings::NdlNumber, 12);
    LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommUsbCom);
    EXPECT_EQ(f.form->NeedleCount(), 12);
    EXPECT_EQ(f.form->GetCommMethod(), LinkSettings::kCommUsbCom);
    EXPECT_EQ(f.form->Link().CommMethod(), LinkSettings::kCommUsbCom);
}

// Text typed into the field is clamped to the track bar's range: "3" becomes "6", "20" becomes
// "15" and "06" becomes "6". Empty text, a sign, letters or a non-ASCII digit all reset the field
// to "15".
TEST(OptionsDialog, NeedleFieldTakesDigitsAndTheTrackBarClampsThem) {
    testsupport::ClearSettings();
    struct Case {
        QString typed;
        const char* field;
    };
    const Case cases[] = {{"3", "6"},  {"20", "15"}, {"8", "8"},
                          {"06", "6"}, {"", "15"},   {"-", "15"},
                          {"x", "15"}, {"1a", "15"}, {QString::fromUtf8("٩"), "15"}};
    for (const Case& c : cases) {
        TfrmModeSetting dialog(nullptr);
        dialog.edNeedleType->setText(c.typed);
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(dialog.edNeedleType->text().toStdString(), c.field);
        // std::stoi is safe on every expected field, since each one is plain digits.
        EXPECT_EQ(dialog.tbNeedleType->value(), std::stoi(c.field));
        EXPECT_EQ(dialog.NeedleCount(), std::stoi(c.field));
    }
    TfrmModeSetting dialog(nullptr);
    dialog.tbNeedleType->setValue(9);
    EXPECT_EQ(dialog.edNeedleType->text(), "9");
    EXPECT_EQ(dialog.NeedleCount(), 9);
    // The up-down control feeds the same field and track bar as typing does.
    dialog.udNeedleType->setValue(7);
    EXPECT_EQ(dialog.edNeedleType->text(), "7");
    EXPECT_EQ(dialog.tbNeedleType->value(), 7);
}

TEST(OptionsDialog, OkStoresTheOptionsAndAppliesThem) {
    Fixture f;
    ASSERT_TRUE(f.form->Action("tbtnRemoteMode")->isEnabled());
    // With the timers stopped beforehand, a running timer after OK shows the Options command
    // started them again.
    f.form->Link().StopTimers();
    f.RunOptions([](TfrmModeSetting& d) {
        // Each choice is checked in its stored form below: the incompatible type is stored as
        // "PAST", the borer item as "1", USB COM as method "2" and list index 4 as "4".
        d.TypeItem(TfrmModeSetting::kTypeIncompatible)->click();
        d.edNeedleType->setText("8");
        d.BorerItemButton(TfrmModeSetting::kBorerItem)->click();
        d.CommunicationItem(LinkSettings::kCommUsbCom)->click();
        d.UsbComBox->setCurrentIndex(4);
        d.btnModSetOk->click();
    });
    EXPECT_FALSE(f.watchDuringDialog);
    EXPECT_EQ(f.dialogResult, QDialog::Accepted);
    EXPECT_EQ(Stored(LinkSettings::MachineType), "PAST");
    EXPECT_EQ(Stored(LinkSettings::NdlNumber), "8");
    EXPECT_EQ(Stored(LinkSettings::BorerType), "1");
    EXPECT_EQ(Stored(LinkSettings::UsbComNumber), "4");
    EXPECT_EQ(Stored(LinkSettings::CommMethod), "2");
    EXPECT_EQ(f.form->GetCommMethod(), LinkSettings::kCommUsbCom);
    EXPECT_EQ(f.form->Link().UsbComNumber(), 4);
    EXPECT_TRUE(f.form->GetBorerType());
    EXPECT_TRUE(f.form->Link().MachineTypePast());
    // The remote mode command is off while the type is PAST and comes back once the type is
    // TWOWAY.
    EXPECT_FALSE(f.form->Action("tbtnRemoteMode")->isEnabled());
    // Afterwards the serial link runs again, the reply reader included.
    EXPECT_TRUE(f.form->Link().ComWatchTimer().isActive());
    EXPECT_TRUE(f.form->Link().CommReceiveTimer().isActive());
    EXPECT_EQ(f.form->Link().CommReceiveIntervalMs(), TMachineLink::kCommReceiveMs);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

    // A stored type that is neither value, left alone, is applied as "TWOWAY".
    LinkSettings::Write(LinkSettings::MachineType, std::string("OTHER"));
    // "OTHER" matches no type item, so OK without a choice stores and applies "TWOWAY".
    f.RunOptions([](TfrmModeSetting& d) { d.btnModSetOk->click(); });
    EXPECT_EQ(Stored(LinkSettings::MachineType), "TWOWAY");
    EXPECT_FALSE(f.form->Link().MachineTypePast());
    EXPECT_TRUE(f.form->Action("tbtnRemoteMode")->isEnabled());
}

TEST(OptionsDialog, CancelStoresNothing) {
    Fixture f;
    const auto snapshot = [] {
        using namespace LinkSettings;
        return std::vector<std::string>{Stored(MachineType), Stored(NdlNumber), Stored(BorerType),
                                        Stored(UsbComNumber), Stored(CommMethod)};
    };
    const auto before = snapshot();
    f.RunOptions([](TfrmModeSetting& d) {
        d.TypeItem(TfrmModeSetting::kTypeIncompatible)->click();
        d.edNeedleType->setText("9");
        d.BorerItemButton(TfrmModeSetting::kBorerItem)->click();
        d.CommunicationItem(LinkSettings::kCommUsbCom)->click();
        d.UsbComBox->setCurrentIndex(7);
        d.btnModeSetCancel->click();
    });
    EXPECT_EQ(f.dialogResult, QDialog::Rejected);
    EXPECT_EQ(snapshot(), before);
    // The form keeps the fixture's RS-232C method, USB COM number 0, no borer and a type other
    // than PAST.
    EXPECT_EQ(f.form->GetCommMethod(), LinkSettings::kCommRs232c);
    EXPECT_EQ(f.form->GetUsbComNumber(), 0);
    EXPECT_FALSE(f.form->GetBorerType());
    EXPECT_FALSE(f.form->Link().MachineTypePast());
}

TEST(OptionsDialog, LeavingUsbLetsTheDeviceGoAndStartsThePortWatch) {
    // With USB as the method and the device active, the port watch stays off until Options moves
    // to a serial method.
    Fixture f(LinkSettings::kCommUsb);
    f.usb->found = true;
    f.form->SetUsbActive(true);
    EXPECT_FALSE(f.form->Link().ComWatchTimer().isActive());
    f.RunOptions([](TfrmModeSetting& d) {
        d.CommunicationItem(LinkSettings::kCommRs232c)->click();
        d.btnModSetOk->click();
    });
    EXPECT_EQ(f.dialogResult, QDialog::Accepted);
    // Leaving USB releases the device once, shows one information notice, stores method "0", and
    // starts both serial timers.
    EXPECT_EQ(f.usb->releases, 1);
    EXPECT_FALSE(f.form->UsbActive());
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    const auto& box = platform::RecordedMessageBoxes()[0];
    EXPECT_EQ(box.text, "Remove a cable after you finished this software.");
    EXPECT_EQ(box.caption, "INFORMATION");
    EXPECT_EQ(box.icon, platform::BoxIcon::Information);
    EXPECT_EQ(Stored(LinkSettings::CommMethod), "0");
    EXPECT_TRUE(f.form->Link().ComWatchTimer().isActive());
    EXPECT_TRUE(f.form->Link().CommReceiveTimer().isActive());
}

TEST(OptionsDialog, SwitchingToUsbKeepsTheDialogOpenWhenTheLinkCannotStart) {
    struct Case {
        bool haveUsb, startSucceeds;
        int result, method;
        const char* box;
    };
    const Case cases[] = {
        {true, true, QDialog::Accepted, LinkSettings::kCommUsb, nullptr},
        // The USB link reports its own failure; the previous method stays.
        {true, false, QDialog::Rejected, LinkSettings::kCommRs232c, nullptr},
        // Without a USB link at all the operator is told.
        {false, false, QDialog::Rejected, LinkSettings::kCommRs232c,
         "USB is not ready. Re-turn on QIMRALink after connect the USB cable."},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.usb->startSucceeds = c.startSucceeds;
        // Removing the USB link altogether is the third case, where the form shows its own notice.
        if (!c.haveUsb)
            f.form->SetUsbLinkControl(nullptr);
        int itemAfterOk = -1;
        f.RunOptions([&itemAfterOk](TfrmModeSetting& d) {
            d.CommunicationItem(LinkSettings::kCommUsb)->click();
            d.btnModSetOk->click();
            // Read after OK, this shows the radio group back on the previous method whenever the
            // link failed to start.
            itemAfterOk = d.CommunicationItemIndex();
        });
        SCOPED_TRACE(testing::Message() << c.haveUsb << c.startSucceeds);
        EXPECT_EQ(f.dialogResult, c.result);
        EXPECT_EQ(itemAfterOk, c.method);
        EXPECT_EQ(f.form->GetCommMethod(), c.method);
        EXPECT_EQ(Stored(LinkSettings::CommMethod), std::to_string(c.method));
        EXPECT_EQ(f.form->UsbActive(), c.startSucceeds);
        // The receive label is visible only while USB is active.
        EXPECT_EQ(f.form->findChild<QLabel*>("pnlReceive")->isVisibleTo(f.form.get()), c.startSucceeds);
        if (c.box) {
            ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
            EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, c.box);
        } else {
            EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
        }
        // The port watch stays off once USB is the method.
        EXPECT_EQ(f.form->Link().ComWatchTimer().isActive(), !c.startSucceeds);
    }
}
