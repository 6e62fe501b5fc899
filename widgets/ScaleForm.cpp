#include "widgets/ScaleForm.h"

#include "design/IndicatorRules.h"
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
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kScaleMin = 50;
constexpr int kScaleMax = 200;
constexpr int kAngleLimit = 359;
constexpr int kWidthLimitTenths = 10;
constexpr int kPageStep = 10;
constexpr int kEditMaxLength = 3;
constexpr int kConversionCount = 8;

QSlider* MakeBar(QWidget* parent, const char* name, int minimum, int maximum, int pageStep, int start) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setRange(minimum, maximum);
    bar->setPageStep(pageStep);
    bar->setValue(start);
    return bar;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    LimitTyping(edit, kEditMaxLength);
    return edit;
}

std::string EditText(const QLineEdit* edit) {
    return edit->text().toStdString();
}
} // namespace

TScaleForm::TScaleForm(QWidget* owner) : QDialog(owner) {
    setObjectName("ScaleForm");
    setWindowTitle("Adjust");

    // Scale.
    auto* scaleBox = new QGroupBox("Scale", this);
    tbXScale = MakeBar(scaleBox, "tbXScale", kScaleMin, kScaleMax, kPageStep, 100);
    tbYScale = MakeBar(scaleBox, "tbYScale", kScaleMin, kScaleMax, kPageStep, 100);
    edXScale = MakeEdit(scaleBox, "edXScale", "100");
    edYScale = MakeEdit(scaleBox, "edYScale", "100");
    UpDown1 = MakeUpDown(scaleBox, "UpDown1", kScaleMin, kScaleMax, 100, edXScale);
    UpDown2 = MakeUpDown(scaleBox, "UpDown2", kScaleMin, kScaleMax, 100, edYScale);
    btnScaleReset = MakeButton(scaleBox, "btnScaleReset", "Default");
    auto* scaleLayout = new QGridLayout(scaleBox);
    scaleLayout->addWidget(new QLabel("X", scaleBox), 0, 0);
    scaleLayout->addWidget(tbXScale, 0, 1);
    scaleLayout->addWidget(edXScale, 0, 2);
    scaleLayout->addWidget(UpDown1, 0, 3);
    scaleLayout->addWidget(new QLabel("%", scaleBox), 0, 4);
    scaleLayout->addWidget(new QLabel("Y", scaleBox), 1, 0);
    scaleLayout->addWidget(tbYScale, 1, 1);
    scaleLayout->addWidget(edYScale, 1, 2);
    scaleLayout->addWidget(UpDown2, 1, 3);
    scaleLayout->addWidget(new QLabel("%", scaleBox), 1, 4);
    scaleLayout->addWidget(new QLabel("50 - 200%", scaleBox), 2, 1);
    scaleLayout->addWidget(btnScaleReset, 2, 2, 1, 3);

    // Angle.
    auto* angleBox = new QGroupBox("Angle", this);
    tbAngle = MakeBar(angleBox, "tbAngle", -kAngleLimit, kAngleLimit, kPageStep, 0);
    edAngle = MakeEdit(angleBox, "edAngle", "0");
    UpDown3 = MakeUpDown(angleBox, "UpDown3", -kAngleLimit, kAngleLimit, 0, edAngle);
    btnAngleReset = MakeButton(angleBox, "btnAngleReset", "Default");
    auto* angleLayout = new QGridLayout(angleBox);
    angleLayout->addWidget(tbAngle, 0, 0);
    angleLayout->addWidget(edAngle, 0, 1);
    angleLayout->addWidget(UpDown3, 0, 2);
    angleLayout->addWidget(new QLabel("degree", angleBox), 0, 3);
    angleLayout->addWidget(new QLabel("-359 - +359degree", angleBox), 1, 0);
    angleLayout->addWidget(btnAngleReset, 1, 1, 1, 3);

    // Width.
    auto* widthBox = new QGroupBox("Width", this);
    tbWidth = MakeBar(widthBox, "tbWidth", -kWidthLimitTenths, kWidthLimitTenths, 1, 0);
    edWidth = MakeEdit(widthBox, "edWidth", "0");
    UpDown4 = MakeUpDown(widthBox, "UpDown4", -kWidthLimitTenths, kWidthLimitTenths, 0, nullptr);
    btnWidthReset = MakeButton(widthBox, "btnWidthReset", "Default");
    auto* widthLayout = new QGridLayout(widthBox);
    widthLayout->addWidget(tbWidth, 0, 0);
    widthLayout->addWidget(edWidth, 0, 1);
    widthLayout->addWidget(UpDown4, 0, 2);
    widthLayout->addWidget(new QLabel("mm", widthBox), 0, 3);
    widthLayout->addWidget(new QLabel("-1.0 - +1.0mm", widthBox), 1, 0);
    widthLayout->addWidget(btnWidthReset, 1, 1, 1, 3);

    // Conversion: eight buttons without captions over the strip of pictures.
    auto* convertBox = new QGroupBox("Convert", this);
    convGroup_ = new QButtonGroup(this);
    auto* convertLayout = new QGridLayout(convertBox);
    for (int code = 0; code < kConversionCount; ++code) {
        auto* button = new QRadioButton(convertBox);
        button->setObjectName(QString("rbConv%1").arg(code));
        convGroup_->addButton(button, code);
        rbConv[static_cast<std::size_t>(code)] = button;
        convertLayout->addWidget(button, 0, code);
    }
    btnConvertReset = MakeButton(convertBox, "btnConvertReset", "Default");
    convertLayout->addWidget(btnConvertReset, 1, 0, 1, kConversionCount);

    btnAdjustOK = MakeButton(this, "btnAdjustOK", "OK");
    btnAdjustOK->setDefault(true);
    btnAdjustCancel = MakeButton(this, "btnAdjustCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAdjustOK);
    buttons->addWidget(btnAdjustCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scaleBox);
    layout->addWidget(angleBox);
    layout->addWidget(widthBox);
    layout->addWidget(convertBox);
    layout->addLayout(buttons);

    connect(edXScale, &QLineEdit::textChanged, this, &TScaleForm::edXScaleChange);
    connect(edYScale, &QLineEdit::textChanged, this, &TScaleForm::edYScaleChange);
    connect(edAngle, &QLineEdit::textChanged, this, &TScaleForm::edAngleChange);
    connect(edWidth, &QLineEdit::textChanged, this, &TScaleForm::edWidthChange);
    connect(tbXScale, &QSlider::valueChanged, this, &TScaleForm::tbXScaleChange);
    connect(tbYScale, &QSlider::valueChanged, this, &TScaleForm::tbYScaleChange);
    connect(tbAngle, &QSlider::valueChanged, this, &TScaleForm::tbAngleChange);
    connect(tbWidth, &QSlider::valueChanged, this, &TScaleForm::tbWidthChange);
    connect(UpDown4, &TUpDown::Clicked, this, &TScaleForm::UpDown4Click);
    connect(convGroup_, &QButtonGroup::idClicked, this, &TScaleForm::rbConvClick);
    connect(btnScaleReset, &QPushButton::clicked, this, &TScaleForm::btnScaleResetClick);
    connect(btnAngleReset, &QPushButton::clicked, this, &TScaleForm::btnAngleResetClick);
    connect(btnWidthReset, &QPushButton::clicked, this, &TScaleForm::btnWidthResetClick);
    connect(btnConvertReset, &QPushButton::clicked, this, &TScaleForm::btnConvertResetClick);
    connect(btnAdjustOK, &QPushButton::clicked, this, &TScaleForm::btnAdjustOKClick);
    connect(btnAdjustCancel, &QPushButton::clicked, this, &TScaleForm::btnAdjustCancelClick);
}

void TScaleForm::BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag, std::int32_t* adjustIndicator) {
    header_ = header;
    editFlag_ = editFlag;
    adjustIndicator_ = adjustIndicator;
    if (header_)
        FormShow();
}

