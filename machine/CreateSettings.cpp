/*
 * Holds the table of the 24 data-creation settings and the conversions around it: reading the
 * setting bytes out of an "RCR" reply, normalising them, building the one-setting "FC" frame, and
 * building the 42-byte default "RCR" frame. Each table row ties a setting number to its byte among
 * the 25 setting bytes and to its frame letter. Each letter is 'A' plus that byte index, so byte
 * 10, the cap-frame byte, has no setting, and 'K' is free for the network letter of setting 22.
 * The table is a function-local static, built on first use and shared by every lookup.
 */
#include "machine/CreateSettings.h"

#include "machine/ReplyFrame.h"

#include <algorithm>

namespace createsettings {
namespace {

// Short aliases keep each table row on one line.
constexpr TSettingKind F = TSettingKind::Flag;
constexpr TSettingKind V = TSettingKind::Value;
constexpr TSettingKind C = TSettingKind::Choice;

// The setting bytes of the default templates, byte 0 first.
constexpr TSettingBytes kDefaultModels12{1, 0, 0, 1, 1, 3, 1, 0, 1, 0, 0, 0, 13,
                                         0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1, 0};
constexpr TSettingBytes kDefaultModels34{1, 0, 0, 1, 1, 3, 1, 0, 1, 0, 0, 1, 13,
                                         0, 0, 0, 1, 4, 0, 0, 0, 1, 0, 0, 0};

std::uint8_t Bit(std::uint8_t value) {
    return value ? 1 : 0;
}

} // namespace

const std::array<TCreateSetting, kSettingCount>& CreateSettingTable() {
    static const std::array<TCreateSetting, kSettingCount> table{{
        {1, " 1.Keep null stitch(CHG.)", 13, 'N', "cbKeepNullData", F, 0, 1},
        {2, " 2.Skip null stitch", 14, 'O', "cbSkipNullData", F, 0, 1},
        {3, " 3.Combine jump", 15, 'P', "cbCombJumpData", F, 0, 1},
        {4, " 4.Thread break back", 0, 'A', "cbThreadBreakBack", F, 0, 1},
        {5, " 5.Width data limit", 12, 'M', "gbWidthDataLimit", V, 1, 13},
        {6, " 6.Convert Cap", 23, 'X', "cbConvertCap", F, 0, 1},
        {7, " 7.Quick start mode", 11, 'L', "cbQuickStartMode", F, 0, 1},
        {8, " 8.Auto thread cut", 3, 'D', "cbAutoThreadCut", F, 0, 1},
        {9, " 9.Cut at jump data", 5, 'F', "gbCutAtJumpData", V, 0, 8},
        {10, "10.Cut at null jump", 4, 'E', "cbCutAtNullJump", F, 0, 1},
        {11, "11.Change is always cut", 6, 'G', "cbChangeIsAlwaysCut", F, 0, 1},
        {12, "12. Stitch sweeper", 16, 'Q', "cbStitchSweep", F, 0, 1},
        {13, "13.Sweep length", 17, 'R', "rgSweepLength", V, 1, 8},
        {14, "14.Full length cut", 7, 'H', "cbFullLengthCut", F, 0, 1},
        {15, "15.Long lock stitch", 9, 'J', "cbThreadBackLong", F, 0, 1},
        {16, "16.Data Format", 18, 'S', "rgDataFormat", C, 0, 3},
        {17, "17.Trace type", 21, 'V', "rgTraceType", C, 0, 1},
        {18, "18.Lock stitch at start", 8, 'I', "cbLockStitchAtStart", F, 0, 1},
        {19, "19.Width data all", 22, 'W', "gbAdjustWidthAllPattern", V, -10, 10},
        {20, "20.Trace", 19, 'T', "cbTrace", F, 0, 1},
        {21, "21.Make trace data", 20, 'U', "cbMakeTraceData", F, 0, 1},
        {22, "22.Wide cap mode", 24, 'Y', "cbWideCapMode", F, 0, 1},
        {23, "23.All head mending", 1, 'B', "cbAllHeadMending", F, 0, 1},
        {24, "24.Slow(Mend out)", 2, 'C', "cbSlowMendOut", F, 0, 1},
    }};
    return table;
}

const TCreateSetting* SettingByNumber(int number) {
    if (number < 1 || number > static_cast<int>(kSettingCount))
        return nullptr;
    // Rows are stored in number order, so number 1 is index 0.
    return &CreateSettingTable()[static_cast<std::size_t>(number - 1)];
}

char SettingLetter(const TCreateSetting& setting, bool network) {
    return network && setting.Number == 22 ? 'K' : setting.Letter;
}

// The value is masked to its two's-complement byte, so setting 19 at -3 goes out as 0xFD.
std::array<std::uint8_t, CommandFrame::kFcFrameSize> CreateSettingFrame(const TCreateSetting& setting, int value,
                                                                        bool network) {
    // A signed value travels as its two's-complement byte.
    return CommandFrame::FcFrame(SettingLetter(setting, network), static_cast<std::uint8_t>(value & 0xFF));
}

TSettingBytes SettingsOfReply(const TReplyFrame& frame) {
    TSettingBytes bytes{};
    frame.CopyOut(kReplySettingsOffset, bytes.data(), bytes.size());
    return bytes;
}

TSettingBytes NormalizeSettings(const TSettingBytes& reported) {
    TSettingBytes kept = reported;
    // Only Flag rows are reduced to 0 or 1; Value and Choice bytes, such as setting 19's signed
    // byte, pass through unchanged.
    for (const TCreateSetting& setting : CreateSettingTable())
        if (setting.Kind == TSettingKind::Flag)
            kept[setting.Byte] = Bit(reported[setting.Byte]);
    // The cap-frame byte belongs to no row, so it is reduced to 0 or 1 separately.
    kept[kCapFrameByte] = Bit(reported[kCapFrameByte]);
    return kept;
}

bool EnabledForModel(int settingNumber, int model) {
    const bool models34 = model == 3 || model == 4;
    // Setting 14 is off for models 3 and 4. Settings 20 to 22 are on only for models outside 1 to
    // 4. Settings 23 and 24 are off for model 1 alone. Every other number is on.
    switch (settingNumber) {
    case 14:
        return !models34;
    case 20:
    case 21:
    case 22:
        return model < 1 || model > 4;
    case 23:
    case 24:
        return model != 1;
    default:
        return true;
    }
}

std::array<std::uint8_t, kDefaultFrameSize> CreateDefaultFrame(int model, const TSettingBytes& current,
                                                               std::uint8_t capFrame) {
    // Models 1 and 2 take the first template; any other model number, 0 and 5 included, takes the
    // second.
    TSettingBytes settings = (model == 1 || model == 2) ? kDefaultModels12 : kDefaultModels34;
    // Bytes 1, 2 and 7 (settings 23, 24 and 14) depend on the model. For example, byte 2 is 0 for
    // models 2 and 3, 1 for model 4, and the machine's value otherwise.
    settings[1] = model == 1 ? current[1] : 0;
    settings[2] = (model == 2 || model == 3) ? 0 : (model == 4 ? 1 : current[2]);
    settings[7] = (model == 1 || model == 2) ? 0 : current[7];
    settings[kCapFrameByte] = capFrame;
    // Bytes 19, 20 and 24 (settings 20, 21 and 22) keep the machine's current values, with byte 24
    // reduced to 0 or 1.
    settings[19] = current[19];
    settings[20] = current[20];
    settings[24] = Bit(current[24]);

    std::array<std::uint8_t, kDefaultFrameSize> frame{};
    const CommandFrame::Bytes body = [&] {
        CommandFrame::Bytes b{'R', 'C', 'R'};
        b.insert(b.end(), settings.begin(), settings.end());
        return b;
    }();
    // The body is "RCR" plus 25 bytes, 28 in all, so the length field is 30 and the frame is 12 +
    // 30 = 42 bytes (kDefaultFrameSize), with the settings starting at byte 15.
    const CommandFrame::Bytes built = CommandFrame::Build(CommandFrame::kClassSetting, body);
    std::copy(built.begin(), built.end(), frame.begin());
    return frame;
}

} // namespace createsettings
