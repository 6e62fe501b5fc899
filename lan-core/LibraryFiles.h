#pragma once
// The file facts the library lists: the attribute bits of a file as the
// "Attribute" column shows them, and their text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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

// What the design list shows of an entry: its size, the time of its last
// write and its attributes, from one look at it (links followed), which
// takes what the lookup of its name told: a share is asked once.
struct TListedFacts {
    std::uint64_t size = 0;
    std::int64_t modifiedMs = 0; // since 1970-01-01 UTC
    std::uint32_t attributes = 0;
};
// False when nothing is there (gone since its folder was read).
bool ListedFileFacts(const std::filesystem::path& path, TListedFacts& facts);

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

// The file calls of a command, announced one by one to a caller that waits
// for each at most a while (a folder on a share may stop answering): the
// command calls it with the file it touches next; false when that must not
// be done (its volume does not answer, or nobody waits for the command any
// more). A command not made yet then makes no further change, and what it
// wrote under hidden names goes; those last calls are not announced, so the
// one announced before stays the one the caller waits for. Once made (its
// record whole), it makes its remaining steps all the same. Empty: every
// call is made.
using TFileStep = std::function<bool(const std::filesystem::path&)>;

// The call that makes a command (its record made visible), as design/'s
// TDesignWriters::mayCommit and committed: mayCommit is asked right before
// each try of it, false when nobody waits for the command any more, and
// then nothing is made, what it wrote under hidden names going again
// (NotAnswering); committed is told right after each try whether it made
// the command, which is then made whatever is refused after. Empty: always
// made, nobody told.
struct TMayCommit {
    std::function<bool()> mayCommit;
    std::function<void(bool visible)> committed;
};

enum class TFileResult {
    Done,
    NotAnswering, // a file call was refused by the TFileStep, or the command by its TMayCommit
    NotADesign,   // not a regular design file
    SameFolder,   // copied into the folder it lies in
    NotReplaced,  // the target exists and the operator kept it
    BadName,      // a new name with other characters than the dialog takes
    AlreadyExists,
    Failed,       // the system refused; error holds its message
    WillBeMade,   // made, and finished as soon as its folder answers (the next listing of it finishes it)
};

struct TFileOutcome {
    TFileResult result = TFileResult::Done;
    std::string error;
};

// Copies a design and its information file into folder as a design of the
// same name (a TDesignPlace): what is there of that name, in any case, is
// replaced only when replace() answers true. The copies are written whole
// under hidden names first; a copy that fails, or is refused before the
// placement is made, leaves the folder as it was.
TFileOutcome CopyDesign(const std::filesystem::path& design, const std::filesystem::path& folder,
                        const std::function<bool()>& replace, const TFileStep& step = {},
                        const TMayCommit& mayCommit = {});

// Deletes a design file and its information file; never a folder, and never
// an information file that another design of the folder reads. Recorded as
// a placement is (design/'s ChangeDesign): cut short once made, the next
// listing removes both.
TFileOutcome DeleteDesign(const std::filesystem::path& design, const TFileStep& step = {},
                          const TMayCommit& mayCommit = {});

// The names the rename dialog takes: 1 to 8 letters, digits and "_", or "-".
bool IsRenameText(const std::string& name);

// Gives a design and its information file a new name in the same folder,
// writing the name into bytes 240 to 247 of the information file (a
// read-only one keeps its bytes); an information file that another design
// reads too stays, and the renamed design takes a copy. Nothing is replaced,
// and a name is taken when it differs from another file's only in case or
// would read another design's information file. When the information file
// cannot be written under its new name, nothing is renamed; a rename cut
// short once made is finished by the next listing, as a delete is.
TFileOutcome RenameDesign(const std::filesystem::path& design, const std::string& newName,
                          const TFileStep& step = {}, const TMayCommit& mayCommit = {});

} // namespace library
