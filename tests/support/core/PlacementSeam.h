#pragma once
// How long a record that is not whole stays so before it is taken for a
// damaged one, and how old an abandoned hidden file of a placement is, as a
// test sets them, and as they were again when the test ends, however it
// ends (a failed assertion returns early); and another program listing a
// folder at each step of a placement. Header only: for the test programs
// that link design/.
#include "design/DesignPlace.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace testsupport {

class PlacementSeamScope {
public:
    PlacementSeamScope() = default;
    explicit PlacementSeamScope(const TPlacementSeam& seam) { Set(seam); }
    ~PlacementSeamScope() { SetPlacementSeam({}); }
    PlacementSeamScope(const PlacementSeamScope&) = delete;
    PlacementSeamScope& operator=(const PlacementSeamScope&) = delete;
    void Set(const TPlacementSeam& seam) { SetPlacementSeam(seam); }
};

// While it lives, another program lists folder at each step of every
// placement and change this process makes (not at the steps of the
// listing's own finishing of what it meets).
class ListingAtEachStep {
public:
    explicit ListingAtEachStep(std::filesystem::path folder) {
        Folder() = std::move(folder);
        SetPlaceStepHook(&List);
    }
    ~ListingAtEachStep() { SetPlaceStepHook(nullptr); }
    ListingAtEachStep(const ListingAtEachStep&) = delete;
    ListingAtEachStep& operator=(const ListingAtEachStep&) = delete;

private:
    static std::filesystem::path& Folder() {
        static std::filesystem::path folder;
        return folder;
    }
    static void List(TPlaceStep) {
        static thread_local bool listing = false;
        if (listing)
            return;
        listing = true;
        RecoverPlacements(Folder());
        listing = false;
    }
};

// The library's rename of rose to tulip in folder (with rose's information
// file, when it has one).
inline TDesignChange RoseToTulip(const std::filesystem::path& folder) {
    TDesignChange change;
    change.design = folder / "rose.tap";
    change.newDesign = folder / "tulip.tap";
    return change;
}

} // namespace testsupport
