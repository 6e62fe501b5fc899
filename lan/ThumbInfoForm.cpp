#include "lan/ThumbInfoForm.h"

#include "lan/MachineDesign.h"
#include "lan/MessageBoxes.h"
#include "platform/Dialogs.h"
#include "platform/WindowSize.h"
#include "widgets/PreviewPainting.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <cerrno>
#include <cstring>

namespace lan {

QPointer<TfrmThumbInfo> frmThumbInfo;

namespace {
constexpr int kClientWidth = 400;
constexpr int kClientHeight = 402;
constexpr int kBoxLeft = 40;
constexpr int kBoxTop = 24;

class TPreviewBox : public QWidget {
public:
    explicit TPreviewBox(TfrmThumbInfo& form) : QWidget(&form), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        form_.PaintBox1Paint(painter);
    }

private:
    TfrmThumbInfo& form_;
};

constexpr int kRowHeight = 16;

QLabel* Label(QWidget* parent, const QString& text, int left, int top, int width, const char* name = nullptr,
              Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    label->setGeometry(left, top, width, kRowHeight);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

void Rule(QWidget* parent, int top) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(kBoxLeft, top, kClientWidth - 2 * kBoxLeft, 2);
}
} // namespace

TfrmThumbInfo::TfrmThumbInfo(QWidget* owner) : QDialog(owner) {
    setObjectName("frmThumbInfo");
    setWindowTitle("Design");
    QFont font("Arial");
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(152, 2, 96, 21);
    btnOk->setDefault(true);
    PaintBox1 = new TPreviewBox(*this);
    PaintBox1->setObjectName("PaintBox1");
    PaintBox1->setGeometry(kBoxLeft, kBoxTop, kPreviewSize, kPreviewSize);

    // Name and stitches below a rule, then height and width below another.
    const int rowName = kBoxTop + kPreviewSize + 12;
    Rule(this, rowName - 5);
    Label(this, "Name : ", kBoxLeft, rowName, 50);
    lblNameValue = Label(this, QString(), kBoxLeft + 50, rowName, 160, "lblNameValue");
    Label(this, "Stitches : ", 230, rowName, 60);
    lblStitchesValue = Label(this, QString(), 290, rowName, 70, "lblStitchesValue", Qt::AlignRight);
    const int rowSize = rowName + kRowHeight + 10;
    Rule(this, rowSize - 5);
    Label(this, "Height : ", kBoxLeft, rowSize, 50);
    lblHeightValue = Label(this, QString(), kBoxLeft + 50, rowSize, 60, "lblHeightValue", Qt::AlignRight);
    Label(this, "mm", kBoxLeft + 114, rowSize, 30);
    Label(this, "Width : ", 230, rowSize, 60);
    lblWidthValue = Label(this, QString(), 290, rowSize, 46, "lblWidthValue", Qt::AlignRight);
    Label(this, "mm", 340, rowSize, 30);

    connect(btnOk, &QPushButton::clicked, this, &TfrmThumbInfo::btnOkClick);
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

bool TfrmThumbInfo::ShowDesignInfo(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        ShowError(parentWidget(), std::strerror(ec ? ec.value() : ENOENT));
        return false;
    }
    lblNameValue->setText(QString::fromStdString(path.filename().string()));
    DrawDesignPreview(path);
    return true;
}

void TfrmThumbInfo::DrawDesignPreview(const std::filesystem::path& path) {
    StitchList stitches;
    DesignInfoHeader header;
    preview::ReadDesignInPlace(path, LanDesignReadSettings(path), stitches, header);
    layout_ = preview::LayOutPreview(stitches, kPreviewSize, kPreviewSize);
    picture_ = PreviewImage(kPreviewSize, kPreviewSize, preview::PreviewStrokes(stitches, layout_));
    lblStitchesValue->setText(QString::number(layout_.stats.stitches));
    lblHeightValue->setText(QString::fromStdString(FileOpenRules::MillimetreText(layout_.stats.height)));
    lblWidthValue->setText(QString::fromStdString(FileOpenRules::MillimetreText(layout_.stats.width)));
    PaintBox1->update();
}

void TfrmThumbInfo::PaintBox1Paint(QPainter& painter) const {
    painter.fillRect(QRect(0, 0, kPreviewSize, kPreviewSize), Qt::white);
    if (!picture_.isNull())
        painter.drawImage(0, 0, picture_);
}

void TfrmThumbInfo::btnOkClick() {
    done(platform::IdOk);
}

} // namespace lan
