#pragma once
// What a machine window's reply dispatcher hands to the windows that later
// open for its machine: the production detail, the remote console and its
// dialogs, the thumbnail index and the machine's design push. Each is asked
// whether it is open before a reply goes to it; the defaults are "closed".
#include "interfaces/RemoteDialogKind.h"
#include "machine/ReplyFrame.h"

#include <functional>
#include <memory>

class QDialog;

namespace lan {

class TMDIChild;

class TMachineWindowHooks {
public:
    virtual ~TMachineWindowHooks() = default;
    virtual bool ProductionOpen() const { return false; }
    virtual void OnProductionReply(const TReplyFrame&) {}

    virtual bool ConsoleOpen() const { return false; }
    virtual void OnConsoleStateReply(const TReplyFrame&) {}
    virtual void OnConsoleMachineInfo(const TReplyFrame&) {}
    virtual void OnConsolePatternList(const TReplyFrame&) {}
    virtual void OnConsoleCreateSettings(const TReplyFrame&) {}
    virtual void OnConsoleDesignTop(const TReplyFrame&) {}

    // The console's dialogs that read replies of their own, by kind.
    virtual bool DialogOpen(RemoteDialogKind) const { return false; }
    virtual void OnDialogReply(RemoteDialogKind, const TReplyFrame&) {}

    // The thumbnail index after a machine information and a design list reply.
    virtual void OnMachineInfoIndex(const TReplyFrame&) {}
    virtual void OnPatternListIndex(const TReplyFrame&) {}
    // A block of the machine's design push.
    virtual void OnMachineDesignBlock(const TReplyFrame&) {}
};

// Hooks that hand everything on to the hooks the window had before; a window
// opened for the machine overrides what it takes.
class TPassingHooks : public TMachineWindowHooks {
public:
    explicit TPassingHooks(TMachineWindowHooks& next) : next_(next) {}
    bool ProductionOpen() const override { return next_.ProductionOpen(); }
    void OnProductionReply(const TReplyFrame& f) override { next_.OnProductionReply(f); }
    bool ConsoleOpen() const override { return next_.ConsoleOpen(); }
    void OnConsoleStateReply(const TReplyFrame& f) override { next_.OnConsoleStateReply(f); }
    void OnConsoleMachineInfo(const TReplyFrame& f) override { next_.OnConsoleMachineInfo(f); }
    void OnConsolePatternList(const TReplyFrame& f) override { next_.OnConsolePatternList(f); }
    void OnConsoleCreateSettings(const TReplyFrame& f) override { next_.OnConsoleCreateSettings(f); }
    void OnConsoleDesignTop(const TReplyFrame& f) override { next_.OnConsoleDesignTop(f); }
    bool DialogOpen(RemoteDialogKind which) const override { return next_.DialogOpen(which); }
    void OnDialogReply(RemoteDialogKind which, const TReplyFrame& f) override { next_.OnDialogReply(which, f); }
    void OnMachineInfoIndex(const TReplyFrame& f) override { next_.OnMachineInfoIndex(f); }
    void OnPatternListIndex(const TReplyFrame& f) override { next_.OnPatternListIndex(f); }
    void OnMachineDesignBlock(const TReplyFrame& f) override { next_.OnMachineDesignBlock(f); }

protected:
    TMachineWindowHooks& next_;
};

// Shows `dialog`, a child of `window`, modally while the hooks made from the
// window's present ones route its machine's replies, then puts those back.
// Frees the dialog; when the machine goes meanwhile, its window takes the
// dialog along and nothing is put back.
using TMakeHooks = std::function<std::unique_ptr<TMachineWindowHooks>(TMachineWindowHooks& present)>;
void RunWithWindowHooks(TMDIChild& window, QDialog* dialog, const TMakeHooks& makeHooks);

} // namespace lan
