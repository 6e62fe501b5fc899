#pragma once
// The place a design takes in its folder when it is written there: both
// programs save and copy a design through it. A name is one name whatever
// its case, as the information file is found in any case, so a design
// written takes the place of every design of its name there in any case and
// of every information file of its name in any case, or nothing is written.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The designs beside an information file that read it (their information
// file's name is its name in any case), less those named in except.
std::vector<std::filesystem::path> DesignsNaming(const std::filesystem::path& info,
                                                 const std::vector<std::filesystem::path>& except = {});

// Renames without ever replacing what is at to: 0, EEXIST when something is
// there, or the system's error number.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// What writes a design: its file, and its information file when it brings one.
// Each writes the whole file at the path it is given or leaves it as it was,
// and may read the file that is there (its mode, what it keeps of it).
struct TDesignWriters {
    std::function<std::error_code(const std::filesystem::path&)> design;
    // None: the design brings no information file.
    std::function<std::error_code(const std::filesystem::path&)> info;
};

// A design written as target. It reads its own parameters or none: never are
// two designs left reading one information file because their names differ
// in case only, and never does a design read the information file of one it
// replaced.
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
    // Writes the design, then its information file, in place of what they
    // replace. Without an information file, one of its name stays only while
    // a design not replaced reads it. A folder of the name is never replaced.
    // What is replaced is kept aside under hidden names beside it until the
    // new files are both whole, then removed; on any failure what was written
    // goes and what was kept is put back, so the folder is as it was. The
    // placement's journal, a hidden file beside them, names every file it
    // writes and keeps before the first of them is touched and says when
    // the new files are both whole: a placement cut short (a crash, a power
    // cut) is undone or finished by RecoverPlacements. A placement of the
    // same name (in any case) still going on in the folder is waited for by
    // nobody: this one fails (EBUSY) with nothing changed. One whose journal
    // a listing took from it (judged it over) fails (ECANCELED) and leaves
    // what follows to that listing. An empty error code when the design is
    // in its place.
    std::error_code Write(const TDesignWriters& writers) const;

private:
    std::filesystem::path target_;
    std::filesystem::path info_;
    std::vector<std::filesystem::path> designs_;
    std::vector<std::filesystem::path> infoFiles_;
    bool designBlocked_ = false;
    bool infoBlocked_ = false;
};

// Undoes every placement in folder that was cut short before its new design
// and information file were both whole (what it wrote goes, what it kept
// takes its name again) and finishes every other one (what it kept goes),
// so no file of a placement's stays and each design reads its own
// information file. Only a placement surely over is touched: one of this
// computer whose process has gone, or one whose writer cannot be told (of
// another computer, a journal of an older build) once its journal has stayed
// unchanged a few minutes, for locks do not reach across computers nor,
// on some shares, across mounts. Only files the journal tells to be the
// placement's own (by their identity) are removed or put back; a name that
// now holds another file is left alone. A folder that cannot be written (a
// read-only disk) is left alone. Both programs call it where they list a
// folder's designs; a placement calls it on its folder first. What it had to
// leave for the operator (a file kept aside that could not take its name
// again, a journal that could not be read) is told in the texts it returns.
std::vector<std::string> RecoverPlacements(const std::filesystem::path& folder);

// A name a placement's journal or what it keeps aside goes by in its folder:
// no listing shows it.
bool IsPlacementFile(std::string_view name);

// A placement's journal: who writes it, the names it writes, those of them
// where nothing was, what it keeps aside and under which hidden name, the
// identity of each file as it is kept and written, and whether its new files
// are both whole.
struct TPlacementJournal {
    struct TWriter {
        std::string computer; // host name and machine id
        std::string boot;     // the computer's boot id
        std::string pid;
        std::string start;    // the process's start, in the computer's clock ticks since its boot
        bool operator==(const TWriter&) const = default;
    };
    struct TKept {
        std::string original;
        std::string hidden;
        bool stays = false; // still at its own name too (the name is written again)
        bool operator==(const TKept&) const = default;
    };
    // A file's identity: "device.inode.size.mtime-ns".
    struct TKeptId {
        std::size_t index = 0; // into kept
        std::string original;  // the original's before it was kept
        std::string hidden;    // the hidden file's once kept
        bool operator==(const TKeptId&) const = default;
    };
    struct TWrittenId {
        std::size_t index = 0; // into written
        bool done = false;     // false: about to be written, id is what was there ("-": nothing)
        std::string id;
        bool operator==(const TWrittenId&) const = default;
    };
    int format = 2; // 1: of an older build, without its writer and identities
    std::optional<TWriter> writer;
    std::string from; // a rename's old name (before its first '.'), whose files it names too
    std::vector<std::string> written; // names the placement writes (through files beside them)
    std::vector<std::string> fresh;   // of those, the names where nothing was
    std::vector<TKept> kept;
    std::vector<TKeptId> keptIds;
    std::vector<TWrittenId> writtenIds;
    bool whole = false;
    bool operator==(const TPlacementJournal&) const = default;
};
// The journal's bytes, without the mark of whole files (appended on its own).
std::string EncodePlacementJournal(const TPlacementJournal& journal);
std::string_view PlacementWholeMark();
// None when the bytes are no journal (a file of another's, or a damaged one);
// a mark of whole files or a record that is not all there counts as none.
std::optional<TPlacementJournal> ParsePlacementJournal(std::string_view bytes);
// The journal names only files of the name it goes by (name: that name before
// its first '.', in lower case): its designs and information files in any
// case and their kept names, and those of the old name of a rename.
bool PlacementJournalNamesOwn(const TPlacementJournal& journal, std::string_view name);

// Deletes a design with its information file (newDesign empty), or renames
// them, journaled as a placement is: a change cut short (the program's end)
// is undone or finished by the next listing, never left half done. info:
// the information file that goes with it (empty: none); newInfo is written
// by writeInfo (a rename). step is called with each file before it is
// touched; false stops the change, which is undone (ETIMEDOUT).
struct TDesignChange {
    std::filesystem::path design;
    std::filesystem::path info;
    std::filesystem::path newDesign;
    std::filesystem::path newInfo;
    std::function<std::error_code(const std::filesystem::path&)> writeInfo;
    std::function<bool(const std::filesystem::path&)> step;
};
std::error_code ChangeDesign(const TDesignChange& change);

// Test seam: called after each step of Write, so a test can cut a placement
// (end its process) between any two of them.
enum class TPlaceStep {
    JournalWritten, // the journal is in place: nothing else yet
    KeptAside,      // one more file replaced is kept aside
    InfoRenamed,    // an information file of the name in another case took the written name
    DesignWritten,
    InfoWritten,
    Whole,          // both new files synced, the journal says so
    KeptRemoved,    // one more kept file has gone
};
using TPlaceStepHook = void (*)(TPlaceStep);
void SetPlaceStepHook(TPlaceStepHook hook);

// Test seam: renames act as on a file system without the no-replace flag,
// and without hard links too.
enum class TRenameFault { None, NoFlag, NoFlagNoLinks };
void SetRenameFault(TRenameFault fault);

// Test seam: how a listing tells whether a placement is over.
struct TPlacementSeam {
    bool locksUnseen = false; // others' locks are not seen (another mount of a share)
    std::string computer;     // the computer this process takes itself for; empty: its own
    long long quietMs = 5 * 60 * 1000; // how long a journal whose writer cannot be told stays unchanged before it is over
};
void SetPlacementSeam(const TPlacementSeam& seam);
