#include "library/SelectEmbForm.h"

#include "library/LibraryFiles.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Storage.h"
#include "platform/WholeFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <fstream>

namespace library {

namespace fs = std::filesystem;

namespace {
constexpr int kStateDriving = 68;

// The Send button's picture: a sheet going to a machine.
QIcon SendIcon() {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 1));
    painter.fillRect(QRect(1, 3, 8, 12), Qt::white);
    painter.drawRect(QRect(1, 3, 8, 12));
    painter.setPen(QPen(QColor(200, 0, 0), 1));
    painter.drawLine(3, 7, 7, 7);
    painter.drawLine(3, 10, 7, 10);
    painter.setPen(QPen(QColor(0, 0, 160), 2));
    painter.drawLine(10, 9, 17, 9);
    painter.drawLine(14, 6, 17, 9);
    painter.drawLine(14, 12, 17, 9);
    return QIcon(pixmap);
}

std::string Text(Lanmessage::Id id) {
    return Lanmessage::LoadStr(id);
}
} // namespace

TfrmSelectEmb::TfrmSelectEmb(TTransferHost& host, const fs::path& design, QWidget* parent)
    : QDialog(parent), host_(host), design_(design) {
    CreateForm();
    machines_ = host_.Machines();
    if (machines_.empty()) {
        ListBox1->addItem(QString::fromStdString(Text(Lanmessage::_SNonConnect)));
        QPalette red = ListBox1->palette();
        red.setColor(QPalette::Text, Qt::red);
        ListBox1->setPalette(red);
    }
    for (const auto& machine : machines_)
        ListBox1->addItem(QString::fromStdString(machine->Name()));
    bitbtnSend->setEnabled(false);
}

TfrmSelectEmb::~TfrmSelectEmb() {
    if (machine_)
        machine_->SetTransferActive(false);
    DeleteCopies();
}

void TfrmSelectEmb::CreateForm() {
    setObjectName("frmSelectEmb");
    setWindowTitle("Select");
    setFixedSize(353, 292);
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);

    edSelectMessage = new QLineEdit(this);
    edSelectMessage->setObjectName("edSelectMessage");
    edSelectMessage->setReadOnly(true);
    edSelectMessage->setFrame(false);
    QFont bold("Arial");
    bold.setPixelSize(15);
    bold.setBold(true);
    edSelectMessage->setFont(bold);
    edSelectMessage->setGeometry(10, 8, 333, 24);
    QPalette message = edSelectMessage->palette();
    message.setColor(QPalette::Text, Qt::red);
    edSelectMessage->setPalette(message);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setToolTip("Select machine");
    ListBox1->setGeometry(10, 40, 220, 170);
    connect(ListBox1, &QListWidget::itemClicked, this, &TfrmSelectEmb::ListBox1Click);
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TfrmSelectEmb::ListBox1Click);

    bitbtnSend = new QPushButton(SendIcon(), "Send", this);
    bitbtnSend->setObjectName("bitbtnSend");
    bitbtnSend->setToolTip("Send pattern");
    bitbtnSend->setGeometry(244, 40, 99, 30);
    connect(bitbtnSend, &QPushButton::clicked, this, &TfrmSelectEmb::bitbtnSendClick);

    cbQm1Send = new QCheckBox("function send", this);
    cbQm1Send->setObjectName("cbQm1Send");
    cbQm1Send->setChecked(true);
    cbQm1Send->setGeometry(244, 80, 105, 20);

    pnlComplete = new QFrame(this);
    pnlComplete->setObjectName("pnlComplete");
    pnlComplete->setFrameShape(QFrame::Panel);
    pnlComplete->setFrameShadow(QFrame::Sunken);
    pnlComplete->setAutoFillBackground(true);
    pnlComplete->setGeometry(244, 120, 99, 30);
    lblComplete = new QLabel("Complete", pnlComplete);
    lblComplete->setObjectName("lblComplete");
    lblComplete->setAlignment(Qt::AlignCenter);
    lblComplete->setGeometry(2, 2, 95, 26);
    SetComplete(false);

    progPatternSend = new QProgressBar(this);
    progPatternSend->setObjectName("progPatternSend");
    progPatternSend->setGeometry(10, 220, 333, 20);
    progPatternSend->setValue(0);

    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setGeometry(244, 252, 99, 30);
    connect(btnClose, &QPushButton::clicked, this, &TfrmSelectEmb::btnCloseClick);

    tmSend = new QTimer(this);
    tmSend->setObjectName("tmSend");
    tmSend->setInterval(platform::ScaledInterval(kSendMs));
    connect(tmSend, &QTimer::timeout, this, &TfrmSelectEmb::tmSendTimer);
}

