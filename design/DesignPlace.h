#pragma once
// The place a design takes in its folder when it is written there: both
// programs save and copy a design through it. A name is one name whatever
// its case, as the information file is found in any case, so a design
// written takes the place of every design of its name there in any case and
// of every information file of its name in any case, or nothing is written.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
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
// Each writes the whole file at the path it is given, a hidden name of the
// placement's own where nothing is, or fails.
struct TDesignWriters {
    std::function<std::error_code(const std::filesystem::path&)> design;
    // None: the design brings no information file.
    std::function<std::error_code(const std::filesystem::path&)> info;
    // A file written over one that is there takes that file's mode (over
    // one of its name in another case only, that one's), and a
    // write-protected one is not replaced (EACCES), as a design saved over
    // its file is; false: what the writer gives it stays (a copy keeps the
    // mode of its source).
    bool asReplaced = true;
    // The information file's writer finds, at the hidden name it is given, a
    // copy of the information file of the name it replaces (in any case),
    // to keep what it keeps of it.
    bool infoReadsReplaced = false;
    // Without an information file: every information file of its name stays
    // as it is (a design saved back over itself, or under a name no design
    // has), the one it reads among them.
    bool keepsInfo = false;
    // The design stays as it is: only its information file (info) is
    // written, as a save's is, under its name's lock, and only while the
    // design is there once that lock holds the name (else nothing is made,
    // and Write gives no_such_file_or_directory). The file replaced is the
    // information file of its name found then, its own name first; with
    // infoReadsReplaced, what lies past its header is taken from that file
    // as it is when it is replaced. No other file of its name is touched.
    bool designStays = false;
    // With designStays: the information file is made only where none of its
    // name (in any case) is there and the design is, as the first to decide
    // found them once the lock held the name; it replaces nothing. Else
    // nothing is made, and Write gives file_exists (one is there) or
    // no_such_file_or_directory (the design is not).
    bool infoNew = false;
    // Asked right before each call that would make the placement's record
    // visible: false (nobody waits for the save any more) and nothing is
    // made, its hidden files go, and Write gives operation_canceled.
    std::function<bool()> mayCommit;
    // Told after each such call: true once the record is visible (from then
    // on the placement is made, whoever finishes it), false when the call
    // did not make it so (mayCommit is asked again before the next one).
    std::function<void(bool visible)> committed;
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
    // Writes the design, and its information file when it brings one, in
    // place of what they replace. Without an information file, one of its
    // name stays only while a design not replaced reads it. A folder of the
    // name is never replaced.
    // Each new file is first written whole under a hidden name of its own
    // beside its target: nothing visible has changed, and on any failure
    // these files go again. Then the placement's record becomes the record of
    // its name (".<name>.placing", made in one call, which fails where
    // another record of the name is): from here on the placement is made,
    // and no other placement of the name is made until it has ended. Its
    // steps follow, made by whoever meets the record (a listing, a placement
    // of its name), twice or at once with the same end: each new file takes
    // its name over whatever is there, then every other file of its name in
    // any case (as the folder's names are then) is moved into the
    // placement's own hidden folder, which goes at the end with what it
    // holds; a move that lands after that finds no folder to go to and
    // changes nothing. An empty error code when the design is placed (by
    // this call, or by another that met its record). A name it would use
    // that does not fit in the folder (its hidden files', its record's)
    // refuses it before anything is written (filename_too_long).
    // In a sticky folder, where only a file's owner (or the folder's) may
    // move it, a save that may not move what it replaces is refused (EPERM)
    // with nothing made, and one whose step meets such a file after its
    // record is not told saved (its record stays for whoever may make that
    // step).
    std::error_code Write(const TDesignWriters& writers) const;

private:
    std::filesystem::path target_;
    std::filesystem::path info_;
    std::vector<std::filesystem::path> designs_;
    std::vector<std::filesystem::path> infoFiles_;
    bool designBlocked_ = false;
    bool infoBlocked_ = false;
    int folderMode_ = -1; // its folder's permissions as its listing found them; -1: untold
    int folderError_ = 0; // the error its folder's listing gave, where it told nothing
    long long folderGroup_ = -1; // its folder's group as its listing found it; -1: untold
    bool folderGroupGiven_ = false; // its folder gives what is made in it its group
    bool folderSticky_ = false; // its folder lets only an entry's owner (or the folder's) move it
};

