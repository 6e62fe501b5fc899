#include "widgets/FileOpenForm.h"

#include "design/DesignPlace.h"
#include "design/NewQimraTape.h"
#include "widgets/OpenDialogSettings.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "design/ThreadPalette.h"
#include "widgets/PreviewPainting.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "platform/WaitCursor.h"
#include "widgets/StorageProbe.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace FileOpenRules;

namespace {

constexpr int kPreviewBoxWidth = 243;
constexpr int kPreviewBoxHeight = 241;
constexpr int kDataFormatItems = 4;
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kReadyRole = Qt::UserRole + 2;
constexpr std::size_t kFolderIndent = 2;

// The design type chosen last; it outlives each dialog.
int g_lastDesignType = kTypeTap;

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// Paths ride in the lists' items as their bytes, so that a name that is not
// valid UTF-8 still leads to its file.
QVariant PathData(const fs::path& path) {
    return QByteArray::fromStdString(path.native());
}
fs::path PathOf(const QVariant& data) {
    return fs::path(data.toByteArray().toStdString());
}

// True when folder lies at or below base (both absolute and normal).
bool IsAtOrBelow(const fs::path& folder, const fs::path& base) {
    auto f = folder.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f) {
        if (b->empty())
            continue; // a trailing separator
        if (f == folder.end() || *f != *b)
            return false;
    }
    return true;
}

fs::path Normal(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    fs::path normal = absolute.lexically_normal();
    if (normal.has_filename() || normal == normal.root_path())
        return normal;
    return normal.parent_path(); // drop a trailing separator
}

