#pragma once
// The windows that receive machine replies, as the reply dispatcher sees them.
// Each window implements its interface below and is entered in the machine
// link's TReplyTargets while it exists (the entry is its form variable); the
// dispatcher only uses an entry while the flag that gates it is set, and skips
// an entry that is empty. Everything here lives on the main thread.
#include "interfaces/RemoteDialogKind.h"

#include <cstdint>

class TReplyFrame;

// One-byte flags shared by the reply parsers and the dialogs waiting for a
// reply; each is read and written on its own.
struct TReplyFlags {
    // A dialog's reply has been parsed; cleared when the console or a remote dialog is created.
    std::uint8_t ReplyReceived = 0;
    // A needle move awaits the machine's needle reply.
    std::uint8_t NeedleMovePending = 0;
};

// Set to kModelQueryPending by the frame check when it is created: the next
// machine information reply goes to the main window, which keeps the model.
inline constexpr std::uint8_t kModelQueryPending = 2;

// What the reply dispatcher of one machine and the windows talking to that
// machine share: the reply flags, the model query mark and the model code of
// the machine's information reply (byte 32 of "PI" FF, 0 until the first).
// The program keeps one per machine it talks to; the windows reach it through
// their host (TMachineCommands::ReplyState).
struct TMachineReplyState {
    TReplyFlags Flags;
    std::uint8_t ModelQueryMark = 0;
    int MachineModel = 0;
};

// The remote console (form variable frmRemoteMain). Its ten dialog-open flags
// are 1 exactly while their dialog is shown; a reply of a shown dialog goes
// to it through the console (OnDialogReply), which hands it to that dialog.
class TRemoteMainReplies {
public:
    virtual ~TRemoteMainReplies() = default;
    virtual std::uint8_t IsPatternListOpen() const = 0;
    virtual std::uint8_t IsNeedleOpen() const = 0;
    virtual std::uint8_t IsCreateOpen() const = 0;
    virtual std::uint8_t IsProductionOpen() const = 0;
    virtual std::uint8_t IsAdjustOpen() const = 0;
    virtual std::uint8_t IsRepeatOpen() const = 0;
    virtual std::uint8_t IsOffsetOpen() const = 0;
    virtual std::uint8_t IsFrameOutOpen() const = 0;
    virtual std::uint8_t IsOriginOpen() const = 0;
    virtual std::uint8_t IsDirectOpen() const = 0;

    virtual void OnStitchesReply(const TReplyFrame& frame) = 0;       // 'M' "PH" FF
    virtual void OnMachineInfo(const TReplyFrame& frame) = 0;         // 'M' "PI" FF
    virtual void OnNeedleReply(const TReplyFrame& frame) = 0;         // 'M' "PL" FF
    virtual void OnPatternListReply(const TReplyFrame& frame) = 0;    // 'M' "PPN"
    virtual void OnSpeedReply(const TReplyFrame& frame) = 0;          // 'M' "PX" FF
    virtual void OnSpeedStitchesReply(const TReplyFrame& frame) = 0;  // 'M' "PXX"
    virtual void OnCreateSettingsReply(const TReplyFrame& frame) = 0; // 'M' "RCR"
    virtual void OnDesignTopReply(const TReplyFrame& frame) = 0;      // 'O' "DT" any
    // A reply of the console's dialog of `kind`; nothing when none is shown.
    virtual void OnDialogReply(RemoteDialogKind kind, const TReplyFrame& frame) = 0;
};

// The production record (form variable frmProduct), opened from the console
// or from the main window.
class TProductReplies {
public:
    virtual ~TProductReplies() = default;
    virtual void OnProductionReply(const TReplyFrame& frame) = 0; // from the console
    virtual void ReceiveReply(const TReplyFrame& frame) = 0;      // from the main window
};

// The machine design-memory list.
class TPatternListReplies {
public:
    virtual ~TPatternListReplies() = default;
    virtual void OnPatternOperationReply(const TReplyFrame& frame) = 0; // 'M' "PPP"
    virtual void OnPatternListReply(const TReplyFrame& frame) = 0;      // 'M' "PPN"
};

// The remote setting dialogs, one reply parser each. The console buffers a
// parser fills (stop list, needle colour record, design list) are bound to the
// dialog by the console when it creates it.
class TRemoteAdjustReplies {
public:
    virtual ~TRemoteAdjustReplies() = default;
    virtual void OnAdjustReply(const TReplyFrame& frame) = 0;
};
class TRemoteRepeatReplies {
public:
    virtual ~TRemoteRepeatReplies() = default;
    virtual void OnRepeatReply(const TReplyFrame& frame) = 0;
};
class TRemoteNeedleReplies {
public:
    virtual ~TRemoteNeedleReplies() = default;
    virtual void OnNeedleReply(const TReplyFrame& frame) = 0;
};
class TRemoteOffsetReplies {
public:
    virtual ~TRemoteOffsetReplies() = default;
    virtual void OnOffsetReply(const TReplyFrame& frame) = 0;
};
class TRemoteFrameOutReplies {
public:
    virtual ~TRemoteFrameOutReplies() = default;
    virtual void OnFrameOutReply(const TReplyFrame& frame) = 0;
};
class TRemoteOriginReplies {
public:
    virtual ~TRemoteOriginReplies() = default;
    virtual void OnOriginReply(const TReplyFrame& frame) = 0;
};
class TRemoteDirectReplies {
public:
    virtual ~TRemoteDirectReplies() = default;
    virtual void OnDirectReply(const TReplyFrame& frame) = 0;
};

// The data-creation settings dialog.
class TCreateReplies {
public:
    virtual ~TCreateReplies() = default;
    virtual void OnCreateSettingsReply(const TReplyFrame& frame) = 0;
};

// The frame check window (form variable FrameCheck).
class TFrameCheckReplies {
public:
    virtual ~TFrameCheckReplies() = default;
    virtual void OnFramePositionReply(const TReplyFrame& frame) = 0; // 'M' "PFP"
    virtual void OnCapModeReply(const TReplyFrame& frame) = 0;       // 'M' "RCR"
};

// The form variables, each set while its window is shown; not owned. The
// dispatcher reaches the console, the production record and the frame check
// through them; the console's dialogs it reaches through the console, whose
// dialog session hands each reply to the dialog shown.
struct TReplyTargets {
    TRemoteMainReplies* frmRemoteMain = nullptr;
    TProductReplies* frmProduct = nullptr;
    TFrameCheckReplies* FrameCheck = nullptr;
};
