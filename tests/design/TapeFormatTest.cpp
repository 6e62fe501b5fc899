#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/TapeCoding.h"
#include "tests/design/DesignTestHelpers.h"
#include "tests/support/core/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace designtest;
using Bytes = std::vector<unsigned char>;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

std::vector<StitchRecord> ReadTapeBytes(int coding, const Bytes& bytes,
                                        const DesignReadSettings& settings = {},
                                        DesignInfoHeader* header = nullptr) {
    TempFolder dir;
    WriteFileBytes(dir / "T.tap", bytes);
    StitchList list;
    DesignInfoHeader local;
    TNewQimraTape tape(list, settings);
    EXPECT_TRUE(tape.ReadTape(coding, dir / "T.tap", header ? *header : local));
    EXPECT_EQ(list.GetCurrent(), list.Head());
    // The file and the memory decoder agree.
    StitchList memory;
    TNewQimraTape(memory, {}).DecodeTape(coding, bytes.data(), bytes.size());
    if (!settings.ReadInfoFile) {
        EXPECT_EQ(Show(Records(memory)), Show(Records(list)));
    }
    return Records(list);
}

Bytes WriteTapeBytes(int coding, const std::vector<StitchRecord>& records) {
    StitchList list;
    Fill(list, records);
    return TNewQimraTape(list).EncodeTape(coding);
}

} // namespace

TEST(TapeFormat, CodingOneExamples) {
    EXPECT_EQ(ReadTapeBytes(1, {0, 0, 0x03, 0, 0, 0xF3}), (std::vector{Cc(1), Mv(0, 0), End()}));
    // A jump of +10 in X (9 + 1); blank records are passed over.
    EXPECT_EQ(ReadTapeBytes(1, {0, 0, 0, 0x05, 0, 0x83, 0, 0, 0xF3}),
              (std::vector{Cc(1), Jump(), Mv(10, 0), End()}));
    // A zero-move jump keeps its marker and a zero move; the read stops at the end.
    EXPECT_EQ(ReadTapeBytes(1, {0, 0, 0x83, 0, 0, 0xC3, 0, 0, 0xF3, 0x01, 0, 0x03}),
              (std::vector{Cc(1), Jump(), Mv(0, 0), Cc(2), End()}));
}

TEST(TapeFormat, CodingOneMovesEveryValue) {
    for (int x = -121; x <= 121; ++x) {
        int y = (x * 7) % 122;
        unsigned char r[3];
        EncodeQimraRecord(TapeFunction::None, x, y, r);
        TapeMove m = DecodeQimraRecord(r);
        ASSERT_EQ(m.X, x);
        ASSERT_EQ(m.Y, y);
        ASSERT_EQ(m.Function, TapeFunction::None);
        ASSERT_EQ(r[2] & 0x03, 0x03);
    }
}

TEST(TapeFormat, WriterExamples) {
    std::vector<StitchRecord> list{Cc(5), Mv(10, -20), Jump(), Mv(121, 0), Cc(7), End()};
    EXPECT_EQ(WriteTapeBytes(3, list), (Bytes{0x00, 0x00, 0x00, 0x00, 0x81, 0x14, 0x0A, 0xA0, 0x00, 0x79,
                                              0x81, 0x00, 0x00, 0x82, 0x00, 0x00, 0x90}));
    EXPECT_EQ(WriteTapeBytes(2, list), (Bytes{0xE1, 0x00, 0x00, 0xC0, 0x14, 0x0A, 0x81, 0x00, 0x79, 0xE8,
                                              0x00, 0x00, 0xF8, 0x00, 0x00}));
    // Zero moves in coding 2 carry both sign bits.
    EXPECT_EQ(WriteTapeBytes(2, {Cc(1), Mv(0, 0), Jump(), Mv(0, 0)}),
              (Bytes{0xE1, 0, 0, 0xE0, 0, 0, 0xE1, 0, 0}));
    EXPECT_EQ(WriteTapeBytes(1, {Cc(1), Mv(1, -1), Jump(), Mv(0, 0), Cc(2), End()}),
              (Bytes{0x41, 0x00, 0x03, 0x00, 0x00, 0x83, 0x00, 0x00, 0xC3, 0x00, 0x00, 0xF3}));
    // A jump marker at the very end, or before something that is not a move,
    // is written as a zero-move jump and the record after it is kept.
    EXPECT_EQ(WriteTapeBytes(2, {Cc(1), Jump(), Cc(2), Jump()}),
              (Bytes{0xE1, 0, 0, 0xE1, 0, 0, 0xE8, 0, 0, 0xE1, 0, 0}));
}

