/*
 * Builds and reads the frames of the direct frame move. ParseReply takes the starting stitch and
 * colour-change numbers from a reply, and EditNumber turns an edit's text into a number. MoveFrame
 * packs the chosen method's number into a setting-class frame of fixed size.
 */
#include "machine/DirectMove.h"

#include "machine/CommandFrame.h"

#include <algorithm>
#include <charconv>

namespace DirectMove {
namespace {
constexpr std::size_t kReplyStitch = 10;
constexpr std::size_t kReplyChange = 15;

// Little-endian: 0x01020304 with count 4 appends 04 03 02 01; a count of 2 keeps only the low two
// bytes.
void PutLe(CommandFrame::Bytes& out, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
} // namespace

Values ParseReply(const TReplyFrame& frame) {
    // The stitch field is read unsigned and reinterpreted, so 0xFFFFFFFF becomes -1.
    return {static_cast<std::int32_t>(frame.U32(kReplyStitch)), frame.U16(kReplyChange)};
}

Frame MoveFrame(Method method, std::int32_t stitch, std::int32_t change) {
    const bool byStitch = method == Method::ByStitch;
    constexpr std::uint8_t sep = CommandFrame::kFieldSeparator;
    CommandFrame::Bytes body{'F', 'D', CommandFrame::kNoValue, sep};
    // The field the chosen method does not use is sent as 1.
    PutLe(body, byStitch ? static_cast<std::uint32_t>(stitch) : 1u, 4);
    body.push_back(sep);
    // For example, ByChange with change 70000 sends 0x1170.
    PutLe(body, byStitch ? 1u : static_cast<std::uint32_t>(change), 2);
    body.push_back(sep);
    PutLe(body, 1u, 2);
    const CommandFrame::Bytes built = CommandFrame::Build(CommandFrame::kClassSetting, body);
    Frame frame{};
    // A longer build is cut to 28 bytes; a shorter one leaves zeros after it.
    std::copy_n(built.begin(), std::min(built.size(), frame.size()), frame.begin());
    return frame;
}

std::optional<std::int32_t> EditNumber(const std::string& text) {
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digits)
        return std::nullopt;
    // For example, "12a" fails here, while "-007" passes and parses as -7.
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the range, such as "2147483648", give result_out_of_range.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace DirectMove
