#include "lan/MachineDesign.h"

#include "design/DesignPreview.h"
#include "lan/ClientConnect.h"
#include "lan/DesignReadPool.h"
#include "lan/IndexKeeper.h"
#include "lan/MDIChild.h"
#include "lan/MainForm.h"
#include "machine/ConsoleReplies.h"
#include "machine/PatternMemory.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/FileCall.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "widgets/OpenDialogSettings.h"
#include "widgets/PreviewPainting.h"
#include "widgets/StorageProbe.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace lan {

namespace fs = std::filesystem;

namespace {
constexpr std::int64_t kStitchOffset = 1024;

} // namespace

DesignReadSettings LanDesignReadSettings(const fs::path& designPath) {
    return LanDesignReadSettings(ProbeStorageFacts(designPath));
}

DesignReadSettings LanDesignReadSettings(const StorageFacts& storage) {
    DesignReadSettings settings;
    settings.ReadInfoFile = true;
    settings.NeedleColors = OpenDialogSettings::ReadNeedleColors();
    settings.Storage = storage;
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
    tmCheckAgain_ = new QTimer(this);
    tmCheckAgain_->setSingleShot(true);
    connect(tmCheckAgain_, &QTimer::timeout, this, [this] {
        if (checking_ && present_ && !thumbnailPath_.empty())
            StartCheck();
    });
}

thumbindex::TMachineRef TMachineDesign::Machine() const {
    TClientConnect* connection = window_.Connection();
    return {window_.MachineName(), connection ? connection->RemoteAddress : std::string()};
}

TMachineDesign::~TMachineDesign() {
    if (checkCancel_)
        *checkCancel_ = true;
    if (read_.cancel)
        *read_.cancel = true;
}

void TMachineDesign::ForgetFile() {
    ++report_;
    checking_ = false;
    tmCheckAgain_->stop();
    if (checkCancel_)
        *checkCancel_ = true;
    checkCancel_.reset();
    wanted_ = {};
    if (read_.cancel)
        *read_.cancel = true;
    read_ = {};
}

// The window's handling of a design list clears the design before the list's
// own design is shown again: the checks and reads of the file stop only when
// no design is shown once the event is handled.
void TMachineDesign::Clear() {
    present_ = false;
    thumbnailPath_.clear();
    ++report_;
    checking_ = false;
    tmCheckAgain_->stop();
    picture_ = QImage();
    window_.paintThumbnail->update();
    QMetaObject::invokeMethod(
        this,
        [this, report = report_] {
            if (report == report_)
                ForgetFile();
        },
        Qt::QueuedConnection);
}

