#pragma once
// The file facts the library lists: the attribute bits of a file as the
// "Attribute" column shows them, and their text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace library {

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kAttrTemporary = 0x100;
inline constexpr std::uint32_t kAttrCompressed = 0x800;

// A folder has the directory bit, a file the archive bit; a name starting
// with "." is hidden, an entry without the owner's write permission read-only.
std::uint32_t FileAttributes(const std::filesystem::path& path);

// Ten characters per set bit, in the column's order: archive, compressed,
// folder, normal, hidden, read only, system, temporary.
std::string AttributeText(std::uint32_t attributes);


} // namespace library

namespace library {

// The information file beside a design, whatever the case of its name; the
// ".qm1" path when there is none.
std::filesystem::path CompanionOf(const std::filesystem::path& design);

// A regular file the library lists (a design extension), or a link to one; not a folder.
bool IsDesignFile(const std::filesystem::path& path);

// The designs beside an information file that read it (their information
// file's name is its name in any case), less those named in except.
std::vector<std::filesystem::path> DesignsNaming(const std::filesystem::path& info,
                                                 const std::vector<std::filesystem::path>& except = {});

enum class TFileResult {
    Done,
    NotADesign,   // not a regular design file
    SameFolder,   // copied into the folder it lies in
    NotReplaced,  // the target exists and the operator kept it
    BadName,      // a new name with other characters than the dialog takes
    AlreadyExists,
    Failed,       // the system refused; error holds its message
};

struct TFileOutcome {
    TFileResult result = TFileResult::Done;
    std::string error;
};

// What writes a design: its file, and its information file when it brings one.
struct TDesignWriters {
    std::function<std::error_code(const std::filesystem::path&)> design;
    // None: the design brings no information file.
    std::function<std::error_code(const std::filesystem::path&)> info;
};

// The place a design written as target takes in its folder. A name is one
// name whatever its case, as the information file is found in any case: the
// design takes the place of every design there of its name in any case and
// of every information file of its name in any case. So it reads its own
// parameters or none, and never two designs are left reading one
// information file because their names differ in case only. Paste, drop and
// Save As all write a design through it.
class TDesignPlace {
public:
    // infoName: the name its information file is written under when none of
    // its name is there (the design's own name with ".qm1" when empty).
    explicit TDesignPlace(std::filesystem::path target, const std::string& infoName = {});

    const std::filesystem::path& Target() const { return target_; }
    // Where its information file is written: one already there whose name
    // starts as the design's exactly keeps its name.
    const std::filesystem::path& Info() const { return info_; }
    // The designs of its name there, target itself when it is there.
    const std::vector<std::filesystem::path>& Designs() const { return designs_; }
    // A design of its name in another case is there.
    bool OtherCase() const;
    // The files there that writing the design (with an information file or
    // without) overwrites or removes.
    std::vector<std::filesystem::path> Replaced(bool withInfo) const;
    // Writes the design, then its information file; only then do the other
    // designs of the name and the information files it replaces go. Without
    // an information file, one of its name stays only while a design not
    // replaced reads it. A folder of the name is never replaced, and a design
    // that was not there before goes again when its information file cannot
    // be written.
    TFileOutcome Write(const TDesignWriters& writers) const;

private:
    std::filesystem::path target_;
    std::filesystem::path info_;
    std::vector<std::filesystem::path> designs_;
    std::vector<std::filesystem::path> infoFiles_;
    bool designBlocked_ = false;
    bool infoBlocked_ = false;
};

// Copies a design and its information file into folder as a design of the
// same name (a TDesignPlace): what is there of that name, in any case, is
// replaced only when replace() answers true, through a synced copy beside it
// renamed over it, so the old file stays whole until the new one is.
TFileOutcome CopyDesign(const std::filesystem::path& design, const std::filesystem::path& folder,
                        const std::function<bool()>& replace);

// Deletes a design file and its information file; never a folder, and never
// an information file that another design of the folder reads.
TFileOutcome DeleteDesign(const std::filesystem::path& design);

// The names the rename dialog takes: 1 to 8 letters, digits and "_", or "-".
bool IsRenameText(const std::string& name);

// Gives a design and its information file a new name in the same folder,
// writing the name into bytes 240 to 247 of the information file (a
// read-only one keeps its bytes); an information file that another design
// reads too stays, and the renamed design takes a copy. Nothing is replaced,
// and a name is taken when it differs from another file's only in case or
// would read another design's information file. When the information file
// cannot take its new name, the design gets its old name back.
TFileOutcome RenameDesign(const std::filesystem::path& design, const std::string& newName);


// Test seam: renames act as on a file system without the no-replace flag,
// and without hard links too.
enum class TRenameFault { None, NoFlag, NoFlagNoLinks };
void SetRenameFault(TRenameFault fault);

} // namespace library
