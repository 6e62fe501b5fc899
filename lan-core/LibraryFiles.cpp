#include "lan-core/LibraryFiles.h"

namespace library {

namespace fs = std::filesystem;

std::uint32_t FileAttributes(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return 0;
    std::uint32_t attributes = fs::is_directory(status) ? kAttrDirectory : kAttrArchive;
    const std::string name = path.filename().string();
    if (!name.empty() && name[0] == '.')
        attributes |= kAttrHidden;
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
        attributes |= kAttrReadOnly;
    return attributes;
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

#include "base/WholeFile.h"
#include "design/InfoFile.h"
#include "lan-core/LibraryDesign.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace library {

namespace {
constexpr std::size_t kNameOffset = 240;
constexpr std::size_t kNameLength = 8;

std::atomic<TRenameFault> renameFault{TRenameFault::None};

TFileOutcome Failure(const std::error_code& ec) {
    return {TFileResult::Failed, ec.message()};
}
TFileOutcome Failure(int error) {
    return {TFileResult::Failed, std::strerror(error)};
}

bool SameNameAnyCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Answers of a file system that does not know the no-replace flag.
bool NoReplaceUnknown(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Renames without ever replacing what is at target. Where the file system
// does not know the flag for it (network shares, many mounted USB disks), a
// hard link (which fails on an existing target) takes the new name and the
// old one goes; where it has no hard links either, the target is checked
// right before the rename.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    const TRenameFault fault = renameFault.load();
    int error = EINVAL;
    if (fault == TRenameFault::None) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        error = errno;
    }
    if (!NoReplaceUnknown(error))
        return error;
    int linkError = EPERM;
    if (fault != TRenameFault::NoFlagNoLinks)
        linkError = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (linkError == 0) {
        if (::unlink(from.c_str()) == 0)
            return 0;
        const int unlinkError = errno;
        ::unlink(to.c_str());
        return unlinkError;
    }
    if (linkError != EPERM && !NoReplaceUnknown(linkError) && linkError != EMLINK)
        return linkError;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies source to target through a synced file beside target renamed over it.
std::error_code CopyOver(const fs::path& source, const fs::path& target) {
    const int error = platform::CopyWholeFile(source, target);
    return error == 0 ? std::error_code() : std::error_code(error, std::generic_category());
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// An entry of folder other than except whose name equals name in any case.
bool OtherNamedAnyCase(const fs::path& folder, const std::string& name, const fs::path& except) {
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry != except.filename().string() && SameNameAnyCase(entry, name))
            return true;
    }
    return false;
}
} // namespace

void SetRenameFault(TRenameFault fault) {
    renameFault = fault;
}

fs::path CompanionOf(const fs::path& design) {
    return FindFileAnyCase(InfoFilePathOf(design));
}

bool IsDesignFile(const fs::path& path) {
    // A link to a design file is that design.
    std::error_code ec;
    return ListedDesignType(path.filename()) != 0 && fs::is_regular_file(fs::status(path, ec));
}

std::vector<fs::path> DesignsNaming(const fs::path& info, const std::vector<fs::path>& except) {
    std::vector<fs::path> designs;
    const fs::path folder = info.parent_path();
    const std::string infoName = info.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path design = folder / it->path().filename();
        if (ListedDesignType(design.filename()) == 0 ||
            !SameNameAnyCase(InfoFilePathOf(design).filename().string(), infoName))
            continue;
        std::error_code typeError;
        if (fs::is_directory(it->status(typeError)))
            continue;
        if (std::none_of(except.begin(), except.end(), [&](const fs::path& other) {
                return other.lexically_normal() == design.lexically_normal();
            }))
            designs.push_back(design);
    }
    std::sort(designs.begin(), designs.end());
    return designs;
}

namespace {
// The part of a file name before its first ".", which names its information file.
std::string StemOf(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.substr(0, name.find('.'));
}
} // namespace