TEST(TapeFormat, LongMovesAreSplitAndKeepTheirFunction) {
    // Coding 2 stitch of +125: 62, jump marker, 63.
    EXPECT_EQ(ReadTapeBytes(2, {0xE1, 0, 0, 0x80, 0x00, 0x7D}),
              (std::vector{Cc(1), Mv(62, 0), Jump(), Mv(63, 0)}));
    // Magnitudes are unsigned: 255 goes in three pieces of 85; Y follows the same split.
    EXPECT_EQ(ReadTapeBytes(2, {0xE1, 0, 0, 0xA0, 0x03, 0xFF}),
              (std::vector{Cc(1), Mv(-85, 1), Jump(), Mv(-85, 1), Jump(), Mv(-85, 1)}));
    // A long jump stays a jump in every piece; a long colour change and a long end keep their record.
    EXPECT_EQ(ReadTapeBytes(2, {0xE1, 0, 0, 0x81, 0xC8, 0, 0x88, 0, 0x80, 0x98, 0, 0x7A}),
              (std::vector{Cc(1), Jump(), Mv(0, 100), Jump(), Mv(0, 100), Cc(2), Mv(64, 0), Jump(), Mv(64, 0),
                           End(), Mv(61, 0), Jump(), Mv(61, 0)}));
    // Coding 3: |Y| in byte 1, |X| in byte 2; Y negative with bit 5.
    EXPECT_EQ(ReadTapeBytes(3, {0, 0, 0, 0, 0x81, 0xF0, 0x02, 0xA0}),
              (std::vector{Cc(1), Mv(1, -120), Jump(), Mv(1, -120)}));
    // No stored move falls among the function codes.
    for (int magnitude = 0; magnitude <= 255; ++magnitude) {
        for (int coding : {2, 3}) {
            Bytes tape = coding == 2 ? Bytes{0xE1,
                                             0,
                                             0,
                                             0xA0,
                                             static_cast<unsigned char>(magnitude),
                                             static_cast<unsigned char>(magnitude)}
                                     : Bytes{0,
                                             0,
                                             0x81,
                                             static_cast<unsigned char>(magnitude),
                                             static_cast<unsigned char>(magnitude),
                                             0xE0};
            StitchList list;
            TNewQimraTape(list).DecodeTape(coding, tape.data(), tape.size());
            int sumX = 0;
            for (const StitchRecord& r : Records(list)) {
                ASSERT_FALSE(r.Byte0 >= 0x80 && r.Byte0 <= 0x86 && !r.Is(StitchFunction::ColorChange) &&
                             !r.Is(StitchFunction::JumpMarker));
                if (r.IsMove()) {
                    ASSERT_LE(std::abs(r.Y()), 121);
                    sumX += r.X();
                }
            }
            ASSERT_EQ(sumX, -magnitude) << coding;
        }
    }
}

TEST(TapeFormat, TrailingColourChangeBeforeTheEnd) {
    // Codings 2 and 3 drop it; coding 1 keeps it.
    EXPECT_EQ(ReadTapeBytes(2, {0xE1, 0, 0, 0x80, 1, 1, 0xE8, 0, 0, 0xF8, 0, 0}),
              (std::vector{Cc(1), Mv(1, 1), End()}));
    EXPECT_EQ(ReadTapeBytes(3, {0, 0, 0, 0, 0x81, 1, 1, 0x80, 0, 0, 0x82, 0, 0, 0x90}),
              (std::vector{Cc(1), Mv(1, 1), End()}));
    EXPECT_EQ(ReadTapeBytes(1, {1, 0, 3, 0, 0, 0xC3, 0, 0, 0xF3}),
              (std::vector{Cc(1), Mv(1, 0), Cc(2), End()}));
    // A colour change that carried a move is not lost to the end.
    EXPECT_EQ(ReadTapeBytes(2, {0xE1, 0, 0, 0x88, 0, 5, 0xF8, 0, 0}),
              (std::vector{Cc(1), Cc(2), Mv(5, 0), End()}));
}

