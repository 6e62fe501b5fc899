// Saving designs: Save As, the save asked for when a changed design window
// closes and the overwrite that ends simple edit. Each writes the design as a
// tape (a DST-family design in the coding of its family) and its information
// file, and leaves the data format and design type it chose in the main window.
// Save As and the save on close take a design name as one name in any case:
// the design saved takes the place of the designs and information files of
// its name there together, or nothing is written.
#include "link/MainForm.h"

#include "design/DataFile.h"
#include "design/DesignPlace.h"
#include "design/DesignStatistics.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/NewQimraTape.h"
#include "design/SaveRules.h"
#include "design/TapeCoding.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileJob.h"
#include "platform/ShutdownSignals.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "widgets/SaveDialog.h"
#include "widgets/SaveWaitBoxes.h"
#include "widgets/TableBox.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QLabel>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace savewait;

void ShowDriveFull(QWidget* parent) {
    LinkBox.Show(Linkmessage::_SDriveFull, Linkmessage::_STitleError, platform::BoxIcon::Stop, parent);
}

void ShowNotWritten(QWidget* parent) {
    LinkBox.Show(Linkmessage::_SReadOnlyNotFound, Linkmessage::_STitleInformation,
                 platform::BoxIcon::Information, parent);
}

std::optional<std::uint64_t> SizeOfExisting(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// The size of the design a save replaces: the one of the very name, else one
// of the name in another case.
std::optional<std::uint64_t> SizeOfReplaced(const TDesignPlace& place) {
    if (const std::optional<std::uint64_t> size = SizeOfExisting(place.Target()))
        return size;
    for (const fs::path& design : place.Designs())
        if (const std::optional<std::uint64_t> size = SizeOfExisting(design))
            return size;
    return std::nullopt;
}

// A design whose name differs from the chosen one in case only is a design of
// that name: it is replaced, with its information file, only when the
// operator says so. (The Save dialog asks itself before it replaces the very name.)
bool MayReplaceOtherCase(const TDesignPlace& place, QWidget* parent) {
    return !place.OtherCase() || LinkBox.Show(Linkmessage::_SSameNameCase, Linkmessage::_STitleWarning,
                                              platform::BoxIcon::Question, parent,
                                              platform::BoxButtons::YesNo) == platform::IdYes;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

fs::path FolderOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// A save's file work runs off the main thread while the operator waits: a
// wait cursor, then a box with Cancel. A folder that stops answering is told
// not ready once a call on it made no progress for platform::kNotReadyWait;
// one whose calls are merely slow is saved to.
const QString kSavingText = QStringLiteral("Saving the design...");
// What a save finds where it writes: the place of the design, the
// information file of its name, the size of the design it replaces, the room
// there and the kind of drive the design came from. No place when its folder
// did not tell its free space.
struct TTargetLook {
    std::optional<TDesignPlace> place;
    bool infoExists = false; // an information file of its name, in any case
    std::optional<std::uint64_t> existingSize;
    std::uint64_t free = 0;
    platform::DriveType sourceDrive = platform::DriveType::Unknown;
};

// Looks at the target (and at the drive of source, when given) off the main
// thread.
platform::TFileWaited<TTargetLook> LookAtTarget(QWidget* owner, const fs::path& chosen,
                                                const fs::path& source = {}) {
    const fs::path folder = FolderOf(chosen);
    return platform::WaitForFileWork<TTargetLook>(
        owner, kSavingText, [chosen, folder, source](platform::TFileCall& call, TTargetLook& answer) {
            if (!call.Touch(folder))
                return;
            TDesignPlace place(chosen);
            answer.infoExists = Exists(FindFileAnyCase(InfoFilePathOf(chosen)));
            answer.existingSize = SizeOfReplaced(place);
            const std::optional<std::uint64_t> free = platform::FreeSpace(folder, platform::kNotReadyWait);
            if (!source.empty())
                answer.sourceDrive = platform::DriveTypeOf(source);
            call.Untouch();
            if (!free)
                return;
            answer.free = *free;
            answer.place = std::move(place);
        });
}

// The look, or nothing once the operator was told why there is none (a
// folder that does not answer is told so, never taken for a full one).
const TTargetLook* Looked(const platform::TFileWaited<TTargetLook>& look, QWidget* parent) {
    if (!SaveWorkAnswered(look, parent))
        return nullptr;
    if (!look.answer->place) {
        ShowDeviceNotReady(parent);
        return nullptr;
    }
    return &*look.answer;
}

// The error of a file write that failed (errno cleared before it): a full
// disk as such.
std::error_code WriteError() {
    const int error = errno;
    return std::make_error_code(error == ENOSPC || error == EDQUOT ? std::errc::no_space_on_device
                                                                   : std::errc::io_error);
}

std::error_code WriteHeaderFile(const fs::path& path, const DesignInfoHeader& header) {
    errno = 0;
    return WriteInfoHeaderFile(path, header) ? std::error_code() : WriteError();
}

// DST-family names hold DST-family data only: a tape is never written under one.
bool IsDstFamilyName(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".dst" || extension == ".dsb" || extension == ".dsz";
}

// The data format and design type a save sets.
void ApplySaveCoding(TMainForm& form, const SaveCoding& coding) {
    if (coding.dataFormat)
        form.SetDataFormat(*coding.dataFormat);
    if (coding.designType)
        form.SetDesignType(*coding.designType);
}

// A data format of 0 becomes the coding of the design file opened last,
// read off the main thread while the operator waits (its folder may be a
// share that stopped answering). How the wait ended: other than Answered,
// once the operator was told why (it does not answer, he gave up).
platform::FileWaitEnd DetectSaveCoding(TMainForm& form, QWidget* owner) {
    if (form.GetDataFormat() != kTapeCodingAuto)
        return platform::FileWaitEnd::Answered;
    const fs::path file = form.DesignPath();
    const platform::TFileWaited<int> detected = platform::WaitForFileWork<int>(
        owner, kSavingText, [file](platform::TFileCall& call, int& coding) {
            if (!call.Touch(file))
                return;
            coding = DetectTapeCoding(file);
            call.Untouch();
        });
    if (SaveWorkAnswered(detected, owner))
        form.SetDataFormat(*detected.answer);
    return detected.end;
}

// Two spellings of one path ("a/../b" and "b" are the same).
bool IsSamePath(const std::string& a, const std::string& b) {
    return a == b || fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

// The bytes of a file; empty when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// Writes bytes as a whole file (a temporary file renamed over the target
// as it is closed).
bool WriteWholeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    TDataWrite file;
    if (!file.Open(path))
        return false;
    if (!bytes.empty() && !file.Write(bytes.data(), bytes.size())) {
        file.Abandon();
        return false;
    }
    return file.Close();
}

using TFileWriter = std::function<std::error_code(const fs::path&)>;

// How a placement went, as far as it came.
struct TPlacing {
    std::error_code error;    // none when the design is in its place
    bool tapeWritten = false; // the tape had been written before a failure
    bool infoFailed = false;  // its information file could not be written
};

// Writes tape at the place's target and, through info when given, its
// information file, in place of the designs and information files of its
// name in any case, off the main thread while the operator waits. Saved
// without one over itself, or under a name no design has, the design is
// placed alone and every information file of its name stays. No tape: it is no
// tape of a known coding and nothing is written. Once nobody waits for the
// save (the operator gave up, or its folder stopped answering), the next file
// the placement writes is refused, and so is its record: it fails, and what
// it replaces stays. A save given up once its record was made is made all
// the same, and one
// given up while the call that makes it was in flight is made or not as that
// call answers, which the wait's made tells.
platform::TFileWaited<TPlacing> PlaceTape(QWidget* owner, const TDesignPlace& place, bool overItself,
                                          std::shared_ptr<const std::vector<std::uint8_t>> tape, TFileWriter info) {
    const bool alone = !info && !place.OtherCase() && (overItself || place.Designs().empty());
    return platform::WaitForFileWork<TPlacing>(
        owner, kSavingText,
        [place, alone, tape = std::move(tape), info = std::move(info)](platform::TFileCall& call,
                                                                       TPlacing& answer) {
            const fs::path folder = FolderOf(place.Target());
            const std::error_code refused = std::make_error_code(std::errc::operation_canceled);
            // A file is written only while the save is waited for; written,
            // the placement is still waited for unless it is whole.
            const auto waited = [&](const fs::path& path, const TFileWriter& write, bool whole) {
                if (!call.Touch(path))
                    return refused;
                const std::error_code error = write(path);
                // The rest of the placement is a call on its folder.
                const bool stillWaited = call.Touch(folder);
                return error || whole || stillWaited ? error : refused;
            };
            const TFileWriter writeTape = [&](const fs::path& path) {
                errno = 0;
                if (!tape || !WriteWholeFile(path, *tape))
                    return WriteError();
                answer.tapeWritten = true;
                return std::error_code();
            };
            TDesignWriters writers;
            writers.mayCommit = [&call] { return call.Commit(); };
            writers.committed = [&call](bool visible) { call.Committed(visible); };
            writers.keepsInfo = alone;
            writers.design = [&](const fs::path& path) { return waited(path, writeTape, false); };
            if (info)
                writers.info = [&](const fs::path& path) {
                    const std::error_code error = waited(path, info, false);
                    answer.infoFailed = error && error != refused;
                    return error;
                };
            if (!call.Touch(folder)) {
                answer.error = refused;
                return;
            }
            answer.error = place.Write(writers);
            call.Untouch();
        });
}

// How a placement went for its window.
enum class TPlaced {
    No,         // not placed: the operator was told why (nothing once the program ends or parent went)
    Yes,        // placed, or made and finished as soon as its folder answers (which he was told)
    NotKnownYet // given up while the call that makes it was in flight: he was told the outcome comes later
};

// Tells the operator why a placement did not place the design, or that it
// was given up once made (its folder finishes it as soon as it answers) or
// while the call that makes it was in flight. Nothing is told once the
// program ends; nothing is taken once parent went.
// Given up, the box he reads turns to the save's outcome once the save has
// ended; NotKnownYet, whenKnown(made, parent) tells him once the call that
// makes it has answered, unless a box showed him the outcome already.
TPlaced Placed(const platform::TFileWaited<TPlacing>& placing, QWidget* parent,
               std::function<void(bool made, QWidget* parent)>* whenKnown = nullptr) {
    if (placing.end == platform::FileWaitEnd::OwnerGone)
        return TPlaced::No;
    const bool told = !platform::ShutdownSignals::AnyReceived();
    if (placing.made != platform::TGivenUp::NotMade) {
        auto tellKnown = TellGivenUpSave(placing, parent);
        if (placing.made == platform::TGivenUp::Made)
            return TPlaced::Yes;
        if (whenKnown)
            *whenKnown = std::move(tellKnown);
        return TPlaced::NotKnownYet;
    }
    if (!SaveWorkAnswered(placing, parent))
        return TPlaced::No;
    const TPlacing& placed = *placing.answer;
    if (!placed.error)
        return TPlaced::Yes;
    // Made, with a step the folder left to whoever meets its record next.
    if (placed.error == std::errc::operation_in_progress) {
        if (told)
            ShowInformation(kSavedWhenAnsweringText, parent);
        return TPlaced::Yes;
    }
    // A disk that filled is told as such; a tape that was written otherwise
    // has gone again with the information file it needed. Written with it,
    // a pair that could not take its place (its hidden files went while the
    // save was held) is not written.
    if (placed.error == std::errc::no_space_on_device)
        ShowDriveFull(parent);
    else if (placed.tapeWritten && placed.infoFailed)
        LinkBox.Show(Linkmessage::_SMediaNotReady, Linkmessage::_STitleError, platform::BoxIcon::Stop, parent);
    else
        ShowNotWritten(parent);
    return TPlaced::No;
}

// The design is no longer the tape a save wrote in coding (edited since).
bool ChangedSince(TViewForm& view, const std::vector<std::uint8_t>& tape, int coding) {
    return TNewQimraTape(view.Stitches()).EncodeTape(coding) != tape;
}
} // namespace

void TMainForm::ConnectSaveCommands() {
    connect(Action("SaveAs1"), &QAction::triggered, this, &TMainForm::tbtnSaveAsClick);
    connect(Action("tbtnSaveAs"), &QAction::triggered, this, &TMainForm::tbtnSaveAsClick);
}

std::string TMainForm::AskSavePath(const std::string& proposedText) {
    return AskTapeSavePath(this, proposedText).string();
}

std::shared_ptr<const std::vector<std::uint8_t>> TMainForm::EncodeDesignTape(TViewForm& view) const {
    if (designType_ != kDesignTap || dataFormat_ < kTapeCodingQimra || dataFormat_ > kTapeCodingZsk)
        return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(TNewQimraTape(view.Stitches()).EncodeTape(dataFormat_));
}

void TMainForm::AwaitSaveOutcome(platform::TFileJob& job, std::function<void()> saved,
                                 std::function<void(bool made, QWidget* parent)> told) {
    ++savesNotKnown_;
    allSavesKnown_ = false;
    job.WhenKnown(this, [this, saved = std::move(saved), told = std::move(told)](bool made) {
        if (made)
            saved();
        allSavesKnown_ = --savesNotKnown_ == 0;
        if (told)
            told(made, this);
    });
}

std::function<void()> TMainForm::SavedLater(TViewForm& view, const std::string& oldPath, const std::string& path,
                                            std::shared_ptr<const std::vector<std::uint8_t>> tape,
                                            bool revertPoint) {
    return [this, watch = QPointer<TViewForm>(&view), oldPath, path, tape = std::move(tape), coding = dataFormat_,
            revertPoint] {
        // Closed meanwhile, or given another name by a later save.
        if (!watch || !IsSamePath(watch->GetFileName(), oldPath))
            return;
        TViewForm& view = *watch;
        if (ChangedSince(view, *tape, coding)) {
            // The file saved is the design as it was: its later changes are not saved.
            RenameOpenDesign(view, oldPath, path);
            view.setWindowTitle(QString::fromStdString(fs::path(path).filename().string()));
            return;
        }
        TakeSavedDesign(view, oldPath, path, revertPoint);
    };
}

void TMainForm::TakeSavedDesign(TViewForm& view, const std::string& oldPath, const std::string& path,
                                bool revertPoint) {
    RenameOpenDesign(view, oldPath, path);
    if (revertPoint) {
        StitchList& stitches = view.Stitches();
        auto* cursor = stitches.GetCurrent();
        view.BackupStitches();
        stitches.SetCurrent(cursor);
        view.BackupNeedles();
    }
    MarkDesignSaved(view, path);
}

bool TMainForm::InfoFileIsWritten() const {
    return dataFormat_ >= kTapeCodingQimra && dataFormat_ <= kTapeCodingZsk && qm1Rd_ == 0;
}

DesignInfoHeader TMainForm::SavedHeader(TViewForm& view, const fs::path& target) const {
    DesignInfoHeader header = view.Header();
    if (InfoFileIsWritten())
        SetSavedDesignName(header, target.filename().string());
    return header;
}

void TMainForm::MarkDesignSaved(TViewForm& view, const std::string& path) {
    if (InfoFileIsWritten())
        SetSavedDesignName(view.Header(), fs::path(path).filename().string());
    view.setWindowTitle(QString::fromStdString(fs::path(path).filename().string()));
    *view.GetDirtyFlag() = 0;
    *view.GetEditFlag() = 0;
    Action("Revert1")->setEnabled(false);
    if (auto it = indicators_.find("pnlDirtyIndi"); it != indicators_.end())
        it->second->hide();
}

void TMainForm::RenameOpenDesign(TViewForm& view, const std::string& oldPath, const std::string& path) {
    if (IsSamePath(path, oldPath))
        return;
    RemoveOpenDesign(oldPath);
    openDesignList_.Emplace(path);
    view.SetFileName(path);
}

void TMainForm::tbtnSaveAsClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    // 1.-2. The coding by the design's extension, then the dialog.
    const std::string oldPath = view->GetFileName();
    ApplySaveCoding(*this, SaveCodingOfPath(oldPath, SaveKind::SaveAs));
    const QPointer<TViewForm> watch(view);
    const std::string chosenText = AskSavePath(oldPath);
    if (chosenText.empty() || watch.isNull())
        return;
    const fs::path chosen = chosenText;
    if (IsDstFamilyName(chosen)) {
        ShowNotWritten(this);
        return;
    }
    if (DetectSaveCoding(*this, view) != platform::FileWaitEnd::Answered)
        return;

    const platform::TFileWaited<TTargetLook> looking = LookAtTarget(view, chosen);
    const TTargetLook* look = Looked(looking, this);
    if (!look)
        return;
    // A design of the name in another case goes only when the operator says so.
    const TDesignPlace& place = *look->place;
    if (!MayReplaceOtherCase(place, this) || watch.isNull())
        return;

    // 4. The information file goes with a new name; under the same name only
    // when the design has one there already. An information file of another
    // name is never replaced unless its design file was.
    const bool samePath = IsSamePath(chosenText, oldPath);
    const bool infoExists = look->infoExists;
    const std::optional<std::uint64_t> existingSize = look->existingSize;
    const bool writeInfo = samePath ? infoExists : (!infoExists || existingSize.has_value());

    // 5. Room for it.
    const std::uint64_t need = DesignFileSize(view->Stitches());
    if (!EnoughSpaceForSave(SaveKind::SaveAs, need, look->free, existingSize)) {
        ShowDriveFull(this);
        return;
    }
    // 6.-7. The tape and its information file; a design not written keeps its name and marks.
    TFileWriter info;
    if (InfoFileIsWritten() && writeInfo)
        info = [header = SavedHeader(*view, chosen)](const fs::path& path) { return WriteHeaderFile(path, header); };
    const auto tape = EncodeDesignTape(*view);
    const platform::TFileWaited<TPlacing> placing = PlaceTape(view, place, samePath, tape, std::move(info));
    std::function<void(bool, QWidget*)> whenKnown;
    switch (Placed(placing, this, &whenKnown)) {
    case TPlaced::No:
        return;
    case TPlaced::NotKnownYet:
        AwaitSaveOutcome(*placing.job, SavedLater(*view, oldPath, chosenText, tape, true), std::move(whenKnown));
        return;
    case TPlaced::Yes:
        // 8.-10. The design is now the file written, and the saved state is
        // what "Edit revert" returns to.
        TakeSavedDesign(*view, oldPath, chosenText, true);
        return;
    }
}

