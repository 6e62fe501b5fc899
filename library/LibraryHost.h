#pragma once
// What the design library needs of the program that opens it: the settings
// its design readers take and the folder it showed last.
#include "design/DesignReader.h"

#include <filesystem>
#include <string>

namespace library {

class TLibraryHost {
public:
    virtual ~TLibraryHost() = default;
    // The reader settings for a design file of the library.
    virtual DesignReadSettings ReadSettings(const std::filesystem::path& design) const = 0;
    // The same for a design whose storage was probed already, off the
    // window's thread (with its folder's listing): nothing is probed again.
    virtual DesignReadSettings ReadSettingsFor(const std::filesystem::path& design, const StorageFacts& storage) const {
        DesignReadSettings settings = ReadSettings(design);
        settings.Storage = storage;
        return settings;
    }
    // The folder the library showed last ("0" or empty: none).
    virtual std::string StoredFolder() const = 0;
    virtual void StoreFolder(const std::string& folder) = 0;
    // The machines a design is sent to; null: the library sends nothing.
    virtual class TTransferHost* Transfer() { return nullptr; }
};

} // namespace library

#include <cstdint>
#include <memory>
#include <vector>

namespace library {

// One connected machine as a design transfer holds it: its connection, not
// a place in a list, so a machine that goes is seen as gone.
class TTransferMachine {
public:
    virtual ~TTransferMachine() = default;
    virtual std::string Name() const = 0;
    virtual std::string Address() const = 0;
    virtual bool Connected() const = 0;
    virtual bool Send(const std::uint8_t* bytes, std::size_t count) = 0;
    // Asks the machine's state and waits for it (at most 3 s, events processed);
    // the state afterwards: 68 no answer or driving, 4 menu, 3 error, 0 ready; -1 gone.
    virtual int Probe() = 0;
    // While set, the machine's frames take the transfer's table.
    virtual void SetTransferActive(bool active) = 0;
    // True once after each acknowledgement with 'Y' of this machine.
    virtual bool TakeAcknowledge() = 0;
};

// What the design transfer records of a send.
struct TSendRecord {
    std::string DesignName; // the file's name without its extension
    std::filesystem::path DesignPath;
    int DriveType = 0;
    std::string Address;
    std::string MachineName;
};

class TTransferHost {
public:
    virtual ~TTransferHost() = default;
    // The connected machines in connection order.
    virtual std::vector<std::shared_ptr<TTransferMachine>> Machines() = 0;
    // Records the send in the thumbnail index (newest first) under the next send number.
    virtual void RecordSend(const TSendRecord& record) = 0;
    // The folder a design on a floppy disk is copied to before it is sent.
    virtual std::filesystem::path FloppyCopyFolder() const = 0;
};

} // namespace library
