/*
 * Builds the DIRECT dialog and keeps two numbers, stitch_ and change_, that follow the edits and
 * the machine's reply and go into the move frame. On the first showing the numbers are reset and
 * tmDirect starts the wait for the reply. OnDirectReply then fills both edits and enables the
 * buttons, while tmDirect's timeout passes Close to MissingReplyRule. Button1Click, reached by a
 * click, by Enter or by tabbing onto Action, asks for confirmation, locks Action and Close behind
 * two timers and sends one frame made from method_, stitch_ and change_.
 */
#include "remote/DirectForm.h"

#include "interfaces/RemoteConsole.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "remote/RemoteFormColour.h"
#include "widgets/ParamControls.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Hands the new label and edit back through the reference parameters, side by side in a panel
// without margins; the label's object name is the panel's with "pnl" replaced, so "pnlDirectSth"
// gives "lblDirectSth".
QWidget* NumberPanel(QWidget* parent, const char* name, QLabel*& label, const char* caption, const char* hint,
                     QLineEdit*& edit, const char* editName, int digits) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    label = new QLabel(caption, panel);
    label->setObjectName(QString(name).replace("pnl", "lbl"));
    label->setToolTip(hint);
    edit = new QLineEdit(panel);
    edit->setObjectName(editName);
    // Typing is limited; the machine's own numbers are shown whole.
    LimitTyping(edit, digits);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(edit);
    return panel;
}
} // namespace

TdirectForm::TdirectForm(TRemoteDialogHost& host, QWidget* owner)
    : TRemoteDialog(host, owner, RemoteDialogKind::Direct) {
    setObjectName("directForm");
    setWindowTitle("DIRECT");
    SetRemoteFormColour(this);

    btnMethod1 = MakeButton(this, "btnMethod1", "Method 1");
    btnMethod1->setToolTip("select method1");
    btnMethod2 = MakeButton(this, "btnMethod2", "Method 2");
    btnMethod2->setToolTip("select method2");
    pnlDirectSth = NumberPanel(this, "pnlDirectSth", lblDirectSth, "Stitch", "Input stitch", edDirectSth,
                               "edDirectSth", kStitchDigits);
    pnlDirectChg = NumberPanel(this, "pnlDirectChg", lblDirectChg, "Change", "Input Color change number",
                               edDirectChg, "edDirectChg", kChangeDigits);
    btnDirectGo = MakeButton(this, "btnDirectGo", "Action");
    btnDirectGo->setToolTip("Frame move");
    btnDirectClose = MakeButton(this, "btnDirectClose", "Close");
    // Every button starts disabled until the reply or a timer enables it, and autoDefault is off
    // so none of them becomes the dialog's default button.
    for (QPushButton* button : {btnMethod1, btnMethod2, btnDirectGo, btnDirectClose}) {
        button->setAutoDefault(false);
        button->setEnabled(false);
    }
    // Only the stitch label is disabled while its panel and edit stay enabled; OnDirectReply
    // enables the label with the buttons.
    lblDirectSth->setEnabled(false);

    auto* methods = new QHBoxLayout;
    methods->addWidget(btnMethod1);
    methods->addWidget(pnlDirectSth);
    auto* changes = new QHBoxLayout;
    changes->addWidget(btnMethod2);
    changes->addWidget(pnlDirectChg);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDirectGo);
    buttons->addWidget(btnDirectClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(methods);
    layout->addLayout(changes);
    layout->addLayout(buttons);
    // Tab runs from the stitch edit to the change edit and then to Action, so tabbing out of the
    // edits focuses Action and, through eventFilter, runs it.
    setTabOrder(edDirectSth, edDirectChg);
    setTabOrder(edDirectChg, btnDirectGo);
    SetCloseButton(btnDirectClose);

    tmDirect = new QTimer(this);
    tmDirect->setObjectName("tmDirect");
    // tmDirect serves both the first reply wait and the shorter wait after Action; tmDirectTimer
    // tells them apart by actionPending_.
    tmDirect->setSingleShot(true);
    tmDirectWait = new QTimer(this);
    tmDirectWait->setObjectName("tmDirectWait");

    // Method 1 is where the dialog starts.
    pnlDirectChg->setEnabled(false);
    lblDirectChg->setEnabled(false);
    edDirectChg->setEnabled(false);

    connect(btnMethod1, &QPushButton::clicked, this, &TdirectForm::btnMethod1Click);
    connect(btnMethod2, &QPushButton::clicked, this, &TdirectForm::btnMethod2Click);
    connect(btnDirectGo, &QPushButton::clicked, this, &TdirectForm::Button1Click);
    connect(btnDirectClose, &QPushButton::clicked, this, &QDialog::reject);
    // Each lambda passes the member itself, so NumberEditChange writes straight into stitch_ or
    // change_.
    connect(edDirectSth, &QLineEdit::textChanged, this, [this] { NumberEditChange(edDirectSth, stitch_); });
    connect(edDirectChg, &QLineEdit::textChanged, this, [this] { NumberEditChange(edDirectChg, change_); });
    connect(tmDirect, &QTimer::timeout, this, &TdirectForm::tmDirectTimer);
    connect(tmDirectWait, &QTimer::timeout, this, &TdirectForm::tmDirectWaitTimer);
    // The filter sees focus arriving on Action and key presses in either edit; both can run
    // Button1Click.
    btnDirectGo->installEventFilter(this);
    edDirectSth->installEventFilter(this);
    edDirectChg->installEventFilter(this);
}