void TfrmSelectEmb::SetComplete(bool complete) {
    lblComplete->setEnabled(complete);
    QPalette palette = pnlComplete->palette();
    palette.setColor(QPalette::Window, complete ? QColor(0, 255, 0) : QColor(212, 208, 200));
    pnlComplete->setPalette(palette);
    // The word stays legible on the panel's colour either way.
    QPalette text = lblComplete->palette();
    text.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    text.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    text.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    lblComplete->setPalette(text);
}

void TfrmSelectEmb::ListBox1Click() {
    if (running_)
        return;
    SetComplete(false);
    progPatternSend->setValue(0);
    edSelectMessage->clear();
    bitbtnSend->setEnabled(!machines_.empty());
}

bool TfrmSelectEmb::SendFrame(const TBlockFrame& frame) {
    if (!machine_->Send(frame.data(), frame.size()))
        return false;
    awaiting_ = true;
    sentAt_ = platform::NowMs();
    return true;
}

void TfrmSelectEmb::bitbtnSendClick() {
    edSelectMessage->setFocus();
    const int row = ListBox1->currentRow();
    if (machines_.empty() || row < 0 || row >= static_cast<int>(machines_.size())) {
        edSelectMessage->setText(QString::fromStdString(Text(Lanmessage::_SPleaseSelectMachine)));
        return;
    }
    machine_ = machines_[static_cast<std::size_t>(row)];
    bitbtnSend->setEnabled(false);
    cbQm1Send->setEnabled(false);
    edSelectMessage->clear();
    progPatternSend->setValue(0);
    SetComplete(false);
    auto refuse = [this](Lanmessage::Id id) {
        edSelectMessage->setText(QString::fromStdString(Text(id)));
        bitbtnSend->setEnabled(true);
        cbQm1Send->setEnabled(true);
    };
    if (!machine_->Connected()) {
        refuse(Lanmessage::_SNonConnect);
        return;
    }
    const int state = machine_->Probe();
    if (state < 0 || !machine_->Connected()) {
        refuse(Lanmessage::_SNonConnect);
        return;
    }
    if (state == kStateDriving) {
        refuse(Lanmessage::_SMachineBusy);
        return;
    }

    // A design on a floppy disk is sent from a copy in the start folder.
    std::error_code ec;
    fs::path companion = CompanionOf(design_);
    const bool hasCompanion = fs::is_regular_file(companion, ec);
    fileToSend_ = design_;
    if (platform::IsFloppyPath(design_)) {
        // The copies replace whatever is in the folder under their names (a
        // link planted there is replaced, never written through); a folder
        // that is itself a link is not used.
        const fs::path folder = host_.FloppyCopyFolder();
        fs::create_directories(folder, ec);
        const bool ownFolder = fs::is_directory(fs::symlink_status(folder, ec));
        const fs::path copy = folder / design_.filename();
        if (ownFolder && platform::CopyWholeFile(design_, copy) == 0) {
            copies_.push_back(copy);
            fileToSend_ = copy;
            if (hasCompanion && platform::CopyWholeFile(companion, folder / companion.filename()) == 0) {
                copies_.push_back(folder / companion.filename());
                companion = folder / companion.filename();
            }
        }
    }
    const std::uintmax_t size = fs::file_size(fileToSend_, ec);
    if (ec || !fs::is_regular_file(fileToSend_, ec)) {
        platform::ShowMessageBox(std::make_error_code(std::errc::no_such_file_or_directory).message(), "",
                                 platform::BoxIcon::None, platform::BoxButtons::Ok, this);
        refuse(Lanmessage::_SNotOpen);
        return;
    }
    plan_ = PlanSend(fileToSend_, size);
    if (plan_.blocks > kMaxBlocks) {
        refuse(Lanmessage::_SDesignTooLarge);
        return;
    }

    running_ = true;
    awaiting_ = false;
    blocksSent_ = 0;
    machine_->TakeAcknowledge();
    machine_->SetTransferActive(true);
    btnClose->setEnabled(false);
    progPatternSend->setMaximum(static_cast<int>(std::max<std::uint64_t>(plan_.blocks, 1)));
    // The information file first, as block 1 of 1.
    if (cbQm1Send->isChecked() && hasCompanion) {
        std::vector<std::uint8_t> bytes(kBlockDataSize, 0);
        std::ifstream in(companion, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!in && !in.eof()) {
            EndTransfer(Lanmessage::_SNotOpen);
            return;
        }
        if (!SendFrame(DesignBlockFrame(1, 1, bytes.data(), bytes.size()))) {
            EndTransfer(Lanmessage::_SNotOpen);
            return;
        }
    }
    TSendRecord record;
    record.DesignName = design_.stem().string();
    record.DesignPath = design_;
    record.DriveType = static_cast<int>(platform::DriveTypeOf(fileToSend_));
    record.Address = machine_->Address();
    record.MachineName = machine_->Name();
    host_.RecordSend(record);
    tmSend->start();
}

