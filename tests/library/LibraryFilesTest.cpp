// The library's file rules without a window: which names it lists, the
// attribute text, and copy, delete and rename of a design with its
// information file.
#include "design/DesignType.h"
#include "lan-core/LibraryFiles.h"
#include "library/FileInfoForm.h"
#include "tests/support/core/TestFiles.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace library;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

using Bytes = std::vector<unsigned char>;

// An information file whose every byte is its offset's low byte.
Bytes InfoBytes() {
    Bytes bytes(3072);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

// ListedDesignType maps the extensions tap, dst, dsb and dsz to 1 to 4 in any mix of case; any
// other extension, and a bare "tap" with no extension at all, gives 0.
TEST(LibraryFiles, ListedNamesAndAttributeTexts) {
    const std::pair<const char*, int> names[] = {{"A.TAP", 1}, {"b.Dst", 2}, {"c.dsb", 3}, {"d.DSZ", 4},
                                                 {"c.txt", 0}, {"tap", 0},   {"e.qm1", 0}};
    for (const auto& [name, type] : names)
        EXPECT_EQ(ListedDesignType(name), type) << name;
    EXPECT_EQ(AttributeText(0), "");
    EXPECT_EQ(AttributeText(kAttrArchive), "Archive   ");
    // Each set flag adds its word padded with spaces to ten characters, in the order the expected
    // text shows, whatever the order of the bits.
    EXPECT_EQ(AttributeText(kAttrReadOnly | kAttrArchive | kAttrDirectory | kAttrHidden),
              "Archive   Folder    Hidden    Read only ");
    // A word of ten letters gets no padding, so "Compressed" runs straight into "Folder".
    EXPECT_EQ(AttributeText(0x9B7), "Archive   CompressedFolder    Normal    Hidden    Read only System    Temporary ");
}

TEST(LibraryFiles, TenthsAsMillimetres) {
    // One decimal is shown only when the tenths are not zero, so 20 gives "2". The sign stays when
    // the whole part is zero, so -7 gives "-0.7", not "0.7".
    const std::pair<int, const char*> values[] = {{123, "12.3"}, {-45, "-4.5"}, {0, "0"}, {20, "2"}, {-7, "-0.7"}};
    for (const auto& [tenths, text] : values)
        EXPECT_EQ(TenthsText(tenths), text) << tenths;
}

TEST(LibraryFiles, RenameTexts) {
    // One to eight letters, digits or underscores are taken, and so is a lone "-". Empty text,
    // nine characters, a space, a path, "a-b" and non-ASCII bytes are refused.
    const std::pair<const char*, bool> texts[] = {{"CD", true},  {"a_1", true},      {"ABCDEFGH", true},
                                                  {"-", true},   {"", false},        {"ABCDEFGHI", false},
                                                  {"a b", false}, {"../x", false},   {"a-b", false},
                                                  {"\xc3\xa4", false}};
    for (const auto& [text, taken] : texts)
        EXPECT_EQ(IsRenameText(text), taken) << text;
}

// Renaming moves the design and its information file together, and writes the new name into the
// information file.
TEST(LibraryFiles, RenameCarriesTheInformationFileAndWritesTheName) {
    TempFolder folder;
    WriteFileBytes(folder / "AB.tap", {1, 2, 3});
    WriteFileBytes(folder / "AB.qm1", InfoBytes());
    ASSERT_EQ(RenameDesign(folder / "AB.tap", "CD").result, TFileResult::Done);
    EXPECT_FALSE(fs::exists(folder / "AB.tap"));
    EXPECT_FALSE(fs::exists(folder / "AB.qm1"));
    EXPECT_EQ(ReadFileBytes(folder / "CD.tap"), Bytes({1, 2, 3}));
    Bytes expected = InfoBytes();
    // The new name lands at offsets 240 to 247, padded with spaces to eight bytes. "CD" becomes
    // its two letters and six 0x20 bytes; every other byte keeps InfoBytes' value.
    const Bytes name = {0x43, 0x44, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::copy(name.begin(), name.end(), expected.begin() + 240);
    EXPECT_EQ(ReadFileBytes(folder / "CD.qm1"), expected);
    // Exactly two entries are left, so neither old name nor any extra file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);

    // An information file named in capitals is found and keeps its extension.
    WriteFileBytes(folder / "EF.dst", {9});
    WriteFileBytes(folder / "EF.QM1", InfoBytes());
    ASSERT_EQ(RenameDesign(folder / "EF.dst", "GH").result, TFileResult::Done);
    EXPECT_TRUE(fs::exists(folder / "GH.dst"));
    // Offset 241 holds the second letter of the new name, here 'H' of "GH", which proves the
    // capitalised information file was rewritten.
    EXPECT_EQ(ReadFileBytes(folder / "GH.QM1")[241], 'H');
}

TEST(LibraryFiles, RenameReplacesNothingAndStaysInItsFolder) {
    TempFolder folder;
    WriteFileBytes(folder / "AB.tap", {1});
    WriteFileBytes(folder / "AB.qm1", InfoBytes());
    WriteFileBytes(folder / "CD.tap", {2});
    WriteFileBytes(folder / "EF.qm1", {3});
    EXPECT_EQ(RenameDesign(folder / "AB.tap", "CD").result, TFileResult::AlreadyExists);
    // Renaming to its own name counts as a taken name, not as nothing to do.
    EXPECT_EQ(RenameDesign(folder / "AB.tap", "AB").result, TFileResult::AlreadyExists);
    // The information file's new name is taken: the design keeps its name too.
    EXPECT_EQ(RenameDesign(folder / "AB.tap", "EF").result, TFileResult::AlreadyExists);
    // Names are checked before any file is touched; a path part, an empty name or nine characters
    // all give BadName.
    for (const char* name : {"../AB", "", "a/b", "ABCDEFGHI"})
        EXPECT_EQ(RenameDesign(folder / "AB.tap", name).result, TFileResult::BadName) << name;
    // A design another program deleted meanwhile is told gone, not its new
    // name taken.
    const TFileOutcome gone = RenameDesign(folder / "XY.tap", "GH");
    // The error text is the standard message for a missing file.
    EXPECT_EQ(gone.result, TFileResult::NotADesign);
    EXPECT_EQ(gone.error, std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(ReadFileBytes(folder / "AB.tap"), Bytes({1}));
    EXPECT_EQ(ReadFileBytes(folder / "AB.qm1"), InfoBytes());
    EXPECT_EQ(ReadFileBytes(folder / "CD.tap"), Bytes({2}));
    EXPECT_EQ(ReadFileBytes(folder / "EF.qm1"), Bytes({3}));
    // Four entries, as written, so no failed rename created, moved or removed anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 4);
}

TEST(LibraryFiles, DeleteTakesRegularDesignFilesOnly) {
    TempFolder folder;
    // A folder named like a design is no design; it and its content stay.
    fs::create_directories(folder / "x.tap" / "inside");
    WriteFileBytes(folder / "y.dsb", {1});
    // The information file is found beside "y.dsb" although its stem is in capitals, and is
    // deleted with it.
    WriteFileBytes(folder / "Y.qm1", {2});
    WriteFileBytes(folder / "z.tap", {3});
    EXPECT_EQ(DeleteDesign(folder / "x.tap").result, TFileResult::NotADesign);
    EXPECT_TRUE(fs::is_directory(folder / "x.tap" / "inside"));
    EXPECT_EQ(DeleteDesign(folder / "y.dsb").result, TFileResult::Done);
    EXPECT_FALSE(fs::exists(folder / "y.dsb"));
    EXPECT_FALSE(fs::exists(folder / "Y.qm1"));
    EXPECT_TRUE(fs::exists(folder / "z.tap"));
    EXPECT_EQ(DeleteDesign(folder / "gone.tap").result, TFileResult::NotADesign);
}

TEST(LibraryFiles, CopyBringsTheInformationFileAndAsksBeforeReplacing) {
    TempFolder from, to;
    WriteFileBytes(from / "R.tap", {1, 2});
    WriteFileBytes(from / "R.qm1", {7});
    int asked = 0;
    // The ask callback is called only when the target already holds the design, so a first copy
    // asks nothing.
    ASSERT_EQ(CopyDesign(from / "R.tap", to.Path(), [&] { return ++asked, true; }).result, TFileResult::Done);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ReadFileBytes(to / "R.tap"), Bytes({1, 2}));
    EXPECT_EQ(ReadFileBytes(to / "R.qm1"), Bytes({7}));

    // Into its own folder: refused, the design untouched.
    EXPECT_EQ(CopyDesign(from / "R.tap", from.Path(), nullptr).result, TFileResult::SameFolder);
    EXPECT_EQ(ReadFileBytes(from / "R.tap"), Bytes({1, 2}));

    WriteFileBytes(from / "R.tap", {3, 4, 5});
    WriteFileBytes(from / "R.qm1", {8});
    // A declined replacement leaves both target files as they were.
    EXPECT_EQ(CopyDesign(from / "R.tap", to.Path(), [&] { return ++asked, false; }).result,
              TFileResult::NotReplaced);
    EXPECT_EQ(ReadFileBytes(to / "R.tap"), Bytes({1, 2}));
    EXPECT_EQ(CopyDesign(from / "R.tap", to.Path(), [&] { return ++asked, true; }).result, TFileResult::Done);
    // Two questions in all: the declined one and the accepted one.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadFileBytes(to / "R.tap"), Bytes({3, 4, 5}));
    EXPECT_EQ(ReadFileBytes(to / "R.qm1"), Bytes({8}));
    EXPECT_EQ(std::distance(fs::directory_iterator(to.Path()), fs::directory_iterator()), 2);

    // Only a regular design file is copied.
    fs::create_directories(from / "f.tap");
    WriteFileBytes(from / "notes.txt", {1});
    // A folder and a file with no design extension are both refused.
    EXPECT_EQ(CopyDesign(from / "f.tap", to.Path(), nullptr).result, TFileResult::NotADesign);
    EXPECT_EQ(CopyDesign(from / "notes.txt", to.Path(), nullptr).result, TFileResult::NotADesign);
}

// A command whose file calls are refused from any one on (its folder stopped
// answering, or the window gave up waiting for it): it makes no further
// change, and the folder is as it was, or the change is whole where it could
// not be undone (a delete whose design has gone takes its information file).
TEST(LibraryFiles, ACommandRefusedAtAnyCallLeavesTheFolderAsItWasOrWhole) {
    // For each command, allowed grows from 0. Each file call goes through step, and the call with
    // zero-based index allowed and every later one is refused, so every point of failure is tried
    // once.
    enum class Command { Copy, CopyOver, Rename, Delete };
    for (const Command command : {Command::Copy, Command::CopyOver, Command::Rename, Command::Delete}) {
        for (int allowed = 0;; ++allowed) {
            SCOPED_TRACE(testing::Message() << "command " << int(command) << ", calls allowed " << allowed);
            TempFolder from, to;
            WriteFileBytes(from / "R.tap", {1, 2});
            WriteFileBytes(from / "R.qm1", InfoBytes());
            if (command == Command::CopyOver) {
                WriteFileBytes(to / "R.tap", {9});
                // The differently cased information file at the target must be replaced, not kept
                // beside the new one; only "R.qm1" and "R.tap" may remain.
                WriteFileBytes(to / "r.QM1", {8});
            }
            // The folder compared is the one the command changes: the target of a copy, or the
            // design's own folder.
            const fs::path folder = command == Command::Rename || command == Command::Delete ? from.Path() : to.Path();
            const auto before = testsupport::FilesIn(folder);
            int calls = 0;
            // calls counts refused calls too, so after a refusal it ends above allowed.
            const TFileStep step = [&](const fs::path&) { return calls++ < allowed; };
            TFileOutcome outcome;
            switch (command) {
            case Command::Copy:
            case Command::CopyOver:
                outcome = CopyDesign(from / "R.tap", to.Path(), [] { return true; }, step);
                break;
            case Command::Rename:
                outcome = RenameDesign(from / "R.tap", "S", step);
                break;
            case Command::Delete:
                outcome = DeleteDesign(from / "R.tap", step);
                break;
            }
            const auto after = testsupport::FilesIn(folder);
            // A refused command must leave the compared folder exactly as it was.
            if (outcome.result == TFileResult::NotAnswering) {
                EXPECT_EQ(after, before);
                continue;
            }
            // Any result other than NotAnswering must be a whole change; a delete whose design is
            // already gone still reports Done and takes its information file.
            ASSERT_EQ(outcome.result, TFileResult::Done) << outcome.error;
            std::vector<std::string> names;
            for (const auto& [name, bytes] : after)
                names.push_back(name);
            switch (command) {
            case Command::Copy:
            case Command::CopyOver:
                EXPECT_EQ(names, std::vector<std::string>({"R.qm1", "R.tap"}));
                EXPECT_EQ(after.at("R.qm1"), InfoBytes());
                break;
            case Command::Rename:
                EXPECT_EQ(names, std::vector<std::string>({"S.qm1", "S.tap"}));
                break;
            case Command::Delete:
                EXPECT_TRUE(names.empty());
                break;
            }
            // Example: a command of three calls with allowed 2 ends with calls 3, one refused, so
            // the loop goes on. With allowed 3 it ends with calls 3, nothing was refused, and the
            // loop stops.
            if (calls <= allowed)
                break; // no call was refused: every step has been through
        }
    }
}

} // namespace
