/*
 * Builds the scale, angle, width and conversion groups into the given dialog, and keeps the
 * operator's choices in values_. For scale and angle, typing goes through paramrules::IntegerEdit
 * and then moves the bar; the bar's handler rewrites the edit only when keepTyped_ is off. Width
 * runs the other way round: its edit holds millimetres that paramrules::WidthEdit turns into a bar
 * and up-down position, and moving either control writes formatted tenths back into the edit.
 * Conversion is an exclusive group of eight radio buttons, each above a clickable picture of a
 * letter as that conversion places it. Default buttons reset each group from
 * paramrules::HeaderDefaults.
 */
#include "widgets/AdjustControls.h"

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTransform>
#include <QVBoxLayout>

namespace {
// Scale is a percentage from 50 to 200, as the "50 - 200%" label states.
constexpr int kScaleMin = 50;
constexpr int kScaleMax = 200;
constexpr int kAngleLimit = 359;
// Width bars count tenths of a millimetre, so 10 is 1.0 mm and the range matches the "-1.0 -
// +1.0mm" label.
constexpr int kWidthLimitTenths = 10;
constexpr int kPageStep = 10;
constexpr int kEditMaxLength = 3;
// One count for the radio buttons, the rbConv array, the hint table and the picture transforms.
constexpr int kConversionCount = 8;

QSlider* MakeBar(QWidget* parent, const char* name, int minimum, int maximum, int pageStep, int start) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    // The range is set before the value; otherwise a start of 100 would be held to the slider's
    // default range of 0 to 99.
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

// What each conversion does to the design, as the operator reads it.
constexpr const char* kConversionHints[kConversionCount] = {
    "As designed",
    "Turned 90 degrees clockwise",
    "Turned 180 degrees",
    "Turned 90 degrees anticlockwise",
    "Mirrored left to right",
    "Mirrored across the rising diagonal",
    "Mirrored top to bottom",
    "Mirrored across the falling diagonal",
};

// A sample letter as each conversion turns or mirrors it (screen axes, y down).
QPixmap ConversionPicture(int code) {
    // Side of the square picture in pixels.
    constexpr int kSize = 28;
    // x' = m11 x + m21 y, y' = m12 x + m22 y
    static const QTransform kTurns[kConversionCount] = {
        QTransform(1, 0, 0, 1, 0, 0),  QTransform(0, 1, -1, 0, 0, 0), QTransform(-1, 0, 0, -1, 0, 0),
        QTransform(0, -1, 1, 0, 0, 0), QTransform(-1, 0, 0, 1, 0, 0), QTransform(0, -1, -1, 0, 0, 0),
        QTransform(1, 0, 0, -1, 0, 0), QTransform(0, 1, 1, 0, 0, 0),
    };
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(0, 0, kSize - 1, kSize - 1);
    // Moving the origin to the centre first, and combining the turn with it (second argument
    // true), makes the letter turn about the picture's centre. For code 1, (0, 1, -1, 0) gives x'
    // = -y and y' = x, so a point to the right (1, 0) moves down to (0, 1): clockwise on a y-down
    // screen.
    painter.translate(kSize / 2.0, kSize / 2.0);
    painter.setTransform(kTurns[code], true);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(20, 40, 90));
    // The text rectangle is centred on the origin, so every turned or mirrored copy covers the
    // same square.
    painter.drawText(QRectF(-kSize / 2.0, -kSize / 2.0, kSize, kSize), Qt::AlignCenter, QStringLiteral("F"));
    return picture;
}

// The picture under a conversion button; a click on it chooses that conversion.
class TConversionPicture : public QLabel {
public:
    TConversionPicture(QRadioButton* button, int code, QWidget* parent) : QLabel(parent), button_(button) {
        setObjectName(QString("imgConv%1").arg(code));
        setPixmap(ConversionPicture(code));
        setAlignment(Qt::AlignCenter);
        setToolTip(kConversionHints[code]);
    }

protected:
    // A disabled button ignores its picture too; click() emits clicked, so the group's
    // buttonClicked reaches rbConvClick just as a click on the button would.
    void mousePressEvent(QMouseEvent* event) override {
        if (button_->isEnabled())
            button_->click();
        QLabel::mousePressEvent(event);
    }

private:
    QRadioButton* button_;
};
} // namespace

