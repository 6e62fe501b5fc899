#pragma once
// The 3-byte records of the tape codings: 1 (the DST stitch coding),
// 2 (Brd: control, |Y|, |X|) and 3 (Zsk: |Y|, |X|, control).
#include <cstdint>

enum class TapeFunction { None, End, ColorChange, Jump };

struct TapeMove {
    TapeFunction Function = TapeFunction::None;
    int X = 0; // 0.1 mm, to the right
    int Y = 0; // 0.1 mm, upwards
    // Coding 3: a function record holding 0xE5 in byte 1 or 2 ends a tape at once.
    bool EndMark = false;

    bool ZeroMove() const { return X == 0 && Y == 0; }
};

using TapeBytes = std::uint8_t[3];

// Coding 1: byte 3 with bit 7 is a function (0xF0 or more end, 0xC0 or more
// colour change, else jump); the moves are balanced-ternary sums, -121..121.
TapeMove DecodeQimraRecord(const std::uint8_t* r);
// Coding 2: magnitudes 0..255.
TapeMove DecodeBrdRecord(const std::uint8_t* r);
// Coding 3: magnitudes 0..255; EndMark is set for a possible function record
// holding 0xE5 in byte 1 or 2.
TapeMove DecodeZskRecord(const std::uint8_t* r);
TapeMove DecodeTapeRecord(int coding, const std::uint8_t* r);

// Encodes one record; |x| and |y| must be at most 121. A colour change and
// the end are written as the coding writes them (coding 3: 00 00 82 and
// 00 00 90 whatever the move).
void EncodeQimraRecord(TapeFunction function, int x, int y, std::uint8_t* out);
void EncodeBrdRecord(TapeFunction function, int x, int y, std::uint8_t* out);
void EncodeZskRecord(TapeFunction function, int x, int y, std::uint8_t* out);
void EncodeTapeRecord(int coding, TapeFunction function, int x, int y, std::uint8_t* out);
