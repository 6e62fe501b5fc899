#pragma once
// The design library: a modal window over the PC's mounted volumes. The tree
// on the left holds the volumes and their folders (each node keeps its real
// path); the list on the right shows the design files of the chosen folder
// with icons drawn from their stitches, as icons, small icons, a list or a
// report with size, date and attributes, by name in any case. The drives, the
// folders of the tree and the designs of a folder are listed off the
// window's thread (file jobs): the window shows "Reading the folder..." in
// place of the list until the first designs come, then the list as it fills
// (in batches that hold the window's thread a moment only) with the count so
// far, waiting for a slow share as long as it answers: on a share every
// design shows by its name as soon as the folder is read, and the size, date
// and attributes of each fill in its row as they come. A folder that stops
// answering (a share whose server is gone) is shown as not ready once a call
// of its listing has made no progress for some seconds, and holds nothing
// but itself.
#include "library/DesignListing.h"
#include "library/LibraryHost.h"
#include "library/LibraryIcons.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QListView;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QAbstractItemView;
class QElapsedTimer;
class QStatusBar;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QLabel;

namespace platform {
class TFileJob;
template <class Answer>
struct TFileWaited;
struct Volume;
} // namespace platform

namespace library {
struct TFileOutcome;

struct TListingJob;
struct TFolderListing;

class TfrmPattern : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIconSide = 64;
    static constexpr int kSmallIconSide = 16;
    // Roles of the list's items.
    static constexpr int kPathRole = Qt::UserRole + 1;
    static constexpr int kFolderRole = Qt::UserRole + 2;

    TfrmPattern(TLibraryHost& host, QWidget* parent);
    ~TfrmPattern() override;

    // Selects the folder the library showed last (a missing one: none) and
    // stores every later choice.
    void Prepare();

    QAction* Action(const QString& objectName) const;
    QMenu* Menu(const QString& objectName) const;
    QTreeWidget* tvFolder = nullptr;
    // The design list: one model shown as icons or a list (ListView1) or as a report.
    QListView* ListView1 = nullptr;
    QTreeView* ListView1Report = nullptr;
    QStandardItemModel* ListModel() const { return model_; }
    QLabel* StatusPanel(int index) const { return panels_[index]; }

