/*
 * Shows a Save dialog for one file type and returns the chosen path only after the operator
 * accepts. To show a folder, the "Save in" chain fills at once and a background file job reads the
 * folder's names; TakeFolder then turns the result into the list or a state line. The name field
 * and the list follow each other through FollowName and SetName. syncing_ is set around each
 * change the code makes itself, so the handlers those changes trigger do nothing. Save, Return in
 * the list and double-click all reach TakeName, which waits on a file job for LookAtName and then
 * goes into a folder, asks before replacing a file, or accepts with chosen_ set.
 */
#include "widgets/SaveDialog.h"

#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/LifeWatch.h"
#include "platform/Storage.h"
#include "widgets/FormTexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <vector>

namespace fs = std::filesystem;
using folderlisting::NormalPath;
using folderlisting::PathData;
using folderlisting::PathOf;

namespace {

// Item data roles above Qt::UserRole: a list item's name, whether it is a folder, and a "Save in"
// entry's depth; a list item without kFolderRole is passed over by FollowName and the double-click
// handler.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole + 2;
constexpr int kDepthRole = Qt::UserRole + 3;
// Pixels per depth level: an entry at depth 3 starts 36 pixels in.
constexpr int kIndentPerDepth = 12;

// The "Save in" list: each folder by its name, indented by its depth under the root.
class TDepthIndent : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints on a copy of the option whose rect starts Indent pixels further right, so the base
    // delegate draws icon and text shifted while the caller's option stays unchanged.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(indented.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }
    // Widens the base hint by the same indent so the popup can make room for the shifted text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(Indent(index), 0);
    }

private:
    // Depth comes from kDepthRole as set by FillSaveIn; an item without it reads 0 and gets no
    // indent.
    static int Indent(const QModelIndex& index) { return index.data(kDepthRole).toInt() * kIndentPerDepth; }
};

// QString::fromStdString reads the bytes as UTF-8.
QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// A name without an extension is one of the dialog's type.
fs::path WithExtension(const fs::path& path, const std::string& extension) {
    // Any dot in the file name counts as an extension: with ".tap", "plan" becomes "plan.tap" but
    // "plan.v2" and ".hidden" stay as typed.
    if (path.filename().string().find('.') != std::string::npos)
        return path;
    // Appends rather than replacing an extension: "a" plus ".tap" gives "a.tap".
    fs::path named = path;
    named += extension;
    return named;
}

// Lowercases only the name's last extension and compares it with extension as given. "A.TAP"
// matches ".tap", "a.tap.bak" does not, and extension must already be lower case to match
// anything.
bool HasExtension(const std::string& name, const std::string& extension) {
    std::string own = fs::path(name).extension().string();
    std::transform(own.begin(), own.end(), own.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return own == extension;
}

// What the dialog learns of a name typed: a folder to go into, or the file
// chosen and whether one is there already.
struct TNameLook {
    bool answered = false; // every call answered
    fs::path folder;       // the name is a folder's
    // The candidate with the extension added, set whenever answered is.
    fs::path chosen;
    // True when chosen names an existing entry that is not a folder; meaningful only while folder
    // is empty.
    bool exists = false;
};

// Looks at candidate on a file call: a folder, else the file of the name
// (extension added to a name without one), which may be a folder too.
void LookAtName(platform::TFileCall& call, const fs::path& candidate, const std::string& extension,
                TNameLook& look) {
    // When Touch refuses the resolved path, look stays unanswered and TakeName reports the name as
    // not accessible.
    const fs::path real = platform::RealPathOf(candidate, call);
    if (!call.Touch(real))
        return;
    // One ignored error code: a check that fails counts as false, so a name that cannot be
    // examined ends with exists false.
    std::error_code error;
    const fs::path named = WithExtension(candidate, extension);
    // The name as typed is tried as a folder first, then with the extension added (only if that
    // changed it), and only then is the file checked. For example, "old" with a folder "old.tap"
    // present goes into "old.tap".
    if (fs::is_directory(candidate, error))
        look.folder = candidate;
    else if (named != candidate && fs::is_directory(named, error))
        look.folder = named;
    else
        look.exists = fs::exists(named, error);
    // Reached only when Touch succeeded, pairing it.
    call.Untouch();
    // Set even when a folder was found; TakeName then goes into the folder and ignores it.
    look.chosen = named;
    look.answered = true;
}

} // namespace

