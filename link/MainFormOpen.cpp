// Designs reaching the main window: by name (command line, hand-over), by
// drop and by the Open command; the list of open designs.
#include "link/MainForm.h"

#include "design/DesignType.h"
#include "widgets/FileOpenForm.h"
#include "design/InfoFile.h"
#include "widgets/DesignReadMessages.h"
#include "widgets/InfoFileMessages.h"
#include "widgets/ViewForm.h"
#include "link/LinkSettings.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "widgets/TableBox.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "platform/WaitCursor.h"
#include "widgets/StorageProbe.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>

namespace {
constexpr const char* kPatternTempFile = "qm1ptn.tmp";
} // namespace

bool TMainForm::IsDesignOpen(const std::string& path) {
    for (auto* node = openDesignList_.Head(); node; node = node->next)
        if (*node->data == path)
            return true;
    openDesignList_.Emplace(path);
    return false;
}

void TMainForm::ForgetOpenDesign(const std::string& path) {
    for (auto* node = openDesignList_.Head(); node; node = node->next) {
        if (*node->data == path) {
            openDesignList_.SetCurrent(node);
            openDesignList_.DeleteCurrent();
            break;
        }
    }
}

void TMainForm::RemoveOpenDesign(const std::string& path) {
    ForgetOpenDesign(path);
    InfoTempFolders temps;
    temps.StartFolder = platform::StartFolder();
    DeleteTempInfoFile(path, platform::DriveTypeOf(path), temps);
}

// A design of a known type joins the list of open designs unless it is open
// already; false (after the message) for a duplicate.
static bool AcceptForOpening(TMainForm& form, const std::string& path) {
    if (form.DesignWindowCount() > 0) {
        if (form.IsDesignOpen(path)) {
            LinkBox.Inform(Linkmessage::_SPatternAlreadyOpen, Linkmessage::_STitleInformation, &form);
            return false;
        }
    } else {
        form.OpenDesignList().Emplace(path);
    }
    return true;
}

// Reads a new design window; on failure the window goes, the path leaves the
// list and the failure is reported when asked.
static TViewForm* ReadNewWindow(TMainForm& form, const std::string& path, int type, int coding,
                                bool reportFailure = true) {
    auto view = std::make_unique<TViewForm>();
    view->SetFileName(path);
    const DesignReadResult result = form.ReadDesignFile(*view, path, type, coding);
    if (result != DesignReadResult::Read) {
        form.ForgetOpenDesign(path);
        view.reset();
        if (reportFailure)
            ShowDesignReadFailure(result, &form);
        return nullptr;
    }
    *view->GetDstFlag() = type == kDesignTap ? 0 : 1;
    return view.release();
}

bool TMainForm::OpenDesignByName(const std::string& path, bool reportFailure) {
    platform::WaitCursor wait;
    qm1Rd_ = LinkSettings::Read(LinkSettings::Qm1Rd);
    qm1Wr_ = LinkSettings::Read(LinkSettings::Qm1Wr);
    designPath_ = path;
    const int type = DesignTypeOfExtension(path);
    if (type == kDesignUnknown)
        return false;
    if (!AcceptForOpening(*this, path))
        return false;
    TViewForm* view = ReadNewWindow(*this, path, type, 0, reportFailure);
    if (!view)
        return false;
    // The hand-over is consumed.
    LinkSettings::Write(LinkSettings::ExportPtn, "");
    LinkSettings::Write(LinkSettings::IsExportPtn, false);
    lastHandOverTried_.clear();
    FinishOpen(*view, path);
    return true;
}

void TMainForm::OpenDroppedDesign(const QStringList& paths) {
    if (simpleEdit_)
        return;
    for (const QString& dropped : paths) {
        const std::string path = dropped.toStdString();
        const int type = DesignTypeOfExtension(path);
        if (type == kDesignUnknown)
            return; // the rest of the drop is not looked at
        if (!AcceptForOpening(*this, path))
            continue;
        platform::WaitCursor wait;
        designPath_ = path;
        TViewForm* view = ReadNewWindow(*this, path, type, 0);
        if (!view)
            continue;
        FinishOpen(*view, path);
    }
}

