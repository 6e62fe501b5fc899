/*
 * Holds the machines' log lines per file in files_ and writes them from a repeating timer: Add
 * starts the timer, each Tick tries every waiting file whose retry time has come, and the timer
 * stops once nothing waits. A failed try records its next retry time in retryAt_ and is reported
 * through notSaved_.
 */
#include "lan/LogWriter.h"

#include "platform/Clock.h"

namespace lan {

TLogWriter::TLogWriter(TNotSaved notSaved, TSaved saved, QObject* parent)
    : QObject(parent), notSaved_(std::move(notSaved)), saved_(std::move(saved)) {
    // A timer of its own interval, not a zero-time one: the sockets' events
    // cannot hold it back for long.
    tick_.setInterval(platform::ScaledInterval(kSaveMs));
    connect(&tick_, &QTimer::timeout, this, &TLogWriter::Tick);
}

void TLogWriter::Add(const std::filesystem::path& file, const std::string& line) {
    files_.Add(file, line);
    const std::int64_t now = platform::NowMs();
    // The first line after a quiet spell starts the timer, so it is written one tick later.
    if (!tick_.isActive()) {
        lastTick_ = now;
        tick_.start();
        return;
    }
    // Lines that keep coming while the timer is late are written with them.
    if (now - lastTick_ >= 2 * kSaveMs)
        Tick();
}

int TLogWriter::Read(const std::filesystem::path& file, machinelog::TMachineLog& log) const {
    return files_.Read(file, log);
}

void TLogWriter::Clear(const std::filesystem::path& file) {
    files_.Clear(file);
    Save(file);
}

void TLogWriter::Save(const std::filesystem::path& file) {
    retryAt_.erase(file);
    Try(file);
}

std::vector<std::filesystem::path> TLogWriter::SaveAll() {
    std::vector<std::filesystem::path> unsaved;
    for (const std::filesystem::path& file : files_.Waiting())
        if (!Try(file))
            unsaved.push_back(file);
    return unsaved;
}

void TLogWriter::Tick() {
    const std::int64_t now = platform::NowMs();
    lastTick_ = now;
    const std::vector<std::filesystem::path> waiting = files_.Waiting();
    for (const std::filesystem::path& file : waiting)
        if (const auto retry = retryAt_.find(file); retry == retryAt_.end() || now >= retry->second)
            Try(file);
    // Files whose tries failed keep the timer running, so their retries still happen.
    if (waiting.empty())
        tick_.stop();
}

bool TLogWriter::Try(const std::filesystem::path& file) {
    const int error = files_.Save(file);
    if (error == 0) {
        retryAt_.erase(file);
        saved_(file);
        return true;
    }
    retryAt_[file] = platform::NowMs() + kRetryMs;
    notSaved_(file, error);
    return false;
}

} // namespace lan
