#include "base/FileSystem.h"
#include "design/DesignPlace.h"
#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/SaveRules.h"
#include "widgets/ViewForm.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "design/TapeCoding.h"
#include "link/EasyEditPanel.h"
#include "tests/link/OpenThroughDialog.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/FilesBetween.h"
#include "tests/support/core/PlacementHold.h"
#include "tests/support/core/PlacementSeam.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"
#include "tests/widgets/SaveThroughDialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <functional>
#include <cerrno>
#include <fcntl.h>

namespace fs = std::filesystem;

namespace {
fs::path MakeTape(const fs::path& path, int coding) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (int i = 0; i < 15; ++i)
        list.Emplace(StitchRecord::Move(10, i % 2 ? 5 : -5));
    list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
    list.Emplace(StitchRecord::Move(50, 50));
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 37));
    for (int i = 0; i < 8; ++i)
        list.Emplace(StitchRecord::Move(-10, 3));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(coding, path));
    return path;
}

std::vector<std::uint8_t> Bytes(const fs::path& path) {
    auto bytes = testsupport::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<StitchRecord> ReadBack(const fs::path& path, int coding) {
    StitchList list;
    DesignInfoHeader header;
    TNewQimraTape reader(list);
    EXPECT_TRUE(reader.ReadTape(coding, path, header));
    std::vector<StitchRecord> out;
    for (auto* node = list.Head(); node; node = node->next)
        out.push_back(*node->data);
    return out;
}

std::vector<StitchRecord> Records(StitchList& list) {
    std::vector<StitchRecord> out;
    for (auto* node = list.Head(); node; node = node->next)
        out.push_back(*node->data);
    return out;
}

struct Fixture {
    explicit Fixture(bool infoFilesOn = true) {
        testsupport::ClearSettings();
        platform::ClearStorageOverrides();
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::Qm1Rd, infoFilesOn ? 0 : 1);
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest&) { return boxAnswer; });
        form = std::make_unique<TMainForm>();
        form->FormCreate();
        form->show();
        platform::SetStartFolder(folder.Path());
    }
    ~Fixture() {
        form.reset();
        platform::SetMessageBoxHook(nullptr);
        platform::SetModalHook(nullptr);
        platform::ClearStorageOverrides();
    }
    // The operator answers the Save dialog: chosen typed and Save (empty:
    // Cancel); what it proposed is recorded.
    void AnswerSaveDialog(const fs::path& chosen) {
        platform::SetModalHook(testsupport::AnswerSaveDialog(chosen.string(), [this](TSaveDialog& save) {
            ++dialogs;
            proposed = testsupport::ProposedIn(save).string();
            title = save.windowTitle().toStdString();
            filter = save.cbSaveFileType->currentText().toStdString();
        }));
    }
    TViewForm* Open(const fs::path& path) {
        EXPECT_TRUE(form->OpenDesignByName(path.string()));
        return form->ActiveView();
    }
    bool InOpenList(const fs::path& path) {
        for (auto* node = form->OpenDesignList().Head(); node; node = node->next)
            if (*node->data == path.string())
                return true;
        return false;
    }
    void CloseWindow(TViewForm* view) {
        for (QMdiSubWindow* sub : form->MdiArea()->subWindowList())
            if (sub->widget() == view)
                sub->close();
        // The closed window is freed.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string LastBoxText() const {
        return platform::RecordedMessageBoxes().empty() ? std::string()
                                                        : platform::RecordedMessageBoxes().back().text;
    }

    testsupport::CurrentFolderScope currentFolder; // the start folder is set to folder
    testsupport::TempFolder folder;
    std::unique_ptr<TMainForm> form;
    int boxAnswer = platform::IdYes;
    int dialogs = 0;
    std::string proposed, title, filter;
};
} // namespace

TEST(SaveDesign, SaveAsWritesTheTapeAndItsInformationFileAndBecomesTheDesignsFile) {
    Fixture f;
    const fs::path source = MakeTape(f.folder / "rose.tap", 2);
    TViewForm* view = f.Open(source);
    view->Header().ScaleX = 150;
    view->Header().NeedleTable[1].Byte0 = 7;
    *view->GetDirtyFlag() = 1;
    *view->GetEditFlag() = 1;
    f.form->ShowIndicators(view->Indicators());
    const fs::path target = f.folder / "ABCDEFGHIJKL.tap";
    f.AnswerSaveDialog(target);

    f.form->Action("SaveAs1")->trigger();

    EXPECT_EQ(f.proposed, source.string());
    EXPECT_EQ(f.title, "Save As...");
    EXPECT_EQ(f.filter, "QIMRA(*.tap)");
    // The coding of the design opened last (a coding 2 tape), kept by the main window.
    EXPECT_EQ(f.form->GetDataFormat(), 2);
    EXPECT_EQ(Bytes(target), Bytes(source));
    EXPECT_EQ(ReadBack(target, 2), Records(view->Stitches()));
    // The information file: the header with the first 8 characters of the name.
    DesignInfoHeader expected = view->Header();
    EXPECT_EQ(expected.DesignNameText(), "ABCDEFGH");
    const auto header = InfoHeaderBytes(expected);
    EXPECT_EQ(Bytes(f.folder / "ABCDEFGHIJKL.qm1"), std::vector<std::uint8_t>(header.begin(), header.end()));
    EXPECT_EQ(Bytes(f.folder / "ABCDEFGHIJKL.qm1")[128], 150);
    // The window now stands for the new file.
    EXPECT_EQ(view->GetFileName(), target.string());
    EXPECT_EQ(view->windowTitle().toStdString(), "ABCDEFGHIJKL.tap");
    EXPECT_TRUE(f.InOpenList(target));
    EXPECT_FALSE(f.InOpenList(source));
    EXPECT_EQ(*view->GetDirtyFlag(), 0);
    EXPECT_EQ(*view->GetEditFlag(), 0);
    EXPECT_FALSE(f.form->Action("Revert1")->isEnabled());
    // The source can be opened again beside it.
    EXPECT_TRUE(f.form->OpenDesignByName(source.string()));
}

TEST(SaveDesign, SaveAsToItsOwnPathWritesTheInformationFileOnlyWhenItIsThere) {
    Fixture f;
    const fs::path path = MakeTape(f.folder / "AB.tap", 1);
    TViewForm* view = f.Open(path);
    view->Header().ScaleY = 120;
    f.AnswerSaveDialog(path);
    f.form->tbtnSaveAsClick();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(f.folder / "AB.qm1"));
    EXPECT_EQ(view->GetFileName(), path.string());
    EXPECT_TRUE(f.InOpenList(path));

    testsupport::WriteFileBytes(f.folder / "AB.qm1", std::vector<unsigned char>(3072, 0));
    // An edit saved becomes what "Edit revert" returns to.
    view->Stitches().Last();
    view->Stitches().InsertBeforeCurrent(std::make_unique<StitchRecord>(StitchRecord::Move(4, 4)));
    const auto saved = Records(view->Stitches());
    f.form->tbtnSaveAsClick();
    view->RestoreStitches();
    EXPECT_EQ(Records(view->Stitches()), saved);
    const auto written = Bytes(f.folder / "AB.qm1");
    ASSERT_EQ(written.size(), 3072u);
    EXPECT_EQ(std::string(written.begin() + 240, written.begin() + 248), "AB      ");
    EXPECT_EQ(written[130], 120);
}

