#pragma once
// The meeting point of the main window and the remote console. The main window
// creates the console through a factory when remote mode starts, shows it
// modally and frees it when it closes; the console reaches the machine link
// only through TRemoteHost. The console lives in a folder above this one, so
// the program entry hands the factory to the main window
// (TMainForm::SetRemoteConsoleFactory).
#include "interfaces/MachineCommands.h"
#include "interfaces/ProductionWindow.h"
#include "interfaces/ReplyTargets.h"

#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class QWidget;
struct TRemoteSession;

// What the console and its dialogs use of the main window: the link's
// commands (send, state poll, state, receive reset), the printer, and the rest below.
class TRemoteHost : public TProductionHost {
public:
    // The window that owns the console.
    virtual QWidget* OwnerWidget() = 0;
    // The form variables the reply dispatcher reaches.
    virtual TReplyTargets& Targets() = 0;
    // The needle count of the options (NDLSPEC/NdlNumber).
    virtual int NeedleCount() = 0;
    // The borer setting of the options (BORER/BorerType).
    virtual bool BorerType() const = 0;
    // The main window's production-open mark.
    virtual void SetProductionOpen(bool open) = 0;
    // Makes the production window (none without a factory).
    virtual std::unique_ptr<TProductionWindow> NewProductionWindow(QWidget* owner) = 0;
};

// What the main window uses of the console.
class TRemoteConsole {
public:
    virtual ~TRemoteConsole() = default;
    // The console's window, shown modally by the main window.
    virtual QDialog& Dialog() = 0;
    // The console's reply parsers and dialog-open flags (form variable frmRemoteMain).
    virtual TRemoteMainReplies& Replies() = 0;
    // The buffers the console shares with its dialogs for the time of remote
    // mode. The pointer expires when the console is freed.
    virtual std::weak_ptr<TRemoteSession> Session() const = 0;
};

using TRemoteConsoleFactory = std::function<std::unique_ptr<TRemoteConsole>(TRemoteHost& host)>;
