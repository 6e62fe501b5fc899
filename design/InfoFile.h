#pragma once
// Where a design's information file lies: its name, the rules for reading
// and writing it on each kind of storage, the copies kept in the temporary
// folders for floppy disks and CD-ROMs, and its creation and deletion.
// The rules take the storage facts as values so they can be tried alone.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "design/DesignPlace.h"
#include "design/DesignStatistics.h"
#include "design/InfoHeader.h"
#include "base/DriveType.h"

// The design's path with everything after the first "." of its file name
// replaced by extension (a name without "." gets extension appended). Only
// the file name counts: A.B.tap gives A.qm1, my.designs/R.tap my.designs/R.qm1.
std::filesystem::path ReplaceExtension(const std::filesystem::path& path, const std::string& extension);
inline std::filesystem::path InfoFilePathOf(const std::filesystem::path& designPath) {
    return ReplaceExtension(designPath, "qm1");
}

// Two file names that differ in case only (or not at all).
bool SameNameAnyCase(const std::string& a, const std::string& b);

// An existing file whose name matches the path's without regard to case (the
// path itself first); the path unchanged when none exists.
std::filesystem::path FindFileAnyCase(const std::filesystem::path& path);

// The names of one folder as one listing of it gave them (in the folder's
// order): the information files of the designs that listing found are found
// among them, in any case, without asking the file system again. It never
// changes, so many threads may share it.
class TListedNames {
public:
    TListedNames(std::filesystem::path folder, const std::vector<std::string>& names);
    const std::filesystem::path& Folder() const { return folder_; }
    // The file of path's name in any case (its own name first, then the first
    // of the folder's order); empty when the listing held none.
    std::filesystem::path Find(const std::filesystem::path& path) const;

private:
    std::filesystem::path folder_;
    std::unordered_set<std::string> names_;
    std::unordered_map<std::string, std::string> lower_; // each name in lower case, the first it stands for
};

// FindFileAnyCase for many files of the same folders, as the icons of a
// listed folder look up each design's information file: the path itself is
// asked of the file system each time, and the names in other cases come from
// one listing of each folder, made again as soon as a name there came, went
// or changed (the system's notice of the folder, and its modification time
// for what that notice misses, as another PC's change on a share). A folder
// that cannot be watched or listed whole is listed for each lookup. For one
// thread at a time.
class TFolderNamesAnyCase {
public:
    TFolderNamesAnyCase();
    ~TFolderNamesAnyCase();
    TFolderNamesAnyCase(const TFolderNamesAnyCase&) = delete;
    TFolderNamesAnyCase& operator=(const TFolderNamesAnyCase&) = delete;

    std::filesystem::path Find(const std::filesystem::path& path);
    // How many listings were made.
    int Listings() const { return listings_; }
    // From now on the files of listed's folder are found in listed alone,
    // without a call (a name it does not hold gives an empty path): the
    // lookups of the designs a listing just found.
    void Trust(std::shared_ptr<const TListedNames> listed) { trusted_ = std::move(listed); }

private:
    struct TListing {
        int watch = -1;                           // the notice's watch of the folder
        bool changed = false;                     // a notice came since it was listed
        std::filesystem::file_time_type modified; // the folder's, before it was listed
        // Each name in lower case (as SameNameAnyCase compares them), with the
        // first name of the folder's order that it stands for.
        std::unordered_map<std::string, std::string> names;
    };
    const TListing* Listed(const std::filesystem::path& folder, TListing& unkept);
    void TakeNotices();

    int notices_ = -1;
    std::shared_ptr<const TListedNames> trusted_;
    std::unordered_map<std::string, TListing> folders_;
    int listings_ = 0;
};

// The file as FindFileAnyCase finds it, through names when given.
inline std::filesystem::path FindFileAnyCase(const std::filesystem::path& path, TFolderNamesAnyCase* names) {
    return names ? names->Find(path) : FindFileAnyCase(path);
}

// The temporary folders under the start folder.
struct InfoTempFolders {
    std::filesystem::path StartFolder;
    std::string FloppyFolder = "qmrftemp300"; // information files of designs on removable drives
    std::string CdFolder = "qmrctemp300";     // information files of designs on CD-ROMs

    std::filesystem::path FloppyDir() const { return StartFolder / FloppyFolder; }
    std::filesystem::path CdDir() const { return StartFolder / CdFolder; }
};

// What the rules need to know about the storage.
struct StorageFacts {
    storage::DriveType DesignDrive = storage::DriveType::Fixed; // the drive of the design's folder
    bool CurrentFolderIsFloppy = false;                           // the program's current folder
};

enum class InfoLocation { None, Beside, FloppyTemp, CdTemp };

