// The routing of machine replies: every row of the table, with the rows whose
// order matters, against recording stand-ins of the console and its dialogs.
#include "link/MachineLink.h"
#include "interfaces/ReplyTargets.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {
using Log = std::vector<std::string>;
// Forward-declared so that FakeConsole can hold a pointer to the whole set of fakes. The body of
// FakeConsole::OnDialogReply is written after Forms is complete for the same reason.
struct Forms;

// Answers the link's "is this dialog open" queries from the name set `open`, and records each
// console callback in the shared log as "Console.<method>". Dialog replies are handed on to the
// matching fake in Forms, so their log entries carry the dialog's name instead of Console.
struct FakeConsole : TRemoteMainReplies {
    Log* log = nullptr;
    // The shown dialogs, as the console's session holds them.
    Forms* dialogs = nullptr;
    // Holds the names of the dialogs that count as open, and any name not in the set counts as
    // closed. Dispatch copies Conditions::open into it for each row, and a name must be spelled
    // exactly as in the Is calls below.
    std::set<std::string> open;
    // Returns 1 or 0 as std::uint8_t, the type the reply interface uses for its open flags.
    std::uint8_t Is(const char* name) const { return open.count(name) ? 1 : 0; }
    std::uint8_t IsPatternListOpen() const override { return Is("PatternList"); }
    std::uint8_t IsNeedleOpen() const override { return Is("Needle"); }
    std::uint8_t IsCreateOpen() const override { return Is("Create"); }
    std::uint8_t IsProductionOpen() const override { return Is("Production"); }
    std::uint8_t IsAdjustOpen() const override { return Is("Adjust"); }
    std::uint8_t IsRepeatOpen() const override { return Is("Repeat"); }
    std::uint8_t IsOffsetOpen() const override { return Is("Offset"); }
    std::uint8_t IsFrameOutOpen() const override { return Is("FrameOut"); }
    std::uint8_t IsOriginOpen() const override { return Is("Origin"); }
    std::uint8_t IsDirectOpen() const override { return Is("Direct"); }
    void OnStitchesReply(const TReplyFrame&) override { log->push_back("Console.OnStitchesReply"); }
    void OnMachineInfo(const TReplyFrame&) override { log->push_back("Console.OnMachineInfo"); }
    void OnNeedleReply(const TReplyFrame&) override { log->push_back("Console.OnNeedleReply"); }
    void OnPatternListReply(const TReplyFrame&) override { log->push_back("Console.OnPatternListReply"); }
    void OnSpeedReply(const TReplyFrame&) override { log->push_back("Console.OnSpeedReply"); }
    void OnSpeedStitchesReply(const TReplyFrame&) override { log->push_back("Console.OnSpeedStitchesReply"); }
    void OnCreateSettingsReply(const TReplyFrame&) override {
        log->push_back("Console.OnCreateSettingsReply");
    }
    void OnDesignTopReply(const TReplyFrame&) override { log->push_back("Console.OnDesignTopReply"); }
    void OnDialogReply(RemoteDialogKind kind, const TReplyFrame& f) override;
};
// OnProductionReply is reached here only through FakeConsole::OnDialogReply. So
// "Product.OnProductionReply" in the log means the reply went through the console, and
// "Product.ReceiveReply" means it went straight to the product target.
struct FakeProduct : TProductReplies {
    Log* log = nullptr;
    void OnProductionReply(const TReplyFrame&) override { log->push_back("Product.OnProductionReply"); }
    void ReceiveReply(const TReplyFrame&) override { log->push_back("Product.ReceiveReply"); }
};
struct FakePatternList : TPatternListReplies {
    Log* log = nullptr;
    void OnPatternOperationReply(const TReplyFrame&) override {
        log->push_back("PatternList.OnPatternOperationReply");
    }
    void OnPatternListReply(const TReplyFrame&) override { log->push_back("PatternList.OnPatternListReply"); }
};
struct FakeFrameCheck : TFrameCheckReplies {
    Log* log = nullptr;
    void OnFramePositionReply(const TReplyFrame&) override {
        log->push_back("FrameCheck.OnFramePositionReply");
    }
    void OnCapModeReply(const TReplyFrame&) override { log->push_back("FrameCheck.OnCapModeReply"); }
};
// Defines a fake with one overridden handler that logs "Name.Op" by joining the stringized
// arguments. For example, Adjust with OnAdjustReply logs "Adjust.OnAdjustReply", which is the
// exact text the rows expect.
#define ONE_PARSER_FAKE(Name, Base, Op)                                                                      \
    struct Name : Base {                                                                                     \
        Log* log = nullptr;                                                                                  \
        void Op(const TReplyFrame&) override { log->push_back(#Name "." #Op); }                              \
    }
ONE_PARSER_FAKE(Adjust, TRemoteAdjustReplies, OnAdjustReply);
ONE_PARSER_FAKE(Repeat, TRemoteRepeatReplies, OnRepeatReply);
ONE_PARSER_FAKE(Needle, TRemoteNeedleReplies, OnNeedleReply);
ONE_PARSER_FAKE(Offset, TRemoteOffsetReplies, OnOffsetReply);
ONE_PARSER_FAKE(FrameOut, TRemoteFrameOutReplies, OnFrameOutReply);
ONE_PARSER_FAKE(Origin, TRemoteOriginReplies, OnOriginReply);
ONE_PARSER_FAKE(Direct, TRemoteDirectReplies, OnDirectReply);
ONE_PARSER_FAKE(Create, TCreateReplies, OnCreateSettingsReply);
#undef ONE_PARSER_FAKE

// Owns the one log that every fake writes to. Because the log is shared, the order of calls across
// different targets can be checked, as in the pattern-list row where the list must log before the
// console.
struct Forms {
    Log log;
    FakeConsole console;
    FakeProduct product;
    FakePatternList patternList;
    FakeFrameCheck frameCheck;
    Adjust adjust;
    Repeat repeat;
    Needle needle;
    Offset offset;
    FrameOut frameOut;
    Origin origin;
    Direct direct;
    Create create;

    // Must run before any dispatch, because each fake's log pointer starts as nullptr. Only the
    // console, product and frame check are placed in the link's targets. Every other fake is
    // reached only through the console's OnDialogReply. Forms must not move afterwards, since
    // console.dialogs and the target pointers hold addresses into it.
    void Register(TReplyTargets& t, bool withConsole) {
        for (Log** p :
             {&console.log, &product.log, &patternList.log, &frameCheck.log, &adjust.log, &repeat.log,
              &needle.log, &offset.log, &frameOut.log, &origin.log, &direct.log, &create.log})
            *p = &log;
        // With withConsole false the link gets a null console, so any route that needs the console
        // has nowhere to deliver.
        t.frmRemoteMain = withConsole ? &console : nullptr;
        console.dialogs = this;
        t.frmProduct = &product;
        t.FrameCheck = &frameCheck;
    }
};

// Mirrors a console that forwards each dialog kind to its form. No row expects the default entry,
// so a kind without a case shows up as a test failure.
void FakeConsole::OnDialogReply(RemoteDialogKind kind, const TReplyFrame& f) {
    Forms& d = *dialogs;
    switch (kind) {
    case RemoteDialogKind::Adjust:
        return d.adjust.OnAdjustReply(f);
    case RemoteDialogKind::Repeat:
        return d.repeat.OnRepeatReply(f);
    case RemoteDialogKind::Needle:
        return d.needle.OnNeedleReply(f);
    case RemoteDialogKind::Offset:
        return d.offset.OnOffsetReply(f);
    case RemoteDialogKind::FrameOut:
        return d.frameOut.OnFrameOutReply(f);
    case RemoteDialogKind::Origin:
        return d.origin.OnOriginReply(f);
    case RemoteDialogKind::Direct:
        return d.direct.OnDirectReply(f);
    case RemoteDialogKind::Create:
        return d.create.OnCreateSettingsReply(f);
    case RemoteDialogKind::Production:
        return d.product.OnProductionReply(f);
    case RemoteDialogKind::PatternList:
        // Byte 8 holds the third command character; in the nine-byte frame of the second test that
        // is the last byte, 0xFF. So 'M','P','P','P' reaches the operation handler and
        // 'M','P','P','N' reaches the list handler.
        if (f.Byte(8) == 'P')
            return d.patternList.OnPatternOperationReply(f);
        return d.patternList.OnPatternListReply(f);
    default:
        log->push_back("Console.OnDialogReply of another dialog");
    }
}

// Rows fill this struct by position: remote, open, production, frameCheck, capQuery, modelMark,
// console. Reordering or inserting fields would silently change the meaning of every row.
struct Conditions {
    bool remote = false;
    std::set<std::string> open{};
    bool production = false;
    bool frameCheck = false;
    bool capQuery = false;
    std::uint8_t modelMark = 0;
    bool console = true;
};

// cls and c1 to c3 are the command characters passed to TReplyFrame::Make. `expected` is the whole
// effect list that Dispatch must produce, in Dispatch's order.
struct Row {
    const char* name;
    char cls;
    std::uint8_t c1, c2, c3;
    Conditions when;
    Log expected;
};

// Data that puts a known value at every byte the main window reads itself:
// bytes 9-10 (machine error number 300, error reply number 1), byte 19 (cap
// frame), byte 32 (model 7, convert cap), byte 33 (wide cap).
std::vector<std::uint8_t> ReplyData() {
    // Data index i is frame byte i + 9. The 30 bytes reach byte 38, past byte 33, the last one
    // set.
    std::vector<std::uint8_t> data(30, 0);
    // Byte 9 = 0x2C and byte 10 = 0x01 read as a little-endian pair give 0x012C = 300. Byte 10
    // alone gives the error reply number 1, hence "E-1" in the first row.
    data[0] = 0x2C;
    data[1] = 0x01;
    data[19 - 9] = 1;
    data[32 - 9] = 7;
    data[33 - 9] = 1;
    return data;
}

// Builds a fresh link and fresh fakes for each row, so no state carries between rows. It applies
// the row's conditions, dispatches one frame, then flattens everything observable into one list.
// The order is fixed: routing log, state, boxes, model, cap flags, error flag. Expected lists must
// follow that order, for example the box entry before "ErrorReplyReceived".
Log Dispatch(const Row& row) {
    // The recorded message boxes are global, so clearing them here keeps one row's box out of the
    // next row's result.
    platform::ClearRecordedMessageBoxes();
    TMachineLink link;
    Forms forms;
    forms.Register(link.Targets(), row.when.console);
    forms.console.open = row.when.open;
    link.SetRemoteMode(row.when.remote);
    link.SetProductionOpen(row.when.production);
    link.SetFrameCheckOpen(row.when.frameCheck);
    link.SetCapModeQuery(row.when.capQuery);
    link.ReplyState().ModelQueryMark = row.when.modelMark;

    link.DispatchMachineReply(TReplyFrame(TReplyFrame::Make(row.cls, row.c1, row.c2, row.c3, ReplyData())));

    Log effects = forms.log;
    // The state is reported only when it differs from kStateNoAnswer, so rows that leave the state
    // alone list no state entry.
    if (link.GetMachineState() != TMachineLink::kStateNoAnswer)
        effects.push_back("state=" + std::to_string(link.GetMachineState()));
    for (const auto& box : platform::RecordedMessageBoxes())
        effects.push_back("box=" + box.text);
    // The mark is printed next to the model so the model-query row can check that the mark went
    // from 2 to 0 once the model was stored.
    if (link.ReplyState().MachineModel != 0)
        effects.push_back("model=" + std::to_string(link.ReplyState().MachineModel) +
                          " mark=" + std::to_string(link.ReplyState().ModelQueryMark));
    // When any cap flag was stored, this also reports whether the pending cap-mode query was
    // cleared by that reply.
    if (link.CapFrame() || link.ConvertCap() || link.WideCap())
        effects.push_back(std::string("cap stored, query ") + (link.CapModeQuery() ? "pending" : "cleared"));
    if (link.ErrorReplyReceived())
        effects.push_back("ErrorReplyReceived");
    return effects;
}
} // namespace

// Answers every message box with IdOk through the hook, so dispatching never waits for a user.
// TearDown passes nullptr so the hook does not outlive the fixture.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    }
    void TearDown() override { platform::SetMessageBoxHook(nullptr); }
};

