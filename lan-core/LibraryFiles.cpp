#include "lan-core/LibraryFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace library {

namespace fs = std::filesystem;

namespace {
std::uint32_t AttributesOf(const fs::path& path, bool folder, bool ownerWrite) {
    std::uint32_t attributes = folder ? kAttrDirectory : kAttrArchive;
    const std::string name = path.filename().string();
    if (!name.empty() && name[0] == '.')
        attributes |= kAttrHidden;
    if (!ownerWrite)
        attributes |= kAttrReadOnly;
    return attributes;
}
} // namespace

std::uint32_t FileAttributes(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return 0;
    return AttributesOf(path, fs::is_directory(status),
                        (status.permissions() & fs::perms::owner_write) != fs::perms::none);
}

bool ListedFileFacts(const fs::path& path, TListedFacts& facts) {
    // What the lookup of the name brought is taken as it is: asking again
    // would cost a share a second call for each design listed.
    constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
    struct statx st {};
    const int looked = ::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, kWanted, &st);
    if (looked != 0 && errno != ENOSYS && errno != EINVAL)
        return false; // not there (or not reached): nothing to list
    if (looked == 0 && (st.stx_mask & kWanted) == kWanted) {
        facts.size = st.stx_size;
        facts.modifiedMs =
            static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1000000;
        facts.attributes = AttributesOf(path, S_ISDIR(st.stx_mode), (st.stx_mode & S_IWUSR) != 0);
        return true;
    }
    struct stat plain {};
    if (::stat(path.c_str(), &plain) != 0)
        return false;
    facts.size = static_cast<std::uint64_t>(plain.st_size);
    facts.modifiedMs =
        static_cast<std::int64_t>(plain.st_mtim.tv_sec) * 1000 + plain.st_mtim.tv_nsec / 1000000;
    facts.attributes = AttributesOf(path, S_ISDIR(plain.st_mode), (plain.st_mode & S_IWUSR) != 0);
    return true;
}

std::string AttributeText(std::uint32_t attributes) {
    static constexpr struct {
        std::uint32_t bit;
        const char* text;
    } kTexts[] = {{kAttrArchive, "Archive   "},   {kAttrCompressed, "Compressed"},
                  {kAttrDirectory, "Folder    "}, {kAttrNormal, "Normal    "},
                  {kAttrHidden, "Hidden    "},    {kAttrReadOnly, "Read only "},
                  {kAttrSystem, "System    "},    {kAttrTemporary, "Temporary "}};
    std::string text;
    for (const auto& entry : kTexts)
        if (attributes & entry.bit)
            text += entry.text;
    return text;
}

} // namespace library

#include "base/FileSystem.h"
#include "base/WholeFile.h"
#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <system_error>

