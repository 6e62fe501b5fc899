// Hostile and damaged design files: every reader must stop cleanly at the end
// of the data, never index past a table and never hand on a record that the
// statistics or writers cannot take. Run under the sanitizers.
#include "design/DataFile.h"
#include "design/DesignStatistics.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "tests/design/DesignTestHelpers.h"
#include "tests/support/core/TestFiles.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using namespace designtest;
using Bytes = std::vector<unsigned char>;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// Every record of a read list is a move within range or a known function, and
// the list survives statistics, the size estimate and every writer.
void CheckList(StitchList& list, int writerCoding = 0) {
    ASSERT_FALSE(list.Empty());
    ASSERT_TRUE(list.CurrentData()->Is(StitchFunction::ColorChange));
    for (const StitchRecord& r : Records(list)) {
        ASSERT_TRUE(r.IsMove() || (r.Byte0 >= 0x80 && r.Byte0 <= 0x82)) << int(r.Byte0);
        if (r.IsMove()) {
            ASSERT_LE(std::abs(r.Y()), kMaxStitchMove);
        }
    }
    DesignInfo info;
    ColorBlockList blocks;
    BuildDesignStatistics(list, info, blocks, ColorBlock{}, [](int k) { return k <= 250 ? k : 0; });
    ASSERT_GE(DesignFileSize(list), 4096u);
    for (int coding : {1, 2, 3}) {
        if (writerCoding != 0 && coding != writerCoding)
            continue;
        Bytes tape = TNewQimraTape(list).EncodeTape(coding);
        StitchList back;
        TNewQimraTape(back).DecodeTape(coding, tape.data(), tape.size());
        ASSERT_FALSE(back.Empty());
    }
}

void FeedAllReaders(const Bytes& data) {
    for (int coding : {1, 2, 3}) {
        StitchList list;
        TNewQimraTape(list).DecodeTape(coding, data.data(), data.size());
        CheckList(list, coding);
    }
    for (DstFamily family : {DstFamily::Dst, DstFamily::Dsb, DstFamily::Dsz}) {
        StitchList list;
        TTajimaDST(list).Decode(family, data.data(), data.size());
        CheckList(list, 1 + static_cast<int>(family));
    }
    DesignInfoHeader header;
    ParseInfoHeader(data.data(), data.size(), header);
}

Bytes GeneratedDesign(int coding, int records) {
    StitchList list;
    list.Emplace(Cc(1));
    for (int i = 0; i < records; ++i) {
        switch (i % 7) {
        case 3:
            list.Emplace(Jump());
            list.Emplace(Mv(121 - i % 243, -(i % 100)));
            break;
        case 5:
            list.Emplace(Cc(i % 256));
            break;
        default:
            list.Emplace(Mv(i % 30 - 15, i % 17 - 8));
        }
    }
    list.Emplace(End());
    return TNewQimraTape(list).EncodeTape(coding);
}

} // namespace

TEST(DesignRobustness, HostileInputs) {
    std::mt19937 random(20261212);
    std::vector<Bytes> inputs{{},
                              {0x00},
                              {0xFF, 0xFF},
                              Bytes(511, 0x03),
                              Bytes(512, 0x00),
                              Bytes(600, 0x00),
                              Bytes(2000, 0x7F),
                              Bytes(4000, 0xE5),
                              Bytes(4000, 0xFF)};
    for (int n : {1, 2, 3, 100, 513, 515, 3071, 3072, 3073, 9000}) {
        Bytes noise(static_cast<std::size_t>(n));
        for (auto& b : noise)
            b = static_cast<unsigned char>(random());
        inputs.push_back(noise);
    }
    for (const Bytes& input : inputs)
        FeedAllReaders(input);
}

TEST(DesignRobustness, HundredThousandColourChanges) {
    Bytes body;
    for (int i = 0; i < 100000; ++i)
        body.insert(body.end(), {0x00, 0x00, 0xC3});
    Bytes file(512, 0x20);
    file.insert(file.end(), body.begin(), body.end());
    StitchList list;
    TTajimaDST(list).Decode(DstFamily::Dst, file.data(), file.size());
    CheckList(list);
    EXPECT_EQ(list.Count(), 100002u); // the first record keeps its zero move

    // With an information file whose needle bytes are all set: still inside the tables.
    TempFolder dir;
    WriteFileBytes(dir / "C.tap", body);
    WriteFileBytes(dir / "C.qm1", Bytes(3072, 0xFF));
    DesignReadSettings on;
    on.ReadInfoFile = true;
    StitchList withInfo;
    DesignInfoHeader header;
    ASSERT_TRUE(TNewQimraTape(withInfo, on).ReadQimraTape(dir / "C.tap", header));
    CheckList(withInfo);
}

