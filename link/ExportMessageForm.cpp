#include "link/ExportMessageForm.h"

#include "platform/Clock.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
bool noticeShowing = false;
}

TexportMessageForm::TexportMessageForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("exportMessageForm");
    setWindowTitle("Information");
    auto* text = new QLabel("Open pattern of monogram", this);
    text->setObjectName("lbMessage");
    text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    setFixedSize(314, 90);
    if (owner)
        move(owner->geometry().center() - rect().center());
}

bool TexportMessageForm::ShowNotice(QWidget* owner) {
    if (noticeShowing)
        return false;
    noticeShowing = true;
    // Guarded: the owner may go away (and free the notice) during the wait.
    QPointer<TexportMessageForm> notice = new TexportMessageForm(owner);
    notice->show();
    platform::WaitProcessingEvents(kExportNoticeShowMs);
    if (notice) {
        notice->close();
        delete notice;
    }
    noticeShowing = false;
    return true;
}

bool TexportMessageForm::IsShowing() {
    return noticeShowing;
}
