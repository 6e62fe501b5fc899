#pragma once
// The production printout on a painter: the page of machine/Production laid
// out for about 300 dots per inch, scaled to the device's resolution and
// fitted to its width. Both programs' production windows print through it.
#include "machine/Production.h"

#include <string>

class QPainter;

// The page with the 12-point font (smaller where the columns would touch),
// the pen black; the painter's state is kept. The operating rate is the
// record's unless a text is given.
void PaintProductionPage(QPainter& painter, const production::TProductionRecord& record,
                         const production::TPrintTitles& titles, const std::string& clock,
                         const std::string* operatingRate = nullptr);
