#pragma once
// The thumbnail index: one entry per design sent from the PC to a machine,
// tying what the machine reports of its design (number, 8-character name,
// stitches) to the design file on the PC it came from, so that its window
// can show the design. Stored as "qdesign.thm" with the previous file kept as
// "qdesign.bak". Plain C++.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace thumbindex {

inline constexpr const char* kIndexFileName = "qdesign.thm";
inline constexpr const char* kBackupFileName = "qdesign.bak";
// The longest texts a reader takes; an entry with a longer one ends the reading.
inline constexpr std::size_t kMaxDesignName = 254;
inline constexpr std::size_t kMaxAddress = 19;
inline constexpr std::size_t kMaxMachineName = 254;
inline constexpr std::size_t kMaxDesignPath = 259;
// The index is read no further than this (some twenty thousand entries of the
// longest texts); what lies beyond counts as a damaged tail.
inline constexpr std::size_t kMaxFileBytes = 16 << 20;

struct TEmbThumbnail {
    std::int32_t DesignNumber = 0; // 0 until the machine reports the design
    std::int32_t Stitches = 0;     // as the machine reports them, less 1024
    std::int32_t SendNumber = 0;
    std::int32_t DriveType = 0;
    std::string DesignName; // the file's name at first, then the machine's 8-character name
    std::string Address;    // the machine's address, dotted
    std::string MachineName;
    std::string DesignPath; // the design file on the PC

    friend bool operator==(const TEmbThumbnail&, const TEmbThumbnail&) = default;
};

struct TIndex {
    std::vector<TEmbThumbnail> Entries;
    // The file held more than its whole entries (a damaged tail was left out).
    bool Damaged = false;
};

// A missing file is an empty index; reading stops at the first entry that is
// cut short or has a text over its limit, keeping the entries before it.
TIndex ReadIndex(const std::filesystem::path& file);
TIndex ParseIndex(const std::string& bytes);
// The file's bytes; an entry a reader could not take back is left out.
std::string EncodeIndex(const std::vector<TEmbThumbnail>& entries);
// Replaces the file by a whole new one (temporary file renamed over it), the
// previous file kept as the backup (moved there whole when it is longer than
// a reader takes). 0, or the system's error number; a file that cannot be
// read for the backup is left as it is.
int WriteIndex(const std::filesystem::path& file, const std::filesystem::path& backup,
               const std::vector<TEmbThumbnail>& entries);

// The index as the program keeps it between its file's rewrites: read once,
// and again only when the file changed on disk while no change of the
// program's own waits to be written; changes are written when asked, so that
// many of them make one rewrite.
class TIndexStore {
public:
    TIndexStore(std::filesystem::path file, std::filesystem::path backup)
        : file_(std::move(file)), backup_(std::move(backup)) {}
    // The entries as they are now (Damaged: the file held a damaged tail
    // that no rewrite has dropped yet).
    TIndex& Current();
    // The entries changed: they wait to be written.
    void MarkChanged() { pending_ = true; }
    bool Pending() const { return pending_; }
    const std::filesystem::path& File() const { return file_; }
    // Writes the entries when they wait to be: 0, or the system's error
    // number (they still wait then; the file is left as it was).
    int Write();

private:
    struct TFileStamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written{};
        friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
    };
    TFileStamp StampNow() const;

    std::filesystem::path file_;
    std::filesystem::path backup_;
    TIndex index_;
    bool loaded_ = false;
    bool pending_ = false;
    TFileStamp stamp_; // the file as it was last read or written
};

// A machine as its window knows it.
struct TMachineRef {
    std::string Name; // the window's caption
    std::string Address;
};

// What a machine information reply says of the current design.
struct TReportedDesign {
    int Number = 0;
    std::string Name;          // up to 8 characters
    std::int32_t Stitches = 0; // less 1024
};

struct TInfoOutcome {
    int Entry = -1;        // the entry that gives the machine's design file, or -1
    bool Changed = false;  // an entry was adopted
    bool SendDone = false; // the design sent last is accounted for: no more adoption
};
// A machine information reply. While a design has just been sent, the entry
// of that send takes the reported number, name and stitches, but only for
// the machine it was sent to; otherwise the machine's entry of the reported
// design is looked up.
TInfoOutcome OnMachineInfo(std::vector<TEmbThumbnail>& entries, const TMachineRef& machine,
                           const TReportedDesign& design, bool designJustSent, int sendNumber);

// One entry of the machine's design list: its number and 8-character name.
struct TListedDesign {
    int Number = 0;
    std::string Name;
};
// A design list: the machine's entries that the list no longer holds (by
// number, name and the file name of the design path as far as the machine's
// 8 characters hold it, blanks and case aside) are removed. True when one was.
bool PruneToDesignList(std::vector<TEmbThumbnail>& entries, const TMachineRef& machine,
                       const std::vector<TListedDesign>& listed);
// The machine's first entry of the design number, or -1.
int FindMachineDesign(const std::vector<TEmbThumbnail>& entries, const TMachineRef& machine, int number);

} // namespace thumbindex
