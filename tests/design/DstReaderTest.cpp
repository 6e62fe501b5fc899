/*
 * Checks the readers of the .dst, .dsb and .dsz family. Each family's records must decode into the
 * expected stitch list. Reading a file must agree with decoding the same bytes from memory. Short
 * and missing files are covered, and an information file is applied only when the settings ask for
 * it. Sample designs read in every format must give matching figures. Helpers write bytes to a
 * temporary folder under the family's extension, read them back, and pull out colour arguments.
 */
#include "design/DesignStatistics.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "tests/design/DesignTestHelpers.h"
#include "tests/support/core/TestFiles.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace designtest;
using Bytes = std::vector<unsigned char>;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// Puts 512 space bytes before the body as the file header, so each test's listed bytes are the
// records themselves.
Bytes WithHeader(const Bytes& body) {
    Bytes file(512, 0x20);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Reads through a file path and also decodes the same bytes in memory; both must give the same
// records and leave the cursor at the head. Returns the records read from the file.
std::vector<StitchRecord> ReadFamily(DstFamily family, const Bytes& file,
                                     const DesignReadSettings& settings = {}) {
    TempFolder dir;
    const char* name = family == DstFamily::Dst ? "D.dst" : family == DstFamily::Dsb ? "D.dsb" : "D.dsz";
    WriteFileBytes(dir / name, file);
    StitchList list;
    DesignInfoHeader header;
    EXPECT_TRUE(TTajimaDST(list, settings).Read(family, dir / name, header));
    EXPECT_EQ(list.GetCurrent(), list.Head());
    StitchList memory;
    TTajimaDST(memory).Decode(family, file.data(), file.size());
    EXPECT_EQ(Show(Records(memory)), Show(Records(list)));
    return Records(list);
}

// Keeps only the arguments of colour-change records, in order, skipping moves and other functions.
std::vector<int> Colors(const std::vector<StitchRecord>& records) {
    std::vector<int> out;
    for (const StitchRecord& r : records)
        if (r.Is(StitchFunction::ColorChange))
            out.push_back(r.Argument());
    return out;
}

// Reads a sample the way the open command picks its reader.
bool ReadAny(const fs::path& path, StitchList& list) {
    DesignInfoHeader header;
    DstFamily family;
    // An extension of the DST family goes to the DST reader; any other file is read as a tape,
    // with its coding detected from the file.
    if (DstFamilyOf(path, family))
        return TTajimaDST(list).Read(family, path, header);
    return TNewQimraTape(list).ReadTape(DetectTapeCoding(path), path, header);
}

} // namespace

// Every expected list starts with Cc(1), which the reader puts in front of the file's own records.
TEST(DstReader, DstExamples) {
    // Stray bytes before the first record are skipped.
    EXPECT_EQ(
        ReadFamily(DstFamily::Dst, WithHeader({0x10, 0x20, 0x00, 0x00, 0x03, 0x01, 0x00, 0x03, 0, 0, 0xF3})),
        (std::vector{Cc(1), Mv(0, 0), Mv(1, 0), End()}));
    // The first record keeps its function and its zero move; later zero-move jumps are dropped.
    EXPECT_EQ(ReadFamily(DstFamily::Dst, WithHeader({0, 0, 0x83, 0, 0, 0x03, 0, 0, 0x83, 0, 0, 0xF3})),
              (std::vector{Cc(1), Jump(), Mv(0, 0), Mv(0, 0), End()}));
    // Colour changes count stops; a ".dst" keeps a colour change before the end.
    EXPECT_EQ(ReadFamily(DstFamily::Dst,
                         WithHeader({0x05, 0, 0x83, 0, 0, 0xC3, 0x80, 0, 0x03, 0, 0, 0xC3, 0, 0, 0xF3})),
              (std::vector{Cc(1), Jump(), Mv(10, 0), Cc(2), Mv(0, 1), Cc(3), End()}));
}

TEST(DstReader, DsbAndDsz) {
    // ".dsb": lead-in, then Brd records; a colour change directly before the end is dropped.
    EXPECT_EQ(
        ReadFamily(DstFamily::Dsb, WithHeader({0xE1, 0, 0, 0x80, 2, 3, 0xE1, 0, 0, 0xE8, 0, 0, 0xF8, 0, 0})),
        (std::vector{Cc(1), Mv(3, 2), End()}));
    // Unsigned magnitudes, split as the tapes split them.
    EXPECT_EQ(ReadFamily(DstFamily::Dsb, WithHeader({0xE1, 0, 0, 0xC0, 0xC8, 0})),
              (std::vector{Cc(1), Mv(0, -100), Jump(), Mv(0, -100)}));
    // ".dsz": 0x9B is a colour change, 0x83 and 0x91 plain moves, and 0xE5 marks no end here.
    EXPECT_EQ(ReadFamily(DstFamily::Dsz, WithHeader({0, 0, 0x81, 1, 2, 0x83, 3, 4, 0x91, 0, 0, 0x9B, 0xE5, 0,
                                                     0x82, 0, 0, 0x90})),
              (std::vector{Cc(1), Mv(2, 1), Mv(4, 3), Cc(2), Cc(3), Mv(0, 114), Jump(), Mv(0, 115), End()}));
    // A colour change directly before the end is dropped in ".dsz" too.
    EXPECT_EQ(ReadFamily(DstFamily::Dsz, WithHeader({0x81, 1, 1, 0x80, 0, 0, 0x82, 0, 0, 0x90, 9, 9, 0x80})),
              (std::vector{Cc(1), Mv(1, 1), End()}));
}

