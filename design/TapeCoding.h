#pragma once
// Which of the three codings a tape holds, told from its first records.
#include <filesystem>

// 0: ask the file (DetectTapeCoding), 1 "Qimra", 2 "Brd", 3 "Zsk".
enum TapeCoding : int { kTapeCodingAuto = 0, kTapeCodingQimra = 1, kTapeCodingBrd = 2, kTapeCodingZsk = 3 };

// Each probe answers its coding when the file's first two records fit it, else 0
// (also when the file does not open, cannot be read or ends early). A probe
// reads the file's first bytes in one piece: the Zsk probe looks through at
// most 64 KiB of lead-in, so any file decides at once. The Brd and Zsk probes open
// the path with everything after the first "." of its file name replaced by "tap".
int ProbeQimraCoding(const std::filesystem::path& designPath);
int ProbeBrdCoding(const std::filesystem::path& designPath);
int ProbeZskCoding(const std::filesystem::path& designPath);

// The first probe that answers, in the order 1, 2, 3; 1 when none does.
int DetectTapeCoding(const std::filesystem::path& designPath);

// The same detection on the file itself, whatever its extension (the open
// dialog's preview reads the file it shows).
int DetectTapeCodingOfFile(const std::filesystem::path& file);
