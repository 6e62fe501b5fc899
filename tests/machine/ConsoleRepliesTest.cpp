// The console's reply parsers, on frames written from their layouts.
#include "machine/ConsoleReplies.h"

#include <gtest/gtest.h>
#include <random>

using Bytes = std::vector<std::uint8_t>;
using namespace ConsoleReplies;

namespace {
// A reply frame whose data (from offset 9) is `data`.
TReplyFrame Frame(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3, const Bytes& data) {
    // The class letter is always M here; only the three command bytes vary.
    return TReplyFrame(TReplyFrame::Make('M', c1, c2, c3, data));
}

// "PI" FF data: offsets minus 9.
Bytes InfoData(std::uint8_t number, const std::string& name, std::uint32_t stitches) {
    // Byte 0 is 1 for a design present (the tests use 0 for none). The number is at 1, the name
    // starts at 3, and the stitches are four little-endian bytes at 13 to 16.
    Bytes data(26, 0);
    data[0] = 1;
    data[1] = number;
    for (std::size_t i = 0; i < name.size(); ++i)
        data[3 + i] = static_cast<std::uint8_t>(name[i]);
    for (int i = 0; i < 4; ++i)
        data[13 + i] = static_cast<std::uint8_t>(stitches >> (8 * i));
    return data;
}

// "PPN" data: current number, then records (number, name, stitches).
struct Record {
    std::uint8_t number;
    std::string name;
    std::uint32_t stitches;
};
Bytes ListData(std::uint8_t current, const std::vector<Record>& records, bool endRecord) {
    Bytes data{current};
    for (const Record& r : records) {
        Bytes record(16, 0);
        record[0] = r.number;
        for (std::size_t i = 0; i < r.name.size() && i < 8; ++i)
            record[2 + i] = static_cast<std::uint8_t>(r.name[i]);
        record[12] = static_cast<std::uint8_t>(r.stitches);
        record[13] = static_cast<std::uint8_t>(r.stitches >> 8);
        record[14] = static_cast<std::uint8_t>(r.stitches >> 16);
        data.insert(data.end(), record.begin(), record.end());
    }
    // An end record is 16 zero bytes. Without it, the parser has to stop at the frame's end.
    if (endRecord)
        data.insert(data.end(), 16, 0);
    return data;
}
} // namespace

TEST(ConsoleReplies, MachineInformationFieldsAndText) {
    Bytes data = InfoData(7, "ABC", 1234);
    data[18] = 'Y'; // design top
    data[20] = 'Y'; // cap frame
    data[22] = 12;  // needle
    data[23] = 3;   // model
    data[24] = 'N'; // convert cap
    data[25] = 1;   // wide cap
    const MachineInfo info = ParseMachineInfo(Frame('P', 'I', 0xFF, data));
    EXPECT_TRUE(info.HasDesign);
    // The text is the number, two spaces, the name, one space and the stitch count.
    EXPECT_EQ(MachineInfoText(info), "7  ABC 1234");
    EXPECT_TRUE(info.DesignTop);
    EXPECT_TRUE(info.CapFrame);
    EXPECT_EQ(info.CapMode, kWideCap);
    EXPECT_EQ(info.Needle, 12);
    EXPECT_EQ(info.Model, 3);
    EXPECT_FALSE(info.ConvertCap);
    EXPECT_FALSE(info.HasRepeat);

    // The repeat and the position after the cap fields.
    data.resize(36, 0);
    // The total 258 is 0x0102 in two little-endian bytes. The position is four little-endian bytes
    // starting at 32.
    data[26] = 'R';
    data[27] = 0x02; // total 258
    data[28] = 0x01;
    data[29] = 5; // current 5
    for (int i = 0; i < 4; ++i)
        data[32 + i] = static_cast<std::uint8_t>(0x01020304u >> (8 * i));
    const MachineInfo repeated = ParseMachineInfo(Frame('P', 'I', 0xFF, data));
    EXPECT_TRUE(repeated.HasRepeat);
    EXPECT_EQ(repeated.RepeatTotal, 258);
    EXPECT_EQ(repeated.RepeatCurrent, 5);
    EXPECT_EQ(repeated.Position, 0x01020304u);
    // A program that shows eight characters of the name.
    EXPECT_EQ(DesignName(ParseMachineInfo(Frame('P', 'I', 0xFF, InfoData(1, "ABCDEFGHI", 0))), 8), "ABCDEFGH");
    // DesignName drops the zero padding and cuts at the length given.
    EXPECT_EQ(DesignName(repeated, 8), "ABC");

    // A full nine-character name; no design; a frame cut short reads zeros.
    EXPECT_EQ(MachineInfoText(ParseMachineInfo(Frame('P', 'I', 0xFF, InfoData(200, "ABCDEFGHI", 0)))),
              "200  ABCDEFGHI 0");
    Bytes none = InfoData(7, "ABC", 1234);
    none[0] = 0;
    EXPECT_FALSE(ParseMachineInfo(Frame('P', 'I', 0xFF, none)).HasDesign);
    // Only four data bytes: the number 5 and one name letter. Everything after them reads as zero,
    // so the stitches print 0 and the model is 0.
    const MachineInfo cut = ParseMachineInfo(Frame('P', 'I', 0xFF, {1, 5, 0, 'X'}));
    EXPECT_EQ(MachineInfoText(cut), "5  X 0");
    EXPECT_EQ(cut.Model, 0);
}

