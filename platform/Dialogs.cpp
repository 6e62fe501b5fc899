#include "platform/Dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>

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
        while (const QCursor* cursor = QGuiApplication::overrideCursor()) {
            paused_.push_back(*cursor);
            QGuiApplication::restoreOverrideCursor();
        }
    }
    ~CursorPause() {
        for (auto it = paused_.rbegin(); it != paused_.rend(); ++it)
            QGuiApplication::setOverrideCursor(*it);
    }
    CursorPause(const CursorPause&) = delete;
    CursorPause& operator=(const CursorPause&) = delete;

private:
    std::vector<QCursor> paused_;
};

int DefaultAnswer(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok:
        return IdOk;
    case BoxButtons::YesNo:
        return IdNo;
    default:
        return IdCancel;
    }
}
} // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon, BoxButtons buttons,
                   QWidget* parent) {
    CursorPause cursorPause;
    if (State().boxHook) {
        MessageBoxRequest request{text, caption, icon, buttons};
        State().recorded.push_back(request);
        return State().boxHook(request);
    }

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
    case BoxIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case BoxIcon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case BoxIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case BoxIcon::None:
        break;
    }
    QMessageBox::StandardButtons standard;
    switch (buttons) {
    case BoxButtons::Ok:
        standard = QMessageBox::Ok;
        break;
    case BoxButtons::OkCancel:
        standard = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case BoxButtons::YesNo:
        standard = QMessageBox::Yes | QMessageBox::No;
        break;
    case BoxButtons::YesNoCancel:
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    box.setStandardButtons(standard);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IdOk;
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    case QMessageBox::Cancel:
        return IdCancel;
    default:
        return DefaultAnswer(buttons);
    }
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
