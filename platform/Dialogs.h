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
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace platform {

enum class BoxIcon { None, Information, Stop, Exclamation, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Results, numbered as the machines' programs have always numbered them.
enum BoxResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
};

// Shows a modal box on the main thread and returns the button pressed. A box
// closed without a button gives IdCancel (or IdNo for a Yes/No box, IdOk for an OK box).
int ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon, BoxButtons buttons,
                   QWidget* parent = nullptr);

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