TEST(SaveDesign, CancelledSaveAsWritesNothingAndLeavesTheDataFormatUndetected) {
    Fixture f;
    TViewForm* view = f.Open(MakeTape(f.folder / "a.tap", 3));
    *view->GetDirtyFlag() = 1;
    f.AnswerSaveDialog({});
    f.form->tbtnSaveAsClick();
    EXPECT_EQ(f.dialogs, 1);
    EXPECT_EQ(f.form->GetDataFormat(), 0);
    EXPECT_EQ(*view->GetDirtyFlag(), 1);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST(SaveDesign, FailuresKeepTheDesignItsNameAndItsMarks) {
    struct Case {
        const char* what;
        bool full;           // the destination has no room
        const char* target;  // under the test folder
        const char* message; // shown
    };
    const Case cases[] = {
        {"drive full", true, "out/new.tap", "distination drive is full."},
        {"folder missing", false, "missing/new.tap", "Read only or Cannot create file"},
        {"DST-family name", false, "out/new.DST", "Read only or Cannot create file"},
    };
    for (const Case& c : cases) {
        for (bool onClose : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (onClose ? " on close" : " save as"));
            Fixture f;
            fs::create_directories(f.folder / "out");
            if (c.full)
                platform::SetStorageOverride(f.folder / "out", {platform::DriveType::Fixed, false, 10});
            const fs::path path = MakeTape(f.folder / "a.tap", 1);
            TViewForm* view = f.Open(path);
            *view->GetDirtyFlag() = 1;
            f.AnswerSaveDialog(f.folder / c.target);
            if (onClose)
                f.CloseWindow(view);
            else
                f.form->tbtnSaveAsClick();
            ASSERT_EQ(f.form->DesignWindowCount(), 1);
            EXPECT_EQ(f.LastBoxText(), c.message);
            EXPECT_FALSE(fs::exists(f.folder / c.target));
            EXPECT_EQ(*view->GetDirtyFlag(), 1);
            EXPECT_EQ(view->GetFileName(), path.string());
            EXPECT_TRUE(f.InOpenList(path));
        }
    }
}

TEST(SaveDesign, ClosingAChangedDesignSavesItWhenAskedAndCloses) {
    Fixture f;
    const fs::path path = MakeTape(f.folder / "a.tap", 1);
    TViewForm* view = f.Open(path);
    view->Stitches().Last();
    view->Stitches().InsertBeforeCurrent(
        std::make_unique<StitchRecord>(StitchRecord::Move(-20, -20))); // an edit
    const auto edited = Records(view->Stitches());
    *view->GetDirtyFlag() = 1;
    const fs::path target = f.folder / "b.tap";
    f.AnswerSaveDialog(target);
    f.CloseWindow(view);
    EXPECT_EQ(f.proposed, path.string());
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_EQ(ReadBack(target, 1), edited);
    EXPECT_TRUE(fs::exists(f.folder / "b.qm1"));
    EXPECT_TRUE(f.form->OpenDesignList().Empty());

    // Answering Yes and then cancelling the dialog keeps the window and its changes.
    view = f.Open(path);
    *view->GetDirtyFlag() = 1;
    f.AnswerSaveDialog({});
    const auto before = Bytes(path);
    f.CloseWindow(view);
    EXPECT_EQ(f.dialogs, 2);
    ASSERT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(*view->GetDirtyFlag(), 1);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_TRUE(f.InOpenList(path));

    // So does the program's close: nothing closes, the program stays.
    f.form->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.dialogs, 3);
    EXPECT_TRUE(f.form->isVisible());
    ASSERT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(*view->GetDirtyFlag(), 1);
}

TEST(SaveDesign, ATapeOpenedThroughTheDialogIsSavedInTheCodingItCameIn) {
    // A coding 2 tape opened with "Auto" in the Open dialog; each save detects
    // the coding from the file opened last, wherever the dialog found it.
    enum class How { SaveAs, SaveOnClose, OverwriteAfterEdit };
    for (How how : {How::SaveAs, How::SaveOnClose, How::OverwriteAfterEdit}) {
        SCOPED_TRACE(static_cast<int>(how));
        Fixture f;
        fs::create_directories(f.folder / "designs");
        const fs::path path = MakeTape(f.folder / "designs" / "brd.tap", 2);
        testsupport::OpenThroughDialog(*f.form, path);
        TViewForm* view = f.form->ActiveView();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->GetFileName(), fs::canonical(path).string());
        EXPECT_EQ(f.form->GetDataFormat(), 0);
        const fs::path target = how == How::OverwriteAfterEdit ? path : f.folder / "copy.tap";
        f.AnswerSaveDialog(target);
        switch (how) {
        case How::SaveAs:
            f.form->Action("SaveAs1")->trigger();
            break;
        case How::SaveOnClose:
            *view->GetDirtyFlag() = 1;
            f.CloseWindow(view);
            EXPECT_EQ(f.form->DesignWindowCount(), 0);
            break;
        case How::OverwriteAfterEdit:
            f.form->Action("EasyEdit1")->trigger();
            ASSERT_TRUE(f.form->SimpleEditActive());
            f.form->EditPanel()->spbNull->click();
            f.form->EditPanel()->btnEditReturn->click();
            EXPECT_FALSE(f.form->SimpleEditActive());
            break;
        }
        EXPECT_EQ(f.form->GetDataFormat(), 2);
        EXPECT_EQ(DetectTapeCodingOfFile(target), 2);
        if (how != How::OverwriteAfterEdit) {
            EXPECT_EQ(Bytes(target), Bytes(path));
        }
    }
}

TEST(SaveDesign, AChangedDstDesignIsSavedOnCloseAsATapeOfItsFamily) {
    const fs::path samples = testsupport::SamplesFolder();
    if (samples.empty() || !fs::exists(samples / "Embroidermodder_Star.DSB"))
        GTEST_SKIP() << "no sample designs";
    Fixture f;
    TViewForm* view = f.Open(samples / "Embroidermodder_Star.DSB");
    const auto stitches = Records(view->Stitches());
    *view->GetDirtyFlag() = 1;
    const fs::path target = f.folder / "Embroidermodder_Star.tap";
    f.AnswerSaveDialog(target);
    f.CloseWindow(view);
    EXPECT_EQ(f.proposed, (samples / "Embroidermodder_Star.tap").lexically_normal().string());
    EXPECT_EQ(f.form->GetDataFormat(), 2);
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_EQ(ReadBack(target, 2), stitches);
    EXPECT_TRUE(f.form->OpenDesignList().Empty());
    // The DST-family file can be opened again.
    EXPECT_TRUE(f.form->OpenDesignByName((samples / "Embroidermodder_Star.DSB").string()));
}

TEST(SaveDesign, SaveAsOfADstFamilyDesignProposesItsOwnNameAndWritesTheFamilyCoding) {
    const fs::path samples = testsupport::SamplesFolder();
    if (samples.empty() || !fs::exists(samples / "Embroidermodder_Star.DSB"))
        GTEST_SKIP() << "no sample designs";
    Fixture f;
    TViewForm* view = f.Open(samples / "Embroidermodder_Star.DSB");
    const fs::path target = f.folder / "ROSE.TAP";
    f.AnswerSaveDialog(target);
    f.form->tbtnSaveAsClick();
    EXPECT_EQ(f.proposed, (samples / "Embroidermodder_Star.DSB").lexically_normal().string());
    EXPECT_EQ(f.form->GetDataFormat(), 2);
    EXPECT_EQ(ReadBack(target, 2), Records(view->Stitches()));
    EXPECT_EQ(view->GetFileName(), target.string());
}

TEST(SaveDesign, DesignFromARemovableDriveCopiesItsKeptInformationFileOnClose) {
    Fixture f;
    fs::create_directories(f.folder / "stick");
    fs::create_directories(f.folder / "disk");
    platform::SetStorageOverride(f.folder / "stick", {platform::DriveType::Removable, false, 1u << 20});
    TViewForm* view = f.Open(MakeTape(f.folder / "stick" / "a.tap", 1));
    *view->GetDirtyFlag() = 1;
    std::vector<unsigned char> kept(3072, 0x5A);
    fs::create_directories(f.folder / "qmrftemp300");
    testsupport::WriteFileBytes(f.folder / "qmrftemp300" / "a.qm1", kept);
    f.AnswerSaveDialog(f.folder / "disk" / "a.tap");
    f.CloseWindow(view);
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    ASSERT_FALSE(platform::RecordedMessageBoxes().empty());
    EXPECT_EQ(f.LastBoxText(), "You save information file?");
    EXPECT_EQ(platform::RecordedMessageBoxes().back().caption, "Save information file");
    EXPECT_EQ(testsupport::ReadFileBytes(f.folder / "disk" / "a.qm1"), kept);
}

