/*
 * Draws one open design into an image that an inner control shows, and answers that control's
 * paint and resize events through FormPaint and FormResize. FormPaint builds a DrawnKey of what
 * the image would show: if it equals the key of the last drawing, only the cursor cross moves.
 * Otherwise it reuses a kept stitch layer (in layer_, in the image itself, or one put aside for an
 * earlier size), or draws the stitches anew, and then paints the overlay. DrawingChanged and
 * StitchesChanged mark what is kept as stale. On resize, image memory is recycled through two
 * spares and shared memory blocks. Closing goes through the host: simple edit ends first, and a
 * changed design is offered for saving.
 */
#include "widgets/ViewForm.h"

#include "design/DesignText.h"
#include "design/IndicatorRules.h"
#include "design/MeasureDesign.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "widgets/DesignHost.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstring>
#include <optional>
#include <utility>

namespace {
constexpr int kEscKey = 27;
constexpr int kMinimumImageSide = 240;

// Copies the pixels of one image into another of the same size and format,
// whose memory is kept when it has them already (a fresh image of a few MB
// costs more in page faults than the copy).
void CopyPixels(const QImage& from, QImage& to) {
    // bits() on a shared image would copy it first, and a different size or row stride would break
    // the single memcpy, so copy() is used in those cases.
    if (to.size() != from.size() || to.format() != from.format() ||
        to.bytesPerLine() != from.bytesPerLine() || to.isDetached() == false) {
        to = from.copy();
        return;
    }
    std::memcpy(to.bits(), from.constBits(), static_cast<std::size_t>(from.sizeInBytes()));
}

// Copies the pixels of a rectangle that lies inside both images, which have the same format.
void CopyRect(const QImage& from, QImage& to, const QRect& rect) {
    // For example, with RGB32 (4 bytes a pixel) and a rect at left 10 and 100 wide, each row from
    // top to bottom (inclusive) copies 400 bytes starting at byte 40.
    const int pixelBytes = from.depth() / 8;
    const auto rowBytes = static_cast<std::size_t>(rect.width() * pixelBytes);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(to.scanLine(y) + rect.left() * pixelBytes,
                    from.constScanLine(y) + rect.left() * pixelBytes, rowBytes);
}

// The control that shows a design window's image and asks it to draw at every paint.
class TDesignImage : public QWidget {
public:
    // The control sits inside the form's scroll area, so Qt deletes it with the form that view_
    // refers to.
    explicit TDesignImage(TViewForm& view, QWidget* parent) : QWidget(parent), view_(view) {
        setObjectName("Image1");
        setMinimumSize(kMinimumImageSide, kMinimumImageSide);
        // Qt does not erase the background before each paint, because the image drawn at 0,0 is
        // meant to cover the control.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // FormPaint runs first so the image is current before it is copied to the screen.
    void paintEvent(QPaintEvent*) override {
        view_.FormPaint();
        QPainter painter(this);
        painter.drawImage(0, 0, view_.Image());
    }
    // The form sizes its image to the control's new size, with a minimum of 240 by 240.
    void resizeEvent(QResizeEvent* event) override {
        view_.FormResize(event->size());
        QWidget::resizeEvent(event);
    }

private:
    TViewForm& view_;
};
} // namespace

TViewForm::TViewForm(QWidget* owner)
    : QWidget(owner), stitches_(std::make_unique<StitchList>()), blocks_(std::make_unique<ColorBlockList>()),
      workBlocks_(std::make_unique<ColorBlockList>()), workStitches_(std::make_unique<StitchList>()) {
    setObjectName("ViewForm");
    // Closing the window does not delete the widget.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(640, 491);
    setFont(QFont("Arial"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scrollBox1_ = new QScrollArea(this);
    scrollBox1_->setObjectName("ScrollBox1");
    scrollBox1_->setWidgetResizable(true);
    scrollBox1_->setAlignment(Qt::AlignCenter);
    layout->addWidget(scrollBox1_);
    // A white 240-pixel placeholder is used until the first resize gives the image its real size.
    image_ = QImage(kMinimumImageSide, kMinimumImageSide, QImage::Format_RGB32);
    drawing::FillImage(image_, drawing::kWhite);
    image1_ = new TDesignImage(*this, scrollBox1_);
    scrollBox1_->setWidget(image1_);
}

TViewForm::~TViewForm() {
    if (TDesignHost* host = DesignHost())
        host->HideIndicators(this);
}

void TViewForm::MeasureDesign() {
    ::MeasureDesign(*stitches_, info_, *blocks_);
}

void TViewForm::ShowDesignInfo() {
    if (TDesignHost* host = DesignHost())
        host->SetStatusText(DesignStatusText(info_));
}

// Both list cursors go back to their heads, and the statistics are returned so the caller can walk
// the lists from the start.
DesignInfo& TViewForm::RewindLists() {
    stitches_->First();
    blocks_->First();
    return info_;
}

void TViewForm::RewindStitches() {
    stitches_->First();
    // The record counter starts at 1 together with the stitch cursor, as resetEditState in
    // FormPaint also sets it.
    recordCounter_ = 1;
}

void TViewForm::RewindBlocks() {
    blocks_->First();
}

namespace {
// Each record is copied by value in list order; the reserve means only one allocation is made.
std::vector<StitchRecord> CopyOfRecords(const StitchList& stitches) {
    std::vector<StitchRecord> copy;
    copy.reserve(stitches.Count());
    for (auto* node = stitches.Head(); node; node = node->next)
        copy.push_back(*node->data);
    return copy;
}
} // namespace

void TReadDesign::PrepareForWindow() {
    Backup = CopyOfRecords(*Stitches);
    Runs.Build(*Stitches);
    Stitches->First();
    Blocks->First();
}

void TViewForm::TakeDesign(TReadDesign&& design) {
    // Everything drawn from the old lists (kept images, layers, runs) is dropped before those
    // lists are freed. The runs cleared here are then replaced by the design's runs.
    StitchesChanged();
    stitches_ = std::move(design.Stitches);
    blocks_ = std::move(design.Blocks);
    info_ = design.Info;
    header_ = design.Header;
    backupStitches_ = std::move(design.Backup);
    runs_ = std::move(design.Runs);
    // The design that was moved from gets new empty lists, so it still holds valid objects.
    design.Stitches = std::make_unique<StitchList>();
    design.Blocks = std::make_unique<ColorBlockList>();
}

void TViewForm::BackupStitches() {
    backupStitches_ = CopyOfRecords(*stitches_);
    // After the copy, the stitch cursor stands at the last record.
    stitches_->Last();
}

void TViewForm::RestoreStitches() {
    // The list is cleared before StitchesChanged, so no kept drawing is left referring to the
    // cleared records; the backup is then appended in order and the cursor set to the head.
    stitches_->Clear();
    StitchesChanged();
    for (const StitchRecord& record : backupStitches_)
        stitches_->Emplace(record);
    stitches_->First();
}

void TViewForm::BackupNeedles() {
    needleBackup_ = header_.NeedleTable;
}
void TViewForm::RestoreNeedles() {
    header_.NeedleTable = needleBackup_;
}

void TViewForm::SetShowJumpLines(bool v) {
    // Each toggle sets both the window's byte, which the Get functions and FormActivate read, and
    // the matching flag in the drawing state.
    showJumpLines_ = v ? 1 : 0;
    draw_.JumpLineFlag = showJumpLines_;
}
void TViewForm::SetShowEachBlock(bool v) {
    showEachBlock_ = v ? 1 : 0;
    draw_.EachBlockFlag = showEachBlock_;
}
void TViewForm::SetShowNeedlePoints(bool v) {
    showNeedlePoints_ = v ? 1 : 0;
    draw_.NeedlePointFlag = showNeedlePoints_;
}
void TViewForm::SetDotSize(bool v) {
    dotSize_ = v ? 1 : 0;
    draw_.DotSizeFlag = dotSize_;
}
void TViewForm::SetDotSizeFlag(bool v) {
    // Only the drawing flag changes here; dotSize_, and so GetDotSize, keep their values.
    draw_.DotSizeFlag = v ? 1 : 0;
}
void TViewForm::SetBackColor(std::uint32_t colour) {
    draw_.BackColor = colour;
}

void TViewForm::FillImage(std::uint32_t colour) {
    // Filling overwrites the image, which may be the only copy of the stitch layer, so the layer
    // is moved out of it first.
    KeepLayerOfImage();
    drawing::FillImage(image_, colour);
    DrawingChanged();
}

void TViewForm::KeepLayerOfImage() {
    if (!layerInImage_)
        return;
    layerInImage_ = false;
    if (layerStored_)
        return;
    // The image is the layer with the cross over it: it becomes the layer, the
    // cross drawn once more is gone, and the layer's former memory the image.
    layer_.swap(image_);
    // A copy of the drawing state is passed, so the erase does not touch draw_ itself.
    drawing::DrawingState state = draw_;
    drawing::DrawStitchCursor(layer_, state, state.CursorX, state.CursorY, false);
    layerStored_ = true;
    // The memory the image received in the swap may be empty or of another size.
    if (image_.size() != layer_.size() || image_.format() != layer_.format())
        image_ = QImage(layer_.size(), layer_.format());
}

void TViewForm::DrawingChanged() {
    drawingValid_ = false;
    // The cached cursor position is dropped along with the drawing.
    cursorNode_ = nullptr;
    if (layerInImage_) { // the image was written over: the layer it held is gone
        layerInImage_ = false;
        layerValid_ = layerStored_;
    }
}

void TViewForm::StitchesChanged() {
    DrawingChanged();
    runs_.Clear();
    layerValid_ = false;
    layerStored_ = false;
    // Both the layer and the layers kept for other sizes were drawn from the old records. The
    // spare images are kept, because they only supply memory.
    layer_ = QImage();
    sizeLayers_ = {};
}

void TViewForm::ClearAndInvalidate() {
    StitchesChanged();
    RedrawView();
}

void TViewForm::RedrawView() {
    // The fill keeps the stitch layer, so the repaint this update triggers can reuse it when
    // nothing in its key changed.
    FillImage(drawing::kWhite);
    image1_->update();
}

void TViewForm::FitZoom() {
    drawing::FitZoom(draw_, image_.size(), info_);
}
void TViewForm::CentreDesign() {
    drawing::CentreDesign(draw_, image_.size(), info_);
}

void TViewForm::SetZoom(double zoom, int level) {
    TDesignHost* host = DesignHost();
    // Without a host, the cloth colour is white.
    drawing::SetZoom(draw_, image_, zoom, level, host ? host->ClothColorSetting() : drawing::kWhite);
    DrawingChanged();
    image1_->update();
}

void TViewForm::SetMovePitch(int mm) {
    // The moves change only the drawing state; the changed origin makes the next paint's key
    // differ, so that paint draws again.
    drawing::SetMovePitch(draw_, mm);
}
void TViewForm::MoveUp(int pitch) {
    drawing::MoveUp(draw_, pitch);
}
void TViewForm::MoveDown(int pitch) {
    drawing::MoveDown(draw_, pitch);
}
void TViewForm::MoveLeft(int pitch) {
    drawing::MoveLeft(draw_, pitch);
}
void TViewForm::MoveRight(int pitch) {
    drawing::MoveRight(draw_, pitch);
}

void TViewForm::FormResize(const QSize& imageSize) {
    // For example, a control of 200 by 500 gives an image of 240 by 500.
    QSize size = imageSize.expandedTo(QSize(kMinimumImageSide, kMinimumImageSide));
    if (size != image_.size()) {
        // The order matters: the layer is carried to the new size if it can be; otherwise
        // KeepLayerOfSize puts it aside. Once the carry succeeds, the layer's key already has the
        // new size, so KeepLayerOfSize returns at once.
        CarryLayerTo(size);
        KeepLayerOfSize(size);
        DrawingChanged();
        image_ = ImageOfSize(size, std::move(image_));
        FillImage(draw_.BackColor);
    }
    // The fit and centre read image_.size(), so they wait until the image has the control's size.
    // They run even when the size did not change.
    if (fitPending_) {
        fitPending_ = false;
        FitZoom();
        CentreDesign();
    }
    image1_->update();
}

void TViewForm::CarryLayerTo(const QSize& size) {
    if (!layerValid_ || (!layerStored_ && !layerInImage_))
        return;
    // The layer is carried only if it was drawn at the image's current size, without adjustment
    // outside simple edit, and from the same list head and record count.
    const QSize from = layerStored_ ? layer_.size() : image_.size();
    // An adjusted preview is not bounded by the needle positions.
    if (layerKey_.ImageSize != from || (!layerKey_.SimpleEdit && !layerKey_.Adjust.IsPlain()) ||
        layerKey_.StitchHead != stitches_->Head() || layerKey_.StitchCount != stitches_->Count())
        return;
    drawing::DrawingState drawn = draw_;
    drawn.OriginX = layerKey_.OriginX;
    drawn.OriginY = layerKey_.OriginY;
    drawn.Zoom = layerKey_.Zoom;
    // The pixel bounds are taken with the origin and zoom the layer was drawn with. For example,
    // stitches within (100,80)-(500,400) carry from 800x600 to 640x480, but not to 400x300.
    const std::optional<QRect> stitches = drawing::StitchPixelBounds(drawn, *stitches_, runs_);
    if (!stitches || !QRect(QPoint(0, 0), from).contains(*stitches) ||
        !QRect(QPoint(0, 0), size).contains(*stitches))
        return;
    if (!layerStored_) {
        // The image is the layer with the cross over it: the cross drawn again is gone.
        drawing::DrawingState state = draw_;
        drawing::DrawStitchCursor(image_, state, state.CursorX, state.CursorY, false);
        layerInImage_ = false;
    }
    // No image leaves here: image_ stays until FormResize replaces it.
    QImage carried = ImageOfSize(size, QImage());
    drawing::FillImage(carried, layerKey_.BackColor);
    CopyRect(layerStored_ ? layer_ : image_, carried, *stitches);
    // The layer's former memory becomes a spare.
    KeepSpare(std::move(layer_));
    layer_ = std::move(carried);
    layerStored_ = true;
    layerKey_.ImageSize = size;
}

void TViewForm::KeepLayerOfSize(const QSize& size) {
    // Nothing is done when there is no layer, or when the layer already belongs to the new size.
    if (!layerValid_ || layerKey_.ImageSize == size || (!layerStored_ && !layerInImage_))
        return;
    QImage layer;
    if (layerStored_) {
        layer = std::exchange(layer_, QImage());
    } else {
        // The image is the layer with the cross over it: the cross drawn again is gone.
        drawing::DrawingState state = draw_;
        drawing::DrawStitchCursor(image_, state, state.CursorX, state.CursorY, false);
        // image_ is left null, and ImageOfSize then receives it as the leaving image.
        layer = std::exchange(image_, QImage());
    }
    layerValid_ = false;
    layerStored_ = false;
    layerInImage_ = false;
    // Entry 0 holds the newest size. The oldest entry's memory goes to the spares, and afterwards
    // the window has no layer of its own.
    KeepSpare(std::move(sizeLayers_[1].Layer));
    sizeLayers_[1] = std::move(sizeLayers_[0]);
    sizeLayers_[0] = {std::move(layer), layerKey_, true};
}

void TViewForm::TakeLayerOfSize(const DrawnKey& key) {
    for (SizeLayer& kept : sizeLayers_) {
        // The key includes ImageSize, so only a layer of the current size can match.
        if (!kept.Valid || !(kept.Key == key))
            continue;
        // The current layer's memory becomes a spare, and the entry is emptied so that the same
        // memory is not held twice.
        KeepSpare(std::exchange(layer_, std::move(kept.Layer)));
        kept = {};
        layerValid_ = true;
        layerStored_ = true;
        layerInImage_ = false;
        layerKey_ = key;
        return;
    }
}

QImage TViewForm::ImageOfSize(const QSize& size, QImage leaving) {
    // The memory can be reused only if it is RGB32 and not shared with another QImage.
    const auto usable = [](const QImage& image) {
        return image.format() == QImage::Format_RGB32 && image.isDetached();
    };
    for (QImage& spare : spares_)
        if (spare.size() == size && usable(spare)) {
            QImage image = std::exchange(spare, QImage());
            KeepSpare(std::move(leaving));
            return image;
        }
    // For example, 640x480 needs 1,228,800 bytes; a spare of 800x600 holds 1,920,000, so it
    // qualifies, and the smallest buffer that qualifies is chosen.
    const qsizetype bytes = qsizetype{size.width()} * 4 * size.height();
    QImage* fit = nullptr;
    qsizetype fitBytes = 0;
    for (QImage* image : {&leaving, &spares_[0], &spares_[1]}) {
        // An image laid on a larger block counts that whole block, so it can be reused later for a
        // bigger size.
        const qsizetype held = MemoryBytes(*image);
        if (usable(*image) && held >= bytes && (fit == nullptr || held < fitBytes)) {
            fit = image;
            fitBytes = held;
        }
    }
    if (fit == nullptr) {
        KeepSpare(std::move(leaving));
        return QImage(size, QImage::Format_RGB32);
    }
    // The new image holds a heap copy of the shared pointer, and Qt's cleanup function deletes
    // that copy when the image goes. The block therefore lives while any image laid on it lives.
    const std::shared_ptr<QImage> memory = MemoryOf(std::exchange(*fit, QImage()));
    KeepSpare(std::move(leaving));
    return QImage(
        memory->bits(), size.width(), size.height(), qsizetype{size.width()} * 4, QImage::Format_RGB32,
        [](void* held) { delete static_cast<std::shared_ptr<QImage>*>(held); },
        new std::shared_ptr<QImage>(memory));
}

std::shared_ptr<QImage> TViewForm::MemoryOf(QImage image) {
    // Entries whose memory is gone are removed first. memories_ holds only weak pointers, so it
    // never keeps a block alive by itself.
    std::erase_if(memories_, [](const std::weak_ptr<QImage>& memory) { return memory.expired(); });
    for (const std::weak_ptr<QImage>& known : memories_)
        if (std::shared_ptr<QImage> memory = known.lock(); memory->constBits() == image.constBits())
            return memory; // the image was laid on it: it lets go of it here
    auto memory = std::make_shared<QImage>(std::move(image));
    memories_.push_back(memory);
    return memory;
}

qsizetype TViewForm::MemoryBytes(const QImage& image) const {
    // For an image laid on a known block, the block's size is returned; otherwise the image's own
    // size.
    for (const std::weak_ptr<QImage>& known : memories_)
        if (const std::shared_ptr<QImage> memory = known.lock(); memory && memory->constBits() == image.constBits())
            return memory->sizeInBytes();
    return image.sizeInBytes();
}

void TViewForm::KeepSpare(QImage&& image) {
    // Null images are ignored. An empty slot is filled first; when both slots are full, the newest
    // image goes to slot 0, slot 0 moves to slot 1, and the old slot 1 is released.
    if (image.isNull())
        return;
    for (QImage& spare : spares_)
        if (spare.isNull()) {
            spare = std::move(image);
            return;
        }
    spares_[1] = std::move(spares_[0]);
    spares_[0] = std::move(image);
}

TViewForm::DrawnKey TViewForm::CurrentDrawnKey(bool simpleEdit) const {
    DrawnKey key;
    key.OriginX = draw_.OriginX;
    key.OriginY = draw_.OriginY;
    key.Zoom = draw_.Zoom;
    key.ImageSize = image_.size();
    key.BackColor = draw_.BackColor;
    key.JumpLines = draw_.JumpLineFlag;
    key.EachBlock = draw_.EachBlockFlag;
    key.NeedlePoints = draw_.NeedlePointFlag;
    key.DotSize = draw_.DotSizeFlag;
    key.SimpleEdit = simpleEdit;
    // In simple edit the adjustment stays at its default, so changes to it do not change the key.
    if (!simpleEdit)
        key.Adjust = drawing::AdjustParametersOf(header_);
    // The list's head and count tell lists apart: a replaced, grown or shrunk list gives a
    // different key.
    key.StitchHead = stitches_->Head();
    key.StitchCount = stitches_->Count();
    return key;
}

void TViewForm::FormPaint() {
    TDesignHost* host = DesignHost();
    // Without a host, the window is never in simple edit.
    const bool simpleEdit = host && host->SimpleEditActive();
    const auto resetEditState = [this, host] {
        recordCounter_ = 1;
        if (showEachBlock_) {
            SetShowEachBlock(false);
            if (host)
                host->RaiseEachBlockButton();
        }
    };
    // Outside simple edit every paint starts the edit state and both cursors afresh.
    if (!simpleEdit) {
        // This runs before the key is taken, so a cleared each-block flag is already part of the
        // key.
        resetEditState();
        blocks_->First();
        stitches_->First();
    }
    // Drawing a single colour block, the cursor's place depends on where the
    // block's drawing ends: that view is drawn whole at every paint.
    const bool singleBlock = simpleEdit && draw_.EachBlockFlag && blocks_->CurrentData();
    const DrawnKey key = CurrentDrawnKey(simpleEdit);
    if (drawingValid_ && key == drawnKey_ && !singleBlock) {
        // The kept image shows the design; the cross goes where a full drawing
        // puts it: the origin outside simple edit, else before the current record.
        const drawing::DrawPosition at =
            simpleEdit ? CursorPosition() : drawing::DrawPosition{draw_.OriginX, draw_.OriginY};
        if (at.X != draw_.CursorX || at.Y != draw_.CursorY)
            drawing::DrawStitchCursor(image_, draw_, at.X, at.Y, true);
        return;
    }
    // The runs are rebuilt only when they no longer match the list, as after StitchesChanged.
    if (!runs_.Matches(*stitches_))
        runs_.Build(*stitches_);
    drawing::PaintSources sources;
    sources.Stitches = stitches_.get();
    sources.Blocks = blocks_.get();
    sources.Adjust = drawing::AdjustParametersOf(header_);
    sources.SimpleEdit = simpleEdit;
    sources.ResetEditState = resetEditState;
    sources.Runs = &runs_;
    DrawnKey layerKey = key;
    // Needle points and dot size are drawn by the overlay, so toggling them keeps the layer
    // usable.
    layerKey.NeedlePoints = 0;
    layerKey.DotSize = 0;
    drawing::DrawPosition cursor;
    // Before drawing anew, a layer put aside for this size and key is taken back if there is one.
    if (!(layerValid_ && layerKey == layerKey_) && !singleBlock)
        TakeLayerOfSize(layerKey);
    if (layerValid_ && layerKey == layerKey_ && !singleBlock) {
        // The stitches are those of the kept layer; the edit state and the
        // list cursors were reset above as a drawing resets them.
        if (layerStored_) {
            CopyPixels(layer_, image_);
        } else { // the image holds the layer and the cross: the cross drawn again is gone
            drawing::DrawingState state = draw_;
            drawing::DrawStitchCursor(image_, state, state.CursorX, state.CursorY, false);
        }
        cursor = simpleEdit ? CursorPosition() : drawing::DrawPosition{draw_.OriginX, draw_.OriginY};
    } else {
        cursor = drawing::PaintStitchLayer(image_, draw_, sources);
        // A single block's drawing depends on the block, which the key does not hold.
        layerValid_ = !singleBlock;
        layerStored_ = false;
        // The key is taken after drawing, since the drawing may call resetEditState, which can
        // change the each-block flag.
        layerKey_ = CurrentDrawnKey(simpleEdit);
        layerKey_.NeedlePoints = 0;
        layerKey_.DotSize = 0;
    }
    // Needle points cover the layer in the image: then it is kept apart.
    if (layerValid_ && draw_.NeedlePointFlag && !layerStored_) {
        CopyPixels(image_, layer_);
        layerStored_ = true;
    }
    layerInImage_ = layerValid_ && !draw_.NeedlePointFlag;
    drawing::PaintOverlay(image_, draw_, sources, cursor);
    drawingValid_ = true;
    // Like layerKey_, this key is taken after the drawing rather than reusing key.
    drawnKey_ = CurrentDrawnKey(simpleEdit);
}

void TViewForm::SetKeyWatch(std::uint8_t keyPressed, std::uint8_t escPressed, bool preview) {
    keyPressed_ = keyPressed;
    escPressed_ = escPressed;
    keyPreview_ = preview;
}

void TViewForm::keyPressEvent(QKeyEvent* event) {
    // Keys are watched only during preview: any key sets keyPressed_, and Escape also sets
    // escPressed_. Both stay set until SetKeyWatch resets them.
    if (keyPreview_) {
        keyPressed_ = 1;
        if (event->key() == Qt::Key_Escape || event->key() == kEscKey)
            escPressed_ = 1;
    }
    QWidget::keyPressEvent(event);
}

void TViewForm::UpdateIndicatorFlags() {
    adjustIndicator_ = AdjustIndicator(header_) ? 1 : 0;
    repeatIndicator_ = RepeatIndicator(header_) ? 1 : 0;
    offsetIndicator_ = OffsetIndicator(header_) ? 1 : 0;
    // These two indicators use the colour change count that info_ holds at the time of the call.
    needleIndicator_ = NeedleIndicator(header_, info_.ColorChangeCount) ? 1 : 0;
    frameOutIndicator_ = FrameOutIndicator(header_, info_.ColorChangeCount) ? 1 : 0;
}

IndicatorState TViewForm::Indicators() const {
    return IndicatorState{adjustIndicator_ != 0,   repeatIndicator_ != 0, needleIndicator_ != 0,
                          frameOutIndicator_ != 0, offsetIndicator_ != 0, dirty_ != 0};
}

void TViewForm::FormActivate() {
    TDesignHost* host = DesignHost();
    if (!host)
        return;
    // The host's view buttons are synced from this window's own toggles.
    if (host->IsNotSingleView())
        host->SyncViewButtons(GetShowJumpLines(), GetShowEachBlock(), GetShowNeedlePoints(), GetDotSize());
    if (!host->EditPanelVisible())
        host->DisableEachBlockButton();
    host->ShowIndicators(Indicators());
    ShowDesignInfo();
}

bool TViewForm::FormCloseQuery() {
    TDesignHost* host = DesignHost();
    // Closing is refused if simple edit is still active after the host was asked to end it.
    if (host && host->SimpleEditActive()) {
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_STerminateEdit),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        host->EndSimpleEdit();
        if (host->SimpleEditActive())
            return false;
    }
    if (dirty_ == 0)
        return true;
    std::string name = windowTitle().toStdString();
    // The last four characters of the title are dropped, e.g. "rose.dst" gives "rose"; a title of
    // four characters or fewer gives an empty name.
    name = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
    const std::string question = Linkmessage::LoadStr(Linkmessage::_SSaveChangePattern1) + "'" + name + "'";
    int answer =
        platform::ShowMessageBox(question, Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::YesNoCancel, this);
    if (answer == platform::IdYes)
        return host && host->SaveChangedDesign(*this) == 0;
    return answer == platform::IdNo;
}

void TViewForm::closeEvent(QCloseEvent* event) {
    // Once FormClose has run, a further close is accepted without asking again.
    if (closed_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TViewForm::FormClose() {
    closed_ = true;
    if (TDesignHost* host = DesignHost()) {
        host->RemoveOpenDesign(fileName_);
        // The host is told whether it counts at most one design window.
        host->DesignWindowClosing(host->DesignWindowCount() <= 1);
    }
}

void TViewForm::PrepareDisplay(const QSize& mainClient, const QSize& mainOuter) {
    drawing::MainWindowSize sizes{mainClient.width(), mainClient.height(), mainOuter.width(),
                                  mainOuter.height()};
    // When SizeToDesign gives no size, the frame keeps its size.
    if (std::optional<QSize> client = drawing::SizeToDesign(sizes, info_)) {
        QWidget* frame = parentWidget() ? parentWidget() : this;
        // extra is the frame's border. For example, a frame of 660x520 around a form of 640x491
        // gives 20x29, so a client size of 800x600 makes the frame 820x629.
        const QSize extra = frame->size() - size();
        frame->resize(*client + extra);
    }
    FitWhenSized();
}

void TViewForm::FitWhenSized() {
    // The fit waits for the image's real size, which the layout gives it
    // once the window is shown.
    fitPending_ = true;
    FillImage(drawing::kWhite);
    // FormResize runs the pending fit even when the size is unchanged; a window that is not shown
    // yet gets the fit at its first resize.
    if (isVisible())
        FormResize(image1_->size());
}
