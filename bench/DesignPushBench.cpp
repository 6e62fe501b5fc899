// A design a machine pushes, on the PC's side: the blocks' bytes through the
// network reply assembler, each block taken by the push; apart from it, the
// received design made into the stitch list and preview lines of its window;
// and the whole push, from the first block's bytes to the window's painted
// preview. Run at pushes of 1024, 2048 and 4096 blocks (the largest a machine
// may send): the time per block stays the same, and the largest push costs
// well under a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "design/DesignPreview.h"
#include "machine/DesignPush.h"
#include "machine/ReplyFrame.h"
#include "widgets/PreviewPainting.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The blocks of a push as they come over the line, one after the other: a
// total of `blocks` + 1 (the machine's count), steps that wander within
// the hoop, the last record marked as the end.
Bytes PushStream(int blocks) {
    Bytes stream;
    for (int n = 0; n < blocks; ++n) {
        Bytes data(4 + designpush::kRecordsPerBlock * designpush::kRecordSize, 0);
        data[0] = static_cast<std::uint8_t>(n);
        data[1] = static_cast<std::uint8_t>(n >> 8);
        data[2] = static_cast<std::uint8_t>(blocks + 1);
        data[3] = static_cast<std::uint8_t>((blocks + 1) >> 8);
        for (std::size_t r = 0; r < designpush::kRecordsPerBlock; ++r) {
            const std::size_t at = 4 + r * designpush::kRecordSize;
            data[at + 2] = static_cast<std::uint8_t>(static_cast<int>((r + n) % 41) - 20);
            data[at + 3] = static_cast<std::uint8_t>(static_cast<int>((r * 7 + n) % 41) - 20);
        }
        if (n + 1 == blocks)
            data[4 + (designpush::kRecordsPerBlock - 1) * designpush::kRecordSize] = designpush::kEndFlags;
        const Bytes frame = TReplyFrame::Make('M', 'M', 'D', 'S', data);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// The blocks through the assembler, a share of the line at a time as the
// server reads it, each taken by the push; true when the push completed.
bool ReceivePush(const Bytes& stream, designpush::TDesignPush& push) {
    constexpr std::size_t kReadShare = 64 * 1024;
    TReplyAssembler assembler(kLanReplyLimits);
    bool complete = false;
    for (std::size_t at = 0; at < stream.size(); at += kReadShare) {
        assembler.Feed(stream.data() + at, std::min(kReadShare, stream.size() - at), 0);
        while (assembler.HasFrame()) {
            bool started = false;
            complete = push.OnBlock(assembler.TakeFrame(), started) == designpush::TBlockAnswer::Complete;
        }
    }
    return complete;
}

void Count(benchmark::State& state, int blocks) {
    state.counters["blocks"] = blocks;
    state.counters["per_block"] = benchmark::Counter(
        static_cast<double>(blocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(blocks);
}

// The push as the machine's connection and window take it; painted: the
// received design then drawn into the window's 64 x 64 preview as well.
void ReceiveBlocks(benchmark::State& state, bool painted) {
    const int blocks = static_cast<int>(state.range(0));
    const Bytes stream = PushStream(blocks);
    for (auto _ : state) {
        designpush::TDesignPush push;
        if (!ReceivePush(stream, push)) {
            state.SkipWithError("the push did not complete");
            break;
        }
        benchmark::DoNotOptimize(push.Records().data());
        if (painted) {
            StitchList stitches;
            designpush::PushedDesignStitches(push.Records(), stitches);
            const preview::TPreviewLayout layout = preview::LayOutPreview(stitches, 64, 64);
            const QImage picture = PreviewImage(64, 64, preview::PreviewStrokes(stitches, layout));
            benchmark::DoNotOptimize(picture.constBits());
        }
    }
    Count(state, blocks);
}

void BM_DesignPushReceive(benchmark::State& state) {
    ReceiveBlocks(state, false);
}

// The received design made into its stitch list and the preview's lines.
void BM_DesignPushPreview(benchmark::State& state) {
    const int blocks = static_cast<int>(state.range(0));
    designpush::TDesignPush push;
    if (!ReceivePush(PushStream(blocks), push)) {
        state.SkipWithError("the push did not complete");
        return;
    }
    for (auto _ : state) {
        StitchList stitches;
        designpush::PushedDesignStitches(push.Records(), stitches);
        const preview::TPreviewLayout layout = preview::LayOutPreview(stitches, 64, 64);
        benchmark::DoNotOptimize(preview::PreviewStrokes(stitches, layout));
    }
    Count(state, blocks);
}

// The whole push, from the first block's bytes to the painted preview.
void BM_DesignPushWhole(benchmark::State& state) {
    ReceiveBlocks(state, true);
}

// Block counts of pushes that name 1024, 2048 and 4096 (the largest).
BENCHMARK(BM_DesignPushReceive)->Arg(1023)->Arg(2047)->Arg(4095)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DesignPushPreview)->Arg(1023)->Arg(2047)->Arg(4095)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DesignPushWhole)->Arg(1023)->Arg(2047)->Arg(4095)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
