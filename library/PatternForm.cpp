#include "library/PatternForm.h"

#include "design/DesignPreview.h"
#include "lan-core/LibraryDesign.h"
#include "lan-core/LibraryFiles.h"
#include "library/DesignListing.h"
#include "library/FileInfoForm.h"
#include "library/FileWork.h"
#include "library/LibraryIcons.h"
#include "library/PatternViewForm.h"
#include "library/RenameFileInput.h"
#include "library/SelectEmbForm.h"
#include "messages/Lanmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/FileJob.h"
#include "platform/ShutdownSignals.h"
#include "platform/Storage.h"
#include "platform/WaitCursor.h"
#include "widgets/ActionTable.h"
#include "widgets/PreviewPainting.h"
#include "widgets/TableBox.h"

#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>

namespace library {

namespace fs = std::filesystem;

namespace {
constexpr int kTreeWidth = 179;
constexpr int kPanelWidth = 200;
constexpr int kNodePathRole = Qt::UserRole;
constexpr int kNodeSilentRole = Qt::UserRole + 1; // marked as not answering
constexpr const char* kNotReady = " (not ready)";
enum ViewStyle { kViewIcon = 0, kViewSmallIcon = 1, kViewList = 2, kViewReport = 3 };

QString ToQString(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Paths travel in the items as their bytes: a name that is no UTF-8 (written
// by an older system in its own code page) still names its own file.
QVariant PathData(const fs::path& path) {
    return QByteArray::fromStdString(path.native());
}
fs::path PathOfData(const QVariant& data) {
    return fs::path(data.toByteArray().toStdString());
}

// The large and the small picture of a design's icon.
QIcon IconOfImage(const QImage& image) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    icon.addPixmap(QPixmap::fromImage(
        image.scaled(TfrmPattern::kSmallIconSide, TfrmPattern::kSmallIconSide, Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation)));
    return icon;
}

// A folder picture: yellow, outlined, its flap open when it is the chosen one.
QIcon FolderIcon(bool open) {
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.scale(side / 16.0, side / 16.0);
        painter.setPen(QPen(QColor(128, 96, 0), 1));
        painter.setBrush(QColor(240, 200, 64));
        painter.drawRect(QRect(1, 3, 6, 2));
        painter.drawRect(QRect(1, 4, 13, 10));
        if (open) {
            painter.setBrush(QColor(255, 232, 128));
            const QPoint flap[] = {{3, 7}, {15, 7}, {13, 14}, {1, 14}};
            painter.drawPolygon(flap, 4);
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The text of a volume's node: its folder and what kind of storage it is.
QString VolumeText(const platform::Volume& volume) {
    using storage::DriveType;
    QString kind;
    switch (volume.type) {
    case DriveType::Removable:
        kind = "[Removable]";
        break;
    case DriveType::Remote:
        kind = "(NETWORK)";
        break;
    case DriveType::CdRom:
        kind = "[CD-ROM]";
        break;
    case DriveType::RamDisk:
        kind = "(RAM DISK)";
        break;
    default:
        kind = volume.device.empty()
                   ? QString("[Local disk]")
                   : "[" + QString::fromStdString(fs::path(volume.device).filename().string()) + "]";
        break;
    }
    return ToQString(volume.mountPoint) + " " + kind + (volume.ready ? "" : kNotReady);
}

bool HasSubfolder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            return true;
    return false;
}

// ---- Listings that may not answer ----
//
// A folder on a share that stops answering holds every file call in it, and
// one that answers slowly holds each call a while. So each listing runs as a
// file job (platform/FileJob.h): the window takes its answer when it comes,
// a share is waited for as long as it answers, and a folder one of whose
// calls makes no progress for some seconds is shown as not ready and holds
// nothing but itself.

} // namespace

// A listing and its tries; dropped (Cancel) when no longer wanted.
struct TListingJob {
    std::shared_ptr<platform::TFileJob> current;
    bool cancelled = false;
    void Cancel() {
        cancelled = true;
        if (current)
            current->Cancel();
    }
};

namespace {

// Runs work(call, listing, passedBy) as a listing of folder; done(listing)
// runs on the window's thread with the listing when the folder answered,
// nothing when it (or its volume) did not. A share mounted in the folder
// that does not answer holds that try only: the folder is listed again with
// the share passed by, however many shares of a server that went are
// mounted there. Nothing comes once job is cancelled or context is gone.
template <class Listing, class Work>
void TryListing(QObject* context, const fs::path& folder, Work work, TPassedBy passedBy,
                const std::shared_ptr<TListingJob>& job, std::function<void(std::optional<Listing>)> done) {
    const std::weak_ptr<TListingJob> weak = job;
    job->current = platform::StartFileJob<Listing>(
        context,
        [folder, work, passedBy](platform::TFileCall& call, Listing& listing) { work(folder, passedBy, call, listing); },
        [context, folder, work, passedBy, weak, done](std::optional<Listing> listing, const fs::path& held) mutable {
            const std::shared_ptr<TListingJob> job = weak.lock();
            if (!job || job->cancelled)
                return;
            if (listing || held.empty()) {
                if (listing && !listing->answered)
                    listing.reset(); // the folder's volume is silent
                done(std::move(listing));
                return;
            }
            // A call on the folder's own volume held: the folder does not answer.
            // (Judged from the mount table: the window's thread touches no file.)
            if (platform::PlaceFromMountTable(held).volume == platform::PlaceFromMountTable(folder).volume ||
                !passedBy.insert(held).second) {
                done(std::nullopt);
                return;
            }
            TryListing<Listing>(context, folder, std::move(work), std::move(passedBy), job, std::move(done));
        });
}

} // namespace

// The folders in a folder, for the tree.
namespace {
struct TListedFolder {
    std::string name;
    bool answered = true; // false: it did not answer whether it holds folders
    bool hasFolders = false;
};
} // namespace

struct TFolderListing {
    bool answered = false;
    std::vector<TListedFolder> folders; // by name
};

namespace {

void ListFolders(const fs::path& folder, const TPassedBy& passedBy, platform::TFileCall& call,
                 TFolderListing& listing) {
    // Each name is asked apart from the folder: a share mounted in it that
    // does not answer holds only its own call and is passed by when the
    // folder is listed again.
    if (!call.Touch(folder))
        return;
    std::error_code ec;
    // An unreadable folder or a volume without its medium lists nothing.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    call.Untouch();
    for (const fs::directory_iterator end; !ec && it != end;) {
        const fs::path path = it->path();
        std::string name = path.filename().string();
        if (!name.empty() && name[0] != '.') {
            if (passedBy.contains(path) || !call.Touch(path)) {
                listing.folders.push_back({std::move(name), false, false});
            } else {
                std::error_code typeError;
                const bool isFolder = it->is_directory(typeError);
                const bool hasFolders = isFolder && HasSubfolder(path);
                call.Untouch();
                if (isFolder)
                    listing.folders.push_back({std::move(name), true, hasFolders});
            }
        }
        if (!call.Touch(folder))
            return;
        it.increment(ec);
        call.Untouch();
    }
    std::sort(listing.folders.begin(), listing.folders.end(),
              [](const TListedFolder& a, const TListedFolder& b) { return a.name < b.name; });
    listing.answered = true;
}

} // namespace

namespace {

// The list's items carry their full path when dragged.
class TDesignListModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    QStringList mimeTypes() const override { return {TfrmPattern::kDragMimeType}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(TfrmPattern::kDragMimeType,
                      indexes.first().siblingAtColumn(0).data(TfrmPattern::kPathRole).toByteArray());
        return data;
    }
};

// Edits a design's caption in the list. The new caption is handed on only
// once the editor is gone (closed and destroyed), so the rename, its wait and
// any box it shows never run inside the view's own commit nor while an editor
// that is closed only in name still lies over the list. The design's path and
// caption travel with it: an edit ended by choosing another folder still
// renames the design after the list has changed.
class TCaptionDelegate : public QStyledItemDelegate {
public:
    using Edited = std::function<void(const TfrmPattern::TCaptionEdit&)>;
    TCaptionDelegate(Edited edited, QObject* parent)
        : QStyledItemDelegate(parent), edited_(std::move(edited)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        open_ = editor;
        return editor;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (open_ == editor)
            open_ = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    // The caption is put in once: an icon drawn while the operator types
    // changes the item, and must not take back what was typed.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (editor->property(kCaptionSet).toBool())
            return;
        editor->setProperty(kCaptionSet, true);
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || open_ != editor)
            return;
        open_ = nullptr; // one rename per edit
        TfrmPattern::TCaptionEdit edit{QPersistentModelIndex(index),
                                       PathOfData(index.data(TfrmPattern::kPathRole)),
                                       index.data(Qt::DisplayRole).toString(), line->text()};
        // The view closes the editor right after this commit and destroys it
        // once back in its event loop; the rename follows that.
        connect(editor, &QObject::destroyed, parent(), [edited = edited_, edit] { edited(edit); },
                Qt::QueuedConnection);
    }
    // An edit still open when the list is about to change (another folder
    // chosen, the folder listed again) is taken as the operator left it.
    void CommitOpenEdit() {
        if (QWidget* editor = open_)
            emit commitData(editor);
    }

private:
    static constexpr const char* kCaptionSet = "captionSet";
    Edited edited_;
    mutable QPointer<QWidget> open_;
};

// True when path lies in folder (or is it), compared component by component.
bool LiesIn(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue;
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}
} // namespace

TfrmPattern::TfrmPattern(TLibraryHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    CreateForm();
    ListDrives();
    UpdateMenuState();
}

TfrmPattern::~TfrmPattern() {
    // No listing's answer is waited for: each is dropped, its work refused further calls.
    if (drivesJob_)
        drivesJob_->Cancel();
    if (storedJob_)
        storedJob_->Cancel();
    for (auto& [node, job] : folderListings_)
        job->Cancel();
    if (fileListing_)
        fileListing_->Cancel();
}

QAction* TfrmPattern::Action(const QString& objectName) const {
    return actiontable::Find(actions_, objectName);
}

QMenu* TfrmPattern::Menu(const QString& objectName) const {
    return actiontable::Find(menus_, objectName);
}

void TfrmPattern::CreateForm() {
    setObjectName("frmPattern");
    setWindowTitle("Pattern");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    resize(720, 543);
    setAcceptDrops(true);
    folderIcon_ = FolderIcon(false);
    openFolderIcon_ = FolderIcon(true);
    // A folder that does not answer looks as a drive that is not ready.
    for (const auto& [icon, greyed] :
         {std::pair{&folderIcon_, &greyFolderIcon_}, {&openFolderIcon_, &greyOpenFolderIcon_}})
        for (const int side : {16, 32})
            greyed->addPixmap(icon->pixmap(side, QIcon::Disabled));
    {
        // A design's icon until it is drawn: the frame of an empty one.
        QImage blank(kIconSide, kIconSide, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QPainter frame(&blank);
        frame.setPen(QColor(160, 160, 160));
        frame.drawRect(0, 0, kIconSide - 1, kIconSide - 1);
        frame.end();
        blankIcon_ = IconOfImage(blank);
    }
    icons_ = std::make_unique<TDesignIcons>();
    connect(
        icons_.get(), &TDesignIcons::IconsDrawn, this,
        [this] {
            std::vector<TDrawnIcon> drawn = icons_->TakeDrawn();
            drawnIcons_.insert(drawnIcons_.end(), std::make_move_iterator(drawn.begin()),
                               std::make_move_iterator(drawn.end()));
            listWork_->start();
        },
        Qt::QueuedConnection);
    // What came for the list is put in it a piece at a time, once per turn
    // of the event loop: the window answers input and paints in between.
    listWork_ = new QTimer(this);
    listWork_->setSingleShot(true);
    listWork_->setInterval(0);
    connect(listWork_, &QTimer::timeout, this, &TfrmPattern::UpdateList);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("Splitter1");
    tvFolder = new QTreeWidget(splitter);
    tvFolder->setObjectName("tvFolder");
    tvFolder->setHeaderHidden(true);
    tvFolder->setContextMenuPolicy(Qt::CustomContextMenu);
    tvFolder->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFolder->viewport()->setAcceptDrops(true);
    tvFolder->viewport()->installEventFilter(this);

    views_ = new QStackedWidget(splitter);
    model_ = new TDesignListModel(this);
    model_->setHorizontalHeaderLabels({"Name", "Size", "Date", "Attribute"});
    ListView1 = new QListView(views_);
    ListView1->setObjectName("ListView1");
    ListView1->setModel(model_);
    // A design's caption is edited in place by F2 or a click on the selected item.
    const auto captionEdits = QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked;
    const auto edited = [this](const TCaptionEdit& edit) { ListView1Edited(edit); };
    ListView1->setEditTriggers(captionEdits);
    auto* listCaptions = new TCaptionDelegate(edited, this);
    ListView1->setItemDelegate(listCaptions);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->setResizeMode(QListView::Adjust);
    ListView1->setLayoutMode(QListView::Batched);
    ListView1->setDragEnabled(true);
    ListView1->setDragDropMode(QAbstractItemView::DragOnly);
    ListView1Report = new QTreeView(views_);
    ListView1Report->setObjectName("ListView1Report");
    ListView1Report->setModel(model_);
    ListView1Report->setSelectionModel(ListView1->selectionModel());
    ListView1Report->setRootIsDecorated(false);
    ListView1Report->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1Report->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1Report->setEditTriggers(captionEdits);
    auto* reportCaptions = new TCaptionDelegate(edited, this);
    ListView1Report->setItemDelegateForColumn(0, reportCaptions);
    commitCaptionEdits_ = [listCaptions, reportCaptions] {
        listCaptions->CommitOpenEdit();
        reportCaptions->CommitOpenEdit();
    };
    ListView1Report->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1Report->setDragEnabled(true);
    ListView1Report->setDragDropMode(QAbstractItemView::DragOnly);
    ListView1Report->setIconSize(QSize(kSmallIconSide, kSmallIconSide));
    ListView1Report->setUniformRowHeights(true);
    ListView1Report->header()->setSectionsClickable(false);
    ListView1Report->setColumnWidth(0, 170);
    ListView1Report->setColumnWidth(1, 100);
    ListView1Report->setColumnWidth(2, 120);
    views_->addWidget(ListView1);
    views_->addWidget(ListView1Report);
    reading_ = new QLabel("Reading the folder...", views_);
    reading_->setObjectName("ReadingLabel");
    reading_->setAlignment(Qt::AlignCenter);
    views_->addWidget(reading_);
    splitter->addWidget(tvFolder);
    splitter->addWidget(views_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kTreeWidth, 720 - kTreeWidth});
    layout->addWidget(splitter, 1);

    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar1");
    status->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(status);
        panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
        panels_[i]->setMinimumWidth(kPanelWidth);
        // The folder's panel takes the room a long path needs.
        status->addWidget(panels_[i], i == 0 ? 1 : 0);
    }
    layout->addWidget(status);

