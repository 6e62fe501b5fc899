// Tape reader of one coding (FUZZ_TAPE_CODING) on arbitrary bytes; coding 0
// tells the coding from the bytes first, as a read of a tape in "Auto" does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <algorithm>

#include "design/TapeCoding.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMaxLen.h"

QIMRA_FUZZ_DEFAULT_MAX_LEN(4096)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int coding = FUZZ_TAPE_CODING;
    if (coding == kTapeCodingAuto) {
        coding = DetectTapeCodingOfHead([&](std::size_t n) {
            FuzzRequire(n <= kTapeCodingHeadLimit, "the detection asks for no more than its limit");
            return std::span<const std::uint8_t>(data, std::min(n, size));
        });
        FuzzRequire(coding >= kTapeCodingQimra && coding <= kTapeCodingZsk, "a coding is told");
    }
    StitchList list;
    TNewQimraTape(list).DecodeTape(coding, data, size);
    FuzzCheckList(list, FuzzSelector(data, size));
    return 0;
}