TEST(SaveDesign, OverwriteOfAnEditedDesign) {
    Fixture f;
    const fs::path path = MakeTape(f.folder / "a.tap", 3);
    TViewForm* view = f.Open(path);
    view->Stitches().Last();
    view->Stitches().InsertBeforeCurrent(std::make_unique<StitchRecord>(StitchRecord::Move(1, 1)));
    EXPECT_EQ(f.form->SaveEditedDesign(), TMainForm::kSaveDone);
    EXPECT_EQ(f.form->GetDataFormat(), 3);
    EXPECT_EQ(ReadBack(path, 3), Records(view->Stitches()));
    EXPECT_TRUE(fs::exists(f.folder / "a.qm1"));

    platform::SetStorageOverride(f.folder.Path(), {platform::DriveType::Fixed, false, 0});
    const auto before = Bytes(path);
    view->Stitches().InsertBeforeCurrent(std::make_unique<StitchRecord>(StitchRecord::Move(2, 2)));
    EXPECT_EQ(f.form->SaveEditedDesign(), TMainForm::kSaveDriveFull);
    EXPECT_EQ(Bytes(path), before);
}

TEST(SaveDesign, SaveAsUnderANewNameLeavesAnInformationFileOfThatNameAlone) {
    Fixture f;
    TViewForm* view = f.Open(MakeTape(f.folder / "a.tap", 1));
    (void)view;
    const std::vector<unsigned char> other(3072, 0x11);
    testsupport::WriteFileBytes(f.folder / "c.qm1", other); // belongs to c.x.tap, say
    f.AnswerSaveDialog(f.folder / "c.tap");
    f.form->tbtnSaveAsClick();
    EXPECT_TRUE(fs::exists(f.folder / "c.tap"));
    EXPECT_EQ(testsupport::ReadFileBytes(f.folder / "c.qm1"), other);
}

TEST(SaveDesign, AReadOnlyFileIsRefusedAndKept) {
    for (bool overwriteAfterEdit : {false, true}) {
        SCOPED_TRACE(overwriteAfterEdit ? "overwrite after simple edit" : "save as");
        Fixture f;
        const fs::path path = MakeTape(f.folder / "a.tap", 1);
        const fs::path locked = overwriteAfterEdit ? path : MakeTape(f.folder / "locked.tap", 1);
        const auto before = Bytes(locked);
        TViewForm* view = f.Open(path);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (overwriteAfterEdit) {
            f.AnswerSaveDialog({}); // the Save As that follows is cancelled
            f.form->Action("EasyEdit1")->trigger();
            f.form->EditPanel()->spbNull->click();
            f.form->EditPanel()->btnEditReturn->click();
            EXPECT_EQ(f.dialogs, 1);
            EXPECT_TRUE(f.form->SimpleEditActive());
        } else {
            *view->GetDirtyFlag() = 1;
            f.AnswerSaveDialog(locked);
            f.form->Action("SaveAs1")->trigger();
        }
        EXPECT_EQ(f.LastBoxText(), "Read only or Cannot create file");
        EXPECT_EQ(Bytes(locked), before);
        EXPECT_EQ(*view->GetDirtyFlag(), 1);
        EXPECT_EQ(view->GetFileName(), path.string());
    }
}

namespace {
using FolderFiles = std::map<std::string, std::vector<unsigned char>>;

const std::string kSameNameQuestion = "There is a pattern of the same name. Do you replace it?";

// A fixture whose Save dialog the operator fills in: the name typed into
// the dialog, a click on Save, and the dialog's own question before it
// replaces a file of that very name answered (after No the operator cancels
// the dialog). The questions of the program's boxes are answered by
// answerFor, every other box with Yes.
struct TypedSave : Fixture {
    explicit TypedSave(bool infoFilesOn) : Fixture(infoFilesOn) {
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxTexts.push_back(box.text);
            if (box.text.find(testsupport::ReplaceQuestion("")) != std::string::npos)
                replaceAsked.push_back(box.text);
            const auto answer = answerFor.find(box.text);
            return answer == answerFor.end() ? int(platform::IdYes) : answer->second;
        });
    }
    void TypeSaveName(const std::string& name, bool replace = true) {
        answerFor[testsupport::ReplaceQuestion(fs::path(name).filename().string())] =
            replace ? platform::IdYes : platform::IdNo;
        platform::SetModalHook(testsupport::AnswerSaveDialog(name, [this](TSaveDialog&) { ++dialogs; }));
    }

    std::map<std::string, int> answerFor;
    std::vector<std::string> boxTexts;
    std::vector<std::string> replaceAsked;
};
} // namespace

TEST(SaveDesign, ANameIsOneNameInAnyCaseAndItsInformationFileGoesWithItsDesign) {
    // A design saved under the name of a design there, in another case or in
    // the very case: after the question the design and the information file
    // of that name are replaced together by the saved one, or nothing is
    // written. Through Save As and the save when the changed design closes,
    // with information files written and not.
    const std::vector<unsigned char> oldDesign{1, 2, 3};
    const std::vector<unsigned char> oldInfo(3072, 0x44);
    struct Case {
        const char* what;
        FolderFiles before;
        const char* typed;
        bool infoFilesOn;
        bool replace;               // the answer to whichever question comes
        bool otherCase;             // the program asks; else the Save dialog does
        std::vector<std::string> after; // the names of the saved design and its information file
    };
    const std::vector<Case> cases{
        {"ROSE.TAP there, saved as rose.tap", {{"ROSE.TAP", oldDesign}, {"ROSE.QM1", oldInfo}}, "rose.tap",
         true, true, true, {"rose.tap", "rose.qm1"}},
        {"ROSE.TAP there, kept", {{"ROSE.TAP", oldDesign}, {"ROSE.QM1", oldInfo}}, "rose.tap", true, false,
         true, {}},
        {"ROSE.TAP there, information files off", {{"ROSE.TAP", oldDesign}, {"ROSE.QM1", oldInfo}},
         "rose.tap", false, true, true, {"rose.tap"}},
        {"rose.tap there, saved as ROSE.TAP", {{"rose.tap", oldDesign}, {"rose.qm1", oldInfo}}, "ROSE.TAP",
         true, true, true, {"ROSE.TAP", "ROSE.qm1"}},
        {"rose.tap there, saved as ROSE.TAP, information files off",
         {{"rose.tap", oldDesign}, {"rose.qm1", oldInfo}}, "ROSE.TAP", false, true, true, {"ROSE.TAP"}},
        {"rose.tap there, saved as rose.tap", {{"rose.tap", oldDesign}, {"rose.qm1", oldInfo}}, "rose.tap",
         true, true, false, {"rose.tap", "rose.qm1"}},
        {"rose.tap there, saved as rose.tap, information files off",
         {{"rose.tap", oldDesign}, {"rose.qm1", oldInfo}}, "rose.tap", false, true, false, {"rose.tap"}},
        {"rose.tap there, kept", {{"rose.tap", oldDesign}, {"rose.qm1", oldInfo}}, "rose.tap", true, false,
         false, {}},
    };
    for (const bool onClose : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (onClose ? ", on close" : ", save as"));
            TypedSave f(c.infoFilesOn);
            const fs::path lily = MakeTape(f.folder / "lily.tap", 2);
            TViewForm* view = f.Open(lily);
            *view->GetDirtyFlag() = 1;
            for (const auto& [name, bytes] : c.before)
                testsupport::WriteFileBytes(f.folder / name, bytes);
            const FolderFiles before = testsupport::FilesIn(f.folder.Path());
            DesignInfoHeader header = view->Header();
            SetSavedDesignName(header, c.typed);
            f.answerFor[kSameNameQuestion] = c.replace ? platform::IdYes : platform::IdNo;
            f.TypeSaveName(c.typed, c.replace);

            if (onClose)
                f.CloseWindow(view);
            else
                f.form->Action("SaveAs1")->trigger();

            EXPECT_EQ(f.dialogs, 1);
            const bool asked = std::count(f.boxTexts.begin(), f.boxTexts.end(), kSameNameQuestion) == 1;
            EXPECT_EQ(asked, c.otherCase);
            EXPECT_EQ(f.replaceAsked.size(), c.otherCase ? 0u : 1u);
            FolderFiles after = before;
            if (!c.after.empty()) {
                for (const auto& [name, bytes] : c.before)
                    after.erase(name);
                after[c.after[0]] = before.at("lily.tap");
            }
            if (c.after.size() > 1) {
                const auto bytes = InfoHeaderBytes(header);
                after[c.after[1]] = {bytes.begin(), bytes.end()};
            }
            EXPECT_EQ(testsupport::FilesIn(f.folder.Path()), after);
            if (c.after.empty()) {
                ASSERT_EQ(f.form->DesignWindowCount(), 1);
                EXPECT_EQ(*view->GetDirtyFlag(), 1);
                EXPECT_EQ(view->GetFileName(), lily.string());
            } else if (onClose) {
                EXPECT_EQ(f.form->DesignWindowCount(), 0);
            } else {
                EXPECT_EQ(view->GetFileName(), (f.folder / c.typed).string());
            }
        }
}

