// The machine table: any bytes give lines that write back as the same bytes
// (a line end added to a last line without one), and a machine's name looked
// up in them is one field, never a blank or a comment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "lan-core/HostsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const hoststable::Lines lines = hoststable::ParseLines(bytes);
    const std::string written = hoststable::EncodeLines(lines);
    const bool ended = bytes.empty() || bytes.back() == '\n';
    FuzzRequire(written == (ended ? bytes : bytes + '\n'), "the lines write back as they were read");
    // A few lines' look-ups: each walks the whole table.
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
        const std::string& line = lines[i];
        const std::string address = line.substr(0, line.find_first_of(" \t\r"));
        const std::string name = hoststable::NameOfAddress(lines, address);
        FuzzRequire(name.find_first_of(" \t\r\n#") == std::string::npos, "a name is one field");
        (void)hoststable::CheckAdd(lines, hoststable::AddressOfLine(line), hoststable::NameOfLine(line));
    }
    const auto pages = hoststable::LayOutPrint(lines, 1 + size % 97, 2400, 3300, {"t", "a", "n"});
    FuzzRequire(!pages.empty(), "a table prints on at least one page");
    return 0;
}
