#include "library/LibraryIcons.h"

#include "design/DesignPreview.h"
#include "lan-core/LibraryDesign.h"
#include "platform/FileCall.h"
#include "widgets/PreviewPainting.h"

#include <QPainter>

namespace library {

TDesignIcons::TDesignIcons() : shared_(std::make_shared<TShared>()) {
    shared_->owner = this;
    thread_ = std::thread([shared = shared_] { Run(shared); });
}

TDesignIcons::~TDesignIcons() {
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->stop = true;
    shared_->cancel = true;
    shared_->jobs.clear();
    shared_->owner = nullptr;
    shared_->wake.notify_all();
    // The window's thread waits for a cancel point only a moment: a read held
    // in a file call (a share that stopped answering) is never waited for.
    if (shared_->wake.wait_for(guard, std::chrono::milliseconds(50), [this] { return shared_->ended; })) {
        guard.unlock();
        thread_.join();
    } else {
        thread_.detach(); // held in a file call: it ends alone, reporting nothing
    }
}

void TDesignIcons::Request(int listing, std::vector<TIconJob> jobs, int tapeCoding,
                           const DesignReadSettings& settings) {
    {
        const std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->jobs.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        // The design being drawn belongs to an earlier listing.
        shared_->cancel = true;
        shared_->listing = listing;
        shared_->tapeCoding = tapeCoding;
        shared_->settings = settings;
    }
    shared_->wake.notify_all();
}

QImage TDesignIcons::Draw(const std::filesystem::path& path, int type, int tapeCoding,
                          const DesignReadSettings& settings) {
    StitchList stitches;
    DesignInfoHeader header;
    ReadLibraryDesign(path, type, tapeCoding, settings, stitches, header);
    const auto cancelled = [&] { return settings.Cancel && settings.Cancel->load(); };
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

void TDesignIcons::Run(const std::shared_ptr<TShared>& shared) {
    // The information files of a listing's designs are looked up in one
    // listing of their folder, not in one listing for each design.
    std::unique_ptr<TFolderNamesAnyCase> infoNames;
    int infoNamesListing = -1;
    std::unique_lock<std::mutex> guard(shared->lock);
    for (;;) {
        shared->wake.wait(guard, [&] { return shared->stop || !shared->jobs.empty(); });
        if (shared->stop)
            break;
        const TIconJob job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        const int listing = shared->listing;
        const int tapeCoding = shared->tapeCoding;
        DesignReadSettings settings = shared->settings;
        settings.Cancel = &shared->cancel;
        shared->cancel = false;
        guard.unlock();
        if (!infoNames || infoNamesListing != listing) {
            infoNames = std::make_unique<TFolderNamesAnyCase>();
            infoNamesListing = listing;
        }
        settings.InfoNames = infoNames.get();
        const QImage image = Draw(job.path, job.type, tapeCoding, settings);
        guard.lock();
        // Emitted under the lock: the drawer cannot go meanwhile.
        if (!image.isNull() && shared->owner)
            emit shared->owner->IconDrawn(listing, QByteArray::fromStdString(job.path.native()), image);
    }
    shared->ended = true;
    shared->wake.notify_all();
}

} // namespace library
