#pragma once
// The program's one thumbnail index: the machine windows and the design
// transfer look it up and change it here. A change is written to the index
// file at once when the file has not been rewritten for a while, otherwise at
// the end of that while: however many machines report their design lists,
// the file and its backup are rewritten at most once a second, the last state
// always, and at the latest when the keeper goes at the program's end.
#include "lan-core/ThumbnailIndex.h"

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace lan {

class TIndexKeeper : public QObject {
public:
    static constexpr int kWriteIntervalMs = 1000;

    explicit TIndexKeeper(QObject* parent = nullptr);
    // What still waits to be written is written.
    ~TIndexKeeper() override;

    // The entries as they are now.
    thumbindex::TIndex& Current() { return store_.Current(); }
    // The entries changed: written now, or at the end of the interval since the last rewrite.
    void Changed();
    // The entries changed and are written now (a design sent: the record of a send is kept at once).
    void ChangedWriteNow();

private:
    void Write();

    thumbindex::TIndexStore store_;
    QTimer later_;
    std::int64_t lastWriteMs_ = 0;
    bool written_ = false;
};

} // namespace lan
