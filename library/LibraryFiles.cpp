/*
 * Gives the library's plain file work on designs: attributes and their text for the list, and
 * copying, deleting and renaming a design together with the information file found beside it in
 * any case. Each command checks before it changes anything and returns a TFileOutcome instead of
 * throwing. New files are written under a free name beside their target and then renamed into
 * place, and a rename never replaces anything already there.
 */
#include "library/LibraryFiles.h"

namespace library {

namespace fs = std::filesystem;

// Built from the status alone: a folder, or else an archive file; hidden for a leading dot;
// read-only when the owner may not write. A path whose status fails gets 0, with no bit at all.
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

// Joins fixed ten-wide texts in the table's order, not the bits' order, so a read-only folder
// reads "Folder    Read only "; 0 gives an empty text.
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

#include "design/InfoFile.h"
#include "library/LibraryDesign.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>

namespace library {

namespace {
constexpr std::size_t kNameOffset = 240;
constexpr std::size_t kNameLength = 8;

TFileOutcome Failure(const std::error_code& ec) {
    return {TFileResult::Failed, ec.message()};
}
// The message is the C library's text for the errno value.
TFileOutcome Failure(int error) {
    return {TFileResult::Failed, std::strerror(error)};
}

// Renames without ever replacing what is at target.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    // With RENAME_NOREPLACE the call fails with EEXIST when to exists instead of replacing it; the
    // errno value is returned, 0 on success.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

// A name in folder for a file being made, unused now.
fs::path TemporaryBeside(const fs::path& target) {
    // Tries target with ".part0", ".part1", ... appended and takes the first name with nothing
    // there, a link included: "a.dst" gives "a.dst.part0".
    for (int i = 0;; ++i) {
        fs::path candidate = target;
        candidate += ".part" + std::to_string(i);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

// Copies source to target through a file beside target renamed over it.
std::error_code CopyOver(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::path part = TemporaryBeside(target);
    // The target is only ever replaced by the rename, so a failed copy leaves it whole; the part
    // file is removed on any failure.
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(part, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
    }
    return ec;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}
} // namespace

fs::path CompanionOf(const fs::path& design) {
    return FindFileAnyCase(InfoFilePathOf(design));
}

bool IsDesignFile(const fs::path& path) {
    std::error_code ec;
    // symlink_status makes a link not count as a design, even one pointing at a design.
    return ListedDesignType(path.filename()) != 0 && fs::is_regular_file(fs::symlink_status(path, ec));
}

TFileOutcome CopyDesign(const fs::path& design, const fs::path& folder,
                        const std::function<bool()>& replace) {
    // Checks run in order: a design, a real folder, not its own folder, then clashes; only after
    // all of them is anything written.
    if (!IsDesignFile(design))
        return {TFileResult::NotADesign, {}};
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Failure(ec ? ec : std::make_error_code(std::errc::not_a_directory));
    if (fs::equivalent(design.parent_path(), folder, ec))
        return {TFileResult::SameFolder, {}};
    const fs::path target = folder / design.filename();
    const fs::path companion = CompanionOf(design);
    const bool hasCompanion = fs::is_regular_file(companion, ec);
    const fs::path companionTarget = folder / companion.filename();
    // replace is asked only when the design or its information file is already there; a null
    // replace counts as no.
    if ((Exists(target) || (hasCompanion && Exists(companionTarget))) && !(replace && replace()))
        return {TFileResult::NotReplaced, {}};
    // A folder in the way is never replaced.
    if (fs::is_directory(target, ec) || (hasCompanion && fs::is_directory(companionTarget, ec)))
        return Failure(std::make_error_code(std::errc::is_a_directory));
    // The design is copied before its information file, each through its own part file.
    if (const auto error = CopyOver(design, target))
        return Failure(error);
    if (hasCompanion)
        if (const auto error = CopyOver(companion, companionTarget))
            return Failure(error);
    return {};
}

TFileOutcome DeleteDesign(const fs::path& design) {
    if (!IsDesignFile(design))
        return {TFileResult::NotADesign, {}};
    std::error_code ec;
    const fs::path companion = CompanionOf(design);
    // The design goes first; its information file is removed only once the design is gone.
    if (!fs::remove(design, ec) || ec)
        return Failure(ec);
    // A design without an information file is no failure.
    std::error_code missing;
    if (fs::is_regular_file(fs::symlink_status(companion, missing)))
        fs::remove(companion, ec);
    return ec ? Failure(ec) : TFileOutcome{};
}

// A lone "-" passes; otherwise 1 to kNameLength (8) ASCII letters, digits or underscores: "AB_12"
// passes, "ABCDEFGHI" (nine) and "a-b" do not.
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
    // The design keeps its extension and the information file keeps its own.
    const fs::path target = design.parent_path() / (newName + design.extension().string());
    const fs::path companion = CompanionOf(design);
    std::error_code ec;
    const bool hasCompanion = fs::is_regular_file(fs::symlink_status(companion, ec));
    const fs::path companionTarget = design.parent_path() / (newName + companion.extension().string());
    // Every clash is checked before anything moves; renaming to the same name counts as already
    // existing.
    if (target == design || Exists(target) || (hasCompanion && Exists(companionTarget)))
        return {TFileResult::AlreadyExists, {}};
    if (const int error = RenameNoReplace(design, target))
        return error == EEXIST ? TFileOutcome{TFileResult::AlreadyExists, {}} : Failure(error);
    if (!hasCompanion)
        return {};

    // The information file under its new name, holding the new name; a
    // read-only one is only renamed.
    auto undo = [&](TFileOutcome outcome) {
        RenameNoReplace(target, design);
        return outcome;
    };
    const fs::perms perms = fs::status(companion, ec).permissions();
    if ((perms & fs::perms::owner_write) == fs::perms::none) {
        if (const int error = RenameNoReplace(companion, companionTarget))
            return undo(error == EEXIST ? TFileOutcome{TFileResult::AlreadyExists, {}} : Failure(error));
        return {};
    }
    std::ifstream in(companion, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Any state but good or end of file counts as a failed read.
    if (!in.good() && !in.eof())
        return undo(Failure(EIO));
    in.close();
    // Only a file of at least kNameOffset + kNameLength bytes has those bytes rewritten; a shorter
    // one is carried over unchanged. The name is padded with spaces to kNameLength: "AB" becomes
    // "AB" and six spaces.
    if (bytes.size() >= kNameOffset + kNameLength) {
        std::string field = newName;
        field.resize(kNameLength, ' ');
        bytes.replace(kNameOffset, kNameLength, field);
    }
    const fs::path part = TemporaryBeside(companionTarget);
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(part, ec);
            return undo(Failure(EIO));
        }
    }
    // The new file takes the old one's permissions before it is put in place.
    fs::permissions(part, perms, ec);
    if (const int error = RenameNoReplace(part, companionTarget)) {
        fs::remove(part, ec);
        return undo(error == EEXIST ? TFileOutcome{TFileResult::AlreadyExists, {}} : Failure(error));
    }
    // The old information file is removed only after the new one is in place; a failed removal is
    // not reported.
    fs::remove(companion, ec);
    return {};
}

} // namespace library
