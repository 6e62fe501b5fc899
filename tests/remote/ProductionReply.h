#pragma once
// A production reply ("%C" FF, class 'I') as the machine sends it: n heads with
// their production and thread-break counts, the still and the total minutes.
#include "machine/ReplyFrame.h"

#include <cstdint>
#include <utility>
#include <vector>

inline std::vector<std::uint8_t> ProductionReplyBytes(std::uint8_t n, const std::vector<std::pair<int, int>>& heads,
                                                      std::int32_t still, std::int32_t total) {
    std::vector<std::uint8_t> data(150 - 9, 0);
    data[0] = n;
    auto put = [&](std::size_t at, std::uint32_t v, int count) {
        for (int b = 0; b < count; ++b)
            data[at - 9 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
    };
    for (std::size_t i = 0; i < heads.size(); ++i) {
        put(74 + 2 * i, static_cast<std::uint32_t>(heads[i].first), 2);
        put(10 + 2 * i, static_cast<std::uint32_t>(heads[i].second), 2);
    }
    put(138, static_cast<std::uint32_t>(still), 4);
    put(146, static_cast<std::uint32_t>(total), 4);
    return TReplyFrame::Make('I', '%', 'C', 0xFF, data);
}
