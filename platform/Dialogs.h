#pragma once
// Message boxes, modal dialogs and the beep, with a hook through which tests
// answer and record them without a screen.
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
