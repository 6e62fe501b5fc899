#include "widgets/FileOpenForm.h"

#include "widgets/FolderListing.h"
#include "widgets/FormTexts.h"

#include "design/NewQimraTape.h"
#include "widgets/OpenDialogSettings.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "design/ThreadPalette.h"
#include "widgets/PreviewPainting.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/FileJob.h"
#include "platform/LifeWatch.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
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
#include <atomic>
#include <mutex>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace FileOpenRules;
using folderlisting::NormalPath;
using folderlisting::PathData;
using folderlisting::PathOf;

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

// How long a file call of the dialog may make no progress before it is told
// not ready.
std::chrono::milliseconds g_notReadyWait = platform::kNotReadyWait;

// The program's current folder follows the folder shown; it is entered by
// the reading of the folder, off the main thread. Readings enter one at a
// time, and only the folder chosen last (a reading no longer wanted, or of a
// dialog that went, enters nothing).
std::mutex g_entering;
std::atomic<unsigned> g_folderWanted{0};

// Reads folder for the lists on a file call (platform/FileJob.h), and enters
// it when wanted is still the folder chosen last (0: stays where it is).
// answered stays false when a call was refused (its volume silent, or the
// reading no longer wanted).
template <class Read>
void ReadFolder(platform::TFileCall& call, const fs::path& folder, unsigned wanted, Read& read) {
    const fs::path real = folderlisting::ReadFolder(call, folder, read);
    if (!read.answered || !read.isFolder || wanted == 0)
        return;
    read.answered = false;
    if (!call.Touch(real))
        return;
    {
        const std::lock_guard lock(g_entering);
        if (g_folderWanted == wanted) {
            std::error_code entryError;
            fs::current_path(folder, entryError);
            read.entered = !entryError;
        }
    }
    call.Untouch();
    read.answered = true;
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

// Reads the design for the preview on a file call (platform/FileJob.h): a
// read that moves (the reader working through what comes) is waited for
// however long the design takes.
void ReadPreview(platform::TFileCall& call, TPreviewSource source, TPreviewRead& answer) {
    if (!call.Touch(platform::RealPathOf(source.path, call)))
        return;
    try {
        source.settings.Storage = ProbeStorageFacts(source.path);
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

TfrmFileOpen::TfrmFileOpen(DesignOpenSwitches& switches, QWidget* owner, const fs::path& startFolder)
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

    // The lines its lists show while it reads are the module's from the first.
    formtexts::ApplyModuleTexts(*this);
    FormCreate(startFolder);
    FormShow();
}

TfrmFileOpen::~TfrmFileOpen() {
    // What is still read is no longer wanted, and enters no folder.
    ++g_folderWanted;
    CancelJob(drivesJob_);
    CancelJob(listJob_);
    CancelJob(previewJob_);
}

void TfrmFileOpen::SetNotReadyWait(std::chrono::milliseconds patience) {
    g_notReadyWait = patience;
}

bool TfrmFileOpen::IsReading() const {
    return drivesJob_ || listJob_ || previewJob_;
}

void TfrmFileOpen::CancelJob(std::shared_ptr<platform::TFileJob>& job) {
    if (job)
        job->Cancel();
    job.reset();
}

void TfrmFileOpen::FormCreate(const fs::path& startFolder) {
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
    folder_ = NormalPath(fs::current_path(error));
    // The drives come when each has answered or been told not ready.
    drivesJob_ = platform::StartFileJob<std::vector<platform::Volume>>(
        this,
        [patience = g_notReadyWait](platform::TFileCall&, std::vector<platform::Volume>& volumes) {
            volumes = platform::MountedVolumes(patience);
        },
        [this](std::optional<std::vector<platform::Volume>> volumes, const fs::path&) {
            drivesJob_.reset();
            FillDriveBox(volumes.value_or(std::vector<platform::Volume>{}));
        },
        g_notReadyWait);
    // Until the folder's names come, the folder list offers the way up.
    FillFolderList({});
    if (!startFolder.empty() && NormalPath(startFolder) != folder_)
        ChangeFolder(startFolder, FolderWay::LastUsed);
    else
        ChangeFolder(folder_, FolderWay::Start);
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

void TfrmFileOpen::ShowFolder(const fs::path& folder) {
    ChangeFolder(folder, FolderWay::Folder);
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
    if (ckbxPreview->isChecked() && IsFileChosen())
        LoadPreviewDesign(false);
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
    if (ckbxPreview->isChecked())
        LoadPreviewDesign(true);
}

void TfrmFileOpen::ckbxPreviewClick() {
    if (ckbxPreview->isChecked()) {
        LoadPreviewDesign(true);
    } else {
        CancelJob(previewJob_);
        previewValid_ = false;
        pbxPreview->update();
    }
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

void TfrmFileOpen::dcbxDriveChange() {
    const fs::path drive = PathOf(dcbxDrive->currentData());
    // A drive listed as not ready is not touched.
    if (!dcbxDrive->currentData(kReadyRole).toBool()) {
        TakeFolder(drive, FolderWay::Drive, std::nullopt);
        return;
    }
    ChangeFolder(drive, FolderWay::Drive);
}

void TfrmFileOpen::dlbxFolderChange(const fs::path& folder) {
    ChangeFolder(folder, FolderWay::Folder);
}

void TfrmFileOpen::ChangeFolder(const fs::path& folder, FolderWay way) {
    const fs::path target = NormalPath(folder);
    // The folder is read before anything else, off the main thread; its
    // names take the place of the lists once it has answered. The dialog
    // stays where it was meanwhile, and as well when it does not answer.
    // A folder still read for an earlier choice is no longer wanted.
    CancelJob(listJob_);
    const unsigned wanted = way == FolderWay::Start ? 0 : ++g_folderWanted;
    syncing_ = true;
    folderlisting::ShowListState(*flbxFileList, listTexts_.reading->text());
    syncing_ = false;
    listJob_ = platform::StartFileJob<FolderRead>(
        this,
        [target, wanted](platform::TFileCall& call, FolderRead& read) { ReadFolder(call, target, wanted, read); },
        [this, target, way](std::optional<FolderRead> read, const fs::path&) {
            listJob_.reset();
            TakeFolder(target, way, read);
            if (read)
                folderlisting::TellLeftAlone(*this, read->leftAlone);
        },
        g_notReadyWait);
}

void TfrmFileOpen::TakeFolder(const fs::path& target, FolderWay way, const std::optional<FolderRead>& read) {
    const bool answered = read && read->answered && !platform::IsSilent(target);
    if (way == FolderWay::LastUsed && (!answered || !read->isFolder || !read->entered)) {
        // The folder last used is gone or does not answer: the dialog starts
        // in the current folder.
        ChangeFolder(folder_, FolderWay::Start);
        return;
    }
    if (way == FolderWay::Start) {
        // A folder that does not answer lists nothing, and says so.
        names_ = answered ? read->names : folderlisting::TFolderNames{};
        FillFolderList(names_.folders);
        FillFileList(names_.files);
        if (!answered) {
            syncing_ = true;
            folderlisting::ShowListState(*flbxFileList, listTexts_.notAnswering->text());
            syncing_ = false;
        }
        return;
    }
    if (!answered || !read->isFolder || !read->entered || (way == FolderWay::Drive && !read->listed)) {
        // The lists show the folder shown again, the file chosen there still chosen.
        FillFileList(names_.files, edOpenFileName->text());
        const platform::LifeWatch life(this);
        if (way == FolderWay::Drive) {
            std::string text = target.string();
            if (text.empty() || text.back() != '/')
                text += '/';
            // A drive that cannot be read is not ready.
            folderlisting::TellNotAccessible(*this, text, !answered || !read->listed);
            if (life.Gone())
                return;
            const int good = dcbxDrive->findData(PathData(lastGoodDrive_));
            if (good >= 0)
                dcbxDrive->setCurrentIndex(good);
        } else {
            // A folder that cannot be entered (no right, a path too long for
            // the system) is named in a message.
            folderlisting::TellNotAccessible(*this, target.string(), !answered);
            if (life.Gone())
                return;
            for (int row = 0; row < dlbxFolder->count(); ++row)
                if (PathOf(dlbxFolder->item(row)->data(kPathRole)) == folder_)
                    dlbxFolder->setCurrentRow(row);
        }
        return;
    }
    // The program's current folder has followed the folder shown.
    folder_ = target;
    names_ = read->names;
    CancelJob(previewJob_); // of a file of the folder left
    const int drive = DriveIndexOf(folder_);
    if (drive >= 0) {
        dcbxDrive->setCurrentIndex(drive);
        lastGoodDrive_ = PathOf(dcbxDrive->itemData(drive));
    }
    FillFolderList(names_.folders);
    FillFileList(names_.files);
    // As in a new folder nothing is chosen, the name box shows the mask again.
    edOpenFileName->setText(ToQ(fileMask_));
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
    if (!listJob_) // the folder's names come otherwise
        FillFileList(names_.files);
}

void TfrmFileOpen::FillDriveBox(const std::vector<platform::Volume>& volumes) {
    // Each mount point once, ready when any volume there answered.
    std::map<std::string, bool> mountPoints;
    for (const platform::Volume& volume : volumes)
        mountPoints[NormalPath(volume.mountPoint).string()] |= volume.ready;
    if (mountPoints.empty())
        mountPoints[NormalPath(folder_.root_path()).string()] = true;
    dcbxDrive->clear();
    for (const auto& [mountPoint, ready] : mountPoints) {
        // A drive that did not answer is shown as such and never touched.
        dcbxDrive->addItem(ToQ(mountPoint) + (ready ? "" : " (not ready)"), PathData(mountPoint));
        dcbxDrive->setItemData(dcbxDrive->count() - 1, ready, kReadyRole);
    }
    const int drive = DriveIndexOf(folder_);
    if (drive >= 0) {
        dcbxDrive->setCurrentIndex(drive);
        lastGoodDrive_ = PathOf(dcbxDrive->itemData(drive));
    }
    // The folder list starts at the drive.
    if (!listJob_)
        FillFolderList(names_.folders);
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

void TfrmFileOpen::FillFileList(const std::vector<std::string>& files, const QString& selected) {
    syncing_ = true;
    flbxFileList->clear();
    for (const std::string& name : files) {
        if (!MatchesMask(name, fileMask_))
            continue;
        auto* item = new QListWidgetItem(ToQ(name), flbxFileList);
        item->setData(kPathRole, PathData(name));
        if (!selected.isEmpty() && item->text() == selected)
            flbxFileList->setCurrentItem(item);
    }
    syncing_ = false;
}

bool TfrmFileOpen::IsFileChosen() const {
    const QList<QListWidgetItem*> selected = flbxFileList->selectedItems();
    return !selected.isEmpty() && selected.front()->text() == edOpenFileName->text();
}

// --- preview ----------------------------------------------------------------

void TfrmFileOpen::LoadPreviewDesign(bool showInfo) {
    // A read still running for another file is no longer wanted.
    CancelJob(previewJob_);
    previewDataFormat_ = switches_.dataFormat;
    previewStitches_->Clear();
    previewHeader_.reset();
    previewValid_ = false;
    pbxPreview->update();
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
    source.settings.Temps.StartFolder = platform::StartFolder();
    // A file that does not answer gives no preview, as one that cannot be read.
    previewJob_ = platform::StartFileJob<TPreviewRead>(
        this, [source](platform::TFileCall& call, TPreviewRead& read) { ReadPreview(call, source, read); },
        [this, showInfo](std::optional<TPreviewRead> read, const fs::path&) {
            previewJob_.reset();
            if (read && read->read)
                TakePreview(std::move(read->stitches), std::move(read->header), showInfo);
        },
        g_notReadyWait);
}

void TfrmFileOpen::TakePreview(std::unique_ptr<StitchList> stitches, std::unique_ptr<DesignInfoHeader> header,
                               bool showInfo) {
    previewStitches_ = std::move(stitches);
    previewHeader_ = std::move(header);
    stats_ = MeasurePreview(*previewStitches_);
    zoom_ = FitPreviewZoom(stats_.width, stats_.height, pbxPreview->width(), pbxPreview->height());
    start_ = PreviewStartPoint(stats_, zoom_, pbxPreview->width(), pbxPreview->height());
    previewValid_ = true;
    if (showInfo)
        ShowPreviewInfo();
    pbxPreview->update();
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
