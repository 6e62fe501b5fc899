#pragma once
// The buffers of one remote-mode session. The console owns the one session
// object for as long as it exists; its dialogs are bound to the parts they
// read and fill, and everybody else reaches the session only through the
// console's guarded pointer (TRemoteConsole::Session), which expires when
// the console is freed.
#include "design/DblList.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>

// One record of the machine's design memory list, 16 bytes as the machine sends it.
struct PatternEntry {
    static constexpr std::size_t kSize = 16;
    std::array<std::uint8_t, kSize> Bytes{};
};

// The data-creation setting cells, in the order the console hands them out.
enum class CreateSetting : std::size_t {
    ThreadBreakBack,
    AllHeadMending,
    SlowMendOut,
    AutoThreadCut,
    CutAtNullJump,
    CutAtJump,
    ChangeIsAlwaysCut,
    FullLengthCut,
    LockStitchAtStart,
    ThreadBackLong,
    WideCapMode,
    ConvertCap,
    QuickStartMode,
    WidthLimit,
    KeepNullData,
    SkipNullData,
    CombJumpData,
    StitchSweep,
    SweepLength,
    DataFormat,
    Trace,
    MakeTraceData,
    TraceType,
    AdjustWidthAllPattern,
    Count
};
inline constexpr std::size_t kCreateSettingCount = static_cast<std::size_t>(CreateSetting::Count);

// Entries a stop list or a needle edit list may hold.
inline constexpr int kRemoteStopCapacity = kNeedleEntryCount;

struct TRemoteSession {
    std::array<std::int16_t, 5> AdjustValues{};
    std::array<std::int16_t, 5> RepeatValues{};
    std::int16_t OffsetX = 0;
    std::int16_t OffsetY = 0;
    std::int16_t FrameOutX = 0;
    std::int16_t FrameOutY = 0;
    std::array<std::int32_t, 3> DirectValues{};
    std::array<std::uint8_t, kCreateSettingCount> CreateSettings{};
    // The machine's stop list, filled by its needle and frame-out replies.
    TDblList<NeedleEntry> StopList;
    // Entry 17 + n: palette index of needle n.
    NeedleColorTable NeedleColors;
    std::uint16_t NeedleWord1 = 0;
    std::uint16_t NeedleWord2 = 0;
    ColorBlock BlockRecord;
    // The needle dialog's edited copy of the stop list.
    TDblList<NeedleEntry> NeedleEditList;
    PatternEntry EntryBuffer;
    // The machine's design memory list.
    TDblList<PatternEntry> MachinePatternList;

    std::uint8_t& Setting(CreateSetting which) { return CreateSettings[static_cast<std::size_t>(which)]; }
};
