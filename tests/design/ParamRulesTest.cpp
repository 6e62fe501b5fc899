/*
 * Tests the parameter-dialog rules: which typed texts count as numbers, how tenths of a millimetre
 * are formatted and parsed, and how edits are clamped or undone. It also checks where stored
 * values land in the information header. The edit functions take the new text and the value before
 * the edit. They return a step saying whether to ignore, clear or accept it, with an optional
 * rewrite of the field. The header test stores values, reads the raw bytes through InfoHeaderBytes
 * and then reads them back through AdjustValuesOf and RepeatValuesOf.
 */
#include "design/ParamRules.h"
#include "design/IndicatorRules.h"

#include <gtest/gtest.h>

using namespace paramrules;

TEST(ParamRules, WhichTextsAreNumbers) {
    struct Case {
        const char* text;
        bool integer;
        bool number;
        bool convertible;
    };
    // The empty text and a lone minus pass both shape checks, so partial input stands, yet neither
    // converts. A dot alone, with or without minus, has a number's shape but does not convert. A
    // second dot, a plus sign, a blank or a comma is refused.
    const Case cases[] = {
        {"", true, true, false},     {"-", true, true, false},       {"12", true, true, true},
        {"-12", true, true, true},   {"1-2", false, false, false},   {"12a", false, false, false},
        {"1.5", false, true, true},  {"-.5", false, true, true},     {".", false, true, false},
        {"-.", false, true, false},  {"1.2.3", false, false, false}, {"+1", false, false, false},
        {" 1", false, false, false}, {"1,5", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsIntegerText(c.text), c.integer) << c.text;
        EXPECT_EQ(IsNumberText(c.text), c.number) << c.text;
        EXPECT_EQ(IsConvertibleNumber(c.text), c.convertible) << c.text;
    }
}

TEST(ParamRules, MillimetresAreShownInGeneralFormat) {
    // Tenths are shown as millimetres without a trailing .0, so 10 gives "1" and 125 gives "12.5";
    // small values keep their leading zero, so -3 gives "-0.3".
    const std::pair<int, const char*> cases[] = {
        {0, "0"},  {125, "12.5"}, {-3, "-0.3"}, {9999, "999.9"}, {-9999, "-999.9"}, {-5, "-0.5"},
        {10, "1"}, {-10, "-1"},   {3, "0.3"},   {7, "0.7"},      {1000, "100"}};
    for (const auto& [tenths, text] : cases)
        EXPECT_EQ(FormatTenths(tenths), text) << tenths;
    EXPECT_EQ(FormatNumber(0.55), "0.55");
    // Negative zero prints without its sign.
    EXPECT_EQ(FormatNumber(-0.0), "0");
}

TEST(ParamRules, TypedMillimetresBecomeTenthsByTruncation) {
    // Parsing truncates toward zero at the tenth: -0.15 gives -1, -0.07 gives 0 and 4.6 gives 46.
    // A leading or trailing dot still parses, and a value past the int range saturates at
    // 2147483647.
    const std::pair<const char*, int> cases[] = {{"12.34", 123},
                                                 {"-0.05", 0},
                                                 {"0.15", 1},
                                                 {"-0.15", -1},
                                                 {"1.25", 12},
                                                 {"-0.07", 0},
                                                 {"999.9", 9999},
                                                 {"4.6", 46},
                                                 {"1000", 10000},
                                                 {".5", 5},
                                                 {"-.7", -7},
                                                 {"3.", 30},
                                                 {"99999999999999", 2147483647}};
    for (const auto& [text, tenths] : cases)
        EXPECT_EQ(TenthsOf(text), tenths) << text;
}

TEST(ParamRules, TenthsEditsClampAndEmptyOnWhatIsNoNumber) {
    struct Case {
        const char* text;
        TenthsEditStep::Kind kind;
        int accepted;
        const char* rewrite; // nullptr: the text stays
    };
    // Ignore and Clear both keep the earlier 42 as the accepted value. Accept clamps to ±9999
    // tenths and supplies a rewrite only when it clamped, so "1000" becomes "999.9".
    const int before = 42;
    const Case cases[] = {
        {"", TenthsEditStep::Ignore, before, nullptr},    {"-", TenthsEditStep::Ignore, before, nullptr},
        {"12a", TenthsEditStep::Clear, before, nullptr},  {".", TenthsEditStep::Clear, before, nullptr},
        {"-.", TenthsEditStep::Clear, before, nullptr},   {"12.34", TenthsEditStep::Accept, 123, nullptr},
        {"1000", TenthsEditStep::Accept, 9999, "999.9"},  {"-1000", TenthsEditStep::Accept, -9999, "-999.9"},
        {"999.9", TenthsEditStep::Accept, 9999, nullptr}, {"-0.05", TenthsEditStep::Accept, 0, nullptr},
    };
    for (const Case& c : cases) {
        const TenthsEditStep step = TenthsEdit(c.text, before);
        EXPECT_EQ(step.kind, c.kind) << c.text;
        EXPECT_EQ(step.accepted, c.accepted) << c.text;
        EXPECT_EQ(step.rewrite.has_value(), c.rewrite != nullptr) << c.text;
        if (c.rewrite && step.rewrite) {
            EXPECT_EQ(*step.rewrite, c.rewrite) << c.text;
        }
    }
}

