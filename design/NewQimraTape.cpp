/*
 * Reads tape images of three codings into a stitch list and writes the list back in any of them.
 * Reading hands ReadDesignFileWith two callbacks: one picks or detects the coding, and one runs
 * DecodeBody, which skips the lead-in and feeds each three-byte record through a
 * StitchListBuilder. Writing walks the list once through Encode, which sends the lead-in and
 * records to a sink that either collects them in memory or flushes them to a file.
 */
#include "design/NewQimraTape.h"

#include <algorithm>
#include <cstdlib>

#include "design/DataFile.h"
#include "design/TapeCoding.h"

namespace {

constexpr std::uint8_t kSyncBit = 0x80;
constexpr std::uint8_t kBrdLeadIn[] = {0xE1, 0x00, 0x00};
constexpr std::uint8_t kZskLeadIn[] = {0x00, 0x00, 0x00, 0x00, 0x81};
// The buffer is flushed once it holds this much; one sink call adds at most five bytes, so the
// reserved chunk + 8 never has to grow.
constexpr std::size_t kWriteChunk = std::size_t{64} * 1024;

// Coding 1 gets its own reader kind; 2, 3 and any detected coding other than 1 share the other.
InfoReaderKind ReaderKindOf(int coding) {
    return coding == 1 ? InfoReaderKind::BesideOnRemovable : InfoReaderKind::TempOnFloppy;
}

// Codings 2 and 3 begin with a lead-in: skip to the first byte with bit 7
// (coding 2 also drops the two bytes after it).
void SkipLeadIn(int coding, ByteStream& stream) {
    if (coding != 2 && coding != 3)
        return;
    std::uint8_t byte = 0;
    // The sync byte itself is consumed too; without one the stream is read to its end and no
    // record follows.
    while (stream.Byte(byte) && !(byte & kSyncBit)) {
    }
    if (coding == 2)
        stream.Skip(2);
}

} // namespace

TNewQimraTape::TNewQimraTape(StitchList& stitches, DesignReadSettings settings)
    : stitches_(stitches), settings_(std::move(settings)) {}

bool TNewQimraTape::ReadQimraTape(const std::filesystem::path& path, DesignInfoHeader& header) {
    return ReadTape(1, path, header);
}
bool TNewQimraTape::ReadBrdTape(const std::filesystem::path& path, DesignInfoHeader& header) {
    return ReadTape(2, path, header);
}
bool TNewQimraTape::ReadZskTape(const std::filesystem::path& path, DesignInfoHeader& header) {
    return ReadTape(3, path, header);
}

bool TNewQimraTape::ReadTape(int coding, const std::filesystem::path& path, DesignInfoHeader& header) {
    // The coding asked for, or the one the tape's first bytes show, told from
    // the read that goes on to decode them.
    result_ = ReadDesignFileWith(
        stitches_, path, settings_,
        [&coding](ByteStream& stream) {
            // Both callbacks capture coding by reference, so a coding detected by the first is the
            // one DecodeBody later gets.
            if (coding == kTapeCodingAuto)
                coding = DetectTapeCodingOfHead([&stream](std::size_t n) { return stream.Peek(n); });
            return ReaderKindOf(coding);
        },
        header, kTapeInfoReadLimit,
        [&](ByteStream& stream, const InfoFileImage& info) { DecodeBody(coding, stream, info); });
    // Runs whatever the result, so a failed read still leaves the cursor on the list's first node.
    stitches_.First();
    return result_ == DesignReadResult::Read;
}

// Decodes bytes already in memory with an empty information image; the coding is used as given,
// with no detection.
void TNewQimraTape::DecodeTape(int coding, const std::uint8_t* data, std::size_t size) {
    ByteStream stream(data, size);
    DecodeBody(coding, stream, InfoFileImage{});
    stitches_.First();
}

void TNewQimraTape::DecodeBody(int coding, ByteStream& stream, const InfoFileImage& info) {
    StitchListBuilder::Options options;
    options.ZeroJumpKeepsMove = true;
    options.EndReplacesColorChange = coding == 2 || coding == 3;
    StitchListBuilder builder(stitches_, settings_, info, options);
    builder.OpenFirstStop();
    SkipLeadIn(coding, stream);
    std::uint8_t record[3];
    while (stream.Record(record)) {
        // In coding 1 an all-zero record is skipped, never decoded as a move.
        if (coding == 1 && record[0] == 0 && record[1] == 0 && record[2] == 0)
            continue; // blank tape between records
        TapeMove move = DecodeTapeRecord(coding, record);
        // A coding 3 end mark ends the list at once; otherwise decoding stops at the first record
        // the builder refuses or when the stream yields no more records.
        if (coding == 3 && move.EndMark) {
            builder.EndNow();
            break;
        }
        if (!builder.Handle(move))
            break;
    }
}