TEST(ConsoleReplies, SpeedAndStitchCounters) {
    // Speed is two little-endian bytes after a leading byte (0x0352 = 850). Stitches are four
    // bytes read signed, so F4 FF FF FF is -12.
    EXPECT_EQ(ParseSpeed(Frame('P', 'X', 0xFF, {0, 0x52, 0x03})), 850);
    EXPECT_EQ(ParseStitches(Frame('P', 'H', 0xFF, {0, 0xF4, 0xFF, 0xFF, 0xFF})), -12);
    // The combined reply carries the speed, then the stitches, as four bytes each: 0x012C = 300
    // and 0x2710 = 10000.
    const SpeedStitches both =
        ParseSpeedStitches(Frame('P', 'X', 'X', {0, 0x2C, 0x01, 0, 0, 0x10, 0x27, 0, 0}));
    EXPECT_EQ(both.Speed, 300);
    EXPECT_EQ(both.Stitches, 10000);
}

TEST(ConsoleReplies, CurrentDesignFromTheDesignList) {
    struct Case {
        const char* name;
        Bytes data;
        bool noDesign;
        bool found;
        std::string text;
    };
    // The text is the number padded to two digits, the name padded to eight, then the stitches. An
    // unlisted current number leaves only the padded number, and current 0 means no design and
    // empty text. The name literal is split after \xFF so that B is not read as a further hex
    // digit.
    const Case cases[] = {
        {"padded name", ListData(7, {{3, "ZZ", 5}, {7, "ABC", 1234}}, true), false, true,
         "07 ABC       1234"},
        {"three digits, full name", ListData(120, {{120, "ABCDEFGH", 70000}}, true), false, true,
         "120 ABCDEFGH  70000"},
        {"bytes from 0x80 become blanks",
         ListData(9,
                  {{9,
                    "A\x80\xFF"
                    "B",
                    1}},
                  true),
         false, true, "09 A  B      1"},
        {"no current design", ListData(0, {{7, "ABC", 1}}, true), true, false, ""},
        {"current design not listed", ListData(4, {{7, "ABC", 1}}, true), false, false, "04"},
        {"a record after the end is not read",
         [] {
             // Skipping the late list's first byte, its current number, leaves only its record
             // after the end record.
             Bytes d = ListData(7, {{3, "X", 1}}, true);
             Bytes late = ListData(0, {{7, "LATE", 9}}, false);
             d.insert(d.end(), late.begin() + 1, late.end());
             return d;
         }(),
         false, false, "07"},
        {"no end record: the walk stops at the frame's end", ListData(7, {{3, "X", 1}}, false), false, false,
         "07"},
        {"a record cut by the frame's end is not read",
         [] {
             // Dropping four bytes leaves the only record short of 16 bytes.
             Bytes d = ListData(7, {{7, "CUT", 5}}, false);
             d.erase(d.end() - 4, d.end());
             return d;
         }(),
         false, false, "07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurrentDesign current = ParseCurrentDesign(Frame('P', 'P', 'N', c.data));
        EXPECT_EQ(current.NoDesign, c.noDesign);
        EXPECT_EQ(current.Found, c.found);
        EXPECT_EQ(current.Text, c.text);
    }
}

TEST(ConsoleReplies, CapIndicatorsOfTheDataCreationReply) {
    // Byte 10 drives the cap indicator and byte 24 the wide one, where 2 reads as wide. Byte 23,
    // left at 0, keeps convert off.
    Bytes settings(25, 0);
    settings[10] = 1;
    settings[24] = 2;
    const CapIndicators caps = ParseCapIndicators(Frame('R', 'C', 'R', settings));
    EXPECT_TRUE(caps.Cap);
    EXPECT_FALSE(caps.Convert);
    EXPECT_TRUE(caps.Wide);
}

TEST(ConsoleReplies, ArbitraryFramesAreReadSafely) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(random() % 600);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(random());
        if (bytes.size() > 9 && round % 2)
            bytes[9] = 1 + random() % 20; // a current design the records may carry
        const TReplyFrame frame(bytes);
        // With the default length, the name never exceeds kDesignNameLength.
        EXPECT_LE(DesignName(ParseMachineInfo(frame)).size(), kDesignNameLength);
        EXPECT_LE(ParseCurrentDesign(frame).Text.size(), 22u);
    }
}