// What a folder holds, for the two lists: its subfolders (hidden ones left
// out) and its files (those of a design's placement left out), each by name
// in order.
struct TFolderContents {
    bool isFolder = false;
    bool listed = false; // its names could be read
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

// A folder on a share may stop answering; it is read on a file call that is
// waited for while it makes progress, half a second at most once it makes
// none (platform/FileCall.h). Nothing when the folder or its volume did not
// answer in time.
std::optional<TFolderContents> ReadFolder(const fs::path& folder) {
    struct TRead {
        bool answered = false;
        TFolderContents contents;
    };
    std::optional<TRead> read = platform::AnswerInTime<TRead>([folder](platform::TFileCall& call, TRead& answer) {
        if (!call.Touch(folder))
            return;
        TFolderContents& contents = answer.contents;
        std::error_code error;
        contents.isFolder = fs::is_directory(folder, error);
        // A design's placement cut short there is undone or finished first.
        if (contents.isFolder)
            RecoverPlacements(folder);
        fs::directory_iterator it;
        if (contents.isFolder)
            it = fs::directory_iterator(folder, error);
        contents.listed = contents.isFolder && !error;
        call.Untouch();
        for (const fs::directory_iterator end; !error && it != end;) {
            // Each name is asked apart from the folder: a share mounted here
            // that does not answer holds only its own call.
            const std::string name = it->path().filename().string();
            const bool shown = !name.empty() && name[0] != '.';
            if (!call.Touch(it->path())) {
                if (shown)
                    contents.folders.push_back(name); // a mount point: a folder that is not ready
            } else {
                std::error_code typeError;
                if (it->is_directory(typeError)) {
                    if (shown)
                        contents.folders.push_back(name);
                } else if (it->is_regular_file(typeError) && !IsPlacementFile(name)) {
                    contents.files.push_back(name);
                }
                call.Untouch();
            }
            if (!call.Touch(folder))
                return;
            it.increment(error);
            call.Untouch();
        }
        std::sort(contents.folders.begin(), contents.folders.end());
        std::sort(contents.files.begin(), contents.files.end());
        answer.answered = true;
    });
    if (!read || !read->answered)
        return std::nullopt;
    return std::move(read->contents);
}

// A design read for the preview, with what the read needs taken as values.
struct TPreviewRead {
    bool read = false;
    std::unique_ptr<StitchList> stitches = std::make_unique<StitchList>();
    std::unique_ptr<DesignInfoHeader> header = std::make_unique<DesignInfoHeader>();
};
struct TPreviewSource {
    fs::path path;
    fs::path codingFile; // the file whose coding "Auto" takes
    int designType = kTypeTap;
    int dataFormat = 0;
    DesignReadSettings settings;
};

// Reads the design on a file call that may not answer: a read that moves
// (the reader working through what comes) is waited for however long the
// design takes; nothing when the file made no progress for half a second.
std::optional<TPreviewRead> ReadPreview(const TPreviewSource& source) {
    return platform::AnswerInTime<TPreviewRead>([source](platform::TFileCall& call, TPreviewRead& answer) {
        if (!call.Touch(source.path))
            return;
        try {
            InitInfoHeader(*answer.header, source.path);
            switch (source.designType) {
            case kTypeDst:
            case kTypeDsb:
            case kTypeDsz: {
                const DstFamily family = source.designType == kTypeDst   ? DstFamily::Dst
                                         : source.designType == kTypeDsb ? DstFamily::Dsb
                                                                         : DstFamily::Dsz;
                TTajimaDST reader(*answer.stitches, source.settings);
                answer.read = reader.Read(family, source.path, *answer.header);
                break;
            }
            default: {
                int coding = source.dataFormat;
                if (coding == kTapeCodingAuto)
                    coding = DetectTapeCodingOfFile(source.codingFile);
                TNewQimraTape reader(*answer.stitches, source.settings);
                answer.read = reader.ReadTape(coding, source.path, *answer.header);
                break;
            }
            }
        } catch (const std::exception&) {
            answer.read = false; // no preview of a file the readers could not take
        }
        call.Untouch();
    });
}

// The preview box: paints through the dialog's handler.
class PreviewBox : public QWidget {
public:
    explicit PreviewBox(TfrmFileOpen* dialog) : QWidget(dialog), dialog_(dialog) {
        setFixedSize(kPreviewBoxWidth, kPreviewBoxHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override { dialog_->pbxPreviewPaint(*this); }

private:
    TfrmFileOpen* dialog_;
};

} // namespace

TfrmFileOpen::TfrmFileOpen(DesignOpenSwitches& switches, QWidget* owner)
    : QDialog(owner), switches_(switches) {
    setObjectName("frmFileOpen");
    setWindowTitle("Open design");

    edOpenFileName = new QLineEdit("*.tap", this);
    edOpenFileName->setObjectName("edOpenFileName");
    edOpenFileName->setToolTip("Pattern name");
    flbxFileList = new QListWidget(this);
    flbxFileList->setObjectName("flbxFileList");
    flbxFileList->setToolTip("Pattern");
    flbxFileList->setSelectionMode(QAbstractItemView::SingleSelection);
    flbxFileList->setMinimumSize(200, 240);
    auto* filterLabel = new QLabel("Disk format", this);
    filterLabel->setObjectName("lbFileFilter");
    fcbxFileFilter = new QComboBox(this);
    fcbxFileFilter->setObjectName("fcbxFileFilter");
    fcbxFileFilter->setToolTip("Disk format select");
    for (int item = 0; item < kFilterItems; ++item)
        fcbxFileFilter->addItem(ToQ(FilterItemText(item)));

    dlbxFolder = new QListWidget(this);
    dlbxFolder->setObjectName("dlbxFolder");
    dlbxFolder->setToolTip("Cange folder");
    dlbxFolder->setMinimumWidth(170);
    auto* driveLabel = new QLabel("Drive", this);
    driveLabel->setObjectName("lbDrive");
    dcbxDrive = new QComboBox(this);
    dcbxDrive->setObjectName("dcbxDrive");
    dcbxDrive->setToolTip("Change disk drive");

    pbxPreview = new PreviewBox(this);
    pbxPreview->setObjectName("pbxPreview");
    pbxPreview->setToolTip("Preview area");
    ckbxPreview = new QCheckBox("Preview", this);
    ckbxPreview->setObjectName("ckbxPreview");
    auto makeValue = [this](const char* name) {
        auto* label = new QLabel("0", this);
        label->setObjectName(name);
        label->setMinimumWidth(60);
        return label;
    };
    lbWidth = makeValue("lbWidth");
    lbHeight = makeValue("lbHeight");
    lbStitches = makeValue("lbStitches");
    lbColor = makeValue("lbColor");

    rgDataFormat = new QGroupBox("Data format", this);
    rgDataFormat->setObjectName("rgDataFormat");
    rgDataFormat->setToolTip("Data format select");
    dataFormatButtons_ = new QButtonGroup(this);
    auto* formatLayout = new QVBoxLayout(rgDataFormat);
    const char* formatItems[kDataFormatItems] = {"Auto", "Qimra", "Brd", "Zsk"};
    for (int item = 0; item < kDataFormatItems; ++item) {
        auto* button = new QRadioButton(formatItems[item], rgDataFormat);
        button->setObjectName(QString("rgDataFormatItem%1").arg(item));
        dataFormatButtons_->addButton(button, item);
        formatLayout->addWidget(button);
    }

    gbEtcFunc = new QGroupBox("etc.func", this);
    gbEtcFunc->setObjectName("gbEtcFunc");
    cbEtcFunc = new QCheckBox("read / write", gbEtcFunc);
    cbEtcFunc->setObjectName("cbEtcFunc");
    (new QVBoxLayout(gbEtcFunc))->addWidget(cbEtcFunc);

    btnOpenOk = new QPushButton("Ok", this);
    btnOpenOk->setObjectName("btnOpenOk");
    btnOpenOk->setDefault(true);
    btnOpenCancel = new QPushButton("Cancel", this);
    btnOpenCancel->setObjectName("btnOpenCancel");
    btnOpenCancel->setToolTip("Without load");

    // Layout: files | folders and drive | preview, its values and the switches.
    auto* files = new QVBoxLayout;
    files->addWidget(edOpenFileName);
    files->addWidget(flbxFileList, 1);
    files->addWidget(filterLabel);
    files->addWidget(fcbxFileFilter);
    auto* folders = new QVBoxLayout;
    folders->addWidget(dlbxFolder, 1);
    folders->addWidget(driveLabel);
    folders->addWidget(dcbxDrive);
    auto* values = new QGridLayout;
    const char* valueNames[4] = {"Width(mm)", "Height(mm)", "Stitches", "Color"};
    QLabel* valueLabels[4] = {lbWidth, lbHeight, lbStitches, lbColor};
    for (int row = 0; row < 4; ++row) {
        values->addWidget(new QLabel(valueNames[row], this), row, 0);
        values->addWidget(valueLabels[row], row, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOpenOk);
    buttons->addWidget(btnOpenCancel);
    auto* side = new QVBoxLayout;
    side->addWidget(ckbxPreview);
    side->addLayout(values);
    side->addWidget(rgDataFormat);
    side->addWidget(gbEtcFunc);
    side->addStretch(1);
    side->addLayout(buttons);
    auto* previewColumn = new QVBoxLayout;
    previewColumn->addWidget(pbxPreview);
    previewColumn->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(files, 2);
    layout->addLayout(folders, 2);
    layout->addLayout(previewColumn);
    layout->addLayout(side);

    connect(edOpenFileName, &QLineEdit::textChanged, this, [this] { edOpenFileNameChange(); });
    connect(flbxFileList, &QListWidget::itemSelectionChanged, this, [this] {
        if (syncing_)
            return;
        const QList<QListWidgetItem*> selected = flbxFileList->selectedItems();
        if (selected.isEmpty())
            return;
        syncing_ = true;
        edOpenFileName->setText(selected.front()->text());
        syncing_ = false;
    });
    connect(flbxFileList, &QListWidget::itemDoubleClicked, this, [this] { flbxFileListDblClick(); });
    connect(fcbxFileFilter, &QComboBox::activated, this, [this] { fcbxFileFilterChange(); });
    connect(dataFormatButtons_, &QButtonGroup::idClicked, this, [this] { rgDataFormatClick(); });
    connect(cbEtcFunc, &QCheckBox::clicked, this, [this] { cbEtcFuncClick(); });
    connect(ckbxPreview, &QCheckBox::clicked, this, [this] { ckbxPreviewClick(); });
    connect(btnOpenOk, &QPushButton::clicked, this, [this] { btnOpenOkClick(); });
    connect(btnOpenCancel, &QPushButton::clicked, this, [this] { btnOpenCancelClick(); });
    connect(dcbxDrive, &QComboBox::activated, this, [this] { dcbxDriveChange(); });
    connect(dlbxFolder, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { dlbxFolderChange(PathOf(item->data(kPathRole))); });

    FormCreate();
    FormShow();
}

TfrmFileOpen::~TfrmFileOpen() = default;

void TfrmFileOpen::FormCreate() {
    // The data format from the settings; a value outside the four items is
    // taken as "Auto", as a malformed setting reads as its default.
    int dataFormat = OpenDialogSettings::ReadDataFormat();
    if (dataFormat < 0 || dataFormat >= kDataFormatItems)
        dataFormat = 0;
    SetDataFormatItem(dataFormat);

    // The box shows the write switch, and both switches follow the box: the
    // information file is read exactly when it is also written. A read switch
    // stored otherwise is brought in line.
    const int infoSwitch = OpenDialogSettings::ReadInfoWriteSwitch() == 0 ? 0 : 1;
    cbEtcFunc->setChecked(infoSwitch == 0);
    switches_.infoRead = infoSwitch;
    switches_.infoWrite = infoSwitch;
    if (OpenDialogSettings::ReadInfoReadSwitch() != infoSwitch)
        OpenDialogSettings::WriteInfoSwitches(infoSwitch);

    ckbxPreview->setChecked(true);

    std::error_code error;
    folder_ = Normal(fs::current_path(error));
    FillDriveBox();
    const int drive = DriveIndexOf(folder_);
    if (drive >= 0)
        lastGoodDrive_ = PathOf(dcbxDrive->itemData(drive));
    // A folder that does not answer lists nothing, as one that cannot be read.
    const TFolderContents contents = ReadFolder(folder_).value_or(TFolderContents{});
    FillFolderList(contents.folders);
    FillFileList(contents.files);
}

void TfrmFileOpen::FormShow() {
    const int designType = g_lastDesignType;
    fcbxFileFilter->setCurrentIndex(FilterItemOfDesignType(designType));
    edOpenFileName->setText(ToQ(MaskOfDesignType(designType)));
}

int TfrmFileOpen::GetDesignType() const {
    return g_lastDesignType;
}
int TfrmFileOpen::LastDesignType() {
    return g_lastDesignType;
}
void TfrmFileOpen::SetLastDesignType(int designType) {
    g_lastDesignType = designType;
}

std::string TfrmFileOpen::FileName() const {
    return edOpenFileName->text().toStdString();
}

fs::path TfrmFileOpen::SelectedFilePath() const {
    const QList<QListWidgetItem*> selected = flbxFileList->selectedItems();
    if (selected.isEmpty())
        return {};
    return folder_ / PathOf(selected.front()->data(kPathRole));
}

bool TfrmFileOpen::ShowFolder(const fs::path& folder) {
    return ChangeFolder(folder);
}

bool TfrmFileOpen::SelectFile(const std::string& fileName) {
    const QList<QListWidgetItem*> found = flbxFileList->findItems(ToQ(fileName), Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    flbxFileList->setCurrentItem(found.front()); // selects it; the name box follows
    return true;
}

// --- handlers ---------------------------------------------------------------

void TfrmFileOpen::fcbxFileFilterChange() {
    const std::string mask = MaskOfDesignType(fcbxFileFilter->currentIndex() + 1);
    edOpenFileName->setText(ToQ(mask)); // the file list takes it as its mask
    const int designType = DesignTypeOfMask(mask);
    if (designType == kTypeNone)
        return;
    g_lastDesignType = designType;
    fcbxFileFilter->setCurrentIndex(FilterItemOfDesignType(designType));
    if (designType == kTypeTap) {
        switches_.dataFormat = 0;
        SetDataFormatItem(0);
    }
}

void TfrmFileOpen::SetDataFormatItem(int item) {
    if (QAbstractButton* button = dataFormatButtons_->button(item))
        button->setChecked(true);
    rgDataFormatClick();
}

void TfrmFileOpen::rgDataFormatClick() {
    const int item = std::max(0, dataFormatButtons_->checkedId());
    switches_.dataFormat = item;
    OpenDialogSettings::WriteDataFormat(item);
    if (ckbxPreview->isChecked() && IsFileChosen()) {
        LoadPreviewDesign();
        pbxPreview->update();
    }
}

void TfrmFileOpen::cbEtcFuncClick() {
    const int value = cbEtcFunc->isChecked() ? 0 : 1;
    switches_.infoRead = value;
    switches_.infoWrite = value;
    OpenDialogSettings::WriteInfoSwitches(value);
}

void TfrmFileOpen::edOpenFileNameChange() {
    const std::string text = edOpenFileName->text().toStdString();
    if (!syncing_) {
        if (IsMask(text)) {
            SetFileMask(text);
        } else {
            // A typed name selects the file of that name, or nothing.
            syncing_ = true;
            const QList<QListWidgetItem*> found = flbxFileList->findItems(ToQ(text), Qt::MatchExactly);
            if (found.isEmpty())
                flbxFileList->clearSelection();
            else
                flbxFileList->setCurrentItem(found.front());
            syncing_ = false;
        }
    }
    if (ckbxPreview->isChecked()) {
        LoadPreviewDesign();
        ShowPreviewInfo();
    }
    pbxPreview->update();
}

void TfrmFileOpen::ckbxPreviewClick() {
    if (ckbxPreview->isChecked()) {
        LoadPreviewDesign();
        ShowPreviewInfo();
    } else {
        previewValid_ = false;
    }
    pbxPreview->update();
}

void TfrmFileOpen::btnOpenOkClick() {
    if (IsFileChosen())
        accept();
    else
        platform::Beep();
}

void TfrmFileOpen::btnOpenCancelClick() {
    reject();
}

void TfrmFileOpen::flbxFileListDblClick() {
    btnOpenOkClick();
}

void TfrmFileOpen::ShowNotAccessible(const std::string& place, bool notReady) {
    std::string text = place + " " + Linkmessage::LoadStr(Linkmessage::_SNotAccessible);
    if (notReady)
        text += "\n" + Linkmessage::LoadStr(Linkmessage::_SDeviceNotReady);
    platform::ShowMessageBox(text, Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, this);
}

void TfrmFileOpen::dcbxDriveChange() {
    const fs::path drive = PathOf(dcbxDrive->currentData());
    // A drive listed as not ready is not touched; another one that does not
    // answer now is not ready as well.
    bool readable = dcbxDrive->currentData(kReadyRole).toBool();
    if (readable) {
        const std::optional<TFolderContents> contents = ReadFolder(drive);
        readable = contents && contents->listed;
    }
    if (!readable) {
        std::string text = drive.string();
        if (text.empty() || text.back() != '/')
            text += '/';
        ShowNotAccessible(text, true);
        const int good = dcbxDrive->findData(PathData(lastGoodDrive_));
        if (good >= 0)
            dcbxDrive->setCurrentIndex(good);
        return;
    }
    dlbxFolderChange(drive);
}

void TfrmFileOpen::dlbxFolderChange(const fs::path& folder) {
    ChangeFolder(folder);
}

bool TfrmFileOpen::ChangeFolder(const fs::path& folder) {
    const fs::path target = Normal(folder);
    // The folder is read before anything else: one that does not answer in
    // time is not ready, and the dialog stays where it was. The program's
    // current folder is moved only into a folder that has just answered, as
    // entering one that does not answer would hold the dialog as well.
    const std::optional<TFolderContents> contents = ReadFolder(target);
    if (!contents || platform::IsSilent(target)) {
        ShowNotAccessible(target.string(), true);
        // The folder list marks the folder shown again, not the one chosen.
        for (int row = 0; row < dlbxFolder->count(); ++row)
            if (PathOf(dlbxFolder->item(row)->data(kPathRole)) == folder_)
                dlbxFolder->setCurrentRow(row);
        return false;
    }
    std::error_code error;
    // The program's current folder follows the folder shown. A folder that
    // cannot be entered (no right, a path too long for the system) is named
    // in a message and the dialog stays where it was.
    if (!contents->isFolder || (fs::current_path(target, error), error)) {
        ShowNotAccessible(target.string(), false);
        return false;
    }
    folder_ = target;
    const int drive = DriveIndexOf(folder_);
    if (drive >= 0) {
        dcbxDrive->setCurrentIndex(drive);
        lastGoodDrive_ = PathOf(dcbxDrive->itemData(drive));
    }
    FillFolderList(contents->folders);
    FillFileList(contents->files);
    // As in a new folder nothing is chosen, the name box shows the mask again.
    edOpenFileName->setText(ToQ(fileMask_));
    return true;
}

void TfrmFileOpen::pbxPreviewPaint(QWidget& box) {
    QPainter painter(&box);
    painter.fillRect(box.rect(), Qt::white);
    painter.end();
    if (previewValid_)
        DrawPreview(box);
}

// --- lists ------------------------------------------------------------------

void TfrmFileOpen::SetFileMask(const std::string& mask) {
    fileMask_ = mask;
    FillFileList(ReadFolder(folder_).value_or(TFolderContents{}).files);
}

void TfrmFileOpen::FillDriveBox() {
    // Each mount point once, ready when any volume there answered.
    std::map<std::string, bool> mountPoints;
    for (const platform::Volume& volume : platform::MountedVolumes())
        mountPoints[Normal(volume.mountPoint).string()] |= volume.ready;
    if (mountPoints.empty())
        mountPoints[Normal(folder_.root_path()).string()] = true;
    dcbxDrive->clear();
    for (const auto& [mountPoint, ready] : mountPoints) {
        // A drive that did not answer is shown as such and never touched.
        dcbxDrive->addItem(ToQ(mountPoint) + (ready ? "" : " (not ready)"), PathData(mountPoint));
        dcbxDrive->setItemData(dcbxDrive->count() - 1, ready, kReadyRole);
    }
    const int drive = DriveIndexOf(folder_);
    if (drive >= 0)
        dcbxDrive->setCurrentIndex(drive);
}

int TfrmFileOpen::DriveIndexOf(const fs::path& folder) const {
    // The volume holding the folder: the deepest mount point above it.
    int best = -1;
    std::size_t bestDepth = 0;
    for (int i = 0; i < dcbxDrive->count(); ++i) {
        const fs::path mountPoint = PathOf(dcbxDrive->itemData(i));
        if (!IsAtOrBelow(folder, mountPoint))
            continue;
        const std::size_t depth =
            static_cast<std::size_t>(std::distance(mountPoint.begin(), mountPoint.end()));
        if (best < 0 || depth > bestDepth) {
            best = i;
            bestDepth = depth;
        }
    }
    return best;
}

void TfrmFileOpen::FillFolderList(const std::vector<std::string>& subfolders) {
    dlbxFolder->clear();
    // The folders from the drive's root down to the shown one, then its subfolders.
    fs::path root = folder_.root_path();
    const int drive = DriveIndexOf(folder_);
    if (drive >= 0)
        root = PathOf(dcbxDrive->itemData(drive));
    std::vector<fs::path> chain;
    for (fs::path p = folder_;; p = p.parent_path()) {
        chain.push_back(p);
        if (p == root || p == p.parent_path() || !IsAtOrBelow(p.parent_path(), root))
            break;
    }
    std::reverse(chain.begin(), chain.end());
    std::size_t depth = 0;
    for (const fs::path& p : chain) {
        const std::string name = p == chain.front() ? p.string() : p.filename().string();
        auto* item = new QListWidgetItem(ToQ(std::string(kFolderIndent * depth, ' ') + name), dlbxFolder);
        item->setData(kPathRole, PathData(p));
        ++depth;
    }
    dlbxFolder->setCurrentRow(static_cast<int>(chain.size()) - 1);

    for (const std::string& name : subfolders) {
        auto* item = new QListWidgetItem(ToQ(std::string(kFolderIndent * depth, ' ') + name), dlbxFolder);
        item->setData(kPathRole, PathData(folder_ / name));
    }
}

void TfrmFileOpen::FillFileList(const std::vector<std::string>& files) {
    syncing_ = true;
    flbxFileList->clear();
    for (const std::string& name : files) {
        if (!MatchesMask(name, fileMask_))
            continue;
        auto* item = new QListWidgetItem(ToQ(name), flbxFileList);
        item->setData(kPathRole, PathData(name));
    }
    syncing_ = false;
}

bool TfrmFileOpen::IsFileChosen() const {
    const QList<QListWidgetItem*> selected = flbxFileList->selectedItems();
    return !selected.isEmpty() && selected.front()->text() == edOpenFileName->text();
}

// --- preview ----------------------------------------------------------------

void TfrmFileOpen::LoadPreviewDesign() {
    platform::WaitCursor wait;
    previewDataFormat_ = switches_.dataFormat;
    previewStitches_->Clear();
    previewHeader_.reset();
    previewValid_ = false;
    const fs::path path = SelectedFilePath();
    if (path.empty())
        return;
    TPreviewSource source;
    source.path = path;
    source.codingFile = folder_ / FileName();
    source.designType = GetDesignType();
    source.dataFormat = previewDataFormat_;
    source.settings.ReadInfoFile = switches_.infoRead == 0;
    source.settings.NeedleColors = OpenDialogSettings::ReadNeedleColors();
    source.settings.Storage = ProbeStorageFacts(path);
    source.settings.Temps.StartFolder = platform::StartFolder();
    // A file that does not answer in time gives no preview, as one that cannot be read.
    std::optional<TPreviewRead> read = ReadPreview(source);
    if (!read || !read->read)
        return;
    previewStitches_ = std::move(read->stitches);
    previewHeader_ = std::move(read->header);
    stats_ = MeasurePreview(*previewStitches_);
    zoom_ = FitPreviewZoom(stats_.width, stats_.height, pbxPreview->width(), pbxPreview->height());
    start_ = PreviewStartPoint(stats_, zoom_, pbxPreview->width(), pbxPreview->height());
    previewValid_ = true;
}

void TfrmFileOpen::ShowPreviewInfo() {
    if (!previewValid_)
        return; // a file that cannot be read leaves the last values
    lbWidth->setText(ToQ(MillimetreText(stats_.width)));
    lbHeight->setText(ToQ(MillimetreText(stats_.height)));
    lbStitches->setText(QString::number(stats_.stitches));
    lbColor->setText(QString::number(stats_.colors));
}

void TfrmFileOpen::DrawPreview(QWidget& box) {
    QPainter painter(&box);
    painter.setPen(QPen(Qt::black, 1));
    PaintPreviewStrokes(painter, preview::PreviewStrokes(*previewStitches_, {stats_, zoom_, start_}));
}
