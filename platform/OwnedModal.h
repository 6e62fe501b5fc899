#pragma once
// The one way both programs run a modal window or box whose owner can go
// while it is shown (Dialogs.h says which windows those are). The window is
// made on the heap and belongs to its owner: when the owner goes while the
// window is shown (its machine went, say), Qt frees the window with it, the
// window ends as cancelled, and the caller learns that its owner went, so
// that it touches nothing the owner held. Nothing on the caller's stack is
// ever freed by Qt.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace platform {

struct MessageBoxRequest;

struct ModalOutcome {
    int result = QDialog::Rejected;
    // The owner went while the window was shown; the window went with it.
    bool ownerGone = false;
};

// Shows `dialog` modally (through ExecModal, so the test hook answers it).
// A dialog without a parent becomes the owner's child. `closed` runs after the
// window has closed while owner and window still exist (to read what was
// entered); the window is freed afterwards.
ModalOutcome RunOwnedModal(QWidget* owner, std::unique_ptr<QDialog> dialog,
                           const std::function<void(QDialog&, int result)>& closed = {});

template <typename Dialog>
ModalOutcome RunOwnedModal(QWidget* owner, std::unique_ptr<Dialog> dialog,
                           const std::function<void(Dialog&, int result)>& closed) {
    return RunOwnedModal(owner, std::unique_ptr<QDialog>(std::move(dialog)),
                         [&closed](QDialog& d, int result) { closed(static_cast<Dialog&>(d), result); });
}

// The system message box of `request`, owned by `owner` (the active window
// when null); returns the button pressed as a BoxResult. A box whose owner
// goes while it is shown gives the answer of a box closed without a button.
int RunOwnedMessageBox(const MessageBoxRequest& request, QWidget* owner, bool* ownerGone = nullptr);

} // namespace platform