TEST_F(Dispatcher, RoutingTable) {
    // Fills the third command character of rows whose command has only two characters.
    constexpr std::uint8_t N = 0xFF;
    const std::set<std::string> allOpen{"PatternList", "Needle", "Create",   "Production", "Adjust",
                                        "Repeat",      "Offset", "FrameOut", "Origin",     "Direct"};
    // As an example, {true, allOpen, true, true, true, 2} means remote mode, every dialog open,
    // production, frame check and cap query all set, and model mark 2. The console flag keeps its
    // default of true.
    const Row rows[] = {
        {"error reply", 'E', 'E', 'R', N, {}, {"box=E-1 Circuit board", "ErrorReplyReceived"}},
        {"production from the console",
         'I',
         '%',
         'C',
         N,
         {true, {"Production"}},
         {"Product.OnProductionReply"}},
        {"production, console's not open", 'I', '%', 'C', N, {true, {}, true}, {}},
        {"production from the main window", 'I', '%', 'C', N, {false, {}, true}, {"Product.ReceiveReply"}},
        {"production, nothing open", 'I', '%', 'C', N, {}, {}},
        {"busy DDD", 'M', 'D', 'D', 'D', {}, {"state=68"}},
        {"busy DSM", 'M', 'D', 'S', 'M', {true, allOpen}, {"state=68"}},
        {"ready DSN whatever is open", 'M', 'D', 'S', 'N', {true, allOpen, true, true, true, 2}, {"state=0"}},
        {"machine error", 'M', 'D', 'S', 'E', {}, {"box=Machine error:300"}},
        {"colour change", 'M', 'D', 'S', 'S', {}, {"box=Color Change"}},
        {"direct", 'M', 'F', 'D', N, {true, {"Direct"}}, {"Direct.OnDirectReply"}},
        {"direct not open", 'M', 'F', 'D', N, {true, {}}, {}},
        {"frame out", 'M', 'P', 'F', N, {true, {"FrameOut"}}, {"FrameOut.OnFrameOutReply"}},
        {"frame position", 'M', 'P', 'F', 'P', {false, {}, false, true}, {"FrameCheck.OnFramePositionReply"}},
        {"frame position, no frame check", 'M', 'P', 'F', 'P', {true, allOpen}, {}},
        {"stitches", 'M', 'P', 'H', N, {true}, {"Console.OnStitchesReply"}},
        {"stitches outside remote mode", 'M', 'P', 'H', N, {}, {}},
        {"machine info for the model query, even in remote mode",
         'M',
         'P',
         'I',
         N,
         {true, {}, false, false, false, 2},
         {"model=7 mark=0"}},
        {"machine info to the console", 'M', 'P', 'I', N, {true}, {"Console.OnMachineInfo"}},
        {"machine info outside remote mode", 'M', 'P', 'I', N, {}, {}},
        {"needle position", 'M', 'P', 'L', N, {true}, {"Console.OnNeedleReply"}},
        {"needle dialog", 'M', 'P', 'N', N, {true, {"Needle"}}, {"Needle.OnNeedleReply"}},
        {"needle dialog not open", 'M', 'P', 'N', N, {true, {"Adjust"}}, {}},
        {"offset", 'M', 'P', 'O', 'F', {true, {"Offset"}}, {"Offset.OnOffsetReply"}},
        {"origin", 'M', 'P', 'O', N, {true, {"Origin"}}, {"Origin.OnOriginReply"}},
        {"origin not open", 'M', 'P', 'O', N, {true, {"Offset"}}, {}},
        {"pattern operation", 'M', 'P', 'P', 'P', {true}, {"PatternList.OnPatternOperationReply"}},
        {"pattern list open: list first, then console",
         'M',
         'P',
         'P',
         'N',
         {true, {"PatternList"}},
         {"PatternList.OnPatternListReply", "Console.OnPatternListReply"}},
        {"pattern list closed: console only", 'M', 'P', 'P', 'N', {true}, {"Console.OnPatternListReply"}},
        {"speed", 'M', 'P', 'X', N, {true}, {"Console.OnSpeedReply"}},
        {"speed and stitches", 'M', 'P', 'X', 'X', {true}, {"Console.OnSpeedStitchesReply"}},
        {"adjust", 'M', 'R', 'A', 'D', {true, {"Adjust"}}, {"Adjust.OnAdjustReply"}},
        {"adjust not open", 'M', 'R', 'A', 'D', {true, {"Repeat"}}, {}},
        {"repeat", 'M', 'R', 'R', 'P', {true, {"Repeat"}}, {"Repeat.OnRepeatReply"}},
        {"create settings to the dialog",
         'M',
         'R',
         'C',
         'R',
         {true, {"Create"}, false, true, true},
         {"Create.OnCreateSettingsReply"}},
        {"create settings to the console",
         'M',
         'R',
         'C',
         'R',
         {true, {}, false, true, true},
         {"Console.OnCreateSettingsReply"}},
        {"cap mode for the main window's query, before the frame check",
         'M',
         'R',
         'C',
         'R',
         {false, {}, false, true, true},
         {"cap stored, query cleared"}},
        {"cap mode to the frame check",
         'M',
         'R',
         'C',
         'R',
         {false, {}, false, true},
         {"FrameCheck.OnCapModeReply"}},
        {"cap mode with nobody asking", 'M', 'R', 'C', 'R', {}, {}},
        {"design top", 'O', 'D', 'T', 'x', {true}, {"Console.OnDesignTopReply"}},
        {"design top outside remote mode", 'O', 'D', 'T', 'x', {}, {}},
        {"PK is ignored", 'M', 'P', 'K', N, {true, allOpen, true, true, true, 2}, {}},
        {"unknown class", 'X', 'P', 'H', N, {true, allOpen}, {}},
        {"remote mode without a console reaches no console",
         'M',
         'P',
         'H',
         N,
         {true, allOpen, false, false, false, 0, false},
         {}},
    };
    // EXPECT_EQ keeps the loop going after a failure, so one run reports every mismatched row,
    // each tagged with its name.
    for (const Row& row : rows)
        EXPECT_EQ(Dispatch(row), row.expected) << row.name;
}

