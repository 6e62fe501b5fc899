/*
 * A dialog shows the machine's create settings as check boxes, slider groups and radio groups
 * built from the setting table, over the serial or USB link or over the network. The controls
 * start disabled. When a settings reply arrives, its bytes go into cells, which may be bound to
 * the console's cells, and the controls are filled and then enabled by machine model. Each change
 * goes through SendOneSetting or SendOverNetwork, which disable the dialog, poll the machine and
 * send one setting frame. On the link a cell changes only after a successful send, and otherwise
 * the control goes back. One single-shot timer handles a missing reply; the other re-enables the
 * dialog after a send.
 */
#include "machine-setup/CreateForm.h"

#include "design/ParamRules.h"
#include "machine/ReplyFrame.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "widgets/ParamControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

using namespace createsettings;
using Linkmessage::LoadStr;

namespace {

// Wait times in milliseconds, passed through ScaledInterval; the network waits are longer than the
// link's.
constexpr int kReplyWaitMs = 1000;
constexpr int kSendWaitMs = 500;
constexpr int kNetworkReplyWaitMs = 3000;
constexpr int kNetworkSendWaitMs = 700;
constexpr int kFormWidth = 642;
constexpr int kNetworkFormWidth = 651;
constexpr int kFormHeight = 455;
// RefusedByPoll treats these machine states as busy.
constexpr int kBusy = 68;
constexpr int kNoAnswer = 255;

// Reports a press or Space to the form and leaves the state to it: the box
// shows what the machine took.
class TSendingCheckBox : public QCheckBox {
public:
    TSendingCheckBox(const QString& text, QWidget* parent, std::function<void()> pressed)
        : QCheckBox(text, parent), pressed_(std::move(pressed)) {}

protected:
    // The press is reported and the release is swallowed, so QCheckBox never toggles itself; only
    // the form's setChecked changes the box.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && hitButton(event->position().toPoint()))
            pressed_();
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    // Space is reported on press and swallowed on release, so the key also never toggles the box.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space)
            pressed_();
        else
            QCheckBox::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Space)
            QCheckBox::keyReleaseEvent(event);
    }

private:
    std::function<void()> pressed_;
};

std::string ApplicationTitle() {
    const QString name = QCoreApplication::applicationName();
    // With no application name set, "qimralink" titles the USB-not-ready box.
    return name.isEmpty() ? std::string("qimralink") : name.toStdString();
}

} // namespace

TfrmCreate::TfrmCreate(TCreateHost& host, QWidget* owner)
    : QDialog(owner), host_(host), network_(host.Network()) {
    // Every cell points at the form's own storage until a Bind call redirects it.
    for (std::size_t b = 0; b < cells_.size(); ++b)
        cells_[b] = &ownCells_[b];
    // The flag is cleared so the reply timer counts this dialog's wait from scratch.
    host_.ReplyState().Flags.ReplyReceived = 0;
    BuildControls();
    FormCreate();
}

TfrmCreate::~TfrmCreate() {
    // Unwinds any Busy nesting still open, so the hourglass does not outlive the dialog.
    while (busyDepth_ > 0)
        Busy(false);
}

