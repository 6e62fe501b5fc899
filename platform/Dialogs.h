#pragma once
// Message boxes, modal dialogs and the beep, with a hook through which tests
// answer and record them without a screen.
//
// Which entry runs a modal window:
// - A window whose owner can go while it is shown (anything in a machine
//   window of qimralan: the window itself, its console, the console's
//   dialogs, the production detail) runs through RunOwnedModal (OwnedModal.h).
//   The window is made on the heap and belongs to its owner; the caller
//   learns when the owner went and then touches nothing of it.
// - ShowMessageBox shows every box that way (RunOwnedMessageBox), so a box
//   may have any parent. Code that waits otherwise (a box, a state poll)
//   watches what it belongs to with platform::LifeWatch (LifeWatch.h).
// - ExecModal runs a window on the caller's stack. It is only for windows
//   whose owner cannot go while they are shown: the main windows, the set-up
//   program's windows, and windows of a window that is itself modal on a
//   main window (the design library, the environment settings, qimralink's
//   console and its frame check). RunOwnedModal shows its window through it,
//   so the modal hook answers both.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace platform {

enum class BoxIcon { None, Information, Stop, Exclamation, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Results, numbered as the machines' programs have always numbered them.
enum BoxResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

// The text of a box that may change while the operator reads it: what he
// was told would be known later has become known. The open box shows each
// new text at once; one set once the box has closed is only kept. Main
// thread only.
class TBoxText {
public:
    explicit TBoxText(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }
    void Set(std::string text);
    // A box shows it now.
    bool Open() const { return static_cast<bool>(shown_); }
    // The box, while it is open: shown(text) shows each new text; none once it closed.
    void ShowWith(std::function<void(const std::string&)> shown) { shown_ = std::move(shown); }

private:
    std::string text_;
    std::function<void(const std::string&)> shown_;
};

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    // A box whose text may change while it is open: its text now (text
    // holds the one it opened with).
    std::shared_ptr<TBoxText> liveText;
};

// Shows a modal box on the main thread and returns the button pressed. A box
// closed without a button gives IdCancel (or IdNo for a Yes/No box, IdOk for an OK box).
int ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon, BoxButtons buttons,
                   QWidget* parent = nullptr);
// The same, with a text that may change while the box is open. A hook that
// answers it holds the box open while it runs.
int ShowMessageBox(const std::shared_ptr<TBoxText>& text, const std::string& caption, BoxIcon icon,
                   BoxButtons buttons, QWidget* parent = nullptr);

// Shows a dialog modally and returns its result code (QDialog::Accepted = 1).
// Only for a dialog whose owner cannot go while it is shown (see above).
int ExecModal(QDialog& dialog);

void Beep();

// Test hooks. While a hook is set, boxes and modal dialogs are not shown: the
// hook decides the result, and every box is recorded. Without a hook nothing
// is kept, so a program that runs for months gathers no boxes.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
using ModalHook = std::function<int(QDialog&)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetModalHook(ModalHook hook);
const std::vector<MessageBoxRequest>& RecordedMessageBoxes();
void ClearRecordedMessageBoxes();
int BeepCount();

} // namespace platform
