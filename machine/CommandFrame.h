#pragma once
// Command frames from the PC to the machine:
//   6 zero bytes, "U<U", class letter, 16-bit little-endian length L,
//   then L bytes: command letters and fields, CR (0D) and a final zero byte.
// A frame is 12 + L bytes; numbers are little-endian; there is no checksum.
// Senders keep a fixed template of each frame and patch values at fixed
// offsets; the builders here make those templates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace CommandFrame {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kLeadingZeroCount = 6;
inline constexpr std::size_t kHeaderSize = 12; // zeros, "U<U", class, length
inline constexpr std::size_t kClassOffset = 9;
inline constexpr std::size_t kLengthOffset = 10;
inline constexpr std::size_t kCommandOffset = 12;
inline constexpr std::uint8_t kNoValue = 0xFF;
inline constexpr std::uint8_t kFieldSeparator = '/';
inline constexpr std::uint8_t kCarriageReturn = 0x0D;

// Class letters.
inline constexpr char kClassRead = 'R';
inline constexpr char kClassSetting = 'M';
inline constexpr char kClassOperation = 'O';
inline constexpr char kClassProduction = 'I';

inline constexpr std::size_t kRequestSize = 17; // a 3-byte command, CR and zero
inline constexpr std::size_t kFcFrameSize = 20;

// The frame of class `classLetter` carrying `body` (command letters and
// fields); CR, the final zero and the length are added here.
Bytes Build(char classLetter, const Bytes& body);

// A 17-byte request: three command bytes (a two-letter command passes
// kNoValue as its third).
std::array<std::uint8_t, kRequestSize> Request(char classLetter, std::uint8_t c1, std::uint8_t c2,
                                               std::uint8_t c3);

// The data-creation setting frame "FC" FF "/" letter value, 20 bytes, class 'M'.
std::array<std::uint8_t, kFcFrameSize> FcFrame(char letter, std::uint8_t value);

// The three fixed frames the main window sends itself.
// State request: class 'R', "RJ" FF.
inline constexpr std::array<std::uint8_t, kRequestSize> kStateRequest{
    0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'R', 0x05, 0x00, 'R', 'J', 0xFF, 0x0D, 0x00};
// Cap-mode request: class 'R', "RCR".
inline constexpr std::array<std::uint8_t, kRequestSize> kCapModeRequest{
    0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'R', 0x05, 0x00, 'R', 'C', 'R', 0x0D, 0x00};
// Remote start: class 'M', "FC" FF "/" "Z" 00.
inline constexpr std::array<std::uint8_t, kFcFrameSize> kRemoteStart{
    0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'M', 0x08, 0x00, 'F', 'C', 0xFF, '/', 'Z', 0x00, 0x0D, 0x00};

} // namespace CommandFrame

// The data-creation dialog's setting letters: "A" to "Y" without "K"; the
// remote-mode start sends the same frame with "Z" and 0 (CommandFrame::FcFrame).
inline constexpr bool IsCreateSettingLetter(char letter) {
    return letter >= 'A' && letter <= 'Y' && letter != 'K';
}

