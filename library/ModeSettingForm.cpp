/*
 * Builds the "Options" dialog from three radio groups and a needle count box. FormCreate then
 * reads the stored settings into members and checks the matching buttons. After creation, only
 * rgCommunicationClick changes a member. Nothing in this file connects Ok or writes a setting
 * back.
 */
#include "library/ModeSettingForm.h"

#include "library/OptionsForm.h"
#include "library/PatternSettings.h"
#include "widgets/ParamControls.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace library {

namespace {
constexpr const char* kMachineTwoWay = "TWOWAY";

// Buttons get ids 0, 1, ... in the order of items, and these are the ids FormCreate checks and
// checkedId returns. The button group is parented to the box and is handed back through group.
QGroupBox* RadioGroup(QWidget* parent, const char* name, const char* caption, QButtonGroup*& group,
                      std::initializer_list<const char*> items) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    group = new QButtonGroup(box);
    auto* layout = new QHBoxLayout(box);
    int id = 0;
    for (const char* text : items) {
        auto* radio = new QRadioButton(text, box);
        group->addButton(radio, id++);
        layout->addWidget(radio);
    }
    return box;
}
} // namespace

// The groups must exist before FormCreate, which checks their buttons.
TfrmModeSetting::TfrmModeSetting(QWidget* owner) : QDialog(owner) {
    setObjectName("frmModeSetting");
    setWindowTitle("Options");
    rgType = RadioGroup(this, "rgType", "Machine type", typeButtons_,
                        {"Compatible with QIMRA Link", "Incompatible with QIMRA Link"});
    gbNeedleType = new TNeedleCountBox(this);
    rgCommunication = RadioGroup(this, "rgCommunication", "Communication", commButtons_, {"RS232C", "USB"});
    rgBorer = RadioGroup(this, "rgBorer", "Borer", borerButtons_, {"Borer", "No Borer"});
    btnModSetOk = MakeButton(this, "btnModSetOk", "Ok");
    btnModeSetCancel = MakeButton(this, "btnModeSetCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnModSetOk);
    buttons->addWidget(btnModeSetCancel);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* part : std::initializer_list<QWidget*>{rgType, gbNeedleType, rgCommunication, rgBorer})
        layout->addWidget(part);
    layout->addLayout(buttons);
    connect(commButtons_, &QButtonGroup::idClicked, this, [this] { rgCommunicationClick(); });
    connect(btnModeSetCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TfrmModeSetting::FormCreate() {
    machineType_ = platform::Read(patternsettings::MachineType);
    startMode_ = platform::Read(patternsettings::StartMode);
    needleCount_ = platform::Read(patternsettings::NdlNumber);
    borer_ = platform::Read(patternsettings::BorerType);
    commMethod_ = platform::Read(patternsettings::CommMethod);
    // A type of exactly "TWOWAY" checks the first item, and any other text checks the second. A
    // true borer checks "Borer" (id 0).
    typeButtons_->button(machineType_ == kMachineTwoWay ? 0 : 1)->setChecked(true);
    gbNeedleType->Show(needleCount_);
    borerButtons_->button(borer_ ? 0 : 1)->setChecked(true);
    // No main window tells the method here: the group shows its last item.
    commButtons_->button(1)->setChecked(true);
}

void TfrmModeSetting::rgCommunicationClick() {
    // Gives 0 for RS232C and 1 for USB, by RadioGroup's order.
    commMethod_ = commButtons_->checkedId();
}

} // namespace library
