#pragma once
// What kind of drive a folder lies on; the information-file rules decide by it.

namespace storage {

// Numbered as the drive types the information-file rules were written for.
enum class DriveType : int {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6
};

} // namespace storage