void TMainForm::FinishOpen(TViewForm& view, const std::string& path) {
    ResetDesignParameters(view);
    view.setWindowTitle(QString::fromStdString(std::filesystem::path(path).filename().string()));
    view.SetShowJumpLines(true);
    view.SetShowEachBlock(false);
    view.SetShowNeedlePoints(false);
    view.SetDotSizeFlag(false);
    view.SetBackColor(clothColor_);
    QMdiSubWindow* sub = mdiArea_->addSubWindow(&view);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Shown first, so that its frame has its real size around the design
    // window when the window is sized from the main window's client area.
    sub->show();
    view.PrepareDisplay(mdiArea_->viewport()->size(), size());
    designOpen_ = true;
    UpdateCommandStates(true);
    UpdateDesignInfo();
    StoreViewCount();
    std::error_code ec;
    std::filesystem::remove(platform::StartFolder() / kPatternTempFile, ec);
}

void TMainForm::ResetDesignParameters(TViewForm& view) {
    *view.GetDirtyFlag() = 0;
    *view.GetEditFlag() = 0;
    view.UpdateIndicatorFlags();
    ShowIndicators(IndicatorState{*view.AdjustIndicatorFlag() != 0, *view.RepeatIndicatorFlag() != 0,
                                  *view.NeedleIndicatorFlag() != 0, *view.FrameOutIndicatorFlag() != 0,
                                  *view.OffsetIndicatorFlag() != 0, false});
    ResetParameterDialogs(view);
    ResetNeedleDialogs(view);
    view.RecordCounter() = 1;
    view.BackupStitches();
    view.BackupNeedles();
    view.RewindLists();
}

void TMainForm::PatternOpen1Click() {
    namespace fs = std::filesystem;
    // 1.-2. The switches and the folder the dialog starts in: the one last
    // used, which the dialog reads and enters off the main thread (it may lie
    // on a share that does not answer).
    qm1Rd_ = LinkSettings::Read(LinkSettings::Qm1Rd);
    qm1Wr_ = LinkSettings::Read(LinkSettings::Qm1Wr);
    fs::path startFolder;
    {
        platform::IniSettings settings;
        const auto& key = LinkSettings::DesignFolder;
        if (settings.ValueExists(key.section, key.name))
            startFolder = settings.ReadString(key.section, key.name, key.defaultValue);
    }
    // 3. The dialog.
    DesignOpenSwitches switches{dataFormat_, qm1Rd_, qm1Wr_};
    {
        TfrmFileOpen dialog(switches, this, startFolder);
        const bool chosen = platform::ExecModal(dialog) == QDialog::Accepted;
        dataFormat_ = switches.dataFormat;
        qm1Rd_ = switches.infoRead;
        qm1Wr_ = switches.infoWrite;
        if (chosen)
            OpenChosenDesign(dialog);
        // 10. Back to the start folder; the dialog's last folder is kept for next time.
        std::error_code ec;
        LinkSettings::Write(LinkSettings::DesignFolder, fs::current_path(ec).string());
        fs::current_path(platform::StartFolder(), ec);
    }
}

void TMainForm::OpenChosenDesign(TfrmFileOpen& dialog) {
    namespace fs = std::filesystem;
    platform::WaitCursor wait;
    // 4. The path: the current folder and the name in the dialog's name box.
    std::error_code ec;
    const std::string current = (fs::current_path(ec) / dialog.FileName()).string();
    fs::path selected = dialog.SelectedFilePath();
    if (selected.empty())
        selected = current;
    // The full path, so that a later save detects the coding from this very
    // file once the start folder is current again.
    designPath_ = selected.string();
    // 5. Open once only.
    if (!AcceptForOpening(*this, current))
        return;
    // 6. Read by the dialog's type, the tape coding by the data format.
    auto view = std::make_unique<TViewForm>();
    view->SetFileName(current);
    const int type = dialog.GetDesignType();
    const DesignReadResult result =
        ReadDesignFile(*view, selected.string(), type, type == kDesignTap ? dataFormat_ : 0);
    if (result != DesignReadResult::Read) {
        // 8. The window goes and the path leaves the list.
        ForgetOpenDesign(current);
        view.reset();
        ShowDesignReadFailure(result, this);
        return;
    }
    *view->GetDstFlag() = type == kDesignTap ? 0 : 1;
    // 7. Shown and bound.
    TViewForm* shown = view.release();
    FinishOpen(*shown, current);
    // 9. An information file is made for a design that has none.
    const fs::path infoPath = InfoFilePathOf(selected);
    if (!fs::exists(FindFileAnyCase(infoPath), ec)) {
        InfoWriteResult result = CreateInfoFile(infoPath, shown->Header(), selected.filename().string(),
                                                ProbeInfoWriteFacts(infoPath));
        ShowInfoFileMessages(result);
    }
}
