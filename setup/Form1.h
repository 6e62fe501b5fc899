#pragma once
// The setup program's window: install either program, or give the machine's
// USB device to the user on this system, from the folder the program started in.
#include "platform/Processes.h"
#include "setup/DriverGate.h"
#include "setup/InstallCommand.h"
#include "setup/SetupSystem.h"

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <string>

class QToolButton;

struct SetupPorts {
    SetupSystem& system;
    platform::ProcessStarter& processes;
    SetupRestarter& restarter;
    std::filesystem::path rulesFolder;  // where the USB access rule goes
    std::filesystem::path moduleFolder; // where the language modules lie
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Records the source root: the current folder.
    explicit TForm1(SetupPorts ports, QWidget* parent = nullptr);

    // Picks the language from the system's locale and loads its module.
    void FormCreate();

    std::uint8_t DetectOsCode();
    int WindowsPlatform();
    void WaitSeconds(double seconds);

    int Language() const { return language_; }
    const std::string& SourceRoot() const { return sourceRoot_; }

    void spdQmLinkInstallClick();
    void spdQmLanInstallClick();
    void spdDriverClick();
    void spdDriver98Click();
    void spdDriverVista32Click();
    void spdDriverVista64Click();
    void spdCloseClick();

private:
    void BuildControls();
    void ApplyTexts();
    QToolButton* AddSpeedButton(const char* name, const QRect& geometry, void (TForm1::*handler)());
    void RunDriverButton(DriverButton button);
    void InstallUsbRule();
    void AskRestart();
    void StartProgramInstaller(InstallProduct product);

    SetupPorts ports_;
    std::string sourceRoot_;
    int language_ = 0;
};