TEST(DesignRobustness, TruncatedAndMutatedFiles) {
    std::vector<std::pair<std::string, Bytes>> seeds;
    for (int coding : {1, 2, 3})
        seeds.emplace_back("generated" + std::to_string(coding), GeneratedDesign(coding, 700));
    fs::path samples = testsupport::SamplesFolder();
    if (!samples.empty() && fs::is_directory(samples)) {
        for (const auto& entry : fs::directory_iterator(samples))
            if (entry.path().extension() != ".md")
                seeds.emplace_back(entry.path().filename().string(),
                                   testsupport::ReadFileBytes(entry.path()));
    }
    std::mt19937 random(7);
    for (const auto& [name, seed] : seeds) {
        SCOPED_TRACE(name);
        // Cut at a few places, including mid-record and mid-header.
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{511}, std::size_t{512},
                                std::size_t{514}, seed.size() / 2, seed.size() - 1}) {
            if (cut <= seed.size())
                FeedAllReaders(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        for (int round = 0; round < 3 && !seed.empty(); ++round) {
            Bytes mutated = seed;
            for (int k = 0; k < 16; ++k)
                mutated[random() % mutated.size()] = static_cast<unsigned char>(random());
            FeedAllReaders(mutated);
        }
    }
}

TEST(DesignRobustness, FileReadersAndProbesOnDamagedFiles) {
    TempFolder dir;
    Bytes tape = GeneratedDesign(3, 50);
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{7}, tape.size() - 2}) {
        WriteFileBytes(dir / "X.tap", Bytes(tape.begin(), tape.begin() + static_cast<std::ptrdiff_t>(cut)));
        WriteFileBytes(dir / "X.qm1", Bytes(cut, 0xFF)); // an information file cut short as well
        int coding = DetectTapeCoding(dir / "X.tap");
        ASSERT_GE(coding, 1);
        ASSERT_LE(coding, 3);
        DesignReadSettings on;
        on.ReadInfoFile = true;
        StitchList list;
        DesignInfoHeader header;
        ASSERT_TRUE(TNewQimraTape(list, on).ReadTape(coding, dir / "X.tap", header));
        CheckList(list);
        DstFamily family = DstFamily::Dsz;
        fs::copy_file(dir / "X.tap", dir / "X.dsz", fs::copy_options::overwrite_existing);
        StitchList dsz;
        ASSERT_TRUE(TTajimaDST(dsz, on).Read(family, dir / "X.dsz", header));
        CheckList(dsz);
    }
}

