/*
 * Checks the machine's setup frames: the table of numbered create settings and the frame that
 * sends one, the settings read back from a reply and normalized, which settings each model
 * enables, the default frame built from a model and the machine's reported bytes, and the
 * lettering frame with its fit and filter rules. Each expected frame is written as Header(length)
 * followed by its remaining bytes, and the length byte counts those bytes: 8 for the outline
 * frame, 30 for the model 4 frame and 20 for the ABC frame.
 */
#include "machine/CreateSettings.h"
#include "machine/Lettering.h"
#include "machine/ReplyFrame.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {
// Copies a fixed-size frame into a vector, so EXPECT_EQ can compare it with a frame built from
// Header.
template <std::size_t N> Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}
Bytes Header(std::uint8_t length) {
    // Twelve bytes: six zeros, four fixed bytes, the given length and a zero; each frame below
    // appends its own bytes.
    return {0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, length, 0x00};
}
} // namespace

TEST(CreateSettings, TableCoversEveryByteOnceWithItsLetter) {
    std::set<std::size_t> bytes;
    std::set<char> letters;
    for (const auto& s : createsettings::CreateSettingTable()) {
        bytes.insert(s.Byte);
        letters.insert(s.Letter);
        EXPECT_TRUE(IsCreateSettingLetter(s.Letter)) << s.Caption;
    }
    // 24 settings with 24 distinct bytes and 24 distinct letters means no two settings share
    // either; setting numbers run from 1 to 24, so 0 and 25 find nothing below.
    EXPECT_EQ(bytes.size(), 24u);
    EXPECT_EQ(letters.size(), 24u);
    EXPECT_EQ(bytes.count(createsettings::kCapFrameByte), 0u);
    // "Outline" (setting 17 = 1) and the wide cap mode on each link.
    const auto* trace = createsettings::SettingByNumber(17);
    Bytes outline = Header(0x08);
    outline.insert(outline.end(), {0x46, 0x43, 0xFF, 0x2F, 0x56, 0x01, 0x0D, 0x00});
    EXPECT_EQ(ToBytes(createsettings::CreateSettingFrame(*trace, 1)), outline);
    const auto* wide = createsettings::SettingByNumber(22);
    // Byte 16 of a setting frame carries the letter, which for setting 22 changes with the third
    // argument; byte 17 carries the value.
    EXPECT_EQ(createsettings::CreateSettingFrame(*wide, 1)[16], 'Y');
    EXPECT_EQ(createsettings::CreateSettingFrame(*wide, 1, true)[16], 'K');
    // A negative value is sent as one two's-complement byte: -5 becomes 256 - 5 = 251 = 0xFB.
    EXPECT_EQ(createsettings::CreateSettingFrame(*createsettings::SettingByNumber(19), -5)[17], 0xFB);
    EXPECT_EQ(createsettings::SettingByNumber(0), nullptr);
    EXPECT_EQ(createsettings::SettingByNumber(25), nullptr);
}

TEST(CreateSettings, ReplyBytesAreKeptWithFlagsAsZeroOrOne) {
    // Reply bytes are indexed by setting byte, so 25 zeros give every setting a value before the
    // chosen bytes are set.
    Bytes data(25, 0);
    data[0] = 2;    // flag 4
    data[5] = 9;    // value 9, clamped by its control, not here
    data[10] = 7;   // cap frame
    data[22] = 0xFB; // value 19: -5
    const TReplyFrame frame(TReplyFrame::Make('M', 'R', 'C', 'R', data));
    const auto kept = createsettings::NormalizeSettings(createsettings::SettingsOfReply(frame));
    // Flag bytes are reduced to 0 or 1, so 2 reads as 1 and 7 at byte 10 reads as 1, while value
    // bytes such as 9 and 0xFB are kept as they came.
    EXPECT_EQ(kept[0], 1);
    EXPECT_EQ(kept[5], 9);
    EXPECT_EQ(kept[10], 1);
    EXPECT_EQ(kept[22], 0xFB);
    // A short reply reads zeros past its end.
    const TReplyFrame shortFrame(TReplyFrame::Make('M', 'R', 'C', 'R', {1, 1}));
    EXPECT_EQ(createsettings::SettingsOfReply(shortFrame)[2], 0);
}

