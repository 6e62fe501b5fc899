#pragma once
// The 3072 bytes of sewing parameters that travel with every design: in
// memory the design's header, on disk its information file (byte for byte
// the same, numbers little-endian, lengths in 0.1 mm).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class TDataWrite;

inline constexpr std::size_t kInfoHeaderSize = 3072;
inline constexpr int kNeedleEntryCount = 250;
inline constexpr std::size_t kNeedleTableOffset = 1024;
inline constexpr std::size_t kDesignNameOffset = 240;
inline constexpr std::size_t kDesignNameLength = 8;
// A tape reader reads the header up to here; the rest keeps its defaults.
inline constexpr std::size_t kTapeInfoReadLimit = 1524;

// One colour stop: needle number (bits 0-5), borer (bit 6) and stop (bit 7)
// in byte 0; frame out (bit 0) plus the speed-change value 0, 10, 8, 6 or 2
// in byte 1.
struct NeedleEntry {
    std::uint8_t Byte0 = 0;
    std::uint8_t Byte1 = 0;

    static constexpr std::uint8_t kNeedleMask = 0x3F;
    static constexpr std::uint8_t kBorerBit = 0x40;
    static constexpr std::uint8_t kStopBit = 0x80;
    static constexpr std::uint8_t kFrameOutBit = 0x01;

    int Needle() const { return Byte0 & kNeedleMask; }
    bool Borer() const { return (Byte0 & kBorerBit) != 0; }
    bool Stop() const { return (Byte0 & kStopBit) != 0; }
    bool FrameOut() const { return (Byte1 & kFrameOutBit) != 0; }
    int Speed() const { return Byte1 & ~kFrameOutBit & 0xFF; }

    friend bool operator==(const NeedleEntry&, const NeedleEntry&) = default;
};

template <std::size_t N> using HeaderBytes = std::array<std::uint8_t, N>;

// Fields in layout order; the reserved ranges are kept so that a header read
// from a file is written back unchanged.
struct DesignInfoHeader {
    HeaderBytes<4> Magic{};           // 0: 55 AA 55 AA
    HeaderBytes<2> Reserved4{};       // 4
    HeaderBytes<14> Reserved6{};      // 6
    std::int16_t Word20 = 1;          // 20: number of colour stops, as the needle writers store it
    HeaderBytes<106> Reserved22{};    // 22
    std::uint16_t ScaleX = 100;       // 128: percent, 50-200
    std::uint16_t ScaleY = 100;       // 130
    std::int16_t Angle = 0;           // 132: degrees, -359..359
    std::int8_t Width = 0;            // 134: width change, -10..10
    std::uint8_t WidthHigh = 0;       // 135
    std::uint16_t Conversion = 0;     // 136: mirroring and turning, 0-7
    HeaderBytes<6> Reserved138{};     // 138
    std::int16_t OffsetX = 0;         // 144
    std::int16_t OffsetY = 0;         // 146
    HeaderBytes<4> Reserved148{};     // 148
    std::int16_t FrameOutX = 0;       // 152
    std::int16_t FrameOutY = 0;       // 154
    HeaderBytes<4> Reserved156{};     // 156
    std::int16_t Priority = 0;        // 160: repeat order, 0 X first, 1 Y first
    std::uint8_t PiecesX = 1;         // 162: 1-30
    std::uint8_t PiecesY = 1;         // 163: 1-30
    std::int16_t PiecesTotal = 1;     // 164: PiecesX * PiecesY
    std::int16_t SpaceX = 0;          // 166: -9999..9999
    std::int16_t SpaceY = 0;          // 168
    HeaderBytes<70> Reserved170{};    // 170
    std::array<char, 8> DesignName{}; // 240: blank padded, no terminator
    std::array<char, 3> TypeTag{};    // 248: "TAP"
    HeaderBytes<5> Reserved251{};     // 251
    HeaderBytes<768> Reserved256{};   // 256
    std::array<NeedleEntry, kNeedleEntryCount> NeedleTable{}; // 1024: stop k at 1024 + 2 (k - 1)
    HeaderBytes<1548> Reserved1524{};                         // 1524

    DesignInfoHeader();

    std::string DesignNameText() const { return std::string(DesignName.begin(), DesignName.end()); }
    // The needle entry of colour stop k (1..250); a stop beyond the table reads as empty.
    NeedleEntry Stop(int k) const;

    friend bool operator==(const DesignInfoHeader&, const DesignInfoHeader&) = default;
};

// Every field to its default, the design name eight blanks.
void SetInfoHeaderDefaults(DesignInfoHeader& header);

// Defaults, and the design name from the file name of designPath: its first
// (length - 4) characters, at most 8, over eight blanks (so a three-letter
// extension is dropped; a name of four characters or fewer leaves blanks).
void InitInfoHeader(DesignInfoHeader& header, const std::filesystem::path& designPath);

// The header's 3072 bytes in layout order.
HeaderBytes<kInfoHeaderSize> InfoHeaderBytes(const DesignInfoHeader& header);

// Takes the fields that lie wholly within the first min(size, limit) bytes;
// the others keep what the header held. Nothing is checked, not even the magic.
void ParseInfoHeader(const std::uint8_t* data, std::size_t size, DesignInfoHeader& header,
                     std::size_t limit = kInfoHeaderSize);

// Writes the header's 3072 bytes to an open writer; false on a failure.
bool WriteInfoHeader(TDataWrite& file, const DesignInfoHeader& header);

// Writes the whole information file at once (a temporary file renamed over
// the target); false when the file could not be written, and then an
// existing file is left as it was.
bool WriteInfoHeaderFile(const std::filesystem::path& path, const DesignInfoHeader& header);

// Rewrites the header over an information file the way a program that opens
// it without truncation would: the 3072 header bytes, then whatever an older,
// longer file held beyond them. Written as a whole (a temporary file renamed
// over the target); false when it could not be, and then the file is as it was.
bool RewriteInfoHeaderFile(const std::filesystem::path& path, const DesignInfoHeader& header);

// Reads at most limit bytes of an information file into the header field by
// field; false when the file does not open or cannot be read (the header is
// then unchanged).
bool ReadInfoHeaderFile(const std::filesystem::path& path, DesignInfoHeader& header,
                        std::size_t limit = kInfoHeaderSize);

// Resets the parameter fields to their defaults (magic, Word20, scale, angle,
// width, conversion, offsets, repeat, type tag, every needle entry), names the
// design after openedFileName up to its first "." (at most 8 characters, blank
// padded) and keeps the reserved ranges.
void SetDefaultInfoHeader(DesignInfoHeader& header, const std::string& openedFileName);

// SetDefaultInfoHeader, then writes the file. False when it could not be
// written.
bool WriteDefaultInfoFile(const std::filesystem::path& infoPath, DesignInfoHeader& header,
                          const std::string& openedFileName);
