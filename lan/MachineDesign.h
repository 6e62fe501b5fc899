#pragma once
// What a machine window knows of its machine's design on the PC: the design
// file the thumbnail index names for it and the 64 x 64 preview of that file,
// or the preview of a design the machine pushed; the index kept up to date
// from the machine's information and design-list replies; the push received
// and acknowledged.
#include "design/DesignReader.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/MachineWindowHooks.h"
#include "machine/DesignPush.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

class QPainter;
class QTimer;

namespace lan {

class TMainForm;
class TMDIChild;

// The settings this program's design readers take: the information file
// always merged, its temporary folders "qmrftemp" and "qmrctemp" under the
// start folder, the needle colours of its own settings.
DesignReadSettings LanDesignReadSettings(const std::filesystem::path& designPath);

class TMachineDesign : public QObject {
    Q_OBJECT
public:
    static constexpr int kBoxSize = 64;
    static constexpr int kAcknowledgeDelayMs = 300;

    TMachineDesign(TMDIChild& window, TMainForm& mainForm);
    // Reads still running stop at their next piece of the file.
    ~TMachineDesign() override;

    void OnMachineInfoIndex(const TReplyFrame& frame);
    void OnPatternListIndex(const TReplyFrame& frame);
    void OnMachineDesignBlock(const TReplyFrame& frame);

    // The machine holds no design the window can show.
    void Clear();
    bool Present() const { return present_; }
    // The design file the index gave, while its preview is shown; empty otherwise.
    const std::filesystem::path& ThumbnailPath() const { return thumbnailPath_; }
    // The design file's preview is still being read (on a worker thread).
    bool PicturePending() const { return present_ && !wanted_.path.empty() && !(wanted_ == drawn_); }
    // White, the preview, or "No picture" when there is none; white while it is read.
    void Paint(QPainter& painter) const;
    const QImage& Picture() const { return picture_; }
    const designpush::TDesignPush& Push() const { return push_; }
    QTimer* tmAcknowledge = nullptr;

    // A design file and its information file as a preview was drawn from them.
    struct TFileStamp {
        std::filesystem::path path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written{};
        std::filesystem::file_time_type infoWritten{};
        std::array<int, kSettingNeedleCount> colors{};
        friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
    };

private:
    void ShowFile(const std::filesystem::path& path);
    void ReadWanted();
    void OnPictureRead(QFutureWatcher<QImage>* watcher);
    void SendAcknowledge();
    thumbindex::TMachineRef Machine() const;

    TMDIChild& window_;
    TMainForm& mainForm_;
    designpush::TDesignPush push_;
    std::filesystem::path thumbnailPath_;
    bool present_ = false;
    QImage picture_;
    // The preview drawn last and what it was drawn from.
    TFileStamp drawn_;
    QImage drawnPicture_;
    // The file whose preview the window shows now (empty: none), and the
    // reads running on workers: a file named while one runs is read at once,
    // beside it, and the older result is dropped; with two running, the file
    // named last is read when one of them ends.
    static constexpr std::size_t kMaxReads = 2;
    // A superseded read is told to stop at its next piece of the file.
    struct TRead {
        TFileStamp stamp;
        QFutureWatcher<QImage>* watcher = nullptr;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    // Tells every read of a file other than the wanted one to stop.
    void StopSupersededReads();
    TFileStamp wanted_;
    std::vector<TRead> reads_;
};

// The window's own handling of the index and the push behind its dispatcher.
class TMachineDesignHooks : public TMachineWindowHooks {
public:
    explicit TMachineDesignHooks(TMachineDesign& design) : design_(design) {}
    void OnMachineInfoIndex(const TReplyFrame& frame) override { design_.OnMachineInfoIndex(frame); }
    void OnPatternListIndex(const TReplyFrame& frame) override { design_.OnPatternListIndex(frame); }
    void OnMachineDesignBlock(const TReplyFrame& frame) override { design_.OnMachineDesignBlock(frame); }

private:
    TMachineDesign& design_;
};

} // namespace lan
