#pragma once
// What a machine window's reply dispatcher hands to the windows that later
// open for its machine: the production detail, the remote console and its
// dialogs, the thumbnail index and the machine's design push. Each is asked
// whether it is open before a reply goes to it; the defaults are "closed".
#include "machine/ReplyFrame.h"

namespace lan {

// The console's dialogs that read replies of their own.
enum class TLanDialog { PatternList, Needle, Adjust, Repeat, FrameOut, Offset, Origin, Direct, Create };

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

    virtual bool DialogOpen(TLanDialog) const { return false; }
    virtual void OnDialogReply(TLanDialog, const TReplyFrame&) {}

    // The thumbnail index after a machine information and a design list reply.
    virtual void OnMachineInfoIndex(const TReplyFrame&) {}
    virtual void OnPatternListIndex(const TReplyFrame&) {}
    // A block of the machine's design push.
    virtual void OnMachineDesignBlock(const TReplyFrame&) {}
};

} // namespace lan
