#pragma once
// The one guard for a wait that processes events. While events run, a machine
// window may close because its machine went, and with it everything it holds:
// its console, the console's dialogs, their boxes. Code that waits (a state
// poll, a box the operator reads, a modal window) takes a watch on the object
// it belongs to before the wait and asks it afterwards:
//
//     const platform::LifeWatch life(this);
//     ShowInformation(this, text);      // runs events
//     if (life.Gone())
//         return;                       // touch nothing of this any more
//
// A window run modally for an owner that can go is run through
// RunOwnedModal (OwnedModal.h), which watches owner and window itself.
#include <QObject>
#include <QPointer>

namespace platform {

class LifeWatch {
public:
    explicit LifeWatch(const QObject* watched) : watched_(watched) {}
    // The watched object has been freed since the watch was taken (or there was none).
    bool Gone() const { return watched_.isNull(); }

private:
    QPointer<const QObject> watched_;
};

} // namespace platform