    // The icons of the designs in view are drawn first: looked at again once
    // the view has moved, grown or changed.
    viewCheck_ = new QTimer(this);
    viewCheck_->setSingleShot(true);
    viewCheck_->setInterval(20);
    connect(viewCheck_, &QTimer::timeout, this, &TfrmPattern::PreferIconsInView);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(ListView1), static_cast<QAbstractItemView*>(ListView1Report)})
        for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, viewCheck_, qOverload<>(&QTimer::start));

    CreateMenus(bar);
    SetViewStyle(kViewIcon);

    connect(tvFolder, &QTreeWidget::itemExpanded, this, &TfrmPattern::tvFolderExpanding);
    connect(tvFolder, &QTreeWidget::currentItemChanged, this, [this] { tvFolderChange(); });
    // A folder shown as not ready is tried again by a click, chosen already or not.
    connect(tvFolder, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        if (node == tvFolder->currentItem() && node->data(0, kNodeSilentRole).toBool())
            ListDesignFolder(NodePath(node));
    });
    connect(tvFolder, &QWidget::customContextMenuRequested, this, &TfrmPattern::ShowTreePopup);
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmPattern::ListView1SelectionChanged);
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &TfrmPattern::ListView1DblClick);
    connect(ListView1Report, &QAbstractItemView::doubleClicked, this, &TfrmPattern::ListView1DblClick);
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TfrmPattern::ShowViewPopup);
    connect(ListView1Report, &QWidget::customContextMenuRequested, this, &TfrmPattern::ShowViewPopup);
}

