#include "lan/IndexKeeper.h"

#include "platform/Clock.h"
#include "platform/StartFolder.h"

namespace lan {

TIndexKeeper::TIndexKeeper(QObject* parent)
    : QObject(parent), store_(platform::StartFolder() / thumbindex::kIndexFileName,
                              platform::StartFolder() / thumbindex::kBackupFileName) {
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, [this] { Write(); });
}

TIndexKeeper::~TIndexKeeper() {
    store_.Write(); // a failure leaves the old index
}

void TIndexKeeper::Changed() {
    store_.MarkChanged();
    if (later_.isActive())
        return;
    const std::int64_t since = platform::NowMs() - lastWriteMs_;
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

// A rewrite that fails leaves the old file and is tried again after the interval.
void TIndexKeeper::Write() {
    written_ = true;
    lastWriteMs_ = platform::NowMs();
    if (store_.Write() != 0)
        later_.start(platform::ScaledInterval(kWriteIntervalMs));
}

} // namespace lan
