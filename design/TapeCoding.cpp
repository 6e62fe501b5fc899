#include "design/TapeCoding.h"

#include <cstdint>

#include "design/DataFile.h"
#include "design/InfoFile.h"

namespace {

constexpr std::uint8_t kBit7 = 0x80;
constexpr std::uint8_t kLowBits = 0x03;

bool ReadRecord(TDataRead& file, std::uint8_t* record) {
    return file.Read(record, 3) && file.LastCount() == 3;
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

int ProbeBrdFile(const std::filesystem::path& path);
int ProbeZskFile(const std::filesystem::path& path);

} // namespace

int ProbeQimraCoding(const std::filesystem::path& designPath) {
    TDataRead file;
    if (!file.Open(designPath))
        return 0;
    std::uint8_t r[3];
    for (int i = 0; i < 2; ++i) {
        if (!ReadRecord(file, r) || !FitsQimra(r))
            return 0;
    }
    return kTapeCodingQimra;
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

namespace {

int ProbeBrdFile(const std::filesystem::path& path) {
    TDataRead file;
    if (!file.Open(path))
        return 0;
    std::uint8_t r[3];
    for (int i = 0; i < 2; ++i) {
        if (!ReadRecord(file, r) || !FitsBrd(r))
            return 0;
    }
    return kTapeCodingBrd;
}

int ProbeZskFile(const std::filesystem::path& path) {
    TDataRead file;
    if (!file.Open(path))
        return 0;
    std::uint8_t r[3];
    if (!file.Read(r, 2) || file.LastCount() != 2)
        return 0;
    if (r[0] == 0 && r[1] == 0) {
        // Lead-in: skip to and past the first byte with bit 7.
        std::uint8_t byte = 0;
        do {
            if (!file.Read(&byte, 1))
                return 0;
        } while (!(byte & kBit7));
        if (!ReadRecord(file, r))
            return 0;
    } else if (!file.Read(r + 2, 1)) {
        return 0;
    }
    if (!FitsZsk(r) || !ReadRecord(file, r) || !FitsZsk(r))
        return 0;
    return kTapeCodingZsk;
}

} // namespace

int DetectTapeCoding(const std::filesystem::path& designPath) {
    if (ProbeQimraCoding(designPath))
        return kTapeCodingQimra;
    if (int coding = ProbeBrdCoding(designPath))
        return coding;
    if (int coding = ProbeZskCoding(designPath))
        return coding;
    return kTapeCodingQimra;
}
