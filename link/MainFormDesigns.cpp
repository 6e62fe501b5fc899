// The main window as the host of the design windows: status line,
// indicators, view buttons, and the windows' closing.
#include "link/MainForm.h"

#include "design/DesignStatistics.h"
#include "design/DesignText.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "widgets/ViewForm.h"
#include "link/LinkSettings.h"
#include "platform/StartFolder.h"
#include "widgets/StorageProbe.h"
#include "platform/FileJob.h"
#include "platform/Storage.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

TViewForm* TMainForm::ActiveView() const {
    // The current window stays the one the operator chose also while another
    // program has the focus (then no window counts as active).
    QMdiSubWindow* sub = mdiArea_->currentSubWindow();
    if (!sub) {
        const QList<QMdiSubWindow*> list = mdiArea_->subWindowList();
        if (list.isEmpty())
            return nullptr;
        sub = list.last();
    }
    return qobject_cast<TViewForm*>(sub->widget());
}

QList<TViewForm*> TMainForm::DesignWindows() const {
    QList<TViewForm*> views;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList())
        if (auto* view = qobject_cast<TViewForm*>(sub->widget()))
            views << view;
    return views;
}

int TMainForm::DesignWindowCount() const {
    return static_cast<int>(mdiArea_->subWindowList().size());
}

void TMainForm::UpdateStatusBar() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    activeInfo_ = view->Info();
    statusLine_->setText(QString::fromStdString(DesignStatusText(activeInfo_)));
}

void TMainForm::UpdateDesignInfo() {
    if (DesignWindowCount() > 0)
        UpdateStatusBar();
}

void TMainForm::StoreViewCount() {
    if (TViewForm* view = ActiveView())
        view->SetViewCount(DesignWindowCount());
}

void TMainForm::DesignWindowClosing(bool lastOne) {
    if (lastOne) {
        designOpen_ = false;
        UpdateCommandStates(false);
    }
}

void TMainForm::SyncViewButtons(bool jumpLines, bool eachBlock, bool needlePoints, bool dotSize) {
    Action("tbtnJumpLine")->setChecked(jumpLines);
    Action("tbtnEach")->setChecked(eachBlock);
    Action("tbtnNdlDown")->setChecked(needlePoints);
    Action("tbtnDotSize")->setEnabled(needlePoints);
    Action("tbtnDotSize")->setChecked(dotSize);
}

bool TMainForm::EditPanelVisible() const {
    return cberEasyEdit_->isVisible();
}

void TMainForm::DisableEachBlockButton() {
    Action("tbtnEach")->setEnabled(false);
}

void TMainForm::RaiseEachBlockButton() {
    Action("tbtnEach")->setChecked(false);
}

std::uint32_t TMainForm::ClothColorSetting() const {
    return static_cast<std::uint32_t>(LinkSettings::Read(LinkSettings::BackColor));
}

void TMainForm::ShowIndicators(const IndicatorState& state) {
    auto show = [this](const char* name, bool on) {
        auto it = indicators_.find(name);
        if (it != indicators_.end())
            it->second->setVisible(on);
    };
    show("pnlScaleIndi", state.adjust);
    show("pnlRepeatIndi", state.repeat);
    show("pnlNeedleIndi", state.needle);
    show("pnlFrmoutIndi", state.frameOut);
    show("pnlOffsetIndi", state.offset);
    show("pnlDirtyIndi", state.dirty);
    Action("Revert1")->setEnabled(state.dirty);
}

void TMainForm::HideIndicators(const TViewForm* leaving) {
    if (closing_ || !mdiArea_)
        return;
    ShowIndicators(IndicatorState{});
    // A closed window is freed after the next one has become active; that
    // one's indicators stay on show.
    TViewForm* active = ActiveView();
    if (active && active != leaving)
        ShowIndicators(active->Indicators());
}

void TMainForm::SetStatusText(const std::string& text) {
    statusLine_->setText(QString::fromStdString(text));
}

