// A design read from disk with its information file: the first byte picks
// the format, the second the length of the information file beside the design
// (its value times 13, at most 3072 bytes), which follows; the rest is the
// design file. The needles and colours taken from
// the information file must give a sound list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "design/InfoHeader.h"
#include "design/TajimaDST.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMaxLen.h"

QIMRA_FUZZ_DEFAULT_MAX_LEN(6144)

namespace {
namespace fs = std::filesystem;

// A folder of this process, removed when it ends.
struct FuzzFolder {
    FuzzFolder() : path(fs::temp_directory_path() / ("qimra-fuzz-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~FuzzFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

const fs::path& Folder() {
    static const FuzzFolder folder;
    return folder.path;
}

void WriteBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kInfoLengthStep = 13;
    if (size < 2)
        return 0;
    const int format = data[0] % 6; // tape codings 1-3, then .dst, .dsb, .dsz
    const std::size_t infoSize = std::min({size - 2, kInfoHeaderSize, data[1] * kInfoLengthStep});
    const char* extensions[] = {".tap", ".tap", ".tap", ".dst", ".dsb", ".dsz"};
    const fs::path design = Folder() / (std::string("d") + extensions[format]);
    WriteBytes(Folder() / "d.qm1", data + 2, infoSize);
    WriteBytes(design, data + 2 + infoSize, size - 2 - infoSize);

    DesignReadSettings settings;
    settings.ReadInfoFile = true;
    StitchList list;
    DesignInfoHeader header;
    InitInfoHeader(header, design);
    if (format < 3) {
        TNewQimraTape(list, settings).ReadTape(format + 1, design, header);
    } else {
        const DstFamily families[] = {DstFamily::Dst, DstFamily::Dsb, DstFamily::Dsz};
        TTajimaDST(list, settings).Read(families[format - 3], design, header);
    }
    FuzzCheckList(list, data[size - 1]);
    FuzzRequire(header.Stop(0).Needle() == 0 && header.Stop(251).Needle() == 0, "stops outside the table");
    return 0;
}