TEST(SaveDesign, ASaveAsThatFailsOnAFullDiskLeavesTheFolderAsItWas) {
    // The designs of the name are kept until the new design and its
    // information file are both whole; the disk has room for the placement's
    // journal and the design only.
    for (const char* there : {"abc", "ABC"}) {
        SCOPED_TRACE(there);
        testsupport::SmallDisk disk(64 * 1024);
        if (!disk.Mounted())
            GTEST_SKIP() << disk.Why();
        TypedSave f(true);
        const fs::path design = MakeTape(disk / "lily.tap", 2);
        TViewForm* view = f.Open(design);
        *view->GetDirtyFlag() = 1;
        testsupport::WriteFileBytes(disk / (std::string(there) + ".tap"), {1, 2, 3});
        testsupport::WriteFileBytes(disk / (std::string(there) + ".qm1"), std::vector<unsigned char>(3072, 0x44));
        disk.Fill("filler", 2 * 4096);
        const FolderFiles before = testsupport::FilesIn(disk.Path());
        f.TypeSaveName("abc.tap");
        f.form->Action("SaveAs1")->trigger();
        EXPECT_EQ(f.LastBoxText(), "distination drive is full.");
        EXPECT_EQ(testsupport::FilesIn(disk.Path()), before);
        EXPECT_EQ(view->GetFileName(), design.string());
        EXPECT_EQ(*view->GetDirtyFlag(), 1);
    }
}

// A share that renames without the no-replace flag and answers a hard link
// as a file of its own number (as many shares do), over a design of the name
// in another case with its information file: Save As through the dialog
// saves there, the old pair goes, nothing hidden stays, and saving the name
// again is as good.
TEST(SaveDesign, SaveAsToAShareWhoseLinksAreFilesOfTheirOwnSavesItAgainAndAgain) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.NoRenameFlag();
    share.LinksOfTheirOwnNumber();
    share.AddFile("LILY.TAP", {1, 2, 3});
    share.AddFile("LILY.QM1", std::vector<unsigned char>(3072, 0x44));
    TypedSave f(true);
    const fs::path design = MakeTape(f.folder / "lily.tap", 2);
    TViewForm* view = f.Open(design);
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        *view->GetDirtyFlag() = 1;
        f.TypeSaveName((share / "lily.tap").string());
        f.form->Action("SaveAs1")->trigger();
        EXPECT_EQ(share.FileNames(), (std::vector<std::string>{"lily.qm1", "lily.tap"}));
        EXPECT_EQ(share.FileBytes("lily.tap"), testsupport::ReadFileBytes(design));
        EXPECT_EQ(view->GetFileName(), (share / "lily.tap").string());
        EXPECT_EQ(*view->GetDirtyFlag(), 0);
    }
    EXPECT_EQ(f.dialogs, 2);
    // The questions of the other case, then of the design there; no failure.
    EXPECT_EQ(f.boxTexts, (std::vector<std::string>{"There is a pattern of the same name. Do you replace it?",
                                                    testsupport::ReplaceQuestion("lily.tap")}));
}

// A share whose every call is answered, each only after 0.7 s (longer than
// a call that makes no progress is waited for elsewhere), from the moment the
// save looks at it: Save As through the Save dialog, the share's path typed
// in, saves the design and its information file there. A share that stops
// answering then is told "not ready", never "full", keeps what it holds, and
// holds the program no longer than a save waits.
TEST(SaveDesign, ASlowShareIsSavedToAndOneThatDoesNotAnswerIsToldNotReady) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "slow" : "stops answering");
        testsupport::TStuckFolder share;
        share.AddFile("ROSE.TAP", {1, 2, 3});
        TypedSave f(true);
        const fs::path design = MakeTape(f.folder / "lily.tap", 2);
        TViewForm* view = f.Open(design);
        *view->GetDirtyFlag() = 1;
        // Only the save asks for the information file of the name.
        if (answers)
            share.AnswerSlowlyFromLookupOf("lily.qm1", std::chrono::milliseconds(700));
        else
            share.HoldFromLookupOf("lily.qm1");
        // A slow share is waited for as long as it takes; one that holds is let go at the deadline.
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        f.TypeSaveName((share / "lily.tap").string());
        f.form->Action("SaveAs1")->trigger();
        const bool fired = guard.Fired();
        guard.End();
        share.Release();
        EXPECT_EQ(f.dialogs, 1);
        if (answers) {
            EXPECT_TRUE(f.boxTexts.empty()) << f.boxTexts.front();
            EXPECT_EQ(share.FileNames(), (std::vector<std::string>{"ROSE.TAP", "lily.qm1", "lily.tap"}));
            EXPECT_EQ(share.FileBytes("lily.tap"), Bytes(design));
            EXPECT_EQ(view->GetFileName(), (share / "lily.tap").string());
            EXPECT_EQ(*view->GetDirtyFlag(), 0);
        } else {
            EXPECT_FALSE(fired) << "the save waited for the share";
            EXPECT_EQ(f.LastBoxText(), "The device is not ready.");
            EXPECT_EQ(share.FileNames(), (std::vector<std::string>{"ROSE.TAP"}));
            EXPECT_EQ(view->GetFileName(), design.string());
            EXPECT_EQ(*view->GetDirtyFlag(), 1);
        }
    }
}

TEST(SaveDesign, TheOverwriteAtTheEndOfASimpleEditReplacesTheDesignAndItsInformationFileTogether) {
    // The disk has room for the edited design but not for its information file,
    // or the folder holds a design of its name in another case.
    struct Case {
        const char* what;
        bool fullDisk;
        bool otherCase;
        int answer; // to the question about the other case
    };
    for (const Case& c : {Case{"full disk", true, false, platform::IdYes},
                          Case{"other case, Yes", false, true, platform::IdYes},
                          Case{"other case, No", false, true, platform::IdNo}}) {
        SCOPED_TRACE(c.what);
        testsupport::SmallDisk disk(64 * 1024);
        if (!disk.Mounted())
            GTEST_SKIP() << disk.Why();
        TypedSave f(true);
        f.answerFor[kSameNameQuestion] = c.answer;
        const fs::path design = MakeTape(disk / "lily.tap", 2);
        testsupport::WriteFileBytes(disk / "lily.qm1", std::vector<unsigned char>(3072, 0x44));
        if (c.otherCase)
            testsupport::WriteFileBytes(disk / "LILY.TAP", {1, 2, 3});
        TViewForm* view = f.Open(design);
        if (c.fullDisk)
            disk.Fill("filler", 4096);
        const FolderFiles before = testsupport::FilesIn(disk.Path());
        f.AnswerSaveDialog({}); // the Save As that follows a failure is cancelled
        f.form->Action("EasyEdit1")->trigger();
        f.form->EditPanel()->spbNull->click();
        f.form->EditPanel()->btnEditReturn->click();
        if (c.answer == platform::IdYes && !c.fullDisk) {
            const FolderFiles after = testsupport::FilesIn(disk.Path());
            EXPECT_EQ(after.count("LILY.TAP"), 0u);
            EXPECT_NE(after.at("lily.tap"), before.at("lily.tap"));
            EXPECT_NE(after.at("lily.qm1"), before.at("lily.qm1"));
            EXPECT_FALSE(f.form->SimpleEditActive());
            EXPECT_EQ(*view->GetDirtyFlag(), 0);
        } else {
            EXPECT_EQ(testsupport::FilesIn(disk.Path()), before);
            EXPECT_EQ(f.dialogs, 1);
            EXPECT_TRUE(f.form->SimpleEditActive());
            EXPECT_EQ(*view->GetDirtyFlag(), 1);
        }
        EXPECT_EQ(view->GetFileName(), design.string());
    }
}

