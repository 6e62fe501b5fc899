/*
 * Holds the shared pieces of the parameter dialogs: length-capped edits, an up-down pair that
 * steps its buddy edit, a delegate for owner-drawn list rows, and the write of a dialog's
 * information file. Text is written through SetEditText, which leaves an edit alone when it
 * already shows that text. So handlers on textChanged, such as the one calling TenthsEditChange,
 * run only on a real change. WriteParamInfoFile runs its probe and its write as file jobs that the
 * operator waits on in the dialog.
 */
#include "widgets/ParamControls.h"

#include <QPushButton>

#include "design/InfoFile.h"
#include "design/ParamRules.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileJob.h"
#include "platform/StartFolder.h"
#include "widgets/DesignReadMessages.h"
#include "widgets/InfoFileMessages.h"
#include "widgets/SaveWaitBoxes.h"
#include "widgets/StorageProbe.h"
#include "widgets/TableBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QValidator>
#include <algorithm>

namespace {

// Refuses typed texts longer than the limit; setText is not validated.
class TypedLengthValidator : public QValidator {
public:
    TypedLengthValidator(int maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}
    // Any text up to the limit is Acceptable and anything longer is Invalid, so the keystroke that
    // would pass the limit is refused; the characters themselves are not checked.
    State validate(QString& input, int&) const override {
        return input.size() <= maxLength_ ? Acceptable : Invalid;
    }

private:
    int maxLength_;
};

} // namespace

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    upButton = new QToolButton(this);
    upButton->setArrowType(Qt::UpArrow);
    downButton = new QToolButton(this);
    downButton->setArrowType(Qt::DownArrow);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(upButton);
    layout->addWidget(downButton);
    connect(upButton, &QToolButton::clicked, this, [this] { Step(true); });
    connect(downButton, &QToolButton::clicked, this, [this] { Step(false); });
}

void TUpDown::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    // A new range pulls the current position into it: position 12 with range 0..10 becomes 10.
    position_ = std::clamp(position_, minimum_, maximum_);
}

void TUpDown::SetPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
}

// With a buddy, the buddy's text overrides position_ when it is integer text; empty text or a lone
// "-" keeps position_. The start is clamped before stepping, so with range 0..10, text "15" and a
// down press give 9, not 14. The buddy then shows the new position. Clicked is emitted only after
// the position and the text are set.
void TUpDown::Step(bool up) {
    const int delta = up ? 1 : -1;
    if (buddy_) {
        const std::string text = buddy_->text().toStdString();
        int current = position_;
        if (!text.empty() && text != "-" && paramrules::IsIntegerText(text))
            current = paramrules::IntegerOf(text);
        current = std::clamp(current, minimum_, maximum_);
        position_ = std::clamp(current + delta, minimum_, maximum_);
        SetEditText(buddy_, std::to_string(position_));
    } else {
        position_ = std::clamp(position_ + delta, minimum_, maximum_);
    }
    emit Clicked(up);
}

void LimitTyping(QLineEdit* edit, int maxLength) {
    // The validator is parented to the edit, which owns it.
    edit->setValidator(new TypedLengthValidator(maxLength, edit));
}

QLineEdit* MakeLimitedEdit(QWidget* parent, const char* name, const char* hint, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    LimitTyping(edit, maxLength);
    return edit;
}

void SetEditText(QLineEdit* edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // Skipping setText when the text is already shown means no textChanged comes from this call
    // then. This keeps a handler that rewrites its own edit from running again on the same text.
    if (edit->text() != value)
        edit->setText(value);
}

// TenthsEdit judges the text against the current value. Ignore keeps both the value and the text.
// Clear empties the edit. Accept stores the accepted value and may rewrite the text. When this
// runs from textChanged, emptying or rewriting the edit runs the handler once more on the new
// text.
void TenthsEditChange(QLineEdit* edit, int& value) {
    const paramrules::TenthsEditStep step = paramrules::TenthsEdit(edit->text().toStdString(), value);
    switch (step.kind) {
    case paramrules::TenthsEditStep::Ignore:
        return;
    case paramrules::TenthsEditStep::Clear:
        SetEditText(edit, "");
        return;
    case paramrules::TenthsEditStep::Accept:
        value = step.accepted;
        if (step.rewrite)
            SetEditText(edit, *step.rewrite);
        return;
    }
}

void SetEditColour(QLineEdit* edit, unsigned rgb) {
    QPalette palette = edit->palette();
    // QColor::fromRgb ignores the alpha byte, so a plain 0xRRGGBB value gives an opaque base.
    palette.setColor(QPalette::Base, QColor::fromRgb(rgb));
    edit->setPalette(palette);
}

unsigned EditColour(const QLineEdit* edit) {
    // Masking off the alpha byte makes the result comparable with the 0xRRGGBB values
    // SetEditColour takes.
    return edit->palette().color(QPalette::Base).rgb() & 0xFFFFFFu;
}

namespace {
// How the write of a dialog's information file went, as far as it came.
struct TParamWrite {
    InfoWriteResult result;
    std::error_code error; // of its placement beside the design
};

void ShowParamMessages(const InfoWriteResult& result) {
    // Messages are shown in order, one box each. A missing design and write protection get their
    // own boxes, and every other message goes to ShowInfoFileMessage.
    for (InfoFileMessage message : result.Messages) {
        if (message == InfoFileMessage::DesignNotFound)
            ShowPatternNotFound();
        else if (message == InfoFileMessage::WriteProtected)
            platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SMediaNotReady),
                                     Linkmessage::LoadStr(Linkmessage::_STitleError),
                                     platform::BoxIcon::Exclamation, platform::BoxButtons::Ok);
        else
            ShowInfoFileMessage(message);
    }
}
} // namespace

