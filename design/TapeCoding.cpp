#include "design/TapeCoding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "design/DataFile.h"
#include "design/InfoFile.h"

namespace {

constexpr std::uint8_t kBit7 = 0x80;
constexpr std::uint8_t kLowBits = 0x03;
constexpr std::size_t kRecord = 3;
// The longest Zsk lead-in looked through. A tape's lead-in is a few bytes; a
// file of zeros (what a damaged stick leaves) is no tape and is not read on.
constexpr std::size_t kMaxZskLeadIn = std::size_t{64} * 1024;

using Head = std::vector<std::uint8_t>;

// The first bytes of the file, at most limit, in one read; empty when the
// file does not open or cannot be read.
Head ReadHead(const std::filesystem::path& path, std::size_t limit) {
    TDataRead file;
    Head head(limit);
    const std::size_t count = file.Open(path) && file.Read(head.data(), head.size()) ? file.LastCount() : 0;
    head.resize(file.Failed() ? 0 : count);
    return head;
}

bool FitsQimra(const std::uint8_t* r) {
    return (r[0] & kLowBits) != kLowBits && (r[1] & kLowBits) != kLowBits && (r[2] & kLowBits) == kLowBits;
}
bool FitsBrd(const std::uint8_t* r) {
    return (r[0] & kBit7) && !(r[1] & kBit7) && !(r[2] & kBit7);
}
bool FitsZsk(const std::uint8_t* r) {
    return !(r[0] & kBit7) && !(r[1] & kBit7) && (r[2] & kBit7);
}

// The first two records of the file fit the coding.
template <typename Fits> bool FirstTwoFit(const std::filesystem::path& path, Fits fits) {
    const Head head = ReadHead(path, 2 * kRecord);
    return head.size() == 2 * kRecord && fits(head.data()) && fits(head.data() + kRecord);
}

int ProbeBrdFile(const std::filesystem::path& path) {
    return FirstTwoFit(path, FitsBrd) ? kTapeCodingBrd : 0;
}

int ProbeZskFile(const std::filesystem::path& path) {
    const Head head = ReadHead(path, 2 + kMaxZskLeadIn + 2 * kRecord);
    if (head.size() < 2)
        return 0;
    std::size_t first = 0;
    if (head[0] == 0 && head[1] == 0) {
        // Lead-in: the first record follows the first byte with bit 7.
        first = 2;
        while (first < head.size() && !(head[first] & kBit7))
            ++first;
        ++first;
    }
    if (first + 2 * kRecord > head.size())
        return 0;
    return FitsZsk(&head[first]) && FitsZsk(&head[first + kRecord]) ? kTapeCodingZsk : 0;
}

} // namespace

int ProbeQimraCoding(const std::filesystem::path& designPath) {
    return FirstTwoFit(designPath, FitsQimra) ? kTapeCodingQimra : 0;
}

// The tape the Brd and Zsk probes look at: the design's name with ".tap",
// found whatever the case of its name (X.TAP is the same tape).
static std::filesystem::path ProbedTape(const std::filesystem::path& designPath) {
    return FindFileAnyCase(ReplaceExtension(designPath, "tap"));
}

int ProbeBrdCoding(const std::filesystem::path& designPath) {
    return ProbeBrdFile(ProbedTape(designPath));
}

int ProbeZskCoding(const std::filesystem::path& designPath) {
    return ProbeZskFile(ProbedTape(designPath));
}

int DetectTapeCodingOfFile(const std::filesystem::path& file) {
    if (ProbeQimraCoding(file))
        return kTapeCodingQimra;
    if (int coding = ProbeBrdFile(file))
        return coding;
    if (int coding = ProbeZskFile(file))
        return coding;
    return kTapeCodingQimra;
}

int DetectTapeCoding(const std::filesystem::path& designPath) {
    if (ProbeQimraCoding(designPath))
        return kTapeCodingQimra;
    if (int coding = ProbeBrdCoding(designPath))
        return coding;
    if (int coding = ProbeZskCoding(designPath))
        return coding;
    return kTapeCodingQimra;
}
