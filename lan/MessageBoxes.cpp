/*
 * Builds the network program's message boxes and runs them modally. Each Show function creates a
 * box under its owner and stores it in its global QPointer. It then runs the box through
 * platform::RunOwnedModal and clears the pointer afterwards, so EndOpenBoxes can end whatever is
 * on screen. The information and error box is laid out around its text beside an icon. The other
 * boxes keep their designed geometry and only centre their label. The log box refills itself from
 * a caller-supplied source each time it is shown or activated.
 */
#include "lan/MessageBoxes.h"

#include "messages/Lanmessage.h"
#include "platform/Dialogs.h"
#include "platform/OwnedModal.h"
#include "platform/WindowSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

namespace lan {

// QPointer turns null by itself when its box is destroyed, so EndOpenBoxes and TfrmMessage3's
// handlers can test these before calling done.
QPointer<TfrmMessage> frmMessage;
QPointer<TfrmMessage2> frmMessage2;
QPointer<TfrmMessage3> frmMessage3;
QPointer<TfrmLogMessage> frmLogMessage;

namespace {
// Pixel layout of the sized box; kOkHalfWidth is about half the Ok button's 69-pixel width, so
// subtracting it from the box's centre centres the button.
constexpr int kMinimumSizedWidth = 200;
constexpr int kSizedMargin = 16;
constexpr int kIconSide = 32;
constexpr int kIconGap = 12;
constexpr int kOkHalfWidth = 35;
// The log copy is cut at kLogMaxCharacters; kNewestLineMark is how many of its opening characters
// CopyLog selects.
constexpr int kLogMaxCharacters = 10000;
constexpr int kNewestLineMark = 43;

QFont ArialFont(int pixelHeight) {
    QFont font("Arial");
    font.setPixelSize(pixelHeight);
    return font;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const QRect& place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* caption, QPoint at) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName("lblMessage");
    label->move(at);
    return label;
}

// The label keeps its y but is resized to its text and moved so it is centred across the box.
// Example: a 281-wide box with a 101-wide label puts it at x 90. A label wider than the box gets a
// negative x and is clipped at both sides.
void SetCentredText(QWidget& box, QLabel& label, const std::string& text) {
    label.setText(QString::fromStdString(text));
    label.adjustSize();
    label.move((box.width() - label.width()) / 2, label.y());
}

// Keeps the box in its form variable while it is shown, then frees it. The
// owner frees the box when it goes first (a machine window whose machine left
// while the box was read): the box then counts as answered with nothing.
template <class Box> int Run(QPointer<Box>& variable, Box* created) {
    // The pointer is set before the modal run, so EndOpenBoxes and the Yes/No handlers can reach
    // the box while it is open. The unique_ptr hands ownership to RunOwnedModal.
    variable = created;
    QWidget* owner = created->parentWidget();
    const int result = platform::RunOwnedModal(owner, std::unique_ptr<QDialog>(created)).result;
    variable = nullptr;
    return result;
}

// The box of ShowInformation and ShowError: its icon, its text beside it on
// as many lines as it has, the Ok button centred below both.
TfrmMessage* MakeSized(QWidget* owner, const std::string& text, Lanmessage::Id caption) {
    auto* box = new TfrmMessage(owner);
    box->setWindowTitle(QString::fromStdString(Lanmessage::LoadStr(caption)));
    auto* icon = new QLabel(box);
    icon->setObjectName("imgIcon");
    // Only the error caption gets the critical icon; every other caption gets the information
    // icon.
    const QStyle::StandardPixmap picture =
        caption == Lanmessage::_STitleError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(box->style()->standardIcon(picture).pixmap(kIconSide, kIconSide));
    icon->setGeometry(kSizedMargin, kSizedMargin, kIconSide, kIconSide);
    QLabel& label = *box->lblMessage;
    label.setText(QString::fromStdString(text));
    label.adjustSize();
    const int textLeft = kSizedMargin + kIconSide + kIconGap;
    // A line or two stands beside the icon's middle; more start at its top.
    const int textTop = kSizedMargin + std::max(0, (kIconSide - label.height()) / 2);
    label.move(textLeft, textTop);
    // Text starts at 16 + 32 + 12 = 60. A 100-wide label gives 60 + 100 + 16 = 176, which is
    // raised to the 200 minimum.
    const int width = std::max(textLeft + label.width() + kSizedMargin, kMinimumSizedWidth);
    // The button goes below whichever ends lower, the text or the icon. Example: text ending at 24
    // + 15 = 39 is above the icon's bottom at 48, so the button sits at 48 + 16 = 64.
    const int buttonTop = std::max(textTop + label.height(), kSizedMargin + kIconSide) + kSizedMargin;
    // With width 200 the button's left edge is 100 - 35 = 65.
    box->btnOk->move(width / 2 - kOkHalfWidth, buttonTop);
    // This fixed size replaces the constructor's 281 by 147. The box is then centred again because
    // its size has changed.
    box->setFixedSize(width, buttonTop + box->btnOk->height() + kSizedMargin);
    platform::CentreOnScreen(*box, QGuiApplication::primaryScreen());
    return box;
}

int ShowSized(QWidget* owner, const std::string& text, Lanmessage::Id caption) {
    return Run(frmMessage, MakeSized(owner, text, caption));
}
} // namespace

