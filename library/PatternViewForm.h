#pragma once
// The pattern-setting window: one design file of the library, modal over it,
// with its own tool bar, menus, simple-edit panel, indicator column and
// status bar. The design itself (its lists, header, drawing and edits) is the
// shared design window, which this window hosts: it answers that window's
// questions about edit state, indicators and status itself.
#include "design/DesignReader.h"
#include "design/InfoHeader.h"
#include "widgets/DesignHost.h"
#include "widgets/ParamControls.h"

#include <QDialog>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

struct TDesignWriters;
class TDesignPlace;

namespace platform {
class TFileCall;
}

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QPushButton;
class QRadioButton;
class QToolBar;
class QToolButton;
class TUpDown;
class TViewForm;

namespace lan {

class TViewForm : public QDialog, public TDesignHost {
    Q_OBJECT
public:
    // What the window asks of the library that opened it.
    struct LibraryLinks {
        // The reader settings for a design file of the library.
        std::function<DesignReadSettings(const std::filesystem::path&)> readSettings;
        // Sends a design file to a machine through the library's transfer.
        std::function<void(const std::filesystem::path&, QWidget* owner)> send;
        // The library lists its folder again after the window closes.
        std::function<void()> setInfoChanged;
        std::function<void()> setDesignSaved;
        // The library's current design path follows a Save As.
        std::function<void(const std::filesystem::path&)> setDesignPath;
    };

    TViewForm(LibraryLinks links, QWidget* owner);
    ~TViewForm() override;

    // Loads the design; false (after the system's message) when no file is
    // there or its folder does not answer, and then the window is not shown.
    bool OpenDesign(const std::filesystem::path& path);
    bool LoadDesign(const std::filesystem::path& path);

    QAction* Action(const QString& objectName) const;
    QMenu* Menu(const QString& objectName) const;
    ::TViewForm& Design() { return *view_; }
    const std::filesystem::path& DesignPath() const { return designPath_; }
    bool Loaded() const { return loaded_; }
    int TapeCoding() const { return tapeCoding_; }
    bool EditMode() const { return editMode_; }
    bool Dirty() const;
    // The label of an indicator image, by name.
    QLabel* Indicator(const char* name) const;
    QLabel* StatusPanel(int index) const { return statusPanels_[index]; }
    // The printer the print commands use (tests point it at a PDF file).
    QPrinter& Printer();

    // Controls reached by name.
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QPushButton* moveLeft = nullptr;
    QPushButton* moveRight = nullptr;
    QPushButton* moveUp = nullptr;
    QPushButton* moveDown = nullptr;
    QLineEdit* edPitchMove = nullptr;
    TUpDown* UpDown2 = nullptr;
    QGroupBox* rgpDataFormat = nullptr;
    QGroupBox* editMainPanel = nullptr;
    QToolButton* tbtnSearchLeft = nullptr;
    QToolButton* tbtnSearchNext = nullptr;
    QLabel* lbCurrentNumber = nullptr;
    QLabel* lbFunction = nullptr;
    QLabel* lbThreadX = nullptr;
    QLabel* lbThreadY = nullptr;
    QGroupBox* rgpSearchData = nullptr;
    QPushButton* spbChange = nullptr;
    QPushButton* spbInsert = nullptr;
    QPushButton* spbDelete = nullptr;
    QPushButton* spbNull = nullptr;
    QPushButton* btnEditReturn = nullptr;

    // Commands.
    void rgpDataFormatClick(int item);
    void tbtnZoominClick();
    void tbtnZoomoutClick();
    void MoveView(int dx, int dy);
    void edPitchMoveChange();
    void tbtnBackColorClick();
    void tbtnJumpLineClick();
    void tbtnNdlDownClick();
    void tbtnDotSizeClick();
    void tbtnEachClick();
    void SimpleEditClick();
    void btnEditReturnClick();
    void rgpSearchDataClick(int item);
    void tbtnSearchLeftClick();
    void tbtnSearchNextClick();
    void spbNullClick();
    void Revert1Click();
    void Saveas1Click();
    bool SaveDesignBack();
    // A save whose information file other designs read too (others: those
    // not replaced by the save) goes ahead only when the operator says so.
    bool MayShareInfoFile(const std::vector<std::filesystem::path>& others);
    void Print2Click();
    void Printersetup2Click();
    void tbtnSendClick();
    void OptionsO1Click();
    void NeedleselectionN1Click();
    void DesignadjustD1Click();
    void RepeatR1Click();
    void FrameoutF1Click();
    void OffsetO1Click();

