/*
 * Builds the information window of one library file and fills it in two reads that run apart from
 * the window's thread through WaitForCommand. ShowFile looks at the file first (whether it exists,
 * folder or file, size, last write, read-only mark), then calls DrawDesignPreview, which reads the
 * design with the current type and tape coding and paints its strokes and its start and end marks
 * into picture_. The preview box only copies picture_ when it paints, so a read that fails leaves
 * the last picture and measures on screen. Choosing a data format stores the coding and draws
 * again from the path_ and designType_ that ShowFile set.
 */
#include "library/FileInfoForm.h"

#include "lan-core/LibraryDesign.h"
#include "lan-core/LibraryFiles.h"
#include "library/FileWork.h"
#include "messages/Lanmessage.h"
#include "platform/Dialogs.h"
#include "widgets/PreviewPainting.h"
#include "widgets/StorageProbe.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <cstdlib>
#include <memory>
#include <optional>

namespace library {

namespace fs = std::filesystem;

// Works on the magnitude so the sign is written once and the digits stay positive: -5 gives
// magnitude 5, "-" + "0", then the remainder 5 adds ".5", so "-0.5"; 120 gives "12", since a zero
// tenth is dropped.
std::string TenthsText(int tenths) {
    const int magnitude = std::abs(tenths);
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10);
    if (magnitude % 10)
        text += "." + std::to_string(magnitude % 10);
    return text;
}

namespace {
// Paints white, then the form's picture at the top left; the box and the picture are both kBoxSize
// square, and the white fill covers the box while no preview has been drawn yet.
class TPreviewBox : public QWidget {
public:
    explicit TPreviewBox(TfrmFileInfo& form) : QWidget(&form), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(0, 0, form_.Picture());
    }

private:
    // The form is the box's parent, so the box is destroyed with the form.
    TfrmFileInfo& form_;
};

// What the window shows of a file, read apart from the window: a folder on a
// share may stop answering.
struct TFileFacts {
    // False when the step refused the path, that is, the folder did not answer; every other field
    // then keeps its default.
    bool answered = false;
    // Set when the status call failed; exists is then false and ShowFile shows this error's
    // message.
    std::error_code error; // the file could not be looked at
    bool exists = false;
    bool isFolder = false;
    // Zero for a folder.
    std::uintmax_t size = 0;
    QDateTime modified;
    bool readOnly = false;
};
// The stitches are held by pointer so that a null one tells a read refused by its folder apart
// from a design that read to no stitches.
struct TDesignRead {
    std::unique_ptr<StitchList> stitches = std::make_unique<StitchList>();
};

// Runs on the work's thread: the step announces the path first, and only when it lets the path
// through is the storage probed and the design read into the fresh list. settings comes by value,
// so setting its Storage leaves the caller's copy alone; the header the read fills is not used
// here.
TDesignRead ReadDesign(const fs::path& path, int type, int coding, DesignReadSettings settings,
                       const TFileStep& step) {
    TDesignRead read;
    if (!step(path)) {
        read.stitches.reset(); // not read: its folder does not answer
        return read;
    }
    // Probed for this very path, so the read takes the facts of the drive the design lies on,
    // which may be the share that stopped answering.
    settings.Storage = ProbeStorageFacts(path);
    DesignInfoHeader header;
    ReadLibraryDesign(path, type, coding, settings, *read.stitches, header);
    return read;
}

// The parent owns the edit, as with every control of the window; frame chooses between an entry
// field's look and a plain value's.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name, const QRect& at, bool frame) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFrame(frame);
    edit->setGeometry(at);
    return edit;
}
} // namespace

// The host is held by reference and must outlive the window, since each preview asks it for the
// reader settings.
TfrmFileInfo::TfrmFileInfo(TLibraryHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    CreateForm();
}