void TfrmPattern::CreateMenus(QMenuBar* bar) {
    actiontable::TBuilder build(this, &actions_, &menus_);
    auto action = [&build](const char* name, const QString& caption) {
        return build.NewAction(name, caption);
    };
    build.AddMenu(bar, "File1", "File(&F)", {{"ExitX1", "Exit(&X)"}});
    QMenu* edit = build.AddMenu(
        bar, "Edit1", "Edit(&E)",
        {{"Copy0", "Copy(&C)"}, {"Cut2", "Cut(&T)"}, {"Paste1", "Paste(&P)"}, {"Delete1", "Delete(&D)"}});
    actions_["Edit1"] = edit->menuAction();
    QMenu* view = build.NewMenu(bar, "View1", "View(&V)");
    auto* styles = new QActionGroup(this);
    int style = kViewIcon;
    for (auto [name, caption] : {std::pair{"List1", "Icon(&I)"},
                                 {"List2", "Small icon(&S)"},
                                 {"List3", "List(&L)"},
                                 {"Report1", "Report(&R)"}}) {
        QAction* a = action(name, caption);
        a->setCheckable(true);
        a->setChecked(style == kViewIcon);
        styles->addAction(a);
        view->addAction(a);
        connect(a, &QAction::triggered, this, [this, style] { SetViewStyle(style); });
        ++style;
    }
    view->addSeparator();
    QMenu* format = build.AddMenu(view, "DataFormat1", "Data format(&F)");
    auto* codings = new QActionGroup(this);
    int coding = 0;
    for (auto [name, caption] : {std::pair{"Auto1", "Auto(&A)"},
                                 {"Qimra1", "Qimra(&H)"},
                                 {"Brd1", "Brd(&B)"},
                                 {"Zsk1", "Zsk(&Z)"}}) {
        QAction* a = action(name, caption);
        a->setCheckable(true);
        a->setChecked(coding == 0);
        codings->addAction(a);
        format->addAction(a);
        connect(a, &QAction::triggered, this, [this, coding] { SetTapeCoding(coding); });
        ++coding;
    }
    bar->addMenu(view);
    build.AddItems(bar, {{"SendS1", "Send(&S)"}, {"PatternP1", "Pattern setting(&P)"}});

    build.AddItems(build.NewMenu(this, "ViewPopup", QString()), {{"Copy1", "Copy(&C)"},
                                                                 {"PasteP1", "Paste(&P)"},
                                                                 {"Delete2", "Delete(&D)"},
                                                                 {"RenameN1", "Rename(&N)"},
                                                                 {"PatternsettingT1", "Pattern setting(&T)"},
                                                                 {"Send2", "Send(&S)"},
                                                                 {"Property1", "Property(R)"}});
    build.AddItems(build.NewMenu(this, "TreePopup", QString()), {{"Paste3", "Paste(&P)"}});

    for (const char* name : {"Copy0", "Copy1"})
        connect(Action(name), &QAction::triggered, this, &TfrmPattern::Copy0Click);
    for (const char* name : {"Paste1", "PasteP1", "Paste3"})
        connect(Action(name), &QAction::triggered, this, &TfrmPattern::Paste1Click);
    for (const char* name : {"Delete1", "Delete2"})
        connect(Action(name), &QAction::triggered, this, &TfrmPattern::Delete1Click);
    connect(Action("RenameN1"), &QAction::triggered, this, &TfrmPattern::RenameN1Click);
    connect(Action("Property1"), &QAction::triggered, this, &TfrmPattern::Property1Click);
    for (const char* name : {"SendS1", "Send2"})
        connect(Action(name), &QAction::triggered, this, &TfrmPattern::SendS1Click);
    for (const char* name : {"PatternP1", "PatternsettingT1"})
        connect(Action(name), &QAction::triggered, this, &TfrmPattern::PatternP1Click);
    built_ = {"Copy0",   "Copy1",    "Paste1",    "PasteP1",   "Paste3",          "Delete1",
              "Delete2", "RenameN1", "Property1", "PatternP1", "PatternsettingT1"};
    if (host_.Transfer())
        built_.insert({"SendS1", "Send2"});
    connect(Action("ExitX1"), &QAction::triggered, this, [this] {
        closing_ = true;
        reject();
    });
}

// ---- The tree ----

void TfrmPattern::ListDrives() {
    auto* root = new QTreeWidgetItem(tvFolder, {"Drives"});
    root->setData(0, kNodePathRole, PathData({}));
    root->setIcon(0, folderIcon_);
    root->setExpanded(true);
    {
        // The root is the current node until a folder is chosen: the tree
        // taking the focus chooses nothing.
        const QSignalBlocker block(tvFolder);
        tvFolder->setCurrentItem(root);
    }
    ShowReading(true);
    // A volume whose folder does not answer is waited for as a listing is.
    drivesJob_ = platform::StartFileJob<std::vector<platform::Volume>>(
        this,
        [](platform::TFileCall&, std::vector<platform::Volume>& volumes) {
            volumes = platform::MountedVolumes(platform::kNotReadyWait);
        },
        [this](std::optional<std::vector<platform::Volume>> volumes, const fs::path&) {
            ShowDrives(volumes.value_or(std::vector<platform::Volume>{}));
        });
}

void TfrmPattern::ShowDrives(const std::vector<platform::Volume>& volumes) {
    drivesListed_ = true;
    QTreeWidgetItem* root = tvFolder->topLevelItem(0);
    for (const platform::Volume& volume : volumes) {
        auto* node = new QTreeWidgetItem(root, {VolumeText(volume)});
        node->setData(0, kNodePathRole, PathData(volume.mountPoint));
        node->setIcon(0, folderIcon_);
        // A volume that did not answer is shown greyed and takes no command:
        // any file call in it could hold the program until it answers.
        if (!volume.ready) {
            node->setDisabled(true);
            continue;
        }
        // An empty child gives the node its expand button; expanding lists its folders.
        new QTreeWidgetItem(node);
    }
    if (prepared_)
        OpenStoredFolder();
    else
        ShowReading(Reading());
}

fs::path TfrmPattern::NodePath(const QTreeWidgetItem* node) {
    return node ? PathOfData(node->data(0, kNodePathRole)) : fs::path();
}

QTreeWidgetItem* TfrmPattern::VolumeNodeOf(const fs::path& folder) const {
    // The volume holding the folder: the deepest mount point.
    if (folder.empty())
        return nullptr;
    QTreeWidgetItem* drives = tvFolder->topLevelItem(0);
    QTreeWidgetItem* volume = nullptr;
    std::size_t depth = 0;
    for (int i = 0; i < drives->childCount(); ++i) {
        const fs::path mount = NodePath(drives->child(i));
        const auto parts = static_cast<std::size_t>(std::distance(mount.begin(), mount.end()));
        if (LiesIn(folder, mount) && (!volume || parts > depth)) {
            volume = drives->child(i);
            depth = parts;
        }
    }
    return volume;
}

QTreeWidgetItem* TfrmPattern::NodeAt(const QPoint& at) const {
    QTreeWidgetItem* node = tvFolder->itemAt(at);
    return node && !node->isDisabled() ? node : nullptr;
}

void TfrmPattern::tvFolderExpanding(QTreeWidgetItem* node) {
    if (closing_ || !node->parent())
        return;
    ListSubfolders(node);
}

bool TfrmPattern::Reading() const {
    return !drivesListed_ || storedJob_ || selecting_ || fileListing_ || !folderListings_.empty();
}

void TfrmPattern::ShowReading(bool reading) {
    QWidget* list = viewStyle_ == kViewReport ? static_cast<QWidget*>(ListView1Report) : ListView1;
    // The list shows as soon as it holds designs; the rest come meanwhile.
    const bool waiting = reading && model_->rowCount() == 0;
    views_->setCurrentWidget(waiting ? static_cast<QWidget*>(reading_) : list);
    reading_->setText(ReadingText());
    // The count while designs come; none once they are all in, their facts following.
    panels_[1]->setText(fileListing_ && !waiting && !NamesIn() ? ReadingText() : QString());
    // The wait cursor over the list only: the tree takes another folder meanwhile.
    if (waiting)
        views_->setCursor(Qt::WaitCursor);
    else if (reading)
        views_->setCursor(Qt::BusyCursor);
    else
        views_->unsetCursor();
}

