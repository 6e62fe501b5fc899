/*
 * TNeedleCountBox keeps a slider, an edit and an up-down on one needle count. The slider drives
 * the other two, and an edit change is parsed into taken_ and pushed back through the slider.
 * QSignalBlockers keep each update from re-entering its own handler. TfrmOptions shows the stored
 * count on creation, and OK writes the slider's position. patternsettings::NeedleCount returns the
 * stored count held to 6..15.
 */
#include "library/OptionsForm.h"

#include "library/PatternSettings.h"
#include "widgets/ParamControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace library {

TNeedleCountBox::TNeedleCountBox(QWidget* parent) : QGroupBox("Number of Needle", parent) {
    setObjectName("gbNeedleType");
    tbNeedleType = new QSlider(Qt::Horizontal, this);
    tbNeedleType->setObjectName("tbNeedleType");
    tbNeedleType->setRange(kMinNeedles, kMaxNeedles);
    // Shows 15 until Show gives the stored count.
    tbNeedleType->setValue(kMaxNeedles);
    tbNeedleType->setTickPosition(QSlider::TicksBelow);
    tbNeedleType->setTickInterval(1);
    tbNeedleType->setPageStep(1);
    edNeedleType = new QLineEdit(QString::number(kMaxNeedles), this);
    edNeedleType->setObjectName("edNeedleType");
    edNeedleType->setFixedWidth(48);
    udNeedleType = MakeUpDown(this, "udNeedleType", kMinNeedles, kMaxNeedles, kMaxNeedles, edNeedleType);
    auto* layout = new QGridLayout(this);
    layout->addWidget(tbNeedleType, 0, 0, 1, 3);
    layout->addWidget(edNeedleType, 1, 0);
    layout->addWidget(udNeedleType, 1, 1);
    layout->setColumnStretch(2, 1);
    connect(tbNeedleType, &QSlider::valueChanged, this, [this] { tbNeedleTypeChange(); });
    connect(edNeedleType, &QLineEdit::textChanged, this, [this] { edNeedleTypeChange(); });
}

// The slider holds an out-of-range count to its range, and the edit copies the slider's value. So
// a stored 20 shows as 15, while taken_ keeps 20. With signals blocked, no change handler runs.
void TNeedleCountBox::Show(int count) {
    taken_ = count;
    const QSignalBlocker blockTrack(tbNeedleType);
    tbNeedleType->setValue(count);
    udNeedleType->SetPosition(count);
    const QSignalBlocker blockEdit(edNeedleType);
    edNeedleType->setText(QString::number(tbNeedleType->value()));
}

int TNeedleCountBox::Position() const {
    return tbNeedleType->value();
}

void TNeedleCountBox::tbNeedleTypeChange() {
    const QSignalBlocker block(edNeedleType);
    edNeedleType->setText(QString::number(tbNeedleType->value()));
    udNeedleType->SetPosition(tbNeedleType->value());
}

void TNeedleCountBox::edNeedleTypeChange() {
    const QString text = edNeedleType->text();
    // Left as typed, so the operator can go on typing.
    if (text.isEmpty() || text == "-")
        return;
    bool digitsOnly = true;
    for (QChar c : text)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // At most four digits keeps toInt well within int. Anything else reverts the edit to the last
    // number taken, so "12a" after 12 shows "12" again.
    if (digitsOnly && text.size() <= 4)
        taken_ = text.toInt();
    {
        const QSignalBlocker block(edNeedleType);
        edNeedleType->setText(QString::number(taken_));
    }
    // The track bar holds the number within its range and shows where it went.
    tbNeedleType->setValue(std::clamp(taken_, kMinNeedles, kMaxNeedles));
    // The edit then shows the slider's clamped value. Typing "40" leaves taken_ at 40 and shows 15
    // in the slider and the edit.
    tbNeedleTypeChange();
}

TfrmOptions::TfrmOptions(QWidget* owner) : QDialog(owner) {
    setObjectName("frmOptions");
    setWindowTitle("frmOptions");
    gbNeedle = new TNeedleCountBox(this);
    Button1 = MakeButton(this, "Button1", "OK");
    Button1->setDefault(true);
    Button2 = MakeButton(this, "Button2", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbNeedle);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TfrmOptions::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmOptions::Button2Click);
    FormCreate();
}

void TfrmOptions::FormCreate() {
    needleCount_ = platform::Read(patternsettings::NdlNumber);
    gbNeedle->Show(needleCount_);
}

void TfrmOptions::Button1Click() {
    // The slider's position is always within 6..15.
    platform::Write(patternsettings::NdlNumber, gbNeedle->Position());
    done(kResultOk);
}

void TfrmOptions::Button2Click() {
    done(kResultCancel);
}

} // namespace library

int patternsettings::NeedleCount() {
    // A stored value outside the range is held to it, so 20 gives 15 and 0 gives 6.
    return std::clamp(platform::Read(NdlNumber), kMinNeedles, kMaxNeedles);
}
