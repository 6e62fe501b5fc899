#pragma once
// The console's move commands and the two replies that finish them:
//   17-byte class 'O' frames (needle left/right, frame forward/back by 1 or 10,
//   stop, position return, return to origin, design top on/off),
//   "PL" FF (byte 10: the needle the machine stands on, signed) and
//   'O' "DT" (byte 8: 'Y' top on, 'N' top off).
#include "machine/CommandFrame.h"
#include "machine/ReplyFrame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ConsoleMoves {

enum class Move {
    NeedleRight,
    NeedleLeft,
    Forward01,
    Forward10,
    Back01,
    Back10,
    Stop,
    Origin,
    Position,
    TopOn,
    TopOff,
};

using MoveFrame = std::array<std::uint8_t, CommandFrame::kRequestSize>;

// The frame of one move command.
MoveFrame Frame(Move move);

// The running frame move as the stop reads it: "F01", "F10", "B01", "B10";
// "000" after a stop.
inline constexpr const char* kMoveStopped = "000";
std::string MoveCodeOf(Move move);

// "PL" FF: the machine's current needle.
std::int8_t ParseNeedleReply(const TReplyFrame& frame);

// 'O' "DT": true for 'Y', false for 'N', nothing for any other byte.
std::optional<bool> ParseDesignTop(const TReplyFrame& frame);

// The needle number after a needle move command: a move that is still
// pending is sent again without counting it twice; a number past the ends
// is held at the end and nothing is sent.
struct NeedleStep {
    int Number = 0;
    bool Send = false;
};
NeedleStep StepNeedle(int number, int needleCount, bool right, bool pending);

} // namespace ConsoleMoves
