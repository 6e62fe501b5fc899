#pragma once
// What the main window and the remote console use of the machine set-up
// windows (frame check, data-creation settings, lettering). The windows
// themselves implement these operations.
#include "interfaces/ReplyTargets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class QDialog;
class QImage;
struct DesignInfoHeader;

// User frames of the frame check: five records of 6 bytes, the layout of the
// file "qmrcustom.cus" in the start folder.
inline constexpr std::size_t kUserFrameRecordSize = 6;
inline constexpr std::size_t kUserFrameCount = 5;
inline constexpr std::size_t kUserFrameTableSize = kUserFrameRecordSize * kUserFrameCount;
inline constexpr const char* kUserFrameFileName = "qmrcustom.cus";
using TUserFrameTable = std::array<std::uint8_t, kUserFrameTableSize>;

// The frame check window. Its creation clears the reply flag ReplyReceived and
// asks for the machine model (FrameCheckCreated below); the main window shows
// it modally and frees it when it closes.
class TFrameCheckServices : public TFrameCheckReplies {
public:
    // The window, shown modally by the main window.
    virtual QDialog& Form() = 0;
    // A new user-frame table, kept and used by the frame check while it is open;
    // not filled here (the main window fills it from "qmrcustom.cus").
    virtual TUserFrameTable& NewUserFrames() = 0;
    // Keeps the active design's information header (read, never written) and the three cap
    // flags; takes ownership of both bitmaps (its close handler stops its timers
    // and frees them). The table is already the frame check's and is not kept
    // again. Shows nothing and cannot fail.
    virtual void SetDesign(const DesignInfoHeader* designHeader, std::unique_ptr<QImage> designBitmap,
                           std::unique_ptr<QImage> frameBitmap, TUserFrameTable& userFrames,
                           std::uint8_t capFrame, std::uint8_t convertCap, std::uint8_t wideCap) = 0;
};

// What every frame check does on creation: the reply flag is cleared and the
// next machine information reply goes to the main window for the model.
inline void FrameCheckCreated(TMachineReplyState& state) {
    state.Flags.ReplyReceived = 0;
    state.ModelQueryMark = kModelQueryPending;
}

// The data-creation settings dialog, created with the remote console as owner.
// Each binding keeps pointers to console-owned one-byte setting cells (groups of
// 6, 2, 2, 4, 3, 3 and 4 cells); the dialog never frees them. Its reply parser
// writes the 25 setting bytes from reply byte 9 into the bound cells.
class TCreateServices : public TCreateReplies {
public:
    virtual void BindSettingGroup1(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3, std::uint8_t* c4,
                                   std::uint8_t* c5, std::uint8_t* c6) = 0;
    virtual void BindSettingGroup2(std::uint8_t* c1, std::uint8_t* c2) = 0;
    virtual void BindSettingGroup3(std::uint8_t* c1, std::uint8_t* c2) = 0;
    virtual void BindSettingGroup4(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3,
                                   std::uint8_t* c4) = 0;
    virtual void BindSettingGroup5(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) = 0;
    virtual void BindSettingGroup6(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) = 0;
    virtual void BindSettingGroup7(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3,
                                   std::uint8_t* c4) = 0;
};