namespace library {

namespace {
constexpr std::size_t kNameOffset = 240;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kInfoLimit = 64 * 1024 * 1024; // an information file is read whole up to this

TFileOutcome Failure(const std::error_code& ec) {
    return {TFileResult::Failed, ec.message()};
}
TFileOutcome Failure(int error) {
    return {TFileResult::Failed, std::strerror(error)};
}

// Copies source to target through a synced file beside target renamed over it.
std::error_code CopyOver(const fs::path& source, const fs::path& target) {
    const int error = platform::CopyWholeFile(source, target);
    return error == 0 ? std::error_code() : std::error_code(error, std::generic_category());
}

// What is at path (a link itself when follow is false), through the file
// calls in use; none when nothing is, and errno tells why.
std::optional<struct stat> Look(const fs::path& path, bool follow) {
    struct stat st {};
    const int answer = follow ? platform::sys::stat(path.c_str(), &st) : platform::sys::lstat(path.c_str(), &st);
    return answer == 0 ? std::optional<struct stat>(st) : std::nullopt;
}

bool IsRegular(const fs::path& path, bool follow) {
    const std::optional<struct stat> st = Look(path, follow);
    return st && S_ISREG(st->st_mode);
}

} // namespace

fs::path CompanionOf(const fs::path& design) {
    return FindFileAnyCase(InfoFilePathOf(design));
}

bool IsDesignFile(const fs::path& path) {
    // A link to a design file is that design.
    return ListedDesignType(path.filename()) != 0 && IsRegular(path, true);
}

TFileOutcome CopyDesign(const fs::path& design, const fs::path& folder,
                        const std::function<bool()>& replace, const TFileStep& step, const TMayCommit& mayCommit) {
    const auto touch = [&step](const fs::path& path) { return !step || step(path); };
    const TFileOutcome notAnswering{TFileResult::NotAnswering, {}};
    if (!touch(design))
        return notAnswering;
    if (!IsDesignFile(design))
        return {TFileResult::NotADesign, {}};
    const fs::path companion = CompanionOf(design);
    const bool hasCompanion = IsRegular(companion, true);
    if (!touch(folder))
        return notAnswering;
    const std::optional<struct stat> into = Look(folder, true);
    if (!into)
        return Failure(errno);
    if (!S_ISDIR(into->st_mode))
        return Failure(std::make_error_code(std::errc::not_a_directory));
    const std::optional<struct stat> from = Look(design.parent_path().empty() ? fs::path(".") : design.parent_path(), true);
    if (from && from->st_dev == into->st_dev && from->st_ino == into->st_ino)
        return {TFileResult::SameFolder, {}};
    const TDesignPlace place(folder / design.filename(), companion.filename().string());
    if (!place.Replaced(hasCompanion).empty() && !(replace && replace()))
        return {TFileResult::NotReplaced, {}};
    // Each file is announced before it is written, and the steps after it
    // once it is whole; a refusal is a failure, which takes away what was
    // written under its hidden name.
    bool refused = false;
    const auto announce = [&](const fs::path& path) {
        refused = refused || !touch(path);
        return refused ? std::make_error_code(std::errc::timed_out) : std::error_code();
    };
    const auto copy = [&](const fs::path& source, const fs::path& target) {
        if (const std::error_code error = announce(target))
            return error;
        if (const std::error_code error = CopyOver(source, target))
            return error;
        return announce(folder);
    };
    TDesignWriters writers;
    writers.mayCommit = mayCommit.mayCommit;
    writers.committed = mayCommit.committed;
    writers.asReplaced = false; // a copy keeps its source's mode
    writers.design = [&](const fs::path& target) { return copy(design, target); };
    if (hasCompanion)
        writers.info = [&](const fs::path& target) { return copy(companion, target); };
    if (!touch(folder))
        return notAnswering;
    if (const std::error_code error = place.Write(writers)) {
        if (error == std::errc::operation_in_progress)
            return {TFileResult::WillBeMade, {}};
        return refused || error == std::errc::operation_canceled ? notAnswering : Failure(error);
    }
    return {};
}

namespace {

// A delete or rename recorded through design/'s ChangeDesign, each of its
// file calls first shown to touch (false: the folder does not answer):
// what the library tells of it.
TFileOutcome MadeChange(TDesignChange change, const std::function<bool(const fs::path&)>& touch,
                        const TMayCommit& mayCommit) {
    bool refused = false;
    change.step = [&](const fs::path& path) { return !(refused = refused || !touch(path)); };
    change.mayCommit = mayCommit.mayCommit;
    change.committed = mayCommit.committed;
    const std::error_code error = ChangeDesign(change);
    if (!error)
        return {};
    if (refused || error == std::errc::operation_canceled || error == std::errc::timed_out)
        return {TFileResult::NotAnswering, {}};
    if (error == std::errc::operation_in_progress)
        return {TFileResult::WillBeMade, {}};
    if (error == std::errc::file_exists)
        return {TFileResult::AlreadyExists, {}};
    if (error == std::errc::no_such_file_or_directory)
        return {TFileResult::NotADesign, error.message()};
    return Failure(error);
}

// A delete or rename refused because the design's name is a folder (which
// no placement moves, whatever a listing without kinds showed): told so.
TFileOutcome FolderRefused(TFileOutcome outcome, const fs::path& design,
                           const std::function<bool(const fs::path&)>& touch) {
    if (outcome.result != TFileResult::NotADesign && outcome.result != TFileResult::AlreadyExists)
        return outcome;
    if (!touch(design))
        return {TFileResult::NotAnswering, {}};
    if (const std::optional<struct stat> st = Look(design, false); st && S_ISDIR(st->st_mode))
        return {TFileResult::NotADesign, std::make_error_code(std::errc::is_a_directory).message()};
    return outcome;
}

} // namespace

TFileOutcome DeleteDesign(const fs::path& design, const TFileStep& step, const TMayCommit& mayCommit) {
    const auto touch = [&step](const fs::path& path) { return !step || step(path); };
    if (!touch(design))
        return {TFileResult::NotAnswering, {}};
    // Whether the design is there is found once the delete's record holds
    // its name (a design gone meanwhile is not deleted).
    if (ListedDesignType(design.filename()) == 0)
        return {TFileResult::NotADesign, {}};
    // Its information file goes with it (a design without one is no
    // failure; one that another design of the folder still reads stays for
    // it), as the folder's names are once the delete's record holds them.
    // Recorded: a delete cut short (the program's end while a share holds
    // it) is finished by the next listing once it was made, so the design
    // and its information file go together.
    TDesignChange change;
    change.design = design;
    return FolderRefused(MadeChange(change, touch, mayCommit), design, touch);
}

bool IsRenameText(const std::string& name) {
    if (name == "-")
        return true;
    if (name.empty() || name.size() > kNameLength)
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

TFileOutcome RenameDesign(const fs::path& design, const std::string& newName, const TFileStep& step,
                          const TMayCommit& mayCommit) {
    const auto touch = [&step](const fs::path& path) { return !step || step(path); };
    const TFileOutcome notAnswering{TFileResult::NotAnswering, {}};
    if (!IsRenameText(newName))
        return {TFileResult::BadName, {}};
    if (!touch(design))
        return notAnswering;
    if (ListedDesignType(design.filename()) == 0)
        return {TFileResult::NotADesign, {}};
    const fs::path target = design.parent_path() / (newName + design.extension().string());
    if (target == design)
        return {TFileResult::AlreadyExists, {}};
    // Whether the new name is free (in any case, for the design and its
    // information file), and what information file goes with the design
    // (one that other designs read stays theirs, and the renamed design
    // takes a copy holding the new name; a write-protected one keeps its
    // bytes), is found once the change's record holds both names.
    // Recorded: any failure, a refused call, and the program's end before
    // the change is made leave the design and its information file as they
    // were; after that, the next listing finishes it.
    TDesignChange change;
    change.design = design;
    change.newDesign = target;
    return FolderRefused(MadeChange(change, touch, mayCommit), design, touch);
}

} // namespace library
