#include "library/LibraryIcons.h"

#include "design/DesignPreview.h"
#include "lan-core/LibraryDesign.h"
#include "widgets/PreviewPainting.h"

#include <QPainter>

namespace library {

TDesignIcons::TDesignIcons() {
    thread_ = std::thread([this] { Run(); });
}

TDesignIcons::~TDesignIcons() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
        cancel_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void TDesignIcons::Request(int listing, std::vector<TIconJob> jobs, int tapeCoding,
                           const DesignReadSettings& settings) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        jobs_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        // The design being drawn belongs to an earlier listing.
        cancel_ = true;
        listing_ = listing;
        tapeCoding_ = tapeCoding;
        settings_ = settings;
    }
    wake_.notify_all();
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

void TDesignIcons::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
        if (stop_)
            return;
        const TIconJob job = std::move(jobs_.front());
        jobs_.pop_front();
        const int listing = listing_;
        const int tapeCoding = tapeCoding_;
        DesignReadSettings settings = settings_;
        settings.Cancel = &cancel_;
        cancel_ = false;
        guard.unlock();
        const QImage image = Draw(job.path, job.type, tapeCoding, settings);
        if (!image.isNull())
            emit IconDrawn(listing, QByteArray::fromStdString(job.path.native()), image);
        guard.lock();
    }
}

} // namespace library
