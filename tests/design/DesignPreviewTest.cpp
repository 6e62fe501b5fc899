// The previews of designs that lie on the PC: read in place with the
// information file beside them, fitted into a box and walked into lines.
#include "design/DesignPreview.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "design/ThreadPalette.h"
#include "tests/design/DesignTestHelpers.h"
#include "tests/support/core/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

using namespace designtest;
using Bytes = std::vector<unsigned char>;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// A tape of two colour blocks: a stitch, a colour change with a stitch, and the end.
Bytes TwoBlockTape() {
    StitchList list;
    Fill(list, {Cc(1), Mv(10, 0), Cc(2), Mv(0, 10), End()});
    return TNewQimraTape(list).EncodeTape(kTapeCodingQimra);
}

// An information file whose first stops use the needles given.
Bytes InfoFile(std::initializer_list<int> needles) {
    Bytes bytes(kInfoHeaderSize, 0);
    std::size_t at = 1024;
    for (int needle : needles) {
        bytes[at] = static_cast<unsigned char>(needle);
        at += 2;
    }
    return bytes;
}

std::vector<int> StopColours(StitchList& list) {
    std::vector<int> colours;
    for (const StitchRecord& r : Records(list))
        if (r.Is(StitchFunction::ColorChange))
            colours.push_back(r.Argument());
    return colours;
}

struct Read {
    bool ok = false;
    std::vector<int> colours;
    std::vector<StitchRecord> records;
};
Read ReadInPlace(const fs::path& path, const DesignReadSettings& settings = {}) {
    StitchList list;
    DesignInfoHeader header;
    Read result;
    result.ok = preview::ReadDesignInPlace(path, settings, list, header);
    result.colours = StopColours(list);
    result.records = Records(list);
    return result;
}

} // namespace

TEST(DesignPreview, ReadsInPlaceWithTheInformationFileBesideTheDesign) {
    TempFolder dir;
    DesignReadSettings settings;
    settings.NeedleColors[2] = 53; // needle 3

    fs::create_directories(dir / "old.set");
    WriteFileBytes(dir / "old.set" / "rose.tap", TwoBlockTape());
    WriteFileBytes(dir / "old.set" / "rose.qm1", InfoFile({3}));
    const Read rose = ReadInPlace(dir / "old.set" / "rose.tap", settings);
    EXPECT_TRUE(rose.ok);
    ASSERT_FALSE(rose.records.empty());
    EXPECT_EQ(rose.records.front(), Cc(53)) << "the file of the design, not old.qm1";

    // Any case of the information file's name; the file beside a design on a CD-ROM too.
    WriteFileBytes(dir / "tulip.tap", TwoBlockTape());
    WriteFileBytes(dir / "TULIP.QM1", InfoFile({3, 1}));
    DesignReadSettings cd = settings;
    cd.Storage.DesignDrive = storage::DriveType::CdRom;
    cd.Temps.StartFolder = dir.Path();
    EXPECT_EQ(ReadInPlace(dir / "tulip.tap", cd).colours, (std::vector<int>{53, 21}));
    // The link program's reader of the same design looks for the CD copy instead.
    {
        StitchList list;
        DesignInfoHeader header;
        cd.ReadInfoFile = true;
        ASSERT_TRUE(TNewQimraTape(list, cd).ReadTape(kTapeCodingQimra, dir / "tulip.tap", header));
        EXPECT_EQ(StopColours(list), (std::vector<int>{1, 2}));
    }

    // No companion: the running stop numbers; an empty tape: one colour change.
    WriteFileBytes(dir / "plain.tap", TwoBlockTape());
    EXPECT_EQ(ReadInPlace(dir / "plain.tap").colours, (std::vector<int>{1, 2}));
    WriteFileBytes(dir / "empty.tap", {});
    const Read empty = ReadInPlace(dir / "empty.tap");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.records, (std::vector<StitchRecord>{Cc(1)}));

    // The extension in lower or upper case only; a missing file reads nothing.
    WriteFileBytes(dir / "mixed.Dst", Bytes(600, 0));
    EXPECT_FALSE(ReadInPlace(dir / "mixed.Dst").ok);
    EXPECT_TRUE(ReadInPlace(dir / "mixed.Dst").records.empty());
    EXPECT_FALSE(ReadInPlace(dir / "missing.tap").ok);
}

