// Entry of qimralink.
#include "widgets/AboutBox.h"
#include "link/CommandLine.h"
#include "link/MainForm.h"
#include "machine-setup/FrameCheck.h"
#include "platform/InstanceLock.h"
#include "platform/Settings.h"
#include "remote/ProductForm.h"
#include "remote/RemoteMainForm.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

int main(int argc, char* argv[]) {
    // One instance: a second start ends at once, without a window.
    platform::InstanceLock instance("QIMRALINK");
    // A false Acquire means another instance holds the lock; exit code 1 comes before any
    // QApplication exists.
    if (!instance.Acquire())
        return 1;

    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The design text and its state come from the arguments before the application object is made.
    const std::string commandLine = CommandLineDesignText(arguments, CallerFolder());
    const int commandLineState = CommandLineDesignAtStart(commandLine);

    QApplication app(argc, argv);
    platform::SetSettingsApplication("QimraLink");
    try {
        TMainForm mainForm;
        // The command-line design and the factories are set before FormCreate so that FormCreate
        // can use them.
        mainForm.SetCommandLineDesign(commandLine, commandLineState);
        mainForm.SetRemoteConsoleFactory(TfrmRemoteMain::Factory());
        mainForm.SetProductionWindowFactory(TfrmProduct::Factory());
        mainForm.SetFrameCheckFactory(TFrameCheck::Factory());
        mainForm.FormCreate();
        // Declared after mainForm, the about box is destroyed before it and lives through
        // app.exec.
        TAboutBox aboutBox(&mainForm);
        mainForm.SetAboutBox(&aboutBox);
        mainForm.show();
        return app.exec();
    } catch (const std::exception& e) {
        // An exception from setup or the event loop shows its text in a critical box, and main
        // then returns 0.
        QMessageBox::critical(nullptr, "QIMRA LINK", QString::fromUtf8(e.what()));
    }
    return 0;
}
