/*
 * A modal cloth-colour picker. A palette box paints each thread-palette colour into cells placed
 * by ClothColorPalette, and a press on a cell writes that colour straight into the caller's colour
 * and the "After" preview, while "Before" keeps the colour it started with. PickClothColor runs
 * the dialog and restores the starting colour unless the dialog is accepted, so the caller's value
 * changes only on OK.
 */
#include "widgets/ChangeBackColorDialog.h"

#include "design/ThreadPalette.h"
#include "widgets/ClothColorPalette.h"
#include "platform/Dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QColor ToQColor(std::uint32_t color) {
    const ClothRgb rgb = ClothColorRgb(color);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// The preview fills its background from the Window role because MakePreview turns on
// autoFillBackground; update() repaints it with the new colour.
void FillPreview(QFrame* preview, std::uint32_t color) {
    QPalette pal = preview->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    preview->setPalette(pal);
    preview->update();
}

// The palette box: paints and reports presses through the dialog's handlers.
class PaletteBox : public QWidget {
public:
    explicit PaletteBox(TdlgChangeBackColor* dialog) : QWidget(dialog), dialog_(dialog) {
        setFixedSize(ClothColorPalette::kBoxWidth, ClothColorPalette::kBoxHeight);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Painting and presses are handed to the dialog's handlers, so the palette's drawing and hit
    // testing stay in the dialog.
    void paintEvent(QPaintEvent*) override { dialog_->pbxColorPalettePaint(*this); }
    void mousePressEvent(QMouseEvent* event) override {
        // The press position is rounded to whole pixels in the box's own coordinates, as IndexAt
        // expects.
        const QPoint at = event->position().toPoint();
        dialog_->pbxColorPaletteMouseDown(at.x(), at.y());
    }

private:
    TdlgChangeBackColor* dialog_;
};

QFrame* MakePreview(QWidget* parent, const char* name) {
    auto* preview = new QFrame(parent);
    preview->setObjectName(name);
    preview->setFrameShape(QFrame::Box);
    preview->setAutoFillBackground(true);
    preview->setFixedSize(120, 80);
    return preview;
}

} // namespace

ClothRgb ClothColorRgb(std::uint32_t color) {
    return {ThreadColorRed(color), ThreadColorGreen(color), ThreadColorBlue(color)};
}

TdlgChangeBackColor::TdlgChangeBackColor(QWidget* owner) : QDialog(owner) {
    setObjectName("dlgChangeBackColor");
    setWindowTitle("ChangeClothColor");

    pbxColorPalette = new PaletteBox(this);
    pbxColorPalette->setObjectName("pbxColorPalette");
    imgBeforeChangeColor = MakePreview(this, "imgBeforeChangeColor");
    imgAfterChangeColor = MakePreview(this, "imgAfterChangeColor");

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* previews = new QVBoxLayout;
    auto* before = new QLabel("Before", this);
    before->setObjectName("lbBefore");
    auto* after = new QLabel("After", this);
    after->setObjectName("lbAfter");
    previews->addWidget(before);
    previews->addWidget(imgBeforeChangeColor);
    previews->addWidget(after);
    previews->addWidget(imgAfterChangeColor);
    previews->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    previews->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(pbxColorPalette, 0, Qt::AlignTop);
    layout->addLayout(previews);
    setFixedSize(542, 336);
}

// The pointer is kept, not the value: presses write through it, so the colour must outlive the
// dialog. With null, the previews are not filled and presses are ignored.
void TdlgChangeBackColor::SetColor(std::uint32_t* color) {
    color_ = color;
    if (!color_)
        return;
    FillPreview(imgBeforeChangeColor, *color_);
    FillPreview(imgAfterChangeColor, *color_);
}

void TdlgChangeBackColor::pbxColorPaletteMouseDown(int x, int y) {
    const int index = ClothColorPalette::IndexAt(x, y);
    // A negative index means the press missed every cell, so nothing changes.
    if (index < 0 || !color_)
        return;
    *color_ = ThreadPaletteColor(index);
    FillPreview(imgAfterChangeColor, *color_);
}

void TdlgChangeBackColor::pbxColorPalettePaint(QWidget& box) {
    QPainter painter(&box);
    // Every palette colour is repainted on each paint event, in the cell that CellOfIndex gives
    // for its index.
    for (int index = 0; index < kThreadPaletteSize; ++index) {
        const ClothColorPalette::CellRect cell = ClothColorPalette::CellOfIndex(index);
        painter.fillRect(cell.left, cell.top, cell.width, cell.height, ToQColor(ThreadPaletteColor(index)));
    }
}

bool PickClothColor(QWidget* owner, std::uint32_t& color) {
    // Presses have already written into color, so this copy is what restores it when the dialog is
    // cancelled or closed.
    const std::uint32_t remembered = color;
    TdlgChangeBackColor picker(owner);
    picker.SetColor(&color);
    // Only an accepted dialog keeps the picked colour and returns true.
    if (platform::ExecModal(picker) != QDialog::Accepted) {
        color = remembered;
        return false;
    }
    return true;
}
