// A placement's journal as the recovery reads it from a folder: what it
// accepts names only plain files of the folder, every name it removes is one
// it writes, every hidden name is a kept name of its original, every
// identity it records is of a file it keeps or writes, and it reads again as
// the same journal once written out. Whether it names only files of its own
// name is answered for any name without fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "design/DesignPlace.h"
#include "fuzz/FuzzCheck.h"

namespace {
bool Plain(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<TPlacementJournal> journal = ParsePlacementJournal(bytes);
    if (!journal)
        return 0;
    for (const std::string& name : journal->written)
        FuzzRequire(Plain(name), "a written name is a plain name");
    for (const std::string& name : journal->fresh) {
        bool written = false;
        for (const std::string& w : journal->written)
            written |= w == name;
        FuzzRequire(written, "a name removed is one the placement writes");
    }
    for (const TPlacementJournal::TKept& kept : journal->kept) {
        FuzzRequire(Plain(kept.original) && Plain(kept.hidden), "kept names are plain names");
        FuzzRequire(kept.hidden.rfind("." + kept.original + ".kept", 0) == 0 && IsPlacementFile(kept.hidden),
                    "a hidden name is a kept name of its original");
    }
    for (const TPlacementJournal::TKeptId& id : journal->keptIds)
        FuzzRequire(id.index < journal->kept.size() && !id.original.empty() && !id.hidden.empty(),
                    "a kept file's identity is of a file it keeps");
    for (const TPlacementJournal::TWrittenId& id : journal->writtenIds)
        FuzzRequire(id.index < journal->written.size() && !id.id.empty() && (id.id != "-" || !id.done),
                    "a written file's identity is of a name it writes");
    FuzzRequire(journal->format == 2 || (!journal->writer && journal->from.empty() && journal->keptIds.empty() &&
                                         journal->writtenIds.empty()),
                "a journal of the older form records no writer and no identities");
    FuzzRequire(journal->from.find('.') == std::string::npos && journal->from.find('/') == std::string::npos,
                "a rename's old name is a plain name before its extension");
    if (!journal->written.empty())
        (void)PlacementJournalNamesOwn(*journal, journal->written.front());
    (void)PlacementJournalNamesOwn(*journal, "rose");
    std::string again = EncodePlacementJournal(*journal);
    if (journal->whole)
        again += PlacementWholeMark();
    FuzzRequire(ParsePlacementJournal(again) == journal, "the journal reads again as itself");
    return 0;
}
