// Entry of qimralan.
#include "lan/LanSettings.h"
#include "lan/MainForm.h"
#include "platform/InstanceLock.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <exception>

int main(int argc, char* argv[]) {
    // One instance: a second start ends at once, without a window.
    platform::InstanceLock instance("QIMRALAN");
    if (!instance.Acquire())
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName("QIMRALink LAN");
    platform::SetSettingsApplication(LanSettings::kApplication);
    try {
        lan::TMainForm mainForm;
        mainForm.FormCreate();
        mainForm.show();
        return app.exec();
    } catch (const std::exception& e) {
        // The program ends on an error it cannot go on from: said, and told to whoever started it.
        QMessageBox::critical(nullptr, "QIMRALink LAN", QString::fromUtf8(e.what()));
    }
    return EXIT_FAILURE;
}