    // The folder the list shows ("" for none).
    const std::filesystem::path& CurrentFolder() const { return currentFolder_; }
    void SelectDesignFolder(const std::filesystem::path& folder);
    void ListDesignFolder(const std::filesystem::path& folder);
    void RelistFolder();
    // The path of a tree node; the root gives "".
    static std::filesystem::path NodePath(const QTreeWidgetItem* node);
    // The path of the list's selected item; empty without one.
    std::filesystem::path SelectedItemPath() const;
    // 0 detect, 1, 2, 3: the tape coding the icons of tapes are drawn in.
    int TapeCoding() const { return tapeCoding_; }
    // The file commands: Copy keeps the selected design's path for Paste, which
    // copies it into the tree's chosen folder; Delete and Rename act on the selection.
    void Copy0Click();
    void Paste1Click();
    void Delete1Click();
    void RenameN1Click();
    // The end of an in-place edit of a design's caption: the design and its
    // information file take the new name, under the dialog's rules.
    struct TCaptionEdit {
        QPersistentModelIndex item;
        std::filesystem::path path; // the design's, when the edit began
        QString oldCaption;
        QString caption;
    };
    void ListView1Edited(const TCaptionEdit& edit);
    // The selected file's properties.
    void Property1Click();
    // Sends the selected design to a machine.
    void SendS1Click();
    // Sends a design file to a machine (the selected one, or that of the
    // pattern-setting window, which then owns the transfer window).
    void SendDesign(const std::filesystem::path& path, QWidget* owner = nullptr);
    // Opens the pattern-setting window on the selected design.
    void PatternP1Click();
    // The pattern-setting window rewrote an information file or saved a
    // design: the folder is listed again when it closes.
    void SetInfoChanged() { infoChanged_ = true; }
    void SetDesignSaved() { designSaved_ = true; }
    // Dropping list items on a tree node copies them there.
    void DropOnNode(QTreeWidgetItem* node, const std::filesystem::path& design);
    bool PasteAvailable() const { return pasteAvailable_; }
    // The MIME type of a design dragged from the list: its full path as text.
    static constexpr const char* kDragMimeType = "application/x-qimra-design-path";
    // How many listings have run (a folder chosen again is not listed again).
    int ListingCount() const { return listings_; }
    // Icons of the chosen folder's designs are still to come (drawn, or listed first).
    bool IconsPending() const { return !iconRows_.isEmpty() || fileListing_ || selecting_; }
    // A listing runs: of the drives, of a folder of the tree, or of the
    // designs of the chosen folder (the list reads "Reading the folder..."
    // until its first designs come; they show while the rest are read).
    bool Reading() const;
    // How long the list is filled at a time while it holds the window's thread.
    static constexpr int kFillMs = 20;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateForm();
    void CreateMenus(QMenuBar* bar);
    // Lists the mounted volumes under the tree's root (a file job).
    void ListDrives();
    void ShowDrives(const std::vector<platform::Volume>& volumes);
    // Prepare's look at the stored folder, once the drives are listed.
    void OpenStoredFolder();
    // Walks the tree to the folder being chosen, its folders listed on the
    // way as they come; at its end the chosen folder's designs are listed.
    void ContinueSelection();
    // The subfolders of node have come (nothing: it did not answer).
    void ShowSubfolders(QTreeWidgetItem* node, std::optional<TFolderListing> listing);
    // What the chosen folder's listing has listed so far (news of it).
    void TakeListed(const std::shared_ptr<TListingNews>& news);
    // Puts what was listed and the icons drawn into the list, for kFillMs at
    // most at a time; the rest follows in the next turn of the event loop.
    void UpdateList();
    void FillList(const QElapsedTimer& spent);
    // Every design of the chosen folder's listing is in the list, by name at
    // least (their facts may follow).
    bool NamesIn() const { return allNamed_ && pendingRows_.empty(); }
    // The chosen folder's listing has ended (nothing: it did not answer).
    void EndFileListing(const std::filesystem::path& folder, std::optional<TFileListing> listing);
    // Drops the chosen folder's listing and what it listed.
    void DropFileListing();
    // The icons of the designs in view are drawn first.
    void PreferIconsInView();
    // "Reading the folder..." with a wait cursor in place of the list while
    // it is empty, or the list (its designs counted in the status bar while
    // they are read).
    void ShowReading(bool reading);
    QString ReadingText() const;
    // Drops the listings of node's folder and of every folder under it.
    void DropListingsUnder(const QTreeWidgetItem* node);
    // The node of the volume holding folder (none for "").
    QTreeWidgetItem* VolumeNodeOf(const std::filesystem::path& folder) const;
    // The tree's node at a point of its viewport that takes commands.
    QTreeWidgetItem* NodeAt(const QPoint& at) const;
    // Lists the folders of node's folder under it; one that does not answer
    // is shown as not ready and stays closed.
    void ListSubfolders(QTreeWidgetItem* node);
    // Marks a folder's node as not ready (greyed, yet taking a click) or not.
    void ShowAnswering(QTreeWidgetItem* node, bool answering);
    // A node that takes commands: no volume that is not ready, no folder
    // shown as not ready.
    static bool NodeAnswers(const QTreeWidgetItem* node);
    // The folder's volume answers, and no node shows it as not ready.
    bool FolderAnswers(const std::filesystem::path& folder) const;
    // Tells that folder does not answer and shows it as not ready.
    void NotAnswering(const std::filesystem::path& folder);
    void ShowNotReady(const std::filesystem::path& folder);
    // The picture of a folder's node: open when chosen, greyed when not ready.
    const QIcon& NodeIcon(const QTreeWidgetItem* node, bool chosen) const;
    void tvFolderExpanding(QTreeWidgetItem* node);
    void tvFolderChange();
    void ListView1SelectionChanged();
    void ListView1DblClick();
    void SetViewStyle(int style);
    void SetTapeCoding(int coding);
    void ShowViewPopup(const QPoint& at);
    void ShowTreePopup(const QPoint& at);
    void UpdateMenuState();
    bool HasSelection() const;
    bool Confirm(const std::string& text);
    void ReportFailure(const std::string& error);
    // Tells what the undo of a placement cut short left as it was.
    void ShowLeftAlone(const std::vector<std::string>& texts);
    void SetPasteAvailable(bool available);
    // Copies a design into folder with the questions and reports; true when
    // copied. Given up while the call that makes the copy was in flight,
    // copiedLater runs once it turns out made.
    bool CopyInto(const std::filesystem::path& design, const std::filesystem::path& folder,
                  const std::function<void()>& copiedLater);
    // A command given up (Cancel, its folder told not ready) once it was
    // made, or while the call that makes it was in flight: true, and the
    // operator told so (unless the program ends); made runs once the change
    // is known made, at once or when its folder answers, and one that turns
    // out not made is told as a failure. The box he reads turns to the
    // outcome once the command, going on alone, has ended (a box that told
    // it is not followed by another). False otherwise, and once the window
    // went.
    bool GivenUpMade(const platform::TFileWaited<TFileOutcome>& waited, const std::function<void()>& made);
    // Copies a design dropped on folder's node once the drag's own loop (its
    // level; 0: none) has ended.
    void DropLater(const std::filesystem::path& folder, const std::filesystem::path& design, int dragLevel);
    QModelIndex SelectedItem() const;

