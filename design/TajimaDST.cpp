/*
 * Reads the ".dst", ".dsb" and ".dsz" designs into a stitch list. Read passes ReadDesignFileWith a
 * callback that runs DecodeFile on the opened stream, and Decode runs the same decoding on a
 * buffer in memory with an empty information image. DecodeFile skips the header and finds where
 * each family's records begin. It then passes each 3-byte record, decoded in tape coding 1, 2 or
 * 3, to a StitchListBuilder until the builder refuses one or the stream runs dry. Both entry
 * points leave the list's cursor at its first record.
 */
#include "design/TajimaDST.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "design/DataFile.h"

namespace {

constexpr std::uint8_t kSyncBit = 0x80;
constexpr std::uint8_t kDstRecordEndBits = 0x03;

InfoReaderKind ReaderKindOf(DstFamily family) {
    return family == DstFamily::Dst ? InfoReaderKind::BesideOnRemovable : InfoReaderKind::TempOnFloppy;
}

// ".dst": slide a three-byte window over the body until its last byte has
// both low bits set; the window is then the first record.
bool FindDstRecord(ByteStream& stream, std::uint8_t* window) {
    // Zeroed so that a first byte which already ends a record gives the record 00 00 byte.
    window[0] = window[1] = window[2] = 0;
    std::uint8_t byte = 0;
    while (stream.Byte(byte)) {
        window[0] = window[1];
        window[1] = window[2];
        window[2] = byte;
        // For example 0xF3 or 0x03 ends a record; 0x80 does not.
        if ((byte & kDstRecordEndBits) == kDstRecordEndBits)
            return true;
    }
    return false;
}

} // namespace

TTajimaDST::TTajimaDST(StitchList& stitches, DesignReadSettings settings)
    : stitches_(stitches), settings_(std::move(settings)) {}

bool TTajimaDST::ReadDst(const std::filesystem::path& path, DesignInfoHeader& header) {
    return Read(DstFamily::Dst, path, header);
}
bool TTajimaDST::ReadDsb(const std::filesystem::path& path, DesignInfoHeader& header) {
    return Read(DstFamily::Dsb, path, header);
}
bool TTajimaDST::ReadDsz(const std::filesystem::path& path, DesignInfoHeader& header) {
    return Read(DstFamily::Dsz, path, header);
}

bool TTajimaDST::Read(DstFamily family, const std::filesystem::path& path, DesignInfoHeader& header) {
    // The lambda captures family by reference, which holds only because the callback runs inside
    // this call; result_ keeps the outcome for LastResult.
    result_ = ReadDesignFileWith(
        stitches_, path, settings_, ReaderKindOf(family), header, kInfoHeaderSize,
        [&](ByteStream& stream, const InfoFileImage& info) { DecodeFile(family, stream, info); });
    // Runs even when reading failed, so the cursor is at the head in every case.
    stitches_.First();
    return result_ == DesignReadResult::Read;
}

void TTajimaDST::Decode(DstFamily family, const std::uint8_t* data, std::size_t size) {
    ByteStream stream(data, size);
    DecodeFile(family, stream, InfoFileImage{});
    stitches_.First();
}

void TTajimaDST::DecodeFile(DstFamily family, ByteStream& stream, const InfoFileImage& info) {
    StitchListBuilder::Options options;
    options.ZeroJumpKeepsMove = false;
    options.EndReplacesColorChange = family != DstFamily::Dst;
    StitchListBuilder builder(stitches_, settings_, info, options);
    // Opened before the header check, so a buffer shorter than 512 bytes still leaves the first
    // stop opened.
    builder.OpenFirstStop();
    if (stream.Skip(kDstHeaderSize) < kDstHeaderSize)
        return;

    std::uint8_t record[3];
    int coding = 1;
    switch (family) {
    case DstFamily::Dst:
        // Only ".dst" passes its first record to HandleFirst; all later records of every family go
        // through Handle below.
        if (!FindDstRecord(stream, record) || !builder.HandleFirst(DecodeQimraRecord(record)))
            return;
        break;
    case DstFamily::Dsb: {
        std::uint8_t byte = 0;
        // In Brd coding, bit 7 marks a record's first (control) byte. The two bytes after it are
        // skipped, and that record is not decoded.
        while (stream.Byte(byte) && !(byte & kSyncBit)) {
        }
        stream.Skip(2);
        coding = 2;
        break;
    }
    case DstFamily::Dsz: {
        std::uint8_t byte = 0;
        // In Zsk coding, bit 7 marks a record's last byte, so the next byte starts a record.
        while (stream.Byte(byte) && !(byte & kSyncBit)) {
        }
        coding = 3;
        break;
    }
    }
    // ".dsz" has no end mark: DecodeTapeRecord's EndMark is not looked at here.
    while (stream.Record(record)) {
        if (!builder.Handle(DecodeTapeRecord(coding, record)))
            break;
    }
}

// On false, family is left as it was. The cast to unsigned char keeps tolower defined for bytes
// above 127; "A.DSB" gives Dsb.
bool DstFamilyOf(const std::filesystem::path& path, DstFamily& family) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".dst")
        family = DstFamily::Dst;
    else if (ext == ".dsb")
        family = DstFamily::Dsb;
    else if (ext == ".dsz")
        family = DstFamily::Dsz;
    else
        return false;
    return true;
}
