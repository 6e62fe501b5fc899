/*
 * A machine's window: it builds its fixed-size controls, takes the machine's reply frames through
 * DispatchMachineReply and turns them into display state and log lines. Setters store values in
 * shown_ and queue one zero-time Refresh, which copies only changed values to the widgets, so a
 * burst of frames costs one update. Log lines go into log_, to the main form's log writer for the
 * machine's file, and to the memo through a similar queued ShowLog. Button commands first probe
 * the machine, and dialogs run owned by the window, with hooks swapped in for their length.
 */
#include "lan/MDIChild.h"
#include "lan/Detail2.h"
#include "lan/RemoteConsole.h"

#include "lan/ClientConnect.h"
#include "lan/MachineDesign.h"
#include "lan/MainForm.h"
#include "lan/MessageBoxes.h"
#include "lan/ThumbInfoForm.h"
#include "machine/ConsoleReplies.h"
#include "machine/PatternMemory.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "platform/OwnedModal.h"
#include "platform/StartFolder.h"

#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <chrono>

namespace lan {

namespace {
constexpr int kClientWidth = 256;
constexpr int kClientHeight = 206;
// The log memo's top (95) plus its height (52); a window this high hides the connection rows below
// the log.
constexpr int kLogBottom = 95 + 52;
constexpr int kLogMaxCharacters = 10000;
// How many characters at the top of the memo are selected after an error line is put there.
constexpr int kErrorMark = 5;
// Subtracted from the machine's stitch position and stitch count for the progress bar: a position
// of 1500 shows 476, any position up to 1024 shows 0.
constexpr std::size_t kPositionOffset = 1024;
// The design line shrinks its font down to this rather than lose a character.
constexpr int kSmallestPatternPixels = 7;
const QColor kButtonFace(240, 240, 240);
const QColor kButtonShadow(160, 160, 160);

// The label's font: the window's own, or the largest smaller one that shows the whole text.
void FitFontToText(QLabel& label, const QFont& base) {
    // Shrinks one pixel at a time: a 15-pixel font whose text is too wide tries 14, 13 and so on,
    // and stops at the first that fits or at 7 pixels.
    QFont font = base;
    const int room = label.contentsRect().width();
    while (font.pixelSize() > kSmallestPatternPixels &&
           QFontMetrics(font).horizontalAdvance(label.text()) > room)
        font.setPixelSize(font.pixelSize() - 1);
    // Setting the font only when it changed spares a relayout on each refresh.
    if (label.font() != font)
        label.setFont(font);
}

enum class Picture { Detail, Remote, Pattern, Log, Design, Drive, Stop, Change, Repeat };

// The shapes use fixed coordinates laid out for the default side of 20; the 16- and 24-pixel
// pictures keep the same coordinates.
QPixmap DrawPicture(Picture picture, int side = 20) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    const QRectF box(2, 2, side - 4, side - 4);
    switch (picture) {
    case Picture::Detail: // a bar chart
        p.fillRect(QRectF(3, 10, 4, 8), QColor(0, 0, 200));
        p.fillRect(QRectF(8, 5, 4, 13), QColor(0, 150, 0));
        p.fillRect(QRectF(13, 8, 4, 10), QColor(200, 0, 0));
        break;
    case Picture::Remote: // a console with keys
        p.setBrush(QColor(220, 220, 220));
        p.drawRect(box);
        p.setBrush(QColor(0, 120, 0));
        p.drawEllipse(QRectF(5, 5, 4, 4));
        p.drawEllipse(QRectF(11, 5, 4, 4));
        p.drawEllipse(QRectF(5, 11, 4, 4));
        p.drawEllipse(QRectF(11, 11, 4, 4));
        break;
    case Picture::Pattern:
    case Picture::Design: { // a design: stitches on cloth
        p.setBrush(picture == Picture::Design ? QColor(255, 255, 224) : QColor(224, 240, 255));
        p.drawRect(box);
        p.setPen(QPen(QColor(200, 0, 0), 1.5));
        const QPointF zig[] = {{4, 15}, {7, 5}, {10, 15}, {13, 5}, {16, 15}};
        p.drawPolyline(zig, 5);
        break;
    }
    case Picture::Log: // lines of text
        p.setBrush(Qt::white);
        p.drawRect(box);
        for (int y = 6; y <= 15; y += 3)
            p.drawLine(5, y, 15, y);
        break;
    case Picture::Drive:
        p.setBrush(QColor(0, 200, 0));
        p.drawEllipse(box);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(8, 6), QPointF(15, 11), QPointF(8, 16)}));
        break;
    case Picture::Stop:
        p.setBrush(QColor(220, 0, 0));
        p.drawRect(box);
        break;
    case Picture::Change:
        p.setBrush(QColor(240, 200, 0));
        p.drawEllipse(box);
        p.drawLine(QPointF(10, 5), QPointF(10, 15));
        break;
    case Picture::Repeat:
        p.setPen(QPen(Qt::white, 2));
        p.drawArc(box.adjusted(2, 2, -2, -2), 30 * 16, 300 * 16);
        break;
    }
    return pixmap;
}

// The paint box of the machine's design preview.
class TThumbnailBox : public QWidget {
public:
    TThumbnailBox(QWidget* parent, const TMachineDesign& design) : QWidget(parent), design_(design) {}

protected:
    // The design draws itself on each repaint; the box holds no picture of its own.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        design_.Paint(p);
    }

private:
    const TMachineDesign& design_;
};

QLineEdit* SmallEdit(QWidget* parent, const char* name, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    edit->setReadOnly(true);
    edit->setFrame(false);
    return edit;
}