TEST(DesignPreview, TheDstFamilyTakesItsOwnDecoding) {
    TempFolder dir;
    // The same records as a .dsb body and as a .dsz body read as the family's readers read them.
    Bytes header(kDstHeaderSize, ' ');
    for (const char* name : {"a.DSB", "a.dsz", "a.dst"}) {
        SCOPED_TRACE(name);
        Bytes file = header;
        const Bytes body{0x85, 0x06, 0x07, 0x88, 0x09, 0x0A, 0x00, 0x00, 0xF3};
        file.insert(file.end(), body.begin(), body.end());
        WriteFileBytes(dir / name, file);
        StitchList expected;
        DesignInfoHeader h;
        DstFamily family;
        ASSERT_TRUE(DstFamilyOf(dir / name, family));
        TTajimaDST(expected).Read(family, dir / name, h);
        EXPECT_EQ(ReadInPlace(dir / name).records, Records(expected));
    }
}

// A Zsk tape's two records after a lead-in of zeros.
Bytes ZskAfterLeadIn(std::size_t zeros) {
    Bytes tape(zeros, 0);
    tape.push_back(0x81);
    tape.insert(tape.end(), {0x01, 0x02, 0x80, 0x03, 0x04, 0x80});
    return tape;
}

TEST(DesignPreview, TapeCodingIsToldFromTheFirstRecords) {
    TempFolder dir;
    struct Case {
        Bytes bytes;
        int coding;
    } cases[] = {
        {{0x05, 0x06, 0x80, 0x07, 0x08, 0x90}, kTapeCodingZsk},
        {{0x00, 0x00, 0x00, 0x80, 0x05, 0x06, 0x80, 0x07, 0x08, 0x90}, kTapeCodingZsk},
        {{0x81, 0x01, 0x02, 0x82, 0x03, 0x04}, kTapeCodingBrd},
        {{}, kTapeCodingQimra},
        {ZskAfterLeadIn(65000), kTapeCodingZsk},   // a lead-in longer than one read of the file
        {ZskAfterLeadIn(70000), kTapeCodingQimra}, // longer than is looked through
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir / "t.tap", c.bytes);
        EXPECT_EQ(DetectTapeCodingOfFile(dir / "t.tap"), c.coding) << c.bytes.size();
        // A tape read without a coding takes the same from the bytes it reads.
        StitchList told;
        StitchList read;
        DesignInfoHeader header;
        EXPECT_TRUE(TNewQimraTape(told).ReadTape(kTapeCodingAuto, dir / "t.tap", header));
        TNewQimraTape(read).ReadTape(c.coding, dir / "t.tap", header);
        EXPECT_EQ(Records(told), Records(read)) << c.bytes.size();
    }
}

TEST(DesignPreview, ZoomCentringAndLines) {
    struct Case {
        std::vector<StitchRecord> records;
        int box;
        int zoom;
    } cases[] = {
        {{Cc(1), Mv(30, 20), End()}, 64, 2},
        {{Cc(1), Mv(64, 10), End()}, 64, 1},
        {{Cc(1), Mv(100, 25), Mv(100, 25), End()}, 64, -4},
        {{Cc(1), End()}, 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.records));
        StitchList list;
        Fill(list, c.records);
        EXPECT_EQ(preview::LayOutPreview(list, c.box, c.box).zoom, c.zoom);
    }

    // 30 x 20 in 64 x 64: one line from (2, 52) to (62, 12) in the colour of palette entry 1.
    StitchList list;
    Fill(list, {Cc(1), Mv(0x1E, 0x14), End()});
    const auto strokes = preview::PreviewStrokes(list, preview::LayOutPreview(list, 64, 64));
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].color, 1);
    EXPECT_EQ(std::make_pair(strokes[0].from.x, strokes[0].from.y),
              std::make_pair(std::int64_t{2}, std::int64_t{52}));
    EXPECT_EQ(std::make_pair(strokes[0].to.x, strokes[0].to.y),
              std::make_pair(std::int64_t{62}, std::int64_t{12}));

    // A jump only moves; nothing is drawn after the end.
    StitchList jumps;
    Fill(jumps, {Cc(4), Mv(10, 0), Jump(), Mv(10, 0), Mv(0, 10), End(), Mv(5, 5)});
    FileOpenRules::PreviewPoint end;
    const auto drawn = preview::PreviewStrokes(jumps, preview::LayOutPreview(jumps, 64, 64), &end);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].from.x, drawn[0].to.x + 20); // the jump's length, not drawn
    EXPECT_EQ(end.x, drawn[1].to.x);
}

