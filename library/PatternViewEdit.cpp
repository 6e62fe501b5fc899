// The pattern-setting window's simple edit, revert, saving, printing and send.
#include "library/PatternViewForm.h"

#include "library/FileWork.h"

#include "design/DataFile.h"
#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/NewQimraTape.h"
#include "design/SaveRules.h"
#include "design/StitchEdit.h"
#include "design/TapeCoding.h"
#include "messages/Lanmessage.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/FileJob.h"
#include "platform/Storage.h"
#include "widgets/DesignPrint.h"
#include "widgets/Printing.h"
#include "widgets/SaveDialog.h"
#include "widgets/SaveWaitBoxes.h"
#include "widgets/TableBox.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <cctype>

namespace lan {

namespace fs = std::filesystem;

namespace {
constexpr std::uint8_t kSearchCodes[] = {
    stitchedit::kSearchChange, stitchedit::kSearchJump, stitchedit::kSearchStartEnd, stitchedit::kStep1,
    stitchedit::kStep10,       stitchedit::kStep100,    stitchedit::kStep1000};

void ReportNotWritten(QWidget* parent) {
    LinkBox.Show(Linkmessage::_SReadOnlyNotFound, Linkmessage::_STitleInformation,
                 platform::BoxIcon::Information, parent, platform::BoxButtons::Ok);
}

std::string LowerExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// DST-family names hold DST-family data only: a tape is never written under one.
bool IsDstFamilyName(const fs::path& path) {
    const std::string extension = LowerExtension(path);
    return extension == ".dst" || extension == ".dsb" || extension == ".dsz";
}

// An information file the header can be written to: none yet, or a regular
// file that is not write-protected. Asked before the tape is written, so a
// design is never left beside parameters of another.
bool InfoFileWritable(const fs::path& info) {
    std::error_code ec;
    const fs::file_status status = fs::status(info, ec);
    if (!fs::exists(status))
        return true;
    return fs::is_regular_file(status) && !TDataWrite::IsWriteProtected(info);
}

std::error_code WriteError() {
    return std::make_error_code(std::errc::io_error);
}

// A design whose name differs from the target's in case only is a design of
// that name too: a save replaces it, with its information file, only when
// the operator says so.
bool MayReplaceOtherCase(const TDesignPlace& place, QWidget* parent) {
    return !place.OtherCase() ||
           platform::ShowMessageBox(Lanmessage::LoadStr(Lanmessage::_SReplaceDesign), "",
                                    platform::BoxIcon::Question, platform::BoxButtons::YesNo,
                                    parent) == platform::IdYes;
}

// The designs whose parameters a save may take over: those of the target's
// name and the design being saved.
std::vector<fs::path> Replaced(const TDesignPlace& place, const fs::path& saved) {
    std::vector<fs::path> replaced = place.Designs();
    replaced.push_back(place.Target());
    replaced.push_back(saved);
    return replaced;
}

fs::path FolderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// What a save learns of the target's folder before it asks the operator anything.
struct TSaveCheck {
    std::shared_ptr<const TDesignPlace> place;
    fs::path infoTarget; // the information file it writes, as found in any case
    bool infoExists = false;
    std::vector<fs::path> infoSharers; // designs not replaced that read it too
    bool infoWritable = true;
    bool overItself = false; // the target is the design saved
    int coding = 0;          // the tape coding the design is written in
    // A save on close only: the drives of the loaded design's information
    // file and of the target, and the target folder's free space (none when
    // it cannot be told).
    platform::DriveType ownInfoDrive = platform::DriveType::Fixed;
    platform::DriveType targetDrive = platform::DriveType::Fixed;
    std::optional<std::uint64_t> freeSpace;
};

// The save's look at the folder, a work for InFolder: the design saved is
// loaded; a coding of "Auto" is the one the design's file has. A save on
// close (drives) learns the drives and the free space too.
std::function<bool(platform::TFileCall&)> CheckSave(std::shared_ptr<TSaveCheck> check, fs::path target,
                                                    fs::path loaded, fs::path codingFile, int coding,
                                                    bool drives = false) {
    return [check, target, loaded, codingFile, coding, drives](platform::TFileCall& call) {
        if (!call.Touch(FolderOf(target)))
            return false;
        check->coding = coding == kTapeCodingAuto ? DetectTapeCoding(codingFile) : coding;
        auto place = std::make_shared<TDesignPlace>(target);
        check->infoTarget = FindFileAnyCase(place->Info());
        std::error_code ec;
        check->infoExists = fs::exists(check->infoTarget, ec);
        if (check->infoExists)
            check->infoSharers = DesignsNaming(check->infoTarget, Replaced(*place, loaded));
        check->infoWritable = InfoFileWritable(check->infoTarget);
        check->overItself = fs::equivalent(target, loaded, ec);
        check->place = std::move(place);
        if (drives) {
            check->ownInfoDrive = platform::DriveTypeOf(InfoFilePathOf(loaded));
            check->targetDrive = platform::DriveTypeOf(target);
            check->freeSpace = platform::FreeSpace(FolderOf(target), platform::kNotReadyWait);
        }
        call.Untouch();
        return true;
    };
}

} // namespace

// The save's write, a work for InFolder. Given up (by the operator, or told
// not ready) before its placement is made, it makes no further file call
// but to take away what it wrote under hidden names, and nothing there
// changes; given up after, it goes on to its end alone: the design and its
// information file then replace what was there together. A design saved
// alone is placed all the same, and every information file of its name
// stays.
std::function<bool(platform::TFileCall&)> TViewForm::WriteSave(std::shared_ptr<const TDesignPlace> place,
                                                               TDesignWriters writers, bool alone,
                                                               std::shared_ptr<std::error_code> error) {
    return [place, writers, alone, error](platform::TFileCall& call) {
        const fs::path folder = FolderOf(place->Target());
        if (!call.Touch(folder))
            return false;
        TDesignWriters announced = writers;
        savewait::Announce(announced, call, folder);
        announced.keepsInfo = alone;
        *error = place->Write(announced);
        call.Untouch();
        return true;
    };
}

// Whether a save whose work has ended placed its design; none when it is
// made and its folder's next listing finishes it.
std::function<std::optional<bool>()> TViewForm::SaveOutcome(std::shared_ptr<const std::error_code> error) {
    return [error]() -> std::optional<bool> {
        if (*error == std::errc::operation_in_progress)
            return std::nullopt;
        return !*error;
    };
}
// ---- Simple edit ----

bool TViewForm::MayShareInfoFile(const std::vector<fs::path>& others) {
    // The design it came from shares its own parameters; another design would lose its own.
    if (others.empty())
        return true;
    std::string names;
    for (const fs::path& other : others)
        names += "\n" + other.filename().string();
    return platform::ShowMessageBox(Lanmessage::LoadStr(Lanmessage::_SInfoFileShared) + names,
                                    Linkmessage::LoadStr(Linkmessage::_STitleWarning),
                                    platform::BoxIcon::Exclamation, platform::BoxButtons::YesNo,
                                    this) == platform::IdYes;
}

void TViewForm::SimpleEditClick() {
    if (!loaded_)
        return;
    SetParameterTools(false);
    SetEditPanel(true);
    editMode_ = true;
    Action("tbtnEach")->setEnabled(true);
    Action("tbtnEach")->setChecked(false);
    view_->SetShowEachBlock(false);
    view_->BackupStitches();
    view_->RewindStitches();
    view_->RewindBlocks();
    view_->BackupNeedles();
    Action("tbtnSaveAs")->setEnabled(true);
    Action("SaveAs1")->setEnabled(true);
    // A DST-family design is searched and saved as a tape, never edited.
    if (*view_->GetDstFlag() != 0)
        for (QPushButton* button : {spbChange, spbInsert, spbDelete, spbNull})
            button->setEnabled(false);
    view_->ShowCurrentStitch();
    view_->RedrawView();
}

void TViewForm::btnEditReturnClick() {
    SetEditPanel(false);
    SetParameterTools(true);
    if (Dirty()) {
        const int answer = LinkBox.Show(Linkmessage::_SNoEditCloseOk, Linkmessage::_STitleWarning,
                                        platform::BoxIcon::Information, this, platform::BoxButtons::YesNo);
        if (answer == platform::IdYes) {
            // A save the operator cancels keeps the design changed.
            Saveas1Click();
            if (!Dirty() && links_.setDesignSaved)
                links_.setDesignSaved();
        } else {
            view_->ResetEditDisplay();
        }
    }
    editMode_ = false;
    Action("tbtnEach")->setEnabled(false);
    Action("tbtnEach")->setChecked(false);
    view_->SetShowEachBlock(false);
    ShowDirtyState();
    lbCurrentNumber->setText("0");
    lbThreadX->setText("0");
    lbThreadY->setText("0");
    view_->RedrawView();
}

void TViewForm::rgpSearchDataClick(int item) {
    if (item >= 0 && item < static_cast<int>(std::size(kSearchCodes)))
        view_->BindSearchMethod(kSearchCodes[item]);
}

void TViewForm::tbtnSearchLeftClick() {
    view_->SetSearchStepCount(stitchedit::SearchStepSize(*view_->SearchMethodByte()));
    view_->StepBack();
}

void TViewForm::tbtnSearchNextClick() {
    view_->SetSearchStepCount(stitchedit::SearchStepSize(*view_->SearchMethodByte()));
    view_->StepForward();
}

void TViewForm::spbNullClick() {
    if (LinkBox.Show(Linkmessage::_S0Insert, Linkmessage::_STitleZero, platform::BoxIcon::Question, this,
                     platform::BoxButtons::YesNo) != platform::IdYes)
        return;
    view_->InsertNullStitch();
    ShowDirtyState();
}

void TViewForm::ShowDirtyState() {
    Indicator("ImageDirtyIndi")->setVisible(Dirty());
    Action("Revert1")->setEnabled(Dirty());
}

void TViewForm::ReportColorStopLimit() {
    platform::ShowMessageBox(Lanmessage::LoadStr(Lanmessage::_STooManyColorStops),
                             Lanmessage::LoadStr(Lanmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
}

void TViewForm::Revert1Click() {
    if (LinkBox.Show(Linkmessage::_SRevert1Click, Linkmessage::_STitleInformation,
                     platform::BoxIcon::Question, this, platform::BoxButtons::YesNo) != platform::IdYes)
        return;
    view_->ResetEditDisplay();
    ShowDirtyState();
    view_->RedrawView();
}

void TViewForm::MarkSaved() {
    *view_->GetDirtyFlag() = 0;
    *view_->GetEditFlag() = 0;
    ShowDirtyState();
}

// ---- Saving ----
//
// A save's file calls are made in the target's folder by InFolder: the
// folder is looked at first, the operator asked, then the design and its
// information file are written. The design's changes are taken as saved
// only once both are written.

std::shared_ptr<const std::vector<std::uint8_t>> TViewForm::EncodeTape() {
    return std::make_shared<const std::vector<std::uint8_t>>(TNewQimraTape(view_->Stitches()).EncodeTape(tapeCoding_));
}

bool TViewForm::ChangedSince(const std::vector<std::uint8_t>& tape) {
    return *EncodeTape() != tape;
}

TDesignWriters TViewForm::TapeWriters(std::shared_ptr<const std::vector<std::uint8_t>> tape) {
    TDesignWriters writers;
    writers.design = [tape](const fs::path& path) {
        TDataWrite file;
        if (!file.Open(path))
            return WriteError();
        file.Write(tape->data(), tape->size());
        return file.Close() ? std::error_code() : WriteError();
    };
    return writers;
}

void TViewForm::Saveas1Click() {
    if (!loaded_)
        return;
    // The coding a DST-family design is written in, by its extension.
    const SaveCoding coding = SaveCodingOfPath(designPath_, SaveKind::SaveAs);
    if (coding.designType)
        designType_ = *coding.designType;
    if (coding.dataFormat)
        tapeCoding_ = *coding.dataFormat;
    const fs::path target = AskTapeSavePath(this, TapePathOf(designPath_), NotReadyWait());
    if (target.empty()) {
        Repaint();
        return;
    }
    auto check = std::make_shared<TSaveCheck>();
    if (!InFolder(FolderOf(target), WaitText("Saving", target),
                  CheckSave(check, target, designPath_, designPath_, tapeCoding_))) {
        Repaint();
        return;
    }
    tapeCoding_ = check->coding;
    const TDesignPlace& place = *check->place;
    if (!MayReplaceOtherCase(place, this) || !MayShareInfoFile(check->infoSharers)) {
        Repaint();
        return;
    }
    if (IsDstFamilyName(target) || !check->infoWritable) {
        ReportNotWritten(this);
        Repaint();
        return;
    }
    DesignInfoHeader header = view_->Header();
    SetSavedDesignName(header, target.filename().string());
    const auto tape = EncodeTape();
    TDesignWriters writers = TapeWriters(tape);
    writers.info = [header](const fs::path& path) {
        return RewriteInfoHeaderFile(path, header) ? std::error_code() : WriteError();
    };
    writers.infoReadsReplaced = true;
    // The design is the file saved from now on; its changes are saved unless
    // it changed again before a save given up turned out made.
    const auto saved = [this, target, tape](bool later) {
        SetSavedDesignName(view_->Header(), target.filename().string());
        designPath_ = target;
        if (links_.setDesignPath)
            links_.setDesignPath(target);
        setWindowTitle(QString::fromStdString(target.string()));
        view_->setWindowTitle(windowTitle());
        if (later && ChangedSince(*tape)) {
            Repaint();
            return;
        }
        // The saved state is what "Edit revert" returns to.
        StitchList& stitches = view_->Stitches();
        auto* cursor = stitches.GetCurrent();
        view_->BackupStitches();
        stitches.SetCurrent(cursor);
        view_->BackupNeedles();
        MarkSaved();
        Repaint();
    };
    auto error = std::make_shared<std::error_code>();
    if (!InFolder(FolderOf(target), WaitText("Saving", target), WriteSave(check->place, writers, false, error),
                  [saved] { saved(true); }, SaveOutcome(error))) {
        // Nothing is taken as saved yet: the design keeps its name and its changes.
        Repaint();
        return;
    }
    if (*error == std::errc::operation_in_progress) {
        library::ShowMadeWhenAnswering(library::TMadeChange::Save, this);
    } else if (*error) {
        ReportNotWritten(this);
        Repaint();
        return;
    }
    saved(false);
}

bool TViewForm::SaveDesignBack() {
    const fs::path loaded = workingName_.empty() ? designPath_ : workingName_;
    const fs::path proposed = TapePathOf(loaded);
    const SaveCoding coding = SaveCodingOfPath(loaded, SaveKind::SaveOnClose);
    if (coding.dataFormat) {
        designType_ = kDesignTap;
        tapeCoding_ = *coding.dataFormat;
    }
    const fs::path target = AskTapeSavePath(this, proposed, NotReadyWait());
    if (target.empty())
        return false;
    auto check = std::make_shared<TSaveCheck>();
    if (!InFolder(FolderOf(target), WaitText("Saving", target),
                  CheckSave(check, target, loaded, designPath_, tapeCoding_, true)))
        return false;
    tapeCoding_ = check->coding;
    const TDesignPlace& place = *check->place;
    if (!MayReplaceOtherCase(place, this))
        return false;
    // The information file, by the drive the design's own information file lies on.
    const fs::path ownInfo = InfoFilePathOf(loaded);
    const fs::path infoTarget = check->infoTarget;
    const platform::DriveType drive = check->ownInfoDrive;
    const bool headerBeside = drive == platform::DriveType::Fixed || drive == platform::DriveType::Remote ||
                              drive == platform::DriveType::RamDisk;
    const bool tempCopy = drive == platform::DriveType::Removable || drive == platform::DriveType::CdRom;
    // Whether the information file is written is asked, and the file checked,
    // before the tape is written: a design is never left beside parameters of another.
    const bool copyInfo =
        tempCopy &&
        LinkBox.Show(Linkmessage::_SSaveqm1ptntmp, Linkmessage::_SSaveqm1ptntmpHead,
                     platform::BoxIcon::Question, this, platform::BoxButtons::YesNo) == platform::IdYes;
    if ((headerBeside || copyInfo) && !MayShareInfoFile(check->infoSharers))
        return false;
    // A free space that cannot be told is no full disk: the write tells.
    const bool hasRoom = !check->freeSpace || *check->freeSpace > kInfoCopyMinimumFree;
    const bool roomForInfo = copyInfo && (check->infoExists || hasRoom);
    if (IsDstFamilyName(target) || ((headerBeside || roomForInfo) && !check->infoWritable)) {
        ReportNotWritten(this);
        return false;
    }
    const auto tape = EncodeTape();
    TDesignWriters writers = TapeWriters(tape);
    DesignInfoHeader header = view_->Header();
    SetSavedDesignName(header, target.filename().string());
    if (headerBeside || roomForInfo) {
        // The copy kept for the design, else the header it carries; an
        // information file already there keeps what lies past its header.
        fs::path copyFolder;
        if (tempCopy)
            copyFolder = drive == platform::DriveType::Removable ? temps_.FloppyDir() : temps_.CdDir();
        writers.info = [header, copyFolder, ownInfo, name = target.filename().string()](const fs::path& info) {
            DesignInfoHeader written = header;
            std::error_code ec;
            const fs::path copy = copyFolder.empty() ? fs::path() : TempCopyPath(copyFolder, ownInfo);
            if (!copy.empty() && fs::exists(copy, ec)) {
                ReadInfoHeaderFile(copy, written);
                SetSavedDesignName(written, name);
            }
            return RewriteInfoHeaderFile(info, written) ? std::error_code() : WriteError();
        };
        writers.infoReadsReplaced = true;
    }
    // Saved back over itself without an information file, the design keeps its
    // own; one of a design it replaces, in any case, goes with that design.
    const bool alone = !writers.info && !place.OtherCase() && (check->overItself || place.Designs().empty());
    // The design is the file saved from now on; its changes are saved unless
    // it changed again before a save given up turned out made.
    const auto saved = [this, target, proposed, tape, noRoomForInfo = copyInfo && !roomForInfo,
                        targetDrive = check->targetDrive](bool later) {
        SetSavedDesignName(view_->Header(), target.filename().string());
        if (noRoomForInfo)
            LinkBox.Show(Linkmessage::_SSaveFDFullError, Linkmessage::_STitleInformation,
                         platform::BoxIcon::Exclamation, this, platform::BoxButtons::Ok);
        if (target != proposed) {
            ReleaseDesign();
            workingName_ = target;
            workingDrive_ = targetDrive;
        }
        if (later && ChangedSince(*tape))
            return;
        MarkSaved();
        if (links_.setDesignSaved)
            links_.setDesignSaved();
    };
    auto error = std::make_shared<std::error_code>();
    if (!InFolder(FolderOf(target), WaitText("Saving", target), WriteSave(check->place, writers, alone, error),
                  [saved] { saved(true); }, SaveOutcome(error)))
        return false;
    if (*error == std::errc::operation_in_progress) {
        library::ShowMadeWhenAnswering(library::TMadeChange::Save, this);
    } else if (*error) {
        ReportNotWritten(this);
        return false;
    }
    saved(false);
    return true;
}

int TViewForm::SaveChangedDesign(::TViewForm&) {
    // A save that was cancelled or failed keeps the window open with its changes.
    return SaveDesignBack() ? 0 : 1;
}

// ---- Printing and sending ----

QPrinter& TViewForm::Printer() {
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TViewForm::Printersetup2Click() {
    RunPrinterSetup(Printer(), "dlgPrinterSetup", this);
}

void TViewForm::Print2Click() {
    designprint::PrintOptions options;
    options.JumpLines = view_->GetShowJumpLines();
    options.NeedlePoints = view_->GetShowNeedlePoints();
    designprint::PrintDesignWithDialog(Printer(), this, designPath_.filename().string(), view_->Info(),
                                       view_->Blocks(), view_->Stitches(), options);
}

void TViewForm::tbtnSendClick() {
    // The file of this window as it lies on disk (after a Save As, the new one).
    if (links_.send)
        links_.send(designPath_, this);
    Repaint();
}

} // namespace lan