// The box is never stored in frmMessage, so EndOpenBoxes does not close it. WA_DeleteOnClose frees
// it when closed, and the call returns at once.
TfrmMessage* ShowErrorModeless(QWidget* owner, const std::string& text) {
    TfrmMessage* box = MakeSized(owner, text, Lanmessage::_STitleError);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

TfrmMessage::TfrmMessage(QWidget* owner) : QDialog(owner) {
    setObjectName("frmMessage");
    setWindowTitle("Message");
    setFont(ArialFont(13));
    setFixedSize(281, 147);
    // The label starts empty at a designed spot; SetCentredText or MakeSized moves it afterwards.
    lblMessage = MakeLabel(this, "", {12, 54});
    btnOk = MakeButton(this, "btnOk", "Ok", {109, 104, 69, 25});
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(platform::IdOk); });
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

TfrmMessage2::TfrmMessage2(QWidget* owner) : QDialog(owner) {
    setObjectName("frmMessage2");
    setWindowTitle("Message");
    setFont(ArialFont(13));
    resize(289, 173);
    lblMessage = MakeLabel(this, " ", {20, 48});
    Button1 = MakeButton(this, "Button1", "Ok", {66, 99, 73, 26});
    Button2 = MakeButton(this, "Button2", "Cancel", {151, 99, 73, 26});
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { done(platform::IdOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(platform::IdCancel); });
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

// Escape and the close box end the dialog with IdCancel instead of QDialog's default result of 0.
void TfrmMessage2::reject() {
    done(platform::IdCancel);
}

TfrmMessage3::TfrmMessage3(QWidget* owner) : QDialog(owner) {
    setObjectName("frmMessage3");
    setWindowTitle("Message");
    // A title but no system menu and no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(289, 173);
    // Unlike the other boxes, this one is placed at a fixed position and is not centred on the
    // screen.
    move(364, 386);
    lblMessage = MakeLabel(this, "Massage", {25, 48});
    QFont gothic("Noto Sans CJK JP");
    gothic.setStyleHint(QFont::SansSerif);
    gothic.setPixelSize(12);
    lblMessage->setFont(gothic);
    Button1 = MakeButton(this, "Button1", "Yes", {66, 97, 73, 26});
    Button2 = MakeButton(this, "Button2", "No", {151, 99, 73, 26});
    Button1->setFont(ArialFont(13));
    Button2->setFont(ArialFont(13));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmMessage3::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmMessage3::Button2Click);
}

