#include "design/TapeCoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The first two records of the head fit the coding.
template <typename Fits> bool FirstTwoFit(const TFileHead& head, Fits fits) {
    const std::span<const std::uint8_t> bytes = head(2 * kRecord);
    return bytes.size() >= 2 * kRecord && fits(bytes.data()) && fits(bytes.data() + kRecord);
}

// The head of the file at path: read in one piece, as much as the Zsk probe may look at.
TFileHead HeadOfFile(const std::filesystem::path& path) {
    auto bytes = std::make_shared<Head>(ReadHead(path, kTapeCodingHeadLimit));
    return [bytes](std::size_t) { return std::span<const std::uint8_t>(*bytes); };
}

// The head of a file that is read no further: only what the probe needs.
template <typename Fits> bool FirstTwoFit(const std::filesystem::path& path, Fits fits) {
    const Head head = ReadHead(path, 2 * kRecord);
    return FirstTwoFit(TFileHead([&head](std::size_t) { return std::span<const std::uint8_t>(head); }), fits);
}

int ProbeZskHead(const TFileHead& head) {
    std::span<const std::uint8_t> bytes = head(2);
    if (bytes.size() < 2)
        return 0;
    std::size_t first = 0;
    if (bytes[0] == 0 && bytes[1] == 0) {
        // Lead-in: the first record follows the first byte with bit 7.
        first = 2;
        for (;;) {
            if (first >= bytes.size()) {
                // Looked through what came: more, in large steps, as far as the limit.
                if (bytes.size() >= kTapeCodingHeadLimit)
                    break;
                bytes = head(std::min(kTapeCodingHeadLimit, std::max<std::size_t>(first + 1, 2 * first)));
                if (first >= bytes.size())
                    break;
            }
            if (bytes[first] & kBit7)
                break;
            ++first;
        }
        ++first;
    }
    if (first + 2 * kRecord > kTapeCodingHeadLimit)
        return 0;
    bytes = head(first + 2 * kRecord);
    if (first + 2 * kRecord > bytes.size())
        return 0;
    return FitsZsk(&bytes[first]) && FitsZsk(&bytes[first + kRecord]) ? kTapeCodingZsk : 0;
}

int ProbeBrdFile(const std::filesystem::path& path) {
    return FirstTwoFit(path, FitsBrd) ? kTapeCodingBrd : 0;
}

int ProbeZskFile(const std::filesystem::path& path) {
    return ProbeZskHead(HeadOfFile(path));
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

int DetectTapeCodingOfHead(const TFileHead& head) {
    if (FirstTwoFit(head, FitsQimra))
        return kTapeCodingQimra;
    if (FirstTwoFit(head, FitsBrd))
        return kTapeCodingBrd;
    if (int coding = ProbeZskHead(head))
        return coding;
    return kTapeCodingQimra;
}

int DetectTapeCodingOfFile(const std::filesystem::path& file) {
    // Opened and read once for all three probes.
    return DetectTapeCodingOfHead(HeadOfFile(file));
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
