// Information header reader: any bytes parse, and a header read from a whole
// file writes back the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "design/InfoHeader.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DesignInfoHeader header;
    ParseInfoHeader(data, size, header, size > 0 ? data[0] * 16u : 0u);
    ParseInfoHeader(data, size, header);
    auto bytes = InfoHeaderBytes(header);
    if (size >= kInfoHeaderSize)
        FuzzRequire(std::memcmp(bytes.data(), data, kInfoHeaderSize) == 0, "header round trip");
    FuzzRequire(header.Stop(0).Needle() == 0 && header.Stop(251).Needle() == 0, "stops outside the table");
    return 0;
}
