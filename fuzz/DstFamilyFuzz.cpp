// DST-family reader of one format (FUZZ_DST_FAMILY) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "design/TajimaDST.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMaxLen.h"

QIMRA_FUZZ_DEFAULT_MAX_LEN(4096)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StitchList list;
    TTajimaDST(list).Decode(DstFamily::FUZZ_DST_FAMILY, data, size);
    FuzzCheckList(list, FuzzSelector(data, size));
    return 0;
}