void TdirectForm::showEvent(QShowEvent* event) {
    TRemoteDialog::showEvent(event);
    // Only the first showing resets the numbers and starts the wait; a dialog hidden and shown
    // again keeps what it holds.
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TdirectForm::FormShow() {
    stitch_ = 0;
    change_ = 1;
    edDirectSth->setText("0");
    edDirectChg->setText("1");
    tmDirect->start(platform::ScaledInterval(kReplyWaitMs));
}

bool TdirectForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btnDirectGo && event->type() == QEvent::FocusIn) {
        // The operator moving onto "Action" runs it. A mouse press is left to
        // the click that follows it, and the focus handed back when a box
        // closes runs nothing (it would ask again without end).
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            Button1Click();
    } else if ((watched == edDirectSth || watched == edDirectChg) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1Click();
            // Returning true keeps Return and Enter from reaching the edit or the dialog.
            return true;
        }
    }
    return TRemoteDialog::eventFilter(watched, event);
}

void TdirectForm::OnDirectReply(const TReplyFrame& frame) {
    THourglass hourglass;
    const DirectMove::Values values = DirectMove::ParseReply(frame);
    stitch_ = values.Stitch;
    change_ = values.Change;
    MarkReplyReceived();
    // The change label and edit are not in this list, so they stay as the chosen method left them;
    // lblDirectSth is here because the constructor disabled it.
    for (QWidget* control : {static_cast<QWidget*>(btnDirectClose), static_cast<QWidget*>(btnMethod1),
                             static_cast<QWidget*>(btnMethod2), static_cast<QWidget*>(lblDirectSth),
                             static_cast<QWidget*>(btnDirectGo)})
        control->setEnabled(true);
    // A late reply gives back the stitch edit a missing one took (while its method is chosen).
    edDirectSth->setEnabled(pnlDirectSth->isEnabled());
    // setText fires textChanged, so NumberEditChange runs on each edit with the value just stored.
    edDirectSth->setText(QString::number(stitch_));
    edDirectChg->setText(QString::number(change_));
}

void TdirectForm::NumberEditChange(QLineEdit* edit, std::int32_t& number) {
    const std::string text = edit->text().toStdString();
    // An empty edit or a lone minus is left as typed, so a number can be cleared or started
    // negative; the stored number keeps its last value meanwhile.
    if (text.empty() || text == "-")
        return;
    // When EditNumber gives nothing, number keeps its last value and the edit is rewritten to it;
    // that setText re-enters this method through textChanged, and the second pass finds the text
    // equal and stops.
    if (const std::optional<std::int32_t> value = DirectMove::EditNumber(text))
        number = *value;
    // A rejected character disappears again.
    const QString shown = QString::number(number);
    if (edit->text() != shown)
        edit->setText(shown);
}

void TdirectForm::ChooseMethod(DirectMove::Method method) {
    const bool byStitch = method == DirectMove::Method::ByStitch;
    // The other method's panel, label and edit are disabled first, and this method's three are
    // enabled only when its panel is off, so choosing the method already chosen changes nothing on
    // screen.
    QWidget* off[] = {byStitch ? pnlDirectChg : pnlDirectSth, byStitch ? lblDirectChg : lblDirectSth,
                      byStitch ? edDirectChg : edDirectSth};
    QWidget* on[] = {byStitch ? pnlDirectSth : pnlDirectChg, byStitch ? lblDirectSth : lblDirectChg,
                     byStitch ? edDirectSth : edDirectChg};
    for (QWidget* control : off)
        control->setEnabled(false);
    method_ = method;
    if (!on[0]->isEnabled())
        for (QWidget* control : on)
            control->setEnabled(true);
}

void TdirectForm::btnMethod1Click() {
    ChooseMethod(DirectMove::Method::ByStitch);
}

void TdirectForm::btnMethod2Click() {
    ChooseMethod(DirectMove::Method::ByChange);
}

void TdirectForm::Button1Click() {
    // A failed preamble or a Cancel sends nothing and leaves the buttons as they were.
    if (!RunSetPreamble())
        return;
    const int answer =
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SAtentionMove),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Question, platform::BoxButtons::OkCancel, this);
    if (answer != platform::IdOk)
        return;
    // Action comes back when tmDirect's kActionWaitMs wait or tmDirectWait's kButtonWaitMs wait
    // ends; Close comes back only with tmDirectWait.
    THourglass hourglass;
    tmDirect->start(platform::ScaledInterval(kActionWaitMs));
    btnDirectGo->setEnabled(false);
    actionPending_ = true;
    btnDirectClose->setEnabled(false);
    tmDirectWait->start(platform::ScaledInterval(kButtonWaitMs));
    const DirectMove::Frame frame = DirectMove::MoveFrame(method_, stitch_, change_);
    Host().SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}

void TdirectForm::tmDirectTimer() {
    tmDirect->stop();
    // actionPending_ marks this timeout as the wait after Action, which gives Action back; in
    // either case Close then goes to MissingReplyRule.
    if (actionPending_) {
        btnDirectGo->setEnabled(true);
        actionPending_ = false;
    }
    MissingReplyRule(btnDirectClose);
}

void TdirectForm::OnMissingReply() {
    // Only the edit is disabled and its panel stays enabled, which is what OnDirectReply reads to
    // give the edit back.
    edDirectSth->setEnabled(false);
}

void TdirectForm::tmDirectWaitTimer() {
    // Ends the lock Button1Click set on Action and Close.
    btnDirectGo->setEnabled(true);
    btnDirectClose->setEnabled(true);
}
