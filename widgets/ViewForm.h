#pragma once
// One open design: an MDI child window that owns the design's stitch list,
// colour blocks, statistics, needle colours, information header, change marks
// and indicator flags, and draws the design.
#include "design/InfoHeader.h"
#include "design/StitchEdit.h"
#include "design/StitchRecord.h"
#include "widgets/DesignDrawing.h"
#include "widgets/DesignHost.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QScrollArea;

// A design read for a design window off the main thread, with what the
// window builds from its records (PrepareForWindow, on the reading thread).
struct TReadDesign {
    std::unique_ptr<StitchList> Stitches = std::make_unique<StitchList>();
    std::unique_ptr<ColorBlockList> Blocks = std::make_unique<ColorBlockList>();
    DesignInfo Info{};
    DesignInfoHeader Header{};
    // The records as read, kept for revert.
    std::vector<StitchRecord> Backup;
    // The runs the window's drawing walks.
    drawing::StitchRuns Runs;
    // Once the records, blocks and statistics are complete: the backup and
    // the runs, and both list cursors at their heads.
    void PrepareForWindow();
};

class TViewForm : public QWidget {
    Q_OBJECT
public:
    explicit TViewForm(QWidget* owner = nullptr);
    ~TViewForm() override;

    // The design's objects (created with the window, owned by it).
    StitchList& Stitches() { return *stitches_; }
    ColorBlockList& Blocks() { return *blocks_; }
    DesignInfo& Info() { return info_; }
    NeedleColorTable& NeedleColors() { return needleColors_; }
    DesignInfoHeader& Header() { return header_; }
    StitchRecord& SpareRecord() { return spareRecord_; }
    ColorBlock& SpareBlock() { return spareBlock_; }
    ColorBlockList& WorkColorBlocks() { return *workBlocks_; }
    StitchList& WorkStitches() { return *workStitches_; }
    // A new window takes the design read for it elsewhere (off the main
    // thread), with all it would otherwise build from the records once it
    // holds them: the design's lists, statistics and header replace the
    // empty ones, and the copy kept for revert and the drawing's runs come
    // made. What it costs the main thread does not grow with the design.
    void TakeDesign(TReadDesign&& design);
    // Empties the working lists: the needle and frame-out dialogs fill them
    // afresh whenever they are bound, so between dialogs they need hold no
    // copy of the design.
    void ReleaseWorkLists() {
        workStitches_->Clear();
        workBlocks_->Clear();
    }

    void SetFileName(const std::string& path) { fileName_ = path; }
    const std::string& GetFileName() const { return fileName_; }
    std::uint8_t* GetDirtyFlag() { return &dirty_; }
    std::uint8_t* GetEditFlag() { return &editFlag_; }
    std::uint8_t* GetDstFlag() { return &dstFlag_; }
    std::int32_t* NeedleIndicatorFlag() { return &needleIndicator_; }
    std::int32_t* AdjustIndicatorFlag() { return &adjustIndicator_; }
    std::int32_t* RepeatIndicatorFlag() { return &repeatIndicator_; }
    std::uint8_t* OffsetIndicatorFlag() { return &offsetIndicator_; }
    std::uint8_t* FrameOutIndicatorFlag() { return &frameOutIndicator_; }
    int GetColorChangeCount() const { return info_.ColorChangeCount; }
    std::int32_t& RecordCounter() { return recordCounter_; }

    // The number of open design windows, as the main window last gave it.
    void SetViewCount(int count) { viewCount_ = count; }
    int ViewCount() const { return viewCount_; }

    // Statistics.
    void MeasureDesign();
    void ShowDesignInfo();
    DesignInfo& RewindLists();
    void RewindStitches();
    void RewindBlocks();

    // Backups for revert.
    void BackupStitches();
    void RestoreStitches();
    void BackupNeedles();
    void RestoreNeedles();

    // Display toggles shared with the main window's view buttons.
    bool GetShowJumpLines() const { return showJumpLines_ != 0; }
    bool GetShowEachBlock() const { return showEachBlock_ != 0; }
    bool GetShowNeedlePoints() const { return showNeedlePoints_ != 0; }
    bool GetDotSize() const { return dotSize_ != 0; }
    void SetShowJumpLines(bool v);
    void SetShowEachBlock(bool v);
    void SetShowNeedlePoints(bool v);
    void SetDotSize(bool v);
    void SetDotSizeFlag(bool v);
    void SetBackColor(std::uint32_t colour);
    std::uint32_t BackColor() const { return draw_.BackColor; }

