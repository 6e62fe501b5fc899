/*
 * Turns a DesignInfoHeader into its fixed little-endian byte image and back, and reads, writes and
 * rewrites information files made of that image. VisitFields walks the fields in layout order with
 * running offsets, and both InfoHeaderBytes and ParseInfoHeader go through it with Store and Load.
 * Two default levels exist: SetInfoHeaderDefaults clears every field first, while
 * SetDefaultInfoHeader only resets the parameters and the name, keeping the reserved bytes the
 * header already holds.
 */
#include "design/InfoHeader.h"
#include "base/FileSystem.h"
#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "design/DataFile.h"

namespace {

// Written into Magic by the defaults; parsing here does not check it.
constexpr HeaderBytes<4> kMagic = {0x55, 0xAA, 0x55, 0xAA};
constexpr std::array<char, 3> kTypeTag = {'T', 'A', 'P'};

// Calls visit(offset, field) for every field in layout order and returns the
// offset after the last one. Reading and writing share it, so the two can
// never disagree about the layout.
template <typename Header, typename Visit> std::size_t VisitFields(Header& h, Visit&& visit) {
    // Offsets are running sums of sizeof, so fields sit back to back with no padding, whatever the
    // struct's own layout.
    std::size_t offset = 0;
    auto field = [&](auto& value) {
        visit(offset, value);
        offset += sizeof(value);
    };
    field(h.Magic);
    field(h.Reserved4);
    field(h.Reserved6);
    field(h.Word20);
    field(h.Reserved22);
    field(h.ScaleX);
    field(h.ScaleY);
    field(h.Angle);
    field(h.Width);
    field(h.WidthHigh);
    field(h.Conversion);
    field(h.Reserved138);
    field(h.OffsetX);
    field(h.OffsetY);
    field(h.Reserved148);
    field(h.FrameOutX);
    field(h.FrameOutY);
    field(h.Reserved156);
    field(h.Priority);
    field(h.PiecesX);
    field(h.PiecesY);
    field(h.PiecesTotal);
    field(h.SpaceX);
    field(h.SpaceY);
    field(h.Reserved170);
    field(h.DesignName);
    field(h.TypeTag);
    field(h.Reserved251);
    field(h.Reserved256);
    // Each table entry takes two bytes, Byte0 then Byte1, in table order.
    for (auto& entry : h.NeedleTable) {
        field(entry.Byte0);
        field(entry.Byte1);
    }
    field(h.Reserved1524);
    return offset;
}

// Integers go out least significant byte first on any host: a 16-bit 0x1234 is stored as 34 12;
// arrays are copied as they are.
template <typename T> void Store(std::uint8_t* out, const T& value) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        U v = static_cast<U>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
    } else {
        std::memcpy(out, value.data(), sizeof(T));
    }
}

// The mirror of Store; signed fields come back through the unsigned type, so bytes FF FF give a
// 16-bit signed field -1.
template <typename T> void Load(const std::uint8_t* in, T& value) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        U v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v = static_cast<U>(v | (static_cast<U>(in[i]) << (8 * i)));
        value = static_cast<T>(v);
    } else {
        std::memcpy(value.data(), in, sizeof(T));
    }
}

// Sets the parameters, magic, type tag and needle table only; reserved fields and the name keep
// whatever the header held.
void SetParameterDefaults(DesignInfoHeader& h) {
    h.Magic = kMagic;
    h.Word20 = 1;
    h.ScaleX = 100;
    h.ScaleY = 100;
    h.Angle = 0;
    h.Width = 0;
    h.WidthHigh = 0;
    h.Conversion = 0;
    h.OffsetX = 0;
    h.OffsetY = 0;
    h.FrameOutX = 0;
    h.FrameOutY = 0;
    h.Priority = 0;
    h.PiecesX = 1;
    h.PiecesY = 1;
    h.PiecesTotal = 1;
    h.SpaceX = 0;
    h.SpaceY = 0;
    h.TypeTag = kTypeTag;
    h.NeedleTable.fill(NeedleEntry{});
}

// Padded with spaces, not terminated: "ROSE" with length 4 fills the first four bytes and leaves
// the rest spaces; the copy never exceeds kDesignNameLength.
void SetDesignName(DesignInfoHeader& h, const std::string& name, std::size_t length) {
    h.DesignName.fill(' ');
    std::copy_n(name.begin(), std::min({length, name.size(), kDesignNameLength}), h.DesignName.begin());
}

} // namespace

// A new header starts from the full defaults, every field set.
DesignInfoHeader::DesignInfoHeader() {
    SetInfoHeaderDefaults(*this);
}

// k is 1-based; outside 1..kNeedleEntryCount a zeroed entry is returned.
NeedleEntry DesignInfoHeader::Stop(int k) const {
    if (k < 1 || k > kNeedleEntryCount)
        return {};
    return NeedleTable[static_cast<std::size_t>(k - 1)];
}

