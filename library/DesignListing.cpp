#include "library/DesignListing.h"

#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "widgets/StorageProbe.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace library {

namespace fs = std::filesystem;

bool NameBefore(const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    const auto [ix, iy] = std::mismatch(x.begin(), x.end(), y.begin(), y.end(),
                                        [&](char p, char q) { return lower(p) == lower(q); });
    if (ix != x.end() && iy != y.end())
        return lower(*ix) < lower(*iy);
    if (ix == x.end() && iy == y.end())
        return x < y;     // one name in two cases
    return ix == x.end(); // a's name begins b's
}

namespace {

// A look that takes this long is one of a share (or of a disk being read):
// the rest are made a few at a time.
constexpr std::chrono::milliseconds kSlowLook{2};
// How often designs looked at one after another are handed on.
constexpr std::chrono::milliseconds kPieceTime{20};

// The looks at a folder's designs, made by a few threads at once: the
// listing hands each out once it has announced its call, and takes the
// answers back in order.
class TLooks {
public:
    explicit TLooks(std::vector<TListedFile>& files) : files_(files), state_(files.size(), kWaiting) {
        const int threads = static_cast<int>(std::min<std::size_t>(kListingLooks, files.size()));
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                ::pthread_setname_np(::pthread_self(), kLookThreadName);
                Look();
            });
    }
    // Stops the threads once their look has ended; none outlives the listing.
    ~TLooks() {
        {
            const std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    TLooks(const TLooks&) = delete;
    TLooks& operator=(const TLooks&) = delete;

    void HandOut(std::size_t index) {
        {
            const std::lock_guard guard(lock_);
            state_[index] = kHanded;
            handed_.push_back(index);
            ++running_;
        }
        wake_.notify_one();
    }
    // Looks handed out that have not ended.
    int Running() {
        const std::lock_guard guard(lock_);
        return running_;
    }
    // Leaves an entry out unlooked at.
    void PassBy(std::size_t index) {
        const std::lock_guard guard(lock_);
        state_[index] = kGone;
    }
    // Waits until the look at index has ended or another look ended since
    // the last wait.
    void WaitFor(std::size_t index) {
        std::unique_lock guard(lock_);
        ended_.wait(guard, [&] { return state_[index] >= kLooked || endedSince_ > 0; });
        endedSince_ = 0;
    }
    // The entries from first on whose looks have ended, in order, are added
    // to out (those passed by are not). Gives the index of the first still
    // to come.
    std::size_t TakeEnded(std::size_t first, std::vector<TLookedFile>& out) {
        const std::lock_guard guard(lock_);
        for (; first < state_.size() && state_[first] >= kLooked; ++first)
            if (state_[first] != kGone) {
                const bool found = state_[first] == kLooked;
                TListedFile& file = files_[first];
                file.looked = found;
                out.push_back({std::move(file), found});
            }
        return first;
    }

private:
    // kMissing: looked at, and not there.
    enum TState : char { kWaiting, kHanded, kLooking, kLooked, kMissing, kGone };

    void Look() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stop_ || !handed_.empty(); });
            if (stop_)
                return;
            const std::size_t index = handed_.front();
            handed_.pop_front();
            state_[index] = kLooking;
            TListedFile& file = files_[index];
            guard.unlock();
            const bool found = ListedFileFacts(file.path, file.facts);
            guard.lock();
            state_[index] = found ? kLooked : kMissing;
            --running_;
            ++endedSince_;
            ended_.notify_all();
        }
    }

    std::vector<TListedFile>& files_;
    std::mutex lock_;
    std::condition_variable wake_;  // a look handed out, or the end
    std::condition_variable ended_; // a look ended
    std::vector<TState> state_;
    std::deque<std::size_t> handed_;
    int endedSince_ = 0;
    int running_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

