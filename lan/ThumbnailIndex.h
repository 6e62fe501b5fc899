#pragma once
// The thumbnail index lives in lan-core/ (plain C++); this name stays for the
// sources that still include it here.
#include "lan-core/ThumbnailIndex.h"