int TMainForm::SaveChangedDesign(TViewForm& view) {
    // 2. The design is proposed as a tape of the same name.
    const std::string oldPath = view.GetFileName();
    const fs::path tapePath = TapePathOf(oldPath);
    ApplySaveCoding(*this, SaveCodingOfPath(oldPath, SaveKind::SaveOnClose));
    // What is written here is a tape, whatever design was opened last.
    designType_ = kDesignTap;
    // 3. Cancel keeps the window open with its changes.
    const QPointer<TViewForm> watch(&view);
    const std::string chosenText = AskSavePath(tapePath.string());
    if (watch.isNull())
        return kSaveNotWritten;
    if (chosenText.empty())
        return kSaveCancelled;
    const fs::path chosen = chosenText;
    if (IsDstFamilyName(chosen)) {
        ShowNotWritten(&view);
        return kSaveNotWritten;
    }
    if (DetectSaveCoding(*this, &view) != platform::FileWaitEnd::Answered)
        return kSaveNotWritten;

    const fs::path sourceInfo = InfoFilePathOf(oldPath);
    const platform::TFileWaited<TTargetLook> looking =
        LookAtTarget(&view, chosen, InfoFileIsWritten() ? sourceInfo : fs::path());
    const TTargetLook* look = Looked(looking, &view);
    if (!look)
        return kSaveNotWritten;
    // A design of the name in another case goes only when the operator says so.
    const TDesignPlace& place = *look->place;
    if (!MayReplaceOtherCase(place, &view))
        return kSaveCancelled;
    if (watch.isNull())
        return kSaveNotWritten;

    const bool samePath = IsSamePath(chosenText, oldPath);
    const std::optional<std::uint64_t> existingSize = look->existingSize;
    // An information file of another name is never replaced unless its design file was.
    const bool infoMayReplace = samePath || !look->infoExists || existingSize.has_value();

    // 5. Room for it.
    const std::uint64_t need = DesignFileSize(view.Stitches());
    if (!EnoughSpaceForSave(SaveKind::SaveOnClose, need, look->free, existingSize)) {
        ShowDriveFull(&view);
        return kSaveDriveFull;
    }
    // 7. The information file, by the drive the design came from: asked
    // before anything is written, as the design and its information file are
    // written together.
    TFileWriter info;
    bool noRoomForInfo = false;
    const auto writeHeader = [header = SavedHeader(view, chosen)](const fs::path& path) {
        return WriteHeaderFile(path, header);
    };
    if (InfoFileIsWritten()) {
        const platform::DriveType drive = look->sourceDrive;
        InfoTempFolders temps;
        temps.StartFolder = platform::StartFolder();
        if (drive == platform::DriveType::Removable || drive == platform::DriveType::CdRom) {
            const fs::path folder =
                drive == platform::DriveType::Removable ? temps.FloppyDir() : temps.CdDir();
            const fs::path source = TempCopyPath(folder, sourceInfo);
            const int answer =
                platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SSaveqm1ptntmp),
                                         Linkmessage::LoadStr(Linkmessage::_SSaveqm1ptntmpHead),
                                         platform::BoxIcon::Question, platform::BoxButtons::YesNo, &view);
            if (watch.isNull())
                return kSaveNotWritten;
            if (answer == platform::IdYes && infoMayReplace) {
                if (look->infoExists || look->free > kInfoCopyMinimumFree) {
                    // The copy kept for the design; without one, the header it carries.
                    info = [source, writeHeader](const fs::path& path) {
                        const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(source);
                        if (!bytes)
                            return writeHeader(path);
                        errno = 0;
                        return WriteWholeFile(path, *bytes) ? std::error_code() : WriteError();
                    };
                } else {
                    noRoomForInfo = true;
                }
            }
        } else if (drive == platform::DriveType::Fixed || drive == platform::DriveType::Remote ||
                   drive == platform::DriveType::RamDisk) {
            if (infoMayReplace)
                info = writeHeader;
        }
    }
    // 6.-7. The tape and its information file; a design not written keeps its
    // window and marks. The window closes only once they are written.
    // Given up while the call that makes them was in flight, the window stays
    // open with its changes until they are known written.
    const auto tape = EncodeDesignTape(view);
    const platform::TFileWaited<TPlacing> placing = PlaceTape(&view, place, samePath, tape, std::move(info));
    std::function<void(bool, QWidget*)> whenKnown;
    switch (Placed(placing, &view, &whenKnown)) {
    case TPlaced::No:
        return kSaveNotWritten;
    case TPlaced::NotKnownYet:
        AwaitSaveOutcome(*placing.job, SavedLater(view, oldPath, chosenText, tape, false), std::move(whenKnown));
        return kSaveNotKnownYet;
    case TPlaced::Yes:
        break;
    }
    if (noRoomForInfo)
        LinkBox.Show(Linkmessage::_SSaveFDFullError, Linkmessage::_STitleInformation,
                     platform::BoxIcon::Exclamation, &view);
    if (watch.isNull())
        return kSaveNotWritten;
    // 8.-9.
    TakeSavedDesign(view, oldPath, chosenText, false);
    return kSaveDone;
}