namespace {
// What the operator reads while a design is read.
const QString kReadingText = QStringLiteral("Reading the design...");

// A design read off the main thread, with everything a new window takes.
struct TDesignFileRead {
    bool reached = false; // its drive took the read (false: silent, not ready)
    DesignReadResult result = DesignReadResult::NotOpened;
    TReadDesign design;
};

void ReadDesignInto(const fs::path& path, int designType, int tapeCoding, DesignReadSettings& settings,
                    TDesignFileRead& read);

// The work of a design's read, on a file call's thread: the storage facts,
// the coding of a tape, the design and its information file, the statistics
// of what was read and all the window builds from the records.
void ReadDesignWork(platform::TFileCall& call, const fs::path& path, int designType, int tapeCoding,
                    DesignReadSettings settings, TDesignFileRead& read) {
    if (!call.Touch(platform::RealPathOf(path, call)))
        return;
    read.reached = true;
    try {
        ReadDesignInto(path, designType, tapeCoding, settings, read);
    } catch (const std::exception&) {
        // A design the readers could not take (no memory for it) is no design.
        read = TDesignFileRead{};
        read.reached = true;
        read.result = DesignReadResult::ReadFailed;
    }
    call.Untouch();
}

void ReadDesignInto(const fs::path& path, int designType, int tapeCoding, DesignReadSettings& settings,
                    TDesignFileRead& read) {
    settings.Storage = ProbeStorageFacts(path);
    TReadDesign& design = read.design;
    InitInfoHeader(design.Header, path);
    if (designType == kDesignTap) {
        int coding = tapeCoding == kTapeCodingAuto ? DetectTapeCoding(path) : tapeCoding;
        if (coding < kTapeCodingQimra || coding > kTapeCodingZsk)
            coding = kTapeCodingQimra;
        TNewQimraTape reader(*design.Stitches, settings);
        reader.ReadTape(coding, path, design.Header);
        read.result = reader.LastResult();
    } else if (designType == kDesignDst || designType == kDesignDsb || designType == kDesignDsz) {
        const DstFamily family = designType == kDesignDst   ? DstFamily::Dst
                                 : designType == kDesignDsb ? DstFamily::Dsb
                                                            : DstFamily::Dsz;
        TTajimaDST reader(*design.Stitches, settings);
        reader.Read(family, path, design.Header);
        read.result = reader.LastResult();
    }
    if (read.result == DesignReadResult::Read) {
        // The needle byte of each colour block comes from the information file
        // beside the design when information files are read.
        BlockNeedleSource blockNeedle;
        if (settings.ReadInfoFile)
            blockNeedle = InfoFileBlockNeedles(FindFileAnyCase(InfoFilePathOf(path)));
        BuildDesignStatistics(*design.Stitches, design.Info, *design.Blocks, ColorBlock{}, blockNeedle);
        design.PrepareForWindow();
    }
}
} // namespace

TMainForm::TDesignLoad TMainForm::ReadDesignFile(TViewForm& view, const std::string& path, int designType,
                                                 int tapeCoding) {
    DesignReadSettings settings;
    settings.ReadInfoFile = qm1Rd_ == 0;
    // The needle colours as the settings hold them now, recorded in the main window's table too.
    for (int n = 1; n <= kSettingNeedleCount; ++n) {
        const int colour = LinkSettings::ReadNeedleColor(n);
        settings.NeedleColors[static_cast<std::size_t>(n - 1)] = colour;
        needleColors_[static_cast<std::size_t>(n - 1)] = colour;
    }
    settings.Temps.StartFolder = platform::StartFolder();
    const fs::path file = path;
    platform::TFileWaited<TDesignFileRead> waited = platform::WaitForFileWork<TDesignFileRead>(
        this, kReadingText,
        [file, designType, tapeCoding, settings](platform::TFileCall& call, TDesignFileRead& read) {
            ReadDesignWork(call, file, designType, tapeCoding, settings, read);
        });
    TDesignLoad load;
    if (waited.end != platform::FileWaitEnd::OwnerGone && closing_) {
        // The program was closed while the design was read: it ends, and
        // nothing opens or is told.
        load.end = TDesignLoad::End::Cancelled;
        return load;
    }
    switch (waited.end) {
    case platform::FileWaitEnd::Answered:
        break;
    case platform::FileWaitEnd::NotReady:
        load.end = TDesignLoad::End::NotReady;
        return load;
    case platform::FileWaitEnd::Cancelled:
        load.end = TDesignLoad::End::Cancelled;
        return load;
    case platform::FileWaitEnd::OwnerGone:
        load.end = TDesignLoad::End::Gone;
        return load;
    }
    TDesignFileRead& read = *waited.answer;
    if (!read.reached) {
        load.end = TDesignLoad::End::NotReady;
        return load;
    }
    load.result = read.result;
    if (read.result != DesignReadResult::Read)
        return load;
    view.TakeDesign(std::move(read.design));
    load.end = TDesignLoad::End::Read;
    return load;
}
