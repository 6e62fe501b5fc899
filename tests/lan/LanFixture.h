#pragma once
// The network program's main window in a test: a start folder of its own, the
// program's settings store, a free port for its server, the boxes answered
// and recorded, help requests recorded.
#include "lan/LanSettings.h"
#include "lan/MainForm.h"
#include "messages/LanguageModule.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "tests/support/TestSupport.h"
#include "widgets/LanguageServices.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTcpServer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lantest {

namespace fs = std::filesystem;

// A port nobody listens on now, below the range the system hands out to
// outgoing connections: other test programs connect and disconnect by the
// thousand meanwhile, and one of their sockets could otherwise take the port
// before the server listens on it.
inline int FreePort() {
    int low = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range)
        range >> low;
    low = std::clamp(low, 12000, 65535);
    static std::mt19937 pick(static_cast<unsigned>(std::random_device{}()) ^
                             static_cast<unsigned>(QCoreApplication::applicationPid()));
    std::uniform_int_distribution<int> among(10000, low - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int candidate = among(pick);
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, static_cast<quint16>(candidate)))
            return candidate;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// A box of the program's own as the modal hook saw it.
struct ShownBox {
    std::string name;    // the form's object name
    std::string caption; // window title
    std::string text;    // lblMessage
};

class LanFixture {
public:
    LanFixture() {
        platform::SetSettingsApplication(LanSettings::kApplication);
        testsupport::ClearSettings();
        fs::current_path(start.Path());
        // The program takes its start folder once; each test starts in its own.
        platform::SetStartFolder(start.Path());
        port = FreePort();
        LanSettings::Write(LanSettings::EthPortNumber, port);
        std::error_code ec;
        fs::remove_all(platform::SettingsFolder() / "hosts", ec);
        language::SetModuleFolderOverride(program.Path());
        language::SetHelpOpener([this](const fs::path& path) { helpOpened.push_back(path); });
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        platform::SetModalHook([this](QDialog& dialog) { return Answer(dialog); });
    }
    ~LanFixture() {
        form.reset();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
        language::SetHelpOpener(nullptr);
        language::SetModuleFolderOverride(std::nullopt);
        language::SetSystemLocaleOverride(std::nullopt);
        ClearLanguageModule();
        platform::SetStartFolder({});
    }

    // Creates the main window as the entry does.
    lan::TMainForm& Start() {
        form = std::make_unique<lan::TMainForm>();
        form->FormCreate();
        form->show();
        return *form;
    }

    // Modal dialogs other than the boxes go to this handler (default: closed with 0).
    std::function<int(QDialog&)> onDialog;
    // A box, once recorded, goes to this handler when set (default: 1 without showing it).
    std::function<int(QDialog&)> onBox;

    testsupport::CurrentFolderScope currentFolder; // the start folder is current during a test
    testsupport::TempFolder start;
    testsupport::TempFolder program;
    int port = 0;
    std::unique_ptr<lan::TMainForm> form;
    std::vector<ShownBox> boxes;
    std::vector<fs::path> helpOpened;

private:
    int Answer(QDialog& dialog) {
        if (auto* label = dialog.findChild<QLabel*>("lblMessage")) {
            boxes.push_back({dialog.objectName().toStdString(), dialog.windowTitle().toStdString(),
                             label->text().toStdString()});
            return onBox ? onBox(dialog) : 1;
        }
        return onDialog ? onDialog(dialog) : 0;
    }
};

// A DST-family file: its 512-byte head and a few stitches.
inline void WriteDstFile(const fs::path& path) {
    std::vector<unsigned char> file(512, 0x20);
    for (unsigned char b : {0x01, 0x00, 0x03, 0x01, 0x00, 0x03, 0x02, 0x00, 0x03, 0x00, 0x00, 0xF3})
        file.push_back(b);
    testsupport::WriteFileBytes(path, file);
}

} // namespace lantest
