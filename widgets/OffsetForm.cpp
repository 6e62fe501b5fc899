#include "widgets/OffsetForm.h"

#include "design/IndicatorRules.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kEditMaxLength = 6;

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* hint) {
    return MakeLimitedEdit(parent, name, hint, kEditMaxLength);
}

} // namespace

TfrmOffset::TfrmOffset(QWidget* owner) : QDialog(owner) {
    setObjectName("frmOffset");
    setWindowTitle("Offset");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    edOfsX = MakeEdit(panel, "edOfsX", "Input X distance");
    edOfsY = MakeEdit(panel, "edOfsY", "Input Y distance");
    auto* picture = new QLabel(QString::fromUtf8("\u2194 \u2195"), panel);
    picture->setObjectName("Image1");
    picture->setAlignment(Qt::AlignCenter);
    auto* panelLayout = new QGridLayout(panel);
    panelLayout->addWidget(picture, 0, 0, 2, 1);
    panelLayout->addWidget(new QLabel("X:", panel), 0, 1);
    panelLayout->addWidget(edOfsX, 0, 2);
    panelLayout->addWidget(new QLabel("Y:", panel), 1, 1);
    panelLayout->addWidget(edOfsY, 1, 2);

    btnOffsetReset = MakeButton(this, "btnOffsetReset", "Reset");
    btnOffsetOk = MakeButton(this, "btnOffsetOk", "Ok");
    btnOffsetOk->setDefault(true);
    btnOffsetCancel = MakeButton(this, "btnOffsetCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOffsetReset);
    buttons->addStretch();
    buttons->addWidget(btnOffsetOk);
    buttons->addWidget(btnOffsetCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);

    connect(edOfsX, &QLineEdit::textChanged, this, &TfrmOffset::edOfsXChange);
    connect(edOfsY, &QLineEdit::textChanged, this, &TfrmOffset::edOfsYChange);
    connect(btnOffsetReset, &QPushButton::clicked, this, &TfrmOffset::btnOffsetResetClick);
    connect(btnOffsetOk, &QPushButton::clicked, this, &TfrmOffset::btnOffsetOkClick);
    connect(btnOffsetCancel, &QPushButton::clicked, this, &TfrmOffset::btnOffsetCancelClick);
}

void TfrmOffset::BindDesign(DesignInfoHeader* header, std::uint8_t* offsetIndicator, std::uint8_t* editFlag) {
    header_ = header;
    offsetIndicator_ = offsetIndicator;
    editFlag_ = editFlag;
    if (header_)
        FormShow();
}

void TfrmOffset::FormShow() {
    offsetX_ = header_->OffsetX;
    offsetY_ = header_->OffsetY;
    // The edits start empty, so each text runs its handler.
    SetEditText(edOfsX, paramrules::FormatTenths(offsetX_));
    SetEditText(edOfsY, paramrules::FormatTenths(offsetY_));
}

void TfrmOffset::EditChange(QLineEdit* edit, int& value) {
    TenthsEditChange(edit, value);
}

void TfrmOffset::edOfsXChange() {
    EditChange(edOfsX, offsetX_);
}

void TfrmOffset::edOfsYChange() {
    EditChange(edOfsY, offsetY_);
}

void TfrmOffset::btnOffsetResetClick() {
    offsetX_ = paramrules::HeaderDefaults().OffsetX;
    offsetY_ = paramrules::HeaderDefaults().OffsetY;
    SetEditText(edOfsX, "0");
    SetEditText(edOfsY, "0");
}

void TfrmOffset::btnOffsetOkClick() {
    if (ReportEmptyEdits({edOfsX, edOfsY}, this))
        return;
    if (!header_)
        return;
    if (editFlag_)
        *editFlag_ = 1;
    if (paramrules::StoreOffset(*header_, offsetX_, offsetY_, infoFile_.infoReadFlag) &&
        !infoFile_.path.empty())
        WriteParamInfoFile(infoFile_.path, *header_);
    UpdateOffsetIndicator(header_->OffsetX, header_->OffsetY);
    done(kResultOk);
}

void TfrmOffset::btnOffsetCancelClick() {
    done(kResultCancel);
}

void TfrmOffset::reject() {
    done(kResultCancel);
}

void TfrmOffset::UpdateOffsetIndicator(int offsetX, int offsetY) {
    const bool shifted = OffsetIndicator(offsetX, offsetY);
    if (offsetIndicator_)
        *offsetIndicator_ = shifted ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(shifted);
}
