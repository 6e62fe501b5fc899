/*
 * Shows one stitch record in a modal dialog: the operator picks its function with four radio
 * buttons and types the X and Y move, while the rules object state_ holds the record, supplies the
 * texts shown in the edits and checks entries. SetItem loads the record and picks the starting
 * function; radio toggles and edit changes then feed state_. The showing_ flag keeps the dialog's
 * own updates to buttons and edits from being fed back as operator input. OK asks state_ for the
 * final record and writes it, and the jump byte, through the caller's pointers.
 */
#include "widgets/FunctionEditDialog.h"

#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using functionedit::EditFunction;

namespace {
// The dialog's size is fixed at these client dimensions.
constexpr int kClientWidth = 181;
constexpr int kClientHeight = 307;
// Each edit takes at most five characters.
constexpr int kEditMaxLength = 5;

// Edits start disabled; ShowItem enables them only for functions with a move. Input-method
// composition is off for them.
QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(kEditMaxLength);
    edit->setEnabled(false);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    return edit;
}
} // namespace

TdlgFunctionEdit::TdlgFunctionEdit(QWidget* owner) : QDialog(owner) {
    setObjectName("dlgFunctionEdit");
    setWindowTitle("Edit");
    setFont(QFont("Arial"));
    setFixedSize(kClientWidth, kClientHeight);

    rgpFunction = new QGroupBox("Function", this);
    rgpFunction->setObjectName("rgpFunction");
    rgpFunction->setToolTip("Select function");
    functionGroup_ = new QButtonGroup(this);
    auto* functionLayout = new QVBoxLayout(rgpFunction);
    // Each button's group id is its EditFunction value, so checkedId casts straight back to the
    // function.
    auto addItem = [&](const char* text, EditFunction function) {
        auto* button = new QRadioButton(text, rgpFunction);
        functionGroup_->addButton(button, static_cast<int>(function));
        functionLayout->addWidget(button);
        return button;
    };
    rbColorChange = addItem("Color Change", EditFunction::ColorChange);
    rbJump = addItem("Jump", EditFunction::Jump);
    rbEnd = addItem("End", EditFunction::End);
    rbStitch = addItem("Stitch", EditFunction::Stitch);

    auto* stitchData = new QGroupBox("Stitch data", this);
    stitchData->setObjectName("gbxStitchData");
    stitchData->setToolTip("Input stitch data");
    edXData = MakeEdit(stitchData, "edXData");
    edYData = MakeEdit(stitchData, "edYData");
    auto* dataLayout = new QGridLayout(stitchData);
    dataLayout->addWidget(new QLabel("X", stitchData), 0, 0);
    dataLayout->addWidget(edXData, 0, 1);
    dataLayout->addWidget(new QLabel("Y", stitchData), 1, 0);
    dataLayout->addWidget(edYData, 1, 1);

    btnFuncEditOk = new QPushButton("OK", this);
    btnFuncEditOk->setObjectName("btnFuncEditOk");
    btnFuncEditOk->setDefault(true);
    btnFuncEditCancel = new QPushButton("Cancel", this);
    btnFuncEditCancel->setObjectName("btnFuncEditCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnFuncEditOk);
    buttons->addWidget(btnFuncEditCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgpFunction);
    layout->addWidget(stitchData);
    layout->addLayout(buttons);

    // idToggled fires for the button turned off as well as the one turned on; only the newly
    // checked one counts, and only when it was not checked from code.
    connect(functionGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && !showing_)
            rgpFunctionClick();
    });
    connect(edXData, &QLineEdit::textChanged, this, [this] { edXDataChange(); });
    connect(edYData, &QLineEdit::textChanged, this, [this] { edYDataChange(); });
    connect(btnFuncEditOk, &QPushButton::clicked, this, [this] { btnFuncEditOkClick(); });
    connect(btnFuncEditCancel, &QPushButton::clicked, this, [this] { btnFuncEditCancelClick(); });
}

void TdlgFunctionEdit::SetItem(StitchRecord* record, std::uint8_t* jumpRequest) {
    record_ = record;
    jumpRequest_ = jumpRequest;
    // A null record shows a default-constructed record, and OK then writes nothing back to it.
    state_.SetItem(record ? *record : StitchRecord{});
    // A move the caller marks as a jump's opens as "Jump".
    if (record && record->IsMove() && jumpRequest && *jumpRequest)
        state_.Choose(EditFunction::Jump);
    SelectFunction(state_.Function());
    ShowItem();
}

void TdlgFunctionEdit::SelectFunction(EditFunction function) {
    // Guarded so checking the button from code does not call state_.Choose a second time.
    showing_ = true;
    functionGroup_->button(static_cast<int>(function))->setChecked(true);
    showing_ = false;
}

EditFunction TdlgFunctionEdit::ChosenFunction() const {
    const int id = functionGroup_->checkedId();
    // With no button checked (id -1) the function counts as Stitch.
    return id < 0 ? EditFunction::Stitch : static_cast<EditFunction>(id);
}

void TdlgFunctionEdit::rgpFunctionClick() {
    state_.Choose(ChosenFunction());
    ShowItem();
}

void TdlgFunctionEdit::ShowItem() {
    // Edits are enabled only when HasMove is true for the current function; others show text but
    // take no input.
    const bool move = functionedit::HasMove(state_.Function());
    // setText fires textChanged, and showing_ makes EditChanged return at once instead of feeding
    // the shown text back into state_.
    showing_ = true;
    edXData->setText(QString::fromStdString(state_.ShownText(0)));
    edYData->setText(QString::fromStdString(state_.ShownText(1)));
    showing_ = false;
    edXData->setEnabled(move);
    edYData->setEnabled(move);
}

void TdlgFunctionEdit::edXDataChange() {
    EditChanged(0);
}

void TdlgFunctionEdit::edYDataChange() {
    EditChanged(1);
}

void TdlgFunctionEdit::EditChanged(int axis) {
    if (showing_)
        return;
    QLineEdit* edit = axis == 0 ? edXData : edYData;
    // Enter checks the typed text for that axis; an out-of-range entry brings a message, and a
    // text state_ altered is written back under showing_ so it is not entered again.
    const functionedit::FunctionEditState::EntryOutcome outcome =
        state_.Enter(axis, edit->text().toStdString());
    if (outcome.rangeMessage)
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SCorrectPatternData),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    if (outcome.touched) {
        showing_ = true;
        edit->setText(QString::fromStdString(outcome.text));
        showing_ = false;
    }
}

void TdlgFunctionEdit::btnFuncEditOkClick() {
    // Ok checks both texts together; on refusal a message shows, focus goes to the axis state_
    // names and the dialog stays open.
    const functionedit::FunctionEditState::OkOutcome outcome =
        state_.Ok(edXData->text().toStdString(), edYData->text().toStdString());
    if (!outcome.accepted) {
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SCorrectPatternData),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        (outcome.focusAxis == 0 ? edXData : edYData)->setFocus();
        return;
    }
    // The record and the jump byte are written only on acceptance, each only if its pointer was
    // given.
    if (record_)
        *record_ = outcome.record;
    if (jumpRequest_)
        *jumpRequest_ = outcome.jumpRequest;
    done(kResultOk);
}

void TdlgFunctionEdit::btnFuncEditCancelClick() {
    done(kResultCancel);
}

// Closing by Escape or the close box goes through the Cancel handler, so the result is 2.
void TdlgFunctionEdit::reject() {
    btnFuncEditCancelClick();
}
