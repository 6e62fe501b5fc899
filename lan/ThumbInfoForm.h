#pragma once
// The design information window: a large preview of the design file that the
// thumbnail index names for a machine, with its file name, stitch count,
// height and width. Opened from the machine window's "Design view" button.
//
// The file lies where the index says, often on a network share, and a design
// may be tens of megabytes: the main thread never reads it. The window looks
// at the file on a thread of its own that starts at once (the design readers'
// check lane may wait on another machine's folder), which the main thread
// waits for while it makes progress and never beyond once it has used no
// processor time for kAnswerWaitMs (it waits in a file call: the folder does
// not answer); a file that is not there is told in an error box instead of the
// window. The window then opens at once with the file's name and says that
// the design is being read; the read takes its turn on the program's design
// readers with the machines' previews (their long-lived threads reuse the
// memory one read took for the next, and the main window gives it back to the
// system once no read runs), and the picture and the values come when it
// ends, or the window says why the file cannot be shown. What is found after
// the window went is dropped, and a read told to stop draws nothing.
#include "design/DesignPreview.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace lan {

class TDesignReadPool;

class TfrmThumbInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreviewSize = 320;
    static constexpr int kAnswerWaitMs = 500;

    // reads: the program's design readers, which outlive the window.
    TfrmThumbInfo(QWidget* owner, TDesignReadPool& reads);
    // A read still under way stops at its next piece of the file; what it finds is dropped.
    ~TfrmThumbInfo() override;

    // Looks at the design file within the wait and starts its read. Empty
    // when the window is to be shown (it fills in when the read ends);
    // otherwise why it is not (there is no file at the path), for an error
    // box. The main thread takes no event meanwhile.
    std::string ShowDesignInfo(const std::filesystem::path& path);
    // The design is still being looked at or read.
    bool Reading() const { return stage_ == TStage::Checking || stage_ == TStage::Reading; }
    const preview::TPreviewLayout& Layout() const { return layout_; }
    const QImage& Picture() const { return picture_; }

    QPushButton* btnOk = nullptr;
    QWidget* PaintBox1 = nullptr;
    // Over the picture while the design is read, or why it cannot be shown.
    QLabel* lblReading = nullptr;
    QLabel* lblNameValue = nullptr;
    QLabel* lblStitchesValue = nullptr;
    QLabel* lblHeightValue = nullptr;
    QLabel* lblWidthValue = nullptr;

    void btnOkClick();
    void PaintBox1Paint(QPainter& painter) const;

    // What the window's look at its file found so far, shared with its thread (ThumbInfoForm.cpp).
    struct TLook;

private:
    enum class TStage { Idle, Checking, Reading, Shown, Failed };
    void StartCheck();
    void StartRead();
    // Takes what the check and the read found so far; runs on the main thread.
    void Advance();

    TDesignReadPool& reads_;
    std::filesystem::path path_;
    TStage stage_ = TStage::Idle;
    std::shared_ptr<TLook> look_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // Looks at what the check and the read found while the window waits for them.
    QTimer* tmLook_ = nullptr;
    preview::TPreviewLayout layout_;
    QImage picture_;
};

// The window while it is shown.
extern QPointer<TfrmThumbInfo> frmThumbInfo;

} // namespace lan
