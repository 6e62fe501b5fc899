/*
 * Finds, reads and writes the information file that goes with a design, choosing by drive type
 * whether it lies beside the design or in a temporary folder for floppy or CD-ROM designs. Names
 * are matched without regard to case in three ways: FindFileAnyCase asks the file system directly,
 * TListedNames answers from a fixed list, and TFolderNamesAnyCase keeps one listing per folder
 * until an inotify notice or a newer folder time shows a change. The read, write and create rules
 * are pure functions of the storage facts. The write functions turn a plan into a TDesignPlace
 * placement beside the design and plain header writes into the temporary folders.
 */
#include "design/InfoFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>
#include <sys/inotify.h>
#include <unistd.h>

#include "base/FileSystem.h"
#include "design/DataFile.h"
#include "design/DesignPlace.h"
#include "messages/Linkmessage.h"

namespace fs = std::filesystem;
using storage::DriveType;

// Lengths must match first; each char is lowered as unsigned char, so bytes above 127 never reach
// tolower as negative values.
bool SameNameAnyCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

namespace {

// False when no file of that name in any case is found, when the match is not a regular file (a
// folder is never removed), or when removal fails; errors go to ec instead of throwing.
bool RemoveAnyCase(const fs::path& path) {
    std::error_code ec;
    fs::path found = FindFileAnyCase(path);
    return fs::is_regular_file(found, ec) && fs::remove(found, ec);
}

// The drive types whose information file lies beside the design in both the read and the create
// rules; Removable is left out here and each rule handles it itself.
bool IsBesideDrive(DriveType type) {
    return type == DriveType::Fixed || type == DriveType::Remote || type == DriveType::RamDisk;
}

} // namespace

// Cuts at the first dot, not the last: dir/X.tap.bak gives dir/X.qm1. The folder part is kept as
// given, dots and all.
fs::path ReplaceExtension(const fs::path& path, const std::string& extension) {
    std::string name = path.filename().string();
    std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        name += extension;
    else
        name = name.substr(0, dot + 1) + extension;
    return path.parent_path() / name;
}

// A stat hit returns the path as given, with no listing; only a miss lists the parent folder and
// takes the first entry in listing order whose name matches in any case.
fs::path FindFileAnyCase(const fs::path& path) {
    struct stat st {};
    if (platform::sys::stat(path.c_str(), &st) == 0)
        return path;
    fs::path folder = path.parent_path();
    std::string wanted = path.filename().string();
    std::vector<platform::TFolderEntry> entries;
    // A bare file name has an empty parent, so "." is listed, yet the result is still folder /
    // name, which stays relative.
    platform::Files().List((folder.empty() ? fs::path(".") : folder).c_str(), entries, nullptr);
    for (const platform::TFolderEntry& entry : entries)
        if (SameNameAnyCase(entry.name, wanted))
            return folder / entry.name;
    return path;
}

