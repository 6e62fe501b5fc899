#pragma once
// How a listing tells whether a placement is over, as a test sets it, and as
// it was again when the test ends, however it ends (a failed assertion
// returns early). Header only: for the test programs that link design/.
#include "design/DesignPlace.h"

namespace testsupport {

class PlacementSeamScope {
public:
    PlacementSeamScope() = default;
    explicit PlacementSeamScope(const TPlacementSeam& seam) { Set(seam); }
    ~PlacementSeamScope() { SetPlacementSeam({}); }
    PlacementSeamScope(const PlacementSeamScope&) = delete;
    PlacementSeamScope& operator=(const PlacementSeamScope&) = delete;
    void Set(const TPlacementSeam& seam) { SetPlacementSeam(seam); }

    // A journal copied from a placement of this process going on is taken
    // for one of another computer, over as soon as it is seen.
    static TPlacementSeam WriterGone() {
        TPlacementSeam seam;
        seam.computer = "another computer";
        seam.quietMs = 0;
        return seam;
    }
};

} // namespace testsupport
