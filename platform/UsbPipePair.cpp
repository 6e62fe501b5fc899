/*
 * A fake USB device for tests, built on one State shared through shared_ptr by the UsbPipePair
 * (the test's controls and the machine's side) and by every PairDevice and PairPipe made from it,
 * so a device or pipe keeps that State alive after the pair object is gone. Every field is read
 * and written only under State::mutex. Data runs two ways: a program Write appends bytes to
 * toMachine and a size to writeSizes, which MachineReceive and WriteSizes hand out; MachineSend
 * queues a whole packet on toPc, which Read hands out. Unplug bumps generation, so pipes opened
 * before it stay dead even after Plug.
 */
#include "platform/UsbPipePair.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

struct UsbPipePair::State {
    mutable std::mutex mutex;
    std::condition_variable toPcChanged;
    std::condition_variable toMachineChanged;
    bool plugged = true;
    // Example: after FailWritesAfter(2) the first two writes take it from 2 to 1 to 0, and the
    // third finds 0 and fails; without oneFailure it stays 0, so every later write fails too.
    int writesLeft = -1; // writes that still succeed; negative: all
    bool oneFailure = false; // only the write after writesLeft fails
    int writeDelayMs = 0;
    std::condition_variable writeDelayChanged;
    bool accessDenied = false;
    // Each pipe records this value when it is opened, and AliveLocked compares the two, so Plug
    // alone never revives a pipe opened before an Unplug.
    unsigned generation = 0; // pipes opened before the last unplug are dead
    // toPc keeps packet borders, so one Read never spans two packets; toMachine is a plain byte
    // stream, so MachineReceive can hand back several writes at once, and writeSizes keeps the
    // size of each write.
    std::deque<std::vector<std::uint8_t>> toPc;
    std::deque<std::uint8_t> toMachine;
    std::vector<std::size_t> writeSizes;
};

namespace {

using State = UsbPipePair::State;

class PairPipe : public UsbPipe {
public:
    PairPipe(std::shared_ptr<State> state, bool out, unsigned generation)
        : state_(std::move(state)), out_(out), generation_(generation) {}

    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        std::unique_lock lock(state_->mutex);
        // The write takes the delay set; a delay changed meanwhile counts from the write's start.
        const std::int64_t start = NowMs();
        // The time left is worked out again on every wake-up from the delay set now. Example: with
        // a delay of 500, set to 300 after 200 ms have passed, 100 ms are left; set to 100
        // instead, nothing is left and the write goes on at once. The wait is at least 1 so it
        // never spins on a zero wait, and it drops the lock while waiting.
        for (std::int64_t left; (left = state_->writeDelayMs - (NowMs() - start)) > 0;)
            state_->writeDelayChanged.wait_for(
                lock, std::chrono::milliseconds(std::max(1, ScaledInterval(static_cast<int>(left)))));
        // Checked after the delay, so an Unplug or Close during the delay fails the write; a pipe
        // opened for reading never writes.
        if (!out_ || !AliveLocked())
            return false;
        // With oneFailure, resetting writesLeft to -1 makes only this one write fail.
        if (state_->writesLeft == 0) {
            if (state_->oneFailure) {
                state_->oneFailure = false;
                state_->writesLeft = -1;
            }
            return false;
        }
        if (state_->writesLeft > 0)
            --state_->writesLeft;
        // Reached only after every check has passed, so a failed write leaves no bytes and no
        // recorded size.
        state_->toMachine.insert(state_->toMachine.end(), bytes, bytes + count);
        state_->writeSizes.push_back(count);
        state_->toMachineChanged.notify_all();
        return true;
    }

    int Read(std::uint8_t* buffer, std::size_t maxCount) override {
        std::unique_lock lock(state_->mutex);
        if (out_)
            return -1;
        const auto slice = std::chrono::duration<double, std::milli>(ScaledInterval(kUsbReadSliceMs));
        // Close and Unplug notify toPcChanged, so a waiting Read wakes and returns -1 without
        // waiting out its slice.
        state_->toPcChanged.wait_for(lock, slice, [&] { return !AliveLocked() || !state_->toPc.empty(); });
        if (!AliveLocked())
            return -1;
        if (state_->toPc.empty())
            return 0;
        std::vector<std::uint8_t>& packet = state_->toPc.front();
        // The rest of a larger packet stays at the front. Example: a 1500-byte packet read with
        // maxCount 4096 gives 1024 bytes, then 476, and only then is it popped.
        const std::size_t n = std::min({maxCount, kUsbReadMax, packet.size()});
        std::copy(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        packet.erase(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(n));
        if (packet.empty())
            state_->toPc.pop_front();
        return static_cast<int>(n);
    }

    void Close() override {
        std::lock_guard lock(state_->mutex);
        closed_ = true;
        state_->toPcChanged.notify_all();
    }

private:
    bool AliveLocked() const { return !closed_ && state_->plugged && state_->generation == generation_; }

    std::shared_ptr<State> state_;
    bool out_;
    unsigned generation_;
    bool closed_ = false;
};

class PairDevice : public UsbDevice {
public:
    explicit PairDevice(std::shared_ptr<State> state) : state_(std::move(state)) {}

