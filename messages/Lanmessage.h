#pragma once
// The message table of the network program. Code names an entry; its text is
// loaded at the point of use from the current language module ("qimralan.deu"
// ...), or the built-in English when no module is current. Texts the network
// program shares with the link program's windows carry the same id in both
// tables, so one module line serves both; the network program's own texts lie
// below the link program's ids.
#include <cstdint>
#include <string>
#include <vector>

namespace Lanmessage {

enum Id : std::uint16_t {
    // Shared with the link program's table.
    _STitleInformation = 65534,
    _STitleError = 65531,
    _STimeOut = 65528,
    _SMachineBusy = 65527,
    _SProgramReset = 65508,
    _SNotOpen = 65504,
    _SPatternNotFound = 65501,
    _SDataExist = 65494,
    _STytleHead = 65487,
    _STytleProductionData = 65485,
    _STytleOperatingRate = 65484,
    _STytleRunningTime = 65483,
    _STytleStillTime = 65482,
    _SFileSvcContents = 65478,
    _SNotGetDataTryAgain = 65477,
    _SNotGetData = 65475,
    _STytleProduct16hours = 65460,
    _STytleProduct8hours = 65459,
    _STytleProducthour = 65458,
    _STytleThreadbreak = 65457,
    _STytleProduction = 65456,
    _SAreaOver = 65407,
    _SNoData = 65402,
    _SSure = 65399,
    _SReadOnlyNotFound = 65377,
    _SInputLetter = 65376,
    // The network program's own.
    _SNotFindHosts = 65300,
    _SPleaseInputData = 65299,
    _SAlreadyDefind = 65298,
    _SAlreadyDefindIP = 65297,
    _SAlreadyDefindName = 65296,
    _SPort = 65295,
    _SOverRange = 65294,
    _SChangeIPaddress = 65293,
    _SIPandName = 65292,
    _SIP = 65291,
    _SMachineName = 65290,
    _SHostsNotWritten = 65289,
    _SServerNotOpened = 65288,
    _SLogIn = 65287,
    _SMachineDataFalse = 65286,
    _SLogOut = 65285,
    _SAbortedMachine = 65284,
    _SReleaseError = 65283,
    _SErrorOther = 65282,
    _SMachineIsMenu = 65281,
    _SNoPintureData = 65280,
    _SNoPicture = 65279,
    _SCopySure = 65278,
    _SFileDelete = 65277,
    _SFileAlreadyExists = 65276,
    _SPasteSameFolder = 65275,
    _SReplaceDesign = 65274,
    _SFileNotChanged = 65273,
    _SPleaseSelect = 65272,
    _SNonConnect = 65271,
    _SPleaseSelectMachine = 65270,
    _SDesignTooLarge = 65269,
    _SRenameFailed = 65268,
    _SRenameBefore = 65267,
    _SRenameAfter = 65266,
    _SInfoFileShared = 65265,
    // The production detail.
    _SDetail = 65200,
    _SSureChange = 65199,
    _SLogTitle = 65198,
    _SMessage = 65197,
    _SDateTime = 65196,
    _SLotSizeRange = 65195,
    // The pattern-setting window's.
    _STooManyColorStops = 65150,
    // The design transfer's.
    _SDesignChangedInSend = 65140,
    _SStopTransfer = 65139,
};

struct Entry {
    Id id;
    const char* name;
    const char* english;
};

// All entries, by id from the highest.
const std::vector<Entry>& Entries();
// The built-in English text of an id; empty for an id outside the table.
std::string EnglishText(std::uint16_t id);
// The text of an entry in the current language module, or in English when none is current.
std::string LoadStr(Id id);

} // namespace Lanmessage