namespace {
// The checks of design files that run now, whichever window reported them,
// with when each began and the volume its file really lies on. Never freed: a
// check held by a folder that does not answer may end while the program ends.
struct TChecksRunning {
    struct TCheck {
        fs::path file; // its links followed
        fs::path volume;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex mutex;
    std::list<TCheck> checks;
};

TChecksRunning& ChecksRunning() {
    static auto* running = new TChecksRunning;
    return *running;
}

// A check of the file at place may make its file calls now: its volume is
// not silent, no check of the same file runs, and no check held on its volume
// waits.
std::optional<std::list<TChecksRunning::TCheck>::iterator> BeginCheck(const platform::RealPlace& place) {
    if (platform::IsSilent(place.path))
        return std::nullopt;
    TChecksRunning& running = ChecksRunning();
    const std::lock_guard lock(running.mutex);
    const auto now = std::chrono::steady_clock::now();
    for (const TChecksRunning::TCheck& check : running.checks) {
        if (check.file == place.path)
            return std::nullopt;
        if (now - check.since >= std::chrono::milliseconds(TMachineDesign::kCheckHeldMs) &&
            platform::IsUnder(place.path, check.volume))
            return std::nullopt;
    }
    return running.checks.insert(running.checks.end(), {place.path, place.volume, now});
}

// What the preview of a design file is drawn from: the design and its
// information file as they are now. Runs on a worker, so a slow folder holds
// no one else; nothing when the check may make no file call (see BeginCheck)
// or the way to the file does not answer. The file is judged by where it
// really lies: a design reported through a link to a share that does not
// answer holds the share's designs, not those of the folder of the link.
std::optional<TMachineDesign::TChecked> CheckFile(const fs::path& path) {
    const platform::RealPlace place = platform::RealPlaceOf(path);
    if (!place.answered)
        return std::nullopt;
    const auto check = BeginCheck(place);
    if (!check)
        return std::nullopt;
    struct TEnd {
        std::list<TChecksRunning::TCheck>::iterator check;
        ~TEnd() {
            TChecksRunning& running = ChecksRunning();
            const std::lock_guard lock(running.mutex);
            running.checks.erase(check);
        }
    } end{*check};
    TMachineDesign::TChecked checked;
    checked.stamp.path = path;
    std::error_code ec;
    checked.exists = fs::exists(path, ec);
    checked.stamp.size = fs::file_size(path, ec);
    checked.stamp.written = fs::last_write_time(path, ec);
    checked.stamp.infoWritten = fs::last_write_time(FindFileAnyCase(InfoFilePathOf(path)), ec);
    return checked;
}

// The 64 x 64 preview of a design file; runs on a worker thread and touches
// nothing but its arguments. A design too large for memory has no preview,
// and a read told to stop draws none: the program may be ending meanwhile.
QImage DrawFilePicture(const fs::path& path, const DesignReadSettings& settings) {
    try {
        StitchList stitches;
        DesignInfoHeader header;
        preview::ReadDesignInPlace(path, settings, stitches, header);
        if (settings.Cancel && *settings.Cancel)
            return QImage();
        const preview::TPreviewLayout layout =
            preview::LayOutPreview(stitches, TMachineDesign::kBoxSize, TMachineDesign::kBoxSize);
        return PreviewImage(TMachineDesign::kBoxSize, TMachineDesign::kBoxSize,
                            preview::PreviewStrokes(stitches, layout, nullptr, settings.Cancel));
    } catch (const std::exception&) {
        return QImage();
    }
}
} // namespace

// A machine reports its design at every status: the file is looked at on a
// worker and read again only when it changed. Meanwhile the window keeps
// what it shows of the same file, and is white for another one.
void TMachineDesign::ShowFile(const fs::path& path) {
    if (!present_ || thumbnailPath_ != path)
        picture_ =
            drawn_.path == path && (wanted_.path != path || wanted_ == drawn_) ? drawnPicture_ : QImage();
    present_ = true;
    thumbnailPath_ = path;
    window_.paintThumbnail->update();
    StartCheck();
}

void TMachineDesign::StartCheck() {
    ++report_;
    checking_ = true;
    tmCheckAgain_->stop();
    if (checkCancel_)
        *checkCancel_ = true;
    checkCancel_ = std::make_shared<std::atomic<bool>>(false);
    const auto colors = OpenDialogSettings::ReadNeedleColors();
    mainForm_.DesignReads().Start(TDesignReadPool::TLane::Check, *this, checkCancel_, 0,
                                  [this, path = thumbnailPath_, colors, cancel = checkCancel_,
                                   report = report_]() -> std::function<void()> {
                                      std::optional<TChecked> checked = CheckFile(path);
                                      if (*cancel)
                                          return {}; // replaced, or the program ends meanwhile
                                      if (!checked)
                                          return [this, report] { OnCheckHeld(report); };
                                      checked->stamp.colors = colors;
                                      return [this, report, checked = std::move(*checked)] {
                                          OnFileChecked(report, checked);
                                      };
                                  });
}

// The check could not look at the file (its folder does not answer, or
// another check of it still runs): the window stays as it is and looks again
// a while later.
void TMachineDesign::OnCheckHeld(std::uint64_t report) {
    if (report != report_)
        return;
    tmCheckAgain_->start(platform::ScaledInterval(kCheckAgainMs));
}

void TMachineDesign::OnFileChecked(std::uint64_t report, const TChecked& checked) {
    if (report != report_)
        return; // a newer report came meanwhile
    checking_ = false;
    const TFileStamp& stamp = checked.stamp;
    wanted_ = stamp;
    if (read_.cancel && !(read_.stamp == wanted_)) {
        *read_.cancel = true; // superseded: it stops at its next piece of the file
        read_ = {};
    }
    if (wanted_ == drawn_) {
        picture_ = drawnPicture_;
        window_.paintThumbnail->update();
        return;
    }
    picture_ = QImage();
    window_.paintThumbnail->update();
    if (!checked.exists) {
        drawn_ = wanted_;
        drawnPicture_ = QImage();
        return;
    }
    if (read_.cancel)
        return; // this very file is being read
    read_ = {wanted_, std::make_shared<std::atomic<bool>>(false)};
    // The storage the file lies on is probed by the read, on its worker.
    DesignReadSettings settings = LanDesignReadSettings(StorageFacts{});
    settings.Cancel = read_.cancel.get(); // the task holds the flag as long as it reads
    mainForm_.DesignReads().Start(
        TDesignReadPool::TLane::Read, *this, read_.cancel, stamp.size,
        [this, stamp, cancel = read_.cancel, settings]() mutable -> std::function<void()> {
            if (*cancel)
                return {}; // the program may be ending: no probe
            settings.Storage = ProbeStorageFacts(stamp.path);
            QImage picture = DrawFilePicture(stamp.path, settings);
            return [this, stamp, cancel, picture = std::move(picture)] {
                OnPictureRead(stamp, cancel, picture);
            };
        });
}

// A read that a newer report superseded (another file, the file changed, or
// the machine's design went or was pushed meanwhile) is dropped, and so is
// one told to stop, even when its file is wanted again since.
void TMachineDesign::OnPictureRead(const TFileStamp& stamp, const std::shared_ptr<std::atomic<bool>>& cancel,
                                   const QImage& picture) {
    if (cancel != read_.cancel || *cancel)
        return;
    read_ = {};
    if (!(stamp == wanted_))
        return;
    drawn_ = stamp;
    drawnPicture_ = picture;
    if (present_ && thumbnailPath_ == stamp.path) {
        picture_ = picture;
        window_.paintThumbnail->update();
    }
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

    TIndexKeeper& keeper = mainForm_.DesignIndex();
    thumbindex::TIndex& index = keeper.Current();
    const thumbindex::TInfoOutcome outcome = thumbindex::OnMachineInfo(
        index.Entries, Machine(), design, mainForm_.DesignJustSent(), mainForm_.SendNumber());
    if (outcome.SendDone)
        mainForm_.SetDesignJustSent(false);
    const fs::path path = outcome.Entry >= 0
                              ? fs::path(index.Entries[static_cast<std::size_t>(outcome.Entry)].DesignPath)
                              : fs::path();
    if (outcome.Changed || index.Damaged)
        keeper.Changed();
    if (outcome.Entry >= 0)
        ShowFile(path);
}

void TMachineDesign::OnPatternListIndex(const TReplyFrame& frame) {
    const PatternMemory::List list = PatternMemory::ParseList(frame, PatternMemory::kListRoom);
    const int current = list.Current;
    if (current == 0)
        return;
    std::vector<thumbindex::TListedDesign> listed;
    for (const PatternMemory::Entry& record : list.Entries)
        listed.push_back({record.Number, record.NameText()});
    TIndexKeeper& keeper = mainForm_.DesignIndex();
    thumbindex::TIndex& stored = keeper.Current();
    // While a sent design waits for its machine's report, the list prunes a copy only.
    std::vector<thumbindex::TEmbThumbnail> copy;
    const bool justSent = mainForm_.DesignJustSent();
    if (justSent)
        copy = stored.Entries;
    std::vector<thumbindex::TEmbThumbnail>& entries = justSent ? copy : stored.Entries;
    const bool changed = thumbindex::PruneToDesignList(entries, Machine(), listed);
    const int entry = thumbindex::FindMachineDesign(entries, Machine(), current);
    const fs::path path =
        entry >= 0 ? fs::path(entries[static_cast<std::size_t>(entry)].DesignPath) : fs::path();
    if ((changed || stored.Damaged) && !justSent)
        keeper.Changed();
    Clear();
    if (entry >= 0)
        ShowFile(path);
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
        ForgetFile();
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