// The handlers end the box through the global frmMessage3, not through this. A box not run through
// ShowQuestionBox therefore leaves the click with no effect.
void TfrmMessage3::Button1Click() {
    if (frmMessage3)
        frmMessage3->done(platform::IdYes);
}

void TfrmMessage3::Button2Click() {
    if (frmMessage3)
        frmMessage3->done(platform::IdNo);
}

TfrmLogMessage::TfrmLogMessage(QWidget* owner, LogSource source)
    : QDialog(owner), source_(std::move(source)) {
    setObjectName("frmLogMessage");
    setWindowTitle("Log message");
    setFont(ArialFont(12));
    setFixedSize(270, 304);
    memoLog = new QPlainTextEdit(this);
    memoLog->setObjectName("memoLog");
    memoLog->setGeometry(8, 8, 255, 249);
    memoLog->setReadOnly(true);
    memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Input methods are off because the log is read-only.
    memoLog->setAttribute(Qt::WA_InputMethodEnabled, false);
    btnClose = MakeButton(this, "btnClose", "Close", {104, 272, 81, 24});
    connect(btnClose, &QPushButton::clicked, this, &TfrmLogMessage::btnCloseClick);
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

void TfrmLogMessage::btnCloseClick() {
    done(platform::IdOk);
}

// The base handler runs first, then the log is copied in, so the text is fresh every time the box
// appears.
void TfrmLogMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CopyLog();
}

void TfrmLogMessage::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Re-copies only when activation changes and this box is the one that became active, not when
    // it loses focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        CopyLog();
}

// An empty source gives empty text. Lines are joined with '\n' and the result is cut at 10000
// characters, which can end it mid-line. The cursor then selects from 0 up to 43 characters, or to
// the end of shorter text. Example: a 20-character log selects 0 to 20.
void TfrmLogMessage::CopyLog() {
    QString text = source_ ? source_().join('\n') : QString();
    text.truncate(kLogMaxCharacters);
    memoLog->setPlainText(text);
    memoLog->setFocus();
    // The newest line stands first: its opening characters are marked.
    QTextCursor cursor = memoLog->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(std::min(kNewestLineMark, static_cast<int>(text.size())), QTextCursor::KeepAnchor);
    memoLog->setTextCursor(cursor);
}

int ShowInformation(QWidget* owner, const std::string& text) {
    return ShowSized(owner, text, Lanmessage::_STitleInformation);
}

int ShowError(QWidget* owner, const std::string& text) {
    return ShowSized(owner, text, Lanmessage::_STitleError);
}

// The box keeps its designed 281 by 147 size and the title "Message".
int ShowMessageBox(QWidget* owner, const std::string& text) {
    auto* box = new TfrmMessage(owner);
    SetCentredText(*box, *box->lblMessage, text);
    return Run(frmMessage, box);
}

int ShowConfirmBox(QWidget* owner, const std::string& text) {
    auto* box = new TfrmMessage2(owner);
    SetCentredText(*box, *box->lblMessage, text);
    return Run(frmMessage2, box);
}

int ShowQuestionBox(QWidget* owner, const std::string& text) {
    auto* box = new TfrmMessage3(owner);
    box->setWindowTitle(QString::fromStdString(Lanmessage::LoadStr(Lanmessage::_STitleInformation)));
    SetCentredText(*box, *box->lblMessage, text);
    return Run(frmMessage3, box);
}

// Each open box ends with its non-committing answer: Ok, Cancel, No, and Ok for the log. Ending a
// box ends its modal run, and Run then clears the pointer.
void EndOpenBoxes() {
    if (frmMessage)
        frmMessage->done(platform::IdOk);
    if (frmMessage2)
        frmMessage2->done(platform::IdCancel);
    if (frmMessage3)
        frmMessage3->done(platform::IdNo);
    if (frmLogMessage)
        frmLogMessage->done(platform::IdOk);
}

} // namespace lan
