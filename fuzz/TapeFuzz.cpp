// Tape reader of one coding (FUZZ_TAPE_CODING) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMaxLen.h"

QIMRA_FUZZ_DEFAULT_MAX_LEN(4096)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StitchList list;
    TNewQimraTape(list).DecodeTape(FUZZ_TAPE_CODING, data, size);
    FuzzCheckList(list, FuzzSelector(data, size));
    return 0;
}