TEST(ParamRules, WidthEditHoldsOneMillimetreEitherWay) {
    struct Case {
        const char* text;
        double mmBefore;
        double mm;
        int tenths; // -99: not settled anew
        const char* rewrite;
        int position;
    };
    const Case cases[] = {
        {"2", 0, 1.0, 10, "1", 10},         {"-3", 0, -1.0, -10, "-1", -10},
        {"0.3", 0, 0.3, 3, "0.3", 3},       {"-0.7", 0, -0.7, -7, "-0.7", -7},
        {"x", 0.5, 0.5, 5, "0.5", 5},       {"-", 0.5, 0.5, -99, nullptr, 5},
        {"", -0.2, -0.2, -99, nullptr, -2}, {"0.5", 0.5, 0.5, -99, nullptr, 5},
        {".", 0.4, 0.4, 4, "0.4", 4},       {"0.55", 0, 0.55, 5, "0.55", 5},
    };
    for (const Case& c : cases) {
        // The width is held to ±1 mm, so "2" becomes 1.0 with rewrite "1". A non-number such as
        // "x" or "." restores the value before and rewrites it, while "" and "-" settle nothing
        // and keep the text. A rewrite comes whenever tenths are settled, even for an unchanged
        // "0.3", and a value equal to the one before settles nothing. The position follows the
        // millimetres in truncated tenths, so 0.55 gives 5.
        const WidthEditStep step = WidthEdit(c.text, c.mmBefore);
        EXPECT_DOUBLE_EQ(step.mm, c.mm) << c.text;
        EXPECT_EQ(step.tenths.value_or(-99), c.tenths) << c.text;
        EXPECT_EQ(step.rewrite.value_or("<none>"), c.rewrite ? c.rewrite : "<none>") << c.text;
        EXPECT_EQ(step.position, c.position) << c.text;
    }
}

TEST(ParamRules, IntegerEditsKeepTheirNumberOnOtherTexts) {
    // As with tenths, an empty or lone-minus text changes nothing; any other non-integer acts but
    // keeps the value before.
    EXPECT_FALSE(IntegerEdit("", 5).act);
    EXPECT_FALSE(IntegerEdit("-", 5).act);
    EXPECT_EQ(IntegerEdit("250", 5).accepted, 250);
    EXPECT_EQ(IntegerEdit("-12", 5).accepted, -12);
    const IntegerEditStep letter = IntegerEdit("1a", 5);
    EXPECT_TRUE(letter.act);
    EXPECT_EQ(letter.accepted, 5);
}

TEST(ParamRules, StoredValuesLandInTheHeaderBytes) {
    DesignInfoHeader header;
    // StoreAdjust writes little-endian words from byte 128; -359 becomes 0x10000 - 359, while the
    // fourth value -5 takes the single byte 134 (0xFB) and leaves 135 at 0.
    StoreAdjust(header, {150, 60, -359, -5, 7});
    StoreRepeat(header, {1, 3, 4, -9999, 125});
    header.OffsetX = 11;
    EXPECT_FALSE(StoreOffset(header, -5, 1000, 1)); // information file not in use: header kept
    EXPECT_EQ(header.OffsetX, 11);
    // With 0 as the last argument the offset is written, -5 and 1000 landing as words at 144 and
    // 146.
    EXPECT_TRUE(StoreOffset(header, -5, 1000, 0));
    const auto bytes = InfoHeaderBytes(header);
    // Reads the little-endian 16-bit word starting at the given byte.
    auto word = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    EXPECT_EQ(word(128), 150);
    EXPECT_EQ(word(130), 60);
    EXPECT_EQ(word(132), 0x10000 - 359);
    EXPECT_EQ(bytes[134], 0xFB);
    EXPECT_EQ(bytes[135], 0x00);
    EXPECT_EQ(word(136), 7);
    EXPECT_EQ(word(144), 0x10000 - 5);
    EXPECT_EQ(word(146), 1000);
    EXPECT_EQ(word(160), 1);
    EXPECT_EQ(bytes[162], 3);
    EXPECT_EQ(bytes[163], 4);
    // Word 164 reads 12, the product of bytes 162 and 163, although no 12 was passed to
    // StoreRepeat.
    EXPECT_EQ(word(164), 12);
    EXPECT_EQ(word(166), 0x10000 - 9999);
    EXPECT_EQ(word(168), 125);
    // Read back as the dialogs show them.
    EXPECT_EQ(AdjustValuesOf(header).widthTenths, -5);
    // Byte 0xFB comes back as width -5 and word 166 as -9999, so both are read as signed.
    EXPECT_EQ(RepeatValuesOf(header).spaceX, -9999);
}

TEST(ParamRules, IndicatorsFromValuesMatchTheHeaderRules) {
    DesignInfoHeader header;
    // A default header lights none of the three indicators.
    EXPECT_FALSE(AdjustIndicator(header));
    EXPECT_FALSE(RepeatIndicator(header));
    EXPECT_FALSE(OffsetIndicator(header));
    // With the first three at 100, 100 and 0, a non-zero fourth or last argument alone is enough
    // to light the adjust indicator.
    EXPECT_TRUE(AdjustIndicator(100, 100, 0, 0, 9));
    EXPECT_TRUE(AdjustIndicator(100, 100, 0, -1, 0));
    EXPECT_TRUE(RepeatIndicator(1, 1, 0, 0)); // one piece, Y first
    // A first value of 0 with a second of 1 stays off, while a second of 2 lights it.
    EXPECT_FALSE(RepeatIndicator(0, 1, 0, 0));
    EXPECT_TRUE(RepeatIndicator(0, 2, 0, 0));
    EXPECT_TRUE(OffsetIndicator(0, -1));
}
