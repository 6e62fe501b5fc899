/*
 * Draws the active design into a fixed-size picture and lays the outline of a chosen hoop, cap or
 * user frame over it, placed by the frame position the machine reports. The operator can then jog
 * or centre the outline and send the move to the machine. Construction sends the 'R' 'I' read
 * request and marks a model check as pending. Each show arms the single-shot check timer and
 * reloads and redraws the design. The first list click polls the machine and asks for the frame
 * position; its reply stores the position and calls ListClick again to draw. tmFrameCheckTimer
 * settles whatever was pending: it limits the lists for models 1 and 2 or closes, reports a
 * missing position, or, after a move, closes and has the host send the pattern.
 */
#include "machine-setup/FrameCheck.h"

#include "design/DesignText.h"
#include "design/DesignType.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "design/ThreadPalette.h"
#include "machine-setup/CapSizeInputDialog.h"
#include "machine-setup/CustomForm.h"
#include "machine-setup/UserFrameFile.h"
#include "machine/CommandFrame.h"
#include "machine/ReplyFrame.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/WaitCursor.h"
#include "widgets/TableBox.h"
#include "widgets/ThreadColorQt.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace {

// Machine states after a probe.
constexpr int kStateBusy = 68;
// RefusedByPoll treats both this state and kStateBusy as a refusal.
constexpr int kStateNoAnswer = 255;
// SendCommand results.
constexpr int kSendInterrupted = 2;
// For these two SendCommand results, btnSendMovingDataClick shows a box and does not go on to send
// the design.
constexpr int kSendUsbNotReady = 3;

// "RCR" reply bytes.
constexpr std::size_t kCapFrameAt = 19;
// These offsets into the "RCR" reply are read by OnCapModeReply.
constexpr std::size_t kConvertCapAt = 32;
constexpr std::size_t kWideCapAt = 33;
// "PFP" reply bytes.
constexpr std::size_t kX1At = 10, kY1At = 13, kX2At = 16, kY2At = 19;

// This is the palette index of the design colour used after the first colour change.
constexpr int kDesignColourIndex = 134;
// Each arm of the centre cross reaches 20 px on each side of the centre, so the cross is 41 px
// across and 2 px thick.
constexpr int kCrossHalf = 20;
constexpr int kCrossWidth = 2;

// The page of each list, in the order of the tabs.
struct Page {
    const char* caption;
    const char* listName;
    FrameList list;
};
// Tabs are added in this order, so setCurrentIndex(3) in CreateControls opens "T-Square".
constexpr Page kPages[] = {
    {"R-Round", "lbxRround", kListRRound}, {"R-Square", "lbxRsquare", kListRSquare},
    {"T-Round", "lbxTround", kListTRound}, {"T-Square", "lbxTsquare", kListTSquare},
    {"Cap", "lbxCap", kListCap},           {"User", "lbxUser", kListUser},
};

std::string ApplicationTitle() {
    const QString name = QCoreApplication::applicationName();
    // When the application has no name, "qimralink" is used as the title.
    return name.isEmpty() ? std::string("qimralink") : name.toStdString();
}

// Draws the design with one QPainter: black until the first colour change,
// then the design colour.
class PainterPen : public FrameDesignPen {
public:
    // MoveTo only moves the current point. LineTo draws from it and advances it. ThreadColour
    // changes the pen for every line that follows.
    explicit PainterPen(QPainter& painter) : painter_(painter) {}
    void MoveTo(PixelPoint p) override { at_ = QPoint(p.X, p.Y); }
    void LineTo(PixelPoint p) override {
        const QPoint to(p.X, p.Y);
        painter_.drawLine(at_, to);
        at_ = to;
    }
    void ThreadColour() override {
        painter_.setPen(QPen(ThreadColorToQColor(ThreadPaletteColor(kDesignColourIndex)), 1));
    }

private:
    QPainter& painter_;
    QPoint at_;
};

QPolygon ToPolygon(const std::vector<PixelPoint>& points) {
    QPolygon polygon;
    for (const PixelPoint& p : points)
        polygon << QPoint(p.X, p.Y);
    return polygon;
}

QPolygon RectanglePath(const PixelRect& r) {
    // The five points start and end at the bottom-right corner and run up, left and down.
    // drawPolyline therefore closes the rectangle.
    return ToPolygon(
        {{r.Right, r.Bottom}, {r.Right, r.Top}, {r.Left, r.Top}, {r.Left, r.Bottom}, {r.Right, r.Bottom}});
}

