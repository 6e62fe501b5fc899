#pragma once
// The machine table lives in lan-core/ (plain C++); this name stays for the
// sources that still include it here.
#include "lan-core/HostsTable.h"
