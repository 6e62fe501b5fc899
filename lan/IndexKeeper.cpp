/*
 * Owns the thumbnail index store and rewrites its file at most once per kWriteIntervalMs: Changed
 * marks the store and either writes at once or arms the single-shot later_ timer, while
 * ChangedWriteNow and Save write without waiting.
 */
#include "lan/IndexKeeper.h"

#include "platform/Clock.h"
#include "platform/StartFolder.h"

namespace lan {

TIndexKeeper::TIndexKeeper(TNotSaved notSaved, TSaved saved, QObject* parent)
    : QObject(parent), notSaved_(std::move(notSaved)), saved_(std::move(saved)),
      store_(platform::StartFolder() / thumbindex::kIndexFileName,
             platform::StartFolder() / thumbindex::kBackupFileName) {
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, [this] { Write(); });
}

TIndexKeeper::~TIndexKeeper() {
    store_.Write(); // a failure leaves the old index
}

void TIndexKeeper::Changed() {
    store_.MarkChanged();
    // An armed timer already covers this change, since its timeout writes the latest state.
    if (later_.isActive())
        return;
    const std::int64_t since = platform::NowMs() - lastWriteMs_;
    // Example: last rewrite at 10000 ms and a change at 10300 ms give since 300, so the timer
    // waits a scaled 700 ms.
    if (!written_ || since >= kWriteIntervalMs)
        Write();
    else
        later_.start(platform::ScaledInterval(static_cast<int>(kWriteIntervalMs - since)));
}

void TIndexKeeper::ChangedWriteNow() {
    store_.MarkChanged();
    later_.stop();
    Write();
}

int TIndexKeeper::Save() {
    if (!store_.Pending())
        return 0;
    later_.stop();
    return Write();
}

// A rewrite that fails leaves the old file and is tried again after the interval.
int TIndexKeeper::Write() {
    written_ = true;
    lastWriteMs_ = platform::NowMs();
    const int error = store_.Write();
    if (error == 0) {
        if (saved_)
            saved_(File());
        return 0;
    }
    later_.start(platform::ScaledInterval(kWriteIntervalMs));
    if (notSaved_)
        notSaved_(File(), error);
    return error;
}

} // namespace lan