int TMainForm::SaveEditedDesign() {
    TViewForm* view = ActiveView();
    if (!view)
        return kSaveNotWritten;
    const std::string path = view->GetFileName();
    const std::uint64_t need = DesignFileSize(view->Stitches());
    const platform::TFileWaited<TTargetLook> looking = LookAtTarget(view, path);
    if (looking.end == platform::FileWaitEnd::Cancelled) {
        SaveWorkAnswered(looking, view);
        return kSaveCancelled;
    }
    if (!looking.Answered() || !looking.answer->place)
        return kSaveNotWritten; // its folder does not answer
    const TTargetLook& look = *looking.answer;
    if (!EnoughSpaceForSave(SaveKind::OverwriteEdited, need, look.free, look.existingSize))
        return kSaveDriveFull;
    // A design of its name in another case goes only when the operator says so.
    const TDesignPlace& place = *look.place;
    if (!MayReplaceOtherCase(place, view))
        return kSaveCancelled;
    if (const platform::FileWaitEnd end = DetectSaveCoding(*this, view); end != platform::FileWaitEnd::Answered)
        return end == platform::FileWaitEnd::Cancelled ? kSaveCancelled : kSaveNotWritten;
    // The design and its information file replace what is there together, or
    // nothing is replaced.
    TFileWriter info;
    if (InfoFileIsWritten())
        info = [header = SavedHeader(*view, path)](const fs::path& infoPath) {
            return WriteHeaderFile(infoPath, header);
        };
    const auto tape = EncodeDesignTape(*view);
    const platform::TFileWaited<TPlacing> placing = PlaceTape(view, place, true, tape, std::move(info));
    // Given up once made, or while the call that makes it was in flight.
    const bool givenUpMade = placing.made != platform::TGivenUp::NotMade;
    std::function<void(bool, QWidget*)> whenKnown;
    const TPlaced placed = givenUpMade ? Placed(placing, view, &whenKnown) : TPlaced::No;
    if (placed == TPlaced::NotKnownYet) {
        AwaitSaveOutcome(*placing.job, SavedLater(*view, path, path, tape, false), std::move(whenKnown));
        return kSaveNotKnownYet;
    }
    if (placed == TPlaced::Yes || (placing.Answered() && !placing.answer->error)) {
        if (InfoFileIsWritten())
            SetSavedDesignName(view->Header(), fs::path(path).filename().string());
        return kSaveDone;
    }
    if (givenUpMade)
        return kSaveNotWritten; // its window went

    if (placing.end == platform::FileWaitEnd::Cancelled) {
        SaveWorkAnswered(placing, view);
        return kSaveCancelled;
    }
    if (!placing.Answered())
        return kSaveNotWritten;
    return placing.answer->error == std::errc::no_space_on_device ? kSaveDriveFull : kSaveNotWritten;
}