TEST(DstReader, ShortAndMissingFiles) {
    // Files with no record still give the opening colour change alone: 100 bytes is less than the
    // 512-byte header, and 512 bytes is the header exactly.
    EXPECT_EQ(ReadFamily(DstFamily::Dst, Bytes(100, 0x03)), (std::vector{Cc(1)}));
    EXPECT_EQ(ReadFamily(DstFamily::Dsb, Bytes(512, 0x03)), (std::vector{Cc(1)}));
    EXPECT_EQ(ReadFamily(DstFamily::Dsz, {}), (std::vector{Cc(1)}));
    StitchList list;
    DesignInfoHeader header;
    // A missing file makes the read fail and leaves the list empty, without even the opening
    // colour change.
    EXPECT_FALSE(TTajimaDST(list).ReadDst("/no/such.dst", header));
    EXPECT_TRUE(list.Empty());
}

TEST(DstReader, InformationFileOnlyWhenSwitchedOn) {
    TempFolder dir;
    Bytes body{0x01, 0, 0x03, 0, 0, 0xC3, 0x01, 0, 0x03, 0, 0, 0xF3};
    Bytes info(3072, 0);
    info[1024] = 2; // stop 1: needle 2
    info[1026] = 7; // stop 2: needle 7
    // Offset 130 holds ScaleY, as the check on header.ScaleY further down expects.
    info[130] = 150;
    info[3000] = 0xAB;
    for (const char* name : {"P.dst", "P.dsb", "P.dsz"})
        WriteFileBytes(dir / name, WithHeader(body));
    WriteFileBytes(dir / "P.qm1", info);

    DesignReadSettings on;
    on.ReadInfoFile = true;
    StitchList list;
    DesignInfoHeader header;
    ASSERT_TRUE(TTajimaDST(list, on).ReadDst(dir / "P.dst", header));
    // With ReadInfoFile on, each colour change takes the settings' colour for its stop's needle:
    // needles 2 and 7 give NeedleColors[1] and NeedleColors[6].
    EXPECT_EQ(Colors(Records(list)), (std::vector{on.NeedleColors[1], on.NeedleColors[6]}));
    EXPECT_EQ(header.ScaleY, 150);
    EXPECT_EQ(header.Reserved1524[3000 - 1524], 0xAB); // the whole header is read

    // Without the setting, every family leaves the header at its default and numbers its colour
    // changes 1, 2, 3 in order.
    for (DstFamily family : {DstFamily::Dst, DstFamily::Dsb, DstFamily::Dsz}) {
        const char* name = family == DstFamily::Dst ? "P.dst" : family == DstFamily::Dsb ? "P.dsb" : "P.dsz";
        StitchList plain;
        DesignInfoHeader untouched;
        ASSERT_TRUE(TTajimaDST(plain).Read(family, dir / name, untouched));
        EXPECT_EQ(untouched, DesignInfoHeader{}) << name;
        for (std::size_t k = 0; k < Colors(Records(plain)).size(); ++k)
            EXPECT_EQ(Colors(Records(plain))[k], static_cast<int>(k) + 1) << name;
    }
}

TEST(DesignSamples, EveryFileReadsAndCodingsAgree) {
    fs::path samples = testsupport::SamplesFolder();
    // The samples are optional; without the folder the test is skipped, not failed.
    if (samples.empty() || !fs::is_directory(samples))
        GTEST_SKIP() << "no sample designs";
    struct Figures {
        DesignInfo info;
        int colorChanges = 0;
    };
    std::map<std::string, std::map<std::string, Figures>> byDesign;
    for (const auto& entry : fs::directory_iterator(samples)) {
        std::string ext = entry.path().extension().string();
        // Lowercases the extension, so sample files with upper-case extensions are picked up too.
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".dst" && ext != ".dsb" && ext != ".dsz" && ext != ".tap")
            continue;
        StitchList list;
        ASSERT_TRUE(ReadAny(entry.path(), list)) << entry.path();
        Figures f;
        ColorBlockList blocks;
        BuildDesignStatistics(list, f.info, blocks, ColorBlock{});
        for (const StitchRecord& r : Records(list)) {
            ASSERT_TRUE(r.IsMove() || r.Byte0 <= 0x82) << entry.path();
            if (r.Is(StitchFunction::ColorChange))
                ++f.colorChanges;
        }
        EXPECT_GT(f.info.StitchCount, 10) << entry.path();
        // Figures are grouped by file stem and then by extension, so the forms of one design can
        // be compared with each other.
        byDesign[entry.path().stem().string()][ext] = f;
    }
    // Each named design must be there in at least three formats. Widths and heights may differ by
    // at most 3 between formats, and colour-change counts must equal those of the .dst form,
    // except in .dsz files.
    for (const char* design :
         {"Embroidermodder_Star", "Embroidermodder_geometric_objects", "Embroidermodder_shamrockin"}) {
        auto& forms = byDesign[design];
        ASSERT_GE(forms.size(), 3u) << design;
        const Figures& first = forms.begin()->second;
        for (const auto& [ext, f] : forms) {
            EXPECT_LE(std::abs(f.info.Width - first.info.Width), 3) << design << ext;
            EXPECT_LE(std::abs(f.info.Height - first.info.Height), 3) << design << ext;
            if (ext != ".dsz" && forms.count(".dst")) {
                EXPECT_EQ(f.colorChanges, forms[".dst"].colorChanges) << design << ext;
            }
        }
    }
}