void TfrmFileInfo::CreateForm() {
    setObjectName("frmFileInfo");
    setWindowTitle("Information");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Every control below sits at a fixed pixel position in this fixed size, so moving one means
    // checking its neighbours' rectangles.
    setFixedSize(392, 355);
    QFont font("Arial");
    font.setPixelSize(12);
    setFont(font);

    IconImage = new QLabel(this);
    IconImage->setObjectName("IconImage");
    IconImage->setGeometry(12, 10, 32, 32);
    edFileName = ReadOnlyEdit(this, "edFileName", {56, 14, 324, 22}, true);
    // The name is optional: caption labels are never looked up by name.
    auto label = [this](const QString& text, const QRect& at, const char* name = nullptr) {
        auto* l = new QLabel(text, this);
        if (name)
            l->setObjectName(name);
        l->setGeometry(at);
        return l;
    };
    label("Type:", {12, 50, 60, 18});
    edType = ReadOnlyEdit(this, "edType", {76, 50, 120, 18}, false);
    lblSize = label("Size:", {12, 72, 60, 18}, "lblSize");
    edSize = ReadOnlyEdit(this, "edSize", {76, 72, 80, 18}, false);
    edSize->setAlignment(Qt::AlignRight);
    label("bytes", {160, 72, 40, 18});

    // Each row pairs a caption with the member that receives its value label, so the loop fills
    // all eight value members, each showing "0" until a preview is drawn.
    const struct {
        const char* caption;
        const char* name;
        QLabel** value;
    } rows[] = {{"Stitches:", "lblStitchesValue", &lblStitchesValue}, {"Change", "lblChangeValue", &lblChangeValue},
                {"Width:", "lblWidthValue", &lblWidthValue},          {"Height:", "lblHeightValue", &lblHeightValue},
                {"+X:", "lblPXValue", &lblPXValue},                   {"-X:", "lblMXValue", &lblMXValue},
                {"+Y:", "lblPYValue", &lblPYValue},                   {"-Y:", "lblMYValue", &lblMYValue}};
    // Rows lie 22 pixels apart from 98, so the eighth starts at 98 + 7 × 22 = 252 and ends at 270,
    // above the format group at 278.
    int top = 98;
    for (const auto& row : rows) {
        label(row.caption, {12, top, 60, 18});
        *row.value = label("0", {76, top, 120, 18}, row.name);
        top += 22;
    }

    PaintBox1 = new TPreviewBox(*this);
    PaintBox1->setObjectName("PaintBox1");
    PaintBox1->setGeometry(224, 50, kBoxSize, kBoxSize);

    auto* group = new QGroupBox("Data format", this);
    group->setObjectName("rgpDataFormat");
    group->setGeometry(12, 278, 250, 44);
    // The ids 0 to 3 follow the captions' order, Auto to Zsk, and the clicked id is passed on as
    // the tape coding, so this order fixes which coding each button means.
    rgpDataFormat = new QButtonGroup(this);
    int x = 8;
    int id = 0;
    // The buttons start at x 8, 68, 128 and 188; the last ends at 246, inside the 250-wide group.
    for (const char* caption : {"Auto", "Qimra", "Brd", "Zsk"}) {
        auto* button = new QRadioButton(caption, group);
        button->setObjectName(QString("rgpDataFormat%1").arg(caption));
        button->setGeometry(x, 18, 58, 20);
        rgpDataFormat->addButton(button, id++);
        x += 60;
    }
    // Auto (id 0) matches tapeCoding_'s starting value of 0, so the checked button and the first
    // preview agree; setChecked emits no idClicked, so nothing is drawn here.
    rgpDataFormat->button(0)->setChecked(true);
    connect(rgpDataFormat, &QButtonGroup::idClicked, this, &TfrmFileInfo::rgpDataFormatClick);

    cbReadOnly = new QCheckBox("Read only", this);
    cbReadOnly->setObjectName("cbReadOnly");
    cbReadOnly->setEnabled(false);
    // Shown, not changed here: its text stays legible.
    QPalette legible = cbReadOnly->palette();
    legible.setColor(QPalette::Disabled, QPalette::WindowText, Qt::black);
    legible.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
    cbReadOnly->setPalette(legible);
    cbReadOnly->setGeometry(224, 212, 150, 20);
    label("Last write", {224, 236, 150, 18});
    edWriteDate = ReadOnlyEdit(this, "edWriteDate", {224, 254, 160, 18}, false);
    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(300, 292, 80, 28);
    btnOk->setDefault(true);
    // OK closes the window through accept.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

// For "A.DSB" the extension ".DSB" meets the third entry's upper form, giving kind "DSB" and type
// 3; ".Dsb" or no extension meets no entry and gets kind "File" and type 1. kind is written only
// when given, so a caller may ask for the type alone.
int TfrmFileInfo::InfoDesignType(const fs::path& path, QString* kind) {
    const std::string extension = path.extension().string();
    const struct {
        const char* lower;
        const char* upper;
        const char* kind;
        int type;
    } kTypes[] = {{".tap", ".TAP", "QIMRA", 1}, {".dst", ".DST", "DST", 2}, {".dsb", ".DSB", "DSB", 3},
                  {".dsz", ".DSZ", "DSZ", 4}};
    for (const auto& t : kTypes)
        if (extension == t.lower || extension == t.upper) {
            if (kind)
                *kind = t.kind;
            return t.type;
        }
    if (kind)
        *kind = "File";
    return 1;
}

// Who the operator's wait is for: the window once shown, else the library
// that opens it (which owns it).
QWidget* TfrmFileInfo::WaitOwner() {
    // A window without a parent waits on itself even before it is shown.
    return isVisible() || !parentWidget() ? this : parentWidget();
}

// Looks at the file on the work's thread, fills the fields on the window's thread from the facts
// it returns, and ends with the preview, whose result it returns. path_ and designType_ change
// only once the file is known to exist, so a failed call leaves the previous file in place.
bool TfrmFileInfo::ShowFile(const fs::path& path) {
    const platform::TFileWaited<TFileFacts> waited =
        WaitForCommand<TFileFacts>(WaitOwner(), path.parent_path(), [path](const TFileStep& step) {
        TFileFacts facts;
        if (!step(path))
            return facts;
        facts.answered = true;
        // The error_code overload does not throw; either an error or a missing file leaves exists
        // false.
        const fs::file_status status = fs::status(path, facts.error);
        facts.exists = !facts.error && fs::exists(status);
        if (!facts.exists)
            return facts;
        facts.isFolder = fs::is_directory(status);
        const QFileInfo info(QString::fromStdString(path.string()));
        // Size and date come through Qt; a folder's size is set to 0 whatever Qt reports.
        facts.size = facts.isFolder ? 0 : static_cast<std::uintmax_t>(info.size());
        facts.modified = info.lastModified();
        // FileAttributes sets this mark when the owner has no write permission.
        facts.readOnly = FileAttributes(path) & kAttrReadOnly;
        return facts;
    });
    // Given up (Cancel, the program's end) or gone: nothing to tell.
    if (waited.end == platform::FileWaitEnd::Cancelled || waited.end == platform::FileWaitEnd::OwnerGone)
        return false;
    const std::optional<TFileFacts>& facts = waited.answer;
    // No answer at all, or the step refused the path: both mean the folder did not answer.
    if (!facts || !facts->answered) {
        ShowNotAnswering(path.parent_path(), parentWidget());
        return false;
    }
    if (!facts->exists) {
        // A failed status shows its own message; a file simply missing, with no error, shows the
        // system's text for no such file.
        platform::ShowMessageBox(facts->error ? facts->error.message()
                                              : std::make_error_code(std::errc::no_such_file_or_directory).message(),
                                 Lanmessage::LoadStr(Lanmessage::_STitleError), platform::BoxIcon::Stop,
                                 platform::BoxButtons::Ok, parentWidget());
        return false;
    }
    path_ = path;
    // The picture of its kind: asking the system for the file's own would look at the file again.
    QIcon icon = QFileIconProvider().icon(facts->isFolder ? QAbstractFileIconProvider::Folder
                                                          : QAbstractFileIconProvider::File);
    if (icon.isNull())
        icon = style()->standardIcon(facts->isFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    IconImage->setPixmap(icon.pixmap(32, 32));
    edFileName->setText(QString::fromStdString(path.filename().string()));
    cbReadOnly->setChecked(facts->readOnly);
    // A folder gets type 1 and no size; its preview is still attempted below.
    if (facts->isFolder) {
        edType->setText("Folder");
        lblSize->hide();
        edSize->clear();
        designType_ = 1;
    } else {
        QString kind;
        designType_ = InfoDesignType(path, &kind);
        edType->setText(kind);
        lblSize->show();
        edSize->setText(QString::number(facts->size));
    }
    // Written in the operator's locale, in its short form.
    edWriteDate->setText(QLocale().toString(facts->modified, QLocale::ShortFormat));
    return DrawDesignPreview();
}

// Reads on the work's thread with the current path, type and coding, lays the stitches out in a
// kPreviewSize square and paints them into a fresh kBoxSize image. On Cancel, a gone owner or no
// answer it returns before touching the picture or the labels, so the previous ones stay.
bool TfrmFileInfo::DrawDesignPreview() {
    // The design's drive is asked in the read: it may be the share that does not answer.
    const DesignReadSettings settings = host_.ReadSettings({});
    const platform::TFileWaited<TDesignRead> waited = WaitForCommand<TDesignRead>(
        WaitOwner(), path_.parent_path(),
        [path = path_, type = designType_, coding = tapeCoding_, settings](const TFileStep& step) {
            return ReadDesign(path, type, coding, settings, step);
        });
    if (waited.end == platform::FileWaitEnd::Cancelled || waited.end == platform::FileWaitEnd::OwnerGone)
        return false;
    const std::optional<TDesignRead>& read = waited.answer;
    if (!read || !read->stitches) {
        // Told on this window once it is shown, else on its parent.
        ShowNotAnswering(path_.parent_path(), isVisible() ? this : parentWidget());
        return false;
    }
    const StitchList& stitches = *read->stitches;
    const preview::TPreviewLayout layout = preview::LayOutPreview(stitches, kPreviewSize, kPreviewSize);
    FileOpenRules::PreviewPoint end;
    const auto strokes = preview::PreviewStrokes(stitches, layout, &end);
    picture_ = QImage(kBoxSize, kBoxSize, QImage::Format_RGB32);
    picture_.fill(Qt::white);
    {
        QPainter painter(&picture_);
        PaintPreviewStrokes(painter, strokes);
        // The start as a cross, the end as a square, both inverting what lies under them.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // The start is scaled by the layout's zoom here, while end comes from PreviewStrokes
        // already in the image's coordinates.
        const int sx = static_cast<int>(FileOpenRules::ZoomScale(layout.start.x, layout.zoom));
        const int sy = static_cast<int>(FileOpenRules::ZoomScale(layout.start.y, layout.zoom));
        painter.setPen(QPen(QColor(255, 255, 0), 2));
        // The cross reaches 20 pixels each way from the start; the square below is 12 pixels
        // across around the end.
        painter.drawLine(sx - 20, sy, sx + 20, sy);
        painter.drawLine(sx, sy - 20, sx, sy + 20);
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.drawRect(QRect(QPoint(static_cast<int>(end.x) - 6, static_cast<int>(end.y) - 6),
                               QPoint(static_cast<int>(end.x) + 6, static_cast<int>(end.y) + 6)));
    }
    // Lengths are in tenths, so a width of 1234 shows as "123.4"; the +X and -X rows take the
    // largest and smallest X, and likewise for Y.
    const auto& stats = layout.stats;
    lblStitchesValue->setText(QString::number(stats.stitches));
    lblChangeValue->setText(QString::number(stats.colors));
    lblHeightValue->setText(QString::fromStdString(TenthsText(stats.height)));
    lblWidthValue->setText(QString::fromStdString(TenthsText(stats.width)));
    lblPXValue->setText(QString::fromStdString(TenthsText(stats.maxX)));
    lblMXValue->setText(QString::fromStdString(TenthsText(stats.minX)));
    lblPYValue->setText(QString::fromStdString(TenthsText(stats.maxY)));
    lblMYValue->setText(QString::fromStdString(TenthsText(stats.minY)));
    // Without it the box keeps showing the old picture until something else repaints it.
    PaintBox1->update();
    return true;
}

void TfrmFileInfo::rgpDataFormatClick(int coding) {
    // Kept even when the redraw below fails, so the next redraw uses it.
    tapeCoding_ = coding;
    // A folder that does not answer now keeps the picture drawn before.
    DrawDesignPreview();
}

} // namespace library
