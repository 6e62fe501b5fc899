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
#include "platform/FileJob.h"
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

// A design's folder did not answer while it was read.
static void ShowDeviceNotReady(QWidget* parent) {
    LinkBox.Show(Linkmessage::_SDeviceNotReady, Linkmessage::_STitleError, platform::BoxIcon::Stop, parent);
}

// Reads a new design window; on failure the window goes, the path leaves the
// list and the failure is reported when asked. ended says how the read ended
// (Gone: the main window went, nothing of it was touched).
static TViewForm* ReadNewWindow(TMainForm& form, const std::string& path, int type, int coding,
                                TMainForm::TDesignLoad::End& ended, bool reportFailure = true) {
    using End = TMainForm::TDesignLoad::End;
    auto view = std::make_unique<TViewForm>();
    view->SetFileName(path);
    const TMainForm::TDesignLoad load = form.ReadDesignFile(*view, path, type, coding);
    ended = load.end;
    if (load.end == End::Gone)
        return nullptr;
    if (load.end != End::Read) {
        form.ForgetOpenDesign(path);
        view.reset();
        if (load.end == End::Failed && reportFailure)
            ShowDesignReadFailure(load.result, &form);
        else if (load.end == End::NotReady && reportFailure)
            ShowDeviceNotReady(&form);
        return nullptr;
    }
    *view->GetDstFlag() = type == kDesignTap ? 0 : 1;
    return view.release();
}

bool TMainForm::OpenDesignByName(const std::string& path, bool reportFailure) {
    qm1Rd_ = LinkSettings::Read(LinkSettings::Qm1Rd);
    qm1Wr_ = LinkSettings::Read(LinkSettings::Qm1Wr);
    designPath_ = path;
    const int type = DesignTypeOfExtension(path);
    if (type == kDesignUnknown)
        return false;
    if (!AcceptForOpening(*this, path))
        return false;
    const std::string handedOver = LinkSettings::Read(LinkSettings::ExportPtn);
    TDesignLoad::End ended{};
    TViewForm* view = ReadNewWindow(*this, path, type, 0, ended, reportFailure);
    if (!view)
        return false;
    // The hand-over is consumed, unless another program handed over another
    // design while this one was read: that one stays for the next paint.
    const std::string handedNow = LinkSettings::Read(LinkSettings::ExportPtn);
    if (handedNow == handedOver || handedNow == path) {
        LinkSettings::Write(LinkSettings::ExportPtn, "");
        LinkSettings::Write(LinkSettings::IsExportPtn, false);
        lastHandOverTried_.clear();
    }
    FinishOpen(*view, path);
    return true;
}

void TMainForm::OpenDroppedDesign(const QStringList& paths) {
    if (simpleEdit_)
        return;
    for (const QString& dropped : paths) {
        if (closing_)
            return; // the program was closed during a wait of the drop
        const std::string path = dropped.toStdString();
        const int type = DesignTypeOfExtension(path);
        if (type == kDesignUnknown)
            return; // the rest of the drop is not looked at
        if (!AcceptForOpening(*this, path))
            continue;
        designPath_ = path;
        TDesignLoad::End ended{};
        TViewForm* view = ReadNewWindow(*this, path, type, 0, ended);
        if (ended == TDesignLoad::End::Cancelled || ended == TDesignLoad::End::Gone)
            return; // the operator gave up the drop, or the program ends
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
    // The records as read are kept for revert: the window took their copy
    // made with them off the main thread.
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
        if (chosen && !closing_)
            OpenChosenDesign(dialog);
        // 10. Back to the start folder; the dialog's last folder is kept for next time.
        std::error_code ec;
        LinkSettings::Write(LinkSettings::DesignFolder, fs::current_path(ec).string());
        fs::current_path(platform::StartFolder(), ec);
    }
}

void TMainForm::OpenChosenDesign(TfrmFileOpen& dialog) {
    namespace fs = std::filesystem;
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
    const TDesignLoad load = ReadDesignFile(*view, selected.string(), type, type == kDesignTap ? dataFormat_ : 0);
    if (load.end == TDesignLoad::End::Gone)
        return;
    if (load.end != TDesignLoad::End::Read) {
        // 8. The window goes and the path leaves the list.
        ForgetOpenDesign(current);
        view.reset();
        if (load.end == TDesignLoad::End::Failed)
            ShowDesignReadFailure(load.result, this);
        else if (load.end == TDesignLoad::End::NotReady)
            ShowDeviceNotReady(this);
        return;
    }
    *view->GetDstFlag() = type == kDesignTap ? 0 : 1;
    // 9. An information file is made for a design that has none, off the
    // main thread as its read was, before the window shows (its wait would
    // otherwise run under the new window); the window takes the header it
    // was written from once it is shown and bound, and the messages follow.
    // One that another program placed meanwhile (its save of the pair) is
    // kept: the window takes its header, as the read would have, before it
    // is shown, and nothing is told.
    struct TInfoMade {
        std::optional<InfoWriteResult> result; // none: the design has one
        DesignInfoHeader header;
        bool found = false; // one came meanwhile: header as the read takes it from that file
    };
    const fs::path infoPath = InfoFilePathOf(selected);
    const std::string name = selected.filename().string();
    const bool readsInfo = qm1Rd_ == 0;
    const std::size_t headerLimit = type == kDesignTap ? kTapeInfoReadLimit : kInfoHeaderSize;
    const platform::TFileWaited<TInfoMade> made = platform::WaitForFileWork<TInfoMade>(
        this, QStringLiteral("Writing the information file..."),
        [infoPath, name, readsInfo, headerLimit, header = view->Header()](platform::TFileCall& call,
                                                                           TInfoMade& answer) {
            if (!call.Touch(platform::RealPathOf(infoPath.parent_path(), call)))
                return;
            std::error_code error;
            if (!fs::exists(FindFileAnyCase(infoPath), error)) {
                answer.header = header;
                InfoCommitHooks hooks;
                hooks.mayCommit = [&call] { return call.Commit(); };
                hooks.committed = [&call](bool visible) { call.Committed(visible); };
                const InfoWriteResult result =
                    CreateInfoFile(infoPath, answer.header, name, ProbeInfoWriteFacts(infoPath), hooks);
                answer.found = result.Found;
                if (!result.Found)
                    answer.result = result;
                else if (readsInfo)
                    ReadInfoHeaderFile(FindFileAnyCase(infoPath), answer.header, headerLimit);
            }
            call.Untouch();
        });
    if (made.end == platform::FileWaitEnd::OwnerGone)
        return;
    if (closing_) {
        // The program was closed meanwhile: the design does not open.
        ForgetOpenDesign(current);
        return;
    }
    if (made.Answered() && made.answer->found)
        view->Header() = made.answer->header;
    // 7. Shown and bound.
    TViewForm* shown = view.release();
    {
        platform::WaitCursor wait;
        FinishOpen(*shown, current);
    }
    if (made.end == platform::FileWaitEnd::NotReady) {
        ShowDeviceNotReady(this);
    } else if (made.Answered() && made.answer->result) {
        shown->Header() = made.answer->header;
        ShowInfoFileMessages(*made.answer->result);
    }
}