namespace {

std::string LowerCase(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

TListedNames::TListedNames(fs::path folder, const std::vector<std::string>& names)
    : folder_(std::move(folder)) {
    for (const std::string& name : names) {
        names_.insert(name);
        lower_.emplace(LowerCase(name), name);
    }
}

// An exact name wins before any case-folded match; the result is built on the path's own parent,
// not on folder_, and is empty rather than the input when nothing matches.
fs::path TListedNames::Find(const fs::path& path) const {
    const std::string name = path.filename().string();
    if (names_.contains(name))
        return path;
    const auto found = lower_.find(LowerCase(name));
    return found == lower_.end() ? fs::path() : path.parent_path() / found->second;
}

// Nonblocking so TakeNotices can drain without waiting; on failure notices_ is negative, no folder
// can be watched, and each lookup lists again.
TFolderNamesAnyCase::TFolderNamesAnyCase() : notices_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

TFolderNamesAnyCase::~TFolderNamesAnyCase() {
    if (notices_ >= 0)
        ::close(notices_);
}

fs::path TFolderNamesAnyCase::Find(const fs::path& path) {
    // The trusted listing answers only when the parent equals its folder exactly; paths to other
    // folders fall through to the file system.
    if (trusted_ && path.parent_path() == trusted_->Folder())
        return trusted_->Find(path);
    std::error_code ec;
    if (fs::exists(path, ec))
        return path;
    const fs::path folder = path.parent_path();
    TListing unkept;
    // unkept lives in this frame, so a listing that Listed does not keep stays valid for the
    // lookup below.
    const TListing* listing = Listed(folder.empty() ? fs::path(".") : folder, unkept);
    const auto found = listing->names.find(LowerCase(path.filename().string()));
    // Unlike TListedNames, a miss gives back the path unchanged.
    return found == listing->names.end() ? path : folder / found->second;
}

// Drains every waiting notice before a cached listing is trusted; read returns -1 once the
// nonblocking queue is empty, which ends the loop.
void TFolderNamesAnyCase::TakeNotices() {
    if (notices_ < 0)
        return;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(notices_, buffer, sizeof buffer);
        if (count <= 0)
            return; // none waiting (or the notices failed: the times still tell)
        // Each record is the fixed inotify_event header followed by len name bytes; the condition
        // stops before a header that would not fit in what was read.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
            inotify_event event;
            // Copied out because a record after a variable-length name need not be aligned for
            // inotify_event.
            std::memcpy(&event, buffer + at, sizeof event);
            for (auto& folder : folders_) {
                TListing& listing = folder.second;
                // A queue overflow means notices were lost, so it marks every folder changed, not
                // just the one with a matching watch.
                if (listing.watch == event.wd || (event.mask & IN_Q_OVERFLOW))
                    listing.changed = true;
                if (listing.watch == event.wd && (event.mask & IN_IGNORED))
                    listing.watch = -1; // the watch ended with its folder
            }
            // Skips the name too: with len 16 the next record starts sizeof(inotify_event) + 16
            // bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

// Returns the cached listing while it is still current, else lists the folder anew; a new listing
// is kept in folders_ only when whole, timed and watched, otherwise it is moved into unkept and
// that address is returned.
const TFolderNamesAnyCase::TListing* TFolderNamesAnyCase::Listed(const fs::path& folder, TListing& unkept) {
    TakeNotices();
    std::error_code ec;
    // Taken before listing, so a change made while listing leaves a newer time and forces another
    // listing next time.
    const fs::file_time_type modified = fs::last_write_time(folder, ec);
    const bool timed = !ec;
    const auto kept = folders_.find(folder.native());
    // Reuse needs a readable time equal to the stored one and no notice since the listing.
    if (timed && kept != folders_.end() && !kept->second.changed && kept->second.modified == modified)
        return &kept->second;
    // A fresh TListing starts with changed false, so a relisted folder is trusted again until the
    // next notice.
    TListing listing;
    listing.modified = modified;
    // Watched before it is listed: a change during the listing is noticed too.
    if (kept != folders_.end() && kept->second.watch >= 0)
        listing.watch = kept->second.watch;
    else if (notices_ >= 0)
        listing.watch = ::inotify_add_watch(notices_, folder.c_str(),
                                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                                IN_MOVE_SELF | IN_ONLYDIR);
    // Counts every listing made, kept or not.
    ++listings_;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        listing.names.emplace(LowerCase(name), std::move(name));
    }
    // A listing cut short by an error, a folder whose time cannot be read, or one without a watch
    // is never cached; any watch it holds is removed and any older entry erased so it cannot be
    // reused.
    if (ec || !timed || listing.watch < 0) {
        // Not whole, or no way to tell a later change: listed again at the next lookup.
        if (listing.watch >= 0)
            ::inotify_rm_watch(notices_, listing.watch);
        if (kept != folders_.end())
            folders_.erase(kept);
        unkept = std::move(listing);
        return &unkept;
    }
    TListing& stored = folders_[folder.native()];
    stored = std::move(listing);
    return &stored;
}

// Fixed, remote and RAM drives read beside the design and CD-ROMs read the CD copy; a removable
// drive reads the floppy copy only for a TempOnFloppy reader while the current folder is on a
// floppy. Unknown, NoRootDir and any other value give None.
InfoLocation InfoFileReadRule(const StorageFacts& facts, InfoReaderKind kind) {
    switch (facts.DesignDrive) {
    case DriveType::Fixed:
    case DriveType::Remote:
    case DriveType::RamDisk:
        return InfoLocation::Beside;
    case DriveType::CdRom:
        return InfoLocation::CdTemp;
    case DriveType::Removable:
        if (kind == InfoReaderKind::TempOnFloppy && facts.CurrentFolderIsFloppy)
            return InfoLocation::FloppyTemp;
        return InfoLocation::Beside;
    case DriveType::Unknown:
    case DriveType::NoRootDir:
        break;
    }
    return InfoLocation::None;
}

// The temporary copies are looked up by the information file's name alone; None gives an empty
// path.
fs::path InfoFileReadPath(const fs::path& designPath, const StorageFacts& facts, InfoReaderKind kind,
                          const InfoTempFolders& temps, TFolderNamesAnyCase* names) {
    fs::path info = InfoFilePathOf(designPath);
    switch (InfoFileReadRule(facts, kind)) {
    case InfoLocation::Beside:
        return FindFileAnyCase(info, names);
    case InfoLocation::FloppyTemp:
        return FindFileAnyCase(temps.FloppyDir() / info.filename(), names);
    case InfoLocation::CdTemp:
        return FindFileAnyCase(temps.CdDir() / info.filename(), names);
    case InfoLocation::None:
        break;
    }
    return {};
}

// Each message maps to one message-table entry; None and any value outside the enum give 0.
int InfoFileMessageId(InfoFileMessage message) {
    switch (message) {
    case InfoFileMessage::DeviceNotReady:
        return Linkmessage::_SDeviceNotReady;
    case InfoFileMessage::DriveFull:
        return Linkmessage::_SDriveFull;
    case InfoFileMessage::WriteProtected:
        return Linkmessage::_SMediaNotReady;
    case InfoFileMessage::DesignNotFound:
        return Linkmessage::_SPatternNotFound;
    case InfoFileMessage::None:
        break;
    }
    return 0;
}

namespace {

// A floppy disk while the current folder is on a floppy: the file beside the
// design when it is there or there is room for it.
InfoFileMessage FloppyCheck(const InfoWriteFacts& facts, bool& writeBeside) {
    writeBeside = false;
    // An information file already present is written again with no check of readiness or free
    // space.
    if (facts.InfoFileExists) {
        writeBeside = true;
        return InfoFileMessage::None;
    }
    if (!facts.DeviceReady)
        return InfoFileMessage::DeviceNotReady;
    // At or below the minimum nothing is written: 3072 free bytes gives DriveFull, 3073 allows the
    // write.
    if (facts.CurrentFreeBytes <= kInfoFileMinimumFree)
        return InfoFileMessage::DriveFull;
    writeBeside = true;
    return InfoFileMessage::None;
}

} // namespace

InfoWritePlan InfoFileWriteRule(const InfoWriteFacts& facts) {
    InfoWritePlan plan;
    DriveType drive = facts.Storage.DesignDrive;
    // The floppy-folder copy is planned even when FloppyCheck refused the write beside the design.
    if (drive == DriveType::Removable && facts.Storage.CurrentFolderIsFloppy) {
        plan.Message = FloppyCheck(facts, plan.WriteBeside);
        plan.WriteFloppyTemp = true;
    } else if (drive == DriveType::Removable || IsBesideDrive(drive)) {
        plan.WriteBeside = true;
    } else if (drive == DriveType::CdRom) {
        plan.WriteCdTemp = true;
    } else {
        plan.Message = InfoFileMessage::WriteProtected;
    }
    return plan;
}

namespace {

// The header written beside its design, as a placement of the design's name.
std::error_code WriteBesideDesign(const fs::path& design, const fs::path& infoPath, const DesignInfoHeader& header,
                                  const std::function<void(TDesignWriters&)>& announce) {
    TDesignWriters writers;
    writers.designStays = true;
    // Any header write failure reaches the placement as io_error, which PlacedMessage turns into
    // WriteProtected.
    writers.info = [&header](const fs::path& path) {
        return WriteInfoHeaderFile(path, header) ? std::error_code() : std::make_error_code(std::errc::io_error);
    };
    if (announce)
        announce(writers);
    return TDesignPlace(design, infoPath.filename().string()).Write(writers);
}

// Success and operation_in_progress give no message, a missing design gives DesignNotFound, any
// other error WriteProtected.
InfoFileMessage PlacedMessage(const std::error_code& error) {
    // (Made, and finished by whoever meets its record next: it is written.)
    if (!error || error == std::errc::operation_in_progress)
        return InfoFileMessage::None;
    if (error == std::errc::no_such_file_or_directory)
        return InfoFileMessage::DesignNotFound;
    return InfoFileMessage::WriteProtected;
}

} // namespace

InfoWriteResult WriteInfoFileByRule(const fs::path& infoPath, const DesignInfoHeader& header,
                                    const InfoWriteFacts& facts, const InfoTempFolders& temps,
                                    const fs::path& design, const std::function<void(TDesignWriters&)>& announce) {
    // Writes run beside the design, then the floppy copy, then the CD copy; a failure in one does
    // not stop the others, and each adds its message after the plan's.
    InfoWritePlan plan = InfoFileWriteRule(facts);
    InfoWriteResult result;
    if (plan.Message != InfoFileMessage::None) {
        result.Messages.push_back(plan.Message);
        result.Ok = false;
    }
    // (The copies in the program's own temporary folders are its own alone.)
    auto write = [&](const fs::path& target) {
        // FindFileAnyCase reuses a copy already there under a name in another case instead of
        // adding a second file.
        if (!WriteInfoHeaderFile(FindFileAnyCase(target), header)) {
            result.Messages.push_back(InfoFileMessage::WriteProtected);
            result.Ok = false;
        }
    };
    // Placed keeps the raw error, so a caller can tell operation_in_progress from a finished
    // placement.
    if (plan.WriteBeside) {
        result.Placed = WriteBesideDesign(design, infoPath, header, announce);
        if (const InfoFileMessage message = PlacedMessage(result.Placed); message != InfoFileMessage::None) {
            result.Messages.push_back(message);
            result.Ok = false;
        }
    }
    if (plan.WriteFloppyTemp)
        write(TempCopyPath(temps.FloppyDir(), infoPath));
    if (plan.WriteCdTemp)
        write(TempCopyPath(temps.CdDir(), infoPath));
    return result;
}

// Unlike the write rule, creation never plans a temporary copy; a removable drive away from a
// floppy current folder, or a CD-ROM, gets an empty plan with no message.
InfoWritePlan InfoFileCreateRule(const InfoWriteFacts& facts) {
    InfoWritePlan plan;
    DriveType drive = facts.Storage.DesignDrive;
    if (drive == DriveType::Removable && facts.Storage.CurrentFolderIsFloppy) {
        // An existing information file on the floppy means nothing is created and no message is
        // given.
        if (!facts.InfoFileExists)
            plan.Message = FloppyCheck(facts, plan.WriteBeside);
    } else if (IsBesideDrive(drive)) {
        plan.WriteBeside = true;
    }
    return plan;
}

InfoWriteResult CreateInfoFile(const fs::path& infoPath, DesignInfoHeader& header,
                               const std::string& openedFileName, const InfoWriteFacts& facts,
                               const InfoCommitHooks& hooks) {
    InfoWritePlan plan = InfoFileCreateRule(facts);
    InfoWriteResult result;
    if (plan.Message != InfoFileMessage::None) {
        result.Messages.push_back(plan.Message);
        result.Ok = false;
    }
    if (!plan.WriteBeside)
        return result;
    // Another program's save of the pair may place its information file
    // before this one holds the name: that file stays, parameters and all.
    DesignInfoHeader made = header;
    // made starts from the given header, so fields that SetDefaultInfoHeader leaves alone keep the
    // caller's values.
    SetDefaultInfoHeader(made, openedFileName);
    TDesignWriters writers;
    writers.designStays = true;
    writers.infoNew = true;
    writers.mayCommit = hooks.mayCommit;
    writers.committed = hooks.committed;
    writers.info = [&made](const fs::path& path) {
        return WriteInfoHeaderFile(path, made) ? std::error_code() : std::make_error_code(std::errc::io_error);
    };
    const std::error_code error =
        TDesignPlace(infoPath.parent_path() / openedFileName, infoPath.filename().string()).Write(writers);
    // An information file was already there: Found is set, Ok stays true and header is left
    // untouched.
    if (error == std::errc::file_exists) {
        result.Found = true;
        return result;
    }
    // header takes the defaults once the placement was tried, also when it failed; a failure other
    // than operation_in_progress clears Ok without adding a message.
    header = made;
    // (Made, and finished by whoever meets its record next: it is written.)
    if (error && error != std::errc::operation_in_progress)
        result.Ok = false;
    return result;
}

// Folder creation errors are ignored; the path is returned whether or not the folder now exists.
fs::path TempCopyPath(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        fs::create_directory(folder, ec);
    return folder / path.filename();
}

bool DeleteInfoFile(const fs::path& path) {
    fs::path info = path;
    // replace_extension changes the last extension only: X.old.tap gives X.old.qm1.
    info.replace_extension(".qm1");
    return RemoveAnyCase(info);
}

bool DeleteTempInfoFile(const fs::path& designPath, DriveType designDrive, const InfoTempFolders& temps) {
    fs::path name = InfoFilePathOf(designPath).filename();
    // Removable designs use the floppy folder and CD-ROM designs the CD folder; every other drive
    // returns false without touching any file.
    if (designDrive == DriveType::Removable)
        return RemoveAnyCase(temps.FloppyDir() / name);
    if (designDrive == DriveType::CdRom)
        return RemoveAnyCase(temps.CdDir() / name);
    return false;
}

namespace {

// The first bytes of an information file, up to the end of the needle table.
std::vector<std::uint8_t> ReadNeedleTableBytes(const fs::path& infoPath) {
    std::vector<std::uint8_t> bytes(kTapeInfoReadLimit);
    TDataRead file;
    std::size_t count = file.Open(infoPath) && file.Read(bytes.data(), bytes.size()) ? file.LastCount() : 0;
    // A failed read yields no bytes at all, so every needle then reads 0; a short file keeps just
    // the bytes it holds.
    bytes.resize(file.Failed() ? 0 : count);
    return bytes;
}

int BlockNeedleOf(const std::vector<std::uint8_t>& bytes, int k) {
    if (k < 1 || k > kNeedleEntryCount)
        return 0;
    // Entries are two bytes apart and only byte 0 of each is read: k = 3 reads the byte 4 past
    // kNeedleTableOffset.
    std::size_t offset = kNeedleTableOffset + 2 * static_cast<std::size_t>(k - 1);
    return offset < bytes.size() ? bytes[offset] : 0;
}

} // namespace

int ReadBlockNeedle(const fs::path& infoPath, int k) {
    // An out-of-range k returns 0 before the file is opened.
    if (k < 1 || k > kNeedleEntryCount)
        return 0;
    return BlockNeedleOf(ReadNeedleTableBytes(infoPath), k);
}

BlockNeedleSource InfoFileBlockNeedles(const fs::path& infoPath) {
    // The bytes are moved into the closure once, so each later call indexes memory and never
    // reopens the file.
    return [bytes = ReadNeedleTableBytes(infoPath)](int k) { return BlockNeedleOf(bytes, k); };
}