// The design's folder may be a share that answers slowly or stops answering:
// its look and its write run as file jobs, and the operator waits for them
// in the dialog (a wait cursor, then a box with Cancel) while the program
// serves its machines.
bool WriteParamInfoFile(QWidget* owner, const InfoFileTarget& target, const DesignInfoHeader& header,
                        const std::function<void(const InfoWritePlan&)>& prepare) {
    const std::filesystem::path path = target.path;
    // A bare file name has no parent path, so the current folder "." is the one touched.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const QString text = QString("Saving %1...").arg(QString::fromStdString(path.string()));
    const auto probed = platform::WaitForFileWork<InfoWriteFacts>(
        owner, text, [path, folder](platform::TFileCall& call, InfoWriteFacts& facts) {
            if (!call.Touch(folder))
                return;
            facts = ProbeInfoWriteFacts(path);
            call.Untouch();
        });
    // False is returned only here and after the write job when the owner is gone; every other way
    // out returns true.
    if (probed.end == platform::FileWaitEnd::OwnerGone)
        return false;
    if (!savewait::SaveWorkAnswered(probed, owner))
        return true;
    const InfoWriteFacts facts = *probed.answer;
    if (prepare)
        prepare(InfoFileWriteRule(facts));
    InfoTempFolders temps;
    temps.StartFolder = platform::StartFolder();
    // The header is captured by value, so the write uses the header as it was at this call even if
    // it changes during the wait.
    const auto written = platform::WaitForFileWork<TParamWrite>(
        owner, text,
        [path, folder, facts, temps, design = target.design, stored = header](platform::TFileCall& call,
                                                                                TParamWrite& answer) {
            if (!call.Touch(folder)) {
                answer.error = std::make_error_code(std::errc::operation_canceled);
                return;
            }
            answer.result = WriteInfoFileByRule(path, stored, facts, temps, design, [&](TDesignWriters& writers) {
                savewait::Announce(writers, call, folder);
            });
            answer.error = answer.result.Placed;
            call.Untouch();
        });
    if (written.end == platform::FileWaitEnd::OwnerGone)
        return false;
    if (written.made != platform::TGivenUp::NotMade) {
        // Given up once made, or while the call that makes it was in flight:
        // the dialog goes meanwhile, so what is known later is told over its window.
        QWidget* later = owner ? owner->parentWidget() : nullptr;
        // The parent is held as a QPointer, so the later message gets a null parent if that window
        // is gone by then.
        if (auto tellKnown = savewait::TellGivenUpSave(written, owner))
            written.WhenKnown(later, [later = QPointer<QWidget>(later), tellKnown](bool made) {
                tellKnown(made, later);
            });
        return true;
    }
    // Messages are shown only when SaveWorkAnswered reports an answer from the write.
    if (savewait::SaveWorkAnswered(written, owner))
        ShowParamMessages(written.answer->result);
    return true;
}

TUpDown* MakeUpDown(QWidget* parent, const char* name, int minimum, int maximum, int start,
                    QLineEdit* buddy) {
    auto* upDown = new TUpDown(parent);
    upDown->setObjectName(name);
    // The range is set before the position, so start is clamped to this range rather than to the
    // previous one.
    upDown->SetRange(minimum, maximum);
    upDown->SetPosition(start);
    upDown->SetBuddy(buddy);
    return upDown;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// Stops at the first empty edit, so at most one "No data" box appears; true means an edit was
// empty.
bool ReportEmptyEdits(std::initializer_list<const QLineEdit*> edits, QWidget* parent) {
    for (const QLineEdit* edit : edits) {
        if (edit->text().isEmpty()) {
            LinkBox.Inform(Linkmessage::_SNoData, Linkmessage::_STitleInformation, parent);
            return true;
        }
    }
    return false;
}

void TDrawnItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The row callback draws between save and restore, so its pen and brush do not carry into the
    // frame drawn next.
    painter->save();
    draw_(*painter, option.rect, index.row());
    painter->restore();
    if (option.state & QStyle::State_Selected) {
        painter->save();
        constexpr int kFrame = 3;
        QPen pen(option.palette.color(QPalette::Active, QPalette::Highlight), kFrame);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The 3-pixel pen is centred on its path, so insetting by 1.5 keeps the whole frame inside
        // the item's rectangle.
        painter->drawRect(QRectF(option.rect).adjusted(kFrame / 2.0, kFrame / 2.0, -kFrame / 2.0, -kFrame / 2.0));
        painter->restore();
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        // The focus rectangle sits 4 pixels in, just inside the 3-pixel selection frame.
        focus.rect = option.rect.adjusted(4, 4, -4, -4);
        focus.backgroundColor = Qt::white;
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
}

void FillStopList(QListWidget& list, const ColorBlockList* blocks) {
    // Signals are blocked while the list is filled, so the clearing, the adding and the choice of
    // row 0 reach no handler on the list.
    const QSignalBlocker filling(&list);
    list.clear();
    if (blocks)
        for (auto* node = blocks->Head(); node; node = node->next)
            list.addItem(QString::number(node->data->FirstStitch));
    if (list.count() > 0)
        list.setCurrentRow(0);
}
