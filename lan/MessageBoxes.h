#pragma once
// The network program's own boxes: the information box (one button), the
// confirmation box (Ok, Cancel), the question box (Yes, No) and the log box.
// Each is created by the code that needs it, shown modally (platform::ExecModal,
// so tests answer it through the modal hook) and freed at once.
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lan {

// Information box: "Ok" gives 1.
class TfrmMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessage(QWidget* owner);
    QLabel* lblMessage = nullptr;
    QPushButton* btnOk = nullptr;
};

// Confirmation box: "Ok" gives 1; "Cancel" and the window's close box give 2.
class TfrmMessage2 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessage2(QWidget* owner);
    QLabel* lblMessage = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    void reject() override;
};

// Question box without a close box: only "Yes" (6) and "No" (7) end it.
class TfrmMessage3 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessage3(QWidget* owner);
    QLabel* lblMessage = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    void Button1Click();
    void Button2Click();
    // Escape and the window manager's close request end nothing.
    void reject() override {}
};

// The log box: a read-only copy of the active machine window's log, taken
// again each time the box is shown or becomes active.
class TfrmLogMessage : public QDialog {
    Q_OBJECT
public:
    using LogSource = std::function<QStringList()>;
    TfrmLogMessage(QWidget* owner, LogSource source);
    QPlainTextEdit* memoLog = nullptr;
    QPushButton* btnClose = nullptr;
    void btnCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CopyLog();
    LogSource source_;
};

// The boxes while they are on the screen, null otherwise.
extern QPointer<TfrmMessage> frmMessage;
extern QPointer<TfrmMessage2> frmMessage2;
extern QPointer<TfrmMessage3> frmMessage3;
extern QPointer<TfrmLogMessage> frmLogMessage;

// The information box sized to its text, captioned "INFORMATION" or "ERROR".
int ShowInformation(QWidget* owner, const std::string& text);
int ShowError(QWidget* owner, const std::string& text);
// The same error box, left on the screen while the program goes on; it frees
// itself when it is closed.
TfrmMessage* ShowErrorModeless(QWidget* owner, const std::string& text);

// The boxes the dialogs open: designed width, label centred. The question box
// is captioned "INFORMATION"; the others keep "Message".
int ShowMessageBox(QWidget* owner, const std::string& text);
int ShowConfirmBox(QWidget* owner, const std::string& text);
int ShowQuestionBox(QWidget* owner, const std::string& text);

// Ends whichever of the boxes is open: the message boxes are closed, the log box gets 1.
void EndOpenBoxes();

} // namespace lan