TEST(TapeFormat, CodingThreeEndMark) {
    EXPECT_EQ(ReadTapeBytes(3, {0, 0, 0, 0, 0x81, 2, 3, 0x80, 0x05, 0xE5, 0x82, 1, 1, 0x80, 0, 0, 0x90}),
              (std::vector{Cc(1), Mv(3, 2), End()}));
    // Straight after a colour change the end mark replaces it.
    EXPECT_EQ(ReadTapeBytes(3, {0, 0, 0x81, 2, 3, 0x80, 0, 0, 0x82, 0xE5, 0, 0x82}),
              (std::vector{Cc(1), Mv(3, 2), End()}));
    // 0xE5 in a plain stitch is a move.
    EXPECT_EQ(ReadTapeBytes(3, {0, 0, 0x81, 0x79, 0xE5, 0x80}).size(), 4u);
}

TEST(TapeFormat, TruncatedRecordIsIgnored) {
    for (int coding : {1, 2, 3}) {
        Bytes tape = WriteTapeBytes(coding, {Cc(1), Mv(5, 5), Mv(-3, 7)});
        auto whole = ReadTapeBytes(coding, tape);
        for (int cut = 1; cut <= 2; ++cut) {
            Bytes shorter = tape;
            shorter.resize(tape.size() - static_cast<std::size_t>(cut));
            auto read = ReadTapeBytes(coding, shorter);
            EXPECT_EQ(read, (std::vector(whole.begin(), whole.end() - 1))) << coding << " " << cut;
        }
    }
}

TEST(TapeFormat, RoundTripEveryCoding) {
    std::vector<StitchRecord> design{
        Cc(1), Mv(10, 20), Mv(-121, 121), Jump(),     Mv(121, -121), Mv(0, 0),     Jump(),   Mv(0, 0),
        Cc(2), Mv(-5, -7), Jump(),        Mv(-30, 4), Cc(3),         Mv(100, -99), Mv(1, 1), End()};
    TempFolder dir;
    for (int coding : {1, 2, 3}) {
        StitchList list;
        Fill(list, design);
        list.First();
        list.Next();
        auto* cursor = list.GetCurrent();
        TNewQimraTape writer(list);
        ASSERT_TRUE(writer.WriteTape(coding, dir / "R.tap"));
        EXPECT_EQ(list.GetCurrent(), cursor);
        EXPECT_EQ(DetectTapeCoding(dir / "R.tap"), coding);

        StitchList back;
        DesignInfoHeader header;
        ASSERT_TRUE(TNewQimraTape(back).ReadTape(coding, dir / "R.tap", header));
        EXPECT_EQ(Show(Records(back)), Show(design)) << coding;
    }
}

TEST(TapeFormat, ColoursWithoutAndWithTheInformationFile) {
    TempFolder dir;
    Bytes tape{0xE1, 0, 0, 0x80, 1, 1, 0xE8, 0, 0, 0x80, 1, 1,
               0xE8, 0, 0, 0x80, 1, 1, 0xE8, 0, 0, 0x80, 1, 1};
    WriteFileBytes(dir / "C.tap", tape);
    Bytes info(3072, 0);
    info[1024] = 3;         // stop 1: needle 3
    info[1026] = 0;         // stop 2: no needle, takes the counter
    info[1028] = 0x80 | 20; // stop 3: needle 20, beyond the settings
    info[1030] = 0;         // stop 4: counter again
    info[128] = 77;
    info[2000] = 0x5A;
    WriteFileBytes(dir / "C.qm1", info);

    DesignReadSettings off;
    StitchList plain;
    DesignInfoHeader header;
    ASSERT_TRUE(TNewQimraTape(plain, off).ReadBrdTape(dir / "C.tap", header));
    std::vector<int> colors;
    for (const StitchRecord& r : Records(plain))
        if (r.Is(StitchFunction::ColorChange))
            colors.push_back(r.Argument());
    EXPECT_EQ(colors, (std::vector{1, 2, 3, 4}));
    EXPECT_EQ(header.ScaleX, 100);

    DesignReadSettings on;
    on.ReadInfoFile = true;
    on.NeedleColors[2] = 99;
    StitchList withInfo;
    ASSERT_TRUE(TNewQimraTape(withInfo, on).ReadBrdTape(dir / "C.tap", header));
    colors.clear();
    for (const StitchRecord& r : Records(withInfo))
        if (r.Is(StitchFunction::ColorChange))
            colors.push_back(r.Argument());
    EXPECT_EQ(colors, (std::vector{99, 1, 0, 2}));
    EXPECT_EQ(header.ScaleX, 77);
    EXPECT_EQ(header.Reserved1524[2000 - 1524], 0); // a tape reads no further than the needle table
}

