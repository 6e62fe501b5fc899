// A placement's record as a listing reads it from a folder: what it accepts
// names only plain files of the folder, moves only hidden files of its own
// token, removes no hidden file of a placement, and reads again as the same
// record once written out. Whether it names only files of its own name is
// answered for any name without fault, and nothing throws.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "design/DesignPlace.h"
#include "fuzz/FuzzCheck.h"

namespace {
bool Plain(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string LowerStem(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return stem;
}

void Check(std::string_view bytes) {
    (void)EarlierJournalWhole(bytes);
    const std::optional<TPlacementRecord> record = ParsePlacementRecord(bytes);
    if (!record)
        return;
    FuzzRequire(ParsePlacementRecord(EncodePlacementRecord(*record)) == record, "the record reads again as itself");
    if (record->version >= 5) {
        // What it is made of: plain names of the folder, no hidden file of a
        // placement, and the lock it names its own.
        using TKind = TPlacementRecord::TKind;
        FuzzRequire(record->steps.empty() && record->from.empty(), "a record of this build lists no steps");
        for (const std::string* name : {&record->design, &record->info, &record->newDesign})
            FuzzRequire(name->empty() || (Plain(*name) && !IsPlacementFile(*name)), "it names plain names only");
        FuzzRequire(!record->newInFence || record->kind == TKind::Save,
                    "only a save has new files in its hidden folder");
        FuzzRequire(!record->designStays || (record->newInFence && !record->info.empty()),
                    "a save that keeps its design brings its information file in its hidden folder");
        FuzzRequire(!record->keepsTail || record->designStays,
                    "only a save of an information file alone keeps the tail of the one it replaces");
        FuzzRequire(!record->infoNew || (record->designStays && !record->keepsTail),
                    "only a save of an information file alone is made where none is, keeping no tail");
        switch (record->kind) {
        case TKind::Save:
        case TKind::Delete:
            FuzzRequire(PlacementRecordNamesOwn(*record, LowerStem(record->design)), "a save or delete holds its name");
            FuzzRequire(record->info.empty() || LowerStem(record->info) == LowerStem(record->design),
                        "a save's information file is of its design's name");
            break;
        case TKind::Rename:
            FuzzRequire(PlacementRecordNamesOwn(*record, std::min(LowerStem(record->design), LowerStem(record->newDesign))),
                        "a rename lies in the lock of the first of its names");
            FuzzRequire(record->design != record->newDesign, "a rename renames");
            break;
        case TKind::Joined:
            FuzzRequire(Plain(record->primary) && record->primary.find('.') == std::string::npos &&
                            LowerStem(record->primary) == record->primary,
                        "a joined name's record names a lock");
            FuzzRequire(!PlacementRecordNamesOwn(*record, record->primary), "a lock holds no rename joined to itself");
            break;
        case TKind::Steps:
            FuzzRequire(false, "a record of this build says what it makes");
        }
        (void)PlacementRecordNamesOwn(*record, "rose");
        return;
    }
    FuzzRequire(!record->steps.empty(), "a record has steps");
    for (const TPlacementRecord::TStep& step : record->steps) {
        FuzzRequire(Plain(step.name), "a step names a plain name");
        FuzzRequire(record->version == 4 || step.mark == TFileMark{}, "only a record of this build marks its files");
        if (step.move)
            FuzzRequire(Plain(step.target) && !IsPlacementFile(step.target) &&
                            step.name == PlacementTemporaryName(step.target, record->token) && IsPlacementFile(step.name),
                        "a move takes a hidden file of its own token to a plain name");
        else
            FuzzRequire(!IsPlacementFile(step.name), "no hidden file of a placement is removed");
    }
    FuzzRequire(record->from.find('.') == std::string::npos && record->from.find('/') == std::string::npos,
                "a rename's old name is a plain name before its extension");
    (void)PlacementRecordNamesOwn(*record, "rose");
    if (!record->from.empty())
        (void)PlacementRecordNamesOwn(*record, record->from);
    // A record that names its own files names the old name of a rename only
    // with a new file that takes its own name.
    if (PlacementRecordNamesOwn(*record, "rose") && record->version == 4)
        for (const TPlacementRecord::TStep& step : record->steps)
            if (step.move)
                FuzzRequire(LowerStem(step.target) == "rose", "a record moves files only to names of its own");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes);
    // Closed by its length and checksum, so that the fuzzer reaches what a
    // whole record holds.
    Check(SealedPlacementRecord(bytes));
    return 0;
}
