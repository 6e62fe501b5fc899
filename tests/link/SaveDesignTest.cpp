#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "widgets/ViewForm.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "design/TapeCoding.h"
#include "link/EasyEditPanel.h"
#include "tests/link/OpenThroughDialog.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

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
    // The save dialog answers with chosen (empty: Cancel) and records what it proposed.
    void AnswerSaveDialog(const fs::path& chosen) {
        platform::SetModalHook([this, chosen](QDialog& dialog) {
            auto* save = qobject_cast<QFileDialog*>(&dialog);
            if (!save)
                return int(QDialog::Rejected);
            ++dialogs;
            proposed = save->selectedFiles().value(0).toStdString();
            title = save->windowTitle().toStdString();
            filter = save->nameFilters().join("|").toStdString();
            if (chosen.empty())
                return int(QDialog::Rejected);
            save->selectFile(QString::fromStdString(chosen.string()));
            return int(QDialog::Accepted);
        });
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