TDesignPlace::TDesignPlace(fs::path target, const std::string& infoName) : target_(std::move(target)) {
    const fs::path folder = target_.parent_path();
    const std::string name = target_.filename().string();
    const fs::path ownInfo = InfoFilePathOf(target_);
    const std::string infoFileName = ownInfo.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path entry = folder / it->path().filename();
        const std::string entryName = entry.filename().string();
        const bool isDesign = SameNameAnyCase(entryName, name);
        const bool isInfo = SameNameAnyCase(entryName, infoFileName);
        if (!isDesign && !isInfo)
            continue;
        std::error_code typeError;
        const bool folderEntry = fs::is_directory(it->status(typeError));
        if (isDesign && folderEntry)
            designBlocked_ = true;
        else if (isDesign)
            designs_.push_back(entry);
        if (isInfo && folderEntry)
            infoBlocked_ = true;
        else if (isInfo)
            infoFiles_.push_back(entry);
    }
    std::sort(designs_.begin(), designs_.end());
    std::sort(infoFiles_.begin(), infoFiles_.end());
    info_ = infoName.empty() ? ownInfo : folder / infoName;
    for (const fs::path& info : infoFiles_)
        if (StemOf(info) == StemOf(target_))
            info_ = info;
}

bool TDesignPlace::OtherCase() const {
    return std::any_of(designs_.begin(), designs_.end(), [&](const fs::path& d) { return d != target_; });
}

std::vector<fs::path> TDesignPlace::Replaced(bool withInfo) const {
    std::vector<fs::path> replaced = designs_;
    std::vector<fs::path> gone = designs_;
    gone.push_back(target_);
    // Without an information file of its own, the design reads one of its
    // name that a design not replaced reads too; any other goes.
    for (const fs::path& info : infoFiles_)
        if (withInfo || DesignsNaming(info, gone).empty())
            replaced.push_back(info);
    return replaced;
}

TFileOutcome TDesignPlace::Write(const TDesignWriters& writers) const {
    const bool withInfo = static_cast<bool>(writers.info);
    if (designBlocked_ || (withInfo && infoBlocked_))
        return Failure(std::make_error_code(std::errc::is_a_directory));
    const std::vector<fs::path> replaced = Replaced(withInfo);
    const bool existed = Exists(target_);
    if (const std::error_code error = writers.design(target_))
        return Failure(error);
    if (withInfo) {
        // One of its name in another case takes the name it is written under,
        // so what is written replaces it whole.
        fs::path renamed;
        if (!Exists(info_))
            for (const fs::path& info : infoFiles_)
                if (RenameNoReplace(info, info_) == 0) {
                    renamed = info;
                    break;
                }
        if (const std::error_code error = writers.info(info_)) {
            if (!renamed.empty())
                RenameNoReplace(info_, renamed);
            std::error_code ec;
            if (!existed)
                fs::remove(target_, ec);
            return Failure(error);
        }
    }
    // The design and its information file are whole: what they replace goes
    // (one renamed to the information file's name is gone already). On a file
    // system that ignores case (many USB disks), another case names the very
    // file just written, which stays.
    const auto written = [&](const fs::path& old) {
        std::error_code ec;
        return old == target_ || fs::equivalent(old, target_, ec) ||
               (withInfo && (old == info_ || fs::equivalent(old, info_, ec)));
    };
    TFileOutcome outcome;
    for (const fs::path& old : replaced) {
        if (written(old))
            continue;
        std::error_code ec;
        if (!fs::remove(old, ec) && ec && outcome.result == TFileResult::Done)
            outcome = Failure(ec);
    }
    return outcome;
}

TFileOutcome CopyDesign(const fs::path& design, const fs::path& folder,
                        const std::function<bool()>& replace) {
    if (!IsDesignFile(design))
        return {TFileResult::NotADesign, {}};
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Failure(ec ? ec : std::make_error_code(std::errc::not_a_directory));
    if (fs::equivalent(design.parent_path(), folder, ec))
        return {TFileResult::SameFolder, {}};
    const fs::path companion = CompanionOf(design);
    const bool hasCompanion = fs::is_regular_file(companion, ec);
    const TDesignPlace place(folder / design.filename(), companion.filename().string());
    if (!place.Replaced(hasCompanion).empty() && !(replace && replace()))
        return {TFileResult::NotReplaced, {}};
    TDesignWriters writers;
    writers.design = [&](const fs::path& target) { return CopyOver(design, target); };
    if (hasCompanion)
        writers.info = [&](const fs::path& target) { return CopyOver(companion, target); };
    return place.Write(writers);
}

