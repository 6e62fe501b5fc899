#pragma once
// What the design library needs of the program that opens it: the settings
// its design readers take and the folder it showed last.
#include "design/DesignReader.h"

#include <filesystem>
#include <string>

namespace library {

class TLibraryHost {
public:
    virtual ~TLibraryHost() = default;
    // The reader settings for a design file of the library.
    virtual DesignReadSettings ReadSettings(const std::filesystem::path& design) const = 0;
    // The folder the library showed last ("0" or empty: none).
    virtual std::string StoredFolder() const = 0;
    virtual void StoreFolder(const std::string& folder) = 0;
};

} // namespace library
