#pragma once
// The notice shown while a design handed over by another program is opened.
#include <QDialog>

// The notice stays up this long (program milliseconds).
inline constexpr int kExportNoticeShowMs = 1000;

class TexportMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TexportMessageForm(QWidget* owner = nullptr);

    // Shows the notice centred on the owner without waiting for an answer,
    // keeps it for kExportNoticeShowMs while processing events, then closes
    // and frees it. A call made while a notice is up (a repaint during the
    // wait) shows nothing and returns false.
    static bool ShowNotice(QWidget* owner);
    static bool IsShowing();
};