// Finishes every placement in folder whose record is whole (its remaining
// steps made, its record removed), puts back what a placement moved aside
// once no record names it (where its name is free), removes the hidden files
// of placements that never made their record once this program has seen
// them unchanged for a day (their dates decide nothing), and meets what
// earlier builds left (a save their journal tells was not whole is undone;
// a file they kept aside takes its name again where that name is free;
// their journal goes). A record that is not whole, or that cannot be read,
// is never acted on. Both programs call it
// where they list a folder's designs, and every placement and change calls
// it on its folder first. What it had to leave for the operator (a record
// that cannot be read, a step that cannot be made, a file kept aside that
// could not take its name again) is told in the texts it returns, each once
// while the program runs.
std::vector<std::string> RecoverPlacements(const std::filesystem::path& folder);

// A name a placement's record or hidden files go by in its folder: no
// listing shows it.
bool IsPlacementFile(std::string_view name);

// What tells a file's bytes from another's: its length and a checksum of
// its bytes (of its first and last 64 KiB when it is larger), as a record
// names what it writes, replaces and removes.
struct TFileMark {
    std::uint64_t size = 0;
    std::uint64_t sum = 0;
    bool operator==(const TFileMark&) const = default;
};
TFileMark MarkOfBytes(std::string_view bytes);
// None when nothing is at path (a link is marked by where it leads).
std::optional<TFileMark> MarkOfFile(const std::filesystem::path& path);

// A placement's record: its token (which the names of its hidden files
// carry) and what the placement is. Records of this build (version 5) say
// what is made (a save, a delete, a rename) and leave what goes to be found
// as the folder's names are while the record holds the name; those of
// earlier builds (3, 4) list their visible steps in order, and are finished
// as those builds finished them.
struct TPlacementRecord {
    struct TStep {
        // true: the hidden file name takes target's name, holding mark; else
        // name goes, moved aside first, and only while it holds mark.
        bool move = false;
        std::string name;
        std::string target;
        TFileMark mark; // none in records of earlier builds
        bool operator==(const TStep&) const = default;
    };
    enum class TKind : char {
        Steps = 0,    // a record of an earlier build: its steps
        Save = 's',   // design (and info, when it brings one) take their names
        Delete = 'd', // design goes, with its information file
        Rename = 'r', // design takes the name newDesign, with its information file
        Joined = 'j', // the second name of a rename, held for the record in the lock of primary
    };
    int version = 5;
    std::string token;
    std::string from; // version 4: a rename's old name (before its first '.'), whose files it names too
    std::vector<TStep> steps; // versions 3 and 4
    TKind kind = TKind::Steps;
    std::string design;
    std::string info;      // a save's information file; empty: it brings none
    std::string newDesign; // a rename's new name
    std::string primary;   // a joined name's record: the name (lower case, before its first '.') whose lock holds it
    bool newInFence = false; // a save whose new files lie in its hidden folder (else beside their names)
    bool designStays = false; // a save of its information file alone, made only while its design is there
    bool keepsTail = false;   // such a save's file keeps what lies past the header of the one it replaces
    bool infoNew = false;     // such a save made only where no information file of its name is there
    bool operator==(const TPlacementRecord&) const = default;
};
// The hidden name a placement with token writes the file target under.
std::string PlacementTemporaryName(const std::string& target, const std::string& token);
// The hidden name a placement of an earlier build with token moved a name that goes to first.
std::string PlacementAsideName(const std::string& name, const std::string& token);
// An information file's bytes as its design takes the name newName: its
// design name field holds newName's first eight characters (blank padded)
// where the file is long enough for it.
std::string RenamedInfoBytes(std::string bytes, const std::string& newName);
// The record's bytes, whole: its length and checksum close it.
std::string EncodePlacementRecord(const TPlacementRecord& record);
// Bytes closed by their length and checksum, as a record's are.
std::string SealedPlacementRecord(std::string_view body);
// None when the bytes are no whole record (cut, damaged, of another kind) or
// name anything but plain names, hidden files of its own token and names
// they go to. Never throws.
std::optional<TPlacementRecord> ParsePlacementRecord(std::string_view bytes);
// The record names only files of the name it goes by (name: that name
// before its first '.', in lower case): its designs and information files in
// any case, and, of a rename, those of its old name when it moves files to
// the name.
bool PlacementRecordNamesOwn(const TPlacementRecord& record, std::string_view name);