void TfrmPattern::DropListingsUnder(const QTreeWidgetItem* node) {
    for (auto it = folderListings_.begin(); it != folderListings_.end();) {
        const QTreeWidgetItem* above = it->first;
        while (above && above != node)
            above = above->parent();
        if (above) {
            it->second->Cancel();
            it = folderListings_.erase(it);
        } else {
            ++it;
        }
    }
}

void TfrmPattern::ListSubfolders(QTreeWidgetItem* node) {
    // A listing of it already running is dropped: this one answers.
    DropListingsUnder(node);
    auto job = std::make_shared<TListingJob>();
    folderListings_[node] = job;
    TryListing<TFolderListing>(this, NodePath(node), ListFolders, {}, job,
                               [this, node](std::optional<TFolderListing> listing) {
                                   folderListings_.erase(node);
                                   ShowSubfolders(node, std::move(listing));
                               });
}

void TfrmPattern::ShowSubfolders(QTreeWidgetItem* node, std::optional<TFolderListing> listing) {
    const fs::path folder = NodePath(node);
    // The chosen folder may be among the folders replaced: it stays chosen.
    QTreeWidgetItem* current = tvFolder->currentItem();
    const bool currentBelow = current && current != node && LiesIn(NodePath(current), folder);
    const fs::path currentPath = NodePath(current);
    {
        const QSignalBlocker block(tvFolder);
        for (int i = 0; i < node->childCount(); ++i)
            DropListingsUnder(node->child(i));
        for (QTreeWidgetItem* child : node->takeChildren())
            delete child;
    }
    const bool wasSilent = node->data(0, kNodeSilentRole).toBool();
    ShowAnswering(node, listing.has_value());
    if (!listing) {
        // It stays closed, its expand button kept for another try.
        {
            const QSignalBlocker block(tvFolder);
            new QTreeWidgetItem(node);
            node->setExpanded(false);
        }
        // A folder being chosen below it is chosen as far as the tree reaches.
        if (selecting_ && LiesIn(*selecting_, folder))
            selecting_ = folder;
    } else {
        for (const TListedFolder& entry : listing->folders) {
            auto* child = new QTreeWidgetItem(node, {QString::fromStdString(entry.name)});
            child->setData(0, kNodePathRole, PathData(folder / entry.name));
            child->setIcon(0, folderIcon_);
            if (entry.hasFolders || !entry.answered)
                new QTreeWidgetItem(child);
            ShowAnswering(child, entry.answered);
        }
    }
    if (currentBelow) {
        QTreeWidgetItem* chosen = node;
        for (int i = 0; i < node->childCount(); ++i)
            if (NodePath(node->child(i)) == currentPath)
                chosen = node->child(i);
        {
            const QSignalBlocker block(tvFolder);
            tvFolder->setCurrentItem(chosen);
        }
        if (NodePath(chosen) != currentPath && !selecting_)
            SelectDesignFolder(NodePath(chosen));
    }
    // The chosen folder answers again: its designs are listed too.
    if (listing && wasSilent && node == tvFolder->currentItem() && !selecting_)
        ListDesignFolder(folder);
    ContinueSelection();
    ShowReading(Reading());
}

void TfrmPattern::ShowAnswering(QTreeWidgetItem* node, bool answering) {
    if (node->data(0, kNodeSilentRole).toBool() != answering)
        return;
    QString text = node->text(0);
    if (answering)
        text.chop(QString(kNotReady).size());
    else
        text += kNotReady;
    node->setText(0, text);
    // The whole text where the tree is too narrow for it.
    node->setToolTip(0, answering ? QString() : text);
    node->setData(0, kNodeSilentRole, !answering);
    // Greyed as a volume that is not ready, but it takes a click: chosen
    // again once it answers, it is listed as any other.
    node->setData(0, Qt::ForegroundRole,
                  answering ? QVariant() : QVariant(tvFolder->palette().brush(QPalette::Disabled, QPalette::Text)));
    node->setIcon(0, NodeIcon(node, node == tvFolder->currentItem()));
    UpdateMenuState();
}

bool TfrmPattern::NodeAnswers(const QTreeWidgetItem* node) {
    return node && !node->isDisabled() && !node->data(0, kNodeSilentRole).toBool();
}

bool TfrmPattern::FolderAnswers(const fs::path& folder) const {
    if (platform::IsSilent(folder))
        return false;
    for (QTreeWidgetItemIterator it(tvFolder); *it; ++it)
        if (NodePath(*it) == folder && !NodeAnswers(*it))
            return false;
    return true;
}

void TfrmPattern::NotAnswering(const fs::path& folder) {
    ShowNotAnswering(folder, this);
    ShowNotReady(folder);
}

void TfrmPattern::ShowNotReady(const fs::path& folder) {
    // As a listing that does not answer shows it.
    if (folder == currentFolder_) {
        ListDesignFolder(folder);
        return;
    }
    for (QTreeWidgetItemIterator it(tvFolder); *it; ++it)
        if (NodePath(*it) == folder)
            ShowAnswering(*it, false);
}

const QIcon& TfrmPattern::NodeIcon(const QTreeWidgetItem* node, bool chosen) const {
    if (node->data(0, kNodeSilentRole).toBool())
        return chosen ? greyOpenFolderIcon_ : greyFolderIcon_;
    return chosen ? openFolderIcon_ : folderIcon_;
}

void TfrmPattern::tvFolderChange() {
    QTreeWidgetItem* node = tvFolder->currentItem();
    if (!node)
        return;
    // The operator's choice comes before the stored folder's.
    if (storedJob_) {
        storedJob_->Cancel();
        storedJob_.reset();
    }
    SelectDesignFolder(NodePath(node));
}

void TfrmPattern::Prepare() {
    prepared_ = true;
    storeFolder_ = true; // a folder the operator chooses meanwhile is stored
    if (drivesListed_)
        OpenStoredFolder();
}

void TfrmPattern::OpenStoredFolder() {
    const std::string stored = host_.StoredFolder();
    const QTreeWidgetItem* volume = stored.empty() ? nullptr : VolumeNodeOf(stored);
    // A folder that does not answer is not shown; it stays the stored one
    // until the operator chooses another, so that it opens once it answers.
    const auto open = [this](const fs::path& folder, bool silent) {
        storeFolder_ = !silent;
        SelectDesignFolder(folder);
        storeFolder_ = true;
    };
    if (stored.empty() || (volume && volume->isDisabled())) {
        open({}, !stored.empty());
        return;
    }
    struct TLook {
        bool answered = false;
        bool isFolder = false;
    };
    ShowReading(true);
    storedJob_ = platform::StartFileJob<TLook>(
        this,
        [folder = fs::path(stored)](platform::TFileCall& call, TLook& look) {
            if (!call.Touch(folder))
                return;
            std::error_code ec;
            look.isFolder = fs::is_directory(folder, ec);
            call.Untouch();
            look.answered = true;
        },
        [this, stored, open](std::optional<TLook> look, const fs::path&) {
            storedJob_.reset();
            const bool silent = !look || !look->answered;
            open(!silent && look->isFolder ? fs::path(stored) : fs::path(), silent);
            ShowReading(Reading());
        });
}

void TfrmPattern::SelectDesignFolder(const fs::path& folder) {
    if (closing_ || (currentSet_ && folder == currentFolder_))
        return;
    currentFolder_ = folder;
    currentSet_ = true;
    selecting_ = folder;
    selectStore_ = storeFolder_;
    ContinueSelection();
}

