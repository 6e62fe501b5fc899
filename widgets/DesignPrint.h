#pragma once
// A design printed on one page: the header (name, statistics and a swatch of
// every colour block with its first stitch), a rule, and below it the stitches
// to scale in their thread colours, optionally the needle points, and a cross
// at the start point. Everything is drawn in the device pixels of whatever the
// painter paints on (a printer, or an image in tests).
#include "design/PrintLayout.h"
#include "design/StitchRecord.h"

#include <string>

class QPainter;
class QPrinter;
class QWidget;

namespace designprint {

struct PrintOptions {
    bool JumpLines = true;     // jumps are drawn as lines and their end points marked
    bool NeedlePoints = false; // needle points are marked
};

// Header: text lines, colour swatches and the rule under them.
void PrintHeader(QPainter& painter, int pageWidth, int lineHeight, const std::string& caption,
                 const DesignInfo& info, const ColorBlockList& blocks);
// The stitches from the list's head; the list's cursor is left where it was.
void PrintStitches(QPainter& painter, const printlayout::PageGeometry& area, const StitchList& stitches,
                   bool jumpLines);
void PrintNeedlePoints(QPainter& painter, const printlayout::PageGeometry& area, const StitchList& stitches,
                       bool jumpLines);
void PrintStartMark(QPainter& painter, const printlayout::PageGeometry& area);

// Font size of the painter in points, as the line height takes it.
int PainterFontPointSize(const QPainter& painter);

// The whole page, on a painter already started on the page's device.
void PrintDesignPage(QPainter& painter, const std::string& caption, const DesignInfo& info,
                     const ColorBlockList& blocks, const StitchList& stitches, const PrintOptions& options);

// The print command: the print dialog ("dlgPrint") on printer, then the
// design's page; a printer that cannot start is reported. False when nothing
// was printed.
bool PrintDesignWithDialog(QPrinter& printer, QWidget* parent, const std::string& caption,
                           const DesignInfo& info, const ColorBlockList& blocks, const StitchList& stitches,
                           const PrintOptions& options);

} // namespace designprint
