/*
 * Gives design readers a buffered byte source, a common open-decode-parse frame and a builder that
 * turns tape moves into stitch-list records. ByteStream serves bytes from a buffer that starts at
 * 64 KiB, or from caller memory, and refills by shifting unread bytes to the front.
 * ReadDesignFileWith opens the file, lets kindOf peek at its first bytes, loads the information
 * file and hands stream and image to decode; a failed or cancelled stream clears the list.
 * StitchListBuilder colours each stop from the information file's needle table, the settings or a
 * running counter, and splits overlong moves into pieces joined by jump markers.
 */
#include "design/DesignReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "design/DataFile.h"
#include "design/ThreadPalette.h"

namespace {

constexpr std::size_t kStreamChunk = std::size_t{64} * 1024;
constexpr std::size_t kNeedleColorBase = 1020; // byte 0 of stop n - 1 lies at 1020 + 2 n

// Piece i of n of a move of value, the pieces as even as whole steps allow
// (125 in two pieces: 62 then 63).
int MovePiece(int value, int i, int n) {
    // Each piece is the difference of two floored shares, so the pieces sum exactly to the
    // magnitude: -125 in two gives 62 - 0 = 62 and 125 - 62 = 63, both negated.
    int magnitude = std::abs(value);
    int piece = magnitude * (i + 1) / n - magnitude * i / n;
    return value < 0 ? -piece : piece;
}

} // namespace

std::array<int, kSettingNeedleCount> DesignReadSettings::DefaultNeedleColors() {
    std::array<int, kSettingNeedleCount> colors{};
    // Needle n goes to slot n - 1, so slots 0..14 hold needles 1..15.
    for (int n = 1; n <= kSettingNeedleCount; ++n)
        colors[static_cast<std::size_t>(n - 1)] = DefaultNeedlePaletteIndex(n);
    return colors;
}

int PaletteIndexByte(int index) {
    // For example 300 or -1 both give 0.
    return index >= 0 && index < kThreadPaletteSize ? index : 0;
}

// ---- ByteStream ----

ByteStream::ByteStream(TDataRead& file, const std::atomic<bool>* cancel)
    : file_(&file), buffer_(kStreamChunk), cancel_(cancel) {
    // Fill resets data_ after a resize, since growing the vector may move its storage.
    data_ = buffer_.data();
}

// A null pointer gives an empty stream; with no file_ every Fill past the end fails without
// setting failed_.
ByteStream::ByteStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

bool ByteStream::Fill(std::size_t wanted) {
    if (size_ - pos_ >= wanted)
        return true;
    // A memory stream, or a file that already ended, has nothing more to give.
    if (!file_)
        return false;
    std::size_t left = size_ - pos_;
    // Unread bytes move to the front so the space after them takes the next read: pos_ 65530 of
    // size_ 65536 keeps 6 bytes at 0..5.
    std::memmove(buffer_.data(), buffer_.data() + pos_, left);
    pos_ = 0;
    size_ = left;
    // Only a request larger than the buffer, such as a big Peek, grows it.
    if (buffer_.size() < wanted)
        buffer_.resize(wanted);
    data_ = buffer_.data();
    // Each read takes what the file gives at once: a stream that has what it
    // needs asks for no more.
    while (size_ < wanted) {
        // A cancel counts as a failed read, so ReadDesignFileWith keeps nothing.
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
            failed_ = true;
            file_ = nullptr;
            return false;
        }
        // False means end of file or error; Failed() tells which. Clearing file_ makes later Fills
        // return false at once.
        if (!file_->ReadSome(buffer_.data() + size_, buffer_.size() - size_)) {
            failed_ = file_->Failed();
            file_ = nullptr; // the end of the file, or an error: nothing more comes
            return false;
        }
        size_ += file_->LastCount();
    }
    return true;
}

bool ByteStream::Byte(std::uint8_t& out) {
    if (!Fill(1))
        return false;
    out = data_[pos_++];
    return true;
}

bool ByteStream::Record(std::uint8_t* out) {
    if (!Fill(3)) {
        // One or two trailing bytes are dropped, so later Byte calls get nothing either.
        pos_ = size_; // an incomplete trailing record is dropped
        return false;
    }
    out[0] = data_[pos_];
    out[1] = data_[pos_ + 1];
    out[2] = data_[pos_ + 2];
    pos_ += 3;
    return true;
}

std::size_t ByteStream::Skip(std::size_t n) {
    std::size_t skipped = 0;
    while (skipped < n && Fill(1)) {
        std::size_t take = std::min(n - skipped, size_ - pos_);
        pos_ += take;
        skipped += take;
    }
    return skipped;
}

