#include "lan/MachineDesign.h"

#include "design/DesignPreview.h"
#include "lan/ClientConnect.h"
#include "lan/MDIChild.h"
#include "lan/MainForm.h"
#include "machine/ConsoleReplies.h"
#include "machine/PatternMemory.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/StartFolder.h"
#include "widgets/OpenDialogSettings.h"
#include "widgets/PreviewPainting.h"
#include "widgets/StorageProbe.h"

#include <QPainter>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>

namespace lan {

namespace fs = std::filesystem;

namespace {
constexpr std::int64_t kStitchOffset = 1024;

fs::path IndexFile() {
    return platform::StartFolder() / thumbindex::kIndexFileName;
}
fs::path BackupFile() {
    return platform::StartFolder() / thumbindex::kBackupFileName;
}
} // namespace

DesignReadSettings LanDesignReadSettings(const fs::path& designPath) {
    DesignReadSettings settings;
    settings.ReadInfoFile = true;
    settings.NeedleColors = OpenDialogSettings::ReadNeedleColors();
    settings.Storage = ProbeStorageFacts(designPath);
    settings.Temps.StartFolder = platform::StartFolder();
    settings.Temps.FloppyFolder = "qmrftemp";
    settings.Temps.CdFolder = "qmrctemp";
    return settings;
}

TMachineDesign::TMachineDesign(TMDIChild& window, TMainForm& mainForm)
    : QObject(&window), window_(window), mainForm_(mainForm) {
    tmAcknowledge = new QTimer(this);
    tmAcknowledge->setSingleShot(true);
    connect(tmAcknowledge, &QTimer::timeout, this, &TMachineDesign::SendAcknowledge);
}

thumbindex::TMachineRef TMachineDesign::Machine() const {
    TClientConnect* connection = window_.Connection();
    return {window_.MachineName(), connection ? connection->RemoteAddress : std::string()};
}

TMachineDesign::~TMachineDesign() {
    for (const TRead& read : reads_)
        *read.cancel = true;
}

void TMachineDesign::StopSupersededReads() {
    for (const TRead& read : reads_)
        if (!(read.stamp == wanted_))
            *read.cancel = true;
}

void TMachineDesign::Clear() {
    present_ = false;
    thumbnailPath_.clear();
    wanted_ = {};
    StopSupersededReads();
    picture_ = QImage();
    window_.paintThumbnail->update();
}

namespace {
// What the preview of a design file is drawn from: the design and its
// information file as they are now, and the needles' colours.
TMachineDesign::TFileStamp StampOf(const fs::path& path) {
    TMachineDesign::TFileStamp stamp;
    stamp.path = path;
    stamp.colors = OpenDialogSettings::ReadNeedleColors();
    std::error_code ec;
    stamp.size = fs::file_size(path, ec);
    stamp.written = fs::last_write_time(path, ec);
    stamp.infoWritten = fs::last_write_time(FindFileAnyCase(InfoFilePathOf(path)), ec);
    return stamp;
}
} // namespace

namespace {
// The 64 x 64 preview of a design file; runs on a worker thread and touches
// nothing but its arguments. A design too large for memory has no preview.
QImage DrawFilePicture(const fs::path& path, const DesignReadSettings& settings) {
    try {
        StitchList stitches;
        DesignInfoHeader header;
        preview::ReadDesignInPlace(path, settings, stitches, header);
        const preview::TPreviewLayout layout =
            preview::LayOutPreview(stitches, TMachineDesign::kBoxSize, TMachineDesign::kBoxSize);
        return PreviewImage(TMachineDesign::kBoxSize, TMachineDesign::kBoxSize,
                            preview::PreviewStrokes(stitches, layout, nullptr, settings.Cancel));
    } catch (const std::exception&) {
        return QImage();
    }
}
} // namespace

void TMachineDesign::ShowFile(const fs::path& path) {
    present_ = true;
    thumbnailPath_ = path;
    // A machine reports its design at every status: the file is read again only when it changed.
    wanted_ = StampOf(path);
    StopSupersededReads();
    if (wanted_ == drawn_) {
        picture_ = drawnPicture_;
        window_.paintThumbnail->update();
        return;
    }
    picture_ = QImage();
    window_.paintThumbnail->update();
    ReadWanted();
}

// Reads the wanted file on a worker thread: a file of hundreds of megabytes
// holds up neither the window nor the other machines' traffic. The watchers
// go with the window: a read still running then ends on its worker and its
// result is dropped.
void TMachineDesign::ReadWanted() {
    if (wanted_.path.empty() || wanted_ == drawn_ || reads_.size() >= kMaxReads)
        return;
    for (const TRead& read : reads_)
        if (read.stamp == wanted_ && !*read.cancel)
            return;
    std::error_code ec;
    if (!fs::exists(wanted_.path, ec)) {
        drawn_ = wanted_;
        drawnPicture_ = QImage();
        window_.paintThumbnail->update();
        return;
    }
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { OnPictureRead(watcher); });
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    reads_.push_back({wanted_, watcher, cancel});
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    watcher->setFuture(promise->future());
    DesignReadSettings settings = LanDesignReadSettings(wanted_.path);
    settings.Cancel = cancel.get(); // the worker holds the flag as long as it reads
    QThreadPool::globalInstance()->start([promise, cancel, path = wanted_.path, settings] {
        promise->addResult(DrawFilePicture(path, settings));
        promise->finish();
    });
}