TSaveDialog::TSaveDialog(QWidget* parent, const fs::path& proposed, std::chrono::milliseconds patience,
                         const TSaveKind& kind)
    : QDialog(parent), patience_(patience), extension_(kind.extension) {
    setObjectName(kind.objectName);
    setWindowTitle(kind.caption);

    auto* saveInLabel = new QLabel("Save &in:", this);
    saveInLabel->setObjectName("lbSaveIn");
    cbSaveIn = new QComboBox(this);
    cbSaveIn->setObjectName("cbSaveIn");
    // The delegate is parented to the combo box, which deletes it with itself.
    cbSaveIn->setItemDelegate(new TDepthIndent(cbSaveIn));
    saveInLabel->setBuddy(cbSaveIn);
    btnSaveUp = new QToolButton(this);
    btnSaveUp->setObjectName("btnSaveUp");
    btnSaveUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    btnSaveUp->setToolTip("Up One Level");
    lstSaveFiles = new QListWidget(this);
    lstSaveFiles->setObjectName("lstSaveFiles");
    // Names fill a column top to bottom, then wrap into the next; Adjust lays them out again when
    // the list is resized.
    lstSaveFiles->setFlow(QListView::TopToBottom);
    lstSaveFiles->setWrapping(true);
    lstSaveFiles->setResizeMode(QListView::Adjust);
    auto* nameLabel = new QLabel("File &name:", this);
    nameLabel->setObjectName("lbSaveFileName");
    edSaveFileName = new QLineEdit(this);
    edSaveFileName->setObjectName("edSaveFileName");
    nameLabel->setBuddy(edSaveFileName);
    auto* typeLabel = new QLabel("Save as &type:", this);
    typeLabel->setObjectName("lbSaveFileType");
    cbSaveFileType = new QComboBox(this);
    cbSaveFileType->setObjectName("cbSaveFileType");
    cbSaveFileType->addItem(kind.type);
    typeLabel->setBuddy(cbSaveFileType);
    btnSaveOk = new QPushButton("&Save", this);
    btnSaveOk->setObjectName("btnSaveOk");
    btnSaveOk->setDefault(true);
    btnSaveCancel = new QPushButton("Cancel", this);
    btnSaveCancel->setObjectName("btnSaveCancel");
    // %1 is filled by TakeName with the existing file's name.
    replaceQuestion_ = new formtexts::TFormText(*this, "txtReplaceQuestion",
                                                "%1 already exists.\nDo you want to replace it?");

    // Row 0 holds "Save in" with the up button across columns 1–2, and row 1 holds the list across
    // all three columns and takes the spare height. Rows 2–3 hold name and type with Save and
    // Cancel on the right, and column 1 takes the spare width.
    auto* layout = new QGridLayout(this);
    auto* saveIn = new QHBoxLayout;
    saveIn->addWidget(cbSaveIn, 1);
    saveIn->addWidget(btnSaveUp);
    layout->addWidget(saveInLabel, 0, 0);
    layout->addLayout(saveIn, 0, 1, 1, 2);
    layout->addWidget(lstSaveFiles, 1, 0, 1, 3);
    layout->addWidget(nameLabel, 2, 0);
    layout->addWidget(edSaveFileName, 2, 1);
    layout->addWidget(btnSaveOk, 2, 2);
    layout->addWidget(typeLabel, 3, 0);
    layout->addWidget(cbSaveFileType, 3, 1);
    layout->addWidget(btnSaveCancel, 3, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
    resize(560, 360);

    connect(btnSaveOk, &QPushButton::clicked, this, [this] { btnSaveOkClick(); });
    connect(btnSaveCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSaveUp, &QToolButton::clicked, this, [this] { btnSaveUpClick(); });
    // activated fires only on the operator's choice, so FillSaveIn's own index changes start no
    // read, while choosing the shown folder again does.
    connect(cbSaveIn, &QComboBox::activated, this, [this] { cbSaveInChange(); });
    connect(lstSaveFiles, &QListWidget::itemSelectionChanged, this, [this] { lstSaveFilesChange(); });
    connect(lstSaveFiles, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { lstSaveFilesDblClick(item); });
    connect(edSaveFileName, &QLineEdit::textChanged, this, [this] { edSaveFileNameChange(); });

    // The lines the list shows while it reads are the module's from the first.
    formtexts::ApplyModuleTexts(*this);
    // designName_ keeps the proposed name so the field can go back to it after a typed folder is
    // entered.
    designName_ = ToQ(proposed.filename().string());
    SetName(designName_);
    edSaveFileName->setFocus();
    // Last, once every control and the name exist: when the read ends, TakeFolder fills the list
    // and calls FollowName on the field.
    ShowFolder(proposed.has_parent_path() ? proposed.parent_path() : fs::path("."));
}

// A folder read still running is cancelled; its completion captures this.
TSaveDialog::~TSaveDialog() {
    if (listJob_)
        listJob_->Cancel();
}

// ended_ is set before the base ends the dialog, so TakeName, coming back from its wait or its
// message box, takes nothing.
void TSaveDialog::done(int result) {
    ended_ = true;
    QDialog::done(result);
}

void TSaveDialog::ShowFolder(const fs::path& folder) {
    // The folder is shown at once; its names come once it has answered.
    if (listJob_)
        listJob_->Cancel();
    // Normalized first, so the "Save in" chain and the up button's root test see the plain path.
    folder_ = NormalPath(folder);
    FillSaveIn();
    // Keeps the selection change the state line may cause from reaching lstSaveFilesChange.
    syncing_ = true;
    folderlisting::ShowListState(*lstSaveFiles, listTexts_.reading->text());
    syncing_ = false;
    // A copy, so each job and its completion keep the folder they read even after folder_ moves
    // on.
    const fs::path target = folder_;
    listJob_ = platform::StartFileJob<folderlisting::TFolderRead>(
        this,
        [target](platform::TFileCall& call, folderlisting::TFolderRead& read) {
            folderlisting::ReadFolder(call, target, read);
        },
        [this, target](std::optional<folderlisting::TFolderRead> read, const fs::path&) {
            // Cleared before the list is filled, so IsReading is already false when TakeFolder
            // runs.
            listJob_.reset();
            TakeFolder(target, read);
            if (read)
                folderlisting::TellLeftAlone(*this, read->leftAlone);
        },
        patience_);
}

void TSaveDialog::TakeFolder(const fs::path& target, const std::optional<folderlisting::TFolderRead>& read) {
    syncing_ = true;
    // No read, an unanswered read or a silent target shows the not-answering line; an answer that
    // is not a listed folder shows not-read; otherwise the names are listed. FollowName then
    // selects the field's name if it is now listed.
    if (!read || !read->answered || platform::IsSilent(target))
        folderlisting::ShowListState(*lstSaveFiles, listTexts_.notAnswering->text());
    else if (!read->isFolder || !read->listed)
        folderlisting::ShowListState(*lstSaveFiles, listTexts_.notRead->text());
    else
        FillList(read->names);
    syncing_ = false;
    FollowName();
}

void TSaveDialog::FillSaveIn() {
    // The folders from the root down to the one shown, each by its name.
    std::vector<fs::path> chain;
    // Collects folder_ and each parent, stopping at a root (its own parent) or at a relative
    // path's first part (empty parent). "/a/b" gives "/a/b", "/a", "/", and "a/b" gives "a/b",
    // "a".
    for (fs::path p = folder_;; p = p.parent_path()) {
        chain.push_back(p);
        if (p == p.parent_path() || p.parent_path().empty())
            break;
    }
    // Clearing and refilling emit no signals while blocked.
    const QSignalBlocker quiet(cbSaveIn);
    cbSaveIn->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    int depth = 0;
    // Reversed, so the root comes first at depth 0 and is shown by its full path, and each deeper
    // folder by its name; item index equals depth. For "/a/b": "/" at 0, "a" at 1, "b" at 2 and
    // current.
    for (auto p = chain.rbegin(); p != chain.rend(); ++p, ++depth) {
        cbSaveIn->addItem(folderIcon, ToQ(depth == 0 ? p->string() : p->filename().string()), PathData(*p));
        cbSaveIn->setItemData(depth, depth, kDepthRole);
        cbSaveIn->setItemData(depth, ToQ(p->string()), Qt::ToolTipRole);
    }
    cbSaveIn->setCurrentIndex(cbSaveIn->count() - 1);
    cbSaveIn->setToolTip(ToQ(folder_.string()));
    // Disabled only at a root, where parent_path equals the path.
    btnSaveUp->setEnabled(folder_ != folder_.parent_path());
}

void TSaveDialog::FillList(const folderlisting::TFolderNames& names) {
    lstSaveFiles->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    // Every folder is listed, ahead of the files and unfiltered.
    for (const std::string& name : names.folders) {
        auto* item = new QListWidgetItem(folderIcon, ToQ(name), lstSaveFiles);
        item->setData(kPathRole, PathData(name));
        item->setData(kFolderRole, true);
    }
    // The files of the type, in any case; hidden files are none to show.
    for (const std::string& name : names.files) {
        // With ".tap", "a.TAP" is listed while "a.txt" and ".x.tap" are not.
        if (name.empty() || name[0] == '.' || !HasExtension(name, extension_))
            continue;
        auto* item = new QListWidgetItem(fileIcon, ToQ(name), lstSaveFiles);
        item->setData(kPathRole, PathData(name));
        item->setData(kFolderRole, false);
    }
}

void TSaveDialog::FollowName() {
    const QString text = edSaveFileName->text();
    syncing_ = true;
    QListWidgetItem* found = nullptr;
    // The match is exact and case sensitive, and only file items count; with duplicates, the last
    // match wins.
    for (QListWidgetItem* item : lstSaveFiles->findItems(text, Qt::MatchExactly))
        if (item->data(kFolderRole).isValid() && !item->data(kFolderRole).toBool())
            found = item;
    // Without a match, the selection is cleared. syncing_ keeps the resulting selection change
    // from copying anything back into the field.
    if (found) {
        lstSaveFiles->setCurrentItem(found);
        lstSaveFiles->scrollToItem(found);
    } else {
        lstSaveFiles->clearSelection();
    }
    syncing_ = false;
}

void TSaveDialog::SetName(const QString& name) {
    syncing_ = true;
    edSaveFileName->setText(name);
    // Selected whole so that typing replaces it; syncing_ keeps edSaveFileNameChange from running
    // FollowName for text the code set.
    edSaveFileName->selectAll();
    syncing_ = false;
}

// --- handlers ---------------------------------------------------------------

void TSaveDialog::edSaveFileNameChange() {
    if (!syncing_)
        FollowName(); // the names listed already: no file is asked
}

void TSaveDialog::lstSaveFilesChange() {
    if (syncing_)
        return;
    const QList<QListWidgetItem*> selected = lstSaveFiles->selectedItems();
    // Only a file the operator selects copies its name into the field and into designName_; a
    // folder or an empty selection leaves both alone.
    if (selected.isEmpty() || selected.front()->data(kFolderRole).toBool())
        return;
    designName_ = selected.front()->text();
    SetName(designName_);
}

void TSaveDialog::lstSaveFilesDblClick(QListWidgetItem* item) {
    if (!item || !item->data(kFolderRole).isValid())
        return; // the line about the folder
    if (item->data(kFolderRole).toBool()) {
        // A folder item's stored name is joined to the shown folder.
        ShowFolder(folder_ / PathOf(item->data(kPathRole)));
        return;
    }
    // A file item is taken as if its name had been typed.
    TakeName(item->text());
}

void TSaveDialog::btnSaveUpClick() {
    if (folder_ != folder_.parent_path())
        ShowFolder(folder_.parent_path());
}

void TSaveDialog::cbSaveInChange() {
    // The folder shown chosen again is read again (it may answer now).
    ShowFolder(PathOf(cbSaveIn->currentData()));
}

void TSaveDialog::btnSaveOkClick() {
    // Return in the list takes its chosen item: a folder is gone into.
    QListWidgetItem* current = lstSaveFiles->currentItem();
    // Return while the list has focus on a selected item acts as a double-click on it; otherwise
    // the field's text is taken.
    if (lstSaveFiles->hasFocus() && current && current->isSelected()) {
        lstSaveFilesDblClick(current);
        return;
    }
    TakeName(edSaveFileName->text());
}

void TSaveDialog::TakeName(const QString& text) {
    // An empty name only beeps.
    if (text.isEmpty()) {
        platform::Beep();
        return;
    }
    // A name is taken in the folder shown, a path as it stands.
    const fs::path candidate = NormalPath(folder_ / fs::path(text.toStdString()));
    // Checked after the wait and after the message box, where the dialog may have been deleted.
    const platform::LifeWatch life(this);
    const auto looked = platform::WaitForFileWork<TNameLook>(
        this, listTexts_.reading->text(),
        [candidate, extension = extension_](platform::TFileCall& call, TNameLook& look) {
            LookAtName(call, candidate, extension, look);
        },
        patience_);
    // The operator gave up the look (the dialog stays as it was), or the
    // dialog was ended meanwhile (the program ends): nothing is taken.
    if (life.Gone() || looked.end == platform::FileWaitEnd::OwnerGone ||
        looked.end == platform::FileWaitEnd::Cancelled || ended_)
        return;
    // A wait that ended without an answer and a look whose Touch was refused are reported the same
    // way, as the candidate not accessible.
    if (!looked.Answered() || !looked.answer->answered) {
        folderlisting::TellNotAccessible(*this, candidate.string(), true);
        return;
    }
    const TNameLook& look = *looked.answer;
    // For a folder, the dialog goes into it and puts designName_ back in the field in place of the
    // folder name typed.
    if (!look.folder.empty()) {
        ShowFolder(look.folder);
        SetName(designName_);
        return;
    }
    if (look.exists) {
        // Only the file name fills %1: "plan.tap already exists."
        const QString question = replaceQuestion_->text().arg(ToQ(look.chosen.filename().string()));
        const int answer =
            platform::ShowMessageBox(question.toStdString(), windowTitle().toStdString(),
                                     platform::BoxIcon::Exclamation, platform::BoxButtons::YesNo, this);
        if (life.Gone() || ended_)
            return;
        // Any answer other than Yes keeps the dialog open with the focus back in the field.
        if (answer != platform::IdYes) {
            edSaveFileName->setFocus();
            return;
        }
    }
    // Set before accept so ChosenPath reads it after the modal run.
    chosen_ = look.chosen;
    accept();
}

std::filesystem::path AskTapeSavePath(QWidget* parent, const fs::path& proposed,
                                      std::chrono::milliseconds patience) {
    // Uses the tape kind by default; anything but Accepted gives an empty path.
    TSaveDialog dialog(parent, proposed, patience);
    if (platform::ExecModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.ChosenPath();
}
