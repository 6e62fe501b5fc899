// Reading speed of the design readers: a generated design of one million
// records in each tape coding and in ".dst", ".dsb" and ".dsz", read from a
// file into a stitch list. Reports records per second, nanoseconds and heap
// bytes per record, beside a floor loop that only reads the file and sums
// its bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "design/DataFile.h"
#include "design/DesignStatistics.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"

namespace fs = std::filesystem;

// Every heap byte asked for while the program runs, counted by the
// allocation functions below.
namespace {
std::atomic<std::size_t> heapBytes{0};
void* Allocate(std::size_t n, std::size_t alignment) {
    heapBytes.fetch_add(n, std::memory_order_relaxed);
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment)
                  : std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t n) {
    return Allocate(n, 0);
}
void* operator new[](std::size_t n) {
    return Allocate(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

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
        // A DST-family file is a 512-byte header and a body in coding 1, 2 or 3.
        for (DstFamily family : {DstFamily::Dst, DstFamily::Dsb, DstFamily::Dsz}) {
            std::vector<std::uint8_t> bytes(kDstHeaderSize, ' ');
            std::vector<std::uint8_t> body = tape.EncodeTape(static_cast<int>(family) + 1);
            bytes.insert(bytes.end(), body.begin(), body.end());
            std::FILE* f = std::fopen(Family(family).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~DesignFiles() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path Tape(int coding) const { return folder_ / ("coding" + std::to_string(coding) + ".tap"); }
    fs::path Dst() const { return Family(DstFamily::Dst); }
    fs::path Family(DstFamily family) const {
        static const char* const names[] = {"design.dst", "design.dsb", "design.dsz"};
        return folder_ / names[static_cast<int>(family)];
    }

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
    // Seconds per record (shown with its SI prefix, e.g. 18n for 18 ns).
    state.counters["time/record"] =
        benchmark::Counter(static_cast<double>(records),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["records"] = static_cast<double>(records);
}

// Heap bytes asked for per record by one read (the list, the stream's
// buffer, the information header), the list kept until it is counted.
template <typename ReadInto> void ReportHeap(benchmark::State& state, ReadInto read) {
    StitchList list;
    const std::size_t before = heapBytes.load();
    read(list);
    const std::size_t bytes = heapBytes.load() - before;
    state.counters["heap bytes/record"] = static_cast<double>(bytes) / static_cast<double>(list.Count());
}

// The floor: the file read in the readers' piece size and its bytes summed.
void BM_ReadFloor(benchmark::State& state) {
    const fs::path path = Files().Tape(1);
    std::vector<unsigned char> buffer(std::size_t{64} * 1024);
    const std::size_t records = static_cast<std::size_t>(kRecords);
    for (auto _ : state) {
        TDataRead file;
        file.Open(path);
        unsigned sum = 0;
        while (file.Read(buffer.data(), buffer.size()))
            for (std::size_t i = 0; i < file.LastCount(); ++i)
                sum += buffer[i];
        benchmark::DoNotOptimize(sum);
    }
    Report(state, records);
}
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond);

void BM_ReadTape(benchmark::State& state) {
    int coding = static_cast<int>(state.range(0));
    fs::path path = Files().Tape(coding);
    auto read = [&](StitchList& list) {
        DesignInfoHeader header;
        TNewQimraTape(list).ReadTape(coding, path, header);
    };
    std::size_t records = 0;
    for (auto _ : state) {
        StitchList list;
        read(list);
        records = list.Count();
        benchmark::DoNotOptimize(records);
    }
    Report(state, records);
    ReportHeap(state, read);
}
BENCHMARK(BM_ReadTape)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ReadDstFamily(benchmark::State& state) {
    const auto family = static_cast<DstFamily>(state.range(0));
    const fs::path path = Files().Family(family);
    auto read = [&](StitchList& list) {
        DesignInfoHeader header;
        TTajimaDST(list).Read(family, path, header);
    };
    std::size_t records = 0;
    for (auto _ : state) {
        StitchList list;
        read(list);
        records = list.Count();
        benchmark::DoNotOptimize(records);
    }
    Report(state, records);
    ReportHeap(state, read);
}
BENCHMARK(BM_ReadDstFamily)
    ->Arg(static_cast<int>(DstFamily::Dst))
    ->Arg(static_cast<int>(DstFamily::Dsb))
    ->Arg(static_cast<int>(DstFamily::Dsz))
    ->Unit(benchmark::kMillisecond);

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