std::span<const std::uint8_t> ByteStream::Peek(std::size_t n) {
    // The result of Fill is ignored: near the end the span holds fewer than n bytes.
    Fill(n);
    return {data_ + pos_, size_ - pos_};
}

// ---- InfoFileImage ----

InfoFileImage InfoFileImage::Load(const std::filesystem::path& path, std::size_t limit) {
    InfoFileImage image;
    // An empty path reads as a missing file: Open stays false.
    if (path.empty())
        return image;
    TDataRead file;
    if (!file.Open(path))
        return image;
    image.Open = true;
    // At most one read of min(limit, kInfoHeaderSize) bytes; a shorter file leaves Bytes at the
    // count it gave.
    image.Bytes.resize(std::min(limit, kInfoHeaderSize));
    std::size_t count =
        (!image.Bytes.empty() && file.Read(image.Bytes.data(), image.Bytes.size())) ? file.LastCount() : 0;
    image.Bytes.resize(count);
    if (file.Failed())
        return InfoFileImage{}; // part of a header is no header: read as missing
    return image;
}

DesignReadResult ReadDesignFileWith(StitchList& stitches, const std::filesystem::path& path,
                                    const DesignReadSettings& settings, InfoReaderKind kind,
                                    DesignInfoHeader& header, std::size_t headerLimit,
                                    const std::function<void(ByteStream&, const InfoFileImage&)>& decode) {
    // The fixed kind goes in as a lambda that ignores the stream.
    return ReadDesignFileWith(
        stitches, path, settings, [kind](ByteStream&) { return kind; }, header, headerLimit, decode);
}

DesignReadResult ReadDesignFileWith(StitchList& stitches, const std::filesystem::path& path,
                                    const DesignReadSettings& settings,
                                    const std::function<InfoReaderKind(ByteStream&)>& kindOf,
                                    DesignInfoHeader& header, std::size_t headerLimit,
                                    const std::function<void(ByteStream&, const InfoFileImage&)>& decode) {
    TDataRead file;
    if (!file.Open(path))
        return file.NotRegular() ? DesignReadResult::NotRegular : DesignReadResult::NotOpened;
    ByteStream stream(file, settings.Cancel);
    // The kind is known before the information file is loaded, as its path can depend on it;
    // peeked bytes stay in the stream for decode.
    const InfoReaderKind kind = kindOf(stream);
    InfoFileImage info;
    if (settings.ReadInfoFile)
        info = InfoFileImage::Load(
            settings.InfoFileBeside
                ? FindFileAnyCase(InfoFilePathOf(path), settings.InfoNames)
                : InfoFileReadPath(path, settings.Storage, kind, settings.Temps, settings.InfoNames));
    decode(stream, info);
    // The header is parsed only after this check, so a failed read leaves it untouched.
    if (stream.Failed()) {
        stitches.Clear(); // the first part of a design is not the design
        return DesignReadResult::ReadFailed;
    }
    if (info.Open)
        ParseInfoHeader(info.Bytes.data(), info.Bytes.size(), header, headerLimit);
    return DesignReadResult::Read;
}

// ---- StitchListBuilder ----

StitchListBuilder::StitchListBuilder(StitchList& list, const DesignReadSettings& settings,
                                     const InfoFileImage& info, Options options)
    : list_(list), settings_(settings), info_(info), options_(options) {}

int StitchListBuilder::NeedleColor(int n) {
    // Stop n - 1; the table ends after stop 250, and a short file reads as no needle.
    int needle = 0;
    // Only stops 1..kNeedleEntryCount look up a needle. TakeStopColor has already advanced stop_,
    // so its first call passes n = 2 and reads offset 1024.
    if (n - 1 >= 1 && n - 1 <= kNeedleEntryCount) {
        std::size_t offset = kNeedleColorBase + 2 * static_cast<std::size_t>(n);
        if (offset < info_.Bytes.size())
            needle = info_.Bytes[offset] & NeedleEntry::kNeedleMask;
    }
    // No needle, whether from a short file, an out-of-range stop or a zero entry, takes the next
    // counter colour: 1, 2, 3 and so on.
    if (needle == 0)
        return colorCounter_++;
    if (needle <= kSettingNeedleCount)
        return settings_.NeedleColors[static_cast<std::size_t>(needle - 1)];
    // A needle above 15 gives palette index 0.
    return 0;
}

