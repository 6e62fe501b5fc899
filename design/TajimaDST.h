#pragma once
// Designs from other embroidery systems: ".dst", ".dsb" and ".dsz" files,
// a 512-byte header (ignored) and a body of 3-byte records in tape coding 1,
// 2 or 3. Read only; Save As turns such a design into a tape.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "design/DesignReader.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

enum class DstFamily { Dst, Dsb, Dsz };

inline constexpr std::size_t kDstHeaderSize = 512;

class TTajimaDST {
public:
    explicit TTajimaDST(StitchList& stitches, DesignReadSettings settings = {});

    // Read the file into the (empty) stitch list and, when the settings ask
    // for it, needles and the whole header from the information file. True
    // when the file opened and could be read to its end, whatever it held
    // (LastResult says why not); the cursor is left at the head.
    bool ReadDst(const std::filesystem::path& path, DesignInfoHeader& header);
    bool ReadDsb(const std::filesystem::path& path, DesignInfoHeader& header);
    bool ReadDsz(const std::filesystem::path& path, DesignInfoHeader& header);
    bool Read(DstFamily family, const std::filesystem::path& path, DesignInfoHeader& header);
    DesignReadResult LastResult() const { return result_; }

    // Decodes a whole file held in memory (header included); no information file is read.
    void Decode(DstFamily family, const std::uint8_t* data, std::size_t size);

private:
    void DecodeFile(DstFamily family, ByteStream& stream, const InfoFileImage& info);

    StitchList& stitches_;
    DesignReadSettings settings_;
    DesignReadResult result_ = DesignReadResult::NotOpened;
};

// The family of a design path by its extension (".dst", ".dsb", ".dsz", any
// case); false for any other.
bool DstFamilyOf(const std::filesystem::path& path, DstFamily& family);
