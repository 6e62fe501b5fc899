// The design library as the main window opens it: modal, with this program's
// reader settings, its stored folder, and its machines for the transfer.
#include "lan/ClientConnect.h"
#include "lan/IndexKeeper.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MachineDesign.h"
#include "lan/MainForm.h"
#include "lan-core/ThumbnailIndex.h"
#include "library/PatternForm.h"
#include "platform/Dialogs.h"
#include "platform/StartFolder.h"

#include <QPointer>
#include <climits>

namespace lan {

namespace {

// A machine as the transfer holds it: its connection, seen as gone once it closes.
class TLanTransferMachine : public library::TTransferMachine {
public:
    TLanTransferMachine(TMainForm& mainForm, TClientConnect& connection)
        : mainForm_(mainForm), connection_(&connection), name_(connection.RemoteHost),
          address_(connection.RemoteAddress) {}
    // Clearing the flag on destruction sends the connection's later frames back to normal
    // dispatch, since the main window chooses the transfer mode from TransferActive.
    ~TLanTransferMachine() override { SetTransferActive(false); }

    std::string Name() const override { return name_; }
    std::string Address() const override { return address_; }
    // Both must hold: the connection object still exists (the QPointer turns null once it is
    // freed) and it still has a machine window.
    bool Connected() const override { return connection_ && mainForm_.WindowOf(*connection_); }
    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        return connection_ && connection_->Send(bytes, count);
    }
    // Returns -1 when there is no window or the machine went during the probe, because the window
    // is then freed and must not be read. An interrupted send still returns the state the window
    // holds.
    int Probe() override {
        TMDIChild* window = connection_ ? mainForm_.WindowOf(*connection_) : nullptr;
        if (!window)
            return -1;
        if (mainForm_.ProbeMachine(*window) == ProbeOutcome::MachineGone)
            return -1;
        return window->GetMachineState();
    }
    // Either way the window's ready flag is cleared, so an acknowledgement left over from before
    // does not count for the phase that starts now.
    void SetTransferActive(bool active) override {
        if (connection_) {
            connection_->TransferActive = active;
            if (TMDIChild* window = mainForm_.WindowOf(*connection_))
                window->SetTransferReady(false);
        }
    }
    // Takes the acknowledgement once: a second call returns false until the window sets the flag
    // again.
    bool TakeAcknowledge() override {
        TMDIChild* window = connection_ ? mainForm_.WindowOf(*connection_) : nullptr;
        if (!window || !window->TransferReady())
            return false;
        window->SetTransferReady(false);
        return true;
    }

private:
    TMainForm& mainForm_;
    QPointer<TClientConnect> connection_;
    std::string name_;
    std::string address_;
};

class TLanLibraryHost : public library::TLibraryHost, public library::TTransferHost {
public:
    explicit TLanLibraryHost(TMainForm& mainForm) : mainForm_(mainForm) {}

    DesignReadSettings ReadSettings(const std::filesystem::path& design) const override {
        return LanDesignReadSettings(design);
    }
    DesignReadSettings ReadSettingsFor(const std::filesystem::path&, const StorageFacts& storage) const override {
        return LanDesignReadSettings(storage);
    }
    std::string StoredFolder() const override { return LanSettings::Read(LanSettings::DesignFolder); }
    void StoreFolder(const std::string& folder) override { LanSettings::Write(LanSettings::DesignFolder, folder); }
    library::TTransferHost* Transfer() override { return this; }

    // Only connections that still have a window are offered. Each call makes fresh machine
    // objects, so the library holds its own snapshot.
    std::vector<std::shared_ptr<library::TTransferMachine>> Machines() override {
        std::vector<std::shared_ptr<library::TTransferMachine>> machines;
        for (TClientConnect* connection : mainForm_.Connections())
            if (mainForm_.WindowOf(*connection))
                machines.push_back(std::make_shared<TLanTransferMachine>(mainForm_, *connection));
        return machines;
    }
    // The new entry goes to the front of the index, newest first. For example, a stored number 5
    // gives entry 6, and INT_MAX gives 1. The number is written to the settings and the main
    // window before the index is written at once.
    void RecordSend(const library::TSendRecord& record) override {
        std::vector<thumbindex::TEmbThumbnail>& entries = mainForm_.DesignIndex().Current().Entries;
        // The count starts again after the largest number a setting holds.
        const int number = mainForm_.SendNumber() == INT_MAX ? 1 : mainForm_.SendNumber() + 1;
        thumbindex::TEmbThumbnail entry;
        entry.SendNumber = number;
        entry.DriveType = record.DriveType;
        entry.DesignName = record.DesignName;
        entry.Address = record.Address;
        entry.MachineName = record.MachineName;
        entry.DesignPath = record.DesignPath.string();
        entries.insert(entries.begin(), entry);
        LanSettings::Write(LanSettings::SendNumber, number);
        mainForm_.SetSendNumber(number);
        mainForm_.SetDesignJustSent(true);
        mainForm_.DesignIndex().ChangedWriteNow();
    }
    std::filesystem::path FloppyCopyFolder() const override { return platform::StartFolder() / "qmrftemp"; }

private:
    TMainForm& mainForm_;
};
} // namespace

// The host lives on this stack frame for the library's whole modal run. Prepare runs before the
// dialog is shown.
void TMainForm::PatternP2Click() {
    TLanLibraryHost host(*this);
    library::TfrmPattern library(host, this);
    library.Prepare();
    platform::ExecModal(library);
}

} // namespace lan