void TfrmPattern::ContinueSelection() {
    if (!selecting_ || closing_)
        return;
    const fs::path folder = *selecting_;
    QTreeWidgetItem* node = tvFolder->topLevelItem(0);
    // The volume holding the folder, then its folders one by one, each
    // listed as it is reached; nothing of a volume that did not answer.
    QTreeWidgetItem* volume = VolumeNodeOf(folder);
    if (volume && !volume->isDisabled()) {
        node = volume;
        const fs::path rest = folder.lexically_relative(NodePath(volume));
        for (const fs::path& part : rest) {
            if (part.empty() || part == ".")
                continue;
            if (!node->isExpanded())
                node->setExpanded(true);
            if (folderListings_.contains(node)) {
                // Its folders come: the walk goes on then. The list waits meanwhile.
                DropFileListing();
                ShowReading(true);
                return;
            }
            QTreeWidgetItem* match = nullptr;
            for (int i = 0; i < node->childCount() && !match; ++i)
                if (NodePath(node->child(i)).filename() == part)
                    match = node->child(i);
            if (!match)
                break;
            node = match;
        }
    }
    selecting_.reset();
    const fs::path shown = NodePath(node);
    currentFolder_ = shown;
    {
        const QSignalBlocker block(tvFolder);
        tvFolder->setCurrentItem(node);
    }
    for (QTreeWidgetItemIterator it(tvFolder); *it; ++it)
        (*it)->setIcon(0, NodeIcon(*it, *it == node));
    tvFolder->scrollToItem(node);
    panels_[0]->setText(ToQString(shown));
    ListDesignFolder(shown);
    if (selectStore_)
        host_.StoreFolder(shown.string());
}

// ---- The list ----

void TfrmPattern::UpdateList() {
    QElapsedTimer spent;
    spent.start();
    // The designs listed first, then their icons, for kFillMs in all.
    FillList(spent);
    while (!drawnIcons_.empty() && spent.elapsed() < kFillMs) {
        const TDrawnIcon icon = std::move(drawnIcons_.front());
        drawnIcons_.pop_front();
        if (icon.listing != listings_)
            continue; // of a folder listed before
        const auto row = iconRows_.find(icon.path);
        if (row == iconRows_.end())
            continue;
        (*row)->setIcon(IconOfImage(icon.image));
        iconRows_.erase(row);
    }
    if (!pendingRows_.empty() || !pendingFacts_.empty() || !drawnIcons_.empty())
        listWork_->start();
}

void TfrmPattern::DropFileListing() {
    if (fileListing_)
        fileListing_->Cancel();
    fileListing_.reset();
    fileNews_.reset();
    fileAnswer_.reset();
    pendingRows_.clear();
    allNamed_ = false;
    pendingFacts_.clear();
    factRows_.clear();
    model_->removeRows(0, model_->rowCount());
    iconRows_.clear();
    drawnIcons_.clear();
    preferred_ = {-1, -1};
    // The icons still drawn of the list are dropped.
    icons_->Request(listings_, {}, tapeCoding_, {});
    panels_[1]->clear();
}

void TfrmPattern::ListDesignFolder(const fs::path& folder) {
    commitCaptionEdits_();
    currentFolder_ = folder;
    // A listing of the folder chosen before is no longer wanted.
    DropFileListing();
    ++listings_;
    if (folder.empty()) {
        // No folder: the list stays empty.
        ShowReading(Reading());
        UpdateMenuState();
        return;
    }
    panels_[0]->setText(ToQString(folder));
    fileListing_ = std::make_shared<TListingJob>();
    auto news = std::make_shared<TListingNews>();
    fileNews_ = news;
    newsAttempt_ = 0;
    designsFound_ = 0;
    iconsStarted_ = false;
    ShowReading(true);
    UpdateMenuState();
    // What the listing lists comes to the window's thread as it is listed.
    // (The pointer is read there only.)
    auto window = std::make_shared<QPointer<TfrmPattern>>(this);
    const auto send = [window, news] {
        platform::PostToMainThread([window, news] {
            if (TfrmPattern* self = *window)
                self->TakeListed(news);
        });
    };
    TryListing<TFileListing>(
        this, folder,
        [news, send](const fs::path& at, const TPassedBy& passedBy, platform::TFileCall& call,
                     TFileListing& listing) { ListDesigns(at, passedBy, call, listing, *news, send); },
        {}, fileListing_,
        [this, folder](std::optional<TFileListing> listing) { EndFileListing(folder, std::move(listing)); });
}

void TfrmPattern::TakeListed(const std::shared_ptr<TListingNews>& news) {
    if (news != fileNews_)
        return; // of a listing no longer wanted
    std::vector<TListedFile> files;
    std::vector<TLookedFile> looked;
    bool named = false;
    std::shared_ptr<const TListedNames> names;
    StorageFacts storage;
    int attempt = 0;
    {
        const std::lock_guard guard(news->lock);
        files.swap(news->files);
        looked.swap(news->looked);
        named = news->named;
        news->sent = false;
        names = news->names;
        storage = news->storage;
        attempt = news->attempt;
        designsFound_ = news->found;
    }
    if (attempt != newsAttempt_) {
        // A new try of the listing (a share mounted in the folder passed by):
        // what an earlier one listed goes.
        newsAttempt_ = attempt;
        pendingRows_.clear();
        pendingFacts_.clear();
        factRows_.clear();
        model_->removeRows(0, model_->rowCount());
        iconRows_.clear();
        preferred_ = {-1, -1};
        iconsStarted_ = false;
    }
    if (names && !iconsStarted_) {
        // The designs of one folder share their reader settings, their storage
        // probed with the listing, and their information files are found
        // among the names it read.
        iconsStarted_ = true;
        icons_->Request(listings_, {}, tapeCoding_, host_.ReadSettingsFor(currentFolder_ / "design", storage),
                        std::move(names));
    }
    pendingRows_.insert(pendingRows_.end(), std::make_move_iterator(files.begin()),
                        std::make_move_iterator(files.end()));
    pendingFacts_.insert(pendingFacts_.end(), std::make_move_iterator(looked.begin()),
                         std::make_move_iterator(looked.end()));
    allNamed_ = named;
    listWork_->start();
}

void TfrmPattern::FillList(const QElapsedTimer& spent) {
    if (!fileListing_)
        return;
    // Rows are put in until the time a turn may take is spent, then the
    // facts of those listed by name, once every row is in.
    const QLocale locale;
    std::vector<TIconJob> iconJobs;
    // Shows what the look at a design found in its row: a folder named as a
    // design shows as a folder and takes no caption edit; a design's icon is
    // drawn.
    const auto showFacts = [&](QStandardItem* name, QStandardItem* size, QStandardItem* date,
                               QStandardItem* attribute, const TListedFile& file) {
        if (file.facts.attributes & kAttrDirectory) {
            name->setIcon(folderIcon_);
            name->setData(true, kFolderRole);
            name->setEditable(false);
        } else {
            // By the path the row has now (its caption may have been edited meanwhile).
            const QByteArray path = name->data(kPathRole).toByteArray();
            iconRows_.insert(path, name);
            iconJobs.push_back({PathOfData(path), file.type, file.facts.size});
        }
        size->setText(QString::number(file.facts.size));
        date->setText(
            locale.toString(QDateTime::fromMSecsSinceEpoch(file.facts.modifiedMs), QLocale::ShortFormat));
        attribute->setText(QString::fromStdString(AttributeText(file.facts.attributes)));
    };
    while (!pendingRows_.empty() && spent.elapsed() < kFillMs) {
        TListedFile file = std::move(pendingRows_.front());
        pendingRows_.pop_front();
        auto* name = new QStandardItem(blankIcon_, ToQString(file.path.filename()));
        name->setData(PathData(file.path), kPathRole);
        name->setData(false, kFolderRole);
        auto* size = new QStandardItem;
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* date = new QStandardItem;
        auto* attribute = new QStandardItem;
        for (QStandardItem* fact : {size, date, attribute})
            fact->setEditable(false);
        if (file.looked)
            showFacts(name, size, date, attribute, file);
        else
            factRows_.insert(PathData(file.path).toByteArray(), name);
        model_->appendRow({name, size, date, attribute});
    }
    bool late = false;
    while (pendingRows_.empty() && !pendingFacts_.empty() && spent.elapsed() < kFillMs) {
        TLookedFile looked = std::move(pendingFacts_.front());
        pendingFacts_.pop_front();
        const auto at = factRows_.find(PathData(looked.file.path).toByteArray());
        if (at == factRows_.end())
            continue;
        QStandardItem* name = *at;
        factRows_.erase(at);
        const int row = name->row();
        if (looked.found) {
            showFacts(name, model_->item(row, 1), model_->item(row, 2), model_->item(row, 3), looked.file);
            late = true;
        } else if (PathOfData(name->data(kPathRole)) == looked.file.path) {
            // Gone since the folder was read (and not by its caption's rename).
            model_->removeRow(row);
        }
    }
    if (!iconJobs.empty()) {
        // The icons are drawn apart, in the list's order, those in view first
        // (among them rows shown before their facts came).
        icons_->Add(listings_, std::move(iconJobs));
        if (late)
            preferred_ = {-1, -1};
        viewCheck_->start();
    }
    // Every design is in the list: it is whole, though facts may follow.
    if (NamesIn())
        listed_ = true;
    if (pendingRows_.empty() && pendingFacts_.empty() && fileAnswer_) {
        // The listing has ended and every design it found is in the list with its facts.
        const std::vector<std::string> leftAlone = std::move(fileAnswer_->leftAlone);
        fileListing_.reset();
        fileNews_.reset();
        fileAnswer_.reset();
        factRows_.clear();
        UpdateMenuState();
        ShowReading(Reading());
        if (!leftAlone.empty())
            ShowLeftAlone(leftAlone);
        return;
    }
    ShowReading(Reading());
}

