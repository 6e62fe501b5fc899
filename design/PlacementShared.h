#pragma once

// What the three files of the placement rule share: DesignPlace.cpp (the
// placements of this build), PlacementRecord.cpp (the record's bytes and the
// names of the hidden files) and PlacementEarlier.cpp (what the builds before
// this one left). Nothing here is for callers outside design/.

#include "design/DesignPlace.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace placement {

// How the hidden files' names end, and the most a record file holds.
constexpr std::string_view kRecordEnd = ".placing";
constexpr std::string_view kTemporaryEnd = ".saving";
constexpr std::string_view kAsideEnd = ".gone";
constexpr std::size_t kRecordLimit = 64 * 1024;
constexpr std::string_view kFenceEnd = ".own";
constexpr std::string_view kEndedEnd = ".ended";
// A placement's hidden folder that its end could not remove because the
// share keeps a file in it for a reader that holds it open: it goes by this
// name, and the listings remove it once the share let that file go.
constexpr std::string_view kLeftEnd = ".left";
// What a placement cut short before its record made became once a listing
// took it for abandoned: the record folder it was making, claimed by the
// one rename that its writer's record would have needed, kept (empty) for
// a while so that a writer only slow learns its save was not made.
constexpr std::string_view kDroppedEnd = ".dropped";
// A file a listing makes and removes at once to read its share's time.
constexpr std::string_view kClockEnd = ".clock";

// A file of a record's folder, as a reader finds it: Absent, its bytes (a
// file no bigger than a record), or something else (a link, a folder, too
// big) or nothing readable.
struct TRecordFile {
    enum class TKind { Absent, Bytes, Other, Unreadable } kind = TKind::Absent;
    std::string bytes;
    int error = 0; // why it is Unreadable
    bool operator==(const TRecordFile&) const = default;
};

using TNotices = std::vector<std::string>;

// How far whoever met a record came.
struct TFinished {
    int error = 0;      // a step that cannot be made now: the record stays for whoever meets it next
    bool ended = false; // this call ended the record
};

// A record as a listing or a placement meets it.
struct TMet {
    // Unanswered: a look at it failed (the share did not answer, or would
    // not let it be read): nothing is decided of it.
    enum class TKind { Gone, Whole, Older, Damaged, Unanswered } kind = TKind::Gone;
    std::string look; // what was found, to tell whether it changes
    std::optional<TPlacementRecord> record;
    std::vector<std::string> tokens; // the names of record files found in it
    std::vector<std::string> names;  // all the names found in it (a folder)
    int error = 0;                   // Unanswered: why the look failed
    bool operator==(const TMet& other) const { return kind == other.kind && look == other.look; }
};

// ---- DesignPlace.cpp ----

void Step(TPlaceStep step);
bool Exists(const std::filesystem::path& path);
std::string StemOf(const std::filesystem::path& path);
std::string LowerAscii(std::string text);
int SyncFolder(const std::filesystem::path& folder);
std::vector<std::string> NamesIn(const std::filesystem::path& folder);
TRecordFile ReadRecordFile(const std::filesystem::path& path);
int EndRecord(const std::filesystem::path& lock, const std::string& token);
TMet Meet(const std::filesystem::path& folder, const std::string& recordName);
std::string PrimaryLock(const TPlacementRecord& record);

// ---- PlacementRecord.cpp ----

bool AllHex(std::string_view text);
bool PlainName(std::string_view name);
bool IsRecordName(std::string_view name);
bool IsTokenName(std::string_view name);
std::string_view MakingToken(std::string_view name);
std::string FenceName(const std::string& token);
std::string EndedName(const std::string& token);
std::string LeftName(const std::string& token);
std::string DroppedName(const std::string& token);
std::string_view TokenBefore(std::string_view name, std::string_view end);
std::string MakingName(const std::string& token);
std::optional<std::pair<std::string_view, std::string_view>> HiddenParts(std::string_view name,
                                                                         std::string_view end);
bool IsAsideName(std::string_view name);
bool IsPlacementWorkFile(std::string_view name);
std::string RandomHex(std::size_t digits);
std::string NewToken();

// ---- PlacementEarlier.cpp ----

bool IsKeptName(std::string_view name);
void PutBack(const std::filesystem::path& aside, const std::filesystem::path& name, TNotices& notices);
TFinished Finish(const std::filesystem::path& folder, const std::string& recordName,
                 const TPlacementRecord& record, TNotices& notices);
bool IsOlderRecord(const std::string& bytes);
void MeetEarlierBuilds(const std::filesystem::path& folder, const std::vector<std::string>& names,
                       TNotices& notices);

} // namespace placement