// Whether the journal an earlier build kept in a record's place tells its
// placement whole; none when the bytes are no such journal. Never throws.
std::optional<bool> EarlierJournalWhole(std::string_view bytes);

// Deletes a design with its information file (newDesign empty), or renames
// them, through a record as a placement is: a change cut short (the
// program's end) is finished by the next listing, never left half done.
// What goes with the design, and whether the change can be made, is found as
// the folder's names are once its record holds its names (a rename holds
// both names): a design gone meanwhile is not deleted (no_such_file_or_
// directory), a new name taken meanwhile is not renamed over (file_exists).
// A renamed design's information file takes the new name, its design name
// field holding it (unless it is write-protected); one that other designs
// read stays theirs, and the renamed design takes a copy. step is called
// with each file before it is touched; false before the change is made (its
// record visible) stops it with nothing changed (ETIMEDOUT), and is not
// heeded after. operation_in_progress: made, and whether it could be done is
// told when its folder answers again (the next listing finishes it).
// What can be known before its record is made is: a name it would use that
// does not fit in the folder, or a rename's information file this user may
// not read, refuses it with that error and nothing changed; so does a step
// this program cannot ever make (not let, a name too long) found before
// any step was made.
struct TDesignChange {
    std::filesystem::path design;
    std::filesystem::path newDesign;
    std::function<bool(const std::filesystem::path&)> step;
    // As TDesignWriters::mayCommit and committed.
    std::function<bool()> mayCommit;
    std::function<void(bool visible)> committed;
};
std::error_code ChangeDesign(const TDesignChange& change);

// Test seam: called after each step of a placement or change, so a test can
// cut it (end its process) between any two of them.
enum class TPlaceStep {
    Written,   // one more new file is whole under its hidden name
    Committed, // the record is whole: nothing visible has changed yet
    StepMade,  // one more visible step is made
    Ended,     // the record has gone
};
using TPlaceStepHook = void (*)(TPlaceStep);
void SetPlaceStepHook(TPlaceStepHook hook);

// Test seam: renames act as on a file system without the no-replace flag,
// and without hard links too.
enum class TRenameFault { None, NoFlag, NoFlagNoLinks };
void SetRenameFault(TRenameFault fault);

// Test seam: how long what lies in a record's place and is no whole record
// stays so before the next placement of its name removes it (and a listing
// tells it), how old by its share's own clock a hidden entry of a placement
// that no record names must be (unchanged since) before a listing removes
// it, and how
// long a decision kept for a delete's or rename's writer whose record ended
// (a writer reads it right after) stays unread before a listing removes it.
struct TPlacementSeam {
    long long settleMs = 5 * 1000;
    long long abandonedMs = 4LL * 60 * 60 * 1000;
    long long unreadKeptMs = 60 * 1000;
};
void SetPlacementSeam(const TPlacementSeam& seam);
TPlacementSeam CurrentPlacementSeam();
// What a program keeps of the folders it met while it runs: the notices it
// told, and those its placements met for its next listing to tell; the
// folders where renames refused the no-replace flag; what it saw of records
// that are not whole and of what placements cut short left, and since when.
// The process has one of its own; a test may give each program it runs the
// placements in one of its own, as each were a computer of its own.
class TPlacementMemory {
public:
    TPlacementMemory();
    ~TPlacementMemory();
    TPlacementMemory(const TPlacementMemory&) = delete;
    TPlacementMemory& operator=(const TPlacementMemory&) = delete;
    // What it holds, which only the placements read.
    struct TKept;
    TKept& Kept() { return *kept_; }

private:
    std::unique_ptr<TKept> kept_;
};
// Test seam: the placements keep to memory from now on (nullptr: the
// process's own). They look it up at each use and hold nothing of it across
// a file call, so a test that makes one call at a time may make another
// current between two calls of a placement. memory outlives its use.
void UsePlacementMemory(TPlacementMemory* memory);
// Test seam: the memory in use forgets what it told and what it saw of the
// folders, as a program started anew.
void ForgetPlacementsSeen();