void TfrmSelectEmb::tmSendTimer() {
    if (!running_)
        return;
    if (!machine_->Connected()) {
        EndTransfer(Lanmessage::_SNonConnect);
        return;
    }
    if (awaiting_) {
        if (!machine_->TakeAcknowledge()) {
            if (platform::NowMs() - sentAt_ >= kAcknowledgeWaitMs)
                EndTransfer(Lanmessage::_STimeOut);
            return;
        }
        awaiting_ = false;
    }
    if (blocksSent_ >= plan_.blocks) {
        EndTransfer(0);
        SetComplete(true);
        return;
    }
    std::vector<std::uint8_t> bytes(kBlockDataSize, 0);
    const std::uint64_t offset = plan_.headerSkip + blocksSent_ * kBlockDataSize;
    const std::uint64_t wanted = std::min<std::uint64_t>(kBlockDataSize, plan_.dataSize - blocksSent_ * kBlockDataSize);
    std::ifstream in(fileToSend_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(wanted));
    if (!in || static_cast<std::uint64_t>(in.gcount()) != wanted) {
        EndTransfer(Lanmessage::_SNotOpen);
        return;
    }
    ++blocksSent_;
    if (!SendFrame(DesignBlockFrame(static_cast<std::uint16_t>(blocksSent_), static_cast<std::uint16_t>(plan_.blocks),
                                    bytes.data(), static_cast<std::size_t>(wanted)))) {
        EndTransfer(Lanmessage::_SNotOpen);
        return;
    }
    progPatternSend->setValue(static_cast<int>(blocksSent_));
}

void TfrmSelectEmb::EndTransfer(int message) {
    tmSend->stop();
    running_ = false;
    awaiting_ = false;
    if (machine_)
        machine_->SetTransferActive(false);
    btnClose->setEnabled(true);
    bitbtnSend->setEnabled(true);
    cbQm1Send->setEnabled(true);
    if (message != 0)
        platform::ShowMessageBox(Text(static_cast<Lanmessage::Id>(message)), Text(Lanmessage::_STitleError),
                                 platform::BoxIcon::Stop, platform::BoxButtons::Ok, this);
}

void TfrmSelectEmb::btnCloseClick() {
    close();
}

void TfrmSelectEmb::reject() {
    close();
}

void TfrmSelectEmb::closeEvent(QCloseEvent* event) {
    tmSend->stop();
    running_ = false;
    if (machine_)
        machine_->SetTransferActive(false);
    DeleteCopies();
    QDialog::closeEvent(event);
    done(QDialog::Rejected);
}

void TfrmSelectEmb::DeleteCopies() {
    // Only the copies this window made.
    std::error_code ec;
    for (const fs::path& copy : copies_)
        fs::remove(copy, ec);
    copies_.clear();
}

} // namespace library
