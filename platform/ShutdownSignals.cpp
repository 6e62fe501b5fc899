#include "platform/ShutdownSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's end the handler writes to; -1 while no watcher exists.
std::atomic<int> signalWriteEnd{-1};
// A signal reached the watcher that exists now (main thread only).
bool anyReceived = false;

// Runs on whichever thread the system picks, between any two instructions:
// nothing but a write, and errno as it was.
void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (const int fd = signalWriteEnd.load(); fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}
} // namespace

ShutdownSignals::ShutdownSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their former handling
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::Take);
    signalWriteEnd = pipe_[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the program's other calls go on as if nothing came
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &former_[i]);
}

ShutdownSignals::~ShutdownSignals() {
    if (pipe_[0] < 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &former_[i], nullptr);
    signalWriteEnd = -1;
    anyReceived = false;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void ShutdownSignals::Take() {
    // However many signals came, the function hears of them once per turn.
    char bytes[64];
    bool came = false;
    while (::read(pipe_[0], bytes, sizeof bytes) > 0)
        came = true;
    if (!came)
        return;
    received_ = true;
    anyReceived = true;
    if (onSignal_)
        onSignal_();
}

bool ShutdownSignals::AnyReceived() {
    return anyReceived;
}

} // namespace platform
