#pragma once
// What a send takes from the files of a design: the files chosen by the
// drive the design lies on (a floppy's copied first), the bytes of the
// information file and, for the serial link, the design's pieces. They are
// read off the main thread while the operator waits (a wait cursor, then a
// box with Cancel), before anything goes out; a design whose share does not
// answer is told not ready.
#include "machine/DesignTransfer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

struct TSendFiles {
    DesignTransfer::TransferSources sources;
    bool reached = false;    // the design's drive took the reads (false: silent, not ready)
    bool copied = true;      // the floppy copies were made, where they are made
    bool infoCopied = true;  // a floppy's information file was copied
    bool infoExists = false; // an information file lies beside the design
    bool infoOpened = false; // the information file to send opened
    bool infoWhole = false;  // ... and was read to its end (or to the limit)
    std::vector<std::uint8_t> info;
    bool designOpened = false;
    std::uint64_t designLength = 0; // the whole file, a skipped header included
    std::vector<std::vector<std::uint8_t>> pieces;
    bool designWhole = false; // every byte to send was read
};

enum class SendFilesEnd { Read, NotReady, Cancelled };

// Reads what a send of the design at path takes. infoLimit: the bytes of the
// information file that go (0: it is not read); pieceSize: the pieces the
// design goes in (0: the design is not read here).
SendFilesEnd ReadSendFiles(QWidget* owner, const std::string& path, std::size_t infoLimit, std::size_t pieceSize,
                           TSendFiles& files);
