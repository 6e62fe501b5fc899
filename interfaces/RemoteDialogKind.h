#pragma once
// The windows a remote console opens for its machine, one at a time. A reply
// routed to a kind reaches the window of that kind while it is shown.
enum class RemoteDialogKind {
    Adjust,
    Repeat,
    Offset,
    FrameOut,
    Origin,
    Direct,
    Position,
    Needle,
    PatternList,
    Create,
    Production,
    Letter,
    Other
};
