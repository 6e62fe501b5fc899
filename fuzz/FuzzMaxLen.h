#pragma once
// A default -max_len for the design-format targets: small inputs reach more of
// a reader per second than the long ones libFuzzer grows by default. A -max_len
// given on the command line wins.
#include <cstring>
#include <vector>

inline int FuzzDefaultMaxLen(int* argc, char*** argv, const char* flag) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0)
            return 0;
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, const_cast<char*>(flag));
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    return 0;
}

// Defines the target's initialiser with the default.
#define QIMRA_FUZZ_DEFAULT_MAX_LEN(bytes)                                                                    \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                                           \
        return FuzzDefaultMaxLen(argc, argv, "-max_len=" #bytes);                                            \
    }
