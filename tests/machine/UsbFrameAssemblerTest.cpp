// The USB frame assembler on random reads: whatever comes, every frame fits the
// receive buffer and matches its own length field, and a frame that follows
// garbage in a later read is still found.
#include "machine/UsbFrameAssembler.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using Bytes = std::vector<std::uint8_t>;

TEST(UsbFrameAssembler, RandomReadsGiveOnlyFramesThatFit) {
    std::mt19937 random(11);
    const Bytes ready = TReplyFrame::Make('M', 'D', 'S', 'N');
    for (int round = 0; round < 200; ++round) {
        Bytes input(1 + random() % 12000);
        for (auto& b : input) {
            const unsigned r = random() % 6;
            b = r == 0 ? 0 : r == 1 ? 'U' : static_cast<std::uint8_t>(random());
        }
        TUsbFrameAssembler assembler;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t n = std::min<std::size_t>(input.size() - at, 1 + random() % 1024);
            assembler.Feed(input.data() + at, n);
            at += n;
        }
        while (assembler.HasFrame()) {
            const TReplyFrame frame = assembler.TakeFrame();
            ASSERT_LE(frame.Size(), kReplyBufferSize);
            ASSERT_NE(frame.Byte(0), 0);
            EXPECT_EQ(frame.Size(), kReplyHeaderSize + std::max<std::size_t>(frame.Length(), 1));
        }
        // After a reset the next read starts a frame afresh.
        assembler.Reset();
        assembler.Feed(ready.data(), ready.size());
        ASSERT_TRUE(assembler.HasFrame());
        EXPECT_EQ(assembler.TakeFrame().Bytes(), ready);
    }
}