namespace {
// A save to a share keeps the program live: a share answering each call
// after 0.3 s from the moment the save looks at it is saved to; one that
// stops answering then is told not ready once a call has made no progress
// for some seconds, and keeps what it holds. Through Save As and through the
// save when a changed design window closes (which closes only once its
// design is written); the main thread is never away from its event loop for
// 100 ms meanwhile. A slow share turns quick again once the placement has
// waited for it (a box shown for the look and another for the placement),
// so the test waits for a handful of slow calls, not for all of them.
// Calls what once its widget is hidden.
class TOnHide : public QObject {
public:
    TOnHide(QWidget& widget, std::function<void()> what) : what_(std::move(what)) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            what_();
        return false;
    }

private:
    std::function<void()> what_;
};

void SaveToShare(bool answers, bool onClose) {
    SCOPED_TRACE(std::string(answers ? "0.3 s share" : "share stops") + (onClose ? ", on close" : ", save as"));
    testsupport::TStuckFolder share;
    Fixture f;
    const fs::path design = MakeTape(f.folder / "lily.tap", 2);
    TViewForm* view = f.Open(design);
    *view->GetDirtyFlag() = 1;
    f.AnswerSaveDialog(share / "lily.tap");
    // Only the save asks for the information file of the name.
    if (answers)
        share.AnswerSlowlyFromLookupOf("lily.qm1", std::chrono::milliseconds(300));
    else
        share.HoldFromLookupOf("lily.qm1");
    int boxes = 0;
    bool boxUp = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool up = testsupport::FileWaitBox() != nullptr;
        boxes += up && !boxUp;
        boxUp = up;
        if (answers && boxes == 2)
            share.AnswerSlowly(std::chrono::milliseconds(0));
    });
    watch.start(10);
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    testsupport::MainThreadWaits waits;
    // On close, what is measured ends as the saved window goes (freeing it is no file work).
    double longest = -1;
    TOnHide hidden(*view, [&] {
        if (longest < 0)
            longest = waits.LongestMs();
    });
    if (onClose)
        f.CloseWindow(view);
    else
        f.form->Action("SaveAs1")->trigger();
    if (longest < 0)
        longest = waits.LongestMs();
    watch.stop();
    const bool fired = guard.Fired();
    guard.End();
    share.Release();
    EXPECT_FALSE(fired) << "the save waited for the share";
    EXPECT_GE(boxes, 1);
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    if (answers) {
        // On close, only the question whether to save.
        EXPECT_EQ(platform::RecordedMessageBoxes().size(), onClose ? 1u : 0u) << f.LastBoxText();
        EXPECT_EQ(share.FileNames(), (std::vector<std::string>{"lily.qm1", "lily.tap"}));
        EXPECT_EQ(share.FileBytes("lily.tap"), Bytes(design));
        if (onClose) {
            EXPECT_EQ(f.form->DesignWindowCount(), 0);
        } else {
            EXPECT_EQ(view->GetFileName(), (share / "lily.tap").string());
            EXPECT_EQ(*view->GetDirtyFlag(), 0);
        }
    } else {
        EXPECT_EQ(f.LastBoxText(), "The device is not ready.");
        EXPECT_TRUE(share.FileNames().empty());
        ASSERT_EQ(f.form->DesignWindowCount(), 1);
        EXPECT_EQ(view->GetFileName(), design.string());
        EXPECT_EQ(*view->GetDirtyFlag(), 1);
    }
}

} // namespace

TEST(SaveDesign, ASaveToASlowShareNeverHoldsTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool onClose : {false, true})
        SaveToShare(true, onClose);
}

TEST(SaveDesign, ASaveToAShareThatStopsIsToldNotReadyWithoutHoldingTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool onClose : {false, true})
        SaveToShare(false, onClose);
}

// A data format of "Auto" takes the coding of the design opened last from
// its file when a save begins. That design lies in a share that has stopped
// answering, and Save As chooses a folder of this computer: the program never
// waits for the share, the operator reads that the device is not ready (or,
// when he gives up the wait, that nothing was saved) and nothing is written.
TEST(SaveDesign, ASaveWhoseCodingIsReadFromADesignInAShareThatStoppedNeverHoldsTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "waited for");
        testsupport::TStuckFolder share;
        Fixture f;
        share.AddFile("lily.tap", Bytes(MakeTape(f.folder / "made.tap", 2)));
        TViewForm* view = f.Open(share / "lily.tap");
        ASSERT_NE(view, nullptr);
        *view->GetDirtyFlag() = 1;
        f.form->SetDataFormat(kTapeCodingAuto);
        f.AnswerSaveDialog(f.folder / "copy.tap");
        // The share answers lookups and holds the first read of a file: the coding's.
        share.HoldAfterReads(0);
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        std::optional<testsupport::TCancelAfterReading> click;
        if (cancel)
            click.emplace([&] { return share.Waiting() >= 1; });
        testsupport::MainThreadWaits waits;
        f.form->Action("SaveAs1")->trigger();
        const double longest = waits.LongestMs();
        const bool fired = guard.Fired();
        guard.End();
        share.Release();
        EXPECT_FALSE(fired) << "the save waited for the share";
        EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
        EXPECT_EQ(click && click->Cancelled(), cancel);
        EXPECT_EQ(f.LastBoxText(), cancel ? "The design was not saved." : "The device is not ready.");
        EXPECT_FALSE(fs::exists(f.folder / "copy.tap"));
        EXPECT_EQ(view->GetFileName(), (share / "lily.tap").string());
        EXPECT_EQ(*view->GetDirtyFlag(), 1);
    }
}

// The operator gives up a save held in a share that stopped answering in the
// middle of it (Cancel in the box that shows it waits): the window says the
// design was not saved and keeps its name and changes at once, and once the
// share answers again the design and information file it held are there as
// they were, byte for byte, with nothing of the save's beside them.
TEST(SaveDesign, CancelDuringAHeldSaveLeavesTheOldDesignWhole) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("lily.tap", {1, 2, 3});
    share.AddFile("lily.qm1", std::vector<unsigned char>(3072, 0x44));
    const auto before = share.Files();
    Fixture f;
    const fs::path design = MakeTape(f.folder / "lily.tap", 2);
    TViewForm* view = f.Open(design);
    *view->GetDirtyFlag() = 1;
    f.AnswerSaveDialog(share / "lily.tap");
    // The placement's journal is its first file created, the design its second.
    share.HoldAtCall("create", 2);
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    testsupport::TCancelHeldWait click(share);
    click.Start();
    testsupport::MainThreadWaits waits;
    f.form->Action("SaveAs1")->trigger();
    const double longest = waits.LongestMs();
    click.Stop();
    const bool fired = guard.Fired();
    guard.End();
    share.Release();
    EXPECT_FALSE(fired) << "the save waited for the share";
    EXPECT_TRUE(click.Cancelled());
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    EXPECT_EQ(f.LastBoxText(), "The design was not saved.");
    EXPECT_EQ(view->GetFileName(), design.string());
    EXPECT_EQ(*view->GetDirtyFlag(), 1);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return share.Files() == before; }, testsupport::kMustHappenMs))
        << share.FileNames().size();
}

namespace {
bool NoHiddenFile(const testsupport::TStuckFolder& share) {
    const auto files = share.Files();
    return std::none_of(files.begin(), files.end(), [](const auto& file) { return file.first[0] == '.'; });
}
} // namespace

