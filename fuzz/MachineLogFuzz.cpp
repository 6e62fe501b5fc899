// The machine log file: any bytes read as at most 200 lines without line
// ends, which write back and read again as the same lines; an event record
// of any bytes is one line with one TAB; the log printout takes any log text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzCheck.h"
#include "lan-core/MachineLog.h"
#include "lan-core/ProductionDetail.h"

namespace {
std::filesystem::path FuzzFile(const char* what) {
    return std::filesystem::temp_directory_path() /
           ("qimra_log_fuzz_" + std::to_string(::getpid()) + "_" + what + ".lgh");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path read = FuzzFile("read");
    static const std::filesystem::path written = FuzzFile("written");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(read, std::ios::binary | std::ios::trunc) << bytes;

    machinelog::TMachineLog log;
    log.Load(read);
    FuzzRequire(log.Lines().size() <= machinelog::kMaxLines, "at most 200 lines");
    for (const std::string& line : log.Lines())
        FuzzRequire(line.find('\n') == std::string::npos, "a line holds no line end");
    FuzzRequire(log.Save(written) == 0, "the log is saved");
    machinelog::TMachineLog again;
    again.Load(written);
    FuzzRequire(again.Lines() == log.Lines(), "a saved log reads back as the same lines");
    log.Insert(bytes.substr(0, 64));
    FuzzRequire(log.Lines().size() <= machinelog::kMaxLines, "at most 200 lines after an insert");

    // The bytes as an event record after a reply header.
    const TReplyFrame record(data, size);
    const std::string line = machinelog::EventLine(record);
    FuzzRequire(line.find_first_of("\r\n\xFF") == std::string::npos, "an event is one line");
    FuzzRequire(line.find('\t') == machinelog::kEventTextColumns &&
                    line.find('\t', line.find('\t') + 1) == std::string::npos,
                "an event line has its text, one TAB and its date");

    const auto pages =
        productiondetail::MachineLogPages(bytes, {"t", "m", "d"}, "c", 1 + size % 50, 2400, 3300);
    FuzzRequire(!pages.empty(), "a log prints on at least one page");
    return 0;
}
