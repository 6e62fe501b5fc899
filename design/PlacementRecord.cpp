/*
 * Builds and recognizes the names of the hidden files that placements leave in a design folder,
 * and turns a placement record into sealed bytes and back. Every encoded record starts with a
 * magic line and carries NUL-ended fields. It is closed by a trailer of 'e', the body length in 8
 * hex digits, the body's FNV-1a checksum in 16 hex digits and a newline, and SealedBody checks
 * that trailer before any field is read. EncodePlacementRecord and ParsePlacementRecord mirror
 * each other for each version. PlacementRecordNamesOwn then decides whether a parsed record
 * touches only one design name, and MarkOfFile and MarkOfBytes give the size-and-checksum marks
 * that version 4 steps carry.
 */
#include "design/DesignPlace.h"

#include "base/FileSystem.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/PlacementShared.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace sys = platform::sys;

using namespace placement;

// The record of a placement as bytes (this build's, version 5, and those of
// the builds before it, versions 3 and 4): how it is written, sealed by its
// length and checksum, and read back without ever throwing; the marks by
// which the earlier records told a file; and the names of the hidden files
// placements make, which no listing shows. How a placement goes is told in
// DesignPlace.cpp.

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Only lowercase letters count as hex digits, so AllHex, ParseHex and every token check refuse
// "AB". Hex and RandomHex only ever write lowercase, so what they write always reads back.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The version 3, 4 and 5 magics have the same length, which lets ParsePlacementRecord compare any
// of them with a prefix of kRecordMagic.size() bytes.
constexpr std::string_view kRecordMagic = "qimra placement 4\n";
constexpr std::string_view kRecordMagic3 = "qimra placement 3\n";

constexpr std::string_view kRecordMagic5 = "qimra placement 5\n";
constexpr std::string_view kMakingEnd = ".making";
// Twelve hex digits, which NewToken makes from six random bytes.
constexpr std::size_t kTokenLength = 12;
constexpr std::size_t kWholeFileTail = 7; // "." and the 6 letters mkstemp chooses
// 26 bytes in all: a 100-byte body gets "e00000064", then sixteen checksum digits, then a newline.
constexpr std::size_t kTrailerLength = 1 + 8 + 16 + 1; // 'e', length, checksum, '\n'
// Files up to twice this size (128 KiB) are marked whole. Larger ones are marked by their size and
// their first and last 64 KiB only.
constexpr std::size_t kMarkSample = 64 * 1024;        // a mark reads this much at each end

// Takes a starting hash so that Mark can chain the tail's sum onto the head's, as if hashing one
// concatenated string.
std::uint64_t Checksum(std::string_view bytes, std::uint64_t hash = 14695981039346656037ULL);
std::string Hex(std::uint64_t value, int digits);
std::optional<std::uint64_t> ParseHex(std::string_view text);

} // namespace

namespace placement {

// Empty text is not hex, so an empty token is always refused.
bool AllHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; });
}