// The operator gives up a Save As onto a share that holds lily.tap and its
// information file, while the save waits right before its record is made
// (the new design and information file whole under hidden names) or right
// after (nothing visible changed yet): by Cancel in the box that shows it
// waits, or by waiting until the share is told not ready. Given up before,
// he reads that it was not saved (or that the device is not ready), the
// window keeps its name and changes, and once the save goes on the share
// holds what it held, byte for byte, with nothing of the save beside it.
// Given up after, he reads that it will be saved once the folder answers,
// the window stands for the file saved, and the share holds the new pair.
TEST(SaveDesign, ASaveGivenUpBeforeItsRecordIsNeverMadeAndOneGivenUpAfterIsToldItWillBeSaved) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string savedLater = "The folder does not answer. The design will be saved as soon as it answers.";
    const struct Case {
        bool cancel; // else waited for until told not ready
        bool afterRecord;
        std::string told;
    } cases[] = {{true, false, "The design was not saved."},
                 {false, false, "The device is not ready."},
                 {true, true, savedLater},
                 {false, true, savedLater}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cancel ? "cancel" : "not ready") + (c.afterRecord ? ", after" : ", before") +
                     " its record");
        testsupport::TStuckFolder share;
        share.AddFile("lily.tap", {1, 2, 3});
        share.AddFile("lily.qm1", std::vector<unsigned char>(3072, 0x44));
        const FolderFiles before = share.Files();
        TypedSave f(true);
        const fs::path design = MakeTape(f.folder / "lily.tap", 2);
        TViewForm* view = f.Open(design);
        *view->GetDirtyFlag() = 1;
        f.TypeSaveName((share / "lily.tap").string());
        // The design's file is written first, then its information file.
        testsupport::TPlacementHold hold(c.afterRecord ? TPlaceStep::Committed : TPlaceStep::Written,
                                         c.afterRecord ? 1 : 2);
        // Cancel once the box has shown the held save for a while.
        std::optional<testsupport::TCancelAfterReading> cancel;
        if (c.cancel)
            cancel.emplace([&] { return hold.Held(); });
        f.form->Action("SaveAs1")->trigger();
        EXPECT_EQ(cancel && cancel->Cancelled(), c.cancel);
        EXPECT_TRUE(hold.Held()) << "the save was not held when it was given up";
        EXPECT_EQ(f.boxTexts, (std::vector<std::string>{testsupport::ReplaceQuestion("lily.tap"), c.told}));
        if (c.afterRecord) {
            EXPECT_EQ(view->GetFileName(), (share / "lily.tap").string());
            EXPECT_EQ(*view->GetDirtyFlag(), 0);
        } else {
            EXPECT_EQ(view->GetFileName(), design.string());
            EXPECT_EQ(*view->GetDirtyFlag(), 1);
        }
        // The save goes on alone to its end: its hidden files and record (a
        // file in a folder) go.
        hold.Release();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return NoHiddenFile(share); }, testsupport::kMustHappenMs))
            << share.Files().size();
        if (c.afterRecord) {
            EXPECT_EQ(share.FileNames(), (std::vector<std::string>{"lily.qm1", "lily.tap"}));
            EXPECT_EQ(share.FileBytes("lily.tap"), Bytes(design));
            EXPECT_NE(share.FileBytes("lily.qm1"), before.at("lily.qm1"));
        } else {
            EXPECT_EQ(share.Files(), before);
        }
    }
}

// A damaged record of the name lies in the share (a folder ".lily.placing"
// holding what is no record): the Save As waits it out before it makes its
// own record there. The operator cancels in the box while it waits, after a
// first try of the record found the damaged one in its way: he reads that
// the design was not saved, the window keeps its name and changes, and once
// the damaged record has gone the save, given up, makes nothing of the
// place it leaves.
TEST(SaveDesign, ASaveCancelledWhileADamagedRecordOfItsNameIsWaitedOutIsNeverMade) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    // The damaged record stays until the test takes it away, however slowly the test runs.
    testsupport::PlacementSeamScope seam(TPlacementSeam{60 * 60 * 1000, 24LL * 60 * 60 * 1000});
    testsupport::TStuckFolder share;
    share.AddFile("lily.tap", {1, 2, 3});
    ASSERT_TRUE(fs::create_directory(share / ".lily.placing"));
    testsupport::WriteFileBytes(share / ".lily.placing" / "junk", {7, 7, 7});
    TypedSave f(true);
    const fs::path design = MakeTape(f.folder / "lily.tap", 2);
    TViewForm* view = f.Open(design);
    *view->GetDirtyFlag() = 1;
    f.TypeSaveName((share / "lily.tap").string());
    // The looks at the damaged record are counted from the moment the save's
    // own record is there to take its place (its hidden folder ".<token>.making"):
    // its try comes then, so two more looks and the save waits it out.
    const auto looks = [&] { return share.Answered("open", ".lily.placing/junk"); };
    const auto making = [&] {
        const auto files = share.Files();
        return std::any_of(files.begin(), files.end(), [](const auto& file) { return file.first.ends_with(".making/"); });
    };
    int looksAtMaking = -1;
    testsupport::TCancelAfterReading cancel([&] {
        if (looksAtMaking < 0 && making())
            looksAtMaking = looks();
        return looksAtMaking >= 0 && looks() >= looksAtMaking + 2;
    });
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    f.form->Action("SaveAs1")->trigger();
    EXPECT_FALSE(guard.Fired()) << "the save waited for the share";
    EXPECT_TRUE(cancel.Cancelled());
    EXPECT_EQ(f.boxTexts,
              (std::vector<std::string>{testsupport::ReplaceQuestion("lily.tap"), "The design was not saved."}));
    EXPECT_EQ(view->GetFileName(), design.string());
    EXPECT_EQ(*view->GetDirtyFlag(), 1);
    fs::remove_all(share / ".lily.placing");
    EXPECT_TRUE(testsupport::PumpUntil([&] { return NoHiddenFile(share); }, testsupport::kMustHappenMs))
        << share.Files().size();
    EXPECT_EQ(share.Files(), (FolderFiles{{"lily.tap", {1, 2, 3}}}));
}

// A save held after it wrote the new pair under hidden names, so long that
// another program's listing of the folder took them for abandoned ones and
// removed them: through Save As and through the save when the changed
// window closes, the operator reads that the design was not written (never
// that it was saved), the window keeps its name and changes, and the folder
// holds the old pair, with nothing hidden beside it.
TEST(SaveDesign, ASaveWhoseHiddenFilesWentWhileItWasHeldIsToldNotWritten) {
    // Hidden files no record names are abandoned at first sight.
    testsupport::PlacementSeamScope seam(TPlacementSeam{0, 0});
    for (const bool onClose : {false, true}) {
        SCOPED_TRACE(onClose ? "on close" : "save as");
        TypedSave f(true);
        const fs::path out = f.folder / "out";
        fs::create_directory(out);
        testsupport::WriteFileBytes(out / "lily.tap", {1, 2, 3});
        testsupport::WriteFileBytes(out / "lily.qm1", std::vector<unsigned char>(3072, 0x44));
        const FolderFiles before = testsupport::FilesIn(out);
        const fs::path design = MakeTape(f.folder / "lily.tap", 2);
        TViewForm* view = f.Open(design);
        *view->GetDirtyFlag() = 1;
        f.TypeSaveName((out / "lily.tap").string());
        // The design's file is written first, then its information file;
        // the listing comes while the save waits after both.
        testsupport::TPlacementHold hold(TPlaceStep::Written, 2);
        bool listed = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (listed || !hold.Held())
                return;
            listed = true;
            RecoverPlacements(out);
            hold.Release();
        });
        look.start(10);
        if (onClose)
            f.CloseWindow(view);
        else
            f.form->Action("SaveAs1")->trigger();
        look.stop();
        EXPECT_TRUE(listed) << "the save was not held";
        ASSERT_FALSE(f.boxTexts.empty());
        EXPECT_EQ(f.boxTexts.back(), "Read only or Cannot create file");
        ASSERT_EQ(f.form->DesignWindowCount(), 1);
        EXPECT_EQ(view->GetFileName(), design.string());
        EXPECT_EQ(*view->GetDirtyFlag(), 1);
        EXPECT_EQ(testsupport::FilesIn(out), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    }
}