template <typename Sink> bool TNewQimraTape::Encode(int coding, Sink&& sink) {
    if (coding == 2 && !sink(kBrdLeadIn, sizeof kBrdLeadIn))
        return false;
    if (coding == 3 && !sink(kZskLeadIn, sizeof kZskLeadIn))
        return false;

    std::uint8_t out[3];
    auto emit = [&](TapeFunction function, int x, int y) {
        EncodeTapeRecord(coding, function, x, y, out);
        return sink(out, sizeof out);
    };
    // A move too long for one record (only an edited list can hold one) goes
    // in pieces; those after the first are jumps.
    auto emitMove = [&](TapeFunction function, int x, int y) {
        // pieces is longest / kMaxStitchMove rounded up, and at least 1 for a zero move. Each
        // piece is the difference of two floored fractions, so the pieces sum exactly to the move:
        // x = 10 in 3 pieces gives 3, 3 and 4.
        int longest = std::max(std::abs(x), std::abs(y));
        int pieces = std::max(1, (longest + kMaxStitchMove - 1) / kMaxStitchMove);
        for (int i = 0; i < pieces; ++i) {
            int px = (std::abs(x) * (i + 1) / pieces - std::abs(x) * i / pieces) * (x < 0 ? -1 : 1);
            int py = (std::abs(y) * (i + 1) / pieces - std::abs(y) * i / pieces) * (y < 0 ? -1 : 1);
            if (!emit(i == 0 ? function : TapeFunction::Jump, px, py))
                return false;
        }
        return true;
    };

    // The walk moves the list's cursor, so it is saved here and restored after the loop, also when
    // a sink call fails.
    StitchList::Node* saved = stitches_.GetCurrent();
    stitches_.First();
    const StitchRecord* record = stitches_.CurrentData();
    // The opening colour change is not held on a tape.
    if (record && record->Is(StitchFunction::ColorChange))
        record = stitches_.Next();
    bool ok = true;
    for (; record && ok; record = stitches_.Next()) {
        if (record->IsMove()) {
            ok = emitMove(TapeFunction::None, record->X(), record->Y());
        } else if (record->Is(StitchFunction::End)) {
            ok = emit(TapeFunction::End, 0, 0);
        } else if (record->Is(StitchFunction::ColorChange)) {
            ok = emit(TapeFunction::ColorChange, 0, 0);
        } else if (record->Is(StitchFunction::JumpMarker)) {
            // The jump carries the move of the next record; anything else
            // after the marker is kept and written on its own.
            StitchList::Node* marker = stitches_.GetCurrent();
            // Next consumes the record after the marker; if it is a move, the loop's Next then
            // passes it, else the cursor goes back so the loop reaches it again. A marker that is
            // last emits a zero jump.
            const StitchRecord* following = stitches_.Next();
            if (following && following->IsMove()) {
                ok = emitMove(TapeFunction::Jump, following->X(), following->Y());
            } else {
                stitches_.SetCurrent(marker);
                ok = emit(TapeFunction::Jump, 0, 0);
            }
        }
        // 0x83 and codes no operation makes are passed over.
    }
    stitches_.SetCurrent(saved);
    return ok;
}

std::vector<std::uint8_t> TNewQimraTape::EncodeTape(int coding) {
    std::vector<std::uint8_t> bytes;
    // This sink never fails, so Encode's result is not needed; the bytes include the lead-in.
    Encode(coding, [&](const std::uint8_t* data, std::size_t n) {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    });
    return bytes;
}

bool TNewQimraTape::WriteTape(int coding, const std::filesystem::path& path) {
    TDataWrite file;
    if (!file.Open(path))
        return false;
    std::vector<std::uint8_t> buffer;
    buffer.reserve(kWriteChunk + 8);
    bool ok = Encode(coding, [&](const std::uint8_t* data, std::size_t n) {
        buffer.insert(buffer.end(), data, data + n);
        if (buffer.size() < kWriteChunk)
            return true;
        bool written = file.Write(buffer.data(), buffer.size());
        buffer.clear();
        return written;
    });
    if (ok && !buffer.empty())
        ok = file.Write(buffer.data(), buffer.size());
    // A failed write or encode abandons the file; otherwise the result of Close decides.
    if (!ok) {
        file.Abandon();
        return false;
    }
    return file.Close();
}

bool TNewQimraTape::WriteQimraTape(const std::filesystem::path& path) {
    return WriteTape(1, path);
}
bool TNewQimraTape::WriteBrdTape(const std::filesystem::path& path) {
    return WriteTape(2, path);
}
bool TNewQimraTape::WriteZskTape(const std::filesystem::path& path) {
    return WriteTape(3, path);
}
