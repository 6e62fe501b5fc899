// The thumbnail index: any bytes give the entries before the first damaged
// one; those entries write back as the very bytes they came from, and the
// damage flag says whether anything was left out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "lan-core/ThumbnailIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    thumbindex::TIndex index = thumbindex::ParseIndex(bytes);
    const std::string written = thumbindex::EncodeIndex(index.Entries);
    FuzzRequire(bytes.compare(0, written.size(), written) == 0, "the entries write back as they were read");
    FuzzRequire(index.Damaged == (written.size() != bytes.size()), "damage is what was left out");
    const thumbindex::TIndex again = thumbindex::ParseIndex(written);
    FuzzRequire(!again.Damaged && again.Entries == index.Entries, "a written index reads back whole");

    if (index.Entries.empty())
        return 0;
    const thumbindex::TEmbThumbnail first = index.Entries.front();
    const thumbindex::TMachineRef machine{first.MachineName, first.Address};
    const thumbindex::TInfoOutcome outcome = thumbindex::OnMachineInfo(
        index.Entries, machine, {first.DesignNumber, first.DesignName, first.Stitches}, size % 2 == 0,
        first.SendNumber);
    FuzzRequire(outcome.Entry < static_cast<int>(index.Entries.size()),
                "the entry found is one of the index");
    thumbindex::PruneToDesignList(index.Entries, machine, {{first.DesignNumber, first.DesignName}});
    const int found = thumbindex::FindMachineDesign(index.Entries, machine, first.DesignNumber);
    FuzzRequire(found < static_cast<int>(index.Entries.size()), "the design found is one of the index");
    return 0;
}