// Save As through the Save dialog onto a share that renames without the
// no-replace flag and makes real links (as NFS does), which holds the call
// that makes the save's record visible. The operator reads the box for a
// while and cancels: he reads that the folder does not answer and that
// whether the design was saved is told once it answers, and the window
// keeps its name and changes meanwhile. Then the share answers that call:
// refused, he reads that the design was not saved, the window is still
// changed and File > Exit asks whether to save it (cancelled: the program
// stays); made, he reads that it will be saved, the window stands for the
// design saved there and Exit closes the program. Exit chosen before the
// share answers waits for it with its box.
TEST(SaveDesign, ASaveGivenUpWhileTheShareHoldsTheCallThatMakesItIsTakenAsSavedOnlyOnceMade) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string known = "The folder does not answer. Whether the design was saved will be told as soon as it answers.";
    const std::string savedLater = "The folder does not answer. The design will be saved as soon as it answers.";
    const std::string question = "Do you save 'lily'";
    const struct Case {
        const char* what;
        bool refused;   // else made
        bool exitFirst; // Exit chosen before the share answers
    } cases[] = {{"refused", true, false}, {"made", false, false}, {"refused while Exit waits", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TStuckFolder share;
        share.NoRenameFlag();
        share.RealLinks();
        TypedSave f(true);
        const fs::path design = MakeTape(f.folder / "lily.tap", 2);
        TViewForm* view = f.Open(design);
        *view->GetDirtyFlag() = 1;
        f.TypeSaveName((share / "lily.tap").string());
        f.answerFor[question] = platform::IdCancel;
        share.HoldOneCall("rename", 1, ".making");
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        {
            testsupport::TCancelAfterReading cancel([&] { return share.HeldCalls() == 1; });
            f.form->Action("SaveAs1")->trigger();
            EXPECT_TRUE(cancel.Cancelled());
        }
        EXPECT_EQ(f.boxTexts, (std::vector<std::string>{known}));
        EXPECT_EQ(share.HeldCalls(), 1);
        EXPECT_EQ(view->GetFileName(), design.string());
        EXPECT_EQ(*view->GetDirtyFlag(), 1);

        const auto answer = [&] {
            if (c.refused)
                share.FailHeldCall(EACCES);
            else
                share.ReleaseHeldCall();
        };
        if (c.exitFirst) {
            bool waited = false;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!waited && testsupport::FileWaitBox()) {
                    waited = true;
                    answer();
                }
            });
            look.start(10);
            f.form->Action("Exit3")->trigger();
            EXPECT_TRUE(waited) << "Exit did not wait for the save";
        } else {
            answer();
            EXPECT_TRUE(testsupport::PumpUntil([&] { return f.boxTexts.size() >= 2; }, testsupport::kMustHappenMs));
        }
        ASSERT_GE(f.boxTexts.size(), 2u);
        EXPECT_EQ(f.boxTexts[1], c.refused ? "The design was not saved." : savedLater);
        EXPECT_FALSE(guard.Fired()) << "the share was let go at the deadline";
        guard.End();
        if (c.refused) {
            EXPECT_EQ(view->GetFileName(), design.string());
            EXPECT_EQ(view->windowTitle().toStdString(), "lily.tap");
            EXPECT_EQ(*view->GetDirtyFlag(), 1);
        } else {
            EXPECT_EQ(view->GetFileName(), (share / "lily.tap").string());
            EXPECT_EQ(*view->GetDirtyFlag(), 0);
        }
        EXPECT_TRUE(testsupport::PumpUntil([&] { return NoHiddenFile(share); }, testsupport::kMustHappenMs))
            << share.Files().size();
        const std::vector<std::string> saved{"lily.qm1", "lily.tap"};
        EXPECT_EQ(share.FileNames(), c.refused ? std::vector<std::string>() : saved);

        if (!c.exitFirst)
            f.form->Action("Exit3")->trigger();
        if (c.refused) {
            EXPECT_EQ(f.boxTexts.back(), question);
            EXPECT_TRUE(f.form->isVisible());
            EXPECT_EQ(f.form->DesignWindowCount(), 1);
            EXPECT_EQ(*view->GetDirtyFlag(), 1);
        } else {
            EXPECT_EQ(f.boxTexts.size(), 2u) << f.boxTexts.back();
            EXPECT_FALSE(f.form->isVisible());
        }
    }
}

// The operator gives up a Save As onto a share that holds it right after its
// record was made, or holds the call that makes the record (answered made or
// refused). He reads the information box for a while, and the share answers
// meanwhile: the open box then reads the save's outcome, and nothing else is
// told after he presses OK; the share holds the new pair exactly when he read
// that it was saved.
TEST(SaveDesign, TheBoxOfAGivenUpSaveReadsItsOutcomeOnceTheShareAnswersWhileItIsOpen) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string savedLater = "The folder does not answer. The design will be saved as soon as it answers.";
    const std::string known = "The folder does not answer. Whether the design was saved will be told as soon as it answers.";
    const struct Case {
        const char* what;
        bool heldAfterRecord; // else the call that makes the record is held
        bool refused;         // that call is answered with a failure
        std::string opened;
        std::string outcome;
    } cases[] = {{"held after its record", true, false, savedLater, "The design was saved."},
                 {"record's call made", false, false, known, "The design was saved."},
                 {"record's call refused", false, true, known, "The design was not saved."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TStuckFolder share;
        share.NoRenameFlag();
        share.RealLinks();
        TypedSave f(true);
        const fs::path design = MakeTape(f.folder / "lily.tap", 2);
        TViewForm* view = f.Open(design);
        *view->GetDirtyFlag() = 1;
        f.TypeSaveName((share / "lily.tap").string());
        std::optional<testsupport::TPlacementHold> hold;
        if (c.heldAfterRecord)
            hold.emplace(TPlaceStep::Committed, 1);
        else
            share.HoldOneCall("rename", 1, ".making");
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        // The operator reads the box; the share answers while it is open.
        std::string read;
        platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
            f.boxTexts.push_back(box.text);
            if (!box.liveText)
                return int(platform::IdOk);
            if (hold)
                hold->Release();
            else if (c.refused)
                share.FailHeldCall(EACCES);
            else
                share.ReleaseHeldCall();
            testsupport::PumpUntil([&] { return box.liveText->Text() == c.outcome; }, testsupport::kMustHappenMs);
            read = box.liveText->Text();
            return int(platform::IdOk);
        });
        {
            testsupport::TCancelAfterReading cancel([&] { return hold ? hold->Held() : share.HeldCalls() == 1; });
            f.form->Action("SaveAs1")->trigger();
            EXPECT_TRUE(cancel.Cancelled());
        }
        EXPECT_EQ(f.boxTexts, (std::vector<std::string>{c.opened}));
        EXPECT_EQ(read, c.outcome);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return NoHiddenFile(share); }, testsupport::kMustHappenMs))
            << share.Files().size();
        const std::vector<std::string> saved{"lily.qm1", "lily.tap"};
        EXPECT_EQ(share.FileNames(), c.refused ? std::vector<std::string>() : saved);
        // Told once: the outcome he read is not told again.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.boxTexts.size(), 1u) << f.boxTexts.back();
        EXPECT_FALSE(guard.Fired()) << "the share was let go at the deadline";
        guard.End();
        EXPECT_EQ(view->GetFileName(), c.refused ? design.string() : (share / "lily.tap").string());
        EXPECT_EQ(*view->GetDirtyFlag(), c.refused ? 1 : 0);
    }
}

namespace {
// What the operator reads in the lists of a dialog.
QStringList ShownItems(QWidget& dialog) {
    QStringList texts;
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible())
            continue;
        const QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            texts << model->index(row, 0, root).data().toString();
    }
    return texts;
}

bool Shows(QWidget& dialog, const QString& text) {
    for (const QString& shown : ShownItems(dialog))
        if (shown.contains(text))
            return true;
    return false;
}