// current counts from zero: a total of 5 with current 2 reads "3 / 5".
QString RepeatText(std::uint16_t total, std::uint16_t current) {
    return QString("%1 / %2").arg(current + 1).arg(total);
}
} // namespace

TMDIChild::TMDIChild(TMainForm& mainForm, TClientConnect& connection)
    : mainForm_(mainForm), connection_(&connection) {
    // design_ comes first: the hooks and the preview box built in CreateForm both take it.
    design_ = std::make_unique<TMachineDesign>(*this, mainForm_);
    hooks_ = std::make_unique<TMachineDesignHooks>(*design_);
    CreateForm();
    machineState_ = kStateDriving;
    ShowStateImage(Image2Stop);
    sbPattern->setEnabled(false);
    ApplyWindowMode(mainForm_.ChildMode());
}

TMDIChild::~TMDIChild() {
    design_.reset(); // its preview box is one of the window's children
}

bool TMDIChild::DesignPresent() const {
    return design_->Present();
}

std::string TMDIChild::MachineName() const {
    return windowTitle().toStdString();
}

// A null argument installs plain window hooks, not the design hooks SetHooks falls back to; the
// caller gets the former hooks to put back later.
std::unique_ptr<TMachineWindowHooks> TMDIChild::ExchangeHooks(std::unique_ptr<TMachineWindowHooks> hooks) {
    std::unique_ptr<TMachineWindowHooks> former = std::move(hooks_);
    hooks_ = hooks ? std::move(hooks) : std::make_unique<TMachineWindowHooks>();
    return former;
}

// The new hooks are made from the current ones, and the dialog runs owned by the window; the
// former hooks are put back only when the window still exists afterwards.
void RunWithWindowHooks(TMDIChild& window, QDialog* dialog, const TMakeHooks& makeHooks) {
    std::unique_ptr<TMachineWindowHooks> previous = window.ExchangeHooks(makeHooks(window.Hooks()));
    if (!platform::RunOwnedModal(&window, std::unique_ptr<QDialog>(dialog)).ownerGone)
        window.ExchangeHooks(std::move(previous));
}

void TMDIChild::SetHooks(std::unique_ptr<TMachineWindowHooks> hooks) {
    // Null restores the design hooks built on this window's design.
    hooks_ = hooks ? std::move(hooks) : std::make_unique<TMachineDesignHooks>(*design_);
}

void TMDIChild::CreateForm() {
    setObjectName("MDIChild");
    QFont font("Arial");
    font.setPixelSize(15);
    setFont(font);
    resize(kClientWidth, kClientHeight);

    // Each tool button is 24 pixels wide, so the lefts 0, 24, 48, 72 and 96 set them side by side.
    auto tool = [this](const char* name, const char* hint, Picture picture, int left) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setStatusTip(hint);
        button->setIcon(QIcon(DrawPicture(picture)));
        button->setAutoRaise(true);
        button->setGeometry(left, 0, 24, 24);
        return button;
    };
    sbDetail = tool("sbDetail", "Detail", Picture::Detail, 0);
    sbRemote = tool("sbRemote", "Operate mode", Picture::Remote, 24);
    sbPattern = tool("sbPattern", "Pattern select", Picture::Pattern, 48);
    spdLogScoop = tool("spdLogScoop", "Log", Picture::Log, 72);
    sbDesign = tool("sbDesign", "Design view", Picture::Design, 96);

    // All four state pictures share one place; Refresh shows only the one named in
    // shown_.stateImage.
    auto image = [this](const char* name, Picture picture) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setToolTip("State");
        label->setGeometry(122, 1, 28, 27);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(DrawPicture(picture, 24));
        label->hide();
        return label;
    };
    Image1Drive = image("Image1Drive", Picture::Drive);
    Image2Stop = image("Image2Stop", Picture::Stop);
    Image3Change = image("Image3Change", Picture::Change);
    Image4Stop = image("Image4Stop", Picture::Stop);

    pnlMacState = new QFrame(this);
    pnlMacState->setObjectName("pnlMacState");
    pnlMacState->setToolTip("State");
    pnlMacState->setGeometry(151, 0, 102, 30);
    pnlMacState->setAutoFillBackground(true);
    ImageRepeat = new QLabel(pnlMacState);
    ImageRepeat->setObjectName("ImageRepeat");
    ImageRepeat->setGeometry(2, 5, 20, 20);
    ImageRepeat->setPixmap(DrawPicture(Picture::Repeat));
    ImageRepeat->hide();
    edRepeat2 = new QLineEdit(pnlMacState);
    edRepeat2->setObjectName("edRepeat2");
    edRepeat2->setToolTip("Repeat number");
    edRepeat2->setGeometry(24, 5, 76, 20);
    edRepeat2->setReadOnly(true);
    edRepeat2->setFrame(false);
    // Queues the first Refresh; panelPainted_ is still false, so that refresh paints the panel
    // black.
    SetPanelRed(false);

    progProgress = new QProgressBar(this);
    progProgress->setObjectName("progProgress");
    progProgress->setGeometry(1, 30, 186, 23);
    progProgress->setRange(0, 100);
    progProgress->setValue(0);
    progProgress->setTextVisible(false);

    paintThumbnail = new TThumbnailBox(this, *design_);
    paintThumbnail->setObjectName("paintThumbnail");
    paintThumbnail->setToolTip("Thumbnail of pattern");
    paintThumbnail->setGeometry(190, 30, 64, 64);

    auto icon = [this](Picture picture, int top) {
        auto* label = new QLabel(this);
        label->setPixmap(DrawPicture(picture, 16));
        label->setGeometry(22, top, 16, 16);
    };
    icon(Picture::Design, 53);
    lblPatternName = new QLabel(this);
    lblPatternName->setObjectName("lblPatternName");
    lblPatternName->setToolTip("design name");
    lblPatternName->setGeometry(41, 53, 149, 16);
    icon(Picture::Remote, 77);
    lblMacType = new QLabel("Unknown", this);
    lblMacType->setObjectName("lblMacType");
    lblMacType->setGeometry(41, 77, 149, 17);

    memoLog = new QPlainTextEdit(this);
    memoLog->setObjectName("memoLog");
    memoLog->setGeometry(1, 95, 255, 52);
    memoLog->setReadOnly(true);
    memoLog->setFrameShape(QFrame::NoFrame);
    memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Releasing the mouse over the log counts as a click on it: memoLogClick clears the error
    // marks.
    memoLog->viewport()->installEventFilter(this);
    memoLog->setUndoRedoEnabled(false);
    QFont logFont("Arial");
    logFont.setPixelSize(11);
    memoLog->setFont(logFont);

    auto caption = [this](const char* text, int left, int top) {
        auto* label = new QLabel(text, this);
        QFont small = label->font();
        small.setPixelSize(11);
        label->setFont(small);
        label->move(left, top);
    };
    caption("LAN", 4, 148);
    caption("Client", 4, 163);
    caption("Server", 4, 184);
    Edit1 = SmallEdit(this, "Edit1", {45, 161, 50, 17});
    Edit2 = SmallEdit(this, "Edit2", {100, 161, 88, 17});
    Edit3 = SmallEdit(this, "Edit3", {45, 182, 50, 17});
    Edit4 = SmallEdit(this, "Edit4", {100, 182, 88, 17});
    Edit5 = SmallEdit(this, "Edit5", {192, 160, 61, 15});
    Edit5->setToolTip("stitches");
    btnProgReset = new QPushButton("Reset", this);
    btnProgReset->setObjectName("btnProgReset");
    btnProgReset->setGeometry(193, 175, 60, 15);
    btnClose = new QPushButton("Break", this);
    btnClose->setObjectName("btnClose");
    btnClose->setGeometry(193, 190, 60, 15);

    // The receive wait restarts itself from its handler, one tick at a time; the blink timer
    // repeats until it is stopped.
    tmReceiveWait = new QTimer(this);
    tmReceiveWait->setSingleShot(true);
    tmBlink = new QTimer(this);

    connect(sbDetail, &QToolButton::clicked, this, &TMDIChild::sbDetailClick);
    connect(sbRemote, &QToolButton::clicked, this, &TMDIChild::sbRemoteClick);
    connect(sbDesign, &QToolButton::clicked, this, &TMDIChild::sbDesignClick);
    connect(spdLogScoop, &QToolButton::clicked, this, &TMDIChild::spdLogScoopClick);
    connect(btnProgReset, &QPushButton::clicked, this, &TMDIChild::btnProgResetClick);
    connect(btnClose, &QPushButton::clicked, this, &TMDIChild::btnCloseClick);
    connect(tmReceiveWait, &QTimer::timeout, this, &TMDIChild::tmReceiveWaitTimer);
    connect(tmBlink, &QTimer::timeout, this, &TMDIChild::tmBlinkTimer);
}

