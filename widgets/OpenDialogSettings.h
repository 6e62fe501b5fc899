#pragma once
// The reading switches in section RDSET of the program's settings, as the
// open dialog reads and writes them (the same values the link program's
// settings name DataFmt, Qm1Rd and Qm1Wr).
#include "design/DesignReader.h"

#include <array>

namespace OpenDialogSettings {

// RDSET/DataFmt, default 0 (detect the tape coding).
int ReadDataFormat();
void WriteDataFormat(int dataFormat);

// RDSET/Qm1Wr and RDSET/Qm1Rd, default 1 (off) as for every other reader.
int ReadInfoWriteSwitch();
int ReadInfoReadSwitch();

// RDSET/Qm1Rd and RDSET/Qm1Wr both take the value (0 on, 1 off).
void WriteInfoSwitches(int value);

// NDLCOL/NdlCol1..15: the palette index of each needle, for the readers.
std::array<int, kSettingNeedleCount> ReadNeedleColors();

} // namespace OpenDialogSettings
