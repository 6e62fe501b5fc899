/*
 * Maps a path's extension to a DesignType in two ways. DesignTypeOfExtension accepts only
 * all-lower or all-upper spellings, while ListedDesignType folds case first, so ".Tap" gives 0 in
 * the first and kDesignTap in the second.
 */
#include "design/DesignType.h"

#include <algorithm>
#include <cctype>
#include <string>

int DesignTypeOfExtension(const std::filesystem::path& path) {
    // extension() keeps the dot and is empty for a name without one, which matches no row.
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

int ListedDesignType(const std::filesystem::path& name) {
    std::string extension = name.extension().string();
    // Each char goes through unsigned char so tolower never receives a negative value.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".tap")
        return kDesignTap;
    if (extension == ".dst")
        return kDesignDst;
    if (extension == ".dsb")
        return kDesignDsb;
    if (extension == ".dsz")
        return kDesignDsz;
    return kDesignUnknown;
}