QImage WhitePicture() {
    // This square white image is the starting state of the display and of the outline layer, and
    // it is the base picture when there is no design bitmap.
    QImage image(kPictureSize, kPictureSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

TFrameCheck::TFrameCheck(TFrameCheckHost& host, QWidget* owner)
    : QDialog(owner), host_(host), imgFrmChk_(WhitePicture()), ImageFrm_(WhitePicture()) {
    // Controls must exist before DisableMoveControls can reach them. FormCreate comes last and
    // sends the read request. tmFrmChk_ repeats for jogging, and tmFrameCheck_ fires once per
    // arming.
    FrameCheckCreated(host_.ReplyState());
    CreateControls();
    DisableMoveControls();
    tmFrmChk_.setTimerType(Qt::PreciseTimer);
    tmFrameCheck_.setTimerType(Qt::PreciseTimer);
    tmFrameCheck_.setSingleShot(true);
    connect(&tmFrmChk_, &QTimer::timeout, this, &TFrameCheck::tmFrmChkTimer);
    connect(&tmFrameCheck_, &QTimer::timeout, this, &TFrameCheck::tmFrameCheckTimer);
    FormCreate();
}

TFrameCheck::~TFrameCheck() = default;

TFrameCheckFactory TFrameCheck::Factory() {
    return [](TFrameCheckHost& host) -> std::unique_ptr<TFrameCheckServices> {
        // The dialog is created under the host's owner widget and handed back as the services
        // interface.
        return std::make_unique<TFrameCheck>(host, host.OwnerWidget());
    };
}

void TFrameCheck::CreateControls() {
    setObjectName("FrameCheck");
    setWindowTitle("FrameCheck");
    setFixedSize(576, 462);
    QFont font("Arial");
    font.setPixelSize(16);
    setFont(font);

    ImageDisp_ = new QLabel(this);
    ImageDisp_->setObjectName("ImageDisp");
    ImageDisp_->setFixedSize(kPictureSize, kPictureSize);
    ImageDisp_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ImageDisp_->setLineWidth(2);
    ImageDisp_->setPixmap(QPixmap::fromImage(imgFrmChk_));

    pCtrlFrm_ = new QTabWidget(this);
    pCtrlFrm_->setObjectName("pCtrlFrm");
    // Each page gets a list filled from FrameListItems, and the User page also gets the "Entry"
    // button. lists_ is indexed by the FrameList value. Each click passes its own list to
    // ListClick.
    for (const Page& page : kPages) {
        auto* holder = new QWidget(pCtrlFrm_);
        auto* layout = new QVBoxLayout(holder);
        auto* list = new QListWidget(holder);
        list->setObjectName(page.listName);
        for (const std::string& item : FrameListItems(page.list))
            list->addItem(QString::fromStdString(item));
        layout->addWidget(list);
        if (page.list == kListUser) {
            bbtnEntry_ = new QPushButton("Entry", holder);
            bbtnEntry_->setObjectName("bbtnEntry");
            layout->addWidget(bbtnEntry_);
            connect(bbtnEntry_, &QPushButton::clicked, this, &TFrameCheck::bbtnEntryClick);
        }
        lists_[static_cast<std::size_t>(page.list)] = list;
        const int index = pCtrlFrm_->addTab(holder, page.caption);
        if (page.list == kListUser)
            userPage_ = index;
        connect(list, &QListWidget::itemClicked, this, [this, which = page.list] { ListClick(which); });
    }
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(16);
    List(kListCap)->setFont(fixed);
    pCtrlFrm_->setCurrentIndex(3); // "T-Square"
    // Switching to the User tab rebuilds that list from userFrames_.
    connect(pCtrlFrm_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == userPage_)
            UserShow();
    });

    auto* group = new QGroupBox("Move Value(mm)", this);
    group->setObjectName("GroupBox1");
    // The move fields are read-only. Only jogging, centring and sending change them.
    edMovingXValue_ = new QLineEdit("0", group);
    edMovingXValue_->setObjectName("edMovingXValue");
    edMovingXValue_->setReadOnly(true);
    edMovingYValue_ = new QLineEdit("0", group);
    edMovingYValue_->setObjectName("edMovingYValue");
    edMovingYValue_->setReadOnly(true);
    btnSendMovingData_ = new QPushButton("Set", group);
    btnSendMovingData_->setObjectName("btnSendMovingData");
    auto* groupLayout = new QGridLayout(group);
    groupLayout->addWidget(new QLabel("Xaxis:", group), 0, 0);
    groupLayout->addWidget(edMovingXValue_, 0, 1);
    groupLayout->addWidget(new QLabel("Yaxis", group), 1, 0);
    groupLayout->addWidget(edMovingYValue_, 1, 1);
    groupLayout->addWidget(btnSendMovingData_, 2, 1);

    // Pressing a jog button starts the repeating timer and releasing it stops the timer, so
    // holding a button moves the outline one pixel per tick.
    auto jogButton = [this](const char* name, Qt::ArrowType arrow, const char* hint, JogDirection direction) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setArrowType(arrow);
        button->setToolTip(hint);
        connect(button, &QToolButton::pressed, this, [this, direction] { StartJog(direction); });
        connect(button, &QToolButton::released, this, &TFrameCheck::StopJog);
        return button;
    };
    moveUp_ = jogButton("moveUp", Qt::UpArrow, "View Point to up", kJogUp);
    moveRight_ = jogButton("moveRight", Qt::RightArrow, "View point to right", kJogRight);
    moveLeft_ = jogButton("moveLeft", Qt::LeftArrow, "View point to left", kJogLeft);
    moveDown_ = jogButton("moveDown", Qt::DownArrow, "View point to down", kJogDown);
    btnFrameToCeneter_ = new QPushButton("Centering", this);
    btnFrameToCeneter_->setObjectName("btnFrameToCeneter");
    btnFrameCheckClose_ = new QPushButton("Close", this);
    btnFrameCheckClose_->setObjectName("btnFrameCheckClose");

    auto* jog = new QGridLayout;
    jog->addWidget(moveUp_, 0, 1);
    jog->addWidget(moveLeft_, 1, 0);
    jog->addWidget(btnFrameToCeneter_, 1, 1);
    jog->addWidget(moveRight_, 1, 2);
    jog->addWidget(moveDown_, 2, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(pCtrlFrm_);
    right->addWidget(group);
    right->addLayout(jog);
    right->addWidget(btnFrameCheckClose_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(ImageDisp_, 0, Qt::AlignTop);
    layout->addLayout(right);

    connect(btnFrameToCeneter_, &QPushButton::clicked, this, &TFrameCheck::btnFrameToCeneterClick);
    connect(btnSendMovingData_, &QPushButton::clicked, this, &TFrameCheck::btnSendMovingDataClick);
    connect(btnFrameCheckClose_, &QPushButton::clicked, this, &QDialog::close);
}

// ---- Services ----

TUserFrameTable& TFrameCheck::NewUserFrames() {
    // Any earlier table is replaced, so a reference from an earlier call is valid only until the
    // next call.
    userFrames_ = std::make_unique<TUserFrameTable>();
    return *userFrames_;
}

void TFrameCheck::SetDesign(const DesignInfoHeader* designHeader, std::unique_ptr<QImage> designBitmap,
                            std::unique_ptr<QImage> frameBitmap, TUserFrameTable& /*userFrames*/,
                            std::uint8_t /*capFrame*/, std::uint8_t convertCap, std::uint8_t wideCap) {
    // The header is kept as a pointer that the dialog does not own. Both bitmaps become the
    // dialog's own. The cap flags are kept as bools.
    header_ = designHeader;
    designBitmap_ = std::move(designBitmap);
    outlineBitmap_ = std::move(frameBitmap);
    convertCap_ = convertCap != 0;
    wideCap_ = wideCap != 0;
}

// ---- Opening and the design ----

void TFrameCheck::FormCreate() {
    // On the serial link, the port settings are reloaded and an error box appears if the port is
    // not open. The read request is sent in either case.
    if (!host_.UsbLinkActive()) {
        host_.ReloadPortSettings();
        if (!host_.IsPortOpen())
            LinkBox.Inform(Linkmessage::_SUsedCommPort, Linkmessage::_STitleError, this);
    }
    // modelCheckPending_ makes the next expiry of the check timer act on the model held in
    // ReplyState.
    const auto request = CommandFrame::Request(CommandFrame::kClassRead, 'R', 'I', CommandFrame::kNoValue);
    host_.SendCommand(static_cast<unsigned>(request.size()), request.data());
    modelCheckPending_ = true;
}

void TFrameCheck::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFrameCheck::FormShow() {
    // Because the timer is single-shot, arming it again on each show restarts the wait.
    ArmCheckTimer(kShowCheckMs);
    LoadFrameCheckDesign(host_.FileNameOfActiveDesign());
    DrawDesign();
}

void TFrameCheck::LoadFrameCheckDesign(const std::string& path) {
    // The stitches are cleared first, so a file that cannot be read draws no design.
    stitches_.Clear();
    // The readers fill a header of their own: the open design's header is
    // only read here, never merged with its information file.
    DesignInfoHeader scratch;
    InitInfoHeader(scratch, path);
    bool read = false;
    const int type = DesignTypeOfExtension(path);
    if (type == kDesignTap) {
        // Automatic coding is detected from the file. Any coding outside the Qimra to Zsk range
        // falls back to Qimra.
        int coding = host_.GetDataFormat();
        if (coding == kTapeCodingAuto)
            coding = DetectTapeCoding(path);
        if (coding < kTapeCodingQimra || coding > kTapeCodingZsk)
            coding = kTapeCodingQimra;
        TNewQimraTape reader(stitches_);
        read = reader.ReadTape(coding, path, scratch);
    } else if (type == kDesignDst || type == kDesignDsb || type == kDesignDsz) {
        const DstFamily family = type == kDesignDst   ? DstFamily::Dst
                                 : type == kDesignDsb ? DstFamily::Dsb
                                                      : DstFamily::Dsz;
        TTajimaDST reader(stitches_);
        read = reader.Read(family, path, scratch);
    }
    // The scale and picture centre are reset only after a successful read. After a failed read,
    // the earlier values remain.
    if (read) {
        scale_.Divisor = kLoadedScaleDivisor;
        pictureCentre_ = scale_.FromScreen(kPictureCentrePixels);
    }
}

void TFrameCheck::DrawDesign() {
    imgFrmChk_.fill(Qt::white);
    const DesignInfoHeader defaults;
    // Default header values are used when there is no header. Cap conversion applies only while
    // the Cap list is chosen and convertCap_ is set.
    const FrameDesignParams params =
        FrameDesignParamsOf(header_ ? *header_ : defaults, chosen_ == kListCap && convertCap_);
    if (!IsPlainDrawing(params))
        pictureCentre_ = scale_.FromScreen(kPictureCentrePixels);
    QPainter painter(&imgFrmChk_);
    painter.setPen(QPen(Qt::black, 1));
    PainterPen pen(painter);
    designBox_ = DrawFrameCheckDesign(stitches_, params, scale_, pictureCentre_, pen);
    // The centre cross inverts what it covers.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, kCrossWidth));
    const int c = kPictureCentrePixels;
    painter.drawLine(c - kCrossHalf, c, c + kCrossHalf, c);
    painter.drawLine(c, c - kCrossHalf, c, c + kCrossHalf);
    painter.end();
    // The bitmap is recreated when it is missing (done resets it). It becomes the base that every
    // outline is composed onto.
    if (!designBitmap_)
        designBitmap_ = std::make_unique<QImage>();
    *designBitmap_ = imgFrmChk_.copy();
    ImageDisp_->setPixmap(QPixmap::fromImage(*designBitmap_));
}

// ---- Outlines ----

void TFrameCheck::ListClick(FrameList list) {
    // FormShow reloads and redraws the design and re-arms the check timer before any outline is
    // drawn. The first click only asks for the position and returns; the reply calls ListClick
    // again, and that call draws the outline.
    platform::WaitCursor cursor;
    chosen_ = list;
    FormShow();
    if (!positionKnown_) {
        positionKnown_ = true;
        RequestFramePosition();
        return;
    }
    if (list == kListCap)
        DrawCap();
    else if (list == kListUser)
        DrawUser();
    else
        DrawHoop(list);
}

void TFrameCheck::DrawHoop(FrameList list) {
    const QListWidgetItem* item = List(list)->currentItem();
    // With no selection or an unknown caption, nothing is drawn and the move controls stay as they
    // were.
    const int row = item ? FrameRowOfCaption(list, item->text().toStdString()) : -1;
    if (row < 0)
        return;
    SetMoveControls(true);
    const PixelPoint centre = OutlineCentre(scale_, pictureCentre_, position_);
    ImageFrm_.fill(Qt::white);
    QPainter painter(&ImageFrm_);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // The outline comes from the caption's row in FrameOutlineTable, centred from position_ and
    // shifted by UpperShift for the machine model.
    painter.drawPolyline(ToPolygon(HoopOutline(FrameOutlineTable[static_cast<std::size_t>(row)], centre.X,
                                               centre.Y, UpperShift(scale_, host_.ReplyState().MachineModel))));
    painter.end();
    KeepOutlineAndCompose();
}

void TFrameCheck::DrawCap() {
    QListWidget* list = List(kListCap);
    const int index = list->currentRow();
    if (index < 0)
        return;
    ImageFrm_.fill(Qt::white);
    std::string item = list->item(index)->text().toStdString();
    int height = kModelOneCapHeight;
    int rectangleHeight = kModelOneCapRectangle;
    // Model 1 takes the fixed model-one heights without asking. Other models repeat the height
    // dialog until the height is in range for the row. Cancel returns at once and disables the
    // move controls unless moveControls_ is already set.
    if (host_.ReplyState().MachineModel == 1) {
        SetMoveControls(true);
    } else {
        std::string text = CapHeightText(item);
        for (;;) {
            TdlgCapSizeInput dialog(this);
            dialog.BindHeightText(&text);
            if (platform::ExecModal(dialog) != TdlgCapSizeInput::kResultOk) {
                if (!moveControls_)
                    DisableMoveControls();
                return;
            }
            height = LeadingNumber(text);
            rectangleHeight = CapRectangleHeight(height);
            // The move controls are enabled before the range check, so they stay enabled while the
            // dialog is asked again.
            SetMoveControls(true);
            if (CapHeightInRange(index, height))
                break;
            platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SDataOutOfRange), ApplicationTitle(),
                                     platform::BoxIcon::None, platform::BoxButtons::Ok, this);
        }
        // The list may have been limited while the dialog was shown.
        QListWidgetItem* current = list->item(index);
        // The item can be gone if the check timer limited the lists during the modal dialog.
        if (!current)
            return;
        // The list item is rewritten to carry the entered height.
        item = CapItemWithHeight(item, text);
        current->setText(QString::fromStdString(item));
    }
    // btnFrameToCeneterClick also uses capOffset_ while the Cap list is chosen.
    capOffset_ = CapOffsetOfHeight(height);
    const int row = FrameRowOfCaption(kListCap, item);
    // The width is column 0 of the caption's outline row. An unknown caption gives a width of 0.
    const int width = row >= 0 ? FrameOutlineTable[static_cast<std::size_t>(row)][0] : 0;
    const PixelPoint centre = OutlineCentre(scale_, pictureCentre_, position_, capOffset_);
    QPainter painter(&ImageFrm_);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(RectanglePath(CapOutline(centre.X, centre.Y, width, height, rectangleHeight)));
    painter.end();
    KeepOutlineAndCompose();
    list->setCurrentRow(index);
}

