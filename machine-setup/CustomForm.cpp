/*
 * Shows one record of the user frame table for editing and stores it back on "Ok". BindUserFrames
 * must come before the dialog is shown, because showEvent calls FormShow, which reads the record
 * at index_ from working_. Each edit of a size field rewrites that record in working_ at once, and
 * the field is then set back to the stored value. "Ok" checks that the fields for the chosen type
 * are filled, copies working_ into the bound table and writes the file. "Cancel" leaves the bound
 * table as it was.
 */
#include "machine-setup/CustomForm.h"

#include "machine-setup/FrameGeometry.h"
#include "machine-setup/UserFrameFile.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// This is the maximum length of each size field, so a size can have at most three digits (999 at
// most).
constexpr int kSizeDigits = 3;

// The small picture beside a size field: filled when the field is in use.
QLabel* Indicator(QWidget* parent, const char* name, bool on) {
    // The 12 x 12 picture is transparent with a 9 x 9 circle on it. The circle is filled black
    // when "on" and drawn as an outline when "off". Each field has both pictures, and Arrange
    // shows one of the two.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(on ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    painter.drawEllipse(1, 1, 9, 9);
    painter.end();
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(pixmap);
    return label;
}

QLineEdit* SizeField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMaxLength(kSizeDigits);
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    return field;
}
} // namespace