void TfrmPattern::EndFileListing(const fs::path& folder, std::optional<TFileListing> listing) {
    // Its nodes (a share's drive and its folder on another drive) show whether it answered.
    for (QTreeWidgetItemIterator it(tvFolder); *it; ++it)
        if (NodePath(*it) == folder)
            ShowAnswering(*it, listing.has_value());
    panels_[0]->setText(ToQString(folder) + (listing ? "" : kNotReady));
    if (!listing) {
        // A folder that does not answer: the list stays empty, whatever of it came.
        DropFileListing();
        UpdateMenuState();
        ShowReading(Reading());
        return;
    }
    // What came last, then the end once it is all in the list.
    TakeListed(fileNews_);
    fileAnswer_ = std::move(listing);
    listWork_->start();
}

QString TfrmPattern::ReadingText() const {
    QString text = "Reading the folder...";
    if (fileListing_ && designsFound_ > 0)
        text += QString(" %1 of %2").arg(model_->rowCount()).arg(designsFound_);
    return text;
}

// The first and the last row a view shows (-1 for none): its rows lie in
// order along its flow, so those in view follow each other.
static std::pair<int, int> RowsInView(const QAbstractItemView* view) {
    const int rows = view->model()->rowCount();
    const QRect area = view->viewport()->rect();
    const auto shown = [&](int row) {
        return view->visualRect(view->model()->index(row, 0)).intersects(area);
    };
    // A row in view: the item at one of a few points across the view.
    int seed = -1;
    for (int y = 0; y < 5 && seed < 0; ++y)
        for (int x = 0; x < 5 && seed < 0; ++x) {
            const QModelIndex at = view->indexAt({area.left() + area.width() * (2 * x + 1) / 10,
                                                  area.top() + area.height() * (2 * y + 1) / 10});
            if (at.isValid())
                seed = at.row();
        }
    if (seed < 0 && rows > 0 && shown(0))
        seed = 0;
    if (seed < 0)
        return {-1, -1};
    int first = seed;
    int last = seed;
    while (first > 0 && shown(first - 1))
        --first;
    while (last + 1 < rows && shown(last + 1))
        ++last;
    return {first, last};
}

void TfrmPattern::PreferIconsInView() {
    if (iconRows_.isEmpty())
        return;
    const QAbstractItemView* view =
        viewStyle_ == kViewReport ? static_cast<QAbstractItemView*>(ListView1Report) : ListView1;
    const std::pair<int, int> rows = RowsInView(view);
    if (rows.first < 0 || rows == preferred_)
        return;
    preferred_ = rows;
    std::vector<fs::path> paths;
    for (int row = rows.first; row <= rows.second; ++row) {
        const QByteArray path = model_->index(row, 0).data(kPathRole).toByteArray();
        if (iconRows_.contains(path))
            paths.push_back(PathOfData(path));
    }
    icons_->Prefer(listings_, paths);
}

void TfrmPattern::RelistFolder() {
    const fs::path folder = currentFolder_;
    currentSet_ = false;
    SelectDesignFolder(folder);
}

bool TfrmPattern::HasSelection() const {
    return ListView1->selectionModel()->hasSelection();
}

namespace {
// Why a listed entry is no design to act on: a file gone since the list was
// made, else a folder (or another entry that is no regular file). Asked in
// the command's own work: outcome.error holds it.
TFileOutcome WithNotADesignReason(TFileOutcome outcome, const fs::path& path, const TFileStep& step) {
    if (outcome.result != TFileResult::NotADesign)
        return outcome;
    if (!step(path))
        return {TFileResult::NotAnswering, {}};
    std::error_code ec;
    const bool gone = !fs::exists(fs::symlink_status(path, ec));
    outcome.error =
        std::make_error_code(gone ? std::errc::no_such_file_or_directory : std::errc::is_a_directory).message();
    return outcome;
}

// A command's wait that leaves its outcome to be told: answered, or told not
// ready (its answer then missing). The operator's Cancel and the program's
// end are told nothing; after the window's own end nothing of it is touched.
bool CommandAnswered(platform::FileWaitEnd end) {
    return end == platform::FileWaitEnd::Answered || end == platform::FileWaitEnd::NotReady;
}

} // namespace

bool TfrmPattern::GivenUpMade(const platform::TFileWaited<TFileOutcome>& waited, const std::function<void()>& made) {
    if (waited.end == platform::FileWaitEnd::OwnerGone)
        return false;
    // Made and left for the folder's next listing to finish.
    if (waited.answer && waited.answer->result == TFileResult::WillBeMade) {
        if (!platform::ShutdownSignals::AnyReceived())
            ShowMadeWhenAnswering(TMadeChange::Change, this);
        made();
        return true;
    }
    if (waited.made == platform::TGivenUp::NotMade)
        return false;
    // Given up once made, or while the call that makes it was in flight: the
    // box reads the outcome once the command that goes on alone has ended.
    const std::shared_ptr<TGivenUpBox> box = FollowGivenUp<TFileOutcome>(
        TMadeChange::Change, waited, [](const TFileOutcome& outcome) -> std::optional<bool> {
            if (outcome.result == TFileResult::WillBeMade)
                return std::nullopt;
            return outcome.result == TFileResult::Done;
        });
    if (!platform::ShutdownSignals::AnyReceived())
        box->Show(this);
    if (waited.made == platform::TGivenUp::Made) {
        made();
        return true;
    }
    waited.WhenKnown(this, [this, made, box](bool isMade) {
        if (isMade)
            made();
        if (platform::ShutdownSignals::AnyReceived() || !box->ToTellKnown(isMade))
            return;
        if (isMade)
            box->Show(this);
        else
            ReportFailure("the folder did not make the change");
    });
    return true;
}

QModelIndex TfrmPattern::SelectedItem() const {
    const QModelIndexList selected = ListView1->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first().siblingAtColumn(0);
}

fs::path TfrmPattern::SelectedItemPath() const {
    const QModelIndex item = SelectedItem();
    if (!item.isValid())
        return {};
    return PathOfData(item.data(kPathRole));
}

void TfrmPattern::ListView1SelectionChanged() {
    UpdateMenuState();
}