// Each control is parented to its group box and each group box to the form, so the form owns them
// all.
TAdjustControls::TAdjustControls(QDialog* form) : form_(form) {
    // Scale.
    auto* scaleBox = new QGroupBox("Scale", form);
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
    auto* angleBox = new QGroupBox("Angle", form);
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
    auto* widthBox = new QGroupBox("Width", form);
    tbWidth = MakeBar(widthBox, "tbWidth", -kWidthLimitTenths, kWidthLimitTenths, 1, 0);
    edWidth = MakeEdit(widthBox, "edWidth", "0");
    // The width up-down gets no edit; UpDown4Click writes the edit itself, as millimetres made
    // from the position in tenths.
    UpDown4 = MakeUpDown(widthBox, "UpDown4", -kWidthLimitTenths, kWidthLimitTenths, 0, nullptr);
    btnWidthReset = MakeButton(widthBox, "btnWidthReset", "Default");
    auto* widthLayout = new QGridLayout(widthBox);
    widthLayout->addWidget(tbWidth, 0, 0);
    widthLayout->addWidget(edWidth, 0, 1);
    widthLayout->addWidget(UpDown4, 0, 2);
    widthLayout->addWidget(new QLabel("mm", widthBox), 0, 3);
    widthLayout->addWidget(new QLabel("-1.0 - +1.0mm", widthBox), 1, 0);
    widthLayout->addWidget(btnWidthReset, 1, 1, 1, 3);

    // Conversion: eight buttons over the strip of pictures of what each does.
    auto* convertBox = new QGroupBox("Convert", form);
    // Each button's group id is its conversion code.
    convGroup_ = new QButtonGroup(form);
    auto* convertLayout = new QGridLayout(convertBox);
    for (int code = 0; code < kConversionCount; ++code) {
        auto* button = new QRadioButton(convertBox);
        button->setObjectName(QString("rbConv%1").arg(code));
        button->setToolTip(kConversionHints[code]);
        convGroup_->addButton(button, code);
        rbConv[static_cast<std::size_t>(code)] = button;
        convertLayout->addWidget(button, 0, code, Qt::AlignHCenter);
        convertLayout->addWidget(new TConversionPicture(button, code, convertBox), 1, code, Qt::AlignHCenter);
    }
    btnConvertReset = MakeButton(convertBox, "btnConvertReset", "Default");
    convertLayout->addWidget(btnConvertReset, 2, 0, 1, kConversionCount);

    // Set on the form as its layout; a dialog adds its own buttons through FormLayout().
    formLayout_ = new QVBoxLayout(form);
    formLayout_->addWidget(scaleBox);
    formLayout_->addWidget(angleBox);
    formLayout_->addWidget(widthBox);
    formLayout_->addWidget(convertBox);

    // The form is the context of every connection, so they end when the form is destroyed; each
    // lambda passes its own control as the sender.
    QObject::connect(edXScale, &QLineEdit::textChanged, form, [this] { edXScaleChange(edXScale); });
    QObject::connect(edYScale, &QLineEdit::textChanged, form, [this] { edYScaleChange(edYScale); });
    QObject::connect(edAngle, &QLineEdit::textChanged, form, [this] { edAngleChange(edAngle); });
    QObject::connect(edWidth, &QLineEdit::textChanged, form, [this] { edWidthChange(edWidth); });
    QObject::connect(tbXScale, &QSlider::valueChanged, form, [this] { tbXScaleChange(tbXScale); });
    QObject::connect(tbYScale, &QSlider::valueChanged, form, [this] { tbYScaleChange(tbYScale); });
    QObject::connect(tbAngle, &QSlider::valueChanged, form, [this] { tbAngleChange(tbAngle); });
    QObject::connect(tbWidth, &QSlider::valueChanged, form, [this] { tbWidthChange(tbWidth); });
    QObject::connect(UpDown4, &TUpDown::Clicked, form, [this] { UpDown4Click(UpDown4); });
    QObject::connect(convGroup_, &QButtonGroup::buttonClicked, form,
                     [this](QAbstractButton* button) { rbConvClick(button); });
    QObject::connect(btnScaleReset, &QPushButton::clicked, form,
                     [this] { btnScaleResetClick(btnScaleReset); });
    QObject::connect(btnAngleReset, &QPushButton::clicked, form,
                     [this] { btnAngleResetClick(btnAngleReset); });
    QObject::connect(btnWidthReset, &QPushButton::clicked, form,
                     [this] { btnWidthResetClick(btnWidthReset); });
    QObject::connect(btnConvertReset, &QPushButton::clicked, form,
                     [this] { btnConvertResetClick(btnConvertReset); });
}

void TAdjustControls::ShowValues(const paramrules::AdjustValues& values) {
    // A stored value beyond a bar's range is shown as the value it becomes.
    showing_ = true;
    // The accepted value is set before its edit's text, so IntegerEdit takes the stored value as
    // the last accepted one. With showing_ on, keepTyped_ is off while the bars move, so the bar
    // handlers rewrite the edits with held values: a stored scale of 250 is shown as 200.
    acceptedXScale_ = values.scaleX;
    SetEditText(edXScale, std::to_string(values.scaleX));
    acceptedYScale_ = values.scaleY;
    SetEditText(edYScale, std::to_string(values.scaleY));
    acceptedAngle_ = values.angle;
    SetEditText(edAngle, std::to_string(values.angle));
    SetEditText(edWidth, paramrules::FormatTenths(values.widthTenths));
    showing_ = false;
    // setChecked does not emit clicked, so rbConvClick does not run and the conversion is stored
    // here directly.
    SelectConvert(values.conversion);
    values_.conversion = values.conversion;
}

bool TAdjustControls::ReportEmptyValues() {
    return ReportEmptyEdits({edXScale, edYScale, edAngle, edWidth}, form_);
}