    // The design host.
    bool SimpleEditActive() const override { return editMode_; }
    void EndSimpleEdit() override { btnEditReturnClick(); }
    int SaveChangedDesign(::TViewForm& view) override;
    void RemoveOpenDesign(const std::string& path) override;
    void DesignWindowClosing(bool) override {}
    bool IsNotSingleView() const override { return false; }
    int DesignWindowCount() const override { return 1; }
    void SyncViewButtons(bool, bool, bool, bool) override {}
    bool EditPanelVisible() const override { return editMode_; }
    void DisableEachBlockButton() override;
    void RaiseEachBlockButton() override;
    std::uint32_t ClothColorSetting() const override { return clothColor_; }
    void ShowIndicators(const IndicatorState& state) override;
    void HideIndicators(const ::TViewForm*) override {}
    void SetStatusText(const std::string& text) override;
    void ShowStitchLabels(const std::string& number, const std::string& function, const std::string& x,
                          const std::string& y) override;
    int ColorStopLimit() const override { return kNeedleEntryCount; }
    bool JumpAwareStitchEditor() const override { return true; }
    void ReportColorStopLimit() override;

    // The most colour blocks a design may have to be loaded.
    static constexpr int kMaxColorBlocks = 251;

    // How long a file call of the window may make no progress before its
    // folder is told not ready (tests shorten it).
    static std::chrono::milliseconds NotReadyWait();
    static void SetNotReadyWait(std::chrono::milliseconds wait);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CreateForm();
    void CreateMenus();
    void CreateToolBar();
    QWidget* CreateEditPanel();
    QWidget* CreateIndicatorColumn();
    void SetParameterTools(bool enabled);
    void SetEditPanel(bool enabled);
    void ShowDirtyState();
    void MarkSaved();
    void ReleaseDesign();
    void Repaint();
    // The folder's file work of a command: work runs on a file call of a
    // thread of its own (platform/FileJob.h), announcing each file call and
    // answering false when one was refused as its volume does not answer.
    // The operator waits for it with text (a wait cursor, then a box with
    // Cancel) while windows repaint and machines are served. True when the
    // work ran to its end; false when it did not: after telling the operator
    // that the folder does not answer, or quietly when the operator gave up
    // or the program is ending (the work then makes no further file call). A
    // work told not ready goes on alone to its end: it must keep to what it
    // captured by value. A save's work given up once it had committed
    // (TFileCall::Commit) is made all the same: the operator is told that the
    // design will be saved as soon as the folder answers, and savedLater
    // runs (false is answered: what the work answers is not to be read).
    // Given up while the call that makes it was in flight, the operator is
    // told that whether it was saved is told once the folder answers, and
    // then so: savedLater runs only once it is known made. Either box reads
    // the save's outcome once its work has ended, saved() telling it (none:
    // made, finished by the folder's next listing).
    bool InFolder(const std::filesystem::path& folder, const QString& text,
                  std::function<bool(platform::TFileCall&)> work, const std::function<void()>& savedLater = {},
                  std::function<std::optional<bool>()> saved = {});
    // What the operator reads while he waits: doing ("Reading", "Saving") and the file.
    static QString WaitText(const char* doing, const std::filesystem::path& path);
    // Writers of a save: the design as the tape bytes given, with its saved
    // name in the header the information file takes.
    static TDesignWriters TapeWriters(std::shared_ptr<const std::vector<std::uint8_t>> tape);
    // A save's write through place, a work for InFolder (alone: the design
    // saved without an information file keeps those of its name), and whether
    // it placed what it writes once that work ended (none: made, and finished
    // by its folder's next listing).
    static std::function<bool(platform::TFileCall&)> WriteSave(std::shared_ptr<const TDesignPlace> place,
                                                               TDesignWriters writers, bool alone,
                                                               std::shared_ptr<std::error_code> error);
    static std::function<std::optional<bool>()> SaveOutcome(std::shared_ptr<const std::error_code> error);
    // The tape of the design in the coding a save writes it in.
    std::shared_ptr<const std::vector<std::uint8_t>> EncodeTape();
    // The design is no longer the tape a save wrote (edited since).
    bool ChangedSince(const std::vector<std::uint8_t>& tape);
    // The information-file write of the parameter dialogs' OK.
    bool WriteParameters(const InfoFileWrite& request, bool needleDialog);
    InfoFileTarget ParameterTarget(bool needleDialog);
    IndicatorPanel IndicatorOf(const char* name);

    ::TViewForm* view_ = nullptr;
    TDesignHost* previousHost_ = nullptr;
    LibraryLinks links_;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;
    std::map<std::string, QLabel*> indicators_;
    QLabel* statusPanels_[2] = {};
    QButtonGroup* dataFormatGroup_ = nullptr;
    QButtonGroup* searchGroup_ = nullptr;
    std::unique_ptr<QPrinter> printer_;

    std::filesystem::path designPath_;  // the window's design; a Save As replaces it
    std::filesystem::path workingName_; // the design as loaded (the close save and clean-up use it)
    storage::DriveType workingDrive_ = storage::DriveType::Fixed; // the drive it lies on
    InfoTempFolders temps_; // where copies of information files of removable drives are kept
    int designType_ = 1;
    int tapeCoding_ = 0;
    int dataFormatItem_ = 0; // the "Data format" item the design was last read in
    bool loaded_ = false;
    bool editMode_ = false;
    bool closing_ = false;
    std::uint32_t clothColor_ = 0xFFFFFF;
    int movePitch_ = 10;
};

} // namespace lan