// Tape coding 1 and ".dst" keep the information file beside a design on a
// removable drive; codings 2 and 3, ".dsb" and ".dsz" use the floppy folder
// while the current folder is on a floppy.
enum class InfoReaderKind { BesideOnRemovable, TempOnFloppy };

InfoLocation InfoFileReadRule(const StorageFacts& facts, InfoReaderKind kind);

// The information file a reader opens for the design (matched without regard
// to case); empty when the rule reads none.
// names (when given) serves the lookups of many designs.
std::filesystem::path InfoFileReadPath(const std::filesystem::path& designPath, const StorageFacts& facts,
                                       InfoReaderKind kind, const InfoTempFolders& temps,
                                       TFolderNamesAnyCase* names = nullptr);

// Messages of the write and creation rules.
enum class InfoFileMessage { None, DeviceNotReady, DriveFull, WriteProtected, DesignNotFound };
// The message table entry of a message; 0 for None.
int InfoFileMessageId(InfoFileMessage message);

// The write rule also looks at the information file and the current folder.
struct InfoWriteFacts {
    StorageFacts Storage;
    bool InfoFileExists = false;        // the information file is on the disk
    bool DeviceReady = true;            // the design's folder can be reached
    std::uint64_t CurrentFreeBytes = 0; // free space of the current folder's volume
};

// The free space at or below which nothing is written to a floppy disk.
inline constexpr std::uint64_t kInfoFileMinimumFree = 3072;

struct InfoWritePlan {
    bool WriteBeside = false;
    bool WriteFloppyTemp = false;
    bool WriteCdTemp = false;
    InfoFileMessage Message = InfoFileMessage::None; // shown before the writes
};
InfoWritePlan InfoFileWriteRule(const InfoWriteFacts& facts);

struct InfoWriteResult {
    bool Ok = true;                        // every planned write succeeded and something was written
    std::vector<InfoFileMessage> Messages; // to show, in order
    // The placement of the file beside the design: none when placed (or
    // none was planned), operation_in_progress when made with a step left
    // to whoever meets its record next.
    std::error_code Placed;
    bool Found = false;                    // created: one of its name was there, and nothing was written
};

// What a write beside the design asks its caller, as TDesignWriters'
// mayCommit and committed do (none: it is made).
struct InfoCommitHooks {
    std::function<bool()> mayCommit;
    std::function<void(bool visible)> committed;
};

// Stores the header of design by the write rule (each file written
// atomically); a file that cannot be written adds WriteProtected and clears
// Ok. The file beside the design is placed as a save of its information
// file alone (TDesignWriters::designStays): under its name's lock, and only
// while the design is there (else DesignNotFound, nothing written).
// announce, when given, adapts that placement's writers to whoever waits
// for it (refusing its writes and its record once nobody does).
InfoWriteResult WriteInfoFileByRule(const std::filesystem::path& infoPath, const DesignInfoHeader& header,
                                    const InfoWriteFacts& facts, const InfoTempFolders& temps,
                                    const std::filesystem::path& design,
                                    const std::function<void(TDesignWriters&)>& announce = {});

// The rule for creating the information file of a design that opened without one.
InfoWritePlan InfoFileCreateRule(const InfoWriteFacts& facts);
// Creates it by that rule, header set to its defaults (SetDefaultInfoHeader)
// where it is written beside the design (openedFileName, in the folder of
// infoPath). That file is placed as a save of the information file alone
// made only where none is there (TDesignWriters::infoNew): under its name's
// lock, only while the design is there and no information file of its name
// (in any case) is. One found there is kept as it is: Found, and the header
// is left as given.
InfoWriteResult CreateInfoFile(const std::filesystem::path& infoPath, DesignInfoHeader& header,
                               const std::string& openedFileName, const InfoWriteFacts& facts,
                               const InfoCommitHooks& hooks = {});

// Creates the folder (one level) when it is missing and gives folder/<file name of path>.
std::filesystem::path TempCopyPath(const std::filesystem::path& folder, const std::filesystem::path& path);

// Deletes, when present, the file beside path named like it with its last
// extension changed to ".qm1" (A.B.tap: A.B.qm1). True when a file was deleted.
bool DeleteInfoFile(const std::filesystem::path& path);

// Deletes the design's information file in the floppy folder (removable
// drive) or the CD folder (CD-ROM); other drives have no copy.
bool DeleteTempInfoFile(const std::filesystem::path& designPath, storage::DriveType designDrive,
                        const InfoTempFolders& temps);

// Byte 0 of the needle entry of colour block k (1..250) in an information
// file; 0 beyond the table and when the file cannot be read.
int ReadBlockNeedle(const std::filesystem::path& infoPath, int k);

// The needle bytes of the colour blocks from one information file, read once,
// for BuildDesignStatistics; every block reads 0 when the file cannot be read.
BlockNeedleSource InfoFileBlockNeedles(const std::filesystem::path& infoPath);