// A plain file name of the folder.
bool PlainName(std::string_view name) {
    // Refuses anything that could reach outside the folder or cut a C path short: a separator, a
    // NUL, "." or "..".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// ---- Names ----

// ".<name>.placing", name without a '.'.
bool IsRecordName(std::string_view name) {
    // At least one stem character is required. ".placing" and "..placing" fail, while ".a.placing"
    // gives the stem "a"; a stem holding a dot fails too.
    if (name.size() <= 1 + kRecordEnd.size() || name[0] != '.' || !EndsWith(name, kRecordEnd))
        return false;
    const std::string_view stem = name.substr(1, name.size() - 1 - kRecordEnd.size());
    return PlainName(stem) && stem.find('.') == std::string_view::npos;
}

bool IsTokenName(std::string_view name) {
    return name.size() == kTokenLength && AllHex(name);
}

// ".<token>.making": a record being made, the token, or nothing.
std::string_view MakingToken(std::string_view name) {
    // Accepts the same form as TokenBefore with kMakingEnd. For example, ".0123456789ab.making" is
    // 20 characters: a dot, the token, then ".making".
    if (name.size() != 1 + kTokenLength + kMakingEnd.size() || name[0] != '.' || !EndsWith(name, kMakingEnd))
        return {};
    const std::string_view token = name.substr(1, kTokenLength);
    return IsTokenName(token) ? token : std::string_view();
}

// These builders and MakingName produce exactly the forms that TokenBefore and MakingToken accept
// back, provided the token is twelve lowercase hex digits.
std::string FenceName(const std::string& token) {
    return "." + token + std::string(kFenceEnd);
}

std::string EndedName(const std::string& token) {
    return "." + token + std::string(kEndedEnd);
}

std::string LeftName(const std::string& token) {
    return "." + token + std::string(kLeftEnd);
}

std::string DroppedName(const std::string& token) {
    return "." + token + std::string(kDroppedEnd);
}

// ".<token><end>": the token, or nothing.
std::string_view TokenBefore(std::string_view name, std::string_view end) {
    if (name.size() != 1 + kTokenLength + end.size() || name[0] != '.' || !EndsWith(name, end))
        return {};
    const std::string_view token = name.substr(1, kTokenLength);
    return IsTokenName(token) ? token : std::string_view();
}

std::string MakingName(const std::string& token) {
    return "." + token + std::string(kMakingEnd);
}

} // namespace placement

namespace {

// What a whole-file write of base leaves beside it while it goes on:
// ".<base>.XXXXXX".
bool IsWholeFileTemporaryOf(std::string_view entry, std::string_view base) {
    // The entry's length must be the base's plus 8: a leading dot, the base, a dot, then six
    // letters or digits. For example, the base "a.dst" matches ".a.dst.Xy12Ab".
    if (entry.size() != base.size() + 1 + kWholeFileTail || entry[0] != '.' || entry.substr(1, base.size()) != base ||
        entry[base.size() + 1] != '.')
        return false;
    const std::string_view tail = entry.substr(entry.size() - (kWholeFileTail - 1));
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The base a whole-file write's temporary file is beside, or nothing.
std::string_view WholeFileBase(std::string_view entry) {
    // Takes the base as everything between the leading dot and the last seven characters. The full
    // check then confirms both dots and the six-character tail.
    if (entry.size() <= 1 + kWholeFileTail)
        return {};
    const std::string_view base = entry.substr(1, entry.size() - 1 - kWholeFileTail);
    return IsWholeFileTemporaryOf(entry, base) ? base : std::string_view();
}

bool IsTemporaryName(std::string_view name) {
    // A temporary name is ".<target>.<token>.saving", the form PlacementTemporaryName builds.
    return HiddenParts(name, kTemporaryEnd).has_value();
}

} // namespace

namespace placement {

// ".<target>.<token><end>": the target and token, or nothing.
std::optional<std::pair<std::string_view, std::string_view>> HiddenParts(std::string_view name, std::string_view end) {
    // The two 1s count the leading dot and the dot before the token. Requiring the name to be
    // longer than fixed leaves the target at least one character.
    const std::size_t fixed = 1 + 1 + kTokenLength + end.size();
    if (name.size() <= fixed || name[0] != '.' || !EndsWith(name, end))
        return std::nullopt;
    const std::size_t tokenAt = name.size() - end.size() - kTokenLength;
    const std::string_view token = name.substr(tokenAt, kTokenLength);
    // The target runs from after the leading dot to the dot before the token, and may itself hold
    // dots: ".a.dst.0123456789ab.gone" gives the target "a.dst".
    const std::string_view target = name.substr(1, tokenAt - 2);
    if (name[tokenAt - 1] != '.' || !AllHex(token) || !PlainName(target))
        return std::nullopt;
    return std::make_pair(target, token);
}

bool IsAsideName(std::string_view name) {
    return HiddenParts(name, kAsideEnd).has_value();
}

// A hidden file a placement of this build or an earlier one left on its way:
// a new file being written, a journal or a kept copy being written.
bool IsPlacementWorkFile(std::string_view name) {
    // Also counts the temporary file that a whole-file write leaves beside a temporary, record or
    // kept file, in the form ".<that name>.XXXXXX".
    if (IsTemporaryName(name))
        return true;
    const std::string_view base = WholeFileBase(name);
    return !base.empty() && (IsTemporaryName(base) || IsRecordName(base) || IsKeptName(base));
}

// So many random hex digits (an even number).
std::string RandomHex(std::size_t digits) {
    unsigned char bytes[32] = {};
    // Two digits come from each byte, and the count is capped by the 32-byte buffer. Asking for 12
    // digits reads 6 bytes, 13 still gives 12 digits, and anything over 64 gives 64.
    const std::size_t count = std::min(digits / 2, sizeof bytes);
    platform::Files().Random(bytes, count);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        // The high nibble is written first.
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 15];
    }
    return hex;
}