TFileOutcome DeleteDesign(const fs::path& design) {
    if (!IsDesignFile(design))
        return {TFileResult::NotADesign, {}};
    std::error_code ec;
    const fs::path companion = CompanionOf(design);
    if (!fs::remove(design, ec) || ec)
        return Failure(ec);
    // A design without an information file is no failure; one that another
    // design of the folder still reads stays for it.
    std::error_code missing;
    if (fs::is_regular_file(fs::symlink_status(companion, missing)) && DesignsNaming(companion).empty())
        fs::remove(companion, ec);
    return ec ? Failure(ec) : TFileOutcome{};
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

TFileOutcome RenameDesign(const fs::path& design, const std::string& newName) {
    if (!IsRenameText(newName))
        return {TFileResult::BadName, {}};
    if (!IsDesignFile(design))
        return {TFileResult::NotADesign, {}};
    const fs::path folder = design.parent_path();
    const fs::path target = folder / (newName + design.extension().string());
    const fs::path companion = CompanionOf(design);
    std::error_code ec;
    const bool hasCompanion = fs::is_regular_file(fs::symlink_status(companion, ec));
    const fs::path companionTarget = folder / (newName + companion.extension().string());
    // Another design that reads the information file too keeps it; the
    // renamed design takes a copy.
    const bool shared = hasCompanion && !DesignsNaming(companion, {design}).empty();
    // A name that differs from another file only in case is taken: the two
    // would read one information file.
    if (target == design || Exists(target) || OtherNamedAnyCase(folder, target.filename().string(), design))
        return {TFileResult::AlreadyExists, {}};
    // The new name's information file: one there already belongs to another
    // design (or, in another case, is this one's, still read by another).
    const fs::path newInfo = CompanionOf(target);
    if (Exists(newInfo) && (!hasCompanion || newInfo.filename() != companion.filename() || shared))
        return {TFileResult::AlreadyExists, {}};
    if (hasCompanion && !DesignsNaming(InfoFilePathOf(target), {design}).empty())
        return {TFileResult::AlreadyExists, {}};
    if (const int error = RenameNoReplace(design, target))
        return error == EEXIST ? TFileOutcome{TFileResult::AlreadyExists, {}} : Failure(error);
    if (!hasCompanion)
        return {};

    // The information file under its new name, holding the new name; a
    // read-only one keeps its bytes.
    auto undo = [&](TFileOutcome outcome) {
        RenameNoReplace(target, design);
        return outcome;
    };
    const fs::perms perms = fs::status(companion, ec).permissions();
    const bool writable = (perms & fs::perms::owner_write) != fs::perms::none;
    if (!writable && !shared) {
        if (const int error = RenameNoReplace(companion, companionTarget))
            return undo(error == EEXIST ? TFileOutcome{TFileResult::AlreadyExists, {}} : Failure(error));
        return {};
    }
    std::ifstream in(companion, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return undo(Failure(EIO));
    in.close();
    if (writable && bytes.size() >= kNameOffset + kNameLength) {
        std::string field = newName;
        field.resize(kNameLength, ' ');
        bytes.replace(kNameOffset, kNameLength, field);
    }
    fs::path part;
    if (const int error =
            platform::WriteFileBeside(companionTarget, bytes, static_cast<mode_t>(perms) & 07777, part))
        return undo(Failure(error));
    if (const int error = RenameNoReplace(part, companionTarget)) {
        fs::remove(part, ec);
        return undo(error == EEXIST ? TFileOutcome{TFileResult::AlreadyExists, {}} : Failure(error));
    }
    if (!shared)
        fs::remove(companion, ec);
    return {};
}

} // namespace library
