/*
 * Implements the file-side steps of sending a design. ChooseTransferSources picks which design and
 * information paths are read, based on the drive type. When it sets CopyToFloppyFolder,
 * MakeFloppyCopies must create those files before they are opened. TDesignPieceReader then serves
 * the design bytes after any DST-family header, piece by piece, and ReadInfoHeaderBytes gives the
 * leading bytes of the information file. ResultBoxes and ProgressStep map a result code to its
 * messages and a design length to its progress increment.
 */
#include "machine/DesignTransfer.h"

#include "base/WholeFile.h"
#include "messages/Linkmessage.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace fs = std::filesystem;

namespace DesignTransfer {

std::vector<ResultBox> ResultBoxes(int result) {
    using namespace Linkmessage;
    // kNoSetting shows its own notice first and then this same completion box.
    const ResultBox complete{_SComplete, _STitleInformation};
    switch (result) {
    case kComplete:
        return {complete};
    case kNoSetting:
        return {{_SNotSendSetting, _STitleInformation}, complete};
    case kUsbNotReady:
        return {{_SUSBnotReady, _STitleError}};
    case kInterrupted:
        return {{_STimeOut, _STitleError}};
    case kBreakOff:
        return {{_SBreakOff, _STitleInformation}};
    case kMachineBusy:
        return {{_SMachineBusy, _STitleInformation}};
    case kNotOpen:
        return {{_SNotOpen, _STitleInformation}};
    // Codes outside the enum, such as 1, give no box at all.
    default:
        return {};
    }
}

bool SkipsDstHeader(const fs::path& designPath) {
    // Exact matches only: a mixed-case extension such as ".Dst" keeps its header.
    static const std::array<std::string, 6> kSpellings = {".dst", ".dsb", ".dsz", ".DST", ".DSB", ".DSZ"};
    const std::string extension = designPath.extension().string();
    for (const std::string& spelling : kSpellings)
        if (extension == spelling)
            return true;
    return false;
}

std::size_t DesignDataOffset(const fs::path& designPath) {
    return SkipsDstHeader(designPath) ? kDstHeaderSize : 0;
}

int ProgressStep(int length) {
    constexpr int kSmallLength = 60;
    constexpr int kSmallStep = 3;
    constexpr int kFifthUpTo = 30000;
    if (length <= kSmallLength)
        return kSmallStep;
    if (length <= kFifthUpTo)
        return length / 5;
    // The step drops at the boundary: 30000 bytes gives 6000, while 30001 gives 3000.
    return length / 10;
}

TransferSources ChooseTransferSources(const fs::path& designPath, const StorageFacts& facts,
                                      const InfoTempFolders& temps) {
    TransferSources sources;
    sources.Design = designPath;
    sources.InfoBeside = FindFileAnyCase(InfoFilePathOf(designPath));
    // Info starts as the file beside the design and is redirected only in the two drive cases
    // below.
    sources.Info = sources.InfoBeside;
    switch (facts.DesignDrive) {
    case storage::DriveType::Removable:
        if (facts.CurrentFolderIsFloppy) {
            // Both paths now name copies that do not exist yet. MakeFloppyCopies must create them
            // before Design is opened.
            sources.CopyToFloppyFolder = true;
            sources.Design = TempCopyPath(temps.FloppyDir(), designPath);
            sources.Info = TempCopyPath(temps.FloppyDir(), sources.InfoBeside);
        }
        break;
    case storage::DriveType::CdRom:
        // Only the information file comes from the CD folder; Design stays the path on the disc.
        sources.Info = FindFileAnyCase(TempCopyPath(temps.CdDir(), InfoFilePathOf(designPath)));
        break;
    default:
        // Fixed, remote and RAM disks, and drives of no known type: the file beside the design.
        break;
    }
    return sources;
}

bool MakeFloppyCopies(const fs::path& designPath, const TransferSources& sources, bool& infoCopied) {
    infoCopied = false;
    // The copies replace whatever the folder holds under their names (a link
    // planted there is replaced, never written through); a folder that is
    // itself a link is not used.
    std::error_code ec;
    // symlink_status does not follow a link, so a parent folder that is a link is not reported as
    // a directory. An error also fails this check.
    if (!fs::is_directory(fs::symlink_status(sources.Design.parent_path(), ec)))
        return false;
    // A failed design copy returns here with infoCopied still false.
    if (platform::CopyWholeFile(designPath, sources.Design) != 0)
        return false;
    // When no information file lies beside the design, infoCopied stays false and the result is
    // still true.
    if (fs::is_regular_file(sources.InfoBeside, ec)) {
        infoCopied = platform::CopyWholeFile(sources.InfoBeside, sources.Info) == 0;
        if (!infoCopied)
            fs::remove(sources.Info, ec);
    }
    return true;
}

bool TDesignPieceReader::Open(const fs::path& designPath) {
    // Cleared before any check, so after a failed Open, ReadPiece returns only empty pieces.
    left_ = 0;
    // Only a regular file: a pipe would hold the transfer in open() for good.
    std::error_code ec;
    if (!fs::is_regular_file(designPath, ec))
        return false;
    file_.open(designPath, std::ios::binary);
    if (!file_)
        return false;
    // The end position fixes the length once; anything the file gains later is never read.
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    if (end < 0)
        return false;
    fileLength_ = static_cast<std::uint64_t>(end);
    const auto offset = static_cast<std::streamoff>(DesignDataOffset(designPath));
    // A file shorter than its header has nothing to send.
    file_.seekg(offset < end ? offset : end, std::ios::beg);
    left_ = offset < end ? static_cast<std::uint64_t>(end - offset) : 0;
    return static_cast<bool>(file_);
}

std::vector<std::uint8_t> TDesignPieceReader::ReadPiece(std::size_t maxCount) {
    // left_ caps the piece: with 700 bytes left and maxCount 512, calls return 512, then 188, then
    // empty.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(maxCount, left_));
    if (!file_ || count == 0)
        return {};
    std::vector<std::uint8_t> piece(count);
    file_.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(count));
    // A short read, from a shrunk file or a read error, keeps only the bytes read and leaves left_
    // above zero.
    piece.resize(static_cast<std::size_t>(file_.gcount()));
    left_ -= piece.size();
    return piece;
}

bool ReadInfoHeaderBytes(const fs::path& infoPath, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::error_code ec;
    if (!fs::is_regular_file(infoPath, ec))
        return false;
    std::ifstream file(infoPath, std::ios::binary);
    if (!file)
        return false;
    // A file shorter than kInfoHeaderSize stops at end of file and gcount trims the vector; an
    // empty file still returns true with no bytes.
    bytes.resize(kInfoHeaderSize);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(kInfoHeaderSize));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return true;
}

} // namespace DesignTransfer
