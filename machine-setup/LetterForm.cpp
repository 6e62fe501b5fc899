/*
 * Takes a line of letters, a font style, a font size and an area limit in mm, and sends them to
 * the machine as one lettering command. The style and size radio groups report button ids 0, 1 and
 * 2 in row order, and those ids go unchanged into lettering::LetteringFrame and LetterFitsArea.
 * The limit is kept in step across an edit, an up-down and a slider, with updatingLimit_ stopping
 * the edit's handler from looping back into itself. Set goes over network_ when one was given, and
 * otherwise straight through host_ after a poll of the machine. Once Set has passed its empty-text
 * check, Close sends an 'R' 'I' read request before the window closes.
 */
#include "machine-setup/LetterForm.h"

#include "machine/CommandFrame.h"
#include "machine/Lettering.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "widgets/ParamControls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <vector>

using Linkmessage::LoadStr;

namespace {
// Machine states that the poll and Close both report as busy; MachineState is compared against
// each of them.
constexpr int kBusy = 68;
constexpr int kNoAnswer = 255;
// How long Close lets events run after a successful read request before it reads the machine
// state.
constexpr int kInfoWaitMs = 900;

// A sample of a letter style or size, drawn for the panel beside its choice.
QPixmap LetterSample(const QString& text, const QFont& font) {
    // Draws the sample text centred on a 64 x 30 white picture inside a one-pixel grey border; the
    // border ends at width-1 and height-1 so its right and bottom edges stay inside the picture.
    QPixmap picture(64, 30);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
    painter.setPen(QColor(20, 40, 90));
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, text);
    return picture;
}