    UsbOpenResult Probe() override {
        std::lock_guard lock(state_->mutex);
        return ResultLocked();
    }
    std::string Identity() const override { return "0000:0000"; }
    std::shared_ptr<UsbPipe> OpenPipe(const std::string& name, UsbOpenResult& result) override {
        std::lock_guard lock(state_->mutex);
        result = ResultLocked();
        const bool out = name == kUsbWritePipe;
        // Plugged and access are checked before the name, so an unplugged device reports NotFound
        // for any name, and an unknown name reports NotFound only once the device is usable.
        if (result == UsbOpenResult::Opened && !out && name != kUsbReadPipe)
            result = UsbOpenResult::NotFound;
        if (result != UsbOpenResult::Opened)
            return nullptr;
        return std::make_shared<PairPipe>(state_, out, state_->generation);
    }

private:
    UsbOpenResult ResultLocked() const {
        if (!state_->plugged)
            return UsbOpenResult::NotFound;
        return state_->accessDenied ? UsbOpenResult::AccessDenied : UsbOpenResult::Opened;
    }
    std::shared_ptr<State> state_;
};

} // namespace

UsbPipePair::UsbPipePair() : state_(std::make_shared<State>()) {}

UsbPipePair::~UsbPipePair() = default;

std::unique_ptr<UsbDevice> UsbPipePair::MakeDevice() {
    return std::make_unique<PairDevice>(state_);
}

// The generation is left unchanged, so only pipes opened from now on are alive.
void UsbPipePair::Plug() {
    std::lock_guard lock(state_->mutex);
    state_->plugged = true;
}

// Data still in flight either way is dropped. The notify wakes waiting reads, which then see the
// new generation and return -1.
void UsbPipePair::Unplug() {
    std::lock_guard lock(state_->mutex);
    state_->plugged = false;
    ++state_->generation;
    state_->toPc.clear();
    state_->toMachine.clear();
    state_->toPcChanged.notify_all();
    state_->toMachineChanged.notify_all();
}

bool UsbPipePair::Plugged() const {
    std::lock_guard lock(state_->mutex);
    return state_->plugged;
}

void UsbPipePair::FailWritesAfter(int count) {
    std::lock_guard lock(state_->mutex);
    state_->writesLeft = count;
    state_->oneFailure = false;
}

void UsbPipePair::FailOneWriteAfter(int count) {
    std::lock_guard lock(state_->mutex);
    state_->writesLeft = count;
    state_->oneFailure = true;
}

void UsbPipePair::SetWriteDelayMs(int delayMs) {
    std::lock_guard lock(state_->mutex);
    state_->writeDelayMs = delayMs;
    state_->writeDelayChanged.notify_all();
}

void UsbPipePair::SetAccessDenied(bool denied) {
    std::lock_guard lock(state_->mutex);
    state_->accessDenied = denied;
}

// The packet is queued whole; when unplugged nothing is queued.
bool UsbPipePair::MachineSend(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(state_->mutex);
    if (!state_->plugged)
        return false;
    state_->toPc.emplace_back(bytes, bytes + count);
    state_->toPcChanged.notify_all();
    return true;
}

std::size_t UsbPipePair::MachineReceive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs) {
    std::unique_lock lock(state_->mutex);
    // waitRealMs is used as it stands, not passed through ScaledInterval, and the wait ends as
    // soon as any byte is there, so bytes written later can be missed until the next call.
    state_->toMachineChanged.wait_for(lock, std::chrono::milliseconds(waitRealMs),
                                      [&] { return !state_->toMachine.empty(); });
    const std::size_t n = std::min(maxCount, state_->toMachine.size());
    std::copy(state_->toMachine.begin(), state_->toMachine.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    state_->toMachine.erase(state_->toMachine.begin(),
                            state_->toMachine.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::vector<std::size_t> UsbPipePair::WriteSizes() const {
    std::lock_guard lock(state_->mutex);
    return state_->writeSizes;
}

void UsbPipePair::ClearWriteSizes() {
    std::lock_guard lock(state_->mutex);
    state_->writeSizes.clear();
}

} // namespace platform
