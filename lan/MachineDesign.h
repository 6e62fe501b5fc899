#pragma once
// What a machine window knows of its machine's design on the PC: the design
// file the thumbnail index names for it and the 64 x 64 preview of that file,
// or the preview of a design the machine pushed; the index kept up to date
// from the machine's information and design-list replies; the push received
// and acknowledged.
#include "design/DesignReader.h"
#include "design/InfoFile.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/MachineWindowHooks.h"
#include "machine/DesignPush.h"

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
// The same for the storage facts of the design's folder as probed already.
DesignReadSettings LanDesignReadSettings(const StorageFacts& storage);

class TMachineDesign : public QObject {
    Q_OBJECT
public:
    static constexpr int kBoxSize = 64;
    static constexpr int kAcknowledgeDelayMs = 300;
    // A file whose check could not look at it is looked at again after this long.
    static constexpr int kCheckAgainMs = 1000;
    // Real milliseconds after which a check whose file call has not returned
    // holds its volume: no other check touches a design there until it ends.
    static constexpr int kCheckHeldMs = 2000;

    TMachineDesign(TMDIChild& window, TMainForm& mainForm);
    // Reads still running stop at their next piece of the file; those still queued never start.
    ~TMachineDesign() override;

    void OnMachineInfoIndex(const TReplyFrame& frame);
    void OnPatternListIndex(const TReplyFrame& frame);
    void OnMachineDesignBlock(const TReplyFrame& frame);

    // The machine holds no design the window can show.
    void Clear();
    bool Present() const { return present_; }
    // The design file the index gave, while its preview is shown; empty otherwise.
    const std::filesystem::path& ThumbnailPath() const { return thumbnailPath_; }
    // The design file is still being looked at or its preview read (on a worker thread).
    bool PicturePending() const {
        return present_ && !thumbnailPath_.empty() && (checking_ || !(wanted_ == drawn_));
    }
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
    // What the check of a reported file found, on a worker.
    struct TChecked {
        TFileStamp stamp;
        bool exists = false;
    };

private:
    void ShowFile(const std::filesystem::path& path);
    // Checks the file shown as reported now; a check made before is dropped.
    void StartCheck();
    // The check of the report could not look at its file: its folder does not answer.
    void OnCheckHeld(std::uint64_t report);
    void OnFileChecked(std::uint64_t report, const TChecked& checked);
    void OnPictureRead(const TFileStamp& stamp, const std::shared_ptr<std::atomic<bool>>& cancel,
                       const QImage& picture);
    // The machine's design is no file of the PC's any more: checks and reads of files stop.
    void ForgetFile();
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
    // Each report of a file is checked on a worker (the file's size and
    // times, its information file); only the check of the newest report
    // counts. A check makes no file call while its volume is silent, while an
    // earlier check of the same file still runs (for this window or another)
    // or while a check held on its volume waits: it is made again after
    // kCheckAgainMs, until the folder answers. A file that changed is read there too (with
    // the probe of its storage); a read that a newer report superseded is
    // told to stop at its next piece of the file, and its picture is dropped
    // even when that file is wanted again.
    std::uint64_t report_ = 0;
    bool checking_ = false;
    QTimer* tmCheckAgain_ = nullptr;
    std::shared_ptr<std::atomic<bool>> checkCancel_;
    TFileStamp wanted_;
    struct TRead {
        TFileStamp stamp;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    TRead read_;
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