int StitchListBuilder::TakeStopColor() {
    // Without an information file the colour is the stop number before the increment: 1, then 2.
    int color = stop_;
    ++stop_;
    if (info_.Open)
        color = NeedleColor(stop_);
    return PaletteIndexByte(color);
}

void StitchListBuilder::Append(StitchRecord record) {
    list_.Emplace(record);
}

void StitchListBuilder::OpenFirstStop() {
    Append(StitchRecord::Function(StitchFunction::ColorChange, TakeStopColor()));
}

void StitchListBuilder::AppendFunction(TapeFunction function, int color) {
    if (function == TapeFunction::End)
        Append(StitchRecord::Function(StitchFunction::End));
    else if (function == TapeFunction::ColorChange)
        Append(StitchRecord::Function(StitchFunction::ColorChange, color));
}

void StitchListBuilder::AppendMove(TapeFunction function, int x, int y) {
    if (x >= -kMaxStitchMove && x <= kMaxStitchMove && y >= -kMaxStitchMove && y <= kMaxStitchMove) {
        if (function == TapeFunction::Jump)
            Append(StitchRecord::Function(StitchFunction::JumpMarker));
        Append(StitchRecord::Move(x, y));
        return;
    }
    int longest = std::max(std::abs(x), std::abs(y));
    // Rounded-up division: a longest side of 2 * kMaxStitchMove + 1 gives 3 pieces, none longer
    // than kMaxStitchMove since the pieces differ by at most one step.
    int pieces = (longest + kMaxStitchMove - 1) / kMaxStitchMove;
    if (pieces < 1)
        pieces = 1;
    // A move too long for one record goes in pieces joined by jumps; the
    // pieces of a jump are all jumps.
    for (int i = 0; i < pieces; ++i) {
        // A plain stitch's first piece stays a stitch; every later piece is a jump.
        if (i > 0 || function == TapeFunction::Jump)
            Append(StitchRecord::Function(StitchFunction::JumpMarker));
        Append(StitchRecord::Move(MovePiece(x, i, pieces), MovePiece(y, i, pieces)));
    }
}

void StitchListBuilder::AppendEnd() {
    StitchList::Node* tail = list_.Tail();
    // The colour change is replaced only while it is still the list's last record; a nonzero move
    // after it means the end is appended.
    if (options_.EndReplacesColorChange && lastWasColorChange_ && tail &&
        tail->data->Is(StitchFunction::ColorChange)) {
        *tail->data = StitchRecord::Function(StitchFunction::End);
        return;
    }
    Append(StitchRecord::Function(StitchFunction::End));
}

void StitchListBuilder::EndNow() {
    // The option is forced for this one end and then restored.
    Options saved = options_;
    options_.EndReplacesColorChange = true;
    AppendEnd();
    options_ = saved;
}

bool StitchListBuilder::Handle(const TapeMove& move) {
    // The stop counter advances only for a colour change, once per change.
    int color = move.Function == TapeFunction::ColorChange ? TakeStopColor() : 0;
    if (!move.ZeroMove()) {
        AppendFunction(move.Function, color);
        AppendMove(move.Function, move.X, move.Y);
        lastWasColorChange_ = move.Function == TapeFunction::ColorChange;
        return move.Function != TapeFunction::End;
    }
    switch (move.Function) {
    case TapeFunction::End:
        AppendEnd();
        lastWasColorChange_ = false;
        return false;
    case TapeFunction::ColorChange:
        Append(StitchRecord::Function(StitchFunction::ColorChange, color));
        break;
    case TapeFunction::Jump:
        // A zero-move jump is dropped entirely unless the option keeps it.
        if (options_.ZeroJumpKeepsMove) {
            Append(StitchRecord::Function(StitchFunction::JumpMarker));
            Append(StitchRecord::Move(0, 0));
        }
        break;
    case TapeFunction::None:
        Append(StitchRecord::Move(0, 0));
        break;
    }
    lastWasColorChange_ = move.Function == TapeFunction::ColorChange;
    return true;
}

bool StitchListBuilder::HandleFirst(const TapeMove& move) {
    int color = move.Function == TapeFunction::ColorChange ? TakeStopColor() : 0;
    AppendFunction(move.Function, color);
    // The jump marker is written here, and AppendMove is given None so it adds none of its own;
    // pieces after the first of a split move still get markers.
    if (move.Function == TapeFunction::Jump)
        Append(StitchRecord::Function(StitchFunction::JumpMarker));
    AppendMove(TapeFunction::None, move.X, move.Y);
    lastWasColorChange_ = move.Function == TapeFunction::ColorChange;
    return move.Function != TapeFunction::End;
}
