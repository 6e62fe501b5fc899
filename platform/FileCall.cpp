#include "platform/FileCall.h"

#include "platform/Storage.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace fs = std::filesystem;
namespace {

struct TSilence {
    std::mutex mutex;
    std::vector<fs::path> volumes; // one entry per call held on the volume
};

TSilence& Silence() {
    // Never freed: a held call may end while the program ends.
    static auto* silence = new TSilence;
    return *silence;
}

} // namespace

bool IsSilent(const fs::path& path) {
    TSilence& silence = Silence();
    const std::lock_guard lock(silence.mutex);
    return std::any_of(silence.volumes.begin(), silence.volumes.end(),
                       [&](const fs::path& volume) { return IsUnder(path, volume); });
}

bool TFileCall::Touch(const fs::path& path, const fs::path& answer) {
    const std::lock_guard lock(mutex_);
    if (abandoned_ || IsSilent(path))
        return false;
    touching_ = path;
    touchedAt_ = std::chrono::steady_clock::now();
    if (!answer.empty())
        held_ = answer;
    ++steps_;
    changed_.notify_all();
    return true;
}

void TFileCall::Untouch() {
    const std::lock_guard lock(mutex_);
    touching_.clear();
    ++steps_;
    changed_.notify_all();
    if (!silent_.empty()) {
        TSilence& silence = Silence();
        const std::lock_guard silenceLock(silence.mutex);
        if (auto held = std::find(silence.volumes.begin(), silence.volumes.end(), silent_);
            held != silence.volumes.end())
            silence.volumes.erase(held);
        silent_.clear();
    }
}

bool TFileCall::Await() {
    std::unique_lock lock(mutex_);
    while (!done_) {
        const int step = steps_;
        const auto changed = [this, step] { return done_ || steps_ != step; };
        if (touching_.empty()) {
            changed_.wait(lock, changed);
            continue;
        }
        if (changed_.wait_until(lock, touchedAt_ + kAnswerWait, changed))
            continue;
        abandoned_ = true;
        silent_ = VolumeFolderOf(touching_);
        TSilence& silence = Silence();
        const std::lock_guard silenceLock(silence.mutex);
        silence.volumes.push_back(silent_);
        return false;
    }
    return true;
}

fs::path TFileCall::HeldAnswer() {
    const std::lock_guard lock(mutex_);
    return held_;
}

} // namespace platform