// Every field, reserved ones included, is zeroed first, so nothing of an earlier header survives.
void SetInfoHeaderDefaults(DesignInfoHeader& header) {
    DesignInfoHeader& h = header;
    VisitFields(h, [](std::size_t, auto& value) {
        if constexpr (std::is_integral_v<std::remove_reference_t<decltype(value)>>)
            value = 0;
        else
            value.fill(0);
    });
    SetParameterDefaults(h);
    h.DesignName.fill(' ');
}

void InitInfoHeader(DesignInfoHeader& header, const std::filesystem::path& designPath) {
    SetInfoHeaderDefaults(header);
    std::string name = designPath.filename().string();
    // Drops the last four characters as an extension: ROSE.TAP gives ROSE; a name of four
    // characters or fewer leaves the name all spaces.
    std::size_t length = name.size() > 4 ? name.size() - 4 : 0;
    SetDesignName(header, name, length);
}

HeaderBytes<kInfoHeaderSize> InfoHeaderBytes(const DesignInfoHeader& header) {
    // Zero-initialised, so any bytes past the last visited field stay 0.
    HeaderBytes<kInfoHeaderSize> bytes{};
    VisitFields(header, [&](std::size_t offset, const auto& value) { Store(bytes.data() + offset, value); });
    return bytes;
}

void ParseInfoHeader(const std::uint8_t* data, std::size_t size, DesignInfoHeader& header,
                     std::size_t limit) {
    // A field is loaded only when it fits wholly within the smallest of size, limit and the header
    // size; one that would run past it, and every later one, keeps its previous value. A null
    // pointer loads nothing.
    std::size_t available = std::min({size, limit, kInfoHeaderSize});
    if (!data)
        available = 0;
    VisitFields(header, [&](std::size_t offset, auto& value) {
        if (offset + sizeof(value) <= available)
            Load(data + offset, value);
    });
}

bool WriteInfoHeader(TDataWrite& file, const DesignInfoHeader& header) {
    auto bytes = InfoHeaderBytes(header);
    return file.Write(bytes.data(), bytes.size());
}

// A failed write is abandoned instead of closed; success is whatever Close reports.
bool WriteInfoHeaderFile(const std::filesystem::path& path, const DesignInfoHeader& header) {
    TDataWrite file;
    if (!file.Open(path))
        return false;
    if (!WriteInfoHeader(file, header)) {
        file.Abandon();
        return false;
    }
    return file.Close();
}

// Replaces the header bytes of a file while keeping whatever follows them.
bool RewriteInfoHeaderFile(const std::filesystem::path& path, const DesignInfoHeader& header) {
    std::vector<std::uint8_t> tail;
    // (A file that cannot be looked at may hold a tail: it is not written over.)
    struct stat st {};
    const bool there = platform::sys::stat(path.c_str(), &st) == 0;
    // errno is read straight after stat; any failure other than a missing file returns false and
    // leaves the file as it is.
    if (!there && errno != ENOENT)
        return false;
    if (there) {
        TDataRead old;
        if (!old.Open(path))
            return false; // a tail that cannot be read is not dropped
        std::vector<std::uint8_t> skipped(kInfoHeaderSize);
        // The tail is gathered only when a whole header could be read; a shorter old file gets
        // just the new header.
        if (old.Read(skipped.data(), skipped.size()) && old.LastCount() == kInfoHeaderSize) {
            std::uint8_t buffer[4096];
            while (old.Read(buffer, sizeof buffer) && old.LastCount() > 0)
                tail.insert(tail.end(), buffer, buffer + old.LastCount());
        }
        if (old.Failed())
            return false;
    }
    TDataWrite file;
    if (!file.Open(path))
        return false;
    if (!WriteInfoHeader(file, header) || (!tail.empty() && !file.Write(tail.data(), tail.size()))) {
        file.Abandon();
        return false;
    }
    return file.Close();
}

bool ReadInfoHeaderFile(const std::filesystem::path& path, DesignInfoHeader& header, std::size_t limit) {
    TDataRead file;
    if (!file.Open(path))
        return false;
    // With limit 0 nothing is read and the header keeps all its values.
    std::vector<std::uint8_t> bytes(std::min(limit, kInfoHeaderSize));
    std::size_t count = 0;
    if (!bytes.empty() && file.Read(bytes.data(), bytes.size()))
        count = file.LastCount();
    // On failure the header is left as it was.
    if (file.Failed())
        return false; // part of a header is no header
    ParseInfoHeader(bytes.data(), count, header, limit);
    return true;
}

void SetDefaultInfoHeader(DesignInfoHeader& header, const std::string& openedFileName) {
    SetParameterDefaults(header);
    // The name ends at the first dot: ROSE.DST.bak gives ROSE.
    std::size_t dot = openedFileName.find('.');
    SetDesignName(header, openedFileName, dot == std::string::npos ? openedFileName.size() : dot);
}

// header keeps its new defaults even when the write fails.
bool WriteDefaultInfoFile(const std::filesystem::path& infoPath, DesignInfoHeader& header,
                          const std::string& openedFileName) {
    SetDefaultInfoHeader(header, openedFileName);
    return WriteInfoHeaderFile(infoPath, header);
}

// Each needle entry must pack into two bytes, the stride VisitFields gives the table.
static_assert(sizeof(NeedleEntry) == 2);
