// Entry of inst_qmr.
#include "platform/Processes.h"
#include "setup/Form1.h"
#include "setup/HostSystem.h"
#include "setup/UsbAccessRule.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    try {
        HostSetupSystem system;
        HostRestarter restarter(platform::SystemProcesses());
        // The program folder is the folder of the running executable, not the current directory.
        const std::filesystem::path programFolder = QCoreApplication::applicationDirPath().toStdString();
        // FormCreate must run before show so that the form is filled before it appears.
        TForm1 form({system, platform::SystemProcesses(), restarter, kUdevRulesFolder, programFolder});
        form.FormCreate();
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "inst_qmr", QString::fromUtf8(e.what()));
    }
    return 1;
}
