#pragma once
// The signals that end a program from outside: SIGTERM (a system shutdown,
// the end of the session), SIGHUP (the session or terminal went) and SIGINT
// (Ctrl+C). While a watcher exists they no longer end the process on the
// spot: the signal handler only writes to a pipe, and the watcher calls its
// function on the main thread from whichever event loop runs then, a modal
// window's too. The function decides how the program ends. One watcher at a
// time; its end gives the signals back their former handling.
#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

namespace platform {

class ShutdownSignals : public QObject {
public:
    explicit ShutdownSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    // A signal came and the function has been called.
    bool Received() const { return received_; }
    // A signal came to the watcher that exists now: a wait that processes
    // events (a file call's box, a nested loop) ends so the program can end.
    static bool AnyReceived();

private:
    void Take();

    std::function<void()> onSignal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool received_ = false;
    struct sigaction former_[3] = {};
};

} // namespace platform