void TfrmCreate::BuildControls() {
    setObjectName("frmCreate");
    setWindowTitle("Create");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(232, 234, 221));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* columns = new QHBoxLayout(this);
    QVBoxLayout* column[3] = {new QVBoxLayout, new QVBoxLayout, new QVBoxLayout};
    for (int c = 0; c < 3; ++c) {
        if (c > 0) {
            auto* bevel = new QFrame(this);
            bevel->setFrameShape(QFrame::VLine);
            bevel->setFrameShadow(QFrame::Sunken);
            columns->addWidget(bevel);
        }
        columns->addLayout(column[c], 1);
    }
    // Settings numbered up to 11 go in the first column, 12 to 19 in the second and the rest in
    // the third.
    auto columnOf = [](int number) { return number <= 11 ? 0 : (number <= 19 ? 1 : 2); };

    std::size_t valueIndex = 0;
    for (const TCreateSetting& setting : CreateSettingTable()) {
        QVBoxLayout* target = column[columnOf(setting.Number)];
        const QString caption = QString::fromLatin1(setting.Caption);
        if (setting.Kind == TSettingKind::Flag) {
            // The box only reports a press; CheckBoxPressed decides the state from the send's
            // outcome.
            auto* box = new TSendingCheckBox(caption, this, [this, &setting] {
                CheckBoxPressed(boxes_[static_cast<std::size_t>(setting.Number)], setting);
            });
            box->setObjectName(setting.Control);
            // Only "Convert Cap" before the reply on the serial or USB link; nothing on the network.
            box->setEnabled(setting.Number == 6 && !network_);
            boxes_[static_cast<std::size_t>(setting.Number)] = box;
            target->addWidget(box);
        } else if (setting.Kind == TSettingKind::Value) {
            // values_ must hold one group for each Value setting in the table, filled in table
            // order.
            TValueGroup& group = values_[valueIndex++];
            group.setting = &setting;
            auto* box = new QGroupBox(caption, this);
            box->setObjectName(setting.Control);
            auto* row = new QGridLayout(box);
            struct Names {
                int number;
                const char *trackBar, *edit, *upDown, *set;
                int start;
                const char* text;
                int maxLength;
            };
            static const Names names[] = {
                {9, "tbCutAtJump", "edCutAtJump", "udCutAtJump", "btnCutAtJumpDataSet", 3, "0", 2},
                {5, "tbWidthLimit", "edWidthLimit", "udWidthLimit", "btnWidthDataLimitSet", 1, "1", 3},
                {13, "tbSweepLength", "edSweepLength", "udSweepLength", "btnSweepLengthSet", 1, "0", 3},
                {19, "tbAdjustWidthAllPattern", "edAdjustWidthAllPattern", "udAdjustWidthAllPattern",
                 "btnAdjustWidthAllPattern", 0, "0", 3}};
            // Every Value setting needs an entry in names, looked up by its number.
            const Names* n = nullptr;
            for (const Names& candidate : names)
                if (candidate.number == setting.Number)
                    n = &candidate;
            // Settings 13 and 19 show tenths; for setting 9 the restore value comes only from
            // successful sets.
            group.tenths = setting.Number == 13 || setting.Number == 19;
            group.recordsFocus = setting.Number != 9;
            group.trackBar = new QSlider(Qt::Horizontal, box);
            group.trackBar->setObjectName(n->trackBar);
            group.trackBar->setRange(setting.Minimum, setting.Maximum);
            group.trackBar->setValue(n->start);
            group.trackBar->installEventFilter(this);
            group.edit = new QLineEdit(QString::fromLatin1(n->text), box);
            group.edit->setObjectName(n->edit);
            LimitTyping(group.edit, n->maxLength);
            group.upDown = new TUpDown(box);
            group.upDown->setObjectName(n->upDown);
            group.upDown->SetRange(setting.Minimum, setting.Maximum);
            group.setButton = MakeButton(box, n->set, "Set");
            row->addWidget(group.trackBar, 0, 0, 1, 3);
            row->addWidget(group.edit, 1, 0);
            row->addWidget(group.upDown, 1, 1);
            row->addWidget(group.setButton, 1, 2);
            for (QWidget* w : std::initializer_list<QWidget*>{box, group.trackBar, group.edit, group.upDown,
                                                              group.setButton})
                w->setEnabled(false);
            if (setting.Number == 19)
                box->installEventFilter(this); // a double click on the group sets too
            TValueGroup* g = &group;
            connect(group.trackBar, &QSlider::valueChanged, this, [this, g] { TrackBarChange(*g); });
            connect(group.edit, &QLineEdit::textChanged, this, [this, g] { EditChange(*g); });
            connect(group.upDown, &TUpDown::Clicked, this, [this, g](bool up) { UpDownClick(*g, up); });
            connect(group.setButton, &QPushButton::clicked, this, [this, g] { SetClick(*g); });
            target->addWidget(box);
        } else {
            TChoiceGroup& choice = setting.Number == 16 ? dataFormat_ : traceType_;
            choice.setting = &setting;
            auto* box = new QGroupBox(caption, this);
            box->setObjectName(setting.Control);
            box->setEnabled(false);
            choice.group = new QButtonGroup(box);
            QBoxLayout* items = setting.Number == 16 ? static_cast<QBoxLayout*>(new QVBoxLayout(box))
                                                     : static_cast<QBoxLayout*>(new QHBoxLayout(box));
            // Button ids are positions: for 16 the id is the format value, and for 17 ChoiceValue
            // maps it.
            const char* texts16[] = {"Auto", "Taj / Qmr", "Brd", "Zsk"};
            const char* texts17[] = {"Outline", "Square"};
            const int count = setting.Number == 16 ? 4 : 2;
            for (int i = 0; i < count; ++i) {
                auto* item = new QRadioButton(setting.Number == 16 ? texts16[i] : texts17[i], box);
                choice.group->addButton(item, i);
                items->addWidget(item);
            }
            // On the link the trace type starts with nothing checked, so shown is -1 until a reply
            // selects an item.
            if (setting.Number == 16 || network_) // the network's trace type starts at "Outline"
                choice.group->button(0)->setChecked(true);
            choice.shown = choice.group->checkedId();
            TChoiceGroup* c = &choice;
            connect(choice.group, &QButtonGroup::idClicked, this, [this, c](int item) { ChoiceClick(*c, item); });
            target->addWidget(box);
        }
    }
    for (QVBoxLayout* c : column)
        c->addStretch();
    btnCreateDefault = MakeButton(this, "btnCreateDefault", " Default set");
    btnCreateDefault->setEnabled(false);
    connect(btnCreateDefault, &QPushButton::clicked, this, &TfrmCreate::btnCreateDefaultClick);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    btnCreateClose = MakeButton(this, "btnCreateClose", "Close");
    btnCreateClose->setEnabled(false);
    connect(btnCreateClose, &QPushButton::clicked, this, &TfrmCreate::btnCreateCloseClick);
    column[2]->addWidget(btnCreateDefault);
    column[2]->addWidget(bevel);
    column[2]->addWidget(btnCreateClose);

    tmRemoteCreate = new QTimer(this);
    tmRemoteCreate->setObjectName("tmRemoteCreate");
    tmRemoteCreate->setSingleShot(true);
    connect(tmRemoteCreate, &QTimer::timeout, this, &TfrmCreate::tmRemoteCreateTimer);
    tmSendWait = new QTimer(this);
    tmSendWait->setObjectName("tmSendWait");
    tmSendWait->setSingleShot(true);
    connect(tmSendWait, &QTimer::timeout, this, &TfrmCreate::tmSendWaitTimer);
}