    // Drawing, zoom and view moves.
    drawing::DrawingState& Drawing() { return draw_; }
    const QImage& Image() const { return image_; }
    double GetZoom() const { return draw_.Zoom; }
    int GetZoomLevel() const { return draw_.ZoomLevel; }
    void SetZoom(double zoom, int level);
    void SetMovePitch(int mm);
    void MoveUp(int pitch);
    void MoveDown(int pitch);
    void MoveLeft(int pitch);
    void MoveRight(int pitch);
    void FillImage(std::uint32_t colour);
    // Clears the image and asks for a repaint after the design itself may
    // have changed (its records, colours or adjustment).
    void ClearAndInvalidate();
    // The same after a change of the view alone (zoom, position, display
    // flags, the colour block shown): what the window keeps of the design's
    // drawing stays usable.
    void RedrawView();
    void FitZoom();
    void CentreDesign();
    // Brings the window's image up to date (the paint handler's work): the
    // design is drawn again only when what it shows has changed since the
    // last drawing; otherwise the kept image stays and only the stitch cursor
    // moves to where a full drawing would put it.
    void FormPaint();

    // Keys watched during a transfer.
    void SetKeyWatch(std::uint8_t keyPressed, std::uint8_t escPressed, bool preview);
    bool KeyPressed() const { return keyPressed_ != 0; }
    bool EscPressed() const { return escPressed_ != 0; }

    // The window became the active design window.
    void FormActivate();
    // Sizes the window to the design and fits and centres the drawing, given
    // the main window's client and outer sizes. Called once the window shows
    // in its frame, whose border is only known then.
    void PrepareDisplay(const QSize& mainClient, const QSize& mainOuter);
    // Fits and centres the drawing in the image once it has its real size
    // (at once when the window is shown already).
    void FitWhenSized();
    // Refreshes the indicator flags from the header (after an open).
    void UpdateIndicatorFlags();
    // The indicator panels this design shows (its flags and dirty byte).
    IndicatorState Indicators() const;

    // The image keeps the size of its control (at least 240 by 240).
    void FormResize(const QSize& imageSize);

    // Simple edit: the search method (a code of stitchedit), the step count,
    // the jump request of the function dialog, the cursor's steps and the edits.
    std::uint8_t* SearchMethodByte() { return &searchMethod_; }
    void BindSearchMethod(std::uint8_t method) { searchMethod_ = method; }
    void SetSearchStepCount(int count) { searchStepCount_ = count; }
    std::uint8_t* JumpRequest() { return &jumpRequest_; }
    void StepForward();
    void StepBack();
    void ShowCurrentStitch();
    // Where the cursor cross stands: origin plus the moves before the current record.
    drawing::DrawPosition CursorPosition() const;
    void ChangeStitch();
    void InsertStitch();
    void DeleteStitch();
    void InsertNullStitch();
    // A new record before the current one; it becomes the current record.
    void InsertRecord(std::uint8_t byte0, std::uint8_t byte1);
    void ResetEditDisplay();
    // Draws the cursor cross at the current record, erasing the old one.
    void DrawStitchCursor();
    void SetEachBlockFlags(std::uint8_t show, std::uint8_t draw);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public:
    // Asks whether the window may close (simple edit ends first; a changed
    // design asks to be saved); true when it may.
    bool FormCloseQuery();

private:
    void FormClose();
    void AfterStep(std::int32_t before, bool forward);
    void FinishEdit();
    // True (after the host's report) when after would open one colour stop
    // more than the host allows.
    bool StopLimitRefuses(const StitchRecord& before, const StitchRecord& after);
    // Runs the function dialog on record; true after OK.
    bool RunFunctionDialog(StitchRecord& record, const char* caption);

    std::uint8_t searchMethod_ = 0;
    int searchStepCount_ = 1;
    std::uint8_t jumpRequest_ = 0;

    std::unique_ptr<StitchList> stitches_;
    // The records as at the last open, Save As or start of simple edit, kept
    // compactly (2 bytes a record) for revert.
    std::vector<StitchRecord> backupStitches_;
    std::unique_ptr<ColorBlockList> blocks_;
    std::unique_ptr<ColorBlockList> workBlocks_;
    std::unique_ptr<StitchList> workStitches_;
    DesignInfo info_{};
    NeedleColorTable needleColors_{};
    DesignInfoHeader header_{};
    StitchRecord spareRecord_{};
    ColorBlock spareBlock_{};
    std::array<NeedleEntry, kNeedleEntryCount> needleBackup_{};
    std::string fileName_;
    std::int32_t recordCounter_ = 1;
    int viewCount_ = 0;

    std::uint8_t dirty_ = 0;
    std::uint8_t editFlag_ = 0;
    std::uint8_t dstFlag_ = 0;
    std::int32_t needleIndicator_ = 0;
    std::int32_t adjustIndicator_ = 0;
    std::int32_t repeatIndicator_ = 0;
    std::uint8_t offsetIndicator_ = 0;
    std::uint8_t frameOutIndicator_ = 0;
    std::uint8_t showJumpLines_ = 0;
    std::uint8_t showEachBlock_ = 0;
    std::uint8_t showNeedlePoints_ = 0;
    std::uint8_t dotSize_ = 0;
    drawing::DrawingState draw_;
    QImage image_;
    bool fitPending_ = false;

