#pragma once
// What the tape and DST-family readers share: the settings they are given,
// a buffered byte stream over a file or memory, and the builder that turns
// decoded records into stitch-list records.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "design/InfoFile.h"
#include "design/StitchRecord.h"
#include "design/TapeRecord.h"

class TDataRead;

// How the read of a design file ended.
enum class DesignReadResult {
    Read,       // opened and read to its end (or to its end mark)
    NotOpened,  // missing or not readable
    NotRegular, // a folder, pipe or device: refused unread
    ReadFailed, // a read error part-way: what was read is not the whole design
};

inline constexpr int kSettingNeedleCount = 15;

// What a reader takes from the settings and the storage probe.
struct DesignReadSettings {
    // The information-file switch (RDSET Qm1Rd = 0): read needles and header from the information file.
    bool ReadInfoFile = false;
    // The information file is the one beside the design on every kind of
    // drive (never a copy in a temporary folder), for readers that draw a
    // design wherever it lies.
    bool InfoFileBeside = false;
    // Where the information file is looked up when not by its exact name:
    // the names of its folder listed once for many designs, or those the
    // listing that found the design gave (TFolderNamesAnyCase::Trust; then
    // nothing is asked before it is opened). Not owned, used by the reading
    // thread alone. Null: its folder is listed for the read.
    TFolderNamesAnyCase* InfoNames = nullptr;
    // NDLCOL: palette index of needles 1..15.
    std::array<int, kSettingNeedleCount> NeedleColors = DefaultNeedleColors();
    StorageFacts Storage;
    InfoTempFolders Temps;
    // Set by another thread to stop a read it no longer needs (a window that
    // closes): the read stops at the next piece it takes from the file and
    // ends as failed, with nothing kept. Null: the read runs to its end.
    const std::atomic<bool>* Cancel = nullptr;

    static std::array<int, kSettingNeedleCount> DefaultNeedleColors();
};

// Bytes of a design file, read in large pieces. A record is delivered only
// whole; the bytes of an incomplete trailing record are dropped.
class ByteStream {
public:
    // cancel (when given) stops the stream before its next read of the file
    // once it is set, as a failed read.
    explicit ByteStream(TDataRead& file, const std::atomic<bool>* cancel = nullptr);
    ByteStream(const std::uint8_t* data, std::size_t size);

    bool Byte(std::uint8_t& out);
    bool Record(std::uint8_t* out); // 3 bytes
    // Skips n bytes; the number actually skipped.
    std::size_t Skip(std::size_t n);
    // The bytes to come, without taking them: at least n, or all that are
    // left when fewer are. Valid until the stream is used again.
    std::span<const std::uint8_t> Peek(std::size_t n);
    // A read of the file failed: the bytes delivered stop short of its end.
    bool Failed() const { return failed_; }

private:
    bool Fill(std::size_t wanted);

    TDataRead* file_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool failed_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
};

// An information file held in memory for the length of one read.
struct InfoFileImage {
    bool Open = false;
    std::vector<std::uint8_t> Bytes;

    static InfoFileImage Load(const std::filesystem::path& path, std::size_t limit = kInfoHeaderSize);
};

// The frame every file reader shares: open the design file, load the
// information file when the settings ask for it, decode the body, then take
// the header fields that lie within headerLimit. Unless the result is Read,
// the list is left empty and the header untouched.
DesignReadResult ReadDesignFileWith(StitchList& stitches, const std::filesystem::path& path,
                                    const DesignReadSettings& settings, InfoReaderKind kind,
                                    DesignInfoHeader& header, std::size_t headerLimit,
                                    const std::function<void(ByteStream&, const InfoFileImage&)>& decode);
// The same for a reader that tells what the design is from its first bytes
// (a tape's coding): kindOf looks at them (ByteStream::Peek) once the file
// is open, before the information file its answer places is loaded; the
// body is decoded from the same read.
DesignReadResult ReadDesignFileWith(StitchList& stitches, const std::filesystem::path& path,
                                    const DesignReadSettings& settings,
                                    const std::function<InfoReaderKind(ByteStream&)>& kindOf,
                                    DesignInfoHeader& header, std::size_t headerLimit,
                                    const std::function<void(ByteStream&, const InfoFileImage&)>& decode);

// Appends decoded records to a stitch list by the rules all readers share.
class StitchListBuilder {
public:
    struct Options {
        bool ZeroJumpKeepsMove = true;       // tapes: a zero-move jump becomes a jump marker and (0, 0)
        bool EndReplacesColorChange = false; // a trailing colour change is dropped before the end
    };

    StitchListBuilder(StitchList& list, const DesignReadSettings& settings, const InfoFileImage& info,
                      Options options);

    // Appends the colour change that opens the first block.
    void OpenFirstStop();
    // Handles one record; false once the end has been handled.
    bool Handle(const TapeMove& move);
    // The first record of a ".dst" body: its function and then its move, even a zero one.
    bool HandleFirst(const TapeMove& move);
    // A coding 3 end mark: the end, replacing a trailing colour change.
    void EndNow();

private:
    int TakeStopColor();
    int NeedleColor(int n);
    void Append(StitchRecord record);
    void AppendFunction(TapeFunction function, int color);
    void AppendMove(TapeFunction function, int x, int y);
    void AppendEnd();

    StitchList& list_;
    const DesignReadSettings& settings_;
    const InfoFileImage& info_;
    Options options_;
    int stop_ = 1;         // running stop number: colour stop + 1 once the first stop is open
    int colorCounter_ = 1; // colours of stops without a needle
    bool lastWasColorChange_ = false;
};

// A palette index as a colour-change argument: outside 0..255 gives 0.
int PaletteIndexByte(int index);
