/*
 * Draws design icons on kReaders threads that share one TShared block with the drawer. Request
 * replaces the waiting queue and stops reads in progress, Add appends to it and Prefer reorders
 * it. Each thread's Run loop takes a job, reads and draws it outside the lock, then queues the
 * image in drawn. The window takes the images with TakeDrawn after IconsDrawn, which is emitted
 * once per batch until they are taken. Every image carries its listing number, so one drawn for an
 * earlier listing is dropped.
 */
#include "library/LibraryIcons.h"

#include "design/DesignPreview.h"
#include "lan-core/LibraryDesign.h"
#include "platform/FileCall.h"
#include "widgets/PreviewPainting.h"

#include <QPainter>
#include <algorithm>
#include <pthread.h>
#include <string>
#include <unordered_map>

namespace library {

// Each thread holds its own copy of shared_, so the block lives as long as the last thread that
// uses it, not only as long as the drawer.
TDesignIcons::TDesignIcons() : shared_(std::make_shared<TShared>()) {
    shared_->owner = this;
    for (int reader = 0; reader < kReaders; ++reader)
        threads_[reader] = std::thread([shared = shared_, reader] {
            ::pthread_setname_np(::pthread_self(), "design icons");
            Run(shared, reader);
        });
}

TDesignIcons::~TDesignIcons() {
    std::unique_lock<std::mutex> guard(shared_->lock);
    // Under the lock: stop wakes each waiting thread, the cancel flags end reads at their next
    // cancel point, and a null owner keeps a late thread from emitting on a drawer that is gone.
    shared_->stop = true;
    for (std::atomic<bool>& cancel : shared_->cancel)
        cancel = true;
    shared_->jobs.clear();
    shared_->owner = nullptr;
    shared_->wake.notify_all();
    // The window's thread waits for cancel points only a moment: a read held
    // in a file call (a share that stopped answering) is never waited for.
    const auto allEnded = [this] {
        return std::all_of(shared_->ended.begin(), shared_->ended.end(), [](bool ended) { return ended; });
    };
    // Returns after at most 50 ms, or sooner once every reader has set ended. A thread marked
    // ended has only to return, so joining it does not hold the window.
    shared_->wake.wait_for(guard, std::chrono::milliseconds(50), allEnded);
    const std::array<bool, kReaders> ended = shared_->ended;
    guard.unlock();
    for (int reader = 0; reader < kReaders; ++reader) {
        if (ended[reader])
            threads_[reader].join();
        else
            threads_[reader].detach(); // held in a file call: it ends alone, reporting nothing
    }
}

void TDesignIcons::Request(int listing, std::vector<TIconJob> jobs, int tapeCoding,
                           const DesignReadSettings& settings, std::shared_ptr<const TListedNames> names) {
    {
        const std::lock_guard<std::mutex> guard(shared_->lock);
        // The queue is replaced, not extended. Each thread clears its own cancel flag when it
        // takes its next job, so raising all flags here stops only the reads already running.
        shared_->jobs.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        // The designs being drawn belong to an earlier listing.
        for (std::atomic<bool>& cancel : shared_->cancel)
            cancel = true;
        shared_->listing = listing;
        shared_->tapeCoding = tapeCoding;
        shared_->settings = settings;
        shared_->names = std::move(names);
        // Images of the earlier listing that were never taken go too.
        shared_->drawn.clear();
    }
    shared_->wake.notify_all();
}

std::vector<TDrawnIcon> TDesignIcons::TakeDrawn() {
    std::vector<TDrawnIcon> drawn;
    const std::lock_guard<std::mutex> guard(shared_->lock);
    // Swapping hands over everything drawn and leaves drawn empty. Clearing told lets the next
    // image emit IconsDrawn again.
    drawn.swap(shared_->drawn);
    shared_->told = false;
    return drawn;
}

void TDesignIcons::Add(int listing, std::vector<TIconJob> jobs) {
    {
        const std::lock_guard<std::mutex> guard(shared_->lock);
        // Jobs for a listing that is no longer current would only be dropped once drawn.
        if (listing != shared_->listing)
            return;
        shared_->jobs.insert(shared_->jobs.end(), std::make_move_iterator(jobs.begin()),
                             std::make_move_iterator(jobs.end()));
    }
    shared_->wake.notify_all();
}

void TDesignIcons::Prefer(int listing, const std::vector<std::filesystem::path>& paths) {
    const std::lock_guard<std::mutex> guard(shared_->lock);
    if (listing != shared_->listing || paths.empty())
        return;
    std::unordered_map<std::string, std::size_t> rank;
    // On duplicate paths, emplace keeps the first rank. Example: paths {c, a} and jobs [a, b, c,
    // d]. The partition gives [a, c, b, d], and the sort gives [c, a, b, d]. rank.at is called
    // only on the partitioned part, where every path has a rank.
    for (std::size_t i = 0; i < paths.size(); ++i)
        rank.emplace(paths[i].native(), i);
    std::deque<TIconJob>& jobs = shared_->jobs;
    // Those in view before the others, each group in its own order.
    const auto inView = std::stable_partition(
        jobs.begin(), jobs.end(), [&](const TIconJob& job) { return rank.contains(job.path.native()); });
    std::sort(jobs.begin(), inView, [&](const TIconJob& a, const TIconJob& b) {
        return rank.at(a.path.native()) < rank.at(b.path.native());
    });
}

QImage TDesignIcons::Draw(const std::filesystem::path& path, int type, int tapeCoding,
                          const DesignReadSettings& settings) {
    StitchList stitches;
    DesignInfoHeader header;
    ReadLibraryDesign(path, type, tapeCoding, settings, stitches, header);
    const auto cancelled = [&] { return settings.Cancel && settings.Cancel->load(); };
    // A cancelled read may have left its stitches partial, so nothing is drawn from them.
    if (cancelled())
        return QImage();
    const auto layout = preview::LayOutPreview(stitches, kIconSide, kIconSide);
    const auto strokes = preview::PreviewStrokes(stitches, layout, nullptr, settings.Cancel);
    if (cancelled())
        return QImage();
    QImage image = PreviewImage(kIconSide, kIconSide, strokes);
    // A thin frame keeps a white icon apart from the white list.
    QPainter frame(&image);
    frame.setPen(QColor(160, 160, 160));
    frame.drawRect(0, 0, kIconSide - 1, kIconSide - 1);
    return image;
}

void TDesignIcons::Run(const std::shared_ptr<TShared>& shared, int reader) {
    // The information files of a listing's designs are looked up among the
    // names its listing read, else in one listing of their folder each.
    std::unique_ptr<TFolderNamesAnyCase> infoNames;
    // The information-file name cache is kept across the designs of one listing and is rebuilt
    // only when the listing or its names change.
    int infoNamesListing = -1;
    std::shared_ptr<const TListedNames> trusted;
    std::atomic<bool>& cancel = shared->cancel[reader];
    std::unique_lock<std::mutex> guard(shared->lock);
    for (;;) {
        // The next design waiting, a large one only while no other large one is read.
        std::deque<TIconJob>::iterator next;
        // The predicate runs under the lock and sets next. It skips a large job while another
        // large one is being read, so small jobs behind it go first. If only large jobs wait, the
        // thread sleeps until the notify at the end of a large read.
        shared->wake.wait(guard, [&] {
            if (shared->stop)
                return true;
            next = std::find_if(shared->jobs.begin(), shared->jobs.end(), [&](const TIconJob& job) {
                return job.size <= kLargeDesign || !shared->largeReading;
            });
            return next != shared->jobs.end();
        });
        if (shared->stop)
            break;
        const TIconJob job = std::move(*next);
        shared->jobs.erase(next);
        const bool large = job.size > kLargeDesign;
        if (large)
            shared->largeReading = true;
        const int listing = shared->listing;
        const int tapeCoding = shared->tapeCoding;
        // The settings are copied per job, so a later Request does not change a read in progress.
        // Cancel points at this thread's own flag.
        DesignReadSettings settings = shared->settings;
        settings.Cancel = &cancel;
        // The flag is cleared under the lock, so a Request that comes after this still stops the
        // read.
        cancel = false;
        if (!infoNames || infoNamesListing != listing || trusted != shared->names) {
            infoNames = std::make_unique<TFolderNamesAnyCase>();
            infoNamesListing = listing;
            trusted = shared->names;
            if (trusted)
                infoNames->Trust(trusted);
        }
        // The read runs without the lock, so the other threads and the window's calls go on
        // meanwhile.
        guard.unlock();
        settings.InfoNames = infoNames.get();
        const QImage image = Draw(job.path, job.type, tapeCoding, settings);
        guard.lock();
        if (large) {
            shared->largeReading = false;
            // Threads that passed over a large job are woken to take it now.
            shared->wake.notify_all();
        }
        // Told under the lock: the drawer cannot go meanwhile.
        if (!image.isNull() && shared->owner && listing == shared->listing) {
            shared->drawn.push_back({listing, QByteArray::fromStdString(job.path.native()), image});
            if (!shared->told) {
                shared->told = true;
                emit shared->owner->IconsDrawn();
            }
        }
    }
    shared->ended[reader] = true;
    shared->wake.notify_all();
}

} // namespace library