    // What the kept image was drawn from; a paint with a different key draws again.
    struct DrawnKey {
        std::int32_t OriginX = 0, OriginY = 0;
        double Zoom = 0;
        QSize ImageSize;
        std::uint32_t BackColor = 0;
        std::uint8_t JumpLines = 0, EachBlock = 0, NeedlePoints = 0, DotSize = 0;
        bool SimpleEdit = false;
        drawing::AdjustParameters Adjust;
        const void* StitchHead = nullptr;
        std::size_t StitchCount = 0;
        bool operator==(const DrawnKey& o) const {
            return OriginX == o.OriginX && OriginY == o.OriginY && Zoom == o.Zoom &&
                   ImageSize == o.ImageSize && BackColor == o.BackColor && JumpLines == o.JumpLines &&
                   EachBlock == o.EachBlock && NeedlePoints == o.NeedlePoints && DotSize == o.DotSize &&
                   SimpleEdit == o.SimpleEdit && Adjust.ScaleX == o.Adjust.ScaleX &&
                   Adjust.ScaleY == o.Adjust.ScaleY && Adjust.Angle == o.Adjust.Angle &&
                   Adjust.Conversion == o.Adjust.Conversion && StitchHead == o.StitchHead &&
                   StitchCount == o.StitchCount;
        }
    };
    DrawnKey CurrentDrawnKey(bool simpleEdit) const;
    // The kept image no longer shows the design (the stitches changed, or it was filled).
    void DrawingChanged();
    // The design's records or colours may have changed: nothing drawn from them is kept.
    void StitchesChanged();
    bool drawingValid_ = false;
    DrawnKey drawnKey_;
    // The stitch list's runs, built at the first drawing after a change of the list.
    drawing::StitchRuns runs_;
    // The kept image's stitches without needle points and cursor (the stitch
    // layer), and what they were drawn from (the key without the needle-point
    // flags): a needle-point change draws only the points again. Without
    // needle points the image itself holds the layer, with only the cursor
    // cross over it, and the layer is moved out of it when the image is
    // filled; with them the layer is copied apart before they are drawn.
    QImage layer_;
    bool layerValid_ = false;   // a layer drawn from layerKey_ is kept, in layer_ or in the image
    bool layerStored_ = false;  // layer_ holds it
    bool layerInImage_ = false; // the image is the layer with the cursor cross over it
    DrawnKey layerKey_;
    // Before the image is filled: a layer it holds moves into layer_.
    void KeepLayerOfImage();
    // A new image size keeps the zoom and the origin: a kept layer whose
    // stitches lie wholly inside the old image and the new becomes the layer
    // of the new size (its cloth grown or cut) without drawing a stitch.
    void CarryLayerTo(const QSize& size);
    // The layers of the last two sizes the image left, with what they were
    // drawn from: going back to one of those sizes with nothing else changed
    // (restore after maximize, a resize undone) shows that layer again
    // without drawing a stitch. A change of the stitches drops them.
    struct SizeLayer {
        QImage Layer;
        DrawnKey Key;
        bool Valid = false;
    };
    std::array<SizeLayer, 2> sizeLayers_;
    // Before the image takes another size: its layer is put aside.
    void KeepLayerOfSize(const QSize& size);
    // A layer put aside that was drawn from key becomes the window's layer.
    void TakeLayerOfSize(const DrawnKey& key);
    // An image of the size in place of one that leaves, which is kept as a
    // spare unless its memory is taken: a spare of that size (maximize and
    // restore go back and forth between two), else one laid on the memory of
    // the smallest of the leaving image and the spares that holds it, since a
    // fresh image of a few MB costs more in page faults than its drawing.
    QImage ImageOfSize(const QSize& size, QImage leaving);
    // Put aside when replaced by an image of another size.
    void KeepSpare(QImage&& image);
    std::array<QImage, 2> spares_;
    // The memory of an image; the images of other sizes laid on it hold it.
    std::shared_ptr<QImage> MemoryOf(QImage image);
    qsizetype MemoryBytes(const QImage& image) const;
    std::vector<std::weak_ptr<QImage>> memories_;
    // The last record whose cursor position was found, and that position, so
    // that a step costs what the cursor moved, not the length of the list.
    mutable const StitchList::Node* cursorNode_ = nullptr;
    mutable stitchedit::Offset cursorOffset_;

    std::uint8_t keyPressed_ = 0;
    std::uint8_t escPressed_ = 0;
    bool keyPreview_ = false;
    bool closed_ = false;

protected:
    QScrollArea* scrollBox1_ = nullptr;
    QWidget* image1_ = nullptr;
};
