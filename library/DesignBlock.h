#pragma once
// The design blocks live in lan-core/ (plain C++); this name stays for the
// sources that still include it here.
#include "lan-core/DesignBlock.h"
