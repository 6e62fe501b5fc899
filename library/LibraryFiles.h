#pragma once
// The library's file rules live in lan-core/ (plain C++); this name stays for
// the sources that still include it here.
#include "lan-core/LibraryFiles.h"
