// Reading speed of the design readers: a generated design of one million
// records in ".dst" and in each tape coding, read from a file into a stitch
// list. Reports records per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "design/DesignStatistics.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 1000000;

// Stitches with a jump and a colour change now and then, as real designs have.
void FillDesign(StitchList& list) {
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 1));
    for (int i = 1; i < kRecords - 1; ++i) {
        if (i % 5000 == 0)
            list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 0));
        else if (i % 300 == 0) {
            list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
            list.Emplace(StitchRecord::Move(-100, 60));
            ++i;
        } else
            list.Emplace(StitchRecord::Move(i % 41 - 20, i % 23 - 11));
    }
    list.Emplace(StitchRecord::Function(StitchFunction::End));
}

class DesignFiles {
public:
    DesignFiles() {
        folder_ = fs::temp_directory_path() / ("qimra-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        StitchList list;
        FillDesign(list);
        TNewQimraTape tape(list);
        for (int coding : {1, 2, 3})
            tape.WriteTape(coding, Tape(coding));
        // A ".dst" is a 512-byte header and a coding 1 body.
        std::vector<std::uint8_t> dst(kDstHeaderSize, ' ');
        std::vector<std::uint8_t> body = tape.EncodeTape(1);
        dst.insert(dst.end(), body.begin(), body.end());
        std::FILE* f = std::fopen(Dst().c_str(), "wb");
        std::fwrite(dst.data(), 1, dst.size(), f);
        std::fclose(f);
    }
    ~DesignFiles() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path Tape(int coding) const { return folder_ / ("coding" + std::to_string(coding) + ".tap"); }
    fs::path Dst() const { return folder_ / "design.dst"; }

private:
    fs::path folder_;
};

const DesignFiles& Files() {
    static DesignFiles files;
    return files;
}

void Report(benchmark::State& state, std::size_t records) {
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records"] = static_cast<double>(records);
}

void BM_ReadTape(benchmark::State& state) {
    int coding = static_cast<int>(state.range(0));
    fs::path path = Files().Tape(coding);
    std::size_t records = 0;
    for (auto _ : state) {
        StitchList list;
        DesignInfoHeader header;
        TNewQimraTape(list).ReadTape(coding, path, header);
        records = list.Count();
        benchmark::DoNotOptimize(records);
    }
    Report(state, records);
}
BENCHMARK(BM_ReadTape)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ReadDst(benchmark::State& state) {
    std::size_t records = 0;
    for (auto _ : state) {
        StitchList list;
        DesignInfoHeader header;
        TTajimaDST(list).ReadDst(Files().Dst(), header);
        records = list.Count();
        benchmark::DoNotOptimize(records);
    }
    Report(state, records);
}
BENCHMARK(BM_ReadDst)->Unit(benchmark::kMillisecond);

void BM_ReadDstWithStatistics(benchmark::State& state) {
    std::size_t records = 0;
    for (auto _ : state) {
        StitchList list;
        DesignInfoHeader header;
        TTajimaDST(list).ReadDst(Files().Dst(), header);
        DesignInfo info;
        ColorBlockList blocks;
        BuildDesignStatistics(list, info, blocks, ColorBlock{});
        records = list.Count();
        benchmark::DoNotOptimize(info);
    }
    Report(state, records);
}
BENCHMARK(BM_ReadDstWithStatistics)->Unit(benchmark::kMillisecond);

void BM_WriteTape(benchmark::State& state) {
    int coding = static_cast<int>(state.range(0));
    StitchList list;
    FillDesign(list);
    fs::path path = Files().Tape(coding).replace_filename("out.tap");
    for (auto _ : state)
        benchmark::DoNotOptimize(TNewQimraTape(list).WriteTape(coding, path));
    Report(state, list.Count());
}
BENCHMARK(BM_WriteTape)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