void TMDIChild::ApplyWindowMode(int mode) {
    // The window has a fixed size; the mode decides whether the connection rows show.
    setFixedSize(kClientWidth, mode == TMainForm::kModeLanMonitor ? kClientHeight : kLogBottom);
    FitFrame();
}

void TMDIChild::FitFrame() {
    // Inside an MDI sub window the frame is resized to follow the window's fixed size; otherwise
    // nothing is resized.
    if (auto* frame = qobject_cast<QWidget*>(parentWidget()); frame && frame->inherits("QMdiSubWindow"))
        frame->adjustSize();
}

void TMDIChild::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    if ((mods & Qt::ControlModifier) && (mods & Qt::AltModifier)) {
        // Ctrl+Alt+PageDown shows the full height and Ctrl+Alt+PageUp the short one, whatever the
        // mode; the choice is not stored.
        if (event->key() == Qt::Key_PageDown) {
            setFixedHeight(kClientHeight);
            FitFrame();
            return;
        }
        if (event->key() == Qt::Key_PageUp) {
            setFixedHeight(kLogBottom);
            FitFrame();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TMDIChild::BindMachine() {
    TClientConnect& connection = *connection_;
    setWindowTitle(QString::fromStdString(connection.RemoteHost));
    // The log goes by the machine's name, whichever of its connections logs:
    // the lines of each go on top of the file in the order they come.
    if (machinelog::IsFileName(connection.RemoteHost)) {
        // The log file sits in the start folder under the host's name: a host "M01" logs to
        // "M01.lgh". A name that IsFileName rejects leaves logFile_ empty, and then no file is
        // read or written.
        logFile_ = platform::StartFolder() / (connection.RemoteHost + ".lgh");
        // The lines read, with any still waiting in the writer, replace the memo in full on the
        // next show.
        mainForm_.Logs().Read(logFile_, log_);
        memoRebuild_ = true;
        FlushLog();
    }
    Edit1->setText(QString::number(connection.RemotePort));
    Edit2->setText(QString::fromStdString(connection.RemoteAddress));
}

// ---- Receive wait ----

void TMDIChild::EndMachine() {
    // A machine that leaves before its first answer was looked for still has
    // its session's beginning in the log.
    if (tmReceiveWait->isActive()) {
        tmReceiveWait->stop();
        // An empty pattern text means no machine information arrived, and that is logged as
        // missing data.
        LogEvent(Lanmessage::LoadStr(shown_.pattern.isEmpty() ? Lanmessage::_SMachineDataFalse
                                                              : Lanmessage::_SLogIn));
    }
    // A window that leaves while blinking stops here; no other call stops the blink timer.
    tmBlink->stop();
    // The boxes and dialogs this window opened end with it, none of them as
    // confirmed (a print or file dialog does nothing, a question is not
    // agreed to); other machines' stay.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible() || dialog == frmLogMessage || dialog == frmThumbInfo)
            dialog->done(QDialog::Rejected);
}

void TMDIChild::StartReceiveWait() {
    // Each tick waits kReceiveWaitMs, and up to kReceiveWaitTicks ticks are counted from zero
    // again.
    receiveTicks_ = 0;
    tmReceiveWait->start(platform::ScaledInterval(kReceiveWaitMs));
}

void TMDIChild::tmReceiveWaitTimer() {
    tmReceiveWait->stop();
    // What the label is to show: the answer counts even before it is painted.
    if (!shown_.pattern.isEmpty()) {
        LogEvent(Lanmessage::LoadStr(Lanmessage::_SLogIn));
        return;
    }
    // The counter is raised before it is compared: with kReceiveWaitTicks of 3, the first two
    // ticks wait again and the third gives up.
    if (++receiveTicks_ < kReceiveWaitTicks) {
        tmReceiveWait->start(platform::ScaledInterval(kReceiveWaitMs));
        return;
    }
    LogEvent(Lanmessage::LoadStr(Lanmessage::_SMachineDataFalse));
    // Missing data sets blink_, and memoLogClick then leaves the red panel alone; the blink timer
    // toggles it instead.
    tmBlink->start(platform::ScaledInterval(kBlinkMs));
    blink_ = true;
    SetPanelRed(true);
    ShowStateImage(nullptr);
    sbDetail->setEnabled(false);
    sbRemote->setEnabled(false);
    sbPattern->setEnabled(false);
}

void TMDIChild::tmBlinkTimer() {
    // Each blink clears the state picture again, so a state frame cannot leave one shown while the
    // panel blinks.
    ShowStateImage(nullptr);
    SetPanelRed(!panelRed_);
}

// ---- Showing ----

// What the window shows follows the machine's frames; the controls take it
// once after a burst of frames (a machine may send many between two paints).

void TMDIChild::ScheduleRefresh() {
    // Many setters in one burst queue a single Refresh; the flag drops when it runs.
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, &TMDIChild::Refresh);
}

// Each widget is compared with shown_ before it is set, so an unchanged value costs no repaint.
void TMDIChild::Refresh() {
    refreshQueued_ = false;
    if (edRepeat2->text() != shown_.repeat)
        edRepeat2->setText(shown_.repeat);
    // isVisibleTo asks about the label itself; isVisible would report false while the window is
    // hidden and set it over and over.
    if (ImageRepeat->isVisibleTo(pnlMacState) != shown_.repeatIcon)
        ImageRepeat->setVisible(shown_.repeatIcon);
    // The maximum is set before the value, so the bar does not clamp a new value to the old
    // maximum.
    if (progProgress->maximum() != shown_.progressMaximum)
        progProgress->setMaximum(shown_.progressMaximum);
    if (progProgress->value() != shown_.progressValue)
        progProgress->setValue(shown_.progressValue);
    if (Edit5->text() != shown_.position)
        Edit5->setText(shown_.position);
    if (lblMacType->text() != shown_.model)
        lblMacType->setText(shown_.model);
    for (QLabel* image : {Image1Drive, Image2Stop, Image3Change, Image4Stop})
        if (image->isVisibleTo(this) != (image == shown_.stateImage))
            image->setVisible(image == shown_.stateImage);
    // The panel is painted when its red state changes and once at the start, because
    // shownPanelRed_ begins equal to panelRed_.
    if (shownPanelRed_ != panelRed_ || !panelPainted_) {
        shownPanelRed_ = panelRed_;
        panelPainted_ = true;
        const QColor background = panelRed_ ? QColor(Qt::red) : QColor(Qt::black);
        QPalette panel = pnlMacState->palette();
        panel.setColor(QPalette::Window, background);
        pnlMacState->setPalette(panel);
        QPalette repeat = edRepeat2->palette();
        repeat.setColor(QPalette::Base, background);
        repeat.setColor(QPalette::Text, Qt::white);
        edRepeat2->setPalette(repeat);
    }
    // Only a valid colour is applied, so the window keeps its last colour until a state frame
    // brings another.
    if (shown_.colour.isValid() && palette().color(QPalette::Window) != shown_.colour) {
        QPalette window = palette();
        window.setColor(QPalette::Window, shown_.colour);
        setPalette(window);
        setAutoFillBackground(true);
    }
    // A change of either text or colour repaints the name and fits its font again.
    if (lblPatternName->text() != shown_.pattern || shownPatternRed_ != shown_.patternRed) {
        shownPatternRed_ = shown_.patternRed;
        QPalette label = lblPatternName->palette();
        label.setColor(QPalette::WindowText, shown_.patternRed ? QColor(Qt::red) : QColor(Qt::black));
        lblPatternName->setPalette(label);
        lblPatternName->setText(shown_.pattern);
        // The picture beside it leaves no more room: the whole count shows in a smaller font.
        FitFontToText(*lblPatternName, font());
    }
}

void TMDIChild::ShowStateImage(QLabel* shown) {
    shown_.stateImage = shown;
    ScheduleRefresh();
}

void TMDIChild::SetPanelRed(bool red) {
    panelRed_ = red;
    ScheduleRefresh();
}

void TMDIChild::SetRepeatText(const QString& text, bool icon) {
    shown_.repeat = text;
    shown_.repeatIcon = icon;
    ScheduleRefresh();
}

void TMDIChild::SetProgressMaximum(int maximum) {
    // A negative maximum becomes 0, and a value above the new maximum is lowered to it: a value of
    // 500 under a maximum of 300 becomes 300.
    shown_.progressMaximum = std::max(maximum, 0);
    shown_.progressValue = std::min(shown_.progressValue, shown_.progressMaximum);
    ScheduleRefresh();
}

void TMDIChild::SetProgressValue(int value) {
    // The value stays within 0 and the current maximum; a negative value shows as 0.
    shown_.progressValue = std::clamp(value, 0, shown_.progressMaximum);
    ScheduleRefresh();
}

void TMDIChild::SetPositionText(const QString& text) {
    shown_.position = text;
    ScheduleRefresh();
}

void TMDIChild::SetModelText(const QString& text) {
    shown_.model = text;
    ScheduleRefresh();
}

// Applied at once rather than through Refresh; turning red off returns the text to the palette's
// window-text colour.
void TMDIChild::SetLogRed(bool red) {
    if (red == logRed_)
        return;
    logRed_ = red;
    QPalette palette = memoLog->palette();
    palette.setColor(QPalette::Text, red ? QColor(Qt::red) : palette.color(QPalette::WindowText));
    memoLog->setPalette(palette);
}

void TMDIChild::ShowRepeat(std::uint16_t total, std::uint16_t current) {
    // A total of 0 or 1 means no repeat, and the repeat text and its picture are both removed.
    if (total < 2) {
        SetRepeatText(QString(), false);
        return;
    }
    // Kept for OnRepeatReply, whose frame carries a new total but no current repeat.
    repeatCurrent_ = current;
    SetRepeatText(RepeatText(total, current), true);
}

void TMDIChild::SetPatternText(const QString& text, bool red) {
    shown_.pattern = text;
    shown_.patternRed = red;
    ScheduleRefresh();
}

void TMDIChild::ShowNoDesign() {
    design_->Clear();
}

// ---- Buttons ----

bool TMDIChild::ProbeForCommand() {
    // The window stays disabled while the probe runs; a machine that is gone returns at once and
    // leaves it disabled.
    setEnabled(false);
    if (mainForm_.ProbeMachine(*this) == ProbeOutcome::MachineGone)
        return false;
    setEnabled(true);
    if (machineState_ == kStateDriving) {
        ShowInformation(&mainForm_, Lanmessage::LoadStr(Lanmessage::_SMachineBusy));
        return false;
    }
    if (machineState_ == kStateMenu) {
        ShowInformation(&mainForm_, Lanmessage::LoadStr(Lanmessage::_SMachineIsMenu));
        return false;
    }
    // A command in progress counts as driving, so a second command is refused until a state reply
    // changes machineState_.
    machineState_ = kStateDriving;
    return true;
}

void TMDIChild::sbDetailClick() {
    if (ProbeForCommand())
        RunProductionDetail(mainForm_, *this);
}

void TMDIChild::sbRemoteClick() {
    if (ProbeForCommand())
        RunRemoteConsole(mainForm_, *this);
}

void TMDIChild::sbDesignClick() {
    // LifeWatch tells whether the window closed while the modal form ran; only a window still
    // alive is enabled again.
    setEnabled(false);
    const platform::LifeWatch life(this);
    // The information window shows a design file; a pushed design has none.
    if (design_->ThumbnailPath().empty()) {
        ShowInformation(&mainForm_, Lanmessage::LoadStr(Lanmessage::_SNoPintureData));
    } else {
        // Owned by the window: a window that closes while it is shown takes it along.
        auto form = std::make_unique<TfrmThumbInfo>(this, mainForm_.DesignReads());
        // Kept while the form runs so EndMachine can reject it when the machine leaves.
        frmThumbInfo = form.get();
        const std::string failure = form->ShowDesignInfo(design_->ThumbnailPath());
        if (failure.empty()) {
            platform::RunOwnedModal(this, std::move(form));
        } else {
            // The form goes before the error box opens, so only the error is shown.
            form.reset();
            ShowError(this, failure);
        }
        frmThumbInfo = nullptr;
    }
    if (!life.Gone())
        setEnabled(true);
}

void TMDIChild::spdLogScoopClick() {
    // The memo and the file take every waiting line before the box reads the log.
    FlushLog();
    setEnabled(false);
    // The lines callback holds a QPointer and gives an empty list once the window is gone.
    QPointer<TMDIChild> self(this);
    // The box shows this window's log, whichever window is active meanwhile;
    // it belongs to this window and ends with it.
    auto box = std::make_unique<TfrmLogMessage>(this, [self] {
        QStringList lines;
        if (self)
            for (const std::string& line : self->Log().Lines())
                lines << QString::fromStdString(line);
        return lines;
    });
    frmLogMessage = box.get();
    const bool gone = platform::RunOwnedModal(this, std::move(box)).ownerGone;
    frmLogMessage = nullptr;
    if (!gone)
        setEnabled(true);
}

void TMDIChild::btnProgResetClick() {
    SetProgressValue(0);
}

void TMDIChild::btnCloseClick() {
    // Breaking the connection goes through the connection; a window without one does nothing.
    if (connection_)
        connection_->Disconnect();
}

bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
    if (watched == memoLog->viewport() && event->type() == QEvent::MouseButtonRelease)
        memoLogClick();
    // The base filter's answer is passed on, so the log still handles the click itself.
    return QWidget::eventFilter(watched, event);
}