// The operator double-clicks the item of a dialog's list that reads text.
void DoubleClickItem(QWidget& dialog, const QString& text) {
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible())
            continue;
        const QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex item = model->index(row, 0, root);
            if (item.data().toString() != text)
                continue;
            view->scrollTo(item);
            const QPoint at = view->visualRect(item).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            return;
        }
    }
    ADD_FAILURE() << "no item " << text.toStdString();
}

// The operator clicks into the dialog's name field (its one line to type
// in), types text over what it holds and presses Return.
void TypeName(QWidget& dialog, const QString& text) {
    QList<QLineEdit*> fields = dialog.findChildren<QLineEdit*>();
    fields.removeIf([](QLineEdit* field) { return !field->isVisible(); });
    ASSERT_EQ(fields.size(), 1);
    QLineEdit* edit = fields.front();
    dialog.activateWindow();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}
} // namespace

// Save As into a share mounted in the design's folder, answering each call
// after 0.1 s or not at all: the operator goes into it from the Save dialog
// (typing its name and Return, or a double click in the list), or the
// dialog opens in it (the design lies there), and types the design's new
// name. The main thread never waits for the share meanwhile: a slow share
// is saved to, one that does not answer is told so (in the dialog's list or
// in a box) and the operator cancels.
TEST(SaveDesign, TypingAndGoingIntoAShareNeverHoldsTheSaveDialog) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    enum class Way { Typed, DoubleClicked, OpensInIt };
    struct Case {
        const char* what;
        bool answers;
        Way way;
    };
    const Case cases[] = {
        {"0.1 s share, its name typed", true, Way::Typed},
        {"0.1 s share, double-clicked", true, Way::DoubleClicked},
        {"0.1 s share, the design's folder", true, Way::OpensInIt},
        {"share that stops, its name typed", false, Way::Typed},
        {"share that stops, double-clicked", false, Way::DoubleClicked},
        {"share that stops, the design's folder", false, Way::OpensInIt},
    };
    const QString notReady = " is not accessible.\nThe device is not ready.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        testsupport::TStuckFolder share(f.folder.Path());
        const QString shareName = QString::fromStdString(share.Path().filename().string());
        share.AddFile("ROSE.TAP", {1, 2, 3});
        fs::path design = MakeTape(f.folder / "lily.tap", 2);
        if (c.way == Way::OpensInIt) {
            share.AddFile("lily.tap", Bytes(design));
            design = share / "lily.tap";
        }
        TViewForm* view = f.Open(design);
        ASSERT_NE(view, nullptr);
        *view->GetDirtyFlag() = 1;
        if (c.answers)
            share.AnswerSlowly(std::chrono::milliseconds(100));
        else
            share.Hold();
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        testsupport::MainThreadWaits waits;
        double longest = -1;
        bool told = false;
        platform::SetModalHook([&](QDialog& dialog) {
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            waits.Reset();
            const auto gone = [&] { return !dialog.isVisible(); };
            if (c.way != Way::OpensInIt) {
                if (c.way == Way::Typed) {
                    TypeName(dialog, shareName);
                } else {
                    EXPECT_TRUE(testsupport::PumpUntil([&] { return Shows(dialog, shareName); },
                                                       testsupport::kMustHappenMs));
                    DoubleClickItem(dialog, shareName);
                }
                // The share's designs come, or the operator is told it does not answer.
                const QString boxText = QString::fromStdString(share.Path().string()) + notReady;
                EXPECT_TRUE(testsupport::PumpUntil(
                    [&] {
                        told = Shows(dialog, "does not answer") || f.LastBoxText() == boxText.toStdString();
                        return c.answers ? Shows(dialog, "ROSE.TAP") : told;
                    },
                    testsupport::kMustHappenMs));
            } else if (!c.answers) {
                EXPECT_TRUE(testsupport::PumpUntil([&] { return Shows(dialog, "does not answer"); },
                                                   testsupport::kMustHappenMs));
                told = Shows(dialog, "does not answer");
            }
            if (c.answers || c.way == Way::OpensInIt) {
                TypeName(dialog, "T01.tap");
                if (!c.answers) {
                    EXPECT_EQ(f.LastBoxText(), (share / "T01.tap").string() + notReady.toStdString());
                }
            }
            if (!c.answers && !gone())
                QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_TRUE(testsupport::PumpUntil(gone, testsupport::kMustHappenMs));
            waits.Note();
            longest = waits.LongestMs();
            share.AnswerSlowly(std::chrono::milliseconds(0)); // the save itself is measured elsewhere
            return dialog.result();
        });
        f.form->Action("SaveAs1")->trigger();
        platform::SetModalHook(nullptr);
        const bool fired = guard.Fired();
        guard.End();
        share.Release();
        EXPECT_FALSE(fired) << "the Save dialog waited for the share";
        EXPECT_GE(longest, 0);
        EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
        if (c.answers) {
            EXPECT_EQ(view->GetFileName(), (share / "T01.tap").string());
            EXPECT_EQ(share.FileBytes("T01.tap"), Bytes(f.folder / "lily.tap"));
            EXPECT_EQ(*view->GetDirtyFlag(), 0);
        } else {
            EXPECT_TRUE(told) << "nothing said the share does not answer";
            EXPECT_EQ(view->GetFileName(), design.string());
            EXPECT_EQ(*view->GetDirtyFlag(), 1);
            EXPECT_EQ(share.FileBytes("T01.tap").size(), 0u);
        }
    }
}

namespace {
// The system's file calls, watched: the first file a save makes for the
// design "AB.tap" lets another program's save of the name in first, which
// made its record and was cut before any of its steps (as a crash cuts it).
class TOtherSaveOnFirstWrite final : public testsupport::TFilesBetween {
public:
    TOtherSaveOnFirstWrite(platform::TFileSystem& system, fs::path folder, std::vector<unsigned char> bytes)
        : TFilesBetween(system), folder_(std::move(folder)), bytes_(std::move(bytes)) {}
    bool planted = false;

    int Open(const char* path, int flags, mode_t mode) override {
        // (The first file this save makes: its new design, in its hidden folder.)
        if ((flags & O_CREAT) && !planted && fs::path(path).parent_path().filename().string().ends_with(".own"))
            Plant();
        return TFilesBetween::Open(path, flags, mode);
    }

private:
    // Its record in the lock of the name, its hidden folder, its new design
    // under its hidden name.
    void Plant() {
        planted = true;
        TPlacementRecord record;
        record.token = "00aa11bb22cc";
        record.kind = TPlacementRecord::TKind::Save;
        record.design = "AB.tap";
        fs::create_directory(folder_ / ".ab.placing");
        fs::create_directory(folder_ / ("." + record.token + ".own"));
        testsupport::WriteFileBytes(folder_ / PlacementTemporaryName("AB.tap", record.token), bytes_);
        const std::string encoded = EncodePlacementRecord(record);
        testsupport::WriteFileBytes(folder_ / ".ab.placing" / record.token,
                                    std::vector<unsigned char>(encoded.begin(), encoded.end()));
    }
    fs::path folder_;
    std::vector<unsigned char> bytes_;
};
} // namespace

// A design saved back over itself without an information file goes through
// the file calls every placement makes and takes the lock of its name:
// another program's save of the name, whose record appears while this one
// writes, is finished first, and the design this save wrote is the one left
// once the folder is listed, with nothing hidden beside it.
TEST(SaveDesign, ASaveOverItselfWithoutAnInformationFileTakesTheLockOfItsName) {
    Fixture f;
    const fs::path path = MakeTape(f.folder / "AB.tap", 1);
    const fs::path copy = f.folder / "copy" / "AB.tap";
    fs::create_directory(copy.parent_path());
    fs::copy_file(path, copy);
    f.Open(path);
    TOtherSaveOnFirstWrite files(platform::Files(), f.folder.Path(), {9, 9, 9});
    platform::SetFileSystem(&files);
    f.AnswerSaveDialog(path);
    f.form->tbtnSaveAsClick();
    platform::SetFileSystem(nullptr);
    EXPECT_TRUE(files.planted);
    RecoverPlacements(f.folder.Path());
    EXPECT_EQ(ReadBack(path, 1), ReadBack(copy, 1));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(f.folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AB.tap", "copy"}));
}