void ListDesigns(const fs::path& folder, const TPassedBy& passedBy, platform::TFileCall& call,
                 TFileListing& listing, TListingNews& news, const std::function<void()>& send) {
    int attempt = 0;
    {
        const std::lock_guard guard(news.lock);
        attempt = ++news.attempt;
        news.names.reset();
        news.found = 0;
        news.files.clear();
        news.named = false;
        news.looked.clear();
    }
    // Adds what was listed for the window (named: every design to be listed
    // is in it now); false once a later try of the listing has begun (this
    // one is dropped).
    const auto add = [&](std::vector<TListedFile> files, std::vector<TLookedFile> looked, bool named,
                         bool always) {
        bool wake = false;
        {
            const std::lock_guard guard(news.lock);
            if (news.attempt != attempt)
                return false;
            if (files.empty() && looked.empty() && !named && !always)
                return true;
            news.files.insert(news.files.end(), std::make_move_iterator(files.begin()),
                              std::make_move_iterator(files.end()));
            news.looked.insert(news.looked.end(), std::make_move_iterator(looked.begin()),
                               std::make_move_iterator(looked.end()));
            news.named = news.named || named;
            wake = !news.sent;
            news.sent = true;
        }
        if (wake)
            send();
        return true;
    };

    if (!call.Touch(folder))
        return;
    // A design's placement cut short there once made is finished first.
    listing.leftAlone = RecoverPlacements(folder);
    // The folder is read once: its designs, and every name for the lookups
    // of their information files.
    std::vector<std::string> names;
    std::vector<TListedFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        const int type = ListedDesignType(name);
        if (type != 0 && !IsPlacementFile(name))
            files.push_back({it->path(), type, {}});
        names.push_back(std::move(name));
    }
    call.Untouch();
    std::sort(files.begin(), files.end(),
              [](const TListedFile& a, const TListedFile& b) { return NameBefore(a.path, b.path); });
    auto listed = std::make_shared<const TListedNames>(folder, names);
    names = {};
    const StorageFacts storage = ProbeStorageFacts(folder / "design");
    {
        const std::lock_guard guard(news.lock);
        if (news.attempt != attempt)
            return;
        news.names = std::move(listed);
        news.storage = storage;
        news.found = files.size();
    }
    if (!add({}, {}, false, true)) // the count of designs to come
        return;

    // Each design is looked at once. While each look answers at once (a disk
    // of this computer) they are made here, one after another, and handed
    // on with their facts in pieces. Once one takes a while (a share), the
    // rest are handed on by their names at once, and looked at a few at a
    // time; their facts follow in the list's order as their looks end.
    std::vector<TListedFile> piece;
    auto handedOn = std::chrono::steady_clock::now();
    std::size_t next = 0;
    while (next < files.size()) {
        TListedFile& file = files[next++];
        // A share mounted here under a design's name that did not answer is left out.
        if (passedBy.contains(file.path) || !call.Touch(file.path))
            continue;
        const auto start = std::chrono::steady_clock::now();
        const bool found = ListedFileFacts(file.path, file.facts);
        call.Untouch();
        const auto now = std::chrono::steady_clock::now();
        if (found)
            piece.push_back(std::move(file));
        if (now - handedOn >= kPieceTime) {
            if (!add(std::move(piece), {}, false, false))
                return;
            piece.clear();
            handedOn = now;
        }
        if (now - start >= kSlowLook)
            break;
    }
    files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(next));
    for (const TListedFile& file : files)
        if (!passedBy.contains(file.path))
            piece.push_back({file.path, file.type, {}, false});
    if (!add(std::move(piece), {}, true, false))
        return;
    TLooks looks(files);
    std::size_t handed = 0;
    std::size_t taken = 0;
    while (taken < files.size()) {
        while (handed < files.size() && looks.Running() < kListingLooks) {
            // A share mounted here under a design's name that did not answer is left out.
            const fs::path& path = files[handed].path;
            if (passedBy.contains(path) || !call.Touch(path))
                looks.PassBy(handed);
            else
                looks.HandOut(handed);
            ++handed;
        }
        std::vector<TLookedFile> ended;
        taken = looks.TakeEnded(taken, ended);
        if (!add({}, std::move(ended), false, false))
            return;
        if (taken >= files.size())
            break;
        // The call waited for is the oldest look still running: a share
        // mounted under a design's name that stops answering is the one held.
        if (!call.Touch(files[taken].path))
            return;
        looks.WaitFor(taken);
    }
    call.Untouch();
    listing.answered = true;
}

} // namespace library