void TMDIChild::memoLogClick() {
    SetLogRed(false);
    // A red panel from a machine error is cleared by a click and the release is logged; while
    // blinking for missing data the panel stays red.
    if (panelRed_ && !blink_) {
        SetPanelRed(false);
        LogErrorRelease();
    }
}

// ---- The log ----

std::tm TMDIChild::Now() const {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // localtime_r fills local from the machine's time zone.
    localtime_r(&now, &local);
    return local;
}

void TMDIChild::LogEvent(const std::string& text) {
    AddMachineLog(machinelog::PcEventRecord(text, Now()));
}

void TMDIChild::AddMachineLog(const TReplyFrame& record) {
    PutLogLine(machinelog::EventLine(record), machinelog::kEventLineMark);
}

void TMDIChild::ShowMachineError(const std::string& text) {
    SetPanelRed(true);
    SetLogRed(true);
    PutLogLine(text, kErrorMark);
}

void TMDIChild::LogMachineErrorState(const TReplyFrame& reply) {
    SetLogRed(true);
    // The error number is the 16-bit value at frame offset 9.
    PutLogLine(machinelog::ErrorStateLine(reply.U16(9), Lanmessage::LoadStr(Lanmessage::_SErrorOther), Now()),
               kErrorMark);
}

void TMDIChild::LogConnectionAborted(const std::string& text) {
    SetPanelRed(true);
    SetLogRed(true);
    const std::string date = machinelog::StampDate(Now());
    // The selection at the top spans as many characters as the date string has.
    PutLogLine(text + '\t' + date, static_cast<int>(date.size()));
}

