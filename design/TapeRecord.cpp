/*
 * Converts 3-byte tape records to TapeMove and back for three codings, chosen by number: 2 is Brd,
 * 3 is Zsk, and any other number is coding 1. Coding 1 spreads X and Y as balanced-ternary digits
 * over bit pairs. The same kXDigits and kYDigits tables drive both the decoder TernarySum and the
 * encoder TernaryBits, so the two stay in step. Codings 2 and 3 keep magnitudes in whole bytes,
 * with sign and function bits in a control byte.
 */
#include "design/TapeRecord.h"

#include <cstdlib>

namespace {

// Coding 1 bit positions: {byte, bit for +, bit for -} per power of three.
struct TernaryDigit {
    int byte;
    int plusBit;
    int minusBit;
    // A power of three, 1 to 81, so five digits cover -121..121.
    int weight;
};
// Byte 2's bits 0, 1, 6 and 7 are in neither table, which leaves them for the record-end bits and
// the functions. Example: 01 01 03 gives X = 1 + 3 = 4 and Y = 0.
constexpr TernaryDigit kXDigits[] = {{0, 0, 1, 1}, {1, 0, 1, 3}, {0, 2, 3, 9}, {1, 2, 3, 27}, {2, 2, 3, 81}};
constexpr TernaryDigit kYDigits[] = {{0, 7, 6, 1}, {1, 7, 6, 3}, {0, 5, 4, 9}, {1, 5, 4, 27}, {2, 5, 4, 81}};

int TernarySum(const std::uint8_t* r, const TernaryDigit (&digits)[5]) {
    int sum = 0;
    for (const TernaryDigit& d : digits) {
        // When both bits of a digit are set, they cancel to 0.
        if (r[d.byte] & (1u << d.plusBit))
            sum += d.weight;
        if (r[d.byte] & (1u << d.minusBit))
            sum -= d.weight;
    }
    return sum;
}

void TernaryBits(int value, std::uint8_t* out, const TernaryDigit (&digits)[5]) {
    for (const TernaryDigit& d : digits) {
        // C++ % truncates toward zero, so the +3 folds negative remainders. For -2, the digit is 1
        // (plus 1), then -3/3 = -1 gives digit 2 (minus 3): -2 = 1 - 3.
        int digit = ((value % 3) + 3) % 3; // 0, 1, or 2 standing for -1
        if (digit == 1) {
            out[d.byte] |= static_cast<std::uint8_t>(1u << d.plusBit);
            // Moving value to a multiple of three makes the division below exact.
            value -= 1;
        } else if (digit == 2) {
            out[d.byte] |= static_cast<std::uint8_t>(1u << d.minusBit);
            value += 1;
        }
        value /= 3;
    }
}

constexpr std::uint8_t kQimraStitch = 0x03;
constexpr std::uint8_t kQimraJump = 0x83;
constexpr std::uint8_t kQimraColorChange = 0xC3;
constexpr std::uint8_t kQimraEnd = 0xF3;

constexpr std::uint8_t kControlBit = 0x80;

} // namespace

TapeMove DecodeQimraRecord(const std::uint8_t* r) {
    TapeMove move;
    move.X = TernarySum(r, kXDigits);
    move.Y = TernarySum(r, kYDigits);
    // Bit 7 of byte 2 is no digit. 0x80..0xBF is a jump, 0xC0..0xEF a colour change, and 0xF0 up
    // the end. 0xF3 sets both bits of Y's 81 digit, and they cancel.
    if (r[2] & kControlBit) {
        if (r[2] >= 0xF0)
            move.Function = TapeFunction::End;
        else if (r[2] >= 0xC0)
            move.Function = TapeFunction::ColorChange;
        else
            move.Function = TapeFunction::Jump;
    }
    return move;
}

TapeMove DecodeBrdRecord(const std::uint8_t* r) {
    const std::uint8_t c = r[0];
    TapeMove move;
    // The control byte's bit 6 negates Y and bit 5 negates X.
    move.Y = (c & 0x40) ? -static_cast<int>(r[1]) : r[1];
    move.X = (c & 0x20) ? -static_cast<int>(r[2]) : r[2];
    // Examples: 0x98 is the end, 0x88 a colour change, and 0x81 a jump. 0x90 fails the 0x09 test
    // and stays a plain move.
    if ((c & kControlBit) && (c & 0x09)) {
        if ((c & 0x18) == 0x18 && (c & 0x07) == 0)
            move.Function = TapeFunction::End;
        else if ((c & 0x08) && !(c & 0x10))
            move.Function = TapeFunction::ColorChange;
        else if (c & 0x01)
            move.Function = TapeFunction::Jump;
    }
    return move;
}

