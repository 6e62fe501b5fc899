#pragma once
// The link program's own design files (".tap"): tapes of 3-byte records in
// coding 1 (DST stitch coding), 2 (Brd) or 3 (Zsk), read into a stitch list
// and written back from one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "design/DesignReader.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

class TNewQimraTape {
public:
    explicit TNewQimraTape(StitchList& stitches, DesignReadSettings settings = {});

    // Read a tape of the coding into the (empty) stitch list and, when the
    // settings ask for it, needles and header from the information file. True
    // when the design file opened and could be read to its end, whatever it
    // held (LastResult says why not); the cursor is left at the list's head.
    // The caller has given the header its defaults first.
    bool ReadQimraTape(const std::filesystem::path& path, DesignInfoHeader& header);
    bool ReadBrdTape(const std::filesystem::path& path, DesignInfoHeader& header);
    bool ReadZskTape(const std::filesystem::path& path, DesignInfoHeader& header);
    // Coding 0 (kTapeCodingAuto): the coding the tape's first records show
    // (DetectTapeCodingOfFile's), told from the same read.
    bool ReadTape(int coding, const std::filesystem::path& path, DesignInfoHeader& header);
    DesignReadResult LastResult() const { return result_; }

    // Decodes a tape held in memory; no information file is read.
    void DecodeTape(int coding, const std::uint8_t* data, std::size_t size);

    // Write the stitch list as a tape of the coding; true when the whole file
    // was written (it replaces the target only then). The cursor is kept.
    bool WriteQimraTape(const std::filesystem::path& path);
    bool WriteBrdTape(const std::filesystem::path& path);
    bool WriteZskTape(const std::filesystem::path& path);
    bool WriteTape(int coding, const std::filesystem::path& path);

    // The tape bytes that writing would produce.
    std::vector<std::uint8_t> EncodeTape(int coding);

private:
    void DecodeBody(int coding, ByteStream& stream, const InfoFileImage& info);
    template <typename Sink> bool Encode(int coding, Sink&& sink);

    StitchList& stitches_;
    DesignReadSettings settings_;
    DesignReadResult result_ = DesignReadResult::NotOpened;
};
