#pragma once
// A large design as real fills make them, for the drawing and memory
// benchmarks: colour blocks that each fill the same 300 by 300 mm square with
// zigzag rows of 3 mm stitches, joined by jumps back to the square's corner.
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "design/NewQimraTape.h"
#include "design/StitchRecord.h"

namespace benchdesign {

inline constexpr int kSide = 3000; // 0.1 mm
inline constexpr int kStitch = 30; // 0.1 mm along a row
inline constexpr int kBlockRecords = 50000;

// Appends about records records: the opening colour change, the blocks, the end.
inline void FillLargeDesign(StitchList& list, int records) {
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    const int rowsPerBlock = kBlockRecords / (kSide / kStitch);
    const int rowStep = kSide / rowsPerBlock;
    int written = 1;
    int block = 0;
    while (written < records - 1) {
        if (block > 0) {
            list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, (37 + 16 * block) % 256));
            ++written;
        }
        int x = 0;
        int y = 0;
        for (int row = 0; row < rowsPerBlock && written < records - 1; ++row) {
            const int dir = row % 2 ? -1 : 1;
            for (int s = 0; s < kSide / kStitch && written < records - 1; ++s, ++written) {
                const int dy = s % 2 ? 2 : -2; // a slight zigzag along the row
                list.Emplace(StitchRecord::Move(dir * kStitch, dy));
                x += dir * kStitch;
                y += dy;
            }
            list.Emplace(StitchRecord::Move(0, -rowStep));
            y -= rowStep;
            ++written;
        }
        // Back to the corner in jump pieces.
        while ((x != 0 || y != 0) && written < records - 2) {
            const int dx = x > kMaxStitchMove ? -kMaxStitchMove : (x < -kMaxStitchMove ? kMaxStitchMove : -x);
            const int dy = y > kMaxStitchMove ? -kMaxStitchMove : (y < -kMaxStitchMove ? kMaxStitchMove : -y);
            list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
            list.Emplace(StitchRecord::Move(dx, dy));
            x += dx;
            y += dy;
            written += 2;
        }
        ++block;
    }
    list.Emplace(StitchRecord::Function(StitchFunction::End));
}

inline bool WriteLargeDesign(const std::filesystem::path& path, int records) {
    StitchList list;
    FillLargeDesign(list, records);
    return TNewQimraTape(list).WriteTape(1, path);
}

// Writes the design from a child process, so that none of its memory stays in this one.
inline bool WriteLargeDesignApart(const std::filesystem::path& path, int records) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(WriteLargeDesign(path, records) ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && status == 0;
}

} // namespace benchdesign