void TMDIChild::LogErrorRelease() {
    PutLogLine(Lanmessage::LoadStr(Lanmessage::_SReleaseError) + '\t' + machinelog::StampDate(Now()),
               kErrorMark);
}

void TMDIChild::PutLogLine(const std::string& line, int mark) {
    // The newest line goes on top of log_; the memo shows lines newest first.
    log_.Insert(line);
    // The file takes the line however the window fares from now on.
    if (!logFile_.empty())
        mainForm_.Logs().Add(logFile_, line);
    // Counts lines not yet in the memo, capped at machinelog::kMaxLines; once it reaches the
    // length of the log, ShowLogChanges rebuilds the memo in full.
    memoNewLines_ = std::min(memoNewLines_ + 1, machinelog::kMaxLines);
    // Only the last line's mark is kept, and it is applied to the top line, which is that last
    // line.
    markCharacters_ = mark;
    ScheduleLogFlush();
}

void TMDIChild::ScheduleLogFlush() {
    // Lines that come in one burst are shown once, after it.
    if (logFlushQueued_)
        return;
    logFlushQueued_ = true;
    QTimer::singleShot(0, this, &TMDIChild::ShowLog);
}

void TMDIChild::ShowLog() {
    logFlushQueued_ = false;
    ShowLogChanges();
    MarkTopLine(markCharacters_);
}