TEST(TapeFormat, ManyColourStopsStayInsideTheTables) {
    TempFolder dir;
    Bytes tape;
    for (int i = 0; i < 300; ++i)
        tape.insert(tape.end(), {0x01, 0x00, 0xC3});
    WriteFileBytes(dir / "M.tap", tape);
    Bytes info(3072, 0x05); // needle 5 everywhere, also beyond stop 250
    WriteFileBytes(dir / "M.qm1", info);
    DesignReadSettings on;
    on.ReadInfoFile = true;
    StitchList list;
    DesignInfoHeader header;
    ASSERT_TRUE(TNewQimraTape(list, on).ReadQimraTape(dir / "M.tap", header));
    std::vector<int> colors;
    for (const StitchRecord& r : Records(list))
        if (r.Is(StitchFunction::ColorChange))
            colors.push_back(r.Argument());
    ASSERT_EQ(colors.size(), 301u);
    EXPECT_EQ(colors[0], on.NeedleColors[4]);
    EXPECT_EQ(colors[249], on.NeedleColors[4]); // stop 250
    EXPECT_EQ(colors[250], 1);                  // stop 251 has no entry: the counter
    EXPECT_EQ(colors[251], 2);

    // Without the file, stops beyond 255 have no palette entry and read as 0.
    StitchList plain;
    ASSERT_TRUE(TNewQimraTape(plain).ReadQimraTape(dir / "M.tap", header));
    colors.clear();
    for (const StitchRecord& r : Records(plain))
        if (r.Is(StitchFunction::ColorChange))
            colors.push_back(r.Argument());
    EXPECT_EQ(colors[254], 255);
    EXPECT_EQ(colors[255], 0);
}

TEST(TapeFormat, UnreadableFileAppendsNothing) {
    StitchList list;
    DesignInfoHeader header;
    EXPECT_FALSE(TNewQimraTape(list).ReadZskTape("/no/such/file.tap", header));
    EXPECT_TRUE(list.Empty());
}

TEST(TapeFormat, FailedWriteKeepsTheOldFile) {
    TempFolder dir;
    StitchList list;
    Fill(list, {Cc(1), Mv(1, 1), End()});
    EXPECT_FALSE(TNewQimraTape(list).WriteQimraTape(dir / "missing" / "x.tap"));
}

TEST(TapeCodingDetection, PicksEachCodingAndFallsBackToOne) {
    TempFolder dir;
    struct Case {
        Bytes bytes;
        int coding;
    } cases[] = {
        {{0x01, 0x00, 0x03, 0x00, 0x00, 0xF3}, 1},
        {{0xE1, 0x00, 0x00, 0xC0, 0x14, 0x0A}, 2},
        {{0x00, 0x00, 0x00, 0x00, 0x81, 0x14, 0x0A, 0xA0, 0x00, 0x00, 0x90}, 3},
        {{0x14, 0x0A, 0xA0, 0x00, 0x00, 0x90}, 3}, // without the lead-in
        {{0x03, 0x03, 0x03, 0x03, 0x03, 0x03}, 1}, // fits none
        {{0x01, 0x00, 0x03}, 1},                   // too short for any probe
        {{}, 1},
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir / "D.tap", c.bytes);
        EXPECT_EQ(DetectTapeCoding(dir / "D.tap"), c.coding) << Show({});
    }
    EXPECT_EQ(ProbeQimraCoding(dir / "none.tap"), 0);
    EXPECT_EQ(DetectTapeCoding(dir / "none.tap"), 1);

    // The Brd and Zsk probes read the ".tap" of the name's first dot, also in a dotted folder.
    fs::create_directory(dir / "my.designs");
    WriteFileBytes(dir / "my.designs/A.tap", {0xE1, 0x00, 0x00, 0xC0, 0x14, 0x0A});
    EXPECT_EQ(ProbeBrdCoding(dir / "my.designs/A.B.tap"), 2);
    EXPECT_EQ(DetectTapeCoding(dir / "my.designs/A.tap"), 2);
}