// A line drawn again in the colour it already has is not repeated: a design of
// ten thousand stitches back and forth gives its two lines. After a change to
// another colour the same line is drawn again, as the new colour may cover it.
TEST(DesignPreview, ALineRepeatedInItsColourIsDrawnOnce) {
    std::vector<StitchRecord> records{Cc(1)};
    for (int n = 0; n < 5000; ++n) {
        records.push_back(Mv(40, 10));
        records.push_back(Mv(-40, -10));
    }
    // Colour 2 over the same lines, a change to colour 2 again, back to colour 1.
    for (const StitchRecord r : {Cc(2), Mv(40, 10), Cc(2), Mv(-40, -10), Mv(40, 10), Cc(1), Mv(-40, -10)})
        records.push_back(r);
    records.push_back(End());
    StitchList list;
    Fill(list, records);
    FileOpenRules::PreviewPoint end;
    const auto strokes = preview::PreviewStrokes(list, preview::LayOutPreview(list, 64, 64), &end);

    std::vector<std::tuple<int, std::int64_t, std::int64_t>> drawn; // colour, start x, end x
    for (const preview::TPreviewStroke& s : strokes)
        drawn.emplace_back(s.color, s.from.x, s.to.x);
    const std::vector<std::tuple<int, std::int64_t, std::int64_t>> expected{
        {1, 12, 52}, {1, 52, 12}, {2, 12, 52}, {2, 52, 12}, {1, 52, 12}};
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(end.x, 12); // the walk itself goes on to the last stitch
}

// A read or walk that another thread no longer needs stops once its cancel is
// set: the read as failed with nothing kept, the walk with what it has.
TEST(DesignPreview, ACancelledReadOrWalkStops) {
    TempFolder dir;
    WriteFileBytes(dir / "rose.tap", TwoBlockTape());
    WriteFileBytes(dir / "rose.dst", Bytes(600, 0));
    std::atomic<bool> cancel{false};
    DesignReadSettings settings;
    settings.Cancel = &cancel;
    for (const char* name : {"rose.tap", "rose.dst"}) {
        SCOPED_TRACE(name);
        cancel = false;
        const Read whole = ReadInPlace(dir / name, settings);
        EXPECT_TRUE(whole.ok);
        EXPECT_FALSE(whole.records.empty());
        cancel = true;
        const Read stopped = ReadInPlace(dir / name, settings);
        EXPECT_FALSE(stopped.ok);
        EXPECT_TRUE(stopped.records.empty());
    }

    // A line back and forth in two colours by turns: every stitch is drawn.
    StitchList list;
    std::vector<StitchRecord> records;
    for (int n = 0; n < 20000; ++n) {
        records.push_back(Cc(1 + n % 2));
        records.push_back(Mv(n % 2 ? 30 : -30, 0));
    }
    records.push_back(End());
    Fill(list, records);
    const preview::TPreviewLayout layout = preview::LayOutPreview(list, 300, 300);
    cancel = false;
    const std::size_t whole = preview::PreviewStrokes(list, layout, nullptr, &cancel).size();
    cancel = true;
    const std::size_t stopped = preview::PreviewStrokes(list, layout, nullptr, &cancel).size();
    EXPECT_EQ(whole, 20000u);
    EXPECT_LT(stopped, 4096u);
}
