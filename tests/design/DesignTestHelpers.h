/*
 * Test helpers that build stitch records in short form, copy a list's records into a vector and
 * back, and print records as text, so whole sequences can be compared and shown when a check
 * fails.
 */
#pragma once
// Shorthand for stitch lists in the design tests.
#include "design/StitchRecord.h"

#include <string>
#include <vector>

namespace designtest {

inline StitchRecord Cc(int color) { return StitchRecord::Function(StitchFunction::ColorChange, color); }
inline StitchRecord End() { return StitchRecord::Function(StitchFunction::End); }
inline StitchRecord Jump() { return StitchRecord::Function(StitchFunction::JumpMarker); }
inline StitchRecord Mv(int x, int y) { return StitchRecord::Move(x, y); }

// Walks the list from its head and then restores the saved cursor, so taking a snapshot leaves the
// cursor where the caller had it.
inline std::vector<StitchRecord> Records(StitchList& list) {
    std::vector<StitchRecord> out;
    auto* saved = list.GetCurrent();
    list.First();
    for (StitchRecord* r = list.CurrentData(); r; r = list.Next())
        out.push_back(*r);
    list.SetCurrent(saved);
    return out;
}

inline void Fill(StitchList& list, const std::vector<StitchRecord>& records) {
    for (const StitchRecord& r : records)
        list.Emplace(r);
}

// Moves print as (x,y) and other records as [Byte0:Byte1], so a mismatch shows which record
// differs and how.
inline std::string Show(const std::vector<StitchRecord>& records) {
    std::string out;
    for (const StitchRecord& r : records) {
        if (r.IsMove())
            out += "(" + std::to_string(r.X()) + "," + std::to_string(r.Y()) + ")";
        else
            out += "[" + std::to_string(r.Byte0) + ":" + std::to_string(r.Byte1) + "]";
    }
    return out;
}

} // namespace designtest

// Lets gtest print records readably.
inline void PrintTo(const StitchRecord& r, std::ostream* os) { *os << designtest::Show({r}); }