// What a damaged stick or a stray name leaves where a design should be: a
// pipe, a link to an endless device, a tape of nothing but zeros. Each is
// decided at once; the first two are refused unread.
TEST(DesignRobustness, PipesDevicesAndZeroFilledTapesDecideAtOnce) {
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.tap").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.tap");
    ASSERT_EQ(::mkfifo((dir / "pipe.dsz").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"pipe.tap", "zero.tap"}) {
        EXPECT_EQ(DetectTapeCoding(dir / name), kTapeCodingQimra) << name;
        StitchList list;
        DesignInfoHeader header;
        TNewQimraTape reader(list);
        EXPECT_FALSE(reader.ReadTape(3, dir / name, header)) << name;
        EXPECT_EQ(reader.LastResult(), DesignReadResult::NotRegular) << name;
        EXPECT_TRUE(list.Empty());
    }
    StitchList list;
    DesignInfoHeader header;
    TTajimaDST dsz(list);
    EXPECT_FALSE(dsz.ReadDsz(dir / "pipe.dsz", header));
    EXPECT_EQ(dsz.LastResult(), DesignReadResult::NotRegular);
    // An information file that is a pipe counts as missing.
    WriteFileBytes(dir / "info.tap", GeneratedDesign(1, 10));
    ASSERT_EQ(::mkfifo((dir / "info.qm1").c_str(), 0600), 0);
    DesignReadSettings on;
    on.ReadInfoFile = true;
    StitchList withInfo;
    EXPECT_TRUE(TNewQimraTape(withInfo, on).ReadTape(1, dir / "info.tap", header));
    EXPECT_FALSE(ReadInfoHeaderFile(dir / "info.qm1", header));

    // 50 MB of zeros: no coding's records, and a lead-in that never ends.
    {
        std::ofstream zeros(dir / "zeros.tap", std::ios::binary);
        zeros.seekp(50 * 1000 * 1000 - 1);
        zeros.put(0);
    }
    EXPECT_EQ(DetectTapeCoding(dir / "zeros.tap"), kTapeCodingQimra);
    EXPECT_EQ(DetectTapeCodingOfFile(dir / "zeros.tap"), kTapeCodingQimra);
    // A bound, not a measurement: one byte per read took about a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // A Zsk tape with a long lead-in is still told.
    Bytes tape(1000, 0);
    tape.push_back(0x81);
    for (int i = 0; i < 2; ++i)
        tape.insert(tape.end(), {0x01, 0x02, 0x80});
    WriteFileBytes(dir / "long.tap", tape);
    EXPECT_EQ(DetectTapeCoding(dir / "long.tap"), kTapeCodingZsk);
}

// A read error part-way through (a failing disk or stick): the reader gives
// nothing of the design and says why; an information file that cannot be read
// whole counts as missing.
TEST(DesignRobustness, AReadErrorPartWayGivesNoDesign) {
    TempFolder dir;
    Bytes tape = GeneratedDesign(1, 20000); // longer than one piece of the reader
    WriteFileBytes(dir / "R.tap", tape);
    WriteFileBytes(dir / "R.dst", Bytes(kDstHeaderSize, 0x20));
    {
        Bytes dst = testsupport::ReadFileBytes(dir / "R.dst");
        dst.insert(dst.end(), tape.begin(), tape.end());
        WriteFileBytes(dir / "R.dst", dst);
    }
    struct Fault {
        Fault(const std::string& name, std::size_t after) { TDataRead::SetReadFault(name, after); }
        ~Fault() { TDataRead::SetReadFault("", 0); }
    };
    for (std::size_t after : {std::size_t{0}, std::size_t{700}, tape.size() / 2}) {
        SCOPED_TRACE(after);
        {
            Fault fault("R.tap", after);
            StitchList list;
            DesignInfoHeader header;
            TNewQimraTape reader(list);
            EXPECT_FALSE(reader.ReadTape(1, dir / "R.tap", header));
            EXPECT_EQ(reader.LastResult(), DesignReadResult::ReadFailed);
            EXPECT_TRUE(list.Empty());
        }
        Fault fault("R.dst", after);
        StitchList list;
        DesignInfoHeader header;
        TTajimaDST reader(list);
        EXPECT_FALSE(reader.ReadDst(dir / "R.dst", header));
        EXPECT_EQ(reader.LastResult(), DesignReadResult::ReadFailed);
        EXPECT_TRUE(list.Empty());
    }
    // The whole file reads once the fault is gone.
    StitchList list;
    DesignInfoHeader header;
    TNewQimraTape reader(list);
    EXPECT_TRUE(reader.ReadTape(1, dir / "R.tap", header));
    EXPECT_EQ(reader.LastResult(), DesignReadResult::Read);

    // An information file that fails part-way leaves the header as it was.
    DesignInfoHeader parameters;
    InitInfoHeader(parameters, dir / "R.tap");
    parameters.ScaleX = 150;
    ASSERT_TRUE(WriteInfoHeaderFile(dir / "R.qm1", parameters));
    Fault fault("R.qm1", 100);
    DesignInfoHeader read;
    InitInfoHeader(read, dir / "R.tap");
    EXPECT_FALSE(ReadInfoHeaderFile(dir / "R.qm1", read));
    EXPECT_EQ(read.ScaleX, 100);
    DesignReadSettings on;
    on.ReadInfoFile = true;
    StitchList withInfo;
    EXPECT_TRUE(TNewQimraTape(withInfo, on).ReadTape(1, dir / "R.tap", read));
    EXPECT_EQ(read.ScaleX, 100);
}