    TLibraryHost& host_;
    QStandardItemModel* model_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QLabel* panels_[2] = {};
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;
    QIcon folderIcon_;
    QIcon openFolderIcon_;
    QIcon greyFolderIcon_;
    QIcon greyOpenFolderIcon_;
    std::filesystem::path currentFolder_;
    bool currentSet_ = false;
    bool storeFolder_ = false;
    bool closing_ = false;
    bool listed_ = false;
    bool pasteAvailable_ = false;
    std::filesystem::path copiedPath_;
    int tapeCoding_ = 0;
    int viewStyle_ = 0;
    int listings_ = 0;
    // The listings that run: the drives, the stored folder's look, the
    // folders of tree nodes, the designs of the chosen folder.
    std::shared_ptr<platform::TFileJob> drivesJob_;
    bool drivesListed_ = false;
    bool prepared_ = false;
    std::shared_ptr<platform::TFileJob> storedJob_;
    std::map<QTreeWidgetItem*, std::shared_ptr<TListingJob>> folderListings_;
    // The chosen folder's listing: running until its designs are all in the list.
    std::shared_ptr<TListingJob> fileListing_;
    std::shared_ptr<TListingNews> fileNews_;
    int newsAttempt_ = 0;                  // the try of the listing whose designs the list holds
    std::size_t designsFound_ = 0;         // designs its folder holds by their names
    bool iconsStarted_ = false;            // its designs' icons are asked for
    std::deque<TListedFile> pendingRows_;  // listed, not in the list yet
    bool allNamed_ = false;                // the listing has handed on every design it lists
    std::deque<TLookedFile> pendingFacts_; // facts of rows listed by name, not in the list yet
    // The rows listed by name whose facts are to come, by the native path listed.
    QHash<QByteArray, QStandardItem*> factRows_;
    QTimer* listWork_ = nullptr;             // puts them (and icons drawn) in the list
    std::optional<TFileListing> fileAnswer_; // its answer, once it ended
    QTimer* viewCheck_ = nullptr;            // the designs in view looked at again
    std::pair<int, int> preferred_{-1, -1};  // the rows in view whose icons were asked for first
    // The folder being chosen while the tree's folders on the way are listed,
    // and whether the choice is stored.
    std::optional<std::filesystem::path> selecting_;
    bool selectStore_ = false;
    QLabel* reading_ = nullptr;
    bool infoChanged_ = false;
    bool designSaved_ = false;
    // Takes a caption edit still open before the list changes under it.
    std::function<void()> commitCaptionEdits_;
    // The commands of the library built so far.
    std::set<QString> built_;
    // The listed designs whose icons are still drawn, by native path.
    // (The list's rows stay while they are listed: an edited caption changes
    // its item, and only a new listing removes rows, with these.)
    QHash<QByteArray, QStandardItem*> iconRows_;
    std::deque<TDrawnIcon> drawnIcons_; // drawn, not shown yet
    QIcon blankIcon_;
    // Last: its thread stops before anything it reports to goes.
    std::unique_ptr<TDesignIcons> icons_;
};

} // namespace library