void TMDIChild::FlushLog() {
    // Shows waiting lines at once, then has the writer write the file now whatever its interval.
    ShowLog();
    if (!logFile_.empty())
        mainForm_.Logs().Save(logFile_);
}

void TMDIChild::ShowLogChanges() {
    // The memo takes the new lines on top and lets the oldest go: what it
    // costs follows what changed, not the length of the log.
    const std::deque<std::string>& lines = log_.Lines();
    QTextDocument& document = *memoLog->document();
    // A full rebuild happens after BindMachine or ClearLog, or when no line of the old memo
    // survives among the new ones.
    if (memoRebuild_ || memoNewLines_ >= lines.size()) {
        QString text;
        for (const std::string& line : lines) {
            if (!text.isEmpty())
                text += '\n';
            text += QString::fromStdString(line);
        }
        text.truncate(kLogMaxCharacters);
        memoLog->setPlainText(text);
    } else if (memoNewLines_ > 0) {
        QString top;
        // Each new line ends with a newline, so the first old line stays on its own line below
        // them.
        for (std::size_t i = 0; i < memoNewLines_; ++i)
            top += QString::fromStdString(lines[i]) + '\n';
        QTextCursor cursor(&document);
        cursor.insertText(top);
        // Keeps the first lines.size() blocks: a memo that had 20 lines and gains 2 while the log
        // stays at 20 lines loses its last 2 blocks, starting with the newline before block 20.
        if (const QTextBlock beyond = document.findBlockByNumber(static_cast<int>(lines.size()));
            beyond.isValid()) {
            cursor.setPosition(beyond.position() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        // characterCount counts the closing paragraph separator too, hence the minus one.
        if (document.characterCount() - 1 > kLogMaxCharacters) {
            cursor.setPosition(kLogMaxCharacters);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    memoNewLines_ = 0;
    memoRebuild_ = false;
}

void TMDIChild::ClearLog() {
    // The memo is emptied in full, then the writer empties the file and writes it at once.
    log_.Clear();
    memoRebuild_ = true;
    ShowLog();
    if (!logFile_.empty())
        mainForm_.Logs().Clear(logFile_);
}

void TMDIChild::MarkTopLine(int characters) {
    QTextCursor cursor = memoLog->textCursor();
    cursor.setPosition(0);
    // The selection is clamped to the memo's text: a mark of 5 in an empty memo selects nothing.
    cursor.setPosition(std::min(characters, static_cast<int>(memoLog->document()->characterCount() - 1)),
                       QTextCursor::KeepAnchor);
    memoLog->setTextCursor(cursor);
    // The line starts in view, whatever its length.
    memoLog->horizontalScrollBar()->setValue(0);
}

// ---- Replies ----

void TMDIChild::OnMachineInfo(const TReplyFrame& frame) {
    const ConsoleReplies::MachineInfo info = ConsoleReplies::ParseMachineInfo(frame);
    machineModel_ = info.Model;
    static const char* const kModels[] = {"T**", "TKV-3302", "TKV-C", "TKW", "TKY"};
    // Models 1 to 4 get their own names; any other value shows the first entry.
    SetModelText(machineModel_ >= 1 && machineModel_ <= 4 ? kModels[machineModel_] : kModels[0]);
    // Models 1 and 2 have 12 needles, all others 15.
    needleCount_ = machineModel_ == 1 || machineModel_ == 2 ? 12 : 15;
    // Without a design, progress and the design number are left as they were; only the name,
    // repeat and preview change.
    if (!info.HasDesign) {
        SetPatternText(QString::fromStdString(Lanmessage::LoadStr(Lanmessage::_SPatternNotFound)), true);
        SetRepeatText(QString(), false);
        ShowNoDesign();
        return;
    }
    designNumber_ = info.DesignNumber;
    const std::string name = ConsoleReplies::DesignName(info, ConsoleReplies::kListNameLength);
    const std::uint32_t stitches = info.StitchCount;
    SetPatternText(
        QString("%1  %2  %3").arg(designNumber_).arg(QString::fromLatin1(name.c_str())).arg(stitches), false);
    if (info.HasRepeat)
        ShowRepeat(info.RepeatTotal, info.RepeatCurrent);
    const std::uint32_t position = info.Position;
    const int shown = position <= kPositionOffset ? 0 : static_cast<int>(position - kPositionOffset);
    machineState_ = kStateDriving;
    // Example: 5000 stitches give a maximum of 3976; fewer than 1024 give 0, and the result is
    // clamped into int range.
    const std::int64_t maximum =
        static_cast<std::int64_t>(stitches) - static_cast<std::int64_t>(kPositionOffset);
    SetProgressMaximum(static_cast<int>(std::clamp<std::int64_t>(maximum, 0, INT32_MAX)));
    // Kept so that a design-top 'N' reply can show the position again after a 'Y' showed 0.
    savedPosition_ = shown;
    SetProgressValue(info.DesignTop ? 0 : shown);
    // The hooks hear of the frame only after the window has taken it.
    hooks_->OnMachineInfoIndex(frame);
}

void TMDIChild::OnMachineState(const TReplyFrame& frame, bool transfer) {
    const std::uint8_t kind = frame.Byte(8);
    auto colour = [this](const QColor& c) {
        shown_.colour = c;
        ScheduleRefresh();
    };
    // With 'D' in byte 7, kind 'D' shows the drive picture and kind 'F' the stop picture with the
    // repeat at offsets 9 and 11; other kinds change nothing.
    if (frame.Byte(7) == 'D') {
        if (kind == 'D') {
            ShowStateImage(Image1Drive);
            colour(kButtonFace);
            machineState_ = kStateDriving;
        } else if (kind == 'F') {
            ShowStateImage(Image4Stop);
            ShowRepeat(frame.U16(9), frame.U16(11));
            colour(kButtonShadow);
            machineState_ = kStateMenu;
        }
        return;
    }
    // Kinds other than 'E', 'M', 'N' and 'S' are ignored; 'M' during a transfer leaves
    // machineState_ unchanged.
    switch (kind) {
    case 'E':
        ShowStateImage(nullptr);
        SetPanelRed(true);
        LogMachineErrorState(frame);
        machineState_ = kStateError;
        break;
    case 'M':
        if (!transfer)
            machineState_ = kStateMenu;
        break;
    case 'N':
        ShowStateImage(Image2Stop);
        colour(kButtonShadow);
        machineState_ = kStateReady;
        break;
    case 'S':
        ShowStateImage(Image3Change);
        machineState_ = kStateChange;
        break;
    default:
        break;
    }
}

void TMDIChild::OnProgress(const TReplyFrame& frame) {
    const std::uint16_t total = frame.U16(10);
    if (total < 2)
        SetRepeatText(QString(), shown_.repeatIcon);
    else {
        repeatCurrent_ = frame.U16(12);
        SetRepeatText(RepeatText(total, repeatCurrent_), shown_.repeatIcon);
    }
    const std::uint32_t position = frame.U32(15);
    const bool offset = machineModel_ >= 1 && machineModel_ <= 4;
    // The offset applies only to models 1 to 4: model 2 at position 2048 shows 1024 on the bar,
    // while the text shows 2048 unchanged.
    const std::int64_t shown = offset ? static_cast<std::int64_t>(position) - 1024 : position;
    SetProgressValue(static_cast<int>(std::clamp<std::int64_t>(shown, 0, INT32_MAX)));
    SetPositionText(QString::number(position));
}

void TMDIChild::OnRepeatReply(const TReplyFrame& frame) {
    // The count is the product of bytes 9 and 10: 3 and 2 give 6, shown with the last known
    // current repeat, as in "2 / 6".
    const int n = frame.Byte(9) * frame.Byte(10);
    if (n > 1) {
        SetRepeatText(QString("%1 / %2").arg(repeatCurrent_ + 1).arg(n), true);
    } else {
        SetRepeatText(QString(), false);
    }
}

void TMDIChild::OnDesignListReply(const TReplyFrame& frame) {
    // The preview is cleared first, whatever the list holds.
    ShowNoDesign();
    const PatternMemory::List list = PatternMemory::ParseList(frame, PatternMemory::kListRoom);
    const std::uint8_t current = list.Current;
    // A current number of 0 means no design is selected.
    if (current == 0) {
        SetPatternText(QString::fromStdString(Lanmessage::LoadStr(Lanmessage::_SPatternNotFound)), true);
        SetProgressValue(0);
        SetRepeatText(QString(), false);
        return;
    }
    QString name;
    std::uint32_t stitches = 0;
    bool found = false;
    for (const PatternMemory::Entry& entry : list.Entries) {
        if (entry.Number != current)
            continue;
        // The name takes its bytes as Latin-1, with its full stored length.
        name = QString::fromLatin1(entry.Name.data(), static_cast<qsizetype>(entry.Name.size()));
        stitches = entry.Stitches;
        found = true;
        break;
    }
    if (found) {
        // The maximum and the value change only when the list holds the current design; otherwise
        // the bar keeps its old values.
        SetProgressMaximum(static_cast<int>(stitches));
        SetProgressValue(0);
    }
    // A current design the list does not hold shows its number alone.
    SetPatternText(QString("%1 %2  %3")
                       .arg(current, 2, 10, QChar('0'))
                       .arg(name)
                       .arg(found ? QString::number(stitches) : QString()),
                   false);
    if (list.HasRepeat)
        ShowRepeat(list.RepeatTotal, list.RepeatCurrent);
}

void TMDIChild::OnDesignTopReply(const TReplyFrame& frame) {
    // 'Y' keeps the bar's value and shows 0; 'N' shows the kept value again; any other byte
    // changes nothing.
    if (frame.Byte(8) == 'Y') {
        savedPosition_ = shown_.progressValue;
        SetProgressValue(0);
    } else if (frame.Byte(8) == 'N') {
        SetProgressValue(savedPosition_);
    }
}

// ---- Dispatch ----

void TMDIChild::DispatchMachineReply(const TReplyFrame& frame, TDispatchMode mode) {
    // Frames without the reply mark are dropped here, before any handler or hook sees them.
    if (!frame.HasReplyMark())
        return;
    const bool transfer = mode == TDispatchMode::Transfer;
    const char cls = frame.Class();
    const std::uint8_t a = frame.Byte(6), b = frame.Byte(7), c = frame.Byte(8);
    auto is = [&](std::uint8_t x, std::uint8_t y, std::uint8_t z) { return a == x && b == y && c == z; };
    constexpr std::uint8_t FF = 0xFF;
    TMachineWindowHooks& h = *hooks_;
    // A dialog hears a reply only while it is open.
    auto dialog = [&](RemoteDialogKind which) {
        if (h.DialogOpen(which))
            h.OnDialogReply(which, frame);
    };
    // Classes 'E', 'I' and 'O' are handled and return; class 'M' goes on to the three-byte table
    // below; any other class is dropped.
    switch (cls) {
    case 'E':
        // During a transfer, error replies neither mark the window nor reach the log.
        if (!transfer)
            ShowMachineError(machinelog::ErrorReplyText(frame.Byte(kReplyErrorNumberOffset),
                                                        Lanmessage::LoadStr(Lanmessage::_SErrorOther)));
        return;
    case 'I':
        if (is('%', 'C', FF)) {
            if (h.ProductionOpen())
                h.OnProductionReply(frame);
        } else if (is('%', 'G', FF)) {
            OnProgress(frame);
        } else if (a == 'G') {
            AddMachineLog(frame);
        }
        return;
    case 'M':
        break;
    case 'O':
        if (a == 'D' && b == 'T') {
            if (h.ConsoleOpen())
                h.OnConsoleDesignTop(frame);
            OnDesignTopReply(frame);
        }
        return;
    default:
        return;
    }
    if (is('D', 'D', 'D')) {
        // While the console is open it takes the drive state instead of the window.
        if (h.ConsoleOpen())
            h.OnConsoleStateReply(frame);
        else
            OnMachineState(frame);
    } else if (is('D', 'D', 'F')) {
        OnMachineState(frame);
    } else if (a == 'D' && b == 'S' && (c == 'E' || c == 'M' || c == 'N' || c == 'S')) {
        // A menu state during a transfer is dropped here, so the transfer keeps its own machine
        // state.
        if (!(transfer && c == 'M'))
            OnMachineState(frame, transfer);
    } else if (is('F', 'D', FF)) {
        if (h.ConsoleOpen())
            dialog(RemoteDialogKind::Direct);
    } else if (is('M', 'D', 'S')) {
        // During a transfer the machine's design blocks do not reach the hooks.
        if (!transfer)
            h.OnMachineDesignBlock(frame);
    } else if (is('P', 'F', FF)) {
        dialog(RemoteDialogKind::FrameOut);
    } else if (is('P', 'I', FF)) {
        OnMachineInfo(frame);
        if (h.ConsoleOpen())
            h.OnConsoleMachineInfo(frame);
    } else if (is('P', 'N', FF)) {
        if (h.ConsoleOpen())
            dialog(RemoteDialogKind::Needle);
    } else if (is('P', 'O', 'F')) {
        dialog(RemoteDialogKind::Offset);
    } else if (is('P', 'O', FF)) {
        dialog(RemoteDialogKind::Origin);
    } else if (is('P', 'P', 'N')) {
        // During a transfer the design list changes neither the window, the console's list nor the
        // index; only an open list dialog hears it.
        if (!transfer)
            OnDesignListReply(frame);
        if (h.ConsoleOpen()) {
            dialog(RemoteDialogKind::PatternList);
            if (!transfer)
                h.OnConsolePatternList(frame);
        }
        if (!transfer)
            h.OnPatternListIndex(frame);
    } else if (is('P', 'P', 'R')) {
        if (transfer)
            transferReady_ = frame.Byte(13) == 'Y';
    } else if (is('R', 'C', 'R')) {
        // An open create dialog takes the settings first; the console gets them only when that
        // dialog is closed.
        if (h.DialogOpen(RemoteDialogKind::Create))
            h.OnDialogReply(RemoteDialogKind::Create, frame);
        else if (h.ConsoleOpen())
            h.OnConsoleCreateSettings(frame);
    } else if (is('R', 'R', 'P')) {
        // The window shows the new repeat count before the repeat dialog hears the reply.
        OnRepeatReply(frame);
        dialog(RemoteDialogKind::Repeat);
    } else if (is('R', 'A', 'D')) {
        dialog(RemoteDialogKind::Adjust);
    }
}

} // namespace lan