void TfrmCreate::FormCreate() {
    const int formWidth = network_ ? kNetworkFormWidth : kFormWidth;
    resize(formWidth, kFormHeight);
    if (network_) {
        settingsShown_ = 0;
        // The network asks for settings at once and arms the reply timer here; the link arms it in
        // showEvent.
        network_->RequestSettings();
        tmRemoteCreate->start(platform::ScaledInterval(kNetworkReplyWaitMs));
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : formWidth;
    // When the screen is exactly the form's width, the form keeps its size and place.
    if (screenWidth == formWidth)
        return;
    // Scaled to the screen and placed at its top left corner.
    const double factor = static_cast<double>(screenWidth) / (formWidth + 200);
    QFont scaled = font();
    scaled.setPixelSize(std::max(1, static_cast<int>(12 * factor)));
    setFont(scaled);
    resize(static_cast<int>(formWidth * factor), static_cast<int>(kFormHeight * factor));
    move(0, 0);
}

// The cells of the settings, by their byte; the console's cells once bound.
std::uint8_t& TfrmCreate::Cell(std::size_t byte) {
    // byte must be below the number of cells; it is not checked.
    return *cells_[byte];
}

void TfrmCreate::BindSettingGroup1(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3, std::uint8_t* c4,
                                   std::uint8_t* c5, std::uint8_t* c6) {
    std::uint8_t* cells[] = {c1, c2, c3, c4, c5, c6};
    // A null argument leaves that byte on the form's own cell.
    for (std::size_t i = 0; i < 6; ++i)
        if (cells[i])
            cells_[i] = cells[i];
}
void TfrmCreate::BindSettingGroup2(std::uint8_t* c1, std::uint8_t* c2) {
    if (c1)
        cells_[6] = c1;
    if (c2)
        cells_[7] = c2;
}
void TfrmCreate::BindSettingGroup3(std::uint8_t* c1, std::uint8_t* c2) {
    if (c1)
        cells_[8] = c1;
    if (c2)
        cells_[9] = c2;
}
void TfrmCreate::BindSettingGroup4(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3, std::uint8_t* c4) {
    // Group 4 binds out of order: c1 to byte 24, c2 to 23, c3 to 11 and c4 to 12.
    const std::size_t bytes[] = {24, 23, 11, 12};
    std::uint8_t* cells[] = {c1, c2, c3, c4};
    for (std::size_t i = 0; i < 4; ++i)
        if (cells[i])
            cells_[bytes[i]] = cells[i];
}
void TfrmCreate::BindSettingGroup5(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) {
    std::uint8_t* cells[] = {c1, c2, c3};
    for (std::size_t i = 0; i < 3; ++i)
        if (cells[i])
            cells_[13 + i] = cells[i];
}
void TfrmCreate::BindSettingGroup6(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) {
    std::uint8_t* cells[] = {c1, c2, c3};
    for (std::size_t i = 0; i < 3; ++i)
        if (cells[i])
            cells_[16 + i] = cells[i];
}
void TfrmCreate::BindSettingGroup7(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3, std::uint8_t* c4) {
    std::uint8_t* cells[] = {c1, c2, c3, c4};
    for (std::size_t i = 0; i < 4; ++i)
        if (cells[i])
            cells_[19 + i] = cells[i];
}

void TfrmCreate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // On the link the reply wait starts at the first show, unless a reply is already shown or the
    // timer is running.
    if (!network_ && !replyShown_ && !tmRemoteCreate->isActive())
        tmRemoteCreate->start(platform::ScaledInterval(kReplyWaitMs));
}

