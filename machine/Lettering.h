#pragma once
// The lettering frame "LS": a short text the machine embroiders in one of its
// letter styles and sizes within a width limit, and the rules for the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lettering {

inline constexpr std::size_t kMaxLetters = 15;
inline constexpr int kMaxAreaLimit = 290; // mm
inline constexpr int kDefaultAreaLimit = 180;
inline constexpr std::size_t kFrameBufferSize = 44; // the buffer the frame is built in

// Letter width in mm by style (0 to 2) and size (0 Large, 1 Middle, 2 Small);
// 0 for an index outside the table.
int LetterWidth(int style, int size);
// count letters of the style and size fit within limit mm.
bool LetterFitsArea(std::size_t count, int style, int size, int limit);

// Letters, digits, space and - , . ' / ? ! & < > ( ) _; nothing above 0x7F.
bool IsLetterAllowed(unsigned char c);
// Takes characters off the end until none outside the set is left.
std::string FilterLetters(std::string text);

// The n + 29 bytes of the "LS" frame for 1 to 15 letters of the allowed set;
// empty for none, more than 15 or a byte outside the set. padTo44 gives the whole 44-byte buffer, zero after the frame.
std::vector<std::uint8_t> LetteringFrame(const std::string& text, int style, int size, int areaLimit,
                                         bool padTo44 = false);

} // namespace lettering
