#pragma once
// A design a machine pushes to the PC on its own: blocks of 1020 four-byte
// stitch records ("MDS"), numbered from 0, the first naming how many blocks
// come; the PC acknowledges every block but the last ("MDR"). The received
// records become a stitch list for the design's preview.
#include "design/StitchRecord.h"
#include "machine/ReplyFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace designpush {

inline constexpr std::size_t kBlockNumberOffset = 9;
inline constexpr std::size_t kBlockTotalOffset = 11;
inline constexpr std::size_t kFirstRecordOffset = 13;
inline constexpr std::size_t kRecordSize = 4;
inline constexpr std::size_t kRecordsPerBlock = 1020;
// More blocks than a machine's design memory holds: no push.
inline constexpr int kMaxBlocks = 4096;
// The flag bits of a record that mark the design's last record.
inline constexpr std::uint8_t kEndFlags = 0x0F;

using TPushRecord = std::array<std::uint8_t, kRecordSize>;

// The 16 bytes of the acknowledgement, sent as they are.
const std::vector<std::uint8_t>& AcknowledgeFrame();

enum class TBlockAnswer {
    Ignored,     // not the expected block (or an empty push): nothing to send
    Acknowledge, // accepted; the machine waits for the acknowledgement
    Complete,    // the last block: the design is whole, nothing is sent
};

// The push state of one machine.
class TDesignPush {
public:
    // Takes one block. started is set when the block began a push.
    TBlockAnswer OnBlock(const TReplyFrame& block, bool& started);
    bool Receiving() const { return receiving_; }
    const std::vector<TPushRecord>& Records() const { return records_; }

private:
    void Reset();

    bool receiving_ = false;
    int total_ = 0;
    int counter_ = 0;
    int lastBlock_ = 0;
    std::vector<TPushRecord> records_;
};

// The received records up to and including the first one that marks the end,
// as the (emptied) stitch list: a colour change of palette colour 1, the steps as moves
// (a step beyond a stitch record's range in two halves), the end.
void PushedDesignStitches(const std::vector<TPushRecord>& records, StitchList& stitches);

} // namespace designpush
