#pragma once
// What the kernel says of this process's memory.
#include <cstdlib>
#include <fstream>
#include <string>

namespace benchdesign {

// A "VmRSS:" style line of /proc/self/status, in MB.
inline double StatusMegabytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::string(key).size(), nullptr) / 1024.0;
    return 0;
}

} // namespace benchdesign
