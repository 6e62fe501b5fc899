/*
 * Keeps the built-in English of the network program's message table and turns an id into text.
 * Entries builds the table once, on first call, as a function-local static that lives until exit.
 * EnglishText searches it directly and ignores any module. LoadStr goes through TableText, which
 * takes the current module's text whenever one is current. The entries shared with the link
 * program's table carry the same English as the link table's entries of those names.
 */
#include "messages/Lanmessage.h"

#include "messages/LanguageModule.h"

namespace Lanmessage {

const std::vector<Entry>& Entries() {
    // Rows run by falling id; EnglishTextOf scans them in order and takes the first match. Some
    // texts keep a leading or trailing space, as _SOverRange, _SServerNotOpened and
    // _SFileNotChanged do. Others pack several fields into one string, as the comma-separated
    // column names of _SFileSvcContents do. A module line replaces the whole text, spaces
    // included, since Parse keeps everything after the tab.
    static const std::vector<Entry> entries = {
        {_STitleInformation, "_STitleInformation", "INFORMATION"},
        {_STitleError, "_STitleError", "ERROR"},
        {_STimeOut, "_STimeOut", "Communication has been interrupted!"},
        {_SMachineBusy, "_SMachineBusy", "Machine is busy"},
        {_SProgramReset, "_SProgramReset", "Please restart this program."},
        {_SNotOpen, "_SNotOpen", "Pattern is not open!"},
        {_SPatternNotFound, "_SPatternNotFound", "Pattern is not found."},
        {_SDataExist, "_SDataExist", "Data do not exist."},
        {_STytleHead, "_STytleHead", "Head"},
        {_STytleProductionData, "_STytleProductionData", "Production Data"},
        {_STytleOperatingRate, "_STytleOperatingRate", "Operating rate"},
        {_STytleRunningTime, "_STytleRunningTime", "Running time"},
        {_STytleStillTime, "_STytleStillTime", "Still-time"},
        {_SFileSvcContents, "_SFileSvcContents",
         "Head,Production,Thread-break,Production per hr,Production per 8hrs,Production per 16hrs"},
        {_SNotGetDataTryAgain, "_SNotGetDataTryAgain", "It could not get data.Please try again."},
        {_SNotGetData, "_SNotGetData", "It could not get data."},
        {_STytleProduct16hours, "_STytleProduct16hours", "Product/16hrs"},
        {_STytleProduct8hours, "_STytleProduct8hours", "Product./8hrs"},
        {_STytleProducthour, "_STytleProducthour", "Product./hr"},
        {_STytleThreadbreak, "_STytleThreadbreak", "Thread-break"},
        {_STytleProduction, "_STytleProduction", "Production"},
        {_SAreaOver, "_SAreaOver", "Over area!"},
        {_SNoData, "_SNoData", "No data"},
        {_SSure, "_SSure", "Sure?"},
        {_SReadOnlyNotFound, "_SReadOnlyNotFound", "Read only or Cannot create file"},
        {_SInputLetter, "_SInputLetter", "Please input letter."},
        {_SNotFindHosts, "_SNotFindHosts", "HOSTS File is not found."},
        {_SPleaseInputData, "_SPleaseInputData", "Please input data."},
        {_SAlreadyDefind, "_SAlreadyDefind", "This combination has already been defind."},
        {_SAlreadyDefindIP, "_SAlreadyDefindIP", "IP Address has already been defind."},
        {_SAlreadyDefindName, "_SAlreadyDefindName", "Name has already been defind."},
        {_SPort, "_SPort", "Port"},
        {_SOverRange, "_SOverRange", " over range!"},
        {_SChangeIPaddress, "_SChangeIPaddress", "Please change IP address of the PC."},
        {_SIPandName, "_SIPandName", "IP address & Machine name"},
        {_SIP, "_SIP", "IP address"},
        {_SMachineName, "_SMachineName", "Machine name"},
        {_SHostsNotWritten, "_SHostsNotWritten", "The HOSTS file could not be written; it is unchanged."},
        {_SServerNotOpened, "_SServerNotOpened", "The server could not listen on port "},
        {_SLogIn, "_SLogIn", "Log-in"},
        {_SMachineDataFalse, "_SMachineDataFalse", "No receiving data."},
        {_SLogOut, "_SLogOut", "Log-out"},
        {_SAbortedMachine, "_SAbortedMachine", "aborted by EMB.machine"},
        {_SReleaseError, "_SReleaseError", "Release. Error message"},
        {_SErrorOther, "_SErrorOther", "undefinition"},
        {_SMachineIsMenu, "_SMachineIsMenu", "Machine is \"MENU\"."},
        {_SNoPintureData, "_SNoPintureData", "No picture data"},
        {_SNoPicture, "_SNoPicture", "No picture"},
        {_SCopySure, "_SCopySure", "Copy. Sure?"},
        {_SFileDelete, "_SFileDelete", "Sure? Delete"},
        {_SFileAlreadyExists, "_SFileAlreadyExists", "Pattern Name already exists."},
        {_SPasteSameFolder, "_SPasteSameFolder", "The design is already in this folder."},
        {_SReplaceDesign, "_SReplaceDesign", "A design of this name is already here. Replace it?"},
        {_SFileNotChanged, "_SFileNotChanged", "The file could not be changed: "},
        {_SPleaseSelect, "_SPleaseSelect", "Please select file."},
        {_SNonConnect, "_SNonConnect", "No connection!"},
        {_SPleaseSelectMachine, "_SPleaseSelectMachine", "Please select Machine."},
        {_SDesignTooLarge, "_SDesignTooLarge", "The design is too large to send."},
        {_SRenameFailed, "_SRenameFailed", "ファイルの変換に失敗しました。"},
        {_SRenameBefore, "_SRenameBefore", "変更前："},
        {_SRenameAfter, "_SRenameAfter", "変更後："},
        {_SInfoFileShared, "_SInfoFileShared",
         "The information file of this name holds the parameters of another design too, which then "
         "takes this design's parameters. Save?"},
        {_SDetail, "_SDetail", "detail"},
        {_SSureChange, "_SSureChange", "Sure? Data Change"},
        {_SLogTitle, "_SLogTitle", "Log message"},
        {_SMessage, "_SMessage", "Message"},
        {_SDateTime, "_SDateTime", "Date Time"},
        {_SLotSizeRange, "_SLotSizeRange", "The target quantity must be a whole number from 0 to 2147483647."},
        {_STooManyColorStops, "_STooManyColorStops", "A design holds at most 250 color changes."},
        {_SDesignChangedInSend, "_SDesignChangedInSend",
         "The design file was changed while it was sent. The transfer has been stopped; please send it again."},
        {_SStopTransfer, "_SStopTransfer", "The design has not been sent completely. Stop the transfer?"},
    };
    // The vector is static, so the returned reference stays valid until exit.
    return entries;
}

// Unlike LoadStr, it never consults the current module, so it returns these rows' texts even while
// a module is loaded, the non-English rename texts included.
std::string EnglishText(std::uint16_t id) {
    return EnglishTextOf(Entries(), id);
}

// Once a module is current, an id the module lacks gives an empty string rather than the English
// here, because TableText does not fall back. The three _SRename texts are built in as Japanese,
// so with no module current they show in Japanese.
std::string LoadStr(Id id) {
    return TableText(Entries(), id);
}

} // namespace Lanmessage
