#pragma once
// Sends a design file of the library to one connected machine: the operator
// picks the machine, the machine is asked for its state, the information
// file goes first (when chosen), then the design in blocks of 3072 bytes,
// each only after the machine's acknowledgement of the one before, at most
// one per tick of tmSend.
#include "lan-core/DesignBlock.h"
#include "library/LibraryHost.h"

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace platform {
class TFileJob;
}

namespace library {

class TfrmSelectEmb : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSendMs = 150;
    static constexpr int kAcknowledgeWaitMs = 10000;
    // How often the machine list is checked for machines that have left.
    static constexpr int kMachineCheckMs = 500;

    TfrmSelectEmb(TTransferHost& host, const std::filesystem::path& design, QWidget* parent);
    ~TfrmSelectEmb() override;

    QLineEdit* edSelectMessage = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* bitbtnSend = nullptr;
    QCheckBox* cbQm1Send = nullptr;
    QProgressBar* progPatternSend = nullptr;
    QFrame* pnlComplete = nullptr;
    QLabel* lblComplete = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* tmSend = nullptr;
    QTimer* tmMachines = nullptr;

    bool Idle() const { return !running_ && !probing_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CreateForm();
    void ListBox1Click();
    void bitbtnSendClick();
    void tmSendTimer();
    struct TBlockRead;
    // Sends a block read apart from the window (nothing: its folder did not answer).
    void SendBlock(const std::optional<TBlockRead>& block, std::uint64_t wanted);
    void btnCloseClick();
    // Ends the transfer, with a message in the error box unless message is 0.
    void EndTransfer(int message);
    bool SendFrame(const TBlockFrame& frame);
    void SetComplete(bool complete);
    void DeleteCopies();
    // Send, the machine list and Close while the machine is asked for its state.
    void LockForProbe(bool locked);
    void ShowNoConnection();
    void DropGoneMachines();

    TTransferHost& host_;
    std::filesystem::path design_;
    std::vector<std::shared_ptr<TTransferMachine>> machines_;
    std::shared_ptr<TTransferMachine> machine_;
    std::filesystem::path fileToSend_;
    std::shared_ptr<TSendFile> file_; // shared with a read that may outlast its wait
    std::shared_ptr<platform::TFileJob> blockJob_; // the read of the next block
    TSendRecord record_;
    std::vector<std::filesystem::path> copies_;
    TSendPlan plan_;
    std::uint64_t blocksSent_ = 0;
    bool running_ = false;
    bool probing_ = false;
    bool awaiting_ = false;
    std::int64_t sentAt_ = 0;
};

} // namespace library
