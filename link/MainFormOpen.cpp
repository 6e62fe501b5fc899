// Designs reaching the main window: by name (command line, hand-over), by
// drop and by the Open command; the list of open designs.
#include "link/MainForm.h"

#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/ViewForm.h"
#include "link/LinkSettings.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>

namespace {
constexpr const char* kPatternTempFile = "qm1ptn.tmp";

// Hourglass for the life of an operation.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void ShowAlreadyOpen(QWidget* parent) {
    platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SPatternAlreadyOpen),
                             Linkmessage::LoadStr(Linkmessage::_STitleInformation), platform::BoxIcon::Information,
                             platform::BoxButtons::Ok, parent);
}
} // namespace

bool TMainForm::IsDesignOpen(const std::string& path) {
    for (auto* node = openDesignList_.Head(); node; node = node->next)
        if (*node->data == path)
            return true;
    openDesignList_.Emplace(path);
    return false;
}

void TMainForm::RemoveOpenDesign(const std::string& path) {
    for (auto* node = openDesignList_.Head(); node; node = node->next) {
        if (*node->data == path) {
            openDesignList_.SetCurrent(node);
            openDesignList_.DeleteCurrent();
            break;
        }
    }
    InfoTempFolders temps;
    temps.StartFolder = platform::StartFolder();
    DeleteTempInfoFile(path, platform::DriveTypeOf(path), temps);
}

// A design of a known type joins the list of open designs unless it is open
// already; false (after the message) for a duplicate.
static bool AcceptForOpening(TMainForm& form, const std::string& path) {
    if (form.DesignWindowCount() > 0) {
        if (form.IsDesignOpen(path)) {
            ShowAlreadyOpen(&form);
            return false;
        }
    } else {
        form.OpenDesignList().Emplace(path);
    }
    return true;
}

// Reads a new design window; on failure the window goes and the path leaves the list.
static TViewForm* ReadNewWindow(TMainForm& form, const std::string& path, int type, int coding) {
    auto view = std::make_unique<TViewForm>();
    view->SetFileName(path);
    if (form.ReadDesignFile(*view, path, type, coding) != 0) {
        form.RemoveOpenDesign(path);
        return nullptr;
    }
    *view->GetDstFlag() = type == kDesignTap ? 0 : 1;
    return view.release();
}

bool TMainForm::OpenDesignByName(const std::string& path) {
    WaitCursor wait;
    qm1Rd_ = LinkSettings::Read(LinkSettings::Qm1Rd);
    qm1Wr_ = LinkSettings::Read(LinkSettings::Qm1Wr);
    designPath_ = path;
    const int type = DesignTypeOfExtension(path);
    if (type == kDesignUnknown)
        return false;
    if (!AcceptForOpening(*this, path))
        return false;
    TViewForm* view = ReadNewWindow(*this, path, type, 0);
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
        WaitCursor wait;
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
    view.PrepareDisplay(mdiArea_->viewport()->size(), size());
    sub->show();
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
    view.RecordCounter() = 1;
    view.BackupStitches();
    view.BackupNeedles();
    view.RewindLists();
}
