/*
 * Gathers the storage facts the information-file rules need: the drive type of the design's
 * folder, whether the current folder is on a floppy, and, for an info file, whether it exists,
 * whether its folder is there and the free bytes of the current folder.
 */
#include "widgets/StorageProbe.h"

#include "platform/Storage.h"

namespace fs = std::filesystem;

StorageFacts ProbeStorageFacts(const fs::path& designPath) {
    fs::path folder = designPath.parent_path();
    StorageFacts facts;
    // A bare file name means the current folder, ".".
    facts.DesignDrive = platform::DriveTypeOf(folder.empty() ? fs::path(".") : folder);
    facts.CurrentFolderIsFloppy = platform::CurrentFolderIsFloppy();
    return facts;
}

InfoWriteFacts ProbeInfoWriteFacts(const fs::path& infoPath) {
    InfoWriteFacts facts;
    facts.Storage = ProbeStorageFacts(infoPath);
    std::error_code ec;
    fs::path folder = infoPath.parent_path().empty() ? fs::path(".") : infoPath.parent_path();
    // Looks the file up with any letter case.
    facts.InfoFileExists = fs::is_regular_file(FindFileAnyCase(infoPath), ec);
    facts.DeviceReady = fs::is_directory(folder, ec);
    // A free space that cannot be told is a drive that does not answer, not a full one.
    if (const std::optional<std::uint64_t> free = platform::FreeSpace(fs::current_path(ec)))
        facts.CurrentFreeBytes = *free;
    else
        facts.DeviceReady = false;
    return facts;
}
