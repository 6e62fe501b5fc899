#pragma once
// The storage facts of the information-file rules, read from the storage probe.
#include "design/InfoFile.h"

#include <filesystem>

// The facts for a design.
StorageFacts ProbeStorageFacts(const std::filesystem::path& designPath);
// The facts the write rule needs for an information file.
InfoWriteFacts ProbeInfoWriteFacts(const std::filesystem::path& infoPath);