QFont SampleFont(QFont::StyleHint hint, int pixels, bool bold, bool italic) {
    QFont font;
    font.setStyleHint(hint);
    // The family is named to match the hint, so the serif sample asks for a serif face both by
    // hint and by name.
    font.setFamily(hint == QFont::Serif ? QStringLiteral("Serif") : QStringLiteral("Sans Serif"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}
} // namespace

TfrmMojinui::TfrmMojinui(TMachineCommands& host, QWidget* owner, TLetterNetwork* network)
    : QDialog(owner), host_(host), network_(network) {
    setObjectName("frmMojinui");
    setWindowTitle("Letter");
    auto* layout = new QVBoxLayout(this);

    edInputLetter = new QLineEdit(this);
    edInputLetter->setObjectName("edInputLetter");
    edInputLetter->setMaxLength(static_cast<int>(lettering::kMaxLetters));
    edInputLetter->setAttribute(Qt::WA_InputMethodEnabled, false);
    auto* letters = new QLabel("&Letters", this);
    letters->setObjectName("lblInputLetter");
    letters->setBuddy(edInputLetter);
    auto* letterRow = new QHBoxLayout;
    letterRow->addWidget(letters);
    letterRow->addWidget(edInputLetter, 1);
    layout->addLayout(letterRow);

    // Each choice with a picture panel of what it gives.
    struct Item {
        const char* caption;
        const char* picture;
        QString sample;
        QFont font;
    };
    // Builds one titled group whose radio buttons get ids 0, 1, 2 in item order, each with a label
    // showing its sample beside it; that id is what the idClicked handlers store as the style or
    // size.
    auto makeGroup = [&](QButtonGroup*& group, const char* name, const char* caption,
                         const std::vector<Item>& items) {
        auto* box = new QGroupBox(caption, this);
        box->setObjectName(name);
        auto* rows = new QGridLayout(box);
        group = new QButtonGroup(box);
        int id = 0;
        for (const Item& item : items) {
            auto* button = new QRadioButton(item.caption, box);
            group->addButton(button, id);
            rows->addWidget(button, id, 0);
            auto* panel = new QLabel(box);
            panel->setObjectName(item.picture);
            panel->setPixmap(LetterSample(item.sample, item.font));
            rows->addWidget(panel, id, 1);
            ++id;
        }
        return box;
    };
    const QString sample = QStringLiteral("Abc");
    auto* groups = new QHBoxLayout;
    groups->addWidget(
        makeGroup(rgFontSelect, "rgFontSelect", "Font",
                  {{"Style1", "imgStyle1", sample, SampleFont(QFont::SansSerif, 18, false, false)},
                   {"Style2", "imgStyle2", sample, SampleFont(QFont::Serif, 18, false, false)},
                   {"Style3", "imgStyle3", sample, SampleFont(QFont::SansSerif, 18, true, true)}}));
    groups->addWidget(makeGroup(rgFontSize, "rgFontSize", "Font size",
                                {{"Large", "imgLarge", "A", SampleFont(QFont::SansSerif, 24, true, false)},
                                 {"Middle", "imgMiddle", "A", SampleFont(QFont::SansSerif, 16, true, false)},
                                 {"Small", "imgSmall", "A", SampleFont(QFont::SansSerif, 9, true, false)}}));
    layout->addLayout(groups);
    // idClicked fires only on user clicks, so FormCreate has to set fontStyle_ and fontSize_
    // itself when it checks the default buttons.
    connect(rgFontSelect, &QButtonGroup::idClicked, this, [this](int id) { fontStyle_ = id; });
    connect(rgFontSize, &QButtonGroup::idClicked, this, [this](int id) { fontSize_ = id; });

    auto* limit = new QGroupBox("Limit of area", this);
    limit->setObjectName("gbLimitWidth");
    auto* limitRow = new QGridLayout(limit);
    // This text is set before textChanged is connected, so edLimitWidthChange does not run for it;
    // FormCreate takes the starting limit from the slider instead.
    edLimitWidth = new QLineEdit("180", limit);
    edLimitWidth->setObjectName("edLimitWidth");
    LimitTyping(edLimitWidth, 3);
    udLimitWidth = new TUpDown(limit);
    udLimitWidth->setObjectName("udLimitWidth");
    // The up-down and the slider share the range 0..kMaxAreaLimit, so a value taken from one can
    // be written to the other unchanged.
    udLimitWidth->SetRange(0, lettering::kMaxAreaLimit);
    udLimitWidth->SetPosition(lettering::kDefaultAreaLimit);
    tbLimitWidth = new QSlider(Qt::Horizontal, limit);
    tbLimitWidth->setObjectName("tbLimitWidth");
    tbLimitWidth->setRange(0, lettering::kMaxAreaLimit);
    tbLimitWidth->setValue(lettering::kDefaultAreaLimit);
    tbLimitWidth->setPageStep(10);
    tbLimitWidth->setTickInterval(50);
    tbLimitWidth->setTickPosition(QSlider::TicksBelow);
    limitRow->addWidget(edLimitWidth, 0, 0);
    limitRow->addWidget(udLimitWidth, 0, 1);
    limitRow->addWidget(new QLabel("mm", limit), 0, 2);
    limitRow->addWidget(tbLimitWidth, 1, 0, 1, 3);
    layout->addWidget(limit);

    auto* buttons = new QHBoxLayout;
    btnLetterOk = MakeButton(this, "btnLetterOk", "Set");
    btnLetterClose = MakeButton(this, "btnLetterClose", "Close");
    buttons->addStretch();
    buttons->addWidget(btnLetterOk);
    buttons->addWidget(btnLetterClose);
    layout->addLayout(buttons);

    connect(edInputLetter, &QLineEdit::textChanged, this, &TfrmMojinui::edInputLetterChange);
    connect(edLimitWidth, &QLineEdit::textChanged, this, &TfrmMojinui::edLimitWidthChange);
    connect(udLimitWidth, &TUpDown::Clicked, this, &TfrmMojinui::udLimitWidthClick);
    connect(tbLimitWidth, &QSlider::valueChanged, this, &TfrmMojinui::tbLimitWidthChange);
    connect(btnLetterOk, &QPushButton::clicked, this, &TfrmMojinui::btnLetterOkClick);
    connect(btnLetterClose, &QPushButton::clicked, this, &TfrmMojinui::btnLetterCloseClick);
    // Runs last because it checks buttons in both groups and reads the slider, all of which must
    // exist by then.
    FormCreate();
}

void TfrmMojinui::FormCreate() {
    // Default choices are Style1 and the Middle size (id 1); the members are set by hand to match,
    // because setChecked does not emit idClicked.
    rgFontSelect->button(0)->setChecked(true);
    rgFontSize->button(1)->setChecked(true);
    fontStyle_ = 0;
    fontSize_ = 1;
    areaLimit_ = tbLimitWidth->value();
}

bool TfrmMojinui::LetterFitsArea(std::size_t count, int style, int size, int limit) {
    return lettering::LetterFitsArea(count, style, size, limit);
}

void TfrmMojinui::edInputLetterChange() {
    // Keeps only what lettering::FilterLetters accepts. Writing the filtered text back fires
    // textChanged, so this handler runs once more on the filtered text; the cursor is then put at
    // the end of it.
    const std::string text = edInputLetter->text().toStdString();
    const std::string kept = lettering::FilterLetters(text);
    if (kept != text) {
        edInputLetter->setText(QString::fromStdString(kept));
        edInputLetter->setCursorPosition(static_cast<int>(edInputLetter->text().size()));
    }
}

void TfrmMojinui::edLimitWidthChange() {
    // The flag is held during this handler's own write-backs, so the setText calls below and the
    // slider's change signal do not re-enter here.
    if (updatingLimit_)
        return;
    const QString text = edLimitWidth->text();
    // An empty edit is left empty, and the limit keeps its last value until a digit is typed.
    if (text.isEmpty())
        return;
    bool digitsOnly = true;
    for (QChar c : text)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    updatingLimit_ = true;
    // A non-digit puts back the last accepted value. A number above the maximum is stored as the
    // maximum and shown as such; if kMaxAreaLimit were 300, typing 350 would leave limitValue_ at
    // 300 and the edit showing 300.
    if (!digitsOnly) {
        edLimitWidth->setText(QString::number(limitValue_));
    } else {
        limitValue_ = std::min(text.toInt(), lettering::kMaxAreaLimit);
        if (text.toInt() > lettering::kMaxAreaLimit)
            edLimitWidth->setText(QString::number(lettering::kMaxAreaLimit));
    }
    areaLimit_ = limitValue_;
    // The slider's valueChanged reaches tbLimitWidthChange, which sees updatingLimit_ set and only
    // copies the value into areaLimit_.
    tbLimitWidth->setValue(areaLimit_);
    udLimitWidth->SetPosition(areaLimit_);
    updatingLimit_ = false;
}

void TfrmMojinui::udLimitWidthClick() {
    // Setting the slider runs tbLimitWidthChange, which already writes the up-down and the edit;
    // the edit's handler then accepts the digits without changing the value.
    tbLimitWidth->setValue(udLimitWidth->Position());
    edLimitWidth->setText(QString::number(udLimitWidth->Position()));
    areaLimit_ = udLimitWidth->Position();
}

void TfrmMojinui::tbLimitWidthChange() {
    // Runs for every slider change whatever caused it, so areaLimit_ follows the slider. Only
    // changes that did not come from the edit are pushed on; the edit's textChanged then runs
    // edLimitWidthChange, which sets limitValue_ to the same number.
    areaLimit_ = tbLimitWidth->value();
    if (!updatingLimit_) {
        udLimitWidth->SetPosition(areaLimit_);
        edLimitWidth->setText(QString::number(areaLimit_));
    }
}

void TfrmMojinui::ShowInformation(const std::string& text) {
    platform::ShowMessageBox(text, LoadStr(Linkmessage::_STitleInformation), platform::BoxIcon::Information,
                             platform::BoxButtons::Ok, this);
}

bool TfrmMojinui::RefusedByPoll() {
    // Checks the machine before anything is sent; a true result means the caller must stop at
    // once.
    const ProbeOutcome outcome = host_.ProbeMachine();
    if (outcome == ProbeOutcome::MachineGone)
        return true; // the window went with its machine
    if (outcome == ProbeOutcome::Interrupted)
        ShowInformation(LoadStr(Linkmessage::_STimeOut));
    else if (outcome == ProbeOutcome::UsbNotReady)
        ShowInformation(LoadStr(Linkmessage::_SUSBnotReady));
    else if (host_.MachineState() == kBusy || host_.MachineState() == kNoAnswer)
        ShowInformation(LoadStr(Linkmessage::_SMachineBusy));
    else
        return false;
    // Every outcome that showed a message also closes the dialog, so the user has to open it again
    // once the machine is ready.
    close();
    return true;
}

void TfrmMojinui::SetOverNetwork() {
    // MachineBusy can destroy this window along with its machine, so life is checked before any
    // member is touched.
    const platform::LifeWatch life(this);
    const bool busy = network_->MachineBusy(*this);
    if (life.Gone())
        return; // the machine went, and its dialogs with it
    if (busy) {
        network_->ShowBox(*this, TLetterBox::MachineBusy);
        return;
    }
    const std::string text = edInputLetter->text().toStdString();
    if (text.empty()) {
        network_->ShowBox(*this, TLetterBox::InputLetter);
        return;
    }
    // Marked as sent before the fit check, so Close sends its read request even when the letters
    // did not fit.
    sent_ = true;
    // Here the frame is built before the fit check, with the extra true argument, and an empty
    // frame is reported as area over just like a failed fit.
    const auto frame = lettering::LetteringFrame(text, fontStyle_, fontSize_, areaLimit_, true);
    if (!LetterFitsArea(text.size(), fontStyle_, fontSize_, areaLimit_) || frame.empty()) {
        network_->ShowBox(*this, TLetterBox::AreaOver);
        return;
    }
    // The send's result is not examined on this path, unlike the direct path in btnLetterOkClick.
    host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}

void TfrmMojinui::btnLetterOkClick() {
    if (network_) {
        SetOverNetwork();
        return;
    }
    // The direct path polls first; a refusal may already have closed or destroyed the window, so
    // nothing after it may run.
    if (RefusedByPoll())
        return;
    const std::string text = edInputLetter->text().toStdString();
    if (text.empty()) {
        ShowInformation(LoadStr(Linkmessage::_SInputLetter));
        return;
    }
    sent_ = true;
    // On this path the fit is checked before the frame is built, so a text that is over the area
    // never reaches LetteringFrame.
    if (!LetterFitsArea(text.size(), fontStyle_, fontSize_, areaLimit_)) {
        ShowInformation(LoadStr(Linkmessage::_SAreaOver));
        return;
    }
    const auto frame = lettering::LetteringFrame(text, fontStyle_, fontSize_, areaLimit_);
    if (frame.empty()) { // more than the frame holds (a pasted text past the edit's limit)
        ShowInformation(LoadStr(Linkmessage::_SAreaOver));
        return;
    }
    // A result of 2 or 3 shows the time-out or USB box; any other result, including 0, shows
    // nothing.
    const int result = host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
    if (result == 2)
        ShowInformation(LoadStr(Linkmessage::_STimeOut));
    else if (result == 3)
        ShowInformation(LoadStr(Linkmessage::_SUSBnotReady));
}

void TfrmMojinui::btnLetterCloseClick() {
    // The read request goes out only after Set has passed its empty-text check; over the network,
    // its result is ignored.
    if (sent_ && network_) {
        const auto request =
            CommandFrame::Request(CommandFrame::kClassRead, 'R', 'I', CommandFrame::kNoValue);
        host_.SendCommand(static_cast<unsigned>(request.size()), request.data());
    } else if (sent_) {
        const auto request = CommandFrame::Request(CommandFrame::kClassRead, 'R', 'I', CommandFrame::kNoValue);
        const int result = host_.SendCommand(static_cast<unsigned>(request.size()), request.data());
        if (result == 2) {
            ShowInformation(LoadStr(Linkmessage::_STimeOut));
        } else if (result == 3) {
            ShowInformation(LoadStr(Linkmessage::_SUSBnotReady));
        } else if (result == 0) {
            // After a good send, the machine gets kInfoWaitMs with the event loop running before
            // its state is read; kBusy or kNoAnswer then shows the busy box.
            platform::WaitProcessingEvents(kInfoWaitMs);
            if (host_.MachineState() == kBusy || host_.MachineState() == kNoAnswer)
                ShowInformation(LoadStr(Linkmessage::_SMachineBusy));
        }
    }
    // The dialog closes whatever the read request returned, and also when nothing was sent.
    close();
}
