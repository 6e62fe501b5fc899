#pragma once
// The machine's 24 data-creation settings: their table, the 25 setting bytes
// of the "RCR" reply, the one-setting "FC" frame and the default frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "machine/CommandFrame.h"

class TReplyFrame;

namespace createsettings {

inline constexpr std::size_t kSettingCount = 24;
inline constexpr std::size_t kSettingBytes = 25;        // the 24 settings and the cap-frame byte
inline constexpr std::size_t kReplySettingsOffset = 9;  // reply bytes 9 to 33
inline constexpr std::size_t kCapFrameByte = 10;
inline constexpr std::size_t kDefaultFrameSize = 42;
inline constexpr std::size_t kDefaultSettingsOffset = 15; // frame bytes 15 to 39

using TSettingBytes = std::array<std::uint8_t, kSettingBytes>;

enum class TSettingKind {
    Flag,       // a check box: 0 or 1
    Value,      // a value group: track bar, edit, up-down and Set
    Choice      // a radio group
};

// A default that is not fixed: the value the machine reported is kept.
inline constexpr int kMachineValue = -1;

struct TCreateSetting {
    int Number;              // 1 to 24
    const char* Caption;     // as on the form, leading blanks included
    std::size_t Byte;        // its byte in the setting bytes
    char Letter;             // its letter in the "FC" frame
    const char* Control;     // the control's name
    TSettingKind Kind;
    int Minimum;
    int Maximum;
};

// The 24 settings in their numbered order.
const std::array<TCreateSetting, kSettingCount>& CreateSettingTable();
// The setting of a number 1 to 24; nullptr otherwise.
const TCreateSetting* SettingByNumber(int number);

// The letter that carries a setting to the machine: "Y" for setting 22 on the
// serial link, "K" where the network program sends it.
char SettingLetter(const TCreateSetting& setting, bool network);

// The 20-byte "FC" frame of one setting (setting 19 as a signed byte).
std::array<std::uint8_t, CommandFrame::kFcFrameSize> CreateSettingFrame(const TCreateSetting& setting, int value,
                                                                        bool network = false);

// The setting bytes of a reply as they are kept: flags as 0 or 1 (any non-zero
// byte is 1), the cap-frame byte too; the value and choice settings as sent.
TSettingBytes NormalizeSettings(const TSettingBytes& reported);
// The 25 setting bytes of an "RCR" reply, as reported (bytes past the frame read 0).
TSettingBytes SettingsOfReply(const TReplyFrame& frame);

// Whether a setting's control is enabled for the machine model after a reply.
bool EnabledForModel(int settingNumber, int model);

// The 42-byte default frame for the machine model: the model's template with
// the bytes the dialog takes from the machine's current settings (current),
// and the cap-frame byte.
std::array<std::uint8_t, kDefaultFrameSize> CreateDefaultFrame(int model, const TSettingBytes& current,
                                                               std::uint8_t capFrame);

} // namespace createsettings