TapeMove DecodeZskRecord(const std::uint8_t* r) {
    const std::uint8_t c = r[2];
    TapeMove move;
    move.Y = (c & 0x20) ? -static_cast<int>(r[0]) : r[0];
    move.X = (c & 0x40) ? -static_cast<int>(r[1]) : r[1];
    const bool bit4 = (c & 0x10) != 0;
    // A control byte without bits 4, 1 and 0, such as 0x80, is a plain move.
    const bool possible = bit4 || (c & 0x02) || (c & 0x01);
    if (!possible)
        return move;
    // Tested before bit 7, so EndMark can be set on a record that has no function.
    if (r[0] == 0xE5 || r[1] == 0xE5)
        move.EndMark = true;
    if (!(c & kControlBit))
        return move;
    const int nibble = c & 0x0F;
    // Examples: 0x90 is the end, 0x81 a jump, and 0x82 a colour change. 0x83 and 0x91 give no
    // function.
    if (bit4 && nibble == 0)
        move.Function = TapeFunction::End;
    else if (!bit4 && nibble == 1)
        move.Function = TapeFunction::Jump;
    else if ((!bit4 && (nibble == 2 || nibble >= 4)) || (bit4 && nibble >= 2))
        move.Function = TapeFunction::ColorChange;
    return move;
}

TapeMove DecodeTapeRecord(int coding, const std::uint8_t* r) {
    switch (coding) {
    case 2:
        return DecodeBrdRecord(r);
    case 3:
        return DecodeZskRecord(r);
    default:
        return DecodeQimraRecord(r);
    }
}

void EncodeQimraRecord(TapeFunction function, int x, int y, std::uint8_t* out) {
    // TernaryBits only sets bits, so bytes 0 and 1 are cleared and byte 2 is given its function
    // bits first.
    out[0] = out[1] = 0;
    switch (function) {
    case TapeFunction::End:
        out[2] = kQimraEnd;
        break;
    case TapeFunction::ColorChange:
        out[2] = kQimraColorChange;
        break;
    case TapeFunction::Jump:
        out[2] = kQimraJump;
        break;
    case TapeFunction::None:
        out[2] = kQimraStitch;
        break;
    }
    TernaryBits(x, out, kXDigits);
    TernaryBits(y, out, kYDigits);
}

void EncodeBrdRecord(TapeFunction function, int x, int y, std::uint8_t* out) {
    std::uint8_t control = kControlBit;
    switch (function) {
    case TapeFunction::End:
        control |= 0x18;
        break;
    case TapeFunction::ColorChange:
        control |= 0x08;
        break;
    case TapeFunction::Jump:
        control |= 0x01;
        break;
    case TapeFunction::None:
        break;
    }
    if (x == 0 && y == 0)
        control |= 0x60;
    if (x < 0)
        control |= 0x20;
    if (y < 0)
        control |= 0x40;
    out[0] = control;
    out[1] = static_cast<std::uint8_t>(std::abs(y));
    out[2] = static_cast<std::uint8_t>(std::abs(x));
}

void EncodeZskRecord(TapeFunction function, int x, int y, std::uint8_t* out) {
    if (function == TapeFunction::ColorChange || function == TapeFunction::End) {
        out[0] = out[1] = 0;
        // Colour change and end drop the move entirely.
        out[2] = function == TapeFunction::End ? 0x90 : 0x82;
        return;
    }
    // Bit 7 is set even on a stitch; 0x80 decodes as a plain move.
    std::uint8_t control = function == TapeFunction::Jump ? 0x81 : 0x80;
    if (x < 0)
        control |= 0x40;
    if (y < 0)
        control |= 0x20;
    out[0] = static_cast<std::uint8_t>(std::abs(y));
    out[1] = static_cast<std::uint8_t>(std::abs(x));
    out[2] = control;
}

void EncodeTapeRecord(int coding, TapeFunction function, int x, int y, std::uint8_t* out) {
    switch (coding) {
    case 2:
        EncodeBrdRecord(function, x, y, out);
        break;
    case 3:
        EncodeZskRecord(function, x, y, out);
        break;
    default:
        // Any coding other than 2 or 3, 0 included, is written as coding 1.
        EncodeQimraRecord(function, x, y, out);
        break;
    }
}
