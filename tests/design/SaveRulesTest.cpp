/*
 * Tests the save rules: which data format and design type a path and save kind get, whether the
 * disk has room, and how the design name and tape path come from a file name. Each test is a table
 * of cases run through one function.
 */
#include "design/SaveRules.h"

#include <gtest/gtest.h>

TEST(SaveRules, CodingByExtension) {
    struct Case {
        const char* path;
        SaveKind kind;
        std::optional<int> dataFormat;
        std::optional<int> designType;
    };
    // Letter case does not matter for .DSB, .dst and .DsZ. Lower-case .tap on SaveAs codes as
    // format 0, but .TAP on SaveOnClose and any .txt path get no coding.
    const Case cases[] = {
        {"/d/ROSE.DSB", SaveKind::SaveAs, 2, 1},
        {"/d/rose.dst", SaveKind::SaveOnClose, 1, 1},
        {"/d/Rose.DsZ", SaveKind::OverwriteEdited, 3, 1},
        {"/d/rose.tap", SaveKind::SaveAs, 0, 1},
        {"/d/rose.TAP", SaveKind::SaveOnClose, std::nullopt, std::nullopt},
        {"/d/rose.txt", SaveKind::SaveAs, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const SaveCoding coding = SaveCodingOfPath(c.path, c.kind);
        EXPECT_EQ(coding.dataFormat, c.dataFormat) << c.path;
        EXPECT_EQ(coding.designType, c.designType) << c.path;
    }
}

TEST(SaveRules, FreeSpace) {
    struct Case {
        SaveKind kind;
        std::uint64_t need, free;
        std::optional<std::uint64_t> existing;
        bool enough;
    };
    // SaveOnClose needs free space strictly above the need and ignores an existing file. SaveAs
    // allows 3072 bytes beyond the free space plus the replaced file's size. OverwriteEdited
    // subtracts the edited file's size instead, and a file of 2^40 bytes with no free space must
    // come out too small, not wrap to a huge unsigned value.
    const Case cases[] = {
        {SaveKind::SaveOnClose, 5000, 5001, std::nullopt, true},
        {SaveKind::SaveOnClose, 5000, 5000, 1000000, false},
        {SaveKind::SaveAs, 5000, 1929, std::nullopt, true}, // need < free + 3072
        {SaveKind::SaveAs, 5000, 1928, std::nullopt, false},
        {SaveKind::SaveAs, 5000, 0, 1929, true}, // the file it replaces frees its room
        {SaveKind::SaveAs, 5000, 0, 1928, false},
        {SaveKind::OverwriteEdited, 5000, 4000, 2072, true}, // need <= free - size + 3072
        {SaveKind::OverwriteEdited, 5000, 4000, 2073, false},
        {SaveKind::OverwriteEdited, 5000, 1928, std::nullopt, false},
        {SaveKind::OverwriteEdited, 5000, 0, 1ull << 40, false}, // no wrap-around
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnoughSpaceForSave(c.kind, c.need, c.free, c.existing), c.enough)
            << int(c.kind) << " " << c.need << " " << c.free;
}

TEST(SaveRules, DesignNameFromTheSavedFileName) {
    // The cases fit dropping the name's last four characters, cutting to eight and padding with
    // blanks: "rose.x" keeps "ro", and "ab" is too short to keep anything.
    const std::pair<const char*, const char*> cases[] = {
        {"ABCDEFGHIJKL.tap", "ABCDEFGH"}, {"AB.tap", "AB      "}, {"ab", "        "}, {"rose.x", "ro      "}};
    for (const auto& [name, expected] : cases) {
        DesignInfoHeader header;
        // Filling with 'z' first shows that all eight characters are overwritten.
        header.DesignName.fill('z');
        SetSavedDesignName(header, name);
        EXPECT_EQ(header.DesignNameText(), expected) << name;
    }
    // Only the extension turns into lower-case .tap; the dot in the directory name is left alone.
    EXPECT_EQ(TapePathOf("/a.b/ROSE.DST"), std::filesystem::path("/a.b/ROSE.tap"));
}
