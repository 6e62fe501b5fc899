#pragma once
// The listing of a folder's designs for the library's list, as it runs on a
// thread of its own (a file job): the folder is read once, its designs are
// sorted by name in any case, and each is looked at once (its size, date and
// attributes). While each look answers at once (a disk of this computer) the
// designs are handed to the window with their facts as they are looked at;
// once one takes a while (a share, whose lookups of names may come one at a
// time) the rest are handed by their names at once, so the window shows every
// design as soon as the folder is read, and their facts follow in the list's
// order as their looks end, several at a time.
#include "design/InfoFile.h"
#include "lan-core/LibraryFiles.h"
#include "platform/FileCall.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace library {

// The entries of a folder met not answering in an earlier try of its
// listing (shares mounted in it): passed by.
using TPassedBy = std::set<std::filesystem::path>;

// A design (or a folder named as one) of the folder.
struct TListedFile {
    std::filesystem::path path;
    int type = 0; // as ListedDesignType gives it
    TListedFacts facts;
    // Its facts are known; false: it is listed by its name, and they follow
    // (a TLookedFile) once it has been looked at.
    bool looked = true;
};

// A design listed by its name, once it has been looked at.
struct TLookedFile {
    TListedFile file;
    bool found = false; // false: gone since the folder was read
};

// What a listing hands the window while it runs. The work adds, the
// window's thread takes; each under the lock.
struct TListingNews {
    std::mutex lock;
    // The try of the listing that adds (a try with a share passed by starts
    // again from nothing); the window drops what it has of an earlier one.
    int attempt = 0;
    // The folder's names, once it was read: its designs' information files
    // are found among them. The window takes them with the first designs.
    std::shared_ptr<const TListedNames> names;
    StorageFacts storage;  // of the folder's designs, for their reader settings
    std::size_t found = 0; // designs the folder holds by their names
    // Listed, in the list's order, not taken by the window yet.
    std::vector<TListedFile> files;
    // Every design to be listed is in files or was taken: the rest of the
    // listing brings only the facts of those listed by their names.
    bool named = false;
    // The facts of designs listed by their names, in the list's order, not
    // taken by the window yet.
    std::vector<TLookedFile> looked;
    // A take of them is on its way to the window: nothing more is sent for
    // what comes meanwhile.
    bool sent = false;
};

// The answer of the listing once it has ended.
struct TFileListing {
    bool answered = false;
    // What the listing's recovery of placements cut short there left as it
    // was, for the operator.
    std::vector<std::string> leftAlone;
};

// How many entries of a folder are looked at at once: with the icons' reads
// (TDesignIcons::kReaders) a few more than a share answers at once, so the
// list comes first.
inline constexpr int kListingLooks = 6;
// The name of the threads that look, as the system shows them.
inline constexpr const char* kLookThreadName = "design looks";

// True when a's name comes before b's: by name without regard to case, and
// names that differ only in case in byte order.
bool NameBefore(const std::filesystem::path& a, const std::filesystem::path& b);

// Lists folder's designs into news, calling send (from the listing's thread)
// each time it added designs or facts for the window to take while none is
// on its way.
// A placement cut short there once made is finished first; the names of the
// placements' hidden files are not listed. Each file call is announced
// through call: it stops as soon as one is refused, and the entry a share
// mounted under a design's name held is the call it waited for last.
void ListDesigns(const std::filesystem::path& folder, const TPassedBy& passedBy, platform::TFileCall& call,
                 TFileListing& listing, TListingNews& news, const std::function<void()>& send);

} // namespace library
