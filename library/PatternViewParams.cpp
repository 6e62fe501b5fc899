// The pattern-setting window's parameter menu: the five parameter dialogs,
// bound to the window's design, with this program's write of the design's
// information file on OK; the options dialog.
#include "library/PatternViewForm.h"

#include "design/DataFile.h"
#include "design/DesignPlace.h"
#include "design/DesignStatistics.h"
#include "design/InfoFile.h"
#include "library/FileWork.h"
#include "library/ModeSettingForm.h"
#include "library/OptionsForm.h"
#include "library/PatternSettings.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/FileJob.h"
#include "platform/Storage.h"
#include "widgets/DesignReadMessages.h"
#include "widgets/FrmoutForm.h"
#include "widgets/NeedleForm.h"
#include "widgets/OffsetForm.h"
#include "widgets/RepeatForm.h"
#include "widgets/ScaleForm.h"
#include "widgets/TableBox.h"
#include "widgets/ViewForm.h"

#include <QLabel>

namespace lan {

namespace fs = std::filesystem;

namespace {
// The items of a list and its cursor, to put back.
template <typename T> class TListSnapshot {
public:
    explicit TListSnapshot(const TDblList<T>& list) {
        for (auto* node = list.Head(); node; node = node->next) {
            if (node == list.GetCurrent())
                current_ = items_.size();
            items_.push_back(*node->data);
        }
    }
    void Restore(TDblList<T>& list) const {
        list.Clear();
        for (std::size_t i = 0; i < items_.size(); ++i) {
            auto* node = list.Emplace(items_[i]);
            if (i == current_)
                list.SetCurrent(node);
        }
        if (current_ >= items_.size())
            list.SetCurrent(nullptr);
    }

private:
    std::vector<T> items_;
    std::size_t current_ = static_cast<std::size_t>(-1);
};

} // namespace

InfoFileTarget TViewForm::ParameterTarget(bool needleDialog) {
    return {ReplaceExtension(designPath_, "QM1"),
            [this, needleDialog](const InfoFileWrite& request) {
                return WriteParameters(request, needleDialog);
            }};
}

IndicatorPanel TViewForm::IndicatorOf(const char* name) {
    return [this, name](bool on) { Indicator(name)->setVisible(on); };
}

namespace {
// What the parameters' write learns of the design's folder first.
struct TInfoFileCheck {
    std::shared_ptr<const TDesignPlace> place; // the design's, whose information file alone is written
    fs::path info; // the information file, as found in any case
    bool exists = false;
    bool folder = false; // the design's folder is there
    bool writeProtected = false;
    platform::DriveType drive = platform::DriveType::Fixed;
    std::optional<std::uint64_t> freeSpace; // of a drive of a known type, for a new file
};
} // namespace

bool TViewForm::WriteParameters(const InfoFileWrite& request, bool needleDialog) {
    using platform::DriveType;
    const fs::path named = ReplaceExtension(designPath_, "QM1");
    const fs::path folder = named.has_parent_path() ? named.parent_path() : fs::path(".");
    auto check = std::make_shared<TInfoFileCheck>();
    if (!InFolder(folder, WaitText("Reading", named), [design = designPath_, named, folder, check](platform::TFileCall& call) {
            if (!call.Touch(folder))
                return false;
            check->place = std::make_shared<TDesignPlace>(design, named.filename().string());
            check->info = FindFileAnyCase(named);
            std::error_code ec;
            check->exists = fs::exists(check->info, ec);
            check->folder = fs::is_directory(folder, ec);
            check->writeProtected = check->exists && TDataWrite::IsWriteProtected(check->info);
            check->drive = platform::DriveTypeOf(check->info);
            if (!check->exists && check->drive != DriveType::Unknown && check->drive != DriveType::NoRootDir)
                check->freeSpace = platform::FreeSpace(folder, platform::kNotReadyWait);
            call.Untouch();
            return true;
        }))
        return false;
    const fs::path info = check->info;
    const DriveType drive = check->drive;
    const bool exists = check->exists;
    if (drive == DriveType::CdRom) {
        LinkBox.Show(Linkmessage::_SReadOnlyNotFound, Linkmessage::_STitleInformation,
                     platform::BoxIcon::Information, this);
        return false;
    }
    if (!check->folder) {
        LinkBox.Show(Linkmessage::_SDeviceNotReady, Linkmessage::_STitleError, platform::BoxIcon::Stop, this);
        return false;
    }
    // A new file needs room for its header (an unknown drive is tried as it is).
    const bool knownDrive = drive != DriveType::Unknown && drive != DriveType::NoRootDir;
    if (!exists && knownDrive) {
        // A free space that cannot be told is a drive that does not answer.
        const std::optional<std::uint64_t> free = check->freeSpace;
        if (!free) {
            LinkBox.Show(Linkmessage::_SDeviceNotReady, Linkmessage::_STitleError, platform::BoxIcon::Stop, this);
            return false;
        }
        if (*free <= kInfoFileMinimumFree) {
            LinkBox.Show(Linkmessage::_SDriveFull, Linkmessage::_STitleError, platform::BoxIcon::Stop, this);
            return false;
        }
    }
    const platform::BoxIcon protectedIcon =
        request.errorIcon ? platform::BoxIcon::Stop : platform::BoxIcon::Exclamation;
    if (check->writeProtected) {
        LinkBox.Show(Linkmessage::_SMediaNotReady, Linkmessage::_STitleError, protectedIcon, this);
        return false;
    }
    // The values reach the header (and the needle and frame-out dialogs' colours the design's
    // lists) only now; a write that fails leaves them as the file has them.
    DesignInfoHeader& header = view_->Header();
    const DesignInfoHeader before = header;
    const TListSnapshot<StitchRecord> stitches(view_->Stitches());
    const TListSnapshot<ColorBlock> blocks(view_->Blocks());
    if (request.store)
        request.store();
    // The information file alone is placed as a save of the design's name
    // is: under its lock, only while the design is there, keeping what lies
    // past the header of the file it replaces. Once its record is made it is
    // made even when the window gave up waiting: the window then takes the
    // values again (savedLater).
    const auto stored = std::make_shared<const DesignInfoHeader>(header);
    TDesignWriters writers;
    writers.designStays = true;
    writers.infoReadsReplaced = true;
    writers.info = [stored](const fs::path& path) {
        return RewriteInfoHeaderFile(path, *stored) ? std::error_code()
                                                     : std::make_error_code(std::errc::io_error);
    };
    const auto written = [this, needleDialog] {
        if (needleDialog && links_.setInfoChanged)
            links_.setInfoChanged();
    };
    const auto storedStitches = std::make_shared<const TListSnapshot<StitchRecord>>(view_->Stitches());
    const auto storedBlocks = std::make_shared<const TListSnapshot<ColorBlock>>(view_->Blocks());
    const auto savedLater = [this, stored, storedStitches, storedBlocks, written] {
        view_->Header() = *stored;
        storedStitches->Restore(view_->Stitches());
        storedBlocks->Restore(view_->Blocks());
        written();
        view_->ClearAndInvalidate();
    };
    auto error = std::make_shared<std::error_code>();
    const bool answered = InFolder(folder, WaitText("Saving", info), WriteSave(check->place, writers, false, error),
                                   savedLater, SaveOutcome(error));
    if (answered && *error == std::errc::operation_in_progress) {
        library::ShowMadeWhenAnswering(library::TMadeChange::Save, this);
    } else if (!answered || *error) {
        header = before;
        stitches.Restore(view_->Stitches());
        blocks.Restore(view_->Blocks());
        if (!answered)
            return false;
        if (*error == std::errc::no_such_file_or_directory)
            ShowPatternNotFound(this);
        else if (exists)
            LinkBox.Show(Linkmessage::_SMediaNotReady, Linkmessage::_STitleError, protectedIcon, this);
        else
            LinkBox.Show(Linkmessage::_SReadOnlyNotFound, Linkmessage::_STitleError, platform::BoxIcon::Stop,
                         this);
        return false;
    }
    written();
    return true;
}

void TViewForm::NeedleselectionN1Click() {
    if (!loaded_)
        return;
    const int needles = patternsettings::NeedleCount();
    TneedleForm dialog(this, needles, false);
    dialog.SetNeedle16(needles == patternsettings::kMaxNeedles);
    dialog.SetInfoFile(ParameterTarget(true));
    dialog.SetIndicatorPanel(IndicatorOf("ImageNeedleIndi"));
    BindNeedleColorTable(view_->NeedleColors());
    dialog.BindDesign(NeedleRefsOf(*view_));
    if (platform::ExecModal(dialog) == TneedleForm::kResultOk)
        view_->ClearAndInvalidate();
    view_->ReleaseWorkLists();
}

void TViewForm::FrameoutF1Click() {
    if (!loaded_)
        return;
    TfrmFrmout dialog(this);
    dialog.SetInfoFile(ParameterTarget(false));
    dialog.SetIndicatorPanel(IndicatorOf("ImageFrmoutIndi"));
    BindNeedleColorTable(view_->NeedleColors());
    {
        // The mode settings are created with the dialog's binding, as the
        // program always has; nothing of them is used.
        library::TfrmModeSetting modes(this);
    }
    dialog.BindDesign(NeedleRefsOf(*view_), view_->FrameOutIndicatorFlag());
    if (platform::ExecModal(dialog) == TfrmFrmout::kResultOk)
        view_->ClearAndInvalidate();
    view_->ReleaseWorkLists();
}

void TViewForm::DesignadjustD1Click() {
    if (!loaded_)
        return;
    TScaleForm dialog(this);
    dialog.SetInfoFile(ParameterTarget(false));
    dialog.SetIndicatorPanel(IndicatorOf("ImageScaleIndi"));
    dialog.BindDesign(&view_->Header(), view_->GetEditFlag(), view_->AdjustIndicatorFlag());
    if (platform::ExecModal(dialog) == TScaleForm::kResultOk)
        view_->ClearAndInvalidate(); // the drawing follows the new adjustment
}

void TViewForm::RepeatR1Click() {
    if (!loaded_)
        return;
    TRepeatForm dialog(this);
    dialog.SetInfoFile(ParameterTarget(false));
    dialog.SetIndicatorPanel(IndicatorOf("ImageRepeatIndi"));
    dialog.BindDesign(&view_->Header(), view_->GetEditFlag(), view_->RepeatIndicatorFlag());
    platform::ExecModal(dialog);
    Repaint();
}

void TViewForm::OffsetO1Click() {
    if (!loaded_)
        return;
    TfrmOffset dialog(this);
    dialog.SetInfoFile(ParameterTarget(false));
    dialog.SetIndicatorPanel(IndicatorOf("ImageOffsetIndi"));
    dialog.BindDesign(&view_->Header(), view_->OffsetIndicatorFlag(), view_->GetEditFlag());
    platform::ExecModal(dialog);
    Repaint();
}

void TViewForm::OptionsO1Click() {
    library::TfrmOptions options(this);
    platform::ExecModal(options);
}

} // namespace lan
