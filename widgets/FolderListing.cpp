/*
 * Reads a folder's names on a file job and supplies what the file dialogs need around that read:
 * normal paths, paths carried in list items as bytes, the list's state lines and the message
 * boxes. ReadFolder fills a TFolderRead that the dialog takes back on the main thread.
 */
#include "widgets/FolderListing.h"

#include "design/DesignPlace.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/Storage.h"
#include "widgets/FormTexts.h"

#include <QFont>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace fs = std::filesystem;

namespace folderlisting {

// Each Touch that is granted is paired with an Untouch before the next Touch. A refused Touch
// returns at once, leaving answered false with the names gathered so far. The folder is touched
// again before each step of the iterator, because advancing it reads the folder.
fs::path ReadFolder(platform::TFileCall& call, const fs::path& folder, TFolderRead& read) {
    const fs::path real = platform::RealPathOf(folder, call);
    if (!call.Touch(real))
        return real;
    std::error_code error;
    read.isFolder = fs::is_directory(folder, error);
    if (read.isFolder)
        read.leftAlone = RecoverPlacements(folder);
    fs::directory_iterator it;
    if (read.isFolder)
        it = fs::directory_iterator(folder, error);
    // listed is false both for a non-folder and for a folder whose iterator failed. In both cases
    // the loop does not run, yet answered still ends true.
    read.listed = read.isFolder && !error;
    call.Untouch();
    for (const fs::directory_iterator end; !error && it != end;) {
        const std::string name = it->path().filename().string();
        // Names that start with a dot, and empty names, are kept out of the folder list only. A
        // regular file with a dot name is still listed.
        const bool shown = !name.empty() && name[0] != '.';
        // An entry whose own call is refused is not typed at all. A silent share mounted there is
        // listed as a folder and does not stop the read.
        if (!call.Touch(real / name)) {
            if (shown)
                read.names.folders.push_back(name); // a mount point: a folder that is not ready
        } else {
            std::error_code typeError;
            if (it->is_directory(typeError)) {
                if (shown)
                    read.names.folders.push_back(name);
            } else if (it->is_regular_file(typeError) && !IsPlacementFile(name)) {
                read.names.files.push_back(name);
            }
            call.Untouch();
        }
        if (!call.Touch(real))
            return real;
        it.increment(error);
        call.Untouch();
    }
    std::sort(read.names.folders.begin(), read.names.folders.end());
    std::sort(read.names.files.begin(), read.names.files.end());
    read.answered = true;
    return real;
}

// For example, "/designs/tap/" normalises to "/designs/tap/", which has no file name, so its
// parent "/designs/tap" is returned. "/" equals its root path and is kept as is.
fs::path NormalPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    fs::path normal = absolute.lexically_normal();
    if (normal.has_filename() || normal == normal.root_path())
        return normal;
    return normal.parent_path(); // drop a trailing separator
}

QVariant PathData(const fs::path& path) {
    return QByteArray::fromStdString(path.native());
}

fs::path PathOf(const QVariant& data) {
    return fs::path(data.toByteArray().toStdString());
}

TListTexts::TListTexts(QObject& form)
    : reading(new formtexts::TFormText(form, "txtReadingFolder", QStringLiteral("Reading the folder..."))),
      notAnswering(new formtexts::TFormText(form, "txtFolderNotAnswering",
                                            QStringLiteral("The folder does not answer\n(not ready)."))),
      notRead(
          new formtexts::TFormText(form, "txtFolderNotRead", QStringLiteral("The folder cannot be read."))) {}

void ShowListState(QListWidget& list, const QString& text) {
    list.clear();
    // Read as a line about the folder, in the list's own colours: no name to choose.
    auto* item = new QListWidgetItem(text, &list);
    // With only ItemIsEnabled set, the line cannot be selected, so it is never taken for a name.
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = list.font();
    font.setItalic(true);
    item->setFont(font);
}

void TellNotAccessible(QWidget& parent, const std::string& place, bool notReady) {
    std::string text = place + " " + Linkmessage::LoadStr(Linkmessage::_SNotAccessible);
    if (notReady)
        text += "\n" + Linkmessage::LoadStr(Linkmessage::_SDeviceNotReady);
    platform::ShowMessageBox(text, Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, &parent);
}

void TellLeftAlone(QWidget& dialog, const std::vector<std::string>& leftAlone) {
    if (leftAlone.empty())
        return;
    std::string text;
    for (const std::string& line : leftAlone)
        text += (text.empty() ? "" : "\n") + line;
    // The zero timer opens the modal box after the current handler returns. Because the dialog is
    // the timer's context, nothing is shown once the dialog is gone.
    QTimer::singleShot(0, &dialog, [watch = QPointer<QWidget>(&dialog), text] {
        platform::ShowMessageBox(text, watch->windowTitle().toStdString(), platform::BoxIcon::Exclamation,
                                 platform::BoxButtons::Ok, watch);
    });
}

} // namespace folderlisting
