/*
 * Turns console move choices into 17-byte class 'O' requests and reads the needle and design-top
 * replies. StepNeedle decides, before a needle move goes out, which needle number the console
 * shows and whether the frame is sent at all.
 */
#include "machine/ConsoleMoves.h"

namespace ConsoleMoves {
namespace {
constexpr std::size_t kNeedleOffset = 10;
constexpr std::size_t kTopOffset = 8;
constexpr std::uint8_t kSeparator = CommandFrame::kFieldSeparator;
} // namespace

MoveFrame Frame(Move move) {
    // Every move command starts with 'D'; a move that carries no amount keeps '/' as its third
    // byte, so needle right is 'D' '>' '/'.
    std::uint8_t c1 = 'D', c2 = 0, c3 = kSeparator;
    switch (move) {
    case Move::NeedleRight:
        c2 = '>';
        break;
    case Move::NeedleLeft:
        c2 = '<';
        break;
    case Move::Forward01:
        c2 = 'F';
        // The amount is a binary step count, 1 or 10, not an ASCII digit.
        c3 = 0x01;
        break;
    case Move::Forward10:
        c2 = 'F';
        c3 = 0x0A;
        break;
    case Move::Back01:
        c2 = 'B';
        c3 = 0x01;
        break;
    case Move::Back10:
        c2 = 'B';
        c3 = 0x0A;
        break;
    case Move::Stop:
        c2 = ';';
        break;
    case Move::Origin:
        c2 = 'O';
        break;
    case Move::Position:
        c2 = '"';
        break;
    case Move::TopOn:
        c2 = 'T';
        c3 = 'Y';
        break;
    case Move::TopOff:
        c2 = 'T';
        c3 = 'N';
        break;
    }
    return CommandFrame::Request(CommandFrame::kClassOperation, c1, c2, c3);
}

std::string MoveCodeOf(Move move) {
    switch (move) {
    case Move::Forward01:
        return "F01";
    case Move::Forward10:
        return "F10";
    case Move::Back01:
        return "B01";
    case Move::Back10:
        return "B10";
    default:
        return kMoveStopped;
    }
}

std::int8_t ParseNeedleReply(const TReplyFrame& frame) {
    // The byte is reinterpreted as signed, so 0xFF reads as -1.
    return static_cast<std::int8_t>(frame.Byte(kNeedleOffset));
}

std::optional<bool> ParseDesignTop(const TReplyFrame& frame) {
    const std::uint8_t flag = frame.Byte(kTopOffset);
    if (flag == 'Y')
        return true;
    if (flag == 'N')
        return false;
    return std::nullopt;
}

NeedleStep StepNeedle(int number, int needleCount, bool right, bool pending) {
    NeedleStep step{number, false};
    // A pending move was already counted when it was first sent, so it is resent without changing
    // the number.
    if (!pending)
        step.Number += right ? 1 : -1;
    // With 6 needles, number 6 moving right becomes 7, is held at 6 and Send stays false; number 3
    // moving right becomes 4 and is sent.
    if (right && step.Number > needleCount)
        step.Number = needleCount;
    else if (!right && step.Number < 1)
        step.Number = 1;
    else
        step.Send = true;
    return step;
}

} // namespace ConsoleMoves