TEST(CreateSettings, ControlsEnabledByModel) {
    struct Case {
        int model;
        bool fullLengthCut, trace, mending;
    } cases[] = {{1, true, false, false}, {2, true, false, true}, {3, false, false, true},
                 {4, false, false, true}, {7, true, true, true},  {0, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Among these cases, setting 14 is off only for models 3 and 4, settings 20 to 22 are on
        // only for models 7 and 0, settings 23 and 24 are off only for model 1, and setting 1 is
        // on for every case.
        EXPECT_EQ(createsettings::EnabledForModel(14, c.model), c.fullLengthCut);
        for (int n : {20, 21, 22})
            EXPECT_EQ(createsettings::EnabledForModel(n, c.model), c.trace);
        for (int n : {23, 24})
            EXPECT_EQ(createsettings::EnabledForModel(n, c.model), c.mending);
        EXPECT_TRUE(createsettings::EnabledForModel(1, c.model));
    }
}

TEST(CreateSettings, DefaultFrameByModel) {
    createsettings::TSettingBytes machine{};
    machine[1] = 1;
    machine[2] = 1;
    machine[7] = 1;  // setting 14
    machine[19] = 1; // setting 20
    machine[20] = 0; // setting 21
    machine[24] = 1; // setting 22
    Bytes model4 = Header(0x1E);
    model4.insert(model4.end(), {0x52, 0x43, 0x52, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01,
                                 0x00, 0x01, 0x01, 0x0D, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x01, 0x00,
                                 0x01, 0x00, 0x00, 0x01, 0x0D, 0x00});
    EXPECT_EQ(ToBytes(createsettings::CreateDefaultFrame(4, machine, 1)), model4);

    const auto model1 = createsettings::CreateDefaultFrame(1, machine, 0);
    // Setting bytes start at frame index 15, after the twelve header bytes and three more, so
    // index 15 + i holds the frame's value for machine byte i.
    EXPECT_EQ(model1[15 + 1], 1); // kept as reported
    EXPECT_EQ(model1[15 + 2], 1);
    // Model 1 sends 0 here even though the machine reported 1 for this byte.
    EXPECT_EQ(model1[15 + 7], 0);
    EXPECT_EQ(model1[15 + 11], 0); // first template
    const auto other = createsettings::CreateDefaultFrame(9, machine, 0);
    EXPECT_EQ(other[15 + 11], 1); // third template
    EXPECT_EQ(other[15 + 2], 1);  // machine's value
    // Model 3 sends 0 for byte 2, where model 9 sends the machine's 1.
    EXPECT_EQ(createsettings::CreateDefaultFrame(3, machine, 0)[15 + 2], 0);
}

TEST(Lettering, FrameFitAndFilter) {
    Bytes abc = Header(0x14);
    abc.insert(abc.end(), {0x4C, 0x53, 0xFF, 0x59, 0x00, 0x00, 0x01, 0x03, 0xB4, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x41, 0x42, 0x43, 0x00, 0x0D, 0x00});
    // The text follows the fixed bytes, so n characters give 12 header bytes plus 17 others plus
    // n: 29 + 3 = 32 for ABC and 29 + 15 = 44 for fifteen characters.
    EXPECT_EQ(lettering::LetteringFrame("ABC", 0, 1, 180), abc);
    const auto padded = lettering::LetteringFrame("ABC", 0, 1, 180, true);
    // Padding extends the same 32 bytes to 44, the size of an unpadded fifteen-character frame.
    ASSERT_EQ(padded.size(), 44u);
    EXPECT_TRUE(std::equal(abc.begin(), abc.end(), padded.begin()));
    // Text that cannot be sent gives an empty vector rather than a partial frame: empty text, more
    // than fifteen characters, multi-byte characters over the limit, a character outside the set,
    // or an embedded NUL.
    EXPECT_TRUE(lettering::LetteringFrame("", 0, 1, 180).empty());
    EXPECT_TRUE(lettering::LetteringFrame(std::string(16, 'A'), 0, 1, 180).empty());
    EXPECT_EQ(lettering::LetteringFrame(std::string(15, 'A'), 0, 1, 180).size(), 15u + 29);
    // Fifteen characters that take more bytes, or a byte outside the set, build nothing.
    const std::string sevenUmlautsAndA = "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"
                                         "A";
    EXPECT_TRUE(lettering::LetteringFrame(sevenUmlautsAndA, 0, 1, 180).empty());
    EXPECT_TRUE(lettering::LetteringFrame("AB#", 0, 1, 180).empty());
    EXPECT_TRUE(lettering::LetteringFrame(std::string("A\0B", 3), 0, 1, 180).empty());
    EXPECT_EQ(lettering::LetteringFrame(std::string(15, 'z'), 2, 2, 105, true).size(),
              lettering::kFrameBufferSize);

    EXPECT_FALSE(lettering::LetterFitsArea(15, 2, 0, 290));
    // With the other arguments unchanged, fifteen letters fit at 105 but not at 104, so 105 is the
    // least value that passes.
    EXPECT_TRUE(lettering::LetterFitsArea(15, 2, 2, 105));
    EXPECT_FALSE(lettering::LetterFitsArea(15, 2, 2, 104));
    EXPECT_FALSE(lettering::LetterFitsArea(1, 0, 2, 0));

    // Filtering keeps the text only up to the first character outside the set, so a leading '#'
    // leaves nothing and "Aé" stops after "A".
    EXPECT_EQ(lettering::FilterLetters("AB#"), "AB");
    EXPECT_EQ(lettering::FilterLetters("a-b,c.'/?!&<>()_ 9"), "a-b,c.'/?!&<>()_ 9");
    EXPECT_EQ(lettering::FilterLetters("A\xC3\xA9"), "A");
    EXPECT_EQ(lettering::FilterLetters("#AB"), "");
}
