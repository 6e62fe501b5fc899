/*
 * Picks the tape coding and design type from a design's extension, tests free space for each kind
 * of save, writes the blank-padded design name into the information header and derives the .tap
 * path. The functions keep no state and need no call order.
 */
#include "design/SaveRules.h"

#include "design/DesignType.h"
#include "design/TapeCoding.h"

#include <algorithm>
#include <cctype>

SaveCoding SaveCodingOfPath(const std::filesystem::path& designPath, SaveKind kind) {
    std::string extension = designPath.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    SaveCoding coding;
    // An unmatched extension, or .tap outside Save As, leaves both fields empty, so the caller
    // changes nothing.
    if (extension == ".dst")
        coding = {kTapeCodingQimra, kDesignTap};
    else if (extension == ".dsb")
        coding = {kTapeCodingBrd, kDesignTap};
    else if (extension == ".dsz")
        coding = {kTapeCodingZsk, kDesignTap};
    else if (extension == ".tap" && kind == SaveKind::SaveAs)
        coding = {kTapeCodingAuto, kDesignTap};
    return coding;
}

bool EnoughSpaceForSave(SaveKind kind, std::uint64_t need, std::uint64_t free,
                        std::optional<std::uint64_t> existingSize) {
    // Signed, so that a file larger than the free space cannot wrap around.
    const auto n = static_cast<std::int64_t>(need);
    // Free and existing sizes are capped at half of INT64_MAX, so adding the allowance to f or
    // taking s from f cannot overflow.
    const auto f = static_cast<std::int64_t>(std::min<std::uint64_t>(free, INT64_MAX / 2));
    const auto s =
        static_cast<std::int64_t>(std::min<std::uint64_t>(existingSize.value_or(0), INT64_MAX / 2));
    switch (kind) {
    case SaveKind::SaveOnClose:
        // Saving on close gets no allowance and needs strictly more free bytes than the design
        // takes.
        return n < f;
    case SaveKind::SaveAs:
        // With a file to replace, Save As passes when the growth over that file fits in free space
        // plus the allowance: need 5000, existing 4000, free 1000 gives 1000 < 4072.
        if (existingSize)
            return n - s < f + kSaveSpaceAllowance || n <= f - s + kSaveSpaceAllowance;
        return n < f + kSaveSpaceAllowance;
    case SaveKind::OverwriteEdited:
        if (existingSize)
            return n <= f - s + kSaveSpaceAllowance;
        return n < f + kSaveSpaceAllowance;
    }
    return false;
}

void SetSavedDesignName(DesignInfoHeader& header, const std::string& fileName) {
    header.DesignName.fill(' ');
    // The last four characters are dropped, so "STAR.DST" gives "STAR"; a name of four characters
    // or fewer leaves all blanks.
    const std::size_t length = fileName.size() > 4 ? std::min(fileName.size() - 4, kDesignNameLength) : 0;
    std::copy_n(fileName.begin(), length, header.DesignName.begin());
}

std::filesystem::path TapePathOf(const std::filesystem::path& designPath) {
    // A tape keeps the spelling of its name: STAR.TAP is saved back as itself,
    // not as a second file STAR.tap beside it.
    std::string extension = designPath.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".tap")
        return designPath;
    std::filesystem::path tape = designPath;
    tape.replace_extension(".tap");
    return tape;
}
