/*
 * Reads and writes the thumbnail index's binary file and keeps it in memory. Each entry is four
 * little-endian 32-bit integers, then four length-prefixed texts, then a three-byte trailer.
 * ParseIndex takes whole entries until one is cut short, over a limit, blank or without its
 * trailer, and flags any bytes left over as damaged. WriteIndex keeps the old file as the backup
 * before writing; TIndexStore reads the file when first asked or when its stamp changed and
 * nothing is pending, and clears pending only after a rewrite succeeds. Entries belong to a
 * machine by name, or by name and address when the name is empty.
 */
#include "lan-core/ThumbnailIndex.h"

#include "base/WholeFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <system_error>

namespace thumbindex {

namespace {

constexpr mode_t kIndexMode = 0644;
// The four integers of an entry, four bytes each; a tail shorter than this ends the reading.
constexpr std::size_t kCountBytes = 16;
// The explicit length is needed: built from the literal alone, the view would stop at the leading
// NUL and be empty.
constexpr std::string_view kTrailer("\0\r\n", 3); // keep mark (stored as 0), CR, LF
constexpr std::size_t kTrailerBytes = kTrailer.size();

// Borrows the bytes, which must outlive it; Int does no bounds check, so callers test Left()
// first.
class TCursor {
public:
    explicit TCursor(const std::string& bytes) : bytes_(bytes) {}
    std::size_t Left() const { return bytes_.size() - pos_; }
    std::size_t Pos() const { return pos_; }
    // Least significant byte first: 01 00 00 00 gives 1, FF FF FF FF gives -1.
    std::int32_t Int() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return static_cast<std::int32_t>(value);
    }
    // A length and its text; false when either is not there or the length is over the limit.
    bool Text(std::size_t limit, std::string& out) {
        if (Left() < 4)
            return false;
        // A negative stored length turns into a huge unsigned one and fails the limit test: -1
        // becomes 4294967295, over 254.
        const std::uint32_t length = static_cast<std::uint32_t>(Int());
        if (length > limit || length > Left())
            return false;
        out = bytes_.substr(pos_, length);
        pos_ += length;
        return true;
    }
    // The next n bytes are these.
    bool Holds(std::string_view expected) const {
        // A remainder shorter than expected compares unequal, though ParseIndex has already made
        // sure three bytes are left.
        return bytes_.compare(pos_, expected.size(), expected) == 0;
    }
    void Skip(std::size_t n) { pos_ += n; }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

// The mirror of TCursor::Int, low byte first.
void PutInt(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, const std::string& text) {
    // Fits keeps every text at 259 bytes or fewer, so the size always fits the signed 32-bit
    // length.
    PutInt(out, static_cast<std::int32_t>(text.size()));
    out += text;
}

bool Blank(const TEmbThumbnail& e) {
    return e.DesignName.empty() && e.Address.empty() && e.MachineName.empty() && e.DesignPath.empty();
}

// The same limits the reader applies, and a blank entry is left out because the reader would stop
// at it and drop every later entry.
bool Fits(const TEmbThumbnail& e) {
    return e.DesignName.size() <= kMaxDesignName && e.Address.size() <= kMaxAddress &&
           e.MachineName.size() <= kMaxMachineName && e.DesignPath.size() <= kMaxDesignPath && !Blank(e);
}

// Only spaces are taken off; empty or all-space text gives the empty text.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool SameAnyCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The 8 characters a machine shows of a name, blank padded.
std::string EightCharacters(std::string name) {
    // Pads or cuts to exactly 8: "ABC" becomes "ABC" and five blanks, "ABCDEFGHIJ" becomes
    // "ABCDEFGH".
    name.resize(8, ' ');
    return name;
}

// The file name of a stored design path without its folder and extension.
std::string FileStem(const std::string& path) {
    // Either separator counts: "C:\d\rose.pes" gives "rose"; ".pes" gives the empty text.
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Entries of a machine: by its name; a machine without a name by its address too.
bool OfMachine(const TEmbThumbnail& e, const TMachineRef& machine) {
    // A machine with an empty name owns only the unnamed entries of its own address.
    return e.MachineName == machine.Name && (!machine.Name.empty() || e.Address == machine.Address);
}

} // namespace

TIndex ParseIndex(const std::string& bytes) {
    TIndex index;
    TCursor in(bytes);
    std::size_t whole = 0; // the bytes of the entries taken
    while (in.Left() > 0) {
        TEmbThumbnail e;
        if (in.Left() < kCountBytes)
            break;
        e.DesignNumber = in.Int();
        e.Stitches = in.Int();
        e.SendNumber = in.Int();
        e.DriveType = in.Int();
        if (!in.Text(kMaxDesignName, e.DesignName) || !in.Text(kMaxAddress, e.Address) ||
            !in.Text(kMaxMachineName, e.MachineName) || !in.Text(kMaxDesignPath, e.DesignPath) ||
            in.Left() < kTrailerBytes)
            break;
        // Every entry the program writes names a design and ends so; zeros
        // (what a crash leaves at a file's end) are no entry but a damaged tail.
        if (!in.Holds(kTrailer) || Blank(e))
            break;
        in.Skip(kTrailerBytes);
        index.Entries.push_back(std::move(e));
        // Advances only past whole entries, so bytes after the last one, such as a zeroed tail,
        // make the index damaged; an empty input is not.
        whole = in.Pos();
    }
    index.Damaged = whole < bytes.size();
    return index;
}

TIndex ReadIndex(const std::filesystem::path& file) {
    bool cut = false;
    const auto bytes = platform::ReadFileHead(file, kMaxFileBytes, &cut);
    // When no bytes come back the index is empty and not damaged.
    if (!bytes)
        return {};
    TIndex index = ParseIndex(*bytes);
    // A file larger than the read limit counts as damaged even when its head parses whole.
    index.Damaged = index.Damaged || cut;
    return index;
}

std::string EncodeIndex(const std::vector<TEmbThumbnail>& entries) {
    std::string out;
    for (const TEmbThumbnail& e : entries) {
        if (!Fits(e))
            continue;
        PutInt(out, e.DesignNumber);
        PutInt(out, e.Stitches);
        PutInt(out, e.SendNumber);
        PutInt(out, e.DriveType);
        PutText(out, e.DesignName);
        PutText(out, e.Address);
        PutText(out, e.MachineName);
        PutText(out, e.DesignPath);
        out += kTrailer;
    }
    return out;
}

int WriteIndex(const std::filesystem::path& file, const std::filesystem::path& backup,
               const std::vector<TEmbThumbnail>& entries) {
    std::error_code ec;
    // A missing file gets no backup; the new file is simply written.
    if (std::filesystem::is_regular_file(file, ec)) {
        bool cut = false;
        const auto old = platform::ReadFileHead(file, kMaxFileBytes, &cut);
        if (!old)
            return EIO; // the entries it holds would be lost with it
        if (cut) {
            // The read head is not the whole file, so the file is moved whole instead of copying
            // part of it.
            if (::rename(file.c_str(), backup.c_str()) != 0)
                return errno;
        } else if (const int error = platform::WriteWholeFile(backup, *old, kIndexMode))
            return error;
    }
    return platform::WriteWholeFile(file, EncodeIndex(entries), kIndexMode);
}

TIndexStore::TFileStamp TIndexStore::StampNow() const {
    TFileStamp stamp;
    std::error_code ec;
    // The error_code overloads do not throw; a failing size or time reads as a value that differs
    // from the stored stamp, forcing a reread.
    stamp.exists = std::filesystem::exists(file_, ec);
    if (stamp.exists) {
        stamp.size = std::filesystem::file_size(file_, ec);
        stamp.written = std::filesystem::last_write_time(file_, ec);
    }
    return stamp;
}

TIndex& TIndexStore::Current() {
    if (pending_)
        return index_; // what waits to be written is newer than the file
    const TFileStamp now = StampNow();
    // Existence, size or write time differing from the last read or write rereads the file,
    // replacing the entries and the Damaged flag.
    if (!loaded_ || !(now == stamp_)) {
        index_ = ReadIndex(file_);
        stamp_ = now;
        loaded_ = true;
    }
    return index_;
}

int TIndexStore::Write() {
    if (!pending_)
        return 0;
    // On failure pending_ stays set and the entries stay in memory for a later attempt.
    if (const int error = WriteIndex(file_, backup_, index_.Entries))
        return error;
    pending_ = false;
    // The rewrite held only whole entries, so the damaged tail is gone.
    index_.Damaged = false;
    // Taken after the program's own write so that the next Current does not reread what it just
    // wrote.
    stamp_ = StampNow();
    return 0;
}

TInfoOutcome OnMachineInfo(std::vector<TEmbThumbnail>& entries, const TMachineRef& machine,
                           const TReportedDesign& design, bool designJustSent, int sendNumber) {
    TInfoOutcome outcome;
    if (designJustSent) {
        bool sentEntry = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            TEmbThumbnail& e = entries[i];
            if (e.SendNumber != sendNumber)
                continue;
            sentEntry = true;
            // Both name and address must match; the loop goes on to an entry of the same send
            // number for this machine.
            if (e.MachineName != machine.Name || e.Address != machine.Address)
                continue; // sent to another machine: that machine's report adopts it
            e.DesignNumber = design.Number;
            e.Stitches = design.Stitches;
            e.DesignName = design.Name;
            outcome.Entry = static_cast<int>(i);
            outcome.Changed = true;
            outcome.SendDone = true;
            return outcome;
        }
        // Done when no entry carries the send number; while one exists only for another machine,
        // adoption stays open.
        outcome.SendDone = !sentEntry;
    }
    // A lookup needs number, name and stitches all equal; the first such entry of the machine
    // wins.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TEmbThumbnail& e = entries[i];
        if (e.DesignNumber == design.Number && e.DesignName == design.Name && e.Stitches == design.Stitches &&
            OfMachine(e, machine)) {
            outcome.Entry = static_cast<int>(i);
            break;
        }
    }
    return outcome;
}

bool PruneToDesignList(std::vector<TEmbThumbnail>& entries, const TMachineRef& machine,
                       const std::vector<TListedDesign>& listed) {
    // For example, number 3 named "ROSE" with path "D:\x\Rose.pes" stays for a listed design 3
    // named "ROSE    ": the 8-character names match and the stems match after trimming, case
    // aside.
    const auto listedStill = [&](const TEmbThumbnail& e) {
        return std::any_of(listed.begin(), listed.end(), [&](const TListedDesign& d) {
            return e.DesignNumber == d.Number && EightCharacters(e.DesignName) == EightCharacters(d.Name) &&
                   SameAnyCase(Trimmed(EightCharacters(FileStem(e.DesignPath))), Trimmed(d.Name));
        });
    };
    const auto before = entries.size();
    // Entries of other machines are never removed.
    std::erase_if(entries, [&](const TEmbThumbnail& e) { return OfMachine(e, machine) && !listedStill(e); });
    return entries.size() != before;
}

int FindMachineDesign(const std::vector<TEmbThumbnail>& entries, const TMachineRef& machine, int number) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].DesignNumber == number && OfMachine(entries[i], machine))
            return static_cast<int>(i);
    return -1;
}

} // namespace thumbindex
