// The machine's design push: which blocks are taken, which acknowledged.
#include "machine/DesignPush.h"
#include "tests/design/DesignTestHelpers.h"

#include <gtest/gtest.h>

namespace {

using namespace designpush;

// A push block: its number, the push's total and its first records (dx, dy, flags).
struct Step {
    // Block keeps only the low byte of dx and dy, so -128 and 127 go out as 0x80 and 0x7F.
    int dx = 0;
    int dy = 0;
    std::uint8_t flags = 0;
};
// Builds a 4096-byte frame: Make's 9 bytes plus 4087 data bytes. The number and total sit
// little-endian in data[0..3]. Each step then takes 4 bytes: flags, a zero byte, dx and dy. The
// 4083 bytes after the block header hold 1020 whole records, which is the per-block record count
// the tests expect.
TReplyFrame Block(int number, int total, const std::vector<Step>& steps = {}) {
    std::vector<std::uint8_t> data(4096 - 9, 0);
    data[0] = static_cast<std::uint8_t>(number);
    data[1] = static_cast<std::uint8_t>(number >> 8);
    data[2] = static_cast<std::uint8_t>(total);
    data[3] = static_cast<std::uint8_t>(total >> 8);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        data[4 + 4 * i] = steps[i].flags;
        data[6 + 4 * i] = static_cast<std::uint8_t>(steps[i].dx);
        data[7 + 4 * i] = static_cast<std::uint8_t>(steps[i].dy);
    }
    return TReplyFrame(TReplyFrame::Make('M', 'M', 'D', 'S', data));
}

// In the table, total 2 completes on block 0, and total 3 acknowledges block 0 and completes on
// block 1 with 2040 records. A total of 0 or above 4096 is ignored. An out-of-order block is
// ignored while the push keeps receiving, and a new block 0 throws away the records of the push it
// interrupts.
TEST(DesignPush, BlocksInOrderAreTakenAndAllButTheLastAcknowledged) {
    using A = TBlockAnswer;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> blocks; // number, total
        std::vector<A> answers;
        bool receiving;
        std::size_t records;
    } cases[] = {
        {"total 2", {{0, 2}}, {A::Complete}, false, 1020},
        {"total 3", {{0, 3}, {1, 3}}, {A::Acknowledge, A::Complete}, false, 2040},
        {"total 0", {{0, 0}}, {A::Ignored}, false, 0},
        {"total over 4096", {{0, 4097}}, {A::Ignored}, false, 0},
        {"out of order", {{0, 5}, {5, 5}, {1, 5}}, {A::Acknowledge, A::Ignored, A::Acknowledge}, true, 2040},
        {"block 0 again restarts",
         {{0, 5}, {1, 5}, {0, 3}, {1, 3}},
         {A::Acknowledge, A::Acknowledge, A::Acknowledge, A::Complete},
         false,
         2040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh push, so no records or receiving state carry from one case to the
        // next.
        TDesignPush push;
        std::vector<A> answers;
        for (auto [number, total] : c.blocks) {
            // started is an out-parameter that this test leaves unchecked.
            bool started = false;
            answers.push_back(push.OnBlock(Block(number, total), started));
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(push.Receiving(), c.receiving);
        EXPECT_EQ(push.Records().size(), c.records);
    }
    // The acknowledgement is checked as a fixed 16-byte frame.
    EXPECT_EQ(AcknowledgeFrame(),
              (std::vector<std::uint8_t>{0x55, 0x3C, 0x55, 0x44, 0x0A, 0x00, 0x4D, 0x44, 0x52, 0x00, 0x00,
                                         0x00, 0x00, 0x59, 0x0D, 0x00}));
}

TEST(DesignPush, TheReceivedDesignEndsAtItsEndRecord) {
    TDesignPush push;
    bool started = false;
    // One block of total 1 completes at once and sets started.
    ASSERT_EQ(push.OnBlock(Block(0, 1, {{10, 20}, {-128, 127}, {5, 5, 0x1F}, {50, 50}}), started),
              TBlockAnswer::Complete);
    EXPECT_TRUE(started);
    EXPECT_EQ(push.Records().size(), 1020u); // the whole block is kept
    StitchList stitches;
    // The conversion stops at the record flagged 0x1F. The expected list begins with Cc(1), splits
    // (-128, 127) into Mv(-64, 63) and Mv(-64, 64), and gives Mv(5, 5) then End. The (50, 50)
    // record and the zero padding never appear.
    PushedDesignStitches(push.Records(), stitches);
    using namespace designtest;
    EXPECT_EQ(Records(stitches),
              (std::vector<StitchRecord>{Cc(1), Mv(10, 20), Mv(-64, 63), Mv(-64, 64), Mv(5, 5), End()}));
}

} // namespace
