/*
 * Turns the blocks a machine pushes into stitch records and then into a preview stitch list.
 * TDesignPush::OnBlock is called with each received block in turn. It tracks the expected block
 * number and the announced total, and appends each accepted block's records to records_. Its
 * answer tells the caller whether to send AcknowledgeFrame, ignore the block or treat the design
 * as whole. PushedDesignStitches then converts a record vector, such as the one Records() returns,
 * into a StitchList.
 */
#include "machine/DesignPush.h"

namespace designpush {

namespace {
// A step byte as a signed 8-bit value.
int SignedStep(std::uint8_t byte) {
    // Two's complement: 0x7F stays 127, 0x80 becomes -128 and 0xFF becomes -1.
    return byte < 0x80 ? byte : byte - 0x100;
}
} // namespace

const std::vector<std::uint8_t>& AcknowledgeFrame() {
    // A function-local static, built once on the first call; every caller gets the same bytes.
    static const std::vector<std::uint8_t> frame{0x55, 0x3C, 0x55, 0x44, 0x0A, 0x00, 0x4D, 0x44,
                                                 0x52, 0x00, 0x00, 0x00, 0x00, 0x59, 0x0D, 0x00};
    return frame;
}

// records_ is left alone, so Records() still returns the finished design after the final block.
void TDesignPush::Reset() {
    receiving_ = false;
    total_ = 0;
    counter_ = 0;
    lastBlock_ = 0;
}

TBlockAnswer TDesignPush::OnBlock(const TReplyFrame& block, bool& started) {
    started = false;
    const int number = block.U16(kBlockNumberOffset);
    // A block 0 while receiving is a machine that began its push again.
    if (!receiving_ || number == 0) {
        // The total is read only from a starting block. A total of 0 or above kMaxBlocks ends any
        // push under way and drops its records.
        const int total = block.U16(kBlockTotalOffset);
        if (total == 0 || total > kMaxBlocks) {
            Reset();
            records_.clear();
            return TBlockAnswer::Ignored;
        }
        total_ = total;
        counter_ = 1;
        receiving_ = true;
        // -1 makes block 0 the next expected number, so the check below accepts the starting block
        // itself.
        lastBlock_ = -1;
        records_.clear();
        started = true;
    }
    // A repeat or a gap is dropped without touching the state, so the expected block is still
    // accepted when it comes.
    if (number != lastBlock_ + 1)
        return TBlockAnswer::Ignored;
    for (std::size_t i = 0; i < kRecordsPerBlock; ++i) {
        const std::size_t at = kFirstRecordOffset + i * kRecordSize;
        // Every block adds exactly kRecordsPerBlock records. Records after the design's end are
        // kept here and cut off later by PushedDesignStitches.
        records_.push_back({block.Byte(at), block.Byte(at + 1), block.Byte(at + 2), block.Byte(at + 3)});
    }
    ++lastBlock_;
    ++counter_;
    if (counter_ < total_)
        return TBlockAnswer::Acknowledge;
    Reset();
    return TBlockAnswer::Complete;
}

void PushedDesignStitches(const std::vector<TPushRecord>& records, StitchList& stitches) {
    stitches.Clear();
    // The list always opens with this colour change, even when there are no records.
    stitches.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 1));
    for (const TPushRecord& record : records) {
        const int x = SignedStep(record[2]);
        const int y = SignedStep(record[3]);
        if (x < -kMaxStitchMove || x > kMaxStitchMove || y < -kMaxStitchMove || y > kMaxStitchMove) {
            // A step beyond ±kMaxStitchMove is split into two moves that sum to it. Truncating
            // division puts the odd unit in the second move, e.g. -101 gives -50 then -51.
            stitches.Emplace(StitchRecord::Move(x / 2, y / 2));
            stitches.Emplace(StitchRecord::Move(x - x / 2, y - y / 2));
        } else {
            stitches.Emplace(StitchRecord::Move(x, y));
        }
        // The end test comes after the record's own move, so the marked record is still drawn.
        if ((record[0] & kEndFlags) == kEndFlags)
            break;
    }
    stitches.Emplace(StitchRecord::Function(StitchFunction::End));
    stitches.First();
}

} // namespace designpush