bool TfrmCreate::eventFilter(QObject* watched, QEvent* event) {
    for (TValueGroup& group : values_) {
        // The slider position at focus-in becomes the value a failed Set goes back to.
        if (watched == group.trackBar && event->type() == QEvent::FocusIn && group.recordsFocus)
            group.restore = group.trackBar->value();
        // A double click on setting 19's group box sends like its Set button, and the event is
        // consumed.
        if (group.setting && group.setting->Number == 19 && event->type() == QEvent::MouseButtonDblClick &&
            watched == group.trackBar->parentWidget()) {
            SetClick(group);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCreate::Busy(bool on) {
    if (on) {
        // Busy calls nest: the hourglass appears on the first and goes on the last, e.g. a reply
        // applied during a send.
        if (busyDepth_++ == 0)
            busyCursor_.Show(true);
    } else if (busyDepth_ > 0 && --busyDepth_ == 0) {
        busyCursor_.Show(false);
    }
}

// The dialog disabled with the hourglass for one send; both are given back
// on every way out.
TfrmCreate::TDisabledWhileSending::TDisabledWhileSending(TfrmCreate& form) : form_(form) {
    form_.setEnabled(false);
    form_.Busy(true);
}
TfrmCreate::TDisabledWhileSending::~TDisabledWhileSending() {
    form_.Busy(false);
    form_.setEnabled(true);
}

void TfrmCreate::OnCreateSettingsReply(const TReplyFrame& frame) {
    Busy(true);
    // While this is set, any send that starts returns Skipped, so filling the controls sends
    // nothing back.
    applyingReply_ = 1;
    StoreSettings(SettingsOfReply(frame));
    ShowSettings();
    replyShown_ = 1;
    applyingReply_ = 0;
    // With ReplyReceived set, a later reply-timer timeout does nothing.
    host_.ReplyState().Flags.ReplyReceived = 1;
    modelCode_ = network_ ? network_->MachineModel() : host_.ReplyState().MachineModel;
    EnableByModel();
    btnCreateClose->setEnabled(true);
    btnCreateDefault->setEnabled(true);
    Busy(false);
}

void TfrmCreate::StoreSettings(const TSettingBytes& bytes) {
    // The cap frame byte is never written into a cell; capFrame_ keeps it on its own.
    const TSettingBytes kept = NormalizeSettings(bytes);
    for (std::size_t b = 0; b < kSettingBytes; ++b)
        if (b != kCapFrameByte)
            Cell(b) = kept[b];
    capFrame_ = kept[kCapFrameByte];
}

void TfrmCreate::ShowSettings() {
    // SendOverNetwork skips while this is 0, i.e. until the controls have been filled.
    settingsShown_ = 0;
    for (const TCreateSetting& setting : CreateSettingTable()) {
        const std::uint8_t value = Cell(setting.Byte);
        if (setting.Kind == TSettingKind::Flag)
            boxes_[static_cast<std::size_t>(setting.Number)]->setChecked(value != 0);
    }
    for (TValueGroup& group : values_) {
        const std::uint8_t value = Cell(group.setting->Byte);
        if (group.setting->Number == 19) {
            // The edit's handler moves the track bar.
            group.edit->setText(QString::fromStdString(paramrules::FormatTenths(static_cast<std::int8_t>(value))));
        } else {
            const QSignalBlocker block(group.trackBar);
            group.trackBar->setValue(value);
            // Signals are blocked and TrackBarChange is called directly, so the edit updates even
            // when the slider did not move.
            TrackBarChange(group); // also when the position was already there
        }
    }
    const int format = Cell(dataFormat_.setting->Byte);
    // A format byte outside 0–3 leaves the radio group as it was.
    if (format >= 0 && format <= 3)
        SelectChoice(dataFormat_, format);
    const int trace = Cell(traceType_.setting->Byte);
    // Trace value 1 selects Outline (item 0) and 0 selects Square (item 1).
    if (trace == 0 || trace == 1)
        SelectChoice(traceType_, ChoiceItem(traceType_, trace));
    host_.ShowConvertCapIndicator(Cell(SettingByNumber(6)->Byte));
    host_.ShowCapModeIndicator(capFrame_, Cell(SettingByNumber(22)->Byte));
    settingsShown_ = 1;
}

void TfrmCreate::EnableByModel() {
    for (const TCreateSetting& setting : CreateSettingTable()) {
        // A flag enables its box; a value or choice setting enables its whole group box and
        // controls.
        const bool on = EnabledForModel(setting.Number, modelCode_);
        if (setting.Kind == TSettingKind::Flag) {
            boxes_[static_cast<std::size_t>(setting.Number)]->setEnabled(on);
            continue;
        }
        for (TValueGroup& group : values_)
            if (group.setting == &setting)
                for (QWidget* w : std::initializer_list<QWidget*>{group.trackBar->parentWidget(), group.trackBar,
                                                                  group.edit, group.upDown, group.setButton})
                    w->setEnabled(on);
        for (TChoiceGroup* choice : {&dataFormat_, &traceType_})
            if (choice->setting == &setting)
                choice->group->buttons().first()->parentWidget()->setEnabled(on);
    }
}

void TfrmCreate::TrackBarChange(TValueGroup& group) {
    // current is the value that SetClick sends.
    group.current = group.trackBar->value();
    const std::string text =
        group.tenths ? paramrules::FormatTenths(group.current) : std::to_string(group.current);
    const QSignalBlocker block(group.edit);
    group.edit->setText(QString::fromStdString(text));
}

void TfrmCreate::EditChange(TValueGroup& group) {
    const std::string text = group.edit->text().toStdString();
    // A lone "-" is allowed while a negative number is typed.
    if (text.empty() || text == "-")
        return; // left alone while the operator types
    const int minimum = group.setting->Minimum, maximum = group.setting->Maximum;
    const bool number = paramrules::IsConvertibleNumber(text);
    if (group.tenths) {
        if (!number) {
            const QSignalBlocker block(group.edit);
            group.edit->clear();
            return;
        }
        // A tenths group clamps the text's tenths into the setting's range; text that is not a
        // number clears the edit.
        group.current = std::clamp(paramrules::TenthsOf(text), minimum, maximum);
        const QSignalBlocker block(group.trackBar);
        group.trackBar->setValue(group.current);
        return;
    }
    // E.g. "12.7" gives 127 tenths, so 12. Text that is not a number rewrites the edit with the
    // previous current.
    if (number) // a decimal point keeps the whole part
        group.current = std::clamp(paramrules::TenthsOf(text) / 10, minimum, maximum);
    const QSignalBlocker blockEdit(group.edit);
    group.edit->setText(QString::number(group.current));
    const QSignalBlocker blockBar(group.trackBar);
    group.trackBar->setValue(group.current);
}

void TfrmCreate::UpDownClick(TValueGroup& group, bool up) {
    // At the range's ends a click keeps the slider where it is.
    const int position = std::clamp(group.trackBar->value() + (up ? 1 : -1), group.setting->Minimum,
                                    group.setting->Maximum);
    group.trackBar->setValue(position);
    TrackBarChange(group);
}

void TfrmCreate::SetClick(TValueGroup& group) {
    const int value = group.current;
    if (network_) {
        // Over the network no cell or restore value changes; the cells keep the machine's last
        // reply.
        SendOverNetwork(*group.setting, value, group.edit, true, {});
        return;
    }
    const TSendOutcome outcome = SendOneSetting(*group.setting, value, group.edit, false);
    if (outcome == TSendOutcome::Sent) {
        // Only the low byte is kept; restore moves here so a later failure goes back to this
        // value.
        Cell(group.setting->Byte) = static_cast<std::uint8_t>(value & 0xFF);
        group.restore = value;
    } else if (outcome == TSendOutcome::Interrupted || outcome == TSendOutcome::UsbNotReady) {
        group.trackBar->setValue(group.restore);
        TrackBarChange(group);
    }
}

void TfrmCreate::CheckBoxPressed(QCheckBox* box, const TCreateSetting& setting) {
    // The box has not toggled, so the value sent is the opposite of what it shows.
    const int value = box->isChecked() ? 0 : 1;
    std::function<void(int)> beforeFrame;
    // For setting 22 the cap mode indicator shows the new value before the frame goes.
    if (setting.Number == 22)
        beforeFrame = [this](int v) { host_.ShowCapModeIndicator(capFrame_, static_cast<std::uint8_t>(v)); };
    if (network_) {
        // The box shows what went to the machine; a refused click leaves it as it was.
        const platform::LifeWatch boxLife(box);
        if (SendOverNetwork(setting, value, nullptr, setting.Number == 1 || setting.Number == 2, beforeFrame) ==
                TSendOutcome::Sent &&
            !boxLife.Gone())
            box->setChecked(value != 0);
        return;
    }
    const TSendOutcome outcome = SendOneSetting(setting, value, nullptr, false, beforeFrame);
    if (outcome == TSendOutcome::Sent) {
        Cell(setting.Byte) = static_cast<std::uint8_t>(value);
        box->setChecked(value != 0);
        if (setting.Number == 6)
            host_.ShowConvertCapIndicator(static_cast<std::uint8_t>(value));
    } else if (outcome == TSendOutcome::Interrupted || outcome == TSendOutcome::UsbNotReady) {
        // After a failure the box shows its cell again.
        box->setChecked(Cell(setting.Byte) != 0);
    }
}

int TfrmCreate::ChoiceValue(const TChoiceGroup& choice, int item) const {
    // "Outline" (item 0) is 1, "Square" (item 1) is 0; the data format is its item.
    return choice.setting->Number == 17 ? 1 - item : item;
}

int TfrmCreate::ChoiceItem(const TChoiceGroup& choice, int value) const {
    return choice.setting->Number == 17 ? 1 - value : value;
}

void TfrmCreate::SelectChoice(TChoiceGroup& choice, int item) {
    if (QAbstractButton* button = choice.group->button(item)) {
        button->setChecked(true);
        choice.shown = item;
    }
}

void TfrmCreate::ChoiceClick(TChoiceGroup& choice, int item) {
    const int value = ChoiceValue(choice, item);
    if (network_) {
        const platform::LifeWatch life(this);
        // before is -1 when nothing was checked; the clicked item then stays shown.
        const int before = choice.shown;
        const TSendOutcome outcome = SendOverNetwork(*choice.setting, value, nullptr, true, {});
        if (life.Gone())
            return;
        // A change that did not go out shows the item it had before.
        SelectChoice(choice, outcome == TSendOutcome::Sent || before < 0 ? item : before);
        choice.defaultMark = false;
        return;
    }
    // A default-marked or retried change shows no box when it fails.
    const TSendOutcome outcome = SendOneSetting(*choice.setting, value, nullptr, choice.defaultMark || choice.retry);
    if (outcome == TSendOutcome::Sent) {
        Cell(choice.setting->Byte) = static_cast<std::uint8_t>(value);
        choice.lastSent = value;
        choice.retry = false;
    } else if (outcome == TSendOutcome::Interrupted || outcome == TSendOutcome::UsbNotReady) {
        // Only one resend is tried: when it fails too, retry is cleared and the choice stays where
        // the resend put it.
        if (choice.retry) {
            choice.retry = false;
        } else {
            choice.retry = true;
            // Back to the last value the machine took (before any: its cell), sent once more.
            const int back = choice.lastSent >= 0 ? choice.lastSent : Cell(choice.setting->Byte);
            SelectChoice(choice, ChoiceItem(choice, back));
            // The recursive call runs with retry set, so it is quiet, and on success it updates
            // the cell and lastSent.
            ChoiceClick(choice, ChoiceItem(choice, back));
        }
    }
    choice.defaultMark = false;
}

bool TfrmCreate::RefusedByPoll() {
    const ProbeOutcome outcome = host_.ProbeMachine();
    Linkmessage::Id message{};
    // MachineGone closes nothing and shows no box; the refusal is still returned.
    if (outcome == ProbeOutcome::MachineGone)
        return true; // the window went with its machine
    if (outcome == ProbeOutcome::Interrupted)
        message = Linkmessage::_STimeOut;
    else if (outcome == ProbeOutcome::UsbNotReady)
        message = Linkmessage::_SUSBnotReady;
    else if (host_.MachineState() == kBusy || host_.MachineState() == kNoAnswer)
        message = Linkmessage::_SMachineBusy;
    else
        return false;
    platform::ShowMessageBox(LoadStr(message), LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    // After a busy, timeout or USB box the dialog closes, and the caller stops.
    close();
    return true;
}

// Sending one setting; quiet: a retry of a radio group (no box on failure).
TfrmCreate::TSendOutcome TfrmCreate::SendOneSetting(const TCreateSetting& setting, int value,
                                                    const QLineEdit* setEdit, bool quiet,
                                                    const std::function<void(int)>& beforeFrame) {
    // The guard gives back the enabled state and the hourglass on every return below.
    const TDisabledWhileSending sending(*this);

    if (setEdit && setEdit->text().isEmpty()) {
        platform::ShowMessageBox(LoadStr(Linkmessage::_SNoData), LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        return TSendOutcome::Skipped;
    }
    const bool markedByDefault = (&setting == dataFormat_.setting && dataFormat_.defaultMark) ||
                                 (&setting == traceType_.setting && traceType_.defaultMark);
    // A send during reply filling or a default mark is skipped without a box.
    if (applyingReply_ || markedByDefault)
        return TSendOutcome::Skipped;
    if (!replyShown_) {
        platform::ShowMessageBox(LoadStr(Linkmessage::_SDataExist), LoadStr(Linkmessage::_STitleError),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        return TSendOutcome::Skipped;
    }
    // The wait timer is armed before the poll and re-enables the dialog when it runs out.
    tmSendWait->start(platform::ScaledInterval(kSendWaitMs));
    setEnabled(false);
    // Closed means RefusedByPoll already closed or lost the dialog.
    if (RefusedByPoll())
        return TSendOutcome::Closed;
    if (beforeFrame)
        beforeFrame(value);
    const auto frame = CreateSettingFrame(setting, value);
    const int result = host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
    // 0 is success and 3 gets the USB text; every other result is reported as a timeout.
    if (result == 0)
        return TSendOutcome::Sent;
    if (result == 3) {
        if (!quiet)
            platform::ShowMessageBox(LoadStr(Linkmessage::_SUSBnotReady), ApplicationTitle(),
                                     platform::BoxIcon::None, platform::BoxButtons::Ok, this);
        return TSendOutcome::UsbNotReady;
    }
    if (!quiet)
        platform::ShowMessageBox(LoadStr(Linkmessage::_STimeOut), LoadStr(Linkmessage::_STitleError),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    return TSendOutcome::Interrupted;
}

void TfrmCreate::btnCreateDefaultClick() {
    if (network_) {
        DefaultSetOverNetwork();
        return;
    }
    const TDisabledWhileSending sending(*this);
    if (applyingReply_)
        return;
    if (!replyShown_) {
        platform::ShowMessageBox(LoadStr(Linkmessage::_SDataExist), LoadStr(Linkmessage::_STitleError),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        return;
    }
    if (platform::ShowMessageBox(LoadStr(Linkmessage::_SSure), LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Question, platform::BoxButtons::YesNo,
                                 this) != platform::IdYes)
        return;
    tmSendWait->start(platform::ScaledInterval(kSendWaitMs));
    setEnabled(false);
    if (RefusedByPoll())
        return;
    TSettingBytes current{};
    for (std::size_t b = 0; b < kSettingBytes; ++b)
        current[b] = b == kCapFrameByte ? capFrame_ : Cell(b);
    const auto frame = CreateDefaultFrame(modelCode_, current, capFrame_);
    const int result = host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
    // Only result 0 applies the frame; results other than 0, 2 and 3 show nothing.
    if (result == 0) {
        ApplyDefaultFrame(frame);
    } else if (result == 2) {
        platform::ShowMessageBox(LoadStr(Linkmessage::_STimeOut), LoadStr(Linkmessage::_STitleError),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    } else if (result == 3) {
        // The USB text, as the single settings show it.
        platform::ShowMessageBox(LoadStr(Linkmessage::_SUSBnotReady), ApplicationTitle(), platform::BoxIcon::None,
                                 platform::BoxButtons::Ok, this);
    }
}

// The default frame applied to the cells and controls as a reply would be;
// the radio groups send nothing meanwhile.
void TfrmCreate::ApplyDefaultFrame(const std::array<std::uint8_t, kDefaultFrameSize>& frame) {
    dataFormat_.defaultMark = true;
    traceType_.defaultMark = true;
    TSettingBytes applied{};
    // The settings part of the default frame starts at kDefaultSettingsOffset and is kSettingBytes
    // long.
    std::copy(frame.begin() + kDefaultSettingsOffset, frame.begin() + kDefaultSettingsOffset + kSettingBytes,
              applied.begin());
    StoreSettings(applied);
    ShowSettings();
    dataFormat_.defaultMark = false;
    traceType_.defaultMark = false;
}

TfrmCreate::TSendOutcome TfrmCreate::SendOverNetwork(const TCreateSetting& setting, int value,
                                                     const QLineEdit* setEdit, bool menuRefuses,
                                                     const std::function<void(int)>& beforeFrame) {
    // Before the first fill nothing is sent and the dialog is not disabled.
    if (!settingsShown_)
        return TSendOutcome::Skipped;
    const platform::LifeWatch life(this);
    setEnabled(false);
    // PollBeforeChange may show boxes and close the dialog, so its life is checked right after.
    const bool ready = network_->PollBeforeChange(*this, menuRefuses);
    if (life.Gone())
        return TSendOutcome::Skipped; // the machine went, and its dialogs with it
    const bool markedByDefault = (&setting == dataFormat_.setting && dataFormat_.defaultMark) ||
                                 (&setting == traceType_.setting && traceType_.defaultMark);
    TSendOutcome outcome = TSendOutcome::Skipped;
    // When the machine is not ready the outcome stays Skipped; the poll has already answered the
    // operator.
    if (!ready) {
    } else if (setEdit && setEdit->text().isEmpty()) {
        network_->ShowBox(*this, TCreateBox::NoData);
    } else if (applyingReply_ || markedByDefault) {
    } else if (!replyShown_) {
        network_->ShowBox(*this, TCreateBox::DataNotExist);
    } else {
        tmSendWait->start(platform::ScaledInterval(kNetworkSendWaitMs));
        if (beforeFrame)
            beforeFrame(value);
        // The cells keep the machine's last reply: nothing tells whether the machine took the change.
        const auto frame = CreateSettingFrame(setting, value, true);
        host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
        // Sent here means only that the frame was handed over.
        outcome = TSendOutcome::Sent;
    }
    if (!life.Gone())
        setEnabled(true);
    return outcome;
}

void TfrmCreate::DefaultSetOverNetwork() {
    const platform::LifeWatch life(this);
    setEnabled(false);
    const bool ready = network_->PollBeforeChange(*this, true);
    if (life.Gone())
        return;
    if (ready && !applyingReply_) {
        if (!replyShown_) {
            network_->ShowBox(*this, TCreateBox::DataNotExist);
        } else if (network_->ShowBox(*this, TCreateBox::Sure) && !life.Gone()) {
            tmSendWait->start(platform::ScaledInterval(kNetworkSendWaitMs));
            TSettingBytes current{};
            for (std::size_t b = 0; b < kSettingBytes; ++b)
                current[b] = b == kCapFrameByte ? capFrame_ : Cell(b);
            const auto frame = CreateDefaultFrame(modelCode_, current, capFrame_);
            host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
            ApplyDefaultFrame(frame); // at once: nothing tells whether the machine took it
        }
    }
    if (!life.Gone())
        setEnabled(true);
}

void TfrmCreate::btnCreateCloseClick() {
    close();
}

void TfrmCreate::tmRemoteCreateTimer() {
    tmRemoteCreate->stop();
    // Once a reply has arrived or Close is enabled, the timeout does nothing.
    if (host_.ReplyState().Flags.ReplyReceived || btnCreateClose->isEnabled())
        return;
    btnCreateClose->setEnabled(true);
    if (network_) {
        network_->ShowBox(*this, TCreateBox::MissingReply); // the dialog stays open, Close only
        return;
    }
    // The receive state is reset before the box, and the dialog then closes.
    host_.ResetReceiveState();
    platform::ShowMessageBox(LoadStr(Linkmessage::_SNotGetDataTryAgain), LoadStr(Linkmessage::_STitleError),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    close();
}

void TfrmCreate::tmSendWaitTimer() {
    tmSendWait->stop();
    // The dialog is re-enabled when the send wait ends, whatever the send's outcome was.
    setEnabled(true);
}
