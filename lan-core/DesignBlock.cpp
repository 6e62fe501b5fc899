#include "lan-core/DesignBlock.h"

#include <algorithm>
#include <string>

namespace library {

TBlockFrame DesignBlockFrame(std::uint16_t number, std::uint16_t count, const std::uint8_t* data,
                             std::size_t size) {
    TBlockFrame frame{};
    const std::uint8_t head[] = {0x55, 0x3C, 0x55, 'M', 0x09, 0x0C, 'P', 'P', 'S'};
    std::copy(std::begin(head), std::end(head), frame.begin());
    frame[9] = static_cast<std::uint8_t>(number);
    frame[10] = static_cast<std::uint8_t>(number >> 8);
    frame[11] = static_cast<std::uint8_t>(count);
    frame[12] = static_cast<std::uint8_t>(count >> 8);
    if (data)
        std::copy_n(data, std::min(size, kBlockDataSize), frame.begin() + kBlockDataOffset);
    frame[kBlockFrameSize - 2] = 0x0D;
    frame[kBlockFrameSize - 1] = 0x00;
    return frame;
}

TSendPlan PlanSend(const std::filesystem::path& design, std::uint64_t fileSize) {
    const std::string extension = design.extension().string();
    TSendPlan plan;
    for (const char* dst : {".dst", ".DST", ".dsb", ".DSB", ".dsz", ".DSZ"})
        if (extension == dst)
            plan.headerSkip = kDstHeaderSize;
    plan.dataSize = fileSize > plan.headerSkip ? fileSize - plan.headerSkip : 0;
    plan.blocks = (plan.dataSize + kBlockDataSize - 1) / kBlockDataSize;
    return plan;
}

} // namespace library
