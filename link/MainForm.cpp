#include "link/MainForm.h"

#include "link/LinkSettings.h"
#include "platform/StartFolder.h"

#include <QMdiArea>

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainForm");
    setWindowTitle("QIMRA LINK");
    platform::CaptureStartFolder();
    mdiArea_ = new QMdiArea(this);
    setCentralWidget(mdiArea_);
    resize(LinkSettings::Read(LinkSettings::MainWidth), LinkSettings::Read(LinkSettings::MainHeight));
    MainForm = this;
}

TMainForm::~TMainForm() {
    if (MainForm == this)
        MainForm = nullptr;
}
