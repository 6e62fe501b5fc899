#include "platform/FileJob.h"

#include "platform/ShutdownSignals.h"
#include "platform/WaitCursor.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace platform {

namespace {
// How long the operator sees only the wait cursor before the box comes: a
// command on a disk of this computer ends well within it, without a flash.
constexpr int kQuietMs = 300;
// How often a wait looks at what else may end it (its owner, a signal).
constexpr int kLookMs = 25;

std::mutex relayMutex;
QObject* relay = nullptr; // lives on the main thread; a child of the application

class TRelay : public QObject {
public:
    using QObject::QObject;
    ~TRelay() override {
        const std::lock_guard lock(relayMutex);
        relay = nullptr;
    }
};
} // namespace

namespace detail {

void TWorkEnd::Ended() {
    std::function<void()> told;
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        told = std::move(told_);
    }
    if (told)
        PostToMainThread(std::move(told));
}

void TWorkEnd::WhenEnded(std::function<void()> told) {
    ReadyMainThreadPost();
    {
        const std::lock_guard lock(mutex_);
        if (!ended_) {
            told_ = std::move(told);
            return;
        }
    }
    told();
}

void ReadyMainThreadPost() {
    const std::lock_guard lock(relayMutex);
    if (!relay && QCoreApplication::instance())
        relay = new TRelay(QCoreApplication::instance());
}

void PostToMainThread(std::function<void()> fn) {
    const std::lock_guard lock(relayMutex);
    if (relay)
        QMetaObject::invokeMethod(relay, std::move(fn), Qt::QueuedConnection);
}

} // namespace detail

void TFileJob::WhenKnown(QObject* context, std::function<void(bool made)> told) {
    detail::ReadyMainThreadPost();
    struct TState {
        QPointer<QObject> context; // made here, on the main thread, and read only there
        bool hasContext;
        std::function<void(bool)> told;
    };
    auto state = std::make_shared<TState>(TState{context, context != nullptr, std::move(told)});
    call_->WhenKnown([state](bool made) {
        detail::PostToMainThread([state, made] {
            if (!state->hasContext || state->context)
                state->told(made);
        });
    });
}

FileWaitEnd RunFileWait(QWidget* owner, const QString& text, const bool& answered) {
    const QPointer<QWidget> watch(owner);
    const bool hadOwner = owner != nullptr;
    const auto ownerGone = [&] { return hadOwner && watch.isNull(); };
    // The owner's window closed meanwhile (the operator closed the program
    // while its design was read): nobody waits for the answer any more.
    const QPointer<QWidget> ownerWindow(owner ? owner->window() : nullptr);
    const bool ownerShown = ownerWindow && ownerWindow->isVisible();
    const auto ownerClosed = [&] { return ownerShown && ownerWindow && !ownerWindow->isVisible(); };
    // A timer keeps the waits below waking, so each condition is looked at in time.
    QTimer tick;
    tick.start(kLookMs);

    WaitCursor cursor;
    QElapsedTimer quiet;
    quiet.start();
    while (!answered && quiet.elapsed() < kQuietMs) {
        if (ownerGone())
            return FileWaitEnd::OwnerGone;
        if (ownerClosed() || ShutdownSignals::AnyReceived())
            return FileWaitEnd::Cancelled;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    if (answered)
        return FileWaitEnd::Answered;
    if (ownerGone())
        return FileWaitEnd::OwnerGone;
    if (ownerClosed())
        return FileWaitEnd::Cancelled;

    QWidget* parent = owner ? owner->window() : QApplication::activeWindow();
    const QPointer<QDialog> box = new QDialog(parent);
    box->setObjectName(QStringLiteral("FileWaitBox"));
    box->setWindowTitle(parent ? parent->windowTitle() : QApplication::applicationDisplayName());
    box->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(box);
    auto* label = new QLabel(text, box);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* bar = new QProgressBar(box);
    bar->setRange(0, 0); // busy: how long it takes is not known
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, box);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("FileWaitCancel"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    layout->addWidget(buttons);
    box->setMinimumWidth(360);
    cursor.Restore(); // the operator points at Cancel
    // The box takes the keyboard while it is up. When it goes, the window
    // that had the keyboard before has it again, its focus where it was (the
    // operator types on in the field he typed in): a platform that activates
    // no window itself once the active one goes would leave it with none.
    const QPointer<QWidget> hadKeyboard(QApplication::activeWindow());
    box->show();

    FileWaitEnd end = FileWaitEnd::Answered;
    while (!answered) {
        if (ownerGone()) {
            end = FileWaitEnd::OwnerGone;
            break;
        }
        if (box.isNull() || !box->isVisible() || ownerClosed() || ShutdownSignals::AnyReceived()) {
            end = FileWaitEnd::Cancelled;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (answered)
        end = ownerGone() ? FileWaitEnd::OwnerGone : FileWaitEnd::Answered;
    delete box.data();
    if (hadKeyboard && hadKeyboard->isVisible() && !QApplication::activeWindow())
        hadKeyboard->activateWindow();
    return end;
}

} // namespace platform