void TAdjustControls::IntegerEditChange(QLineEdit* edit, QSlider* bar, int& accepted, int& value) {
    const paramrules::IntegerEditStep step = paramrules::IntegerEdit(EditText(edit), accepted);
    // When IntegerEdit does not act, the edit keeps what was typed and neither the bar nor values_
    // change.
    if (!step.act)
        return;
    accepted = step.accepted;
    SetEditText(edit, std::to_string(accepted));
    // The bar holds the value to its range; the edit keeps the number as typed,
    // so that "1", "12", "120" typed over "100" ends at 120, not at the limit.
    {
        // The earlier flag is restored rather than cleared, so a call nested inside another update
        // leaves the outer setting in place.
        const bool keep = keepTyped_;
        keepTyped_ = !showing_;
        bar->setValue(accepted);
        keepTyped_ = keep;
    }
    // The value is read back from the bar, so it is the held one: while "1" is typed over a scale,
    // the edit shows 1 but values_.scaleX is 50.
    value = bar->value();
}

void TAdjustControls::edXScaleChange(QObject*) {
    IntegerEditChange(edXScale, tbXScale, acceptedXScale_, values_.scaleX);
}
void TAdjustControls::edYScaleChange(QObject*) {
    IntegerEditChange(edYScale, tbYScale, acceptedYScale_, values_.scaleY);
}
void TAdjustControls::edAngleChange(QObject*) {
    IntegerEditChange(edAngle, tbAngle, acceptedAngle_, values_.angle);
}

void TAdjustControls::tbXScaleChange(QObject*) {
    // The edit is rewritten only when the change did not come from typing; values_ always follows
    // the bar.
    if (!keepTyped_)
        SetEditText(edXScale, std::to_string(tbXScale->value()));
    values_.scaleX = tbXScale->value();
}
void TAdjustControls::tbYScaleChange(QObject*) {
    if (!keepTyped_)
        SetEditText(edYScale, std::to_string(tbYScale->value()));
    values_.scaleY = tbYScale->value();
}
void TAdjustControls::tbAngleChange(QObject*) {
    if (!keepTyped_)
        SetEditText(edAngle, std::to_string(tbAngle->value()));
    values_.angle = tbAngle->value();
}

// values_.widthTenths is not set here; it is set when the rewritten text reaches edWidthChange.
void TAdjustControls::tbWidthChange(QObject*) {
    SetEditText(edWidth, paramrules::FormatTenths(tbWidth->value()));
}

void TAdjustControls::UpDown4Click(QObject*) {
    tbWidth->setValue(UpDown4->Position());
    SetEditText(edWidth, paramrules::FormatTenths(UpDown4->Position()));
}

void TAdjustControls::edWidthChange(QObject*) {
    // widthMm_ carries the last parsed millimetres into the next WidthEdit call. Tenths are stored
    // only when WidthEdit yields them, and the edit is rewritten only when it gives a text.
    const paramrules::WidthEditStep step = paramrules::WidthEdit(EditText(edWidth), widthMm_);
    widthMm_ = step.mm;
    if (step.tenths)
        values_.widthTenths = *step.tenths;
    if (step.rewrite)
        SetEditText(edWidth, *step.rewrite);
    // The bar and the up-down always follow the position from WidthEdit, even when the tenths are
    // not stored.
    tbWidth->setValue(step.position);
    UpDown4->SetPosition(step.position);
}

// A sender that is none of the eight buttons changes nothing.
void TAdjustControls::rbConvClick(QObject* Sender) {
    for (int code = 0; code < kConversionCount; ++code)
        if (Sender == rbConv[static_cast<std::size_t>(code)]) {
            values_.conversion = code;
            SelectConvert(code);
        }
}

void TAdjustControls::SelectConvert(int code) {
    if (code >= 0 && code < kConversionCount) {
        rbConv[static_cast<std::size_t>(code)]->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is turned
    // off while all are cleared and then turned back on.
    convGroup_->setExclusive(false);
    for (QRadioButton* button : rbConv)
        button->setChecked(false);
    convGroup_->setExclusive(true);
}

void TAdjustControls::btnScaleResetClick(QObject*) {
    const DesignInfoHeader& defaults = paramrules::HeaderDefaults();
    values_.scaleX = defaults.ScaleX;
    values_.scaleY = defaults.ScaleY;
    // Moving the bars runs their handlers, which rewrite the edits and set values_ again from the
    // held bar values.
    tbXScale->setValue(defaults.ScaleX);
    tbYScale->setValue(defaults.ScaleY);
}

void TAdjustControls::btnAngleResetClick(QObject*) {
    values_.angle = paramrules::HeaderDefaults().Angle;
    tbAngle->setValue(values_.angle);
}

void TAdjustControls::btnWidthResetClick(QObject*) {
    // The bar's handler rewrites the edit; the tenths are then also stored directly.
    tbWidth->setValue(paramrules::HeaderDefaults().Width);
    values_.widthTenths = paramrules::HeaderDefaults().Width;
}

void TAdjustControls::btnConvertResetClick(QObject*) {
    // SelectConvert only checks the button, so the code is stored here.
    values_.conversion = paramrules::HeaderDefaults().Conversion;
    SelectConvert(values_.conversion);
}