void TMachineDesign::OnPictureRead(QFutureWatcher<QImage>* watcher) {
    const auto read =
        std::find_if(reads_.begin(), reads_.end(), [&](const TRead& r) { return r.watcher == watcher; });
    if (read == reads_.end())
        return;
    const TFileStamp stamp = read->stamp;
    const bool stopped = *read->cancel;
    reads_.erase(read);
    watcher->deleteLater();
    // A read that a newer report superseded (another file, the file changed,
    // or the machine's design went or was pushed meanwhile) is dropped, and
    // so is one told to stop, even when its file is wanted again since.
    if (!stopped && !wanted_.path.empty() && stamp == wanted_) {
        drawn_ = stamp;
        drawnPicture_ = watcher->future().resultCount() > 0 ? watcher->result() : QImage();
        picture_ = drawnPicture_;
        window_.paintThumbnail->update();
        return;
    }
    ReadWanted();
}

void TMachineDesign::Paint(QPainter& painter) const {
    painter.fillRect(QRect(0, 0, kBoxSize, kBoxSize), Qt::white);
    if (present_ && !picture_.isNull()) {
        painter.drawImage(0, 0, picture_);
        return;
    }
    if (PicturePending())
        return;
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(QColor(192, 192, 192));
    painter.drawText(QPoint(2, 20 + painter.fontMetrics().ascent() / 2),
                     QString::fromStdString(Lanmessage::LoadStr(Lanmessage::_SNoPicture)));
}

void TMachineDesign::OnMachineInfoIndex(const TReplyFrame& frame) {
    thumbindex::TReportedDesign design;
    const ConsoleReplies::MachineInfo info = ConsoleReplies::ParseMachineInfo(frame);
    design.Number = info.DesignNumber;
    design.Name = ConsoleReplies::DesignName(info, ConsoleReplies::kListNameLength);
    design.Stitches = static_cast<std::int32_t>(static_cast<std::int64_t>(info.StitchCount) - kStitchOffset);

    thumbindex::TIndex index = thumbindex::ReadIndex(IndexFile());
    const thumbindex::TInfoOutcome outcome = thumbindex::OnMachineInfo(
        index.Entries, Machine(), design, mainForm_.DesignJustSent(), mainForm_.SendNumber());
    if (outcome.SendDone)
        mainForm_.SetDesignJustSent(false);
    if (outcome.Changed || index.Damaged)
        thumbindex::WriteIndex(IndexFile(), BackupFile(), index.Entries); // a failure leaves the old index
    if (outcome.Entry >= 0)
        ShowFile(index.Entries[static_cast<std::size_t>(outcome.Entry)].DesignPath);
}

void TMachineDesign::OnPatternListIndex(const TReplyFrame& frame) {
    const PatternMemory::List list = PatternMemory::ParseList(frame, PatternMemory::kListRoom);
    const int current = list.Current;
    if (current == 0)
        return;
    std::vector<thumbindex::TListedDesign> listed;
    for (const PatternMemory::Entry& record : list.Entries)
        listed.push_back({record.Number, record.NameText()});
    thumbindex::TIndex index = thumbindex::ReadIndex(IndexFile());
    const bool changed = thumbindex::PruneToDesignList(index.Entries, Machine(), listed);
    if ((changed || index.Damaged) && !mainForm_.DesignJustSent())
        thumbindex::WriteIndex(IndexFile(), BackupFile(), index.Entries);
    Clear();
    const int entry = thumbindex::FindMachineDesign(index.Entries, Machine(), current);
    if (entry >= 0)
        ShowFile(index.Entries[static_cast<std::size_t>(entry)].DesignPath);
}

void TMachineDesign::OnMachineDesignBlock(const TReplyFrame& frame) {
    bool started = false;
    const designpush::TBlockAnswer answer = push_.OnBlock(frame, started);
    if (started)
        Clear();
    switch (answer) {
    case designpush::TBlockAnswer::Ignored:
        break;
    case designpush::TBlockAnswer::Acknowledge:
        tmAcknowledge->start(platform::ScaledInterval(kAcknowledgeDelayMs));
        break;
    case designpush::TBlockAnswer::Complete: {
        tmAcknowledge->stop();
        StitchList stitches;
        designpush::PushedDesignStitches(push_.Records(), stitches);
        const preview::TPreviewLayout layout = preview::LayOutPreview(stitches, kBoxSize, kBoxSize);
        present_ = true;
        thumbnailPath_.clear(); // the pushed design has no file on the PC
        wanted_ = {};
        StopSupersededReads();
        picture_ = PreviewImage(kBoxSize, kBoxSize, preview::PreviewStrokes(stitches, layout));
        window_.paintThumbnail->update();
        break;
    }
    }
}

void TMachineDesign::SendAcknowledge() {
    const std::vector<std::uint8_t>& ack = designpush::AcknowledgeFrame();
    mainForm_.SendToMachine(window_, ack.data(), ack.size());
}

} // namespace lan
