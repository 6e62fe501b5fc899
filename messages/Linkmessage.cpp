/*
 * Keeps the built-in English of the link program's message table, turns an id into text, and maps
 * one-byte error numbers onto their _SError entries. Entries builds the table once, on first call,
 * as a function-local static. EnglishText searches that table directly and ignores any module,
 * while LoadStr goes through TableText, which takes the current module's text whenever one is
 * current. ErrorEntry only picks the Id, so an error number becomes text in two steps: ErrorEntry,
 * then LoadStr or EnglishText. Every Id in kErrorRows has a row in Entries, so any number
 * ErrorEntry accepts has built-in English.
 */
#include "messages/Linkmessage.h"

#include "messages/LanguageModule.h"

#include <algorithm>

namespace Linkmessage {

const std::vector<Entry>& Entries() {
    // Rows are grouped, not sorted by error number: _SError20 comes before _SError0, and
    // _SError130 before _SError90. EnglishTextOf scans them in order, and the first row with a
    // matching id wins. Several texts depend on their spacing. _STakasa, _SHaba, _SIrokaesuu and
    // _SHarisuu are each 15 characters with the colon in the same column, and _STytleData pads its
    // column names with spaces. _SSaveChangePattern1 ends with a space, and _SFilterExecuteFiles
    // holds a description and a pattern split by a bar. A module line replaces the whole text,
    // spaces included.
    static const std::vector<Entry> entries = {
        {_SComplete, "_SComplete", "Complete"},
        {_STitleInformation, "_STitleInformation", "INFORMATION"},
        {_STitleNote, "_STitleNote", "Note"},
        {_STitleWarning, "_STitleWarning", "Warning"},
        {_STitleError, "_STitleError", "ERROR"},
        {_SConnectCutOff, "_SConnectCutOff", "A connection is cut off!"},
        {_SComCutOff, "_SComCutOff", "Communication is cut off!"},
        {_STimeOut, "_STimeOut", "Communication has been interrupted!"},
        {_SMachineBusy, "_SMachineBusy", "Machine is busy"},
        {_SMachineNotReady, "_SMachineNotReady", "Machine is not ready!"},
        {_SOverWriteOK, "_SOverWriteOK", "Replace to original file ?"},
        {_STitleZero, "_STitleZero", "Insert null stitch"},
        {_S0Insert, "_S0Insert", "Are you sure insert null stitch ?"},
        {_SStitchEdit, "_SStitchEdit", "Stitch delete"},
        {_SFuncDeleteOK, "_SFuncDeleteOK", "Are you sure delete stitch ?"},
        {_SAtentionMove, "_SAtentionMove", "Attention! Frame will move."},
        {_SOverWriteOKFDRZSK, "_SOverWriteOKFDRZSK", "Do you want to replace it?"},
        {_SSaveFDFullError, "_SSaveFDFullError", "The disk in the destination drive is full !"},
        {_SSaveqm1ptntmpHead, "_SSaveqm1ptntmpHead", "Save information file"},
        {_SSaveqm1ptntmp, "_SSaveqm1ptntmp", "You save information file?"},
        {_SHeight, "_SHeight", "Height"},
        {_SWidh, "_SWidh", "Width"},
        {_SChanges, "_SChanges", "Changes"},
        {_SStitches, "_SStitches", "Stitches"},
        {_SStichend, "_SStichend", "end"},
        {_SStitchchg, "_SStitchchg", "chg"},
        {_SStichjump, "_SStichjump", "jump"},
        {_SProgramReset, "_SProgramReset", "Please restart this program."},
        {_SBreakOff, "_SBreakOff", "Break off"},
        {_SNotSendSetting, "_SNotSendSetting", "It was unable to send a setting."},
        {_SNowEditing, "_SNowEditing", "Now is editing pattern! Please save pattern."},
        {_SNotOpen, "_SNotOpen", "Pattern is not open!"},
        {_SFilterExecuteFiles, "_SFilterExecuteFiles", "Executable File(*.exe)|*.exe"},
        {_SDataOutOfRange, "_SDataOutOfRange", "Out of range!"},
        {_SPatternNotFound, "_SPatternNotFound", "Pattern is not found."},
        {_SSaveChangePattern1, "_SSaveChangePattern1", "Do you save "},
        {_STerminateEdit, "_STerminateEdit", "Editing is finished."},
        {_SSelectDelete, "_SSelectDelete", "Can not delete to Select Pattern."},
        {_SPatternAlreadyOpen, "_SPatternAlreadyOpen", "Pattern has already been opened."},
        {_SRevert1Click, "_SRevert1Click", "Lose all changes since your save ?"},
        {_SCorrectPatternData, "_SCorrectPatternData", "Data are to input from -12.1 to 12.1."},
        {_SDataExist, "_SDataExist", "Data do not exist."},
        {_SFailRead, "_SFailRead", "An error occurs at the time of reading."},
        {_SImpossibilyRead, "_SImpossibilyRead", "Reading impossibility."},
        {_SNoEditCloseOk, "_SNoEditCloseOk", "This pattern is edited. Do you overwrite this pattern?"},
        {_SCloseOk, "_SCloseOk", "Close the operation mode?"},
        {_SSameNameCase, "_SSameNameCase", "There is a pattern of the same name. Do you replace it?"},
        {_SInputNamelength, "_SInputNamelength", "Input it in 1-8-character."},
        {_STytleHead, "_STytleHead", "Head"},
        {_STytleData, "_STytleData",
         "Head             Production      Thread-break     Product./hour    Product./8hours  "
         "Product/16hours"},
        {_STytleProductionData, "_STytleProductionData", "Production Data"},
        {_STytleOperatingRate, "_STytleOperatingRate", "Operating rate"},
        {_STytleRunningTime, "_STytleRunningTime", "Running time"},
        {_STytleStillTime, "_STytleStillTime", "Still-time"},
        {_SDeviceNotReady, "_SDeviceNotReady", "The device is not ready."},
        {_SNotAccessible, "_SNotAccessible", "is not accessible."},
        {_SNoMultiStart, "_SNoMultiStart", "Existing QIMRA LINK window is busy."},
        {_SFileSvcContents, "_SFileSvcContents",
         "Head,Production,Thread-break,Production per hr,Production per 8hrs,Production per 16hrs"},
        {_SNotGetDataTryAgain, "_SNotGetDataTryAgain", "It could not get data.Please try again."},
        {_STryAgain, "_STryAgain", "Please try again."},
        {_SNotGetData, "_SNotGetData", "It could not get data."},
        {_SUsedCommPort, "_SUsedCommPort", "COM port has already been used with others."},
        {_SMediaNotReady, "_SMediaNotReady", "Cancel write protection, and try again."},
        {_SToolNotFound, "_SToolNotFound", "Tool is not found."},
        {_SError20, "_SError20", "Needle detect"},
        {_SError18, "_SError18", "Main shaft"},
        {_SError17, "_SError17", "Alarm Y unit"},
        {_SError16, "_SError16", "Alarm X unit"},
        {_SError15, "_SError15", "Inverter trip"},
        {_SError4, "_SError4", "System memory"},
        {_SError2, "_SError2", "Power source"},
        {_SError1, "_SError1", "Circuit board"},
        {_SError0, "_SError0", "Default error"},
        {_SUSBopenFailed, "_SUSBopenFailed", "USB Open failed"},
        {_SUSBnotReady, "_SUSBnotReady",
         "USB is not ready. Re-turn on QIMRALink after connect the USB cable."},
        {_STytleProduct16hours, "_STytleProduct16hours", "Product/16hrs"},
        {_STytleProduct8hours, "_STytleProduct8hours", "Product./8hrs"},
        {_STytleProducthour, "_STytleProducthour", "Product./hr"},
        {_STytleThreadbreak, "_STytleThreadbreak", "Thread-break"},
        {_STytleProduction, "_STytleProduction", "Production"},
        {_SError70, "_SError70", "Safety sensor"},
        {_SError66, "_SError66", "Frame drive"},
        {_SError65, "_SError65", "Y Center sens."},
        {_SError64, "_SError64", "X Center sens"},
        {_SError61, "_SError61", "Y limit"},
        {_SError60, "_SError60", "X limit"},
        {_SError55, "_SError55", "Take-up cover"},
        {_SError52, "_SError52", "C sensor"},
        {_SError51, "_SError51", "L sensor"},
        {_SError50, "_SError50", "C point"},
        {_SError30, "_SError30", "Slow mismatch"},
        {_SError26, "_SError26", "Needle differ"},
        {_SError25, "_SError25", "Needle over"},
        {_SError24, "_SError24", "Needle center"},
        {_SError22, "_SError22", "Needle move"},
        {_SError21, "_SError21", "Needle move"},
        {_SError130, "_SError130", "Reader device error"},
        {_SError120, "_SError120", "Memory error"},
        {_SError118, "_SError118", "Trace data over"},
        {_SError116, "_SError116", "Not found Id"},
        {_SError114, "_SError114", "Id over"},
        {_SError112, "_SError112", "Data error"},
        {_SError111, "_SError111", "Change over"},
        {_SError110, "_SError110", "Memory full"},
        {_SError108, "_SError108", "Improper read"},
        {_SError106, "_SError106", "No function"},
        {_SError105, "_SError105", "Dual function"},
        {_SError104, "_SError104", "Miss function"},
        {_SError103, "_SError103", "Data format"},
        {_SError102, "_SError102", "Tape set"},
        {_SError91, "_SError91", "No send"},
        {_SError90, "_SError90", "Miss reception"},
        {_SError211, "_SError211", "Abs.data error"},
        {_SError210, "_SError210", "Servo serial"},
        {_SError203, "_SError203", "Install data"},
        {_SError202, "_SError202", "Install font"},
        {_SError201, "_SError201", "Transmit font"},
        {_SError200, "_SError200", "Font data"},
        {_SError193, "_SError193", "Catcher"},
        {_SError190, "_SError190", "Cut blade"},
        {_SError143, "_SError143", "Multi name"},
        {_SError142, "_SError142", "Device is full"},
        {_SError141, "_SError141", "Not found name"},
        {_SError140, "_SError140", "Entry over"},
        {_SError134, "_SError134", "Reader unit"},
        {_SError133, "_SError133", "Bad device"},
        {_SError132, "_SError132", "Write protect"},
        {_SError131, "_SError131", "Reader device not ready"},
        {_SAreaOver, "_SAreaOver", "Over area!"},
        {_SUSBCutConnection, "_SUSBCutConnection", "May I cut the connection of USB?"},
        {_SUSBcablePull, "_SUSBcablePull", "Remove a cable after you finished this software."},
        {_SDataInput, "_SDataInput", "Please input size of frame."},
        {_SPatDataSend, "_SPatDataSend", "Current pattern data will be sent."},
        {_SNoData, "_SNoData", "No data"},
        {_SOrigin, "_SOrigin", "Origin"},
        {_SPosition, "_SPosition", "Position"},
        {_SSure, "_SSure", "Sure?"},
        {_SError222, "_SError222", "Calender Data"},
        {_SError221, "_SError221", "Battery Low"},
        {_SError220, "_SError220", "Calender Stop"},
        {_SError215, "_SError215", "Frame drive error"},
        {_SError214, "_SError214", "Machine origin"},
        {_SError213, "_SError213", "Servo encoder"},
        {_SError212, "_SError212", "Servo battery"},
        {_STakasa, "_STakasa", "     Height   :"},
        {_SHaba, "_SHaba", "     Width    :"},
        {_SIrokaesuu, "_SIrokaesuu", "     Color    :"},
        {_SHarisuu, "_SHarisuu", "     Stitches :"},
        {_SGaramei, "_SGaramei", "Pattern name:"},
        {_SUseMachineFrameCheck, "_SUseMachineFrameCheck",
         "Use a Frame check function on the Embroidery machine side in the case of this model."},
        {_SRestart, "_SRestart", "Exit QIMRA Link. Check the USB cable. Restart QIMRA Link after that."},
        {_SReTurnOnMachineLink, "_SReTurnOnMachineLink",
         "Re-turn on QIMRALink after having re-turned on machine."},
        {_SDriveFull, "_SDriveFull", "distination drive is full."},
        {_SReadOnlyNotFound, "_SReadOnlyNotFound", "Read only or Cannot create file"},
        {_SInputLetter, "_SInputLetter", "Please input letter."},
    };
    // The vector is static, so the returned reference stays valid until exit.
    return entries;
}

// Never consults the current module, so it returns these rows' texts even while a module is
// loaded. An id with no row gives an empty string.
std::string EnglishText(std::uint16_t id) {
    return EnglishTextOf(Entries(), id);
}

// Once a module is current, an id the module lacks gives an empty string rather than the English
// here, because TableText does not fall back.
std::string LoadStr(Id id) {
    return TableText(Entries(), id);
}

namespace {
// One row of the error lookup: a number held in one byte and the entry that names it.
struct ErrorRow {
    std::uint8_t number;
    // Names a row of Entries; LoadStr or EnglishText turns it into the text to show.
    Id id;
};
// 64 rows, sorted by ascending number with no number repeated, so each number maps to at most one
// Id. Numbers run from 0 to 222 with gaps: 3, 5 to 14, 100 and every number above 222, among
// others, have no row. Two numbers can share a text: 21 and 22 both lead to Needle move, through
// _SError21 and _SError22.
constexpr ErrorRow kErrorRows[] = {
    {0, _SError0},     {1, _SError1},     {2, _SError2},     {4, _SError4},     {15, _SError15},
    {16, _SError16},   {17, _SError17},   {18, _SError18},   {20, _SError20},   {21, _SError21},
    {22, _SError22},   {24, _SError24},   {25, _SError25},   {26, _SError26},   {30, _SError30},
    {50, _SError50},   {51, _SError51},   {52, _SError52},   {55, _SError55},   {60, _SError60},
    {61, _SError61},   {64, _SError64},   {65, _SError65},   {66, _SError66},   {70, _SError70},
    {90, _SError90},   {91, _SError91},   {102, _SError102}, {103, _SError103}, {104, _SError104},
    {105, _SError105}, {106, _SError106}, {108, _SError108}, {110, _SError110}, {111, _SError111},
    {112, _SError112}, {114, _SError114}, {116, _SError116}, {118, _SError118}, {120, _SError120},
    {130, _SError130}, {131, _SError131}, {132, _SError132}, {133, _SError133}, {134, _SError134},
    {140, _SError140}, {141, _SError141}, {142, _SError142}, {143, _SError143}, {190, _SError190},
    {193, _SError193}, {200, _SError200}, {201, _SError201}, {202, _SError202}, {203, _SError203},
    {210, _SError210}, {211, _SError211}, {212, _SError212}, {213, _SError213}, {214, _SError214},
    {215, _SError215}, {220, _SError220}, {221, _SError221}, {222, _SError222},
};
} // namespace

// Finds the row for number by a linear scan of at most 64 rows and writes its Id to id. For
// example, 215 yields _SError215, whose built-in text is Frame drive error, and the call returns
// true.
bool ErrorEntry(std::uint8_t number, Id& id) {
    for (const ErrorRow& row : kErrorRows) {
        // The scan does not use the rows' order; it stops at the first equal number, which is the
        // only one since no number repeats.
        if (row.number == number) {
            // id is written only on a match, so after a false return it still holds what the
            // caller passed in.
            id = row.id;
            return true;
        }
    }
    // A number with no row, such as 3 or 255, returns false; nothing falls back to _SError0, whose
    // row is for number 0 alone.
    return false;
}

} // namespace Linkmessage
