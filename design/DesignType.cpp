#include "design/DesignType.h"

#include <string>

int DesignTypeOfExtension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    struct Row {
        const char* lower;
        const char* upper;
        int type;
    } rows[] = {{".tap", ".TAP", kDesignTap},
                {".dst", ".DST", kDesignDst},
                {".dsb", ".DSB", kDesignDsb},
                {".dsz", ".DSZ", kDesignDsz}};
    for (const Row& r : rows)
        if (ext == r.lower || ext == r.upper)
            return r.type;
    return kDesignUnknown;
}