TEST_F(Dispatcher, ErrorReplyBoxAndSharedBuffer) {
    platform::ClearRecordedMessageBoxes();
    TMachineLink link;
    int shown = 0;
    // Counts each ErrorReplyShown emission, so the test can compare the number of signals with the
    // number of boxes.
    QObject::connect(&link, &TMachineLink::ErrorReplyShown, [&] { ++shown; });

    // Not a reply: nothing routed, the shared buffer keeps its bytes.
    link.UsbReceiveBuffer()[100] = 0x5A;
    link.DispatchMachineReply(
        TReplyFrame(std::vector<std::uint8_t>{'U', '<', 'U', 'E', 3, 0, 'E', 'R', 0xFF}));
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
    EXPECT_EQ(link.UsbReceiveBuffer()[100], 0x5A);

    // Error 0 shows "???" and the text of error 0; error 3 has no text after the blank.
    link.DispatchMachineReply(TReplyFrame(TReplyFrame::Make('E', 'E', 'R', 0xFF, {0, 0})));
    link.DispatchMachineReply(TReplyFrame(TReplyFrame::Make('E', 'E', 'R', 0xFF, {0, 3})));
    // A short error frame: the number past its end reads as 0.
    link.DispatchMachineReply(TReplyFrame(TReplyFrame::Make('E', 'E', 'R', 0xFF)));
    const auto& boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    // Error reply number 0 gives this text.
    EXPECT_EQ(boxes[0].text, "E-??? Default error");
    EXPECT_EQ(boxes[1].text, "E-3 ");
    // The third frame has no data bytes. Its missing number reads as 0, so its box matches the
    // first one.
    EXPECT_EQ(boxes[2].text, "E-??? Default error");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].icon, platform::BoxIcon::Stop);
    // The flag reads 1 after three error replies, so it records that an error reply was received
    // rather than how many.
    EXPECT_EQ(link.ErrorReplyReceived(), 1);
    // Three signals match the three boxes. The frame that was not a reply emitted none.
    EXPECT_EQ(shown, 3);
    // After the error replies the marker byte is 0, so handling them zeroed at least this part of
    // the shared buffer.
    EXPECT_EQ(link.UsbReceiveBuffer()[100], 0);
}
