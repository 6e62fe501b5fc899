#pragma once
// How long a record that is not whole stays so before it is taken for a
// damaged one, and how old an abandoned hidden file of a placement is, as a
// test sets them, and as they were again when the test ends, however it
// ends (a failed assertion returns early). Header only: for the test
// programs that link design/.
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
};

} // namespace testsupport
