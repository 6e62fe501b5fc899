#pragma once
// The plain pieces of sending a design to the machine: the result codes and
// their messages, which bytes of a design file go out, the files a transfer
// reads (copies in the temporary folders for floppy disks and CD-ROMs), the
// progress step, and a reader that hands the design out in pieces.
#include "design/InfoFile.h"
#include "messages/Linkmessage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace DesignTransfer {

// Results of a transfer.
enum Result : int {
    kComplete = 0,    // sent with its information file
    kNoSetting = 2,   // design sent, information file not sent
    kUsbNotReady = 3, // the USB link is not ready
    kInterrupted = 4, // the serial link failed
    kBreakOff = 5,    // cancelled, error reply, floppy copy failed
    kMachineBusy = 6, // busy or silent machine
    kNotOpen = 7,     // USB report: neither end of file nor a failed write
};

// Sizes of the stream.
inline constexpr std::size_t kInfoHeaderSize = 3072; // information file bytes sent at most
inline constexpr std::size_t kSeparatorSize = 12;    // zero bytes between the parts
inline constexpr std::size_t kSerialPieceSize = 512; // design bytes per serial block
inline constexpr std::size_t kDstHeaderSize = 512;   // header of DST-family files, not sent
inline constexpr int kStateWaitMs = 1000;            // wait for the state reply
inline constexpr int kHeaderWriterWaitMs = 5000;     // wait for the writer of the header
inline constexpr int kFinalWaitMs = 1000;            // pause after the design

// One message box of a result: the text and caption ids of the message table.
struct ResultBox {
    Linkmessage::Id TextId = Linkmessage::_SComplete;
    Linkmessage::Id CaptionId = Linkmessage::_STitleInformation;
};
// The boxes a serial transfer's result shows, in order (none for unknown results).
std::vector<ResultBox> ResultBoxes(int result);

// Only these six spellings mark a DST-family file whose header is skipped.
bool SkipsDstHeader(const std::filesystem::path& designPath);
// The offset in the design file of the first byte sent.
std::size_t DesignDataOffset(const std::filesystem::path& designPath);

// The progress bar's step for a design of length bytes: 3 up to 60 bytes, a
// fifth up to 30000, a tenth above.
int ProgressStep(int length);

// The files a transfer reads.
struct TransferSources {
    std::filesystem::path Design;     // the design file sent
    std::filesystem::path Info;       // the information file sent (when one exists beside the design)
    std::filesystem::path InfoBeside; // the information file beside the design (whether one exists)
    bool CopyToFloppyFolder = false;  // Design and Info are copies to be made now
};
TransferSources ChooseTransferSources(const std::filesystem::path& designPath, const StorageFacts& facts,
                                      const InfoTempFolders& temps);

// Copies the design (and, when it exists, its information file) into the
// floppy folder, replacing older copies: each copy is synced, then renamed
// over its name, so a link planted in the folder is replaced, never written
// through. False when the design could not be copied or the folder is a
// link. infoCopied: this design's information file is there now; a copy that
// failed leaves no file behind, so that a copy from an earlier transfer never
// goes out as this design's parameters.
bool MakeFloppyCopies(const std::filesystem::path& designPath, const TransferSources& sources,
                      bool& infoCopied);

// Reads the bytes of a design file that are sent, in pieces.
class TDesignPieceReader {
public:
    // False when the file cannot be opened.
    bool Open(const std::filesystem::path& designPath);
    // The whole length of the file, the skipped header included.
    std::uint64_t FileLength() const { return fileLength_; }
    // Reads the next piece of at most maxCount bytes, never past the length
    // the file had when it was opened; an empty piece at the end or when the
    // file cannot be read further.
    std::vector<std::uint8_t> ReadPiece(std::size_t maxCount = kSerialPieceSize);
    // Every byte to send has been read: the file's length less the skipped
    // header. False after a read error or a file that shrank.
    bool AllRead() const { return left_ == 0; }

private:
    std::ifstream file_;
    std::uint64_t fileLength_ = 0;
    std::uint64_t left_ = 0;
};

// Up to kInfoHeaderSize bytes of an information file; false when it cannot be opened.
bool ReadInfoHeaderBytes(const std::filesystem::path& infoPath, std::vector<std::uint8_t>& bytes);

} // namespace DesignTransfer
