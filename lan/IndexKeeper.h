#pragma once
// The program's one thumbnail index: the machine windows and the design
// transfer look it up and change it here. A change is written to the index
// file at once when the file has not been rewritten for a while, otherwise at
// the end of that while: however many machines report their design lists,
// the file and its backup are rewritten at most once a second, the last state
// always, and at the latest when the keeper goes at the program's end. A
// rewrite that fails keeps the changes and is tried again each interval.
#include "lan-core/ThumbnailIndex.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace lan {

class TIndexKeeper : public QObject {
public:
    static constexpr int kWriteIntervalMs = 1000;

    // notSaved hears of each rewrite that failed (the file and the system's
    // error number), saved of each that succeeded.
    using TNotSaved = std::function<void(const std::filesystem::path&, int)>;
    using TSaved = std::function<void(const std::filesystem::path&)>;
    explicit TIndexKeeper(TNotSaved notSaved = {}, TSaved saved = {}, QObject* parent = nullptr);
    // What still waits to be written is written.
    ~TIndexKeeper() override;

    // The entries as they are now.
    thumbindex::TIndex& Current() { return store_.Current(); }
    // The entries changed: written now, or at the end of the interval since the last rewrite.
    void Changed();
    // The entries changed and are written now (a design sent: the record of a send is kept at once).
    void ChangedWriteNow();
    // Writes what waits now, whenever the last rewrite was: 0, or the
    // system's error number (the changes still wait then).
    int Save();
    const std::filesystem::path& File() const { return store_.File(); }

private:
    int Write();

    TNotSaved notSaved_;
    TSaved saved_;
    thumbindex::TIndexStore store_;
    QTimer later_;
    std::int64_t lastWriteMs_ = 0;
    bool written_ = false;
};

} // namespace lan