void TfrmPattern::ListView1DblClick() {
    const QModelIndex item = SelectedItem();
    if (!item.isValid())
        return;
    const fs::path path = SelectedItemPath();
    if (item.data(kFolderRole).toBool())
        SelectDesignFolder(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
}

void TfrmPattern::SetViewStyle(int style) {
    viewStyle_ = style;
    viewCheck_->start();
    // While a listing runs, the list shows once it has come.
    if (views_->currentWidget() != reading_)
        views_->setCurrentWidget(style == kViewReport ? static_cast<QWidget*>(ListView1Report) : ListView1);
    if (style == kViewReport)
        return;
    if (style == kViewIcon) {
        ListView1->setViewMode(QListView::IconMode);
        ListView1->setIconSize(QSize(kIconSide, kIconSide));
        ListView1->setGridSize(QSize(kIconSide + 40, kIconSide + 36));
        ListView1->setWordWrap(true);
    } else {
        ListView1->setViewMode(QListView::ListMode);
        ListView1->setIconSize(QSize(kSmallIconSide, kSmallIconSide));
        ListView1->setGridSize(style == kViewSmallIcon ? QSize(150, 22) : QSize());
        ListView1->setFlow(style == kViewSmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
        ListView1->setWrapping(true);
    }
}

void TfrmPattern::SetTapeCoding(int coding) {
    tapeCoding_ = coding;
    RelistFolder();
}

// ---- Menu state ----

void TfrmPattern::UpdateMenuState() {
    const bool selected = HasSelection();
    auto set = [this](std::initializer_list<const char*> names, bool enabled) {
        for (const char* name : names)
            Action(name)->setEnabled(enabled);
    };
    set({"Cut2"}, false);
    set({"Copy0", "Delete1", "SendS1", "Copy1", "Delete2", "RenameN1", "Send2", "Property1"}, selected);
    // A folder shown as not ready takes nothing.
    set({"Paste1", "PasteP1", "Paste3"}, pasteAvailable_ && NodeAnswers(tvFolder->currentItem()));
    set({"Edit1"}, selected || pasteAvailable_);
    set({"PatternP1", "PatternsettingT1"}, selected);
    // Commands that come with the library's later steps stay off until then.
    for (const char* name : {"Copy0", "Copy1", "Paste1", "PasteP1", "Paste3", "Delete1", "Delete2",
                             "RenameN1", "SendS1", "Send2", "Property1", "PatternP1", "PatternsettingT1"})
        if (!built_.count(name))
            Action(name)->setEnabled(false);
}

void TfrmPattern::ShowViewPopup(const QPoint& at) {
    if (!listed_)
        return;
    UpdateMenuState();
    auto* view = qobject_cast<QWidget*>(sender());
    Menu("ViewPopup")->popup(view ? view->mapToGlobal(at) : at);
}

void TfrmPattern::ShowTreePopup(const QPoint& at) {
    if (QTreeWidgetItem* node = NodeAt(at))
        tvFolder->setCurrentItem(node);
    UpdateMenuState();
    Menu("TreePopup")->popup(tvFolder->viewport()->mapToGlobal(at));
}

// ---- File commands ----

bool TfrmPattern::Confirm(const std::string& text) {
    return platform::ShowMessageBox(text, "", platform::BoxIcon::Question, platform::BoxButtons::YesNo,
                                    this) == platform::IdYes;
}

void TfrmPattern::ShowLeftAlone(const std::vector<std::string>& texts) {
    // Told once the listing is shown, from an event of its own: the box
    // waits for the operator, and the window may close meanwhile.
    std::string text;
    for (const std::string& line : texts)
        text += (text.empty() ? "" : "\n") + line;
    QTimer::singleShot(0, this, [this, text] {
        platform::ShowMessageBox(text, windowTitle().toStdString(), platform::BoxIcon::Exclamation,
                                 platform::BoxButtons::Ok, this);
    });
}

void TfrmPattern::ReportFailure(const std::string& error) {
    platform::ShowMessageBox(Lanmessage::LoadStr(Lanmessage::_SFileNotChanged) + error,
                             Lanmessage::LoadStr(Lanmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, this);
}

void TfrmPattern::SetPasteAvailable(bool available) {
    pasteAvailable_ = available;
    UpdateMenuState();
}

void TfrmPattern::Copy0Click() {
    const QModelIndex item = SelectedItem();
    if (!item.isValid() || item.data(kFolderRole).toBool())
        return;
    copiedPath_ = SelectedItemPath();
    QGuiApplication::clipboard()->setText(ToQString(copiedPath_));
    SetPasteAvailable(true);
}

void TfrmPattern::Paste1Click() {
    // Only what this window copied is pasted, whatever the clipboard holds now.
    if (!pasteAvailable_ || !NodeAnswers(tvFolder->currentItem()) ||
        !Confirm(Lanmessage::LoadStr(Lanmessage::_SCopySure)))
        return;
    const fs::path folder = NodePath(tvFolder->currentItem());
    if (folder.empty())
        return;
    const auto pasted = [this] {
        SetPasteAvailable(false);
        RelistFolder();
    };
    if (CopyInto(copiedPath_, folder, pasted))
        pasted();
}

bool TfrmPattern::CopyInto(const fs::path& design, const fs::path& folder, const std::function<void()>& copiedLater) {
    // The copy runs apart from the window; the question whether to replace
    // is asked between two runs: the first replaces nothing.
    bool replace = false;
    platform::TFileWaited<TFileOutcome> copied;
    for (;;) {
        copied = WaitForCommand<TFileOutcome>(this, folder, [design, folder, replace](platform::TFileCall& call) {
            return CopyDesign(design, folder, [replace] { return replace; }, StepOf(call), CommitOf(call));
        });
        if (replace || !copied.Answered() || copied.answer->result != TFileResult::NotReplaced)
            break;
        if (!Confirm(Lanmessage::LoadStr(Lanmessage::_SReplaceDesign)))
            return false;
        replace = true;
    }
    if (GivenUpMade(copied, copiedLater))
        return false;
    if (!CommandAnswered(copied.end))
        return false;
    if (!copied.answer || copied.answer->result == TFileResult::NotAnswering) {
        // The folder that does not answer: the design's own when it is the one held.
        const fs::path source = design.parent_path();
        NotAnswering(platform::IsSilent(source) && !platform::IsSilent(folder) ? source : folder);
        return false;
    }
    const TFileOutcome& outcome = *copied.answer;
    switch (outcome.result) {
    case TFileResult::Done:
        return true;
    case TFileResult::SameFolder:
        LanBox.Inform(Lanmessage::_SPasteSameFolder, Lanmessage::_STitleInformation, this);
        break;
    case TFileResult::NotADesign:
        ReportFailure(std::make_error_code(std::errc::no_such_file_or_directory).message());
        break;
    case TFileResult::Failed:
        ReportFailure(outcome.error);
        break;
    default:
        break;
    }
    return false;
}

void TfrmPattern::Delete1Click() {
    const QModelIndex item = SelectedItem();
    if (!item.isValid())
        return;
    const fs::path path = SelectedItemPath();
    if (!FolderAnswers(path.parent_path())) {
        NotAnswering(path.parent_path());
        return;
    }
    if (!Confirm(Lanmessage::LoadStr(Lanmessage::_SFileDelete)))
        return;
    SetPasteAvailable(false);
    const platform::TFileWaited<TFileOutcome> deleted =
        WaitForCommand<TFileOutcome>(this, path.parent_path(), [path](platform::TFileCall& call) {
            const TFileStep step = StepOf(call);
            return WithNotADesignReason(DeleteDesign(path, step, CommitOf(call)), path, step);
        });
    const auto relist = [this] { ListDesignFolder(currentFolder_); };
    if (GivenUpMade(deleted, relist))
        return;
    if (!CommandAnswered(deleted.end))
        return;
    if (!deleted.answer || deleted.answer->result == TFileResult::NotAnswering) {
        NotAnswering(path.parent_path());
        return;
    }
    if (deleted.answer->result == TFileResult::Failed || deleted.answer->result == TFileResult::NotADesign)
        ReportFailure(deleted.answer->error);
    relist();
}

void TfrmPattern::RenameN1Click() {
    SetPasteAvailable(false);
    const QModelIndex item = SelectedItem();
    if (!item.isValid())
        return;
    const fs::path old = SelectedItemPath();
    if (!FolderAnswers(old.parent_path())) {
        NotAnswering(old.parent_path());
        return;
    }
    TfrmRenameFileInput input(QString::fromStdString(old.stem().string()), this);
    if (platform::ExecModal(input) != QDialog::Accepted)
        return;
    const std::string name = input.edRename->text().toStdString();
    const platform::TFileWaited<TFileOutcome> renamed =
        WaitForCommand<TFileOutcome>(this, old.parent_path(), [old, name](platform::TFileCall& call) {
            const TFileStep step = StepOf(call);
            return WithNotADesignReason(RenameDesign(old, name, step, CommitOf(call)), old, step);
        });
    if (GivenUpMade(renamed, [this] { RelistFolder(); }))
        return;
    if (!CommandAnswered(renamed.end))
        return;
    if (!renamed.answer || renamed.answer->result == TFileResult::NotAnswering) {
        NotAnswering(old.parent_path());
        return;
    }
    const TFileOutcome& outcome = *renamed.answer;
    switch (outcome.result) {
    case TFileResult::Done:
        RelistFolder();
        break;
    case TFileResult::AlreadyExists:
        LanBox.Inform(Lanmessage::_SFileAlreadyExists, Lanmessage::_STitleInformation, this);
        break;
    case TFileResult::Failed:
        ReportFailure(outcome.error);
        break;
    case TFileResult::NotADesign:
        ReportFailure(outcome.error);
        break;
    default:
        break;
    }
}

void TfrmPattern::ListView1Edited(const TCaptionEdit& edit) {
    if (edit.caption == edit.oldCaption || edit.path.empty())
        return;
    const fs::path old = edit.path;
    const fs::path folder = old.parent_path();
    const QPersistentModelIndex item = edit.item;
    const QString typed = edit.caption;
    // The caption may be typed with or without the design's extension.
    const QString extension = QString::fromStdString(old.extension().string());
    QString name = typed;
    if (!extension.isEmpty() && name.size() > extension.size() &&
        name.endsWith(extension, Qt::CaseInsensitive))
        name.chop(extension.size());
    if (!FolderAnswers(folder)) {
        NotAnswering(folder);
        return;
    }
    // The operator waits as for the menu's Rename: the caption keeps the
    // file's name until the rename is whole.
    const platform::TFileWaited<TFileOutcome> renamed = WaitForCommand<TFileOutcome>(
        this, folder, [old, newName = name.toStdString()](platform::TFileCall& call) {
            return RenameDesign(old, newName, StepOf(call), CommitOf(call));
        });
    const fs::path now = folder / (name.toStdString() + old.extension().string());
    const auto showRenamed = [this, item, old, now, folder] {
        // The item shows the design still, unless the list changed meanwhile.
        if (item.isValid() && PathOfData(item.data(kPathRole)) == old) {
            model_->setData(item, ToQString(now.filename()), Qt::DisplayRole);
            model_->setData(item, PathData(now), kPathRole);
        } else if (folder == currentFolder_) {
            RelistFolder();
        }
    };
    if (GivenUpMade(renamed, showRenamed))
        return;
    if (!CommandAnswered(renamed.end))
        return;
    if (!renamed.answer || renamed.answer->result == TFileResult::NotAnswering) {
        NotAnswering(folder);
        return;
    }
    if (renamed.answer->result == TFileResult::Done) {
        showRenamed();
        return;
    }
    // The caption keeps the name the file still has.
    using namespace Lanmessage;
    platform::ShowMessageBox(LoadStr(_SRenameFailed) + "\n" + LoadStr(_SRenameBefore) + old.string() + "\n" +
                                 LoadStr(_SRenameAfter) + (folder / typed.toStdString()).string(),
                             "", platform::BoxIcon::None, platform::BoxButtons::Ok, this);
}

void TfrmPattern::DropOnNode(QTreeWidgetItem* node, const fs::path& design) {
    const fs::path folder = NodePath(node);
    if (folder.empty() || !NodeAnswers(node) || !Confirm(Lanmessage::LoadStr(Lanmessage::_SCopySure)))
        return;
    const auto dropped = [this] { SetPasteAvailable(false); };
    if (CopyInto(design, folder, dropped))
        dropped();
}

void TfrmPattern::DropLater(const fs::path& folder, const fs::path& design, int dragLevel) {
    QTimer::singleShot(0, this, [this, folder, design, dragLevel] {
        // Still in the drag's loop (it ends as soon as the drop is delivered).
        if (dragLevel > 0 && QThread::currentThread()->loopLevel() >= dragLevel) {
            DropLater(folder, design, dragLevel);
            return;
        }
        if (closing_ || !isVisible() || platform::ShutdownSignals::AnyReceived())
            return;
        for (QTreeWidgetItemIterator it(tvFolder); *it; ++it)
            if (NodePath(*it) == folder) {
                DropOnNode(*it, design);
                return;
            }
    });
}

bool TfrmPattern::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tvFolder->viewport())
        return QDialog::eventFilter(watched, event);
    // Only designs dragged from the list are taken by the tree.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool ours = drag->mimeData()->hasFormat(kDragMimeType);
        const bool onNode = NodeAnswers(NodeAt(drag->position().toPoint()));
        if (ours && (event->type() == QEvent::DragEnter || onNode))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        QTreeWidgetItem* node = NodeAt(drop->position().toPoint());
        if (!drop->mimeData()->hasFormat(kDragMimeType) || !NodeAnswers(node))
            return true;
        drop->acceptProposedAction();
        // The drag from the list runs a loop of its own, which must not hold the
        // copy's boxes and wait: whatever ends the program meanwhile would end
        // that loop under them. The copy runs once the drag is over.
        const int dragLevel = drop->source() ? QThread::currentThread()->loopLevel() : 0;
        DropLater(NodePath(node), fs::path(drop->mimeData()->data(kDragMimeType).toStdString()), dragLevel);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmPattern::Property1Click() {
    const fs::path path = SelectedItemPath();
    if (path.empty())
        return;
    TfrmFileInfo info(host_, this);
    if (info.ShowFile(path)) {
        platform::ExecModal(info);
        return;
    }
    // Its folder that did not answer (so told) is shown as not ready.
    if (platform::IsSilent(path.parent_path()))
        ShowNotReady(path.parent_path());
}

void TfrmPattern::SendS1Click() {
    const QModelIndex item = SelectedItem();
    const fs::path path = SelectedItemPath();
    TTransferHost* transfer = host_.Transfer();
    if (!transfer)
        return;
    if (!item.isValid() || item.data(kFolderRole).toBool()) {
        LanBox.Inform(Lanmessage::_SPleaseSelect, Lanmessage::_STitleInformation, this);
        return;
    }
    SendDesign(path);
}

void TfrmPattern::SendDesign(const fs::path& path, QWidget* owner) {
    TTransferHost* transfer = host_.Transfer();
    if (!transfer)
        return;
    TfrmSelectEmb send(*transfer, path, owner ? owner : this);
    platform::ExecModal(send);
}

void TfrmPattern::PatternP1Click() {
    const QModelIndex item = SelectedItem();
    if (!item.isValid() || item.data(kFolderRole).toBool())
        return;
    fs::path designPath = SelectedItemPath();
    lan::TViewForm::LibraryLinks links;
    links.readSettings = [this](const fs::path& design) { return host_.ReadSettings(design); };
    links.send = [this](const fs::path& design, QWidget* owner) { SendDesign(design, owner); };
    links.setInfoChanged = [this] { SetInfoChanged(); };
    links.setDesignSaved = [this] { SetDesignSaved(); };
    links.setDesignPath = [&designPath](const fs::path& design) { designPath = design; };
    {
        lan::TViewForm view(std::move(links), this);
        if (!view.OpenDesign(designPath))
            return;
        platform::ExecModal(view);
    }
    if (infoChanged_ || designSaved_) {
        platform::WaitCursor wait;
        RelistFolder();
    }
}

// ---- Window ----

void TfrmPattern::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmPattern::dropEvent(QDropEvent* event) {
    // Files dropped from the desktop are only named; nothing is copied.
    QString names;
    for (const QUrl& url : event->mimeData()->urls())
        names += url.toLocalFile() + "\n";
    event->acceptProposedAction();
    // Told once the drop is over: the program that dragged them waits for its end.
    QTimer::singleShot(0, this, [names] {
        if (!platform::ShutdownSignals::AnyReceived())
            platform::ShowMessageBox(names.toStdString(), "", platform::BoxIcon::None, platform::BoxButtons::Ok);
    });
}

void TfrmPattern::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    viewCheck_->start();
}

void TfrmPattern::closeEvent(QCloseEvent* event) {
    closing_ = true;
    QDialog::closeEvent(event);
}

} // namespace library