TfrmCustom::TfrmCustom(QWidget* owner) : QDialog(owner) {
    setObjectName("frmCustom");
    setWindowTitle("User");
    setFixedSize(377, 196);
    QFont font("Arial");
    font.setPixelSize(12);
    setFont(font);

    auto* group = new QGroupBox("Type", this);
    group->setObjectName("rgpClassSelect");
    rbRound_ = new QRadioButton(group);
    rbRound_->setObjectName("rgpClassSelect0");
    rbSquare_ = new QRadioButton(group);
    rbSquare_->setObjectName("rgpClassSelect1");
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(rbRound_);
    groupLayout->addWidget(rbSquare_);

    edL_ = SizeField(this, "edL");
    edY_ = SizeField(this, "edY");
    edX_ = SizeField(this, "edX");
    imgLon_ = Indicator(this, "imgLon", true);
    imgLoff_ = Indicator(this, "imgLoff", false);
    imgYon_ = Indicator(this, "imgYon", true);
    imgYoff_ = Indicator(this, "imgYoff", false);
    imgXon_ = Indicator(this, "imgXon", true);
    imgXoff_ = Indicator(this, "imgXoff", false);
    btnEntryOk_ = new QPushButton("Ok", this);
    btnEntryOk_->setObjectName("btnEntryOk");
    btnEntryCancel_ = new QPushButton("Cancel", this);
    btnEntryCancel_->setObjectName("btnEntryCancel");

    auto* fields = new QGridLayout;
    // Each row holds the "on" picture, the "off" picture, the letter, the field and "mm", in grid
    // columns 0 to 4.
    const std::pair<const char*, QLineEdit*> rows[] = {{"L", edL_}, {"Y", edY_}, {"X", edX_}};
    QLabel* const ons[] = {imgLon_, imgYon_, imgXon_};
    QLabel* const offs[] = {imgLoff_, imgYoff_, imgXoff_};
    for (int r = 0; r < 3; ++r) {
        fields->addWidget(ons[r], r, 0);
        fields->addWidget(offs[r], r, 1);
        fields->addWidget(new QLabel(rows[r].first, this), r, 2);
        fields->addWidget(rows[r].second, r, 3);
        fields->addWidget(new QLabel("mm", this), r, 4);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(group);
    top->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnEntryOk_);
    buttons->addWidget(btnEntryCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // As designed: no arrangement chosen, the "off" pictures hidden.
    for (QLabel* off : offs)
        off->hide();

    // Each radio button passes its type constant to rgpClassSelectClick, which arranges for round
    // when the item is 0 and for square otherwise.
    connect(rbRound_, &QRadioButton::clicked, this, [this] { rgpClassSelectClick(kUserFrameRound); });
    connect(rbSquare_, &QRadioButton::clicked, this, [this] { rgpClassSelectClick(kUserFrameSquare); });
    // textChanged fires for setText as well as for typing, so the texts that FormShow sets also
    // pass through FieldChange.
    connect(edL_, &QLineEdit::textChanged, this, &TfrmCustom::edLChange);
    connect(edY_, &QLineEdit::textChanged, this, &TfrmCustom::edYChange);
    connect(edX_, &QLineEdit::textChanged, this, &TfrmCustom::edXChange);
    connect(btnEntryOk_, &QPushButton::clicked, this, &TfrmCustom::btnEntryOkClick);
    connect(btnEntryCancel_, &QPushButton::clicked, this, &TfrmCustom::btnEntryCancelClick);
}

void TfrmCustom::BindUserFrames(int index, TUserFrameTable* table) {
    // The index is clamped into the table: with five records, 7 becomes 4 and -1 becomes 0. A null
    // table leaves working_ as it was, and "Ok" then writes nothing.
    index_ = std::clamp(index, 0, static_cast<int>(kUserFrameCount) - 1);
    table_ = table;
    if (table)
        working_ = *table;
}

void TfrmCustom::showEvent(QShowEvent* event) {
    // FormShow runs after the base handler, so the fields are refilled from working_ every time
    // the dialog is shown.
    QDialog::showEvent(event);
    FormShow();
}

void TfrmCustom::FormShow() {
    const UserFrame frame = UserFrameAt(working_, index_);
    // A record of neither type leaves the dialog as it was built: no radio checked, every field
    // enabled and the "off" pictures hidden.
    if (frame.Type == kUserFrameRound) {
        rbRound_->setChecked(true);
        Arrange(kUserFrameRound);
        // This setText goes through FieldChange, which stores the same size back into the record.
        edL_->setText(QString::number(frame.Size2));
    } else if (frame.Type == kUserFrameSquare) {
        rbSquare_->setChecked(true);
        Arrange(kUserFrameSquare);
        edY_->setText(QString::number(frame.Size2));
        edX_->setText(QString::number(frame.Size4));
    }
}

void TfrmCustom::Arrange(int type) {
    // Round shows the filled picture for L and the empty ones for Y and X, and enables only edL_.
    // Square does the reverse. Focus moves to the first enabled field.
    const bool round = type == kUserFrameRound;
    imgLon_->setVisible(round);
    imgLoff_->setVisible(!round);
    imgYon_->setVisible(!round);
    imgYoff_->setVisible(round);
    imgXon_->setVisible(!round);
    imgXoff_->setVisible(round);
    edL_->setEnabled(round);
    edY_->setEnabled(!round);
    edX_->setEnabled(!round);
    (round ? edL_ : edY_)->setFocus();
}

void TfrmCustom::rgpClassSelectClick(int item) {
    Arrange(item == 0 ? kUserFrameRound : kUserFrameSquare);
}

void TfrmCustom::edLChange() {
    FieldChange(kFieldL);
}
void TfrmCustom::edYChange() {
    FieldChange(kFieldY);
}
void TfrmCustom::edXChange() {
    FieldChange(kFieldX);
}

void TfrmCustom::FieldChange(Field field) {
    // This returns at once when the call comes from the setText at the end of this method.
    if (changing_)
        return;
    QLineEdit* edit = field == kFieldL ? edL_ : field == kFieldY ? edY_ : edX_;
    const std::string text = edit->text().toStdString();
    // An emptied field changes nothing in the record. The check in btnEntryOkClick catches it
    // instead.
    if (text.empty())
        return;
    UserFrame frame = UserFrameAt(working_, index_);
    // Only all-digit text is stored. "12a" leaves the record unchanged, and the field falls back
    // to the old size. "007" is stored and shown as 7. A size in L makes the record round and
    // clears Size4. A size in Y or X makes it square and keeps the other size. L and Y share
    // Size2.
    if (IsDigitsText(text)) {
        const int number = LeadingNumber(text);
        frame.Index = index_;
        if (field == kFieldL) {
            frame.Type = kUserFrameRound;
            frame.Size2 = number;
            frame.Size4 = 0;
        } else if (field == kFieldY) {
            frame.Type = kUserFrameSquare;
            frame.Size2 = number;
        } else {
            frame.Type = kUserFrameSquare;
            frame.Size4 = number;
        }
        StoreUserFrame(working_, index_, frame);
    }
    // The field shows the stored size: a keystroke that left other than
    // digits is undone and leading zeros vanish.
    const int shown = field == kFieldX ? frame.Size4 : frame.Size2;
    // changing_ stays set across setText, so the textChanged this raises does not re-enter the
    // method.
    changing_ = true;
    edit->setText(QString::number(shown));
    changing_ = false;
}

void TfrmCustom::AskForSize(QLineEdit* field) {
    // The information box is followed by focus on the field that needs a size.
    platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SDataInput),
                             Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    field->setFocus();
}

void TfrmCustom::btnEntryOkClick() {
    // Square needs Y and then X to be non-empty, and needs both or neither to be "0". For example,
    // Y "0" with X "25" sends focus to Y. Round needs only a non-empty L.
    if (rbSquare_->isChecked()) {
        const QString x = edX_->text(), y = edY_->text();
        if (y.isEmpty())
            return AskForSize(edY_);
        if (x.isEmpty())
            return AskForSize(edX_);
        const bool xZero = x == "0", yZero = y == "0";
        if (xZero != yZero)
            return AskForSize(xZero ? edX_ : edY_);
    } else if (edL_->text().isEmpty()) {
        return AskForSize(edL_);
    }
    if (table_) {
        *table_ = working_;
        if (!WriteUserFrames(UserFrameFilePath(), *table_))
            platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SReadOnlyNotFound),
                                     Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                                     platform::BoxButtons::Ok, this);
    }
    done(kResultOk);
}

void TfrmCustom::btnEntryCancelClick() {
    // Nothing is copied back, so any changes in working_ are dropped.
    done(kResultCancel);
}
