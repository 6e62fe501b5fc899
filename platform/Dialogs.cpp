/*
 * Sends every message box and modal dialog either to a test hook or to the real window. The
 * operator's override cursors are lifted while either one waits. One static HookState holds both
 * hooks, the recorded box requests and the beep count. Boxes are recorded only while a box hook is
 * set, and that same hook keeps the beep silent.
 */
#include "platform/Dialogs.h"

#include "platform/OwnedModal.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>

namespace platform {
namespace {
struct HookState {
    MessageBoxHook boxHook;
    ModalHook modalHook;
    std::vector<MessageBoxRequest> recorded;
    int beeps = 0;
};
HookState& State() {
    static HookState state;
    return state;
}

// The hourglass of a running command is taken off while a box or a modal
// window waits for the operator, and put back once it has been answered.
class CursorPause {
public:
    CursorPause() {
        // Override cursors form a stack and each restore pops one, so the loop lifts all of them,
        // saving the top one first.
        while (const QCursor* cursor = QGuiApplication::overrideCursor()) {
            paused_.push_back(*cursor);
            QGuiApplication::restoreOverrideCursor();
        }
    }
    ~CursorPause() {
        // Setting them back in reverse rebuilds the stack in its original order.
        for (auto it = paused_.rbegin(); it != paused_.rend(); ++it)
            QGuiApplication::setOverrideCursor(*it);
    }
    CursorPause(const CursorPause&) = delete;
    CursorPause& operator=(const CursorPause&) = delete;

private:
    std::vector<QCursor> paused_;
};

} // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon, BoxButtons buttons,
                   QWidget* parent) {
    CursorPause cursorPause;
    // An empty liveText marks a box whose text cannot change.
    const MessageBoxRequest request{text, caption, icon, buttons, {}};
    if (State().boxHook) {
        State().recorded.push_back(request);
        return State().boxHook(request);
    }
    return RunOwnedMessageBox(request, parent);
}

void TBoxText::Set(std::string text) {
    text_ = std::move(text);
    // With no box open the text is only kept.
    if (shown_)
        shown_(text_);
}

int ShowMessageBox(const std::shared_ptr<TBoxText>& text, const std::string& caption, BoxIcon icon,
                   BoxButtons buttons, QWidget* parent) {
    CursorPause cursorPause;
    const MessageBoxRequest request{text->Text(), caption, icon, buttons, text};
    if (!State().boxHook)
        return RunOwnedMessageBox(request, parent);
    State().recorded.push_back(request);
    // The hook's box is open while the hook runs.
    text->ShowWith([](const std::string&) {});
    const int answer = State().boxHook(request);
    text->ShowWith(nullptr);
    return answer;
}

int ExecModal(QDialog& dialog) {
    CursorPause cursorPause;
    if (State().modalHook) {
        dialog.ensurePolished(); // as showing it would
        return State().modalHook(dialog);
    }
    return dialog.exec();
}

void Beep() {
    // Beeps are counted whether or not a hook is set.
    ++State().beeps;
    if (!State().boxHook)
        QApplication::beep();
}

void SetMessageBoxHook(MessageBoxHook hook) {
    State().boxHook = std::move(hook);
}
void SetModalHook(ModalHook hook) {
    State().modalHook = std::move(hook);
}
const std::vector<MessageBoxRequest>& RecordedMessageBoxes() {
    return State().recorded;
}
void ClearRecordedMessageBoxes() {
    State().recorded.clear();
}
int BeepCount() {
    return State().beeps;
}

} // namespace platform