void TScaleForm::FormShow() {
    const paramrules::AdjustValues shown = paramrules::AdjustValuesOf(*header_);
    acceptedXScale_ = shown.scaleX;
    SetEditText(edXScale, std::to_string(shown.scaleX));
    acceptedYScale_ = shown.scaleY;
    SetEditText(edYScale, std::to_string(shown.scaleY));
    acceptedAngle_ = shown.angle;
    SetEditText(edAngle, std::to_string(shown.angle));
    SetEditText(edWidth, paramrules::FormatTenths(shown.widthTenths));
    SelectConvert(shown.conversion);
    values_.conversion = shown.conversion;
}

void TScaleForm::IntegerEditChange(QLineEdit* edit, QSlider* bar, int& accepted, int& value) {
    const paramrules::IntegerEditStep step = paramrules::IntegerEdit(EditText(edit), accepted);
    if (!step.act)
        return;
    accepted = step.accepted;
    SetEditText(edit, std::to_string(accepted));
    bar->setValue(accepted);
    value = bar->value();
}

void TScaleForm::edXScaleChange() {
    IntegerEditChange(edXScale, tbXScale, acceptedXScale_, values_.scaleX);
}
void TScaleForm::edYScaleChange() {
    IntegerEditChange(edYScale, tbYScale, acceptedYScale_, values_.scaleY);
}
void TScaleForm::edAngleChange() {
    IntegerEditChange(edAngle, tbAngle, acceptedAngle_, values_.angle);
}

