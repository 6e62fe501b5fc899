#include "lan/ThumbInfoForm.h"

#include "lan/MachineDesign.h"
#include "lan/MessageBoxes.h"
#include "platform/Dialogs.h"
#include "widgets/PreviewPainting.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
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

QLabel* Label(QWidget* parent, const QString& text, int left, int top, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    label->move(left, top);
    label->setMinimumWidth(name ? 80 : 0);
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

    const int rowName = kBoxTop + kPreviewSize + 10;
    Rule(this, rowName - 4);
    Label(this, "Name : ", kBoxLeft, rowName);
    lblNameValue = Label(this, QString(), kBoxLeft + 50, rowName, "lblNameValue");
    lblNameValue->setMinimumWidth(190);
    Label(this, "Stitches : ", 250, rowName);
    lblStitchesValue = Label(this, QString(), 310, rowName, "lblStitchesValue");
    const int rowSize = rowName + 22;
    Rule(this, rowSize - 4);
    Label(this, "Height : ", kBoxLeft, rowSize);
    lblHeightValue = Label(this, QString(), kBoxLeft + 50, rowSize, "lblHeightValue");
    Label(this, "mm", kBoxLeft + 135, rowSize);
    Label(this, "Width : ", 250, rowSize);
    lblWidthValue = Label(this, QString(), 300, rowSize, "lblWidthValue");
    Label(this, "mm", 340, rowSize);
    lblWidthValue->setMinimumWidth(38);

    connect(btnOk, &QPushButton::clicked, this, &TfrmThumbInfo::btnOkClick);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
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
