#pragma once
// The user frame table of the frame check and its file "qmrcustom.cus" in the
// start folder: five records of 6 bytes (position, type, size at 2 and size
// at 4 as little-endian 16-bit millimetres), no header.
#include "interfaces/SetupServices.h"
#include "machine-setup/FrameGeometry.h"

#include <filesystem>

// Record i of the table (0 to 4).
UserFrame UserFrameAt(const TUserFrameTable& table, int index);
void StoreUserFrame(TUserFrameTable& table, int index, const UserFrame& frame);

// The file in the start folder.
std::filesystem::path UserFrameFilePath();

// Writes the whole table: a missing file is created, a short one extended to
// 30 bytes and bytes beyond the 30th kept, through a temporary file renamed
// over the target. False when it could not be written.
bool WriteUserFrames(const std::filesystem::path& path, const TUserFrameTable& table);