void TFrameCheck::UserShow() {
    QListWidget* list = List(kListUser);
    // One item is shown per record. Without a table, the list stays empty.
    list->clear();
    if (!userFrames_)
        return;
    for (int i = 0; i < static_cast<int>(kUserFrameCount); ++i)
        list->addItem(QString::fromStdString(UserFrameItem(UserFrameAt(*userFrames_, i))));
}

void TFrameCheck::DrawUser() {
    const int index = List(kListUser)->currentRow();
    if (index < 0 || !userFrames_)
        return;
    const UserFrame frame = UserFrameAt(*userFrames_, index);
    // The move controls follow UserFrameMovable for this record.
    SetMoveControls(UserFrameMovable(frame));
    const PixelPoint centre = OutlineCentre(scale_, pictureCentre_, position_);
    const UserFrameOutline shape = UserFrameShape(frame, centre.X, centre.Y, scale_, host_.ReplyState().MachineModel);
    ImageFrm_.fill(Qt::white);
    QPainter painter(&ImageFrm_);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    const PixelRect& b = shape.Box;
    const QRect box(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
    switch (shape.Shape) {
    case UserFrameOutline::Circle:
        painter.drawEllipse(box);
        break;
    case UserFrameOutline::SplitCircle: {
        const PixelRect& u = shape.Upper;
        // Upper half: from the right end over the top to the left end.
        painter.drawArc(QRect(u.Left, u.Top, u.Right - u.Left, u.Bottom - u.Top), 0, 180 * 16);
        // Lower half: from the left end under the bottom to the right end,
        // both ends on the line where the upper half ends.
        const double radius = (b.Bottom - b.Top) / 2.0;
        const double below = shape.SplitY - (b.Top + b.Bottom) / 2.0;
        // The lift is the angle below the horizontal at which the split line meets the circle. For
        // a radius of 50 with SplitY 25 below the centre, the lift is 30 degrees, the start is 210
        // * 16 = 3360 and the span is 120 * 16 = 1920. Both ends then lie 25 px below the centre.
        // The clamp keeps asin defined for a SplitY outside the box. A radius of 0 gives the plain
        // lower half.
        const double lift =
            radius > 0 ? std::asin(std::clamp(below / radius, -1.0, 1.0)) * 180.0 / std::numbers::pi : 0.0;
        const int start = static_cast<int>(std::lround((180.0 + lift) * 16));
        const int span = static_cast<int>(std::lround((180.0 - 2 * lift) * 16));
        painter.drawArc(box, start, span);
        break;
    }
    case UserFrameOutline::Rectangle:
        painter.drawPolyline(RectanglePath(b));
        break;
    case UserFrameOutline::None:
        break;
    }
    painter.end();
    KeepOutlineAndCompose();
}

void TFrameCheck::bbtnEntryClick() {
    // This needs a selected row and a table. moveControls_ follows the result, so Cancel clears
    // it. On Ok, the list is rebuilt, the row is reselected and the outline is redrawn through
    // ListClick.
    QListWidget* list = List(kListUser);
    const int index = list->currentRow();
    if (index < 0 || !userFrames_)
        return;
    TfrmCustom dialog(this);
    dialog.BindUserFrames(index, userFrames_.get());
    const int result = platform::ExecModal(dialog);
    moveControls_ = result == TfrmCustom::kResultOk;
    if (result != TfrmCustom::kResultOk)
        return;
    UserShow();
    list->setCurrentRow(index);
    ListClick(kListUser);
}

void TFrameCheck::KeepOutlineAndCompose() {
    // The new outline is kept in outlineBitmap_ and redrawn at the current outlineOffset_, so a
    // redrawn outline keeps the jog. The AND mode leaves the design wherever the layer is white
    // and darkens it along the outline.
    if (!outlineBitmap_)
        outlineBitmap_ = std::make_unique<QImage>();
    *outlineBitmap_ = ImageFrm_.copy();
    ImageFrm_.fill(Qt::white);
    {
        QPainter painter(&ImageFrm_);
        painter.drawImage(outlineOffset_.X, outlineOffset_.Y, *outlineBitmap_);
    }
    QImage shown = designBitmap_ ? designBitmap_->copy() : WhitePicture();
    QPainter painter(&shown);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(0, 0, ImageFrm_);
    painter.end();
    ImageDisp_->setPixmap(QPixmap::fromImage(shown));
}

// The outline bitmap at OutlineOffset over the design (jog and centring).
void TFrameCheck::ComposeAtOffset() {
    // imgFrmChk_ serves only as scratch here, because DrawDesign has already copied the design
    // into designBitmap_.
    imgFrmChk_.fill(Qt::white);
    if (outlineBitmap_) {
        QPainter painter(&imgFrmChk_);
        painter.drawImage(outlineOffset_.X, outlineOffset_.Y, *outlineBitmap_);
    }
    QImage shown = designBitmap_ ? designBitmap_->copy() : WhitePicture();
    QPainter painter(&shown);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(0, 0, imgFrmChk_);
    painter.end();
    ImageDisp_->setPixmap(QPixmap::fromImage(shown));
}

void TFrameCheck::LimitFrameLists() {
    // Every list is enabled. T-Square and Cap are cut to one item each, the Cap item chosen by
    // wideCap_. The R lists are hidden while their tabs stay.
    for (QListWidget* list : lists_)
        list->setEnabled(true);
    List(kListTSquare)->clear();
    List(kListTSquare)->addItem(kLimitedTSquareItem);
    List(kListCap)->clear();
    List(kListCap)->addItem(QString::fromStdString(LimitedCapItem(wideCap_)));
    List(kListRRound)->hide();
    List(kListRSquare)->hide();
}

// ---- Machine commands ----

void TFrameCheck::ArmCheckTimer(int programMs) {
    // The interval goes through platform::ScaledInterval. Starting the single-shot timer again
    // replaces any wait still running.
    tmFrameCheck_.start(platform::ScaledInterval(programMs));
}

bool TFrameCheck::RefusedByPoll() {
    // The result is false only when the machine answered with a state other than busy or no
    // answer. MachineGone returns true without a box or close, because the dialog is already gone.
    // Every other case shows its box and closes.
    const ProbeOutcome outcome = host_.ProbeMachine();
    switch (outcome) {
    case ProbeOutcome::MachineGone:
        return true; // the window went with its machine
    case ProbeOutcome::Asked: {
        const int state = host_.MachineState();
        if (state != kStateBusy && state != kStateNoAnswer)
            return false;
        LinkBox.Inform(Linkmessage::_SMachineBusy, Linkmessage::_STitleInformation, this);
        break;
    }
    case ProbeOutcome::Interrupted:
        LinkBox.Inform(Linkmessage::_STimeOut, Linkmessage::_STitleInformation, this);
        break;
    case ProbeOutcome::UsbNotReady:
        LinkBox.Inform(Linkmessage::_SUSBnotReady, Linkmessage::_STitleInformation, this);
        break;
    }
    close();
    return true;
}

void TFrameCheck::RequestFramePosition() {
    if (RefusedByPoll())
        return;
    const auto request = CommandFrame::Request(CommandFrame::kClassRead, 'R', 'F', 'P');
    host_.SendCommand(static_cast<unsigned>(request.size()), request.data());
    // replyWait_ makes the check timer test ReplyReceived for the position reply.
    replyWait_ = true;
    ArmCheckTimer(kPositionCheckMs);
}

void TFrameCheck::OnFramePositionReply(const TReplyFrame& frame) {
    platform::WaitCursor cursor;
    // The two corners are read as signed 16-bit values at bytes 10, 13, 16 and 19.
    position_ = {frame.S16(kX1At), frame.S16(kY1At), frame.S16(kX2At), frame.S16(kY2At)};
    // positionKnown_ is already set at this point, so this call draws the outline for the chosen
    // list.
    ListClick(chosen_);
    platform::SleepMs(kPositionReplyPauseMs);
    if (moveControls_)
        EnableMoveControls();
    // Setting ReplyReceived tells the check timer that the position came.
    host_.ReplyState().Flags.ReplyReceived = 1;
    btnFrameCheckClose_->setEnabled(true);
}

void TFrameCheck::OnCapModeReply(const TReplyFrame& frame) {
    // The reply is ignored when its cap frame byte is 0, or when the wide and convert flags match
    // those passed to SetDesign. On a mismatch, the USB link stops and the operator is told to
    // reconnect.
    if (frame.Byte(kCapFrameAt) == 0)
        return;
    const bool wide = frame.Byte(kWideCapAt) != 0;
    const bool convert = frame.Byte(kConvertCapAt) != 0;
    if (wide == wideCap_ && convert == convertCap_)
        return;
    host_.StopUsbLink();
    LinkBox.Inform(Linkmessage::_SReTurnOnMachineLink, Linkmessage::_STitleInformation, this);
}

void TFrameCheck::StartJog(JogDirection direction) {
    jog_ = direction;
    tmFrmChk_.start(platform::ScaledInterval(kJogMs));
}

void TFrameCheck::StopJog() {
    tmFrmChk_.stop();
    jog_ = kJogNone;
}

void TFrameCheck::tmFrmChkTimer() {
    // Each tick moves the outline one pixel. Screen Y grows downward, so the Y move value takes
    // the opposite sign to the screen offset. The horizontal value takes the same sign.
    switch (jog_) {
    case kJogRight:
        ++outlineOffset_.X;
        moveValue_.X = scale_.FromScreen(outlineOffset_.X);
        break;
    case kJogLeft:
        --outlineOffset_.X;
        moveValue_.X = scale_.FromScreen(outlineOffset_.X);
        break;
    case kJogUp:
        --outlineOffset_.Y;
        moveValue_.Y = -scale_.FromScreen(outlineOffset_.Y);
        break;
    case kJogDown:
        ++outlineOffset_.Y;
        moveValue_.Y = -scale_.FromScreen(outlineOffset_.Y);
        break;
    case kJogNone:
        return;
    }
    ComposeAtOffset();
    ShowMoveValues();
}

void TFrameCheck::ShowMoveValues() {
    edMovingXValue_->setText(QString::fromStdString(FormatTenths(moveValue_.X)));
    edMovingYValue_->setText(QString::fromStdString(FormatTenths(moveValue_.Y)));
}

void TFrameCheck::btnFrameToCeneterClick() {
    // The centre is in machine units and includes capOffset_ only for the Cap list. CentreOnDesign
    // gives the move, and ToScreen turns it into the pixel offset.
    const PixelPoint centre =
        OutlineCentreUnits(pictureCentre_, position_, chosen_ == kListCap ? capOffset_ : 0);
    const CentringMove move = CentreOnDesign(designBox_, centre);
    moveValue_ = {move.MoveX, -move.ScreenY};
    outlineOffset_ = {scale_.ToScreen(move.MoveX), scale_.ToScreen(move.ScreenY)};
    ComposeAtOffset();
    ShowMoveValues();
}

void TFrameCheck::btnSendMovingDataClick() {
    // Both values are negated before the move frame is built.
    moveValue_ = {-moveValue_.X, -moveValue_.Y};
    if (RefusedByPoll())
        return;
    LinkBox.Inform(Linkmessage::_SAtentionMove, Linkmessage::_STitleInformation, this);
    const std::vector<std::uint8_t> frame = FrameMoveCommand(moveValue_.X, moveValue_.Y);
    const int result = host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
    // The offsets and fields return to zero whatever the send result was.
    outlineOffset_ = {};
    moveValue_ = {};
    edMovingXValue_->setText("0");
    edMovingYValue_->setText("0");
    if (result == kSendInterrupted || result == kSendUsbNotReady) {
        // The frame did not move: the design is not sent after it.
        LinkBox.Inform(result == kSendInterrupted ? Linkmessage::_STimeOut : Linkmessage::_SUSBnotReady,
                       Linkmessage::_STitleInformation, this);
        return;
    }
    // These two flags make the next check expiry close the dialog and have the host send the
    // pattern.
    moveSent_ = true;
    replyWait_ = true;
    ArmCheckTimer(kMoveCheckMs);
}

void TFrameCheck::tmFrameCheckTimer() {
    tmFrameCheck_.stop();
    // The order matters: model 3 closes first, then a sent move closes and sends, then the pending
    // model check, and last the missing-position report.
    if (host_.ReplyState().MachineModel == 3) {
        LinkBox.Inform(Linkmessage::_SUseMachineFrameCheck, Linkmessage::_STitleInformation, this);
        close();
        return;
    }
    bool positionMissing = false;
    if (replyWait_) {
        replyWait_ = false;
        if (moveSent_) {
            LinkBox.Inform(Linkmessage::_SPatDataSend, Linkmessage::_STitleInformation, this);
            moveSent_ = false;
            // The window closes first; the host sends the design once it has gone.
            close();
            host_.PatternSendClick();
            return;
        }
        positionMissing = host_.ReplyState().Flags.ReplyReceived == 0;
    }
    if (modelCheckPending_) {
        modelCheckPending_ = false;
        const int model = host_.ReplyState().MachineModel;
        // Only models 1 and 2 keep the dialog open. Any other model closes it with an error.
        if (model == 1 || model == 2) {
            LimitFrameLists();
        } else {
            LinkBox.Inform(Linkmessage::_SNotGetDataTryAgain, Linkmessage::_STitleError, this);
            close();
            return;
        }
    }
    // No frame position came for the request: say so; the window stays.
    if (positionMissing)
        LinkBox.Inform(Linkmessage::_SNotGetDataTryAgain, Linkmessage::_STitleError, this);
}

void TFrameCheck::SetMoveControls(bool on) {
    moveControls_ = on;
    if (on)
        EnableMoveControls();
    else
        DisableMoveControls();
}

void TFrameCheck::EnableMoveControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{moveUp_, moveRight_, moveLeft_, moveDown_,
                                                      btnFrameToCeneter_, btnSendMovingData_})
        w->setEnabled(true);
}

void TFrameCheck::DisableMoveControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{moveUp_, moveRight_, moveLeft_, moveDown_,
                                                      btnFrameToCeneter_, btnSendMovingData_})
        w->setEnabled(false);
}

void TFrameCheck::done(int result) {
    // A model query that got no answer must not take the next machine
    // information reply (the console's) away from its window.
    if (host_.ReplyState().ModelQueryMark == kModelQueryPending)
        host_.ReplyState().ModelQueryMark = 0;
    tmFrmChk_.stop();
    tmFrameCheck_.stop();
    jog_ = kJogNone;
    designBitmap_.reset();
    outlineBitmap_.reset();
    QDialog::done(result);
}
