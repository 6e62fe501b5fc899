#pragma once
// The design information window: a large preview of the design file that the
// thumbnail index names for a machine, with its file name, stitch count,
// height and width. Opened from the machine window's "Design view" button.
//
// The file lies where the index says, often on a network share, and a share
// that stops answering holds every file call on it. So the window looks at
// the file and reads it on a thread of its own, never on the main thread (a
// thread that starts at once: the design readers' lanes may be busy with the
// machines' reports), which nothing ever waits for to end. The main thread
// waits for it while it makes progress, and goes on serving the machines once
// it has used no processor time for kAnswerWaitMs (it waits in a file call:
// the folder does not answer). The window then shows the file's name and
// says that the design is being read; the picture and the values come when
// the folder answers, or the window says why the file cannot be shown. What
// the thread finds after the window went is dropped, and a thread told to
// stop draws nothing.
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

class TfrmThumbInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreviewSize = 320;
    static constexpr int kAnswerWaitMs = 500;

    explicit TfrmThumbInfo(QWidget* owner);
    // A look still under way stops at its next piece of the file; what it finds is dropped.
    ~TfrmThumbInfo() override;

    // Looks at the design file and fills the window with what the readers
    // find within the wait. Empty when the window is to be shown; otherwise
    // why it is not (there is no file at the path), for an error box. The
    // main thread takes no event meanwhile.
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
    void StartLook();
    // Takes what the thread found so far; runs on the main thread.
    void Advance();

    std::filesystem::path path_;
    TStage stage_ = TStage::Idle;
    std::shared_ptr<TLook> look_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // Looks at what the thread found while the window waits for it.
    QTimer* tmLook_ = nullptr;
    preview::TPreviewLayout layout_;
    QImage picture_;
};

// The window while it is shown.
extern QPointer<TfrmThumbInfo> frmThumbInfo;

} // namespace lan
