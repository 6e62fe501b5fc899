#pragma once
// Byte files for the design readers and writers: one file handle each, no
// buffering of their own.
#include <cstddef>
#include <filesystem>
#include <string>

class TDataRead {
public:
    TDataRead() = default;
    ~TDataRead() { Close(); }
    TDataRead(const TDataRead&) = delete;
    TDataRead& operator=(const TDataRead&) = delete;

    // Opens read-only; false when the file does not open. Only a regular file
    // opens: a pipe, a device or a folder is refused at once (NotRegular()),
    // never waited on or read without end.
    bool Open(const std::filesystem::path& path);
    // Reads up to n bytes. True when at least one byte was read (fewer than n
    // only at the end of the file or before a read error); false at the end
    // or on an error.
    bool Read(void* buffer, std::size_t n);
    // Reads what one read of the file gives, at most n bytes: fewer at the
    // end of the file, before a read error, or where the file gives what it
    // has so far. True when at least one byte was read. A reader that stops
    // once it has what it needs asks the file (a share: each read a call)
    // for nothing more.
    bool ReadSome(void* buffer, std::size_t n);
    // How many bytes the last Read delivered.
    std::size_t LastCount() const { return lastCount_; }
    // The last Open found something other than a regular file at the path.
    bool NotRegular() const { return notRegular_; }
    // A read failed since the file was opened (a failing disk or stick): the
    // bytes delivered are not the whole file.
    bool Failed() const { return failed_; }
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Test seam: reads of files of this name fail (as an I/O error would)
    // once failAfter bytes of the file have been read. An empty name ends it.
    static void SetReadFault(const std::string& fileName, std::size_t failAfter);

private:
    int fd_ = -1;
    std::size_t lastCount_ = 0;
    bool notRegular_ = false;
    bool failed_ = false;
    bool faulty_ = false;
    std::size_t faultLeft_ = 0;
};

// Writes a whole file. The bytes go to a temporary file beside the target,
// which Close renames over the target only when every write succeeded, so a
// failure never leaves half a file. An existing file keeps its permissions;
// one that is not writable (made read-only by its owner) is refused, by Open
// and again just before the rename, and left as it was.
class TDataWrite {
public:
    TDataWrite() = default;
    ~TDataWrite() { Close(); }
    TDataWrite(const TDataWrite&) = delete;
    TDataWrite& operator=(const TDataWrite&) = delete;

    bool Open(const std::filesystem::path& path);
    // Writes all n bytes (looping over short writes); false on a failure,
    // after which Close keeps the target as it was.
    bool Write(const void* buffer, std::size_t n);
    // Finishes the file: true when the target now holds every byte written.
    bool Close();
    // Drops the temporary file and leaves the target as it was.
    void Abandon();
    bool IsOpen() const { return fd_ >= 0; }
    bool Failed() const { return failed_; }

    // True when a file is at path and may not be replaced: this process may
    // not write it, or its owner took its write permission away (which a
    // privileged process would otherwise overlook).
    static bool IsWriteProtected(const std::filesystem::path& path);

private:
    int fd_ = -1;
    bool failed_ = false;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};
