#pragma once
// A folder's names for the lists of the file dialogs (the open dialog, the
// Save dialog), read off the main thread on a file job (platform/FileJob.h),
// and what those lists say while a folder is read, when it does not answer
// and when it cannot be read.
#include "platform/FileCall.h"

#include <QString>
#include <QVariant>
#include <filesystem>
#include <string>
#include <vector>

class QListWidget;
class QObject;
class QWidget;
namespace formtexts {
class TFormText;
}

namespace folderlisting {

// What a folder holds, each by name in order.
struct TFolderNames {
    std::vector<std::string> folders; // hidden ones left out
    std::vector<std::string> files;   // those of a design's placement left out
};

struct TFolderRead {
    bool answered = false; // every call answered (a held or refused one: not ready)
    bool isFolder = false;
    bool listed = false; // its names could be read
    TFolderNames names;
    // What the undo of a placement cut short there left as it was.
    std::vector<std::string> leftAlone;
};

// Work for a file call: reads folder into read. Its links are followed first,
// so that a link to a share is waited for as the share; a design's placement
// cut short there once made is finished first; each name is asked apart from
// the folder, so a share mounted there that does not answer holds only its
// own call (and is listed as a folder). answered stays false when a call was
// refused (its volume silent, or the reading no longer wanted). Gives the
// folder's real path.
std::filesystem::path ReadFolder(platform::TFileCall& call, const std::filesystem::path& folder,
                                 TFolderRead& read);

// path absolute and normal, without a trailing separator; touches no file.
std::filesystem::path NormalPath(const std::filesystem::path& path);

// Paths ride in list items as their bytes, so that a name that is not valid
// UTF-8 still leads to its file.
QVariant PathData(const std::filesystem::path& path);
std::filesystem::path PathOf(const QVariant& data);

// The lines a form's list shows about its folder, texts of that form.
struct TListTexts {
    explicit TListTexts(QObject& form);
    formtexts::TFormText* reading;      // while the folder is read
    formtexts::TFormText* notAnswering; // a call on it made no progress for the dialog's patience
    formtexts::TFormText* notRead;      // it is no folder, or its names cannot be read
};

// Empties list and shows text as its one line, which cannot be chosen (no
// item data).
void ShowListState(QListWidget& list, const QString& text);

// "<place> is not accessible.", and when notReady, that the device is not ready.
void TellNotAccessible(QWidget& parent, const std::string& place, bool notReady);

// Tells in a box what a folder's listing left as it was (a record of a save,
// delete or rename it could not read or finish, a file an earlier build kept
// aside), from an event of its own: the box waits for the operator.
void TellLeftAlone(QWidget& dialog, const std::vector<std::string>& leftAlone);

} // namespace folderlisting
