/*
 * Shows a short-lived notice. ShowNotice creates it, keeps it up for a fixed time while events
 * run, then closes and deletes it unless it was freed during the wait. A file-level flag keeps
 * nested calls from stacking notices.
 */
#include "link/ExportMessageForm.h"

#include "platform/Clock.h"
#include "platform/LifeWatch.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// True for the whole wait, which is when events can call ShowNotice again.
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
    auto* notice = new TexportMessageForm(owner);
    const platform::LifeWatch life(notice);
    notice->show();
    platform::WaitProcessingEvents(kExportNoticeShowMs);
    if (!life.Gone()) {
        notice->close();
        delete notice;
    }
    // Cleared even when the notice was freed by its owner, so a later call can show a new one.
    noticeShowing = false;
    return true;
}

bool TexportMessageForm::IsShowing() {
    return noticeShowing;
}
