// The frame check's geometry without widgets: the rows the lists reach, hoop,
// cap and user outlines, the design drawing with its parameters, centring,
// the move frame and the user frame file.
#include "machine-setup/FrameGeometry.h"
#include "machine-setup/UserFrameFile.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Records what the drawing does.
struct RecordingPen : FrameDesignPen {
    // MoveTo and LineTo points are kept in call order, so a test can compare the whole sequence;
    // with repeats, moves holds one start per piece drawn.
    std::vector<PixelPoint> moves, lines;
    int colours = 0;
    void MoveTo(PixelPoint p) override { moves.push_back(p); }
    void LineTo(PixelPoint p) override { lines.push_back(p); }
    void ThreadColour() override { ++colours; }
};

void Fill(StitchList& list, std::initializer_list<StitchRecord> records) {
    for (const StitchRecord& r : records)
        list.Emplace(r);
}

// The tests expect 3200 design units to land on pixel 160 at this scale, so one pixel here is 20
// units.
const FrameScale kLoaded{kLoadedScaleDivisor};
constexpr int kCentre = 3200;

} // namespace

// Captions with one or two leading spaces reach the same row, cap captions go by their S- or W-
// prefix whatever their numbers, and sizes no row holds give -1.
TEST(FrameLists, EveryItemReadsItsOwnRowByCaption) {
    struct Case {
        FrameList list;
        const char* caption;
        int row;
    };
    const std::vector<Case> cases = {{kListTSquare, " 320 * 320", 89},
                                     {kListTSquare, "  320 * 320", 89},
                                     {kListTSquare, "  320 * 290", 80},
                                     {kListTSquare, "  270 * 310", 88},
                                     {kListRRound, "  250", 5},
                                     {kListTRound, "  120", 60},
                                     {kListRSquare, "  590 * 270", 29},
                                     {kListCap, "  S-Cap  0 * 180", kNarrowCapRow},
                                     {kListCap, "  W-Cap 70 * 290", kWideCapRow},
                                     {kListCap, "  W-Cap  0 * 360", kWideCapRow},
                                     {kListTSquare, "  100 * 100", -1},
                                     {kListTRound, "  90", -1},
                                     {kListUser, "  Custom", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(FrameRowOfCaption(c.list, c.caption), c.row) << c.caption;
    // Every item of the form's lists reaches a row that holds an outline.
    for (FrameList list : {kListRRound, kListRSquare, kListTRound, kListTSquare, kListCap})
        for (const std::string& item : FrameListItems(list)) {
            // Every caption the form lists must reach a row whose first column is above zero; a
            // row of zeros, such as row 90, holds no outline.
            const int row = FrameRowOfCaption(list, item);
            ASSERT_GE(row, 0) << item;
            EXPECT_GT(FrameOutlineTable[static_cast<std::size_t>(row)][0], 0) << item;
        }
    EXPECT_EQ(FrameOutlineTable[29][9], 2815);
    EXPECT_EQ(FrameOutlineTable[88][1], 1510);
    EXPECT_EQ(FrameOutlineTable[kWideCapRow][0], 2900);
    EXPECT_EQ(FrameOutlineTable[kWideCapRow][1], 0);
    EXPECT_EQ(FrameOutlineTable[90][0], 0);
    // The narrow limited caption carries a 70 mm height, and the height text of the other one
    // reads back as 70.
    EXPECT_EQ(LimitedCapItem(false), "  S-Cap 70 * 180");
    EXPECT_EQ(CapHeightText(LimitedCapItem(true)), "70");
}

TEST(HoopOutline, Row89ForBothModels) {
    const FramePosition start;
    // With the start position the outline centre is the picture centre: 3200 / 20 = 160 on each
    // axis.
    const PixelPoint c = OutlineCentre(kLoaded, kCentre, start);
    ASSERT_EQ(c, (PixelPoint{160, 160}));
    const auto& row = FrameOutlineTable[89];
    // Row 89 gives 39 points that start and end on the right at the centre's height; model 2's
    // upper shift lifts the top to Y 88, model 1's only to Y 91.
    const auto model2 = HoopOutline(row, c.X, c.Y, UpperShift(kLoaded, 2));
    ASSERT_EQ(model2.size(), 39u);
    EXPECT_EQ(model2[0], (PixelPoint{231, 160}));
    EXPECT_EQ(model2[1], (PixelPoint{231, 147}));
    EXPECT_EQ(model2[2], (PixelPoint{231, 134}));
    EXPECT_EQ(model2[3], (PixelPoint{229, 120}));
    EXPECT_EQ(model2[9], (PixelPoint{160, 88})); // top: 71.5 rounds to the even 72
    EXPECT_EQ(model2[38], (PixelPoint{232, 160}));
    const auto model1 = HoopOutline(row, c.X, c.Y, UpperShift(kLoaded, 1));
    EXPECT_EQ(model1[0], (PixelPoint{231, 160})); // the start is not shifted
    EXPECT_EQ(model1[1], (PixelPoint{231, 150}));
    EXPECT_EQ(model1[9], (PixelPoint{160, 91}));
    EXPECT_EQ(model1[20], model2[20]); // the lower half is the same
    EXPECT_EQ(model1[38], model2[38]);
    // A round hoop: all points at the same distance, mirrored.
    const auto round = HoopOutline(FrameOutlineTable[60], 0, 0, 0);
    EXPECT_EQ(round[9], (PixelPoint{0, -20}));
    EXPECT_EQ(round[19], (PixelPoint{-20, 0}));
    EXPECT_EQ(round[28], (PixelPoint{0, 20}));
    // The machine's frame position moves the centre (machine Y up, picture Y down).
    EXPECT_EQ(OutlineCentre(kLoaded, kCentre, FramePosition{0, 0, 200, -100}), (PixelPoint{170, 165}));
}

TEST(CapOutline, HeightOffsetAndRectangle) {
    // A 70 mm cap needs no offset and a 50 mm cap an offset of 100, which OutlineCentre takes as
    // its extra argument.
    EXPECT_EQ(CapOffsetOfHeight(50), 100);
    EXPECT_EQ(CapOffsetOfHeight(70), 0);
    const FramePosition start;
    // Model 2, narrow cap, 50 mm.
    PixelPoint c = OutlineCentre(kLoaded, kCentre, start, CapOffsetOfHeight(50));
    // The narrow cap at 50 mm spans 90 pixels across, 45 each side of X 160, and 22 pixels down.
    EXPECT_EQ(CapOutline(c.X, c.Y, FrameOutlineTable[kNarrowCapRow][0], 50, CapRectangleHeight(50)),
              (PixelRect{115, 146, 205, 168}));
    // Model 1, wide cap: 70 mm and 31 pixels.
    c = OutlineCentre(kLoaded, kCentre, start, CapOffsetOfHeight(kModelOneCapHeight));
    // Model 1 passes the fixed height and rectangle constants rather than CapRectangleHeight; the
    // wide rectangle is 145 pixels across.
    EXPECT_EQ(
        CapOutline(c.X, c.Y, FrameOutlineTable[kWideCapRow][0], kModelOneCapHeight, kModelOneCapRectangle),
        (PixelRect{87, 147, 232, 178}));

    // Index 0 accepts heights 1 to 70 and refuses 0 and 71; index 1 accepts 80 and refuses 81.
    const std::vector<std::tuple<int, int, bool>> ranges = {{0, 0, false},  {0, 1, true},  {0, 70, true},
                                                            {0, 71, false}, {1, 80, true}, {1, 81, false}};
    for (const auto& [index, height, ok] : ranges)
        EXPECT_EQ(CapHeightInRange(index, height), ok) << index << " " << height;

    // The new height replaces the old one right-aligned in two characters, so 5 becomes a space
    // and 5, and 70 fills both.
    EXPECT_EQ(CapItemWithHeight("  S-Cap  0 * 180", "5"), "  S-Cap  5 * 180");
    EXPECT_EQ(CapItemWithHeight("  S-Cap  0 * 180", "70"), "  S-Cap 70 * 180");
    EXPECT_EQ(CapHeightText("  S-Cap  5 * 180"), " 5");
    EXPECT_EQ(LeadingNumber(" 5"), 5);
    // LeadingNumber reads past the space to 5, and gives 0 for empty text.
    EXPECT_EQ(LeadingNumber(""), 0);
}

TEST(FrameDesignDrawing, PlainDrawingAndCentring) {
    StitchList list;
    Fill(list, {StitchRecord::Function(StitchFunction::ColorChange, 1), StitchRecord::Move(100, 40),
                StitchRecord::Function(StitchFunction::End), StitchRecord::Move(50, 50)});
    const FrameDesignParams params;
    ASSERT_TRUE(IsPlainDrawing(params));
    RecordingPen pen;
    // The move (100, 40) becomes a line to ((3200 + 100) / 20, (3200 - 40) / 20) = (165, 158),
    // machine Y up being picture Y down; the colour change calls ThreadColour once.
    const DesignBox box = DrawFrameCheckDesign(list, params, kLoaded, kCentre, pen);
    EXPECT_EQ(pen.moves, (std::vector<PixelPoint>{{160, 160}}));
    EXPECT_EQ(pen.lines, (std::vector<PixelPoint>{{165, 158}})); // the end stops the walk
    EXPECT_EQ(pen.colours, 1);
    EXPECT_EQ(box.MaxX, 3300);
    EXPECT_EQ(box.MinX, 3200);
    EXPECT_EQ(box.MaxY, 3200);
    EXPECT_EQ(box.MinY, 3160);
    // The move brings the box centre (3250, 3180) onto the outline centre (3200, 3200): 50 in X
    // and -20 on the screen's Y.
    const CentringMove move = CentreOnDesign(box, OutlineCentreUnits(kCentre, FramePosition{}));
    EXPECT_EQ(move.MoveX, 50);
    EXPECT_EQ(move.ScreenY, -20);

    // An offset moves the start; the box still holds the picture centre.
    FrameDesignParams offset;
    offset.OffsetX = -400;
    offset.OffsetY = 200;
    RecordingPen pen2;
    const DesignBox box2 = DrawFrameCheckDesign(list, offset, kLoaded, kCentre, pen2);
    // The offset puts the start at ((3200 - 400) / 20, (3200 - 200) / 20) = (140, 150); a positive
    // OffsetY goes up in the picture.
    EXPECT_EQ(pen2.moves, (std::vector<PixelPoint>{{140, 150}}));
    EXPECT_EQ(box2.MaxX, 3200);
    EXPECT_EQ(box2.MinX, 2900); // the box starts at the centre, not at the offset start
    // Only the centre and the line's end (2900, 2960) widen the box; the start (2800, 3000) is not
    // counted, so MinX is 2900.
    EXPECT_EQ(box2.MinY, 2960);
}

TEST(FrameDesignDrawing, AdjustedPointsByScaleAngleAndConvert) {
    FrameDesignParams p;
    // Each convert turns and mirrors (x, y) = (10, -20) in picture orientation.
    const std::vector<PixelPoint> converted = {{10, -20},  {20, 10},  {-10, 20}, {-20, -10},
                                               {-10, -20}, {20, -10}, {10, 20},  {-20, 10}};
    // Converts 0 to 3 are the four quarter turns of (10, -20), and 4 to 7 the quarter turns of its
    // mirror (-10, -20).
    for (int convert = 0; convert < 8; ++convert) {
        p.Convert = convert;
        EXPECT_EQ(AdjustedPoint(10, -20, p), converted[static_cast<std::size_t>(convert)]) << convert;
    }
    p.Convert = 0;
    p.Angle = 90; // clockwise on the screen: right becomes down, down becomes left
    // (cos 90 is a hair above 0, so 10 + a hair moves a whole unit away from zero.)
    EXPECT_EQ(AdjustedPoint(10, 20, p), (PixelPoint{-20, 11}));
    p.Angle = 0;
    p.ScaleX = 150;
    p.ScaleY = 50;
    // Half a unit away from zero, then to the nearest (ties to even).
    EXPECT_EQ(AdjustedPoint(1, 3, p), (PixelPoint{2, 2}));
    EXPECT_EQ(AdjustedPoint(-1, -3, p), (PixelPoint{-2, -2}));
    // At 150 % and 50 %, (2, 2) scales to (3, 1); half a unit away from zero gives (3.5, 1.5),
    // which round to (4, 2).
    EXPECT_EQ(AdjustedPoint(2, 2, p), (PixelPoint{4, 2}));

    DesignInfoHeader header;
    header.Conversion = 9;
    header.PiecesX = 40;
    header.PiecesY = 0;
    // A conversion of 9 reads as 0 and 40 pieces are held to kMaxPieces, so this header still
    // draws plainly.
    FrameDesignParams read = FrameDesignParamsOf(header, false);
    EXPECT_EQ(read.Convert, 0);
    EXPECT_EQ(read.PiecesX, kMaxPieces);
    EXPECT_EQ(read.PiecesY, 0);
    EXPECT_TRUE(IsPlainDrawing(read));
    read = FrameDesignParamsOf(header, true); // the cap's convert: half a turn
    EXPECT_EQ(read.Convert, kCapConvert);
    EXPECT_FALSE(IsPlainDrawing(read));
}

TEST(FrameDesignDrawing, RepeatsDrawEveryPieceAtItsOrigin) {
    StitchList list;
    Fill(list, {StitchRecord::Function(StitchFunction::ColorChange, 1), StitchRecord::Move(20, 20),
                StitchRecord::Function(StitchFunction::ColorChange, 2),
                StitchRecord::Function(StitchFunction::End)});
    struct Case {
        int x, y, total, copies;
    };
    // Each case is columns, rows, pieces total and copies drawn: 30 by 30 draws all 900, no
    // columns draws none, and a total of 1 keeps a 3 by 1 grid to one piece.
    for (const Case& c : std::vector<Case>{{30, 30, 900, 900}, {2, 3, 6, 6}, {0, 3, 4, 0}, {3, 1, 1, 1}}) {
        FrameDesignParams p;
        p.PiecesX = c.x;
        p.PiecesY = c.y;
        p.PiecesTotal = c.total;
        p.SpaceX = 400;
        p.SpaceY = 200;
        p.OffsetX = 20;
        RecordingPen pen;
        DrawFrameCheckDesign(list, p, kLoaded, kCentre, pen);
        EXPECT_EQ(static_cast<int>(pen.moves.size()), c.copies) << c.x << "x" << c.y;
        // Pieces go row by row, so in two columns the fourth start, index 3, is row 1, column 1:
        // (3620 / 20, 3000 / 20) = (181, 150).
        if (c.x == 2 && c.y == 3) {
            // Row 1, column 1: one space right, one space up (picture Y down).
            EXPECT_EQ(pen.moves[3], (PixelPoint{(3200 + 400 + 20) / 20, (3200 - 200) / 20}));
            EXPECT_EQ(pen.colours, 6); // the colour change before the end is not applied
        }
    }
}

TEST(FrameMoveCommand, Bytes) {
    // Every move command starts with these fixed bytes; the lambda appends X and Y as 16-bit
    // little-endian pairs with their separators, then the fixed tail.
    const Bytes head = {0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, 0x10, 0x00, 0x50, 0x46, 0x50, 0x2F};
    auto expected = [&](Bytes x, Bytes y) {
        Bytes out = head;
        out.insert(out.end(), x.begin(), x.end());
        out.push_back(0x2F);
        out.insert(out.end(), y.begin(), y.end());
        out.insert(out.end(), {0x00, 0x00, 0x2F, 0x00, 0x00, 0x0D, 0x00});
        return out;
    };
    // Negative moves are sent in two's complement, low byte first: -100 is 0xFF9C, written 9C FF.
    EXPECT_EQ(FrameMoveCommand(-100, 0), expected({0x9C, 0xFF}, {0x00, 0x00}));
    EXPECT_EQ(FrameMoveCommand(-50, -20), expected({0xCE, 0xFF}, {0xEC, 0xFF}));
    // Only the low 16 bits of a larger value are sent: 0x12345 goes out as 45 23.
    EXPECT_EQ(FrameMoveCommand(0x12345, 60), expected({0x45, 0x23}, {0x3C, 0x00}));
}

TEST(UserFrames, ItemsMovesAndOutlines) {
    // Both sizes set give a * b, the third alone gives one number, and a zero third size gives
    // Custom whatever the first two fields hold.
    const std::vector<std::pair<UserFrame, std::string>> items = {{{2, 1, 200, 300}, "  200 * 300"},
                                                                  {{0, 0, 150, 0}, "  150"},
                                                                  {{0, 1, 0, 0}, "  Custom"},
                                                                  {{0, 0, 0, 0}, "  Custom"},
                                                                  {{0, 7, 120, 0}, "  120"}};
    for (const auto& [frame, text] : items)
        EXPECT_EQ(UserFrameItem(frame), text);
    // With a second field of 1 the frame is movable only when both sizes are set; with 0, the
    // third size alone is enough.
    EXPECT_TRUE(UserFrameMovable({0, 1, 200, 300}));
    EXPECT_TRUE(UserFrameMovable({0, 0, 150, 0}));
    EXPECT_FALSE(UserFrameMovable({0, 1, 0, 0}));
    EXPECT_FALSE(UserFrameMovable({0, 1, 200, 0}));

    // Around (160, 160) the 300 spans 150 pixels across, 85 to 235, and the 200 spans 100 pixels
    // down, 110 to 210.
    UserFrameOutline square = UserFrameShape({2, 1, 200, 300}, 160, 160, kLoaded, 2);
    EXPECT_EQ(square.Shape, UserFrameOutline::Rectangle);
    EXPECT_EQ(square.Box, (PixelRect{85, 110, 235, 210}));
    square = UserFrameShape({2, 1, 200, 300}, 160, 160, kLoaded, 1);
    // Model 1 lowers only the top edge, by 3 pixels.
    EXPECT_EQ(square.Box, (PixelRect{85, 113, 235, 210}));
    const UserFrameOutline round = UserFrameShape({0, 0, 150, 0}, 160, 160, kLoaded, 2);
    EXPECT_EQ(round.Shape, UserFrameOutline::Circle);
    EXPECT_EQ(round.Box, (PixelRect{125, 125, 195, 195})); // 150 mm drawn as 140 mm
    // Model 1 splits the circle: its upper part drops 3 pixels, and SplitY 163 is the centre plus
    // that shift.
    const UserFrameOutline split = UserFrameShape({0, 0, 150, 0}, 160, 160, kLoaded, 1);
    EXPECT_EQ(split.Shape, UserFrameOutline::SplitCircle);
    EXPECT_EQ(split.Upper, (PixelRect{125, 128, 195, 198}));
    EXPECT_EQ(split.SplitY, 163);
}

TEST(UserFrames, FileWrittenWholeWithoutLosingBytes) {
    testsupport::TempFolder dir;
    TUserFrameTable table{};
    StoreUserFrame(table, 2, {2, 1, 200, 300});
    // Entries take 6 bytes, so entry 2 starts at byte 12: two one-byte fields, then 200 and 300 as
    // 16-bit little-endian (C8 00, 2C 01).
    EXPECT_EQ(Bytes(table.begin() + 12, table.begin() + 18), (Bytes{0x02, 0x01, 0xC8, 0x00, 0x2C, 0x01}));
    EXPECT_EQ(UserFrameAt(table, 2).Size4, 300);

    // Missing: created; short: extended; longer: its tail kept.
    const fs::path file = dir / kUserFrameFileName;
    ASSERT_TRUE(WriteUserFrames(file, table));
    EXPECT_EQ(testsupport::ReadFileBytes(file), Bytes(table.begin(), table.end()));
    testsupport::WriteFileBytes(file, Bytes(10, 0xAA));
    ASSERT_TRUE(WriteUserFrames(file, table));
    EXPECT_EQ(testsupport::ReadFileBytes(file), Bytes(table.begin(), table.end()));
    // A 40-byte file keeps its last 10 bytes after the write, so the table is 30 bytes and only
    // those are overwritten.
    Bytes longer(40, 0x77);
    testsupport::WriteFileBytes(file, longer);
    ASSERT_TRUE(WriteUserFrames(file, table));
    Bytes expected(table.begin(), table.end());
    expected.insert(expected.end(), 10, 0x77);
    EXPECT_EQ(testsupport::ReadFileBytes(file), expected);

    // A file the user made read-only is refused and kept.
    ::chmod(file.c_str(), 0444);
    TUserFrameTable other{};
    // Writing a different table to the read-only file fails, and its bytes stay as they were.
    EXPECT_FALSE(WriteUserFrames(file, other));
    EXPECT_EQ(testsupport::ReadFileBytes(file), expected);
    ::chmod(file.c_str(), 0644);
    // A folder that does not exist: reported as not written.
    EXPECT_FALSE(WriteUserFrames(dir / "none" / kUserFrameFileName, table));
}
