// Entry of qimralink.
#include "link/MainForm.h"
#include "platform/InstanceLock.h"
#include "platform/Settings.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    platform::InstanceLock instance("QIMRALINK");
    if (!instance.Acquire())
        return 0; // another instance runs: end quietly

    QApplication app(argc, argv);
    platform::SetSettingsApplication("QimraLink");
    TMainForm mainForm;
    mainForm.show();
    return app.exec();
}