std::string NewToken() {
    return RandomHex(kTokenLength);
}

} // namespace placement

// Declared outside namespace placement. ParsePlacementRecord requires each move step's name to
// equal this name for that step's target and the record's token.
std::string PlacementTemporaryName(const std::string& target, const std::string& token) {
    return "." + target + "." + token + std::string(kTemporaryEnd);
}

std::string PlacementAsideName(const std::string& name, const std::string& token) {
    return "." + name + "." + token + std::string(kAsideEnd);
}

namespace {

// FNV-1a, 64 bits.
std::uint64_t Checksum(std::string_view bytes, std::uint64_t hash) {
    for (const char c : bytes) {
        // Each byte is taken as unsigned, so bytes above 0x7f hash the same whatever the
        // signedness of char. Because the hash runs byte by byte, Checksum(b, Checksum(a)) equals
        // the checksum of a followed by b.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string Hex(std::uint64_t value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Fills from the lowest nibble, shifting right each time, and drops any higher bits: Hex(255,
    // 4) is "00ff" and Hex(0x1ff, 2) is "ff".
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kHex[value & 15];
    return text;
}

std::optional<std::uint64_t> ParseHex(std::string_view text) {
    // More than 16 digits cannot fit in 64 bits, so such text is refused rather than wrapped.
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// A mark of bytes whose first and last pieces are given (the whole of a
// small file as head).
TFileMark Mark(std::uint64_t size, std::string_view head, std::string_view tail) {
    // Because the sum chains, a small file given whole as the head with an empty tail gets the
    // same sum as the same bytes split anywhere between head and tail.
    return {size, Checksum(tail, Checksum(head))};
}

// Above any size a stat reports, so a link's mark never equals a file's mark.
constexpr std::uint64_t kLinkMark = ~0ULL;            // the size a link is marked by
// An unreadable file's mark keeps its real size with this fixed sum, so the mark still changes
// when the size does.
constexpr std::uint64_t kUnreadableSum = 0x756e7265ULL; // the sum of a file that cannot be read

// Reads up to size bytes at offset.
bool ReadAt(int fd, std::string& into, std::size_t size, off_t offset) {
    into.resize(size);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = sys::pread(fd, into.data() + have, size - have, offset + static_cast<off_t>(have));
        // An interrupted read is retried and a short read carries on from where it stopped. A zero
        // return (end of file) or an error ends the loop with false.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

TFileMark MarkOfBytes(std::string_view bytes) {
    // For example, 100 KiB is at most 128 KiB and is hashed whole. A 200 KiB file hashes its first
    // 64 KiB and its last 64 KiB, with 200 KiB recorded as the size.
    if (bytes.size() <= 2 * kMarkSample)
        return Mark(bytes.size(), bytes, {});
    return Mark(bytes.size(), bytes.substr(0, kMarkSample), bytes.substr(bytes.size() - kMarkSample));
}

std::optional<TFileMark> MarkOfFile(const fs::path& path) {
    // O_NOFOLLOW makes a link fail to open, so it is marked by its target text instead. O_NONBLOCK
    // keeps the open of a FIFO from waiting.
    const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0) {
        // A missing name, a failed lstat or a folder yields no mark. Any other open failure
        // becomes either a link mark or the file's size with the unreadable sum.
        if (errno == ENOENT || sys::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            platform::Files().ReadLink(path.c_str(), target);
            // The target text is hashed as it stands after the ReadLink call.
            return TFileMark{kLinkMark, Checksum(target)};
        }
        return TFileMark{static_cast<std::uint64_t>(st.st_size), kUnreadableSum};
    }
    // A small file is read whole in one go, its size told by the read.
    std::optional<TFileMark> mark;
    // One byte more than a small file can hold, so a read that fills the buffer shows the file is
    // large without a separate stat.
    std::string head(2 * kMarkSample + 1, '\0');
    ssize_t got = -1;
    do
        got = sys::pread(fd, head.data(), head.size(), 0);
    while (got < 0 && errno == EINTR);
    // A read of at most 128 KiB is taken as the whole file, so the mark matches MarkOfBytes of the
    // same content.
    if (got >= 0 && static_cast<std::size_t>(got) <= 2 * kMarkSample) {
        head.resize(static_cast<std::size_t>(got));
        mark = Mark(head.size(), head, {});
    } else if (sys::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::string tail;
        // A failed first read, or a stat size that is no longer above 128 KiB, gives the
        // unreadable sum. The head buffer is reused for the first 64 KiB.
        const bool read = got >= 0 && size > 2 * kMarkSample && ReadAt(fd, head, kMarkSample, 0) &&
                          ReadAt(fd, tail, kMarkSample, static_cast<off_t>(size - kMarkSample));
        mark = read ? Mark(size, head, tail) : TFileMark{size, kUnreadableSum};
    }
    // The descriptor is closed on every path once the open has succeeded.
    sys::close(fd);
    return mark;
}

std::string EncodePlacementRecord(const TPlacementRecord& record) {
    // A field is an optional tag character, its text and a NUL. Tag 0 writes an untagged field,
    // which is used for a move's target and for marks.
    const auto field = [](std::string& bytes, char tag, const std::string& text) {
        if (tag)
            bytes += tag;
        bytes += text;
        bytes += '\0';
    };
    // A version 5 record gives its kind and names rather than a list of steps. Flags are written
    // as empty fields and empty names are left out, so ParseRecord5 reads a missing field as
    // empty.
    if (record.version >= 5) {
        std::string bytes(kRecordMagic5);
        field(bytes, 't', record.token);
        // The kind is written as its raw enum value in one byte.
        field(bytes, 'k', std::string(1, static_cast<char>(record.kind)));
        if (!record.design.empty())
            field(bytes, 'D', record.design);
        if (!record.info.empty())
            field(bytes, 'I', record.info);
        if (!record.newDesign.empty())
            field(bytes, 'N', record.newDesign);
        if (!record.primary.empty())
            field(bytes, 'P', record.primary);
        if (record.newInFence)
            field(bytes, 'F', {});
        if (record.designStays)
            field(bytes, 'S', {});
        if (record.keepsTail)
            field(bytes, 'T', {});
        if (record.infoNew)
            field(bytes, 'C', {});
        return SealedPlacementRecord(bytes);
    }
    // Versions 3 and 4 differ in their magic and step tags ('m'/'d' against 'w'/'g'). Version 4
    // also follows each step with a 32-digit mark: 16 digits of size, then 16 of sum.
    const bool earlier = record.version < 4;
    std::string bytes(earlier ? kRecordMagic3 : kRecordMagic);
    const auto mark = [&](const TFileMark& m) { field(bytes, 0, Hex(m.size, 16) + Hex(m.sum, 16)); };
    field(bytes, 't', record.token);
    if (!record.from.empty())
        field(bytes, 'r', record.from);
    for (const TPlacementRecord::TStep& step : record.steps) {
        if (step.move) {
            field(bytes, earlier ? 'm' : 'w', step.name);
            field(bytes, 0, step.target);
        } else {
            field(bytes, earlier ? 'd' : 'g', step.name);
        }
        if (!earlier)
            mark(step.mark);
    }
    return SealedPlacementRecord(bytes);
}

// The checksum and length cover the whole body, magic included, but not the trailer itself.
std::string SealedPlacementRecord(std::string_view body) {
    std::string bytes(body);
    bytes += 'e';
    bytes += Hex(body.size(), 8);
    bytes += Hex(Checksum(body), 16);
    bytes += '\n';
    return bytes;
}

namespace {

// The body of sealed bytes: none when their trailer does not tell their
// length and checksum.
std::optional<std::string_view> SealedBody(std::string_view bytes) {
    // Anything shorter than 26 bytes cannot hold a trailer.
    if (bytes.size() < kTrailerLength)
        return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - kTrailerLength);
    const std::string_view trailer = bytes.substr(body.size());
    const std::optional<std::uint64_t> length = ParseHex(trailer.substr(1, 8));
    const std::optional<std::uint64_t> sum = ParseHex(trailer.substr(9, 16));
    // A body whose stated length or sum does not match, such as a truncated file, is refused, so
    // no field of it is ever read.
    if (trailer[0] != 'e' || trailer.back() != '\n' || !length || !sum || *length != body.size() ||
        *sum != Checksum(body))
        return std::nullopt;
    return body;
}

bool IsDesignName(const std::string& name) {
    // A design name is a plain name that has none of the hidden placement forms and that
    // ListedDesignType recognizes (a nonzero result).
    return PlainName(name) && !IsPlacementFile(name) && ListedDesignType(fs::path(name)) != 0;
}

// Called only after the caller has matched the version 5 magic. Parsing starts right after the
// magic, which the body still contains.
std::optional<TPlacementRecord> ParseRecord5(std::string_view bytes) {
    const std::optional<std::string_view> sealed = SealedBody(bytes);
    if (!sealed)
        return std::nullopt;
    const std::string_view body = *sealed;
    TPlacementRecord record;
    record.version = 5;
    std::size_t at = kRecordMagic5.size();
    std::map<char, std::string> fields;
    // Each field is a tag byte followed by text up to the next NUL. A missing NUL or a repeated
    // tag refuses the whole record.
    while (at < body.size()) {
        const char tag = body[at++];
        const std::size_t end = body.find('\0', at);
        if (end == std::string_view::npos || fields.count(tag))
            return std::nullopt;
        fields[tag] = std::string(body.substr(at, end - at));
        at = end + 1;
    }
    // Any tag outside this set refuses the record, so no unknown field is silently dropped.
    for (const auto& [tag, text] : fields)
        if (std::string_view("tkDINPFSTC").find(tag) == std::string_view::npos)
            return std::nullopt;
    // operator[] inserts empty entries for absent tags, which is why absent names read as empty.
    // These inserts happen after the tag check above, so they cannot trip it.
    record.token = fields['t'];
    if (!IsTokenName(record.token) || fields['k'].size() != 1)
        return std::nullopt;
    record.design = fields['D'];
    record.info = fields['I'];
    record.newDesign = fields['N'];
    record.primary = fields['P'];
    using TKind = TPlacementRecord::TKind;
    // The kind byte is cast without a range check. A value that is not a listed kind reaches the
    // final refusal after the switch.
    record.kind = static_cast<TKind>(fields['k'][0]);
    if (const auto inFence = fields.find('F'); inFence != fields.end()) {
        // 'F' must be empty, and only a Save may carry it.
        if (!inFence->second.empty() || record.kind != TKind::Save)
            return std::nullopt;
        record.newInFence = true;
    }
    // (Flags are empty fields: a save of its information file alone has one,
    // with its new file in its hidden folder.)
    for (const auto& [tag, flag] : {std::pair{'S', &record.designStays}, std::pair{'T', &record.keepsTail},
                                    std::pair{'C', &record.infoNew}})
        if (const auto it = fields.find(tag); it != fields.end()) {
            // S, T and C are each allowed only on a Save that has 'F' and names an information
            // file.
            if (!it->second.empty() || record.kind != TKind::Save || !record.newInFence || record.info.empty())
                return std::nullopt;
            *flag = true;
        }
    // (One made only where none is there has no file to keep a tail of.)
    if ((record.keepsTail || record.infoNew) && (!record.designStays || (record.keepsTail && record.infoNew)))
        return std::nullopt;
    switch (record.kind) {
    case TKind::Save:
        if (!IsDesignName(record.design) || !record.newDesign.empty() || !record.primary.empty())
            return std::nullopt;
        // The information file must be plain, must not have a placement form, and must match,
        // ignoring case, the file name that InfoFilePathOf derives from the design.
        if (!record.info.empty() &&
            (!PlainName(record.info) || IsPlacementFile(record.info) ||
             !SameNameAnyCase(record.info, InfoFilePathOf(fs::path(record.design)).filename().string())))
            return std::nullopt;
        return record;
    case TKind::Delete:
        if (!IsDesignName(record.design) || !record.info.empty() || !record.newDesign.empty() || !record.primary.empty())
            return std::nullopt;
        return record;
    case TKind::Rename:
        // Needs two design names that differ byte for byte, so a rename that only changes case is
        // accepted.
        if (!IsDesignName(record.design) || !IsDesignName(record.newDesign) || !record.info.empty() ||
            !record.primary.empty() || record.design == record.newDesign)
            return std::nullopt;
        return record;
    case TKind::Joined:
        // A Joined record carries only its primary, which must be a plain, lowercase name without
        // a dot.
        if (!record.design.empty() || !record.info.empty() || !record.newDesign.empty() ||
            !PlainName(record.primary) || record.primary.find('.') != std::string::npos ||
            LowerAscii(record.primary) != record.primary)
            return std::nullopt;
        return record;
    // Steps is the kind used for version 3 and 4 records and is never valid in a version 5 record.
    case TKind::Steps:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<TPlacementRecord> ParsePlacementRecord(std::string_view bytes) {
    // Records over kRecordLimit are refused before any parsing. The lower bound uses the version 4
    // magic, whose length equals that of the others.
    if (bytes.size() > kRecordLimit || bytes.size() < kRecordMagic.size() + kTrailerLength)
        return std::nullopt;
    if (bytes.substr(0, kRecordMagic5.size()) == kRecordMagic5)
        return ParseRecord5(bytes);
    TPlacementRecord record;
    record.version = 4;
    if (bytes.substr(0, kRecordMagic.size()) == kRecordMagic3)
        record.version = 3;
    else if (bytes.substr(0, kRecordMagic.size()) != kRecordMagic)
        return std::nullopt;
    const bool earlier = record.version < 4;
    // Whole: its trailer tells its length and checksum.
    const std::optional<std::string_view> sealed = SealedBody(bytes);
    if (!sealed)
        return std::nullopt;
    const std::string_view body = *sealed;

    // Offsets begin after the magic, which the body still contains.
    std::size_t at = kRecordMagic.size();
    const auto text = [&](std::string& into) {
        const std::size_t end = body.find('\0', at);
        if (end == std::string_view::npos)
            return false;
        into.assign(body.substr(at, end - at));
        at = end + 1;
        return true;
    };
    const auto mark = [&](TFileMark& into) {
        std::string hex;
        if (!text(hex) || hex.size() != 32)
            return false;
        const std::optional<std::uint64_t> size = ParseHex(std::string_view(hex).substr(0, 16));
        const std::optional<std::uint64_t> sum = ParseHex(std::string_view(hex).substr(16));
        if (!size || !sum)
            return false;
        into = {*size, *sum};
        return true;
    };
    // The token must come first, tagged 't', as exactly twelve lowercase hex digits.
    if (at >= body.size() || body[at++] != 't' || !text(record.token) || record.token.size() != kTokenLength ||
        !AllHex(record.token))
        return std::nullopt;
    // An optional 'r' field names where a rename came from. It must be a plain name without a dot.
    if (at < body.size() && body[at] == 'r') {
        ++at;
        if (!text(record.from) || !PlainName(record.from) || record.from.find('.') != std::string::npos)
            return std::nullopt;
    }
    while (at < body.size()) {
        const char tag = body[at++];
        TPlacementRecord::TStep step;
        if (tag == (earlier ? 'm' : 'w')) {
            step.move = true;
            // A move's name must equal PlacementTemporaryName of its target and the record's
            // token. A record can therefore move only its own temporary files, and only to a plain
            // name that is not a placement file.
            if (!text(step.name) || !text(step.target) || !PlainName(step.target) || IsPlacementFile(step.target) ||
                step.name != PlacementTemporaryName(step.target, record.token))
                return std::nullopt;
        } else if (tag == (earlier ? 'd' : 'g')) {
            // A removal must name a plain file that is not itself a placement file.
            if (!text(step.name) || !PlainName(step.name) || IsPlacementFile(step.name))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        // Version 4 steps carry a mark after their names; version 3 steps have none.
        if (!earlier && !mark(step.mark))
            return std::nullopt;
        record.steps.push_back(std::move(step));
    }
    // A record with no steps is refused.
    if (record.steps.empty())
        return std::nullopt;
    return record;
}

bool PlacementRecordNamesOwn(const TPlacementRecord& record, std::string_view name) {
    // For version 5, Save, Delete and Rename compare PrimaryLock of the record with name exactly.
    if (record.version >= 5) {
        using TKind = TPlacementRecord::TKind;
        switch (record.kind) {
        case TKind::Save:
        case TKind::Delete:
        case TKind::Rename:
            return PrimaryLock(record) == name;
        case TKind::Joined:
            // The second of a rename's names, whose first comes before it.
            return record.primary < name;
        case TKind::Steps:
            break;
        }
        return false;
    }
    // Stems and from are lowercased while name is compared as given, so a name with an uppercase
    // letter never matches.
    const std::string from = LowerAscii(record.from);
    const auto stemOf = [](const std::string& file) { return LowerAscii(StemOf(file)); };
    // A name removed is a design or an information file; a new file may take
    // any name of its own.
    const auto removable = [](const std::string& file) {
        // The ".qm1" extension is matched ignoring case.
        return LowerAscii(fs::path(file).extension().string()) == ".qm1" || ListedDesignType(fs::path(file)) != 0;
    };
    // An empty step list owns nothing; all_of alone would return true for it.
    if (record.steps.empty())
        return false;
    // Version 3 requires each move's target stem and each removal's stem to be name or from, and
    // each removal must also be removable. With name "x" and from "y", removing "Y.qm1" passes.
    if (record.version < 4)
        return std::all_of(record.steps.begin(), record.steps.end(), [&](const TPlacementRecord::TStep& step) {
            const std::string stem = stemOf(step.move ? step.target : step.name);
            const bool own = stem == name || (!from.empty() && stem == from);
            return step.move ? own : own && removable(step.name);
        });
    // New files take names of its own; a rename's old name goes only where
    // the record moves a file to the new one.
    const bool moves = std::any_of(record.steps.begin(), record.steps.end(),
                                   [](const TPlacementRecord::TStep& step) { return step.move; });
    // Version 4 is stricter: every move must target name's stem, and from covers a removal only
    // when the record also moves some file.
    return std::all_of(record.steps.begin(), record.steps.end(), [&](const TPlacementRecord::TStep& step) {
        if (step.move)
            return stemOf(step.target) == name;
        const std::string stem = stemOf(step.name);
        return removable(step.name) && (stem == name || (moves && !from.empty() && stem == from));
    });
}

bool IsPlacementFile(std::string_view name) {
    // Covers every hidden form named in this file, plus kept names, so a single check keeps all of
    // them out of design names and step targets.
    return IsRecordName(name) || IsKeptName(name) || IsPlacementWorkFile(name) || IsAsideName(name) ||
           !MakingToken(name).empty() || !TokenBefore(name, kFenceEnd).empty() ||
           !TokenBefore(name, kEndedEnd).empty() || !TokenBefore(name, kLeftEnd).empty() ||
           !TokenBefore(name, kDroppedEnd).empty() || !TokenBefore(name, kClockEnd).empty();
}