void TScaleForm::tbXScaleChange() {
    SetEditText(edXScale, std::to_string(tbXScale->value()));
    values_.scaleX = tbXScale->value();
}
void TScaleForm::tbYScaleChange() {
    SetEditText(edYScale, std::to_string(tbYScale->value()));
    values_.scaleY = tbYScale->value();
}
void TScaleForm::tbAngleChange() {
    SetEditText(edAngle, std::to_string(tbAngle->value()));
    values_.angle = tbAngle->value();
}

void TScaleForm::tbWidthChange() {
    SetEditText(edWidth, paramrules::FormatTenths(tbWidth->value()));
}

void TScaleForm::UpDown4Click() {
    tbWidth->setValue(UpDown4->Position());
    SetEditText(edWidth, paramrules::FormatTenths(UpDown4->Position()));
}

void TScaleForm::edWidthChange() {
    const paramrules::WidthEditStep step = paramrules::WidthEdit(EditText(edWidth), widthMm_);
    widthMm_ = step.mm;
    if (step.tenths)
        values_.widthTenths = *step.tenths;
    if (step.rewrite)
        SetEditText(edWidth, *step.rewrite);
    tbWidth->setValue(step.position);
    UpDown4->SetPosition(step.position);
}

void TScaleForm::rbConvClick(int code) {
    values_.conversion = code;
    SelectConvert(code);
}

void TScaleForm::SelectConvert(int code) {
    if (code >= 0 && code < kConversionCount)
        rbConv[static_cast<std::size_t>(code)]->setChecked(true);
}

void TScaleForm::btnScaleResetClick() {
    const DesignInfoHeader& defaults = paramrules::HeaderDefaults();
    values_.scaleX = defaults.ScaleX;
    values_.scaleY = defaults.ScaleY;
    tbXScale->setValue(defaults.ScaleX);
    tbYScale->setValue(defaults.ScaleY);
}

void TScaleForm::btnAngleResetClick() {
    values_.angle = paramrules::HeaderDefaults().Angle;
    tbAngle->setValue(values_.angle);
}

void TScaleForm::btnWidthResetClick() {
    tbWidth->setValue(paramrules::HeaderDefaults().Width);
    values_.widthTenths = paramrules::HeaderDefaults().Width;
}

void TScaleForm::btnConvertResetClick() {
    values_.conversion = paramrules::HeaderDefaults().Conversion;
    SelectConvert(values_.conversion);
}

void TScaleForm::btnAdjustOKClick() {
    if (ReportEmptyEdits({edXScale, edYScale, edAngle, edWidth}, this))
        return;
    if (!header_)
        return;
    if (editFlag_)
        *editFlag_ = 1;
    paramrules::StoreAdjust(*header_, values_);
    if (infoFile_.infoReadFlag == 0 && !infoFile_.path.empty())
        WriteParamInfoFile(infoFile_.path, *header_);
    UpdateAdjustIndicator(header_->ScaleX, header_->ScaleY, header_->Angle, header_->Width,
                          header_->Conversion);
    done(kResultOk);
}

void TScaleForm::btnAdjustCancelClick() {
    done(kResultCancel);
}

void TScaleForm::reject() {
    done(kResultCancel);
}

void TScaleForm::UpdateAdjustIndicator(int scaleX, int scaleY, int angle, int width, int conversion) {
    const bool adjusted = AdjustIndicator(scaleX, scaleY, angle, width, conversion);
    if (adjustIndicator_)
        *adjustIndicator_ = adjusted ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(adjusted);
}
