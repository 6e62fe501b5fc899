// Entry of qimralan.
#include "lan/LanSettings.h"
#include "lan/MainForm.h"
#include "platform/InstanceLock.h"
#include "platform/Settings.h"
#include "platform/ShutdownSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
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
    // A system shutdown, the session's end or Ctrl+C end the program as File >
    // Exit does, without its questions; every event loop ends with it, a box's too.
    QPointer<lan::TMainForm> form;
    const platform::ShutdownSignals shutdown([&form] {
        if (form)
            form->EndAtShutdown();
        QCoreApplication::exit(EXIT_SUCCESS);
    });
    try {
        lan::TMainForm mainForm;
        form = &mainForm;
        mainForm.FormCreate();
        // The signal came while a box of the start was shown.
        if (shutdown.Received())
            return EXIT_SUCCESS;
        mainForm.show();
        return app.exec();
    } catch (const std::exception& e) {
        // The program ends on an error it cannot go on from: said, and told to whoever started it.
        QMessageBox::critical(nullptr, "QIMRALink LAN", QString::fromUtf8(e.what()));
    }
    return EXIT_FAILURE;
}
