#pragma once
// Which of the three codings a tape holds, told from its first records.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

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

// The same detection on the first bytes of a file read once (a reader that
// goes on with the bytes it looked at): head(n) gives at least the file's
// first n bytes, or all of it when it is shorter. The detection asks for no
// more than it needs, and never for more than kTapeCodingHeadLimit bytes.
using TFileHead = std::function<std::span<const std::uint8_t>(std::size_t)>;
int DetectTapeCodingOfHead(const TFileHead& head);
inline constexpr std::size_t kTapeCodingHeadLimit = 2 + std::size_t{64} * 1024 + 6;
