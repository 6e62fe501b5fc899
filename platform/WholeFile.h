#pragma once
// The whole-file reader and writer live in base/ (plain C++); this name stays
// for the sources that still include it here.
#include "base/WholeFile.h"
