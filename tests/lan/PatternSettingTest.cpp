// The pattern-setting window as the operator reaches it: the library's
// Pattern setting command on a selected design, then the window's tool
// buttons, menus, keys and mouse; its dialogs answered in the modal hook.
#include "design/DataFile.h"
#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/TapeCoding.h"
#include "design/ThreadPalette.h"
#include "lan-core/LibraryFiles.h"
#include "lan/LanSettings.h"
#include "library/OptionsForm.h"
#include "library/PatternForm.h"
#include "library/PatternViewForm.h"
#include "library/SelectEmbForm.h"
#include "machine/ReplyFrame.h"
#include "platform/FileCall.h"
#include "platform/ShutdownSignals.h"
#include "platform/Storage.h"
#include "tests/lan/MachineFixture.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"
#include "tests/widgets/SaveThroughDialog.h"
#include "widgets/ChangeBackColorDialog.h"
#include "widgets/FrmoutForm.h"
#include "widgets/FunctionEditDialog.h"
#include "widgets/NeedleForm.h"
#include "widgets/OffsetForm.h"
#include "widgets/ParamControls.h"
#include "widgets/RepeatForm.h"
#include "widgets/ScaleForm.h"
#include "widgets/ThreadColorQt.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <fstream>
#include <gtest/gtest.h>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::Keep;
using testsupport::PumpUntil;

constexpr std::uint64_t kPlenty = 1ull << 30;

// A tape of stops colour stops, each of moves stitches, then the end.
void FillStops(StitchList& list, int stops, int moves) {
    for (int s = 0; s < stops; ++s) {
        list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, s + 1));
        for (int i = 0; i < moves; ++i)
            list.Emplace(StitchRecord::Move(i % 2 ? 4 : -3, 5));
    }
    list.Emplace(StitchRecord::Function(StitchFunction::End));
}

void WriteTapeFile(const fs::path& path, StitchList& list) {
    ASSERT_TRUE(TNewQimraTape(list).WriteTape(1, path));
}

void WriteStops(const fs::path& path, int stops, int moves = 3) {
    StitchList list;
    FillStops(list, stops, moves);
    WriteTapeFile(path, list);
}

Bytes FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The needle dialog: needle 4 for the first stop, then Ok.
int ChooseNeedle4(QDialog& dialog) {
    auto* needle = qobject_cast<TneedleForm*>(&dialog);
    if (!needle)
        return 0;
    QTest::mousePress(needle->pnlThread[3], Qt::LeftButton);
    QTest::mouseRelease(needle->pnlThread[3], Qt::LeftButton);
    QTest::mouseClick(needle->btnNeedleOk, Qt::LeftButton);
    return needle->result();
}

void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The offset dialog: x typed as its X offset, what meanwhile happens (when
// given), then Ok.
std::function<int(QDialog&)> OffsetOk(const QString& x, std::function<void()> meanwhile = {}) {
    return [x, meanwhile](QDialog& dialog) {
        auto* offset = qobject_cast<TfrmOffset*>(&dialog);
        if (!offset)
            return 0;
        TypeInto(offset->edOfsX, x);
        if (meanwhile)
            meanwhile();
        QTest::mouseClick(offset->btnOffsetOk, Qt::LeftButton);
        return offset->result();
    };
}

class PatternSettingTest : public ::testing::Test {
protected:
    PatternSettingTest() {
        designs = fixture.start.Path() / "designs";
        fs::create_directories(designs);
        Storage(storage::DriveType::Fixed);
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box);
            return boxAnswer;
        });
        fixture.onDialog = [this](QDialog& dialog) { return Dispatch(dialog); };
        fixture.WriteHosts("127.0.0.2 EMB1\n");
        fixture.Start();
        LanSettings::Write(LanSettings::DesignFolder, designs.string());
    }
    ~PatternSettingTest() override { platform::ClearStorageOverrides(); }

    void Storage(storage::DriveType type, std::uint64_t freeBytes = kPlenty) {
        platform::ClearStorageOverrides();
        platform::SetStorageOverride(designs, {type, false, freeBytes});
    }

    // Opens the library, selects name with the mouse and runs Pattern setting;
    // body runs while the pattern-setting window is shown.
    void Pattern(const std::string& name, const std::function<void(lan::TViewForm&)>& body) {
        patternShown = false;
        patternBody = body;
        selectName = name;
        fixture.form->Action("PatternP2")->trigger();
    }

    int Dispatch(QDialog& dialog) {
        if (auto* library = qobject_cast<library::TfrmPattern*>(&dialog)) {
            library->show();
            this->library = library;
            EXPECT_TRUE(testsupport::PumpUntil([&] { return !library->Reading(); }, testsupport::kMustHappenMs));
            auto* model = library->ListModel();
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->item(row, 0)->text() == QString::fromStdString(selectName))
                    QTest::mouseClick(library->ListView1->viewport(), Qt::LeftButton, {},
                                      library->ListView1->visualRect(model->index(row, 0)).center());
            EXPECT_TRUE(library->Action("PatternP1")->isEnabled());
            if (beforeOpen)
                beforeOpen();
            library->Action("PatternP1")->trigger();
            return 0;
        }
        if (auto* view = qobject_cast<lan::TViewForm*>(&dialog)) {
            patternShown = true;
            view->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
            patternBody(*view);
            return 0;
        }
        return inner ? inner(dialog) : 0;
    }

    // The operator answers the Save dialog: chosen typed and Save (empty:
    // Cancel); the name it proposed is recorded.
    void AnswerSave(const fs::path& chosen) {
        inner = [this, chosen](QDialog& dialog) {
            if (!qobject_cast<TSaveDialog*>(&dialog))
                return 0;
            return testsupport::AnswerSaveDialog(chosen.string(), [this](TSaveDialog& save) {
                proposed = save.edSaveFileName->text().toStdString();
            })(dialog);
        };
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes)
            texts.push_back(box.text);
        return texts;
    }

    MachineFixture fixture;
    fs::path designs;
    std::vector<platform::MessageBoxRequest> boxes;
    int boxAnswer = platform::IdYes;
    std::function<int(QDialog&)> inner;
    std::function<void()> beforeOpen;
    std::function<void(lan::TViewForm&)> patternBody;
    std::string selectName;
    std::string proposed;
    bool patternShown = false;
    library::TfrmPattern* library = nullptr;
};

// ---- Parameters ----

TEST_F(PatternSettingTest, OffsetOnAFixedDriveWritesTheWholeHeaderBesideTheDesign) {
    WriteStops(designs / "ROSE.tap", 1);
    inner = [](QDialog& dialog) {
        auto* offset = qobject_cast<TfrmOffset*>(&dialog);
        if (!offset)
            return 0;
        offset->show();
        TypeInto(offset->edOfsX, "-12.5");
        TypeInto(offset->edOfsY, "0");
        Keep(*offset, "offset");
        QTest::mouseClick(offset->btnOffsetOk, Qt::LeftButton);
        return offset->result();
    };
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        EXPECT_TRUE(view.Loaded());
        EXPECT_FALSE(view.Indicator("ImageOffsetIndi")->isVisible());
        view.Action("tbtnOffset")->trigger();
        EXPECT_TRUE(view.Indicator("ImageOffsetIndi")->isVisible());
    });
    ASSERT_TRUE(patternShown);
    const Bytes info = FileBytes(designs / "ROSE.QM1");
    ASSERT_EQ(info.size(), 3072u);
    Bytes expected(3072, 0);
    auto put = [&](std::size_t at, Bytes bytes) {
        std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    };
    put(0, {0x55, 0xAA, 0x55, 0xAA});
    put(20, {0x01, 0x00});
    put(128, {0x64, 0x00, 0x64, 0x00});
    put(144, {0x83, 0xFF, 0x00, 0x00});
    put(162, {0x01, 0x01, 0x01, 0x00});
    put(240, {'R', 'O', 'S', 'E', ' ', ' ', ' ', ' ', 'T', 'A', 'P'});
    EXPECT_EQ(info, expected);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

TEST_F(PatternSettingTest, DrivesThatCannotTakeTheFileGetTheirMessageAndNothingIsWritten) {
    WriteStops(designs / "ROSE.tap", 2);
    struct Case {
        storage::DriveType drive;
        std::uint64_t freeBytes;
        const char* message;
    };
    for (const Case& c : {Case{storage::DriveType::CdRom, kPlenty, "Read only or Cannot create file"},
                          Case{storage::DriveType::Removable, 3072, "distination drive is full."},
                          Case{storage::DriveType::Fixed, 100, "distination drive is full."}}) {
        Storage(c.drive, c.freeBytes);
        boxes.clear();
        inner = [](QDialog& dialog) {
            auto* adjust = qobject_cast<TScaleForm*>(&dialog);
            if (!adjust)
                return 0;
            adjust->show();
            TypeInto(adjust->edXScale, "150");
            QTest::mouseClick(adjust->btnAdjustOK, Qt::LeftButton);
            return adjust->result();
        };
        Pattern("ROSE.tap", [&](lan::TViewForm& view) {
            view.Action("tbtnScale")->trigger();
            // The header keeps its values and the indicator stays off.
            EXPECT_EQ(view.Design().Header().ScaleX, 100);
            EXPECT_FALSE(view.Indicator("ImageScaleIndi")->isVisible());
        });
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(fs::exists(designs / "ROSE.QM1"));
        EXPECT_FALSE(fs::exists(designs / "ROSE.qm1"));
    }
}

TEST_F(PatternSettingTest, TheNeedleDialogWritesOnADriveOfUnknownType) {
    WriteStops(designs / "ROSE.tap", 2);
    Storage(storage::DriveType::Unknown);
    inner = ChooseNeedle4;
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("NeedleselectionN1")->trigger();
        EXPECT_TRUE(view.Indicator("ImageNeedleIndi")->isVisible());
    });
    DesignInfoHeader written;
    ASSERT_TRUE(ReadInfoHeaderFile(designs / "ROSE.QM1", written));
    EXPECT_EQ(written.Stop(1).Needle(), 4);
    EXPECT_EQ(written.Word20, 2);
}

TEST_F(PatternSettingTest, ARewriteKeepsTheStopsBeyondTheMiddleAndALongerFilesTail) {
    WriteStops(designs / "ROSE.tap", 3);
    DesignInfoHeader header;
    for (int k = 126; k <= kNeedleEntryCount; ++k)
        header.NeedleTable[static_cast<std::size_t>(k - 1)] = {static_cast<std::uint8_t>(k % 15 + 1), 0x01};
    const auto headerBytes = InfoHeaderBytes(header);
    Bytes old(headerBytes.begin(), headerBytes.end());
    for (int i = 0; i < 500; ++i)
        old.push_back(static_cast<std::uint8_t>(i));
    testsupport::WriteFileBytes(designs / "ROSE.qm1", old);
    inner = [](QDialog& dialog) {
        auto* repeat = qobject_cast<TRepeatForm*>(&dialog);
        if (!repeat)
            return 0;
        repeat->show();
        TypeInto(repeat->edPieceX, "2");
        QTest::mouseClick(repeat->btnRepeatOk, Qt::LeftButton);
        return repeat->result();
    };
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("RepeatR1")->trigger();
        EXPECT_TRUE(view.Indicator("ImageRepeatIndi")->isVisible());
    });
    const Bytes written = FileBytes(designs / "ROSE.qm1");
    ASSERT_EQ(written.size(), old.size());
    EXPECT_EQ(written[162], 2);
    EXPECT_TRUE(std::equal(written.begin() + 1274, written.begin() + 1524, old.begin() + 1274));
    EXPECT_TRUE(std::equal(written.begin() + 3072, written.end(), old.begin() + 3072));
    EXPECT_FALSE(fs::exists(designs / "ROSE.QM1"));
}

TEST_F(PatternSettingTest, AWriteProtectedInformationFileIsReportedAndTheHeaderKeptAsTheFileHasIt) {
    WriteStops(designs / "ROSE.tap", 1);
    ASSERT_TRUE(WriteInfoHeaderFile(designs / "ROSE.QM1", DesignInfoHeader{}));
    fs::permissions(designs / "ROSE.QM1",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    inner = OffsetOk("3");
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("OffsetO1")->trigger();
        EXPECT_EQ(view.Design().Header().OffsetX, 0);
        EXPECT_FALSE(view.Indicator("ImageOffsetIndi")->isVisible());
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cancel write protection, and try again.");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    fs::permissions(designs / "ROSE.QM1", fs::perms::owner_write, fs::perm_options::add);
}

// Another program deletes the design with its information file, or renames
// them, while the operator has the offset dialog open: his OK says the
// design is not found and brings back no information file of its name.
TEST_F(PatternSettingTest, ParametersSavedAfterTheDesignWentAreToldNotFoundAndWriteNoFile) {
    for (const bool renamed : {false, true}) {
        WriteStops(designs / "ROSE.tap", 1);
        ASSERT_TRUE(WriteInfoHeaderFile(designs / "ROSE.qm1", DesignInfoHeader{}));
        boxes.clear();
        inner = OffsetOk("3", [&] {
            const library::TFileOutcome other = renamed ? library::RenameDesign(designs / "ROSE.tap", "TULIP", {}, {})
                                                        : library::DeleteDesign(designs / "ROSE.tap", {}, {});
            EXPECT_EQ(other.result, library::TFileResult::Done);
        });
        Pattern("ROSE.tap", [&](lan::TViewForm& view) {
            view.Action("OffsetO1")->trigger();
            EXPECT_EQ(view.Design().Header().OffsetX, 0);
        });
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Pattern is not found."}) << renamed;
        EXPECT_EQ(FindFileAnyCase(designs / "ROSE.qm1"), designs / "ROSE.qm1") << renamed;
        EXPECT_FALSE(fs::exists(designs / "ROSE.qm1")) << renamed;
        DesignInfoHeader moved;
        EXPECT_EQ(ReadInfoHeaderFile(designs / "TULIP.qm1", moved) && moved.OffsetX == 0, renamed);
        fs::remove(designs / "TULIP.tap");
        fs::remove(designs / "TULIP.qm1");
    }
}

TEST_F(PatternSettingTest, ANeedleWriteThatFailsAfterItsChecksLeavesTheDesignsColoursAsTheyWere) {
    WriteStops(designs / "ROSE.tap", 2);
    DesignInfoHeader header;
    InitInfoHeader(header, designs / "ROSE.tap");
    ASSERT_TRUE(WriteInfoHeaderFile(designs / "ROSE.qm1", header));
    const Bytes info = FileBytes(designs / "ROSE.qm1");
    inner = ChooseNeedle4;
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        const StitchRecord first = *view.Design().Stitches().Head()->data;
        const ColorBlock block = *view.Design().Blocks().Head()->data;
        // The file passes every check, then the copy of it that the write
        // reads its tail from (in the save's hidden folder) cannot be read.
        TDataRead::SetReadFault("s.i", 0);
        view.Action("NeedleselectionN1")->trigger();
        TDataRead::SetReadFault("", 0);
        EXPECT_EQ(view.Design().Stitches().Head()->data->Byte1, first.Byte1);
        EXPECT_EQ(*view.Design().Blocks().Head()->data, block);
        EXPECT_EQ(view.Design().Header().Stop(1).Needle(), 0);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cancel write protection, and try again."});
    EXPECT_EQ(FileBytes(designs / "ROSE.qm1"), info);
}

// ---- Loading and the view ----

TEST_F(PatternSettingTest, LoadingRefusesTooManyBlocksAndTakesOddNamesAsTapes) {
    WriteStops(designs / "many.tap", 252, 1);
    WriteStops(designs / "most.tap", 251, 1);
    StitchList endChange;
    FillStops(endChange, 2, 3);
    endChange.Last();
    endChange.EmplaceBeforeCurrent(StitchRecord::Function(StitchFunction::ColorChange, 9));
    WriteTapeFile(designs / "tail.tap", endChange);
    WriteStops(designs / "odd.Dst", 2);
    struct Case {
        const char* name;
        bool loaded;
        int blocks;
    };
    for (const Case& c : {Case{"many.tap", false, 0}, Case{"most.tap", true, 251}, Case{"tail.tap", true, 2},
                          Case{"odd.Dst", true, 2}}) {
        Pattern(c.name, [&](lan::TViewForm& view) {
            EXPECT_EQ(view.Loaded(), c.loaded) << c.name;
            EXPECT_EQ(view.Action("tbtnSaveAs")->isEnabled(), c.loaded) << c.name;
            EXPECT_EQ(view.Design().Info().ColorChangeCount, c.blocks) << c.name;
            EXPECT_EQ(view.StatusPanel(1)->text().isEmpty(), !c.loaded) << c.name;
            EXPECT_EQ(view.windowTitle().toStdString(), (designs / c.name).string());
            // Commands of a design not loaded do nothing.
            view.Action("tbtnEdit")->trigger();
            EXPECT_EQ(view.EditMode(), c.loaded) << c.name;
        });
        EXPECT_TRUE(patternShown) << c.name;
    }
}

TEST_F(PatternSettingTest, ADesignGoneBeforePatternSettingIsReportedAndNoWindowShows) {
    WriteStops(designs / "GONE.tap", 1);
    beforeOpen = [&] { fs::remove(designs / "GONE.tap"); };
    Pattern("GONE.tap", [](lan::TViewForm&) {});
    EXPECT_FALSE(patternShown);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No such file or directory"});
}

TEST_F(PatternSettingTest, ClosingDeletesTheKeptCopyOfARemovableDesignsInformationFile) {
    WriteStops(designs / "ROSE.tap", 1);
    Storage(storage::DriveType::Removable);
    const fs::path copy = fixture.start.Path() / "qmrftemp" / "ROSE.qm1";
    fs::create_directories(copy.parent_path());
    testsupport::WriteFileBytes(copy, Bytes(3072, 0));
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        EXPECT_TRUE(fs::exists(copy));
        QTest::keyClick(&view, Qt::Key_Escape);
        EXPECT_FALSE(view.isVisible());
    });
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(designs / "ROSE.tap"));
}

TEST_F(PatternSettingTest, DataFormatReadsTheTapeAgainInTheChosenCoding) {
    StitchList list;
    FillStops(list, 2, 3);
    ASSERT_TRUE(TNewQimraTape(list).WriteTape(2, designs / "BRD.tap"));
    Pattern("BRD.tap", [&](lan::TViewForm& view) {
        auto radios = view.rgpDataFormat->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        QTest::mouseClick(radios[2], Qt::LeftButton);
        EXPECT_EQ(view.TapeCoding(), 2);
        EXPECT_TRUE(view.Loaded());
        EXPECT_EQ(view.Design().Info().StitchCount, 7);
        EXPECT_EQ(view.Design().Info().ColorChangeCount, 2);
    });
}

TEST_F(PatternSettingTest, DataFormatKeepsChangesNotSavedUnlessTheOperatorLetsThemGo) {
    WriteStops(designs / "ROSE.tap", 2);
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        boxAnswer = platform::IdYes;
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        const int changed = view.Design().Info().StitchCount;
        // End, Yes, and the save cancelled: the design stays changed.
        AnswerSave({});
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
        ASSERT_TRUE(view.Dirty());
        auto radios = view.rgpDataFormat->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        // No: nothing is read again and "Auto" stays chosen.
        boxes.clear();
        boxAnswer = platform::IdNo;
        QTest::mouseClick(radios[1], Qt::LeftButton);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Lose all changes since your save ?"});
        EXPECT_EQ(view.Design().Info().StitchCount, changed);
        EXPECT_TRUE(view.Dirty());
        EXPECT_TRUE(radios[0]->isChecked());
        // Yes: the file as it lies, nothing left to save.
        boxAnswer = platform::IdYes;
        QTest::mouseClick(radios[1], Qt::LeftButton);
        EXPECT_EQ(view.Design().Info().StitchCount, changed - 1);
        EXPECT_FALSE(view.Dirty());
        EXPECT_FALSE(view.Indicator("ImageDirtyIndi")->isVisible());
        EXPECT_FALSE(view.Action("Revert1")->isEnabled());
        boxes.clear();
        view.Action("ExitX1")->trigger();
        EXPECT_FALSE(view.isVisible());
        EXPECT_TRUE(boxes.empty());
    });
}

TEST_F(PatternSettingTest, ZoomStopsAtItsLimitsAndTheWindowKeepsItsSize) {
    WriteStops(designs / "ROSE.tap", 3, 40);
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        EXPECT_EQ(view.size(), QSize(761, 589));
        Keep(view, "pattern");
        ::TViewForm& design = view.Design();
        const double fitted = design.GetZoom();
        for (int i = 1; i <= 7; ++i)
            view.Action("tbtnZoomin")->trigger();
        EXPECT_DOUBLE_EQ(design.GetZoom(), fitted * 64);
        for (int i = 1; i <= 11; ++i)
            view.Action("tbtnZoomout")->trigger();
        EXPECT_DOUBLE_EQ(design.GetZoom(), fitted / 16);
        // A view move shifts the origin by four times the step.
        const int x = design.Drawing().OriginX;
        view.edPitchMove->selectAll();
        QTest::keyClicks(view.edPitchMove, "5");
        QTest::mouseClick(view.moveLeft, Qt::LeftButton);
        EXPECT_EQ(design.Drawing().OriginX, x + 20);
        view.resize(800, 600);
    });
    EXPECT_EQ(LanSettings::Read(LanSettings::PatternWidth), 800);
    EXPECT_EQ(LanSettings::Read(LanSettings::PatternHeight), 600);
    Pattern("ROSE.tap", [&](lan::TViewForm& view) { EXPECT_EQ(view.size(), QSize(800, 600)); });
    // A stored size off any screen, or of no use, is held between a least and the screen.
    LanSettings::Write(LanSettings::PatternWidth, 100000);
    LanSettings::Write(LanSettings::PatternHeight, -5);
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        const QSize screen = view.screen()->availableGeometry().size();
        EXPECT_EQ(view.width(), screen.width());
        EXPECT_GE(view.height(), 100);
    });
}

TEST_F(PatternSettingTest, ClothColourIsKeptOnlyAfterOk) {
    WriteStops(designs / "ROSE.tap", 1);
    for (int result : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        inner = [result](QDialog& dialog) {
            auto* picker = qobject_cast<TdlgChangeBackColor*>(&dialog);
            if (!picker)
                return 0;
            picker->pbxColorPaletteMouseDown(25, 3); // a cell of the first row
            return result;
        };
        Pattern("ROSE.tap", [&](lan::TViewForm& view) { view.Action("tbtnBackColor")->trigger(); });
        if (result == QDialog::Rejected)
            EXPECT_EQ(LanSettings::Read(LanSettings::BackColor), 0xFFFFFF);
        else
            EXPECT_NE(LanSettings::Read(LanSettings::BackColor), 0xFFFFFF);
    }
}

// ---- Simple edit ----

// The first bytes of stops 1..count of a header's needle table.
std::vector<int> Needles(const DesignInfoHeader& header, int count) {
    std::vector<int> needles;
    for (int k = 1; k <= count; ++k)
        needles.push_back(header.Stop(k).Byte0);
    return needles;
}

TEST_F(PatternSettingTest, AColourChangeInsertedAndDeletedMovesTheNeedlesOfTheLaterStops) {
    WriteStops(designs / "ROSE.tap", 5);
    DesignInfoHeader header;
    for (int k = 1; k <= 5; ++k)
        header.NeedleTable[static_cast<std::size_t>(k - 1)].Byte0 = static_cast<std::uint8_t>(k + 10);
    ASSERT_TRUE(WriteInfoHeaderFile(designs / "ROSE.qm1", header));
    inner = [](QDialog& dialog) {
        auto* edit = qobject_cast<TdlgFunctionEdit*>(&dialog);
        if (!edit)
            return 0;
        edit->show();
        QTest::mouseClick(edit->rbColorChange, Qt::LeftButton);
        QTest::mouseClick(edit->btnFuncEditOk, Qt::LeftButton);
        return edit->result();
    };
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        QTest::mouseClick(view.ToolBar1->widgetForAction(view.Action("tbtnEdit")), Qt::LeftButton);
        ASSERT_TRUE(view.EditMode());
        EXPECT_FALSE(view.Action("tbtnNeedle")->isEnabled());
        EXPECT_FALSE(view.rgpDataFormat->isEnabled());
        // "Change" searches: onto the colour change of stop 3.
        QTest::mouseClick(view.rgpSearchData->findChildren<QRadioButton*>()[0], Qt::LeftButton);
        QTest::mouseClick(view.tbtnSearchNext, Qt::LeftButton);
        QTest::mouseClick(view.tbtnSearchNext, Qt::LeftButton);
        EXPECT_EQ(view.lbFunction->text(), "chg");
        Keep(view, "pattern-edit");
        QTest::mouseClick(view.spbInsert, Qt::LeftButton);
        EXPECT_EQ(Needles(view.Design().Header(), 6), (std::vector<int>{11, 12, 0, 13, 14, 15}));
        EXPECT_TRUE(view.Dirty());
        EXPECT_TRUE(view.Indicator("ImageDirtyIndi")->isVisible());
        EXPECT_TRUE(view.Action("Revert1")->isEnabled());
        QTest::mouseClick(view.spbDelete, Qt::LeftButton);
        EXPECT_EQ(Needles(view.Design().Header(), 6), (std::vector<int>{11, 12, 13, 14, 15, 0}));
        // End, and No to the question: the edit is reverted.
        boxAnswer = platform::IdNo;
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
        EXPECT_FALSE(view.EditMode());
        EXPECT_FALSE(view.Dirty());
        EXPECT_TRUE(view.Action("tbtnNeedle")->isEnabled());
    });
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Are you sure delete stitch ?",
                                        "This pattern is edited. Do you overwrite this pattern?"}));
}

TEST_F(PatternSettingTest, ADeletedJumpTakesItsMoveAlongAndTheCursorStandsOnTheNextRecord) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 1));
    list.Emplace(StitchRecord::Move(3, 3));
    list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
    list.Emplace(StitchRecord::Move(50, 0));
    list.Emplace(StitchRecord::Move(7, -2));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    WriteTapeFile(designs / "JUMP.tap", list);
    Pattern("JUMP.tap", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        const std::size_t before = view.Design().Stitches().Count();
        QTest::mouseClick(view.rgpSearchData->findChildren<QRadioButton*>()[1], Qt::LeftButton);
        QTest::mouseClick(view.tbtnSearchNext, Qt::LeftButton);
        EXPECT_EQ(view.lbFunction->text(), "jump");
        // The editor opens a jump as "Jump" (OK keeps it one) and an insert on a null stitch.
        std::vector<std::string> shown;
        inner = [&](QDialog& dialog) {
            auto* edit = qobject_cast<TdlgFunctionEdit*>(&dialog);
            if (!edit)
                return 0;
            shown.push_back((edit->rbJump->isChecked()     ? "Jump "
                             : edit->rbStitch->isChecked() ? "Stitch "
                                                           : "? ") +
                            edit->edXData->text().toStdString() + " " + edit->edYData->text().toStdString());
            QTest::mouseClick(dialog.windowTitle() == "Change" ? edit->btnFuncEditOk
                                                               : edit->btnFuncEditCancel,
                              Qt::LeftButton);
            return edit->result();
        };
        QTest::mouseClick(view.spbChange, Qt::LeftButton);
        QTest::mouseClick(view.spbInsert, Qt::LeftButton);
        EXPECT_EQ(shown, (std::vector<std::string>{"Jump 5 0.0", "Stitch 0.0 0.0"}));
        EXPECT_EQ(view.Design().Stitches().Count(), before);
        EXPECT_EQ(view.lbFunction->text(), "jump");
        QTest::mouseClick(view.spbDelete, Qt::LeftButton);
        EXPECT_EQ(view.Design().Stitches().Count(), before - 2);
        EXPECT_EQ(view.lbThreadX->text(), "0.7");
        EXPECT_EQ(view.lbThreadY->text(), "-0.2");
    });
}

TEST_F(PatternSettingTest, NoMoreThan250ColourStops) {
    WriteStops(designs / "FULL.tap", 250, 1);
    inner = [](QDialog& dialog) {
        auto* edit = qobject_cast<TdlgFunctionEdit*>(&dialog);
        if (!edit)
            return 0;
        QTest::mouseClick(edit->rbColorChange, Qt::LeftButton);
        QTest::mouseClick(edit->btnFuncEditOk, Qt::LeftButton);
        return edit->result();
    };
    Pattern("FULL.tap", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        const std::size_t before = view.Design().Stitches().Count();
        QTest::mouseClick(view.spbInsert, Qt::LeftButton);
        QTest::mouseClick(view.spbChange, Qt::LeftButton);
        EXPECT_EQ(view.Design().Stitches().Count(), before);
        EXPECT_EQ(view.Design().Info().ColorChangeCount, 250);
        EXPECT_FALSE(view.Dirty());
    });
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>(2, "A design holds at most 250 color changes.")));
}

// ---- Saving, printing, sending ----

TEST_F(PatternSettingTest, SaveAsWritesATapeInTheCodingOfTheFamily) {
    WriteDstFile(designs / "STAR.dst");
    WriteDstFile(designs / "MOON.dsz");
    struct Case {
        const char* name;
        const char* saved;
        int coding;
    };
    for (const Case& c : {Case{"STAR.dst", "STAR.tap", 1}, Case{"MOON.dsz", "MOON.tap", 3}}) {
        AnswerSave(designs / c.saved);
        Pattern(c.name, [&](lan::TViewForm& view) {
            view.Action("SimpleEdit1")->trigger();
            // A DST-family design is searched, never edited.
            EXPECT_FALSE(view.spbInsert->isEnabled());
            EXPECT_TRUE(view.tbtnSearchNext->isEnabled());
            view.Action("tbtnSaveAs")->trigger();
            EXPECT_EQ(proposed, c.saved);
            EXPECT_EQ(view.windowTitle().toStdString(), (designs / c.saved).string());
            ASSERT_TRUE(
                TNewQimraTape(view.Design().Stitches()).WriteTape(c.coding, designs / "expected.tap"));
        });
        ASSERT_TRUE(fs::exists(designs / c.saved)) << c.saved;
        EXPECT_EQ(FileBytes(designs / c.saved), FileBytes(designs / "expected.tap")) << c.saved;
        EXPECT_EQ(fs::file_size(InfoFilePathOf(designs / c.saved)), 3072u);
    }
    // A DST-family name is refused.
    AnswerSave(designs / "STAR2.dsb");
    Pattern("STAR.dst", [&](lan::TViewForm& view) { view.Action("SaveAs1")->trigger(); });
    EXPECT_FALSE(fs::exists(designs / "STAR2.dsb"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Read only or Cannot create file"});
}

TEST_F(PatternSettingTest, AFailedSaveIsReportedAndTheDesignStaysChanged) {
    WriteStops(designs / "ROSE.tap", 2);
    AnswerSave(designs / "missing" / "ROSE.tap");
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        boxAnswer = platform::IdYes;
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        ASSERT_TRUE(view.Dirty());
        view.Action("SaveAs1")->trigger();
        EXPECT_TRUE(view.Dirty());
        EXPECT_EQ(view.windowTitle().toStdString(), (designs / "ROSE.tap").string());
        // End, Yes, and the save cancelled: the design stays changed.
        AnswerSave({});
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
        EXPECT_FALSE(view.EditMode());
        EXPECT_TRUE(view.Dirty());
        EXPECT_TRUE(view.Indicator("ImageDirtyIndi")->isVisible());
        // Closing asks to save; a cancelled save keeps the window open.
        boxes.clear();
        view.Action("ExitX1")->trigger();
        EXPECT_TRUE(view.isVisible());
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_EQ(BoxTexts()[0], "Do you save '" + (designs / "ROSE").string() + "'");
        // Escape asks again; No closes without saving.
        boxAnswer = platform::IdNo;
        QTest::keyClick(&view, Qt::Key_Escape);
        EXPECT_FALSE(view.isVisible());
    });
    EXPECT_EQ(boxes.front().text, "Do you save '" + (designs / "ROSE").string() + "'");
    EXPECT_FALSE(fs::exists(designs / "missing"));
}

TEST_F(PatternSettingTest, ASaveOverADesignWithAReadOnlyInformationFileLeavesBothAsTheyWere) {
    // The tape would sit beside parameters of another design: nothing is written.
    for (const bool onClose : {false, true}) {
        WriteStops(designs / "ROSE.tap", 2);
        WriteStops(designs / "COPY.tap", 5);
        DesignInfoHeader header;
        header.OffsetX = 99;
        fs::remove(designs / "COPY.qm1");
        ASSERT_TRUE(WriteInfoHeaderFile(designs / "COPY.qm1", header));
        fs::permissions(designs / "COPY.qm1", fs::perms::owner_read);
        const Bytes tape = FileBytes(designs / "COPY.tap");
        const Bytes info = FileBytes(designs / "COPY.qm1");
        boxes.clear();
        boxAnswer = platform::IdYes;
        Pattern("ROSE.tap", [&](lan::TViewForm& view) {
            view.Action("SimpleEdit1")->trigger();
            QTest::mouseClick(view.spbNull, Qt::LeftButton);
            AnswerSave(onClose ? fs::path() : designs / "COPY.tap");
            QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
            if (onClose) {
                AnswerSave(designs / "COPY.tap");
                view.Action("ExitX1")->trigger();
                EXPECT_TRUE(view.isVisible());
            }
            EXPECT_TRUE(view.Dirty());
            EXPECT_EQ(view.windowTitle().toStdString(), (designs / "ROSE.tap").string());
            boxAnswer = platform::IdNo;
            view.Action("ExitX1")->trigger();
        });
        EXPECT_EQ(FileBytes(designs / "COPY.tap"), tape) << onClose;
        EXPECT_EQ(FileBytes(designs / "COPY.qm1"), info) << onClose;
        const auto texts = BoxTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Read only or Cannot create file"), texts.end());
    }
}

TEST_F(PatternSettingTest, ClosingAChangedDesignSavesItBackWithItsInformationFile) {
    WriteStops(designs / "ROSE.tap", 2);
    DesignInfoHeader header;
    header.OffsetX = 40;
    ASSERT_TRUE(WriteInfoHeaderFile(designs / "ROSE.qm1", header));
    AnswerSave(designs / "COPY.tap");
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        // Closing ends simple edit first (its question answered Yes saves too).
        boxAnswer = platform::IdNo;
        view.Action("ExitX1")->trigger();
        EXPECT_FALSE(view.isVisible());
    });
    // No to "overwrite": reverted and closed without a save.
    EXPECT_FALSE(fs::exists(designs / "COPY.tap"));
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        boxAnswer = platform::IdYes;
        view.Action("SimpleEdit1")->trigger();
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton); // Yes: saved as COPY.tap
        EXPECT_FALSE(view.Dirty());
    });
    ASSERT_TRUE(fs::exists(designs / "COPY.tap"));
    DesignInfoHeader saved;
    ASSERT_TRUE(ReadInfoHeaderFile(designs / "COPY.qm1", saved));
    EXPECT_EQ(saved.OffsetX, 40);
    EXPECT_EQ(saved.DesignNameText(), "COPY    ");
}

TEST_F(PatternSettingTest, SavingBackFromARemovableDriveWritesTheHeaderWhereTheDestinationHasRoom) {
    // The design on a nearly full stick, saved to another folder: the room
    // asked of is the destination's; without a kept copy the header in memory
    // is written, and an information file already there keeps its tail.
    const fs::path other = fixture.start.Path() / "other";
    fs::create_directories(other);
    struct Case {
        std::uint64_t destinationFree;
        bool existing;
        bool written;
    };
    for (const Case& c : {Case{kPlenty, false, true}, Case{100, true, true}, Case{100, false, false}}) {
        fs::remove_all(other);
        fs::create_directories(other);
        Storage(storage::DriveType::Removable, 100);
        platform::SetStorageOverride(other, {storage::DriveType::Fixed, false, c.destinationFree});
        WriteStops(designs / "ROSE.tap", 2);
        DesignInfoHeader header;
        header.OffsetX = 70;
        ASSERT_TRUE(WriteInfoHeaderFile(designs / "ROSE.qm1", header));
        Bytes old(4000, 0x11);
        if (c.existing)
            testsupport::WriteFileBytes(other / "COPY.qm1", old);
        boxes.clear();
        boxAnswer = platform::IdYes;
        Pattern("ROSE.tap", [&](lan::TViewForm& view) {
            view.Action("SimpleEdit1")->trigger();
            QTest::mouseClick(view.spbNull, Qt::LeftButton);
            // End, Yes, and its Save As cancelled: still changed.
            AnswerSave({});
            QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
            ASSERT_TRUE(view.Dirty());
            // Closing asks to save; Yes saves as a tape with its information file.
            AnswerSave(other / "COPY.tap");
            view.Action("ExitX1")->trigger();
            EXPECT_FALSE(view.isVisible());
        });
        ASSERT_TRUE(fs::exists(other / "COPY.tap"));
        if (!c.written) {
            EXPECT_FALSE(fs::exists(other / "COPY.qm1"));
            EXPECT_EQ(BoxTexts().back(), "The disk in the destination drive is full !");
            continue;
        }
        DesignInfoHeader saved;
        ASSERT_TRUE(ReadInfoHeaderFile(other / "COPY.qm1", saved));
        EXPECT_EQ(saved.OffsetX, 70);
        EXPECT_EQ(fs::file_size(other / "COPY.qm1"), c.existing ? 4000u : 3072u);
    }
}

TEST_F(PatternSettingTest, SavingBackKeepsTheDesignsSpellingAndChecksTheInformationFileFirst) {
    // STAR.TAP is offered as itself, not as a second file STAR.tap.
    WriteStops(designs / "STAR.TAP", 2);
    AnswerSave(designs / "STAR.TAP");
    Pattern("STAR.TAP", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
    });
    EXPECT_EQ(proposed, "STAR.TAP");
    EXPECT_FALSE(fs::exists(designs / "STAR.tap"));

    // From a removable drive onto a design whose information file is
    // write-protected: neither file is written.
    Storage(storage::DriveType::Removable);
    WriteStops(designs / "ROSE.tap", 2);
    WriteStops(designs / "COPY.tap", 5);
    DesignInfoHeader header;
    header.OffsetX = 99;
    ASSERT_TRUE(WriteInfoHeaderFile(designs / "COPY.qm1", header));
    fs::permissions(designs / "COPY.qm1", fs::perms::owner_read);
    const Bytes tape = FileBytes(designs / "COPY.tap");
    boxes.clear();
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        AnswerSave({});
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
        AnswerSave(designs / "COPY.tap");
        view.Action("ExitX1")->trigger(); // Yes to save, Yes to its information file
        EXPECT_TRUE(view.isVisible());
        boxAnswer = platform::IdNo;
        view.Action("ExitX1")->trigger();
    });
    EXPECT_EQ(FileBytes(designs / "COPY.tap"), tape);
    const auto texts = BoxTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Read only or Cannot create file"), texts.end());
    fs::permissions(designs / "COPY.qm1", fs::perms::owner_write, fs::perm_options::add);
}

// Where a colour lies in the printed header, rendered from the PDF.
QRect ColourBox(const QImage& page, int bottom, ThreadColor colour) {
    const QColor want = ThreadColorToQColor(colour);
    QRect box;
    for (int y = 0; y < bottom; ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= 3 && std::abs(c.green() - want.green()) <= 3 &&
                std::abs(c.blue() - want.blue()) <= 3)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST_F(PatternSettingTest, ATwelveBlockLegendPrintsTenAndTwo) {
    const char* ghostscript = "/usr/bin/gs";
    if (!fs::exists(ghostscript))
        GTEST_SKIP() << "no PDF renderer";
    WriteStops(designs / "ROSE.tap", 12);
    const fs::path pdf = fixture.start.Path() / "rose.pdf";
    int printed = 0;
    inner = [&](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (!print || dialog.objectName() != "dlgPrint")
            return 0;
        ++printed;
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
        return int(QDialog::Accepted);
    };
    std::vector<ThreadColor> colours;
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        for (auto* node = view.Design().Blocks().Head(); node; node = node->next)
            colours.push_back(ThreadPaletteColor(node->data->ColorIndex));
        view.Action("tbtnPrint")->trigger();
    });
    EXPECT_EQ(printed, 1);
    ASSERT_EQ(colours.size(), 12u);
    const fs::path png = fixture.start.Path() / "rose.png";
    QProcess render;
    render.start(ghostscript, {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r72",
                               QString::fromStdString("-sOutputFile=" + png.string()),
                               QString::fromStdString(pdf.string())});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QImage page(QString::fromStdString(png.string()));
    ASSERT_FALSE(page.isNull());
    // The header ends at the black rule across the page.
    int rule = 0;
    for (int y = 0; y < page.height() && rule == 0; ++y) {
        int dark = 0;
        for (int x = 0; x < page.width(); ++x)
            dark += page.pixelColor(x, y).lightness() < 64 ? 1 : 0;
        if (dark > page.width() * 8 / 10)
            rule = y;
    }
    ASSERT_GT(rule, 0);
    std::vector<QRect> boxes;
    for (ThreadColor colour : colours)
        boxes.push_back(ColourBox(page, rule, colour));
    for (const QRect& box : boxes)
        ASSERT_FALSE(box.isEmpty());
    // Blocks 1 to 10 in the first column, top to bottom; 11 and 12 beside 1 and 2.
    for (int k = 1; k < 10; ++k) {
        EXPECT_EQ(boxes[k].left(), boxes[0].left()) << k;
        EXPECT_GT(boxes[k].top(), boxes[k - 1].top()) << k;
    }
    EXPECT_GT(boxes[10].left(), boxes[0].right());
    EXPECT_EQ(boxes[11].left(), boxes[10].left());
    EXPECT_NEAR(boxes[10].top(), boxes[0].top(), 1);
    EXPECT_NEAR(boxes[11].top(), boxes[1].top(), 1);
}

TEST_F(PatternSettingTest, SendAfterSaveAsDeliversTheNewFile) {
    auto machine = fixture.Connect(2);
    ASSERT_NE(fixture.WaitWindow(0), nullptr);
    WriteStops(designs / "ROSE.tap", 2);
    AnswerSave(designs / "NEW.tap");
    bool sent = false;
    Pattern("ROSE.tap", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        view.Action("SaveAs1")->trigger();
        boxAnswer = platform::IdYes;
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
        inner = [&](QDialog& dialog) {
            auto* send = qobject_cast<library::TfrmSelectEmb*>(&dialog);
            if (!send)
                return 0;
            send->show();
            QListWidget* list = send->ListBox1;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(0)).center());
            machine.Send(TReplyFrame::Make('M', 'D', 'S', 'N'));
            QTest::mouseClick(send->bitbtnSend, Qt::LeftButton);
            // The information block first; after its acknowledgement, the design's.
            const Bytes acknowledge = {0x55, 0x3E, 0x55, 0x4D, 0x0A, 0x00, 0x50, 0x50,
                                       0x52, 0,    0,    0,    0,    'Y',  0x0D, 0x00};
            auto blocks = [&](std::size_t count) {
                return PumpUntil(
                    [&] {
                        machine.Collect();
                        return machine.received.size() >= 17 + count * 3087;
                    },
                    testsupport::Generous(2000));
            };
            sent = blocks(1);
            machine.Send(acknowledge);
            sent = sent && blocks(2);
            return 0;
        };
        ASSERT_TRUE(view.Action("tbtnSend")->isEnabled());
        view.Action("tbtnSend")->trigger();
    });
    ASSERT_TRUE(sent);
    const Bytes design = FileBytes(designs / "NEW.tap");
    const Bytes head = {0x55, 0x3C, 0x55, 0x4D, 0x09, 0x0C, 0x50, 0x50, 0x53};
    auto at = std::search(machine.received.begin(), machine.received.end(), head.begin(), head.end());
    ASSERT_NE(at, machine.received.end());
    at = std::search(at + 1, machine.received.end(), head.begin(), head.end());
    ASSERT_GE(machine.received.end() - at, 3087);
    // The whole tape is the design block's data.
    ASSERT_LE(design.size(), 3072u);
    EXPECT_TRUE(std::equal(design.begin(), design.end(), at + 13));
    EXPECT_NE(design, FileBytes(designs / "ROSE.tap"));
}

// ---- Options and needles ----

TEST_F(PatternSettingTest, TheNeedleCountComesFromOptionsAndNeedle16CanBeChosen) {
    WriteStops(designs / "ROSE.tap", 2);
    struct Case {
        int stored;
        int panels;
    };
    for (const Case& c : {Case{15, 15}, Case{16, 16}, Case{40, 16}, Case{2, 6}}) {
        LanSettings::Write(LanSettings::NdlNumber, c.stored);
        int visible = 0;
        inner = [&](QDialog& dialog) {
            auto* needle = qobject_cast<TneedleForm*>(&dialog);
            if (!needle)
                return 0;
            needle->show();
            for (QLabel* panel : needle->pnlThread)
                visible += panel->isVisible() ? 1 : 0;
            EXPECT_FALSE(needle->cbBorerSet->isEnabled());
            if (c.panels == 16) {
                Keep(*needle, "needle16");
                QTest::mousePress(needle->pnlThread[15], Qt::LeftButton);
                QTest::mouseRelease(needle->pnlThread[15], Qt::LeftButton);
                EXPECT_EQ(needle->CurrentBlock()->NeedleByte & 0x3F, 16);
                QTest::mouseClick(needle->btnNeedleOk, Qt::LeftButton);
            }
            return needle->result();
        };
        Pattern("ROSE.tap", [&](lan::TViewForm& view) {
            view.Action("tbtnNeedle")->trigger();
            if (c.panels == 16 && c.stored == 16) {
                EXPECT_EQ(view.Design().Header().Stop(1).Needle(), 16);
                EXPECT_TRUE(view.Indicator("ImageNeedleIndi")->isVisible());
            }
        });
        EXPECT_EQ(visible, c.panels) << c.stored;
    }
    // Options: the track bar holds 6..15 and OK stores its position.
    LanSettings::Write(LanSettings::NdlNumber, 15);
    inner = [](QDialog& dialog) {
        auto* options = qobject_cast<library::TfrmOptions*>(&dialog);
        if (!options)
            return 0;
        options->show();
        Keep(*options, "options");
        TypeInto(options->gbNeedle->edNeedleType, "9");
        EXPECT_EQ(options->gbNeedle->tbNeedleType->value(), 9);
        TypeInto(options->gbNeedle->edNeedleType, "99");
        EXPECT_EQ(options->gbNeedle->tbNeedleType->value(), 15);
        QTest::keyClick(options->gbNeedle->tbNeedleType, Qt::Key_Left);
        QTest::mouseClick(options->Button1, Qt::LeftButton);
        return options->result();
    };
    Pattern("ROSE.tap", [&](lan::TViewForm& view) { view.Action("OptionsO1")->trigger(); });
    EXPECT_EQ(LanSettings::Read(LanSettings::NdlNumber), 14);
}

// ---- A design's folder that stops answering ----

// A share holding ROSE.TAP and its information file, the library's folder,
// with a machine connected; the boxes saying the share does not answer are
// shown while the machine's state comes in, which only a served main
// thread shows in its window.
class StuckShareTest : public PatternSettingTest {
protected:
    void SetUp() override {
        if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        share = std::make_unique<testsupport::TStuckFolder>();
        WriteStops(designs / "ROSE.TAP", 2);
        DesignInfoHeader header;
        header.OffsetX = 40;
        ASSERT_TRUE(WriteInfoHeaderFile(designs / "ROSE.QM1", header));
        tape = FileBytes(designs / "ROSE.TAP");
        info = FileBytes(designs / "ROSE.QM1");
        share->AddFile("ROSE.TAP", tape);
        share->AddFile("ROSE.QM1", info);
        platform::SetStorageOverride(share->Path(), {storage::DriveType::Fixed, false, kPlenty});
        LanSettings::Write(LanSettings::DesignFolder, share->Path().string());
        // A held call is told a second after it stopped moving, not four.
        notReadyWait = lan::TViewForm::NotReadyWait();
        lan::TViewForm::SetNotReadyWait(std::chrono::seconds(1));
        machine = std::make_unique<MachineFixture::Machine>(fixture.Connect(2));
        window = fixture.WaitWindow(0);
        ASSERT_NE(window, nullptr);
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box);
            if (box.text == NotAnswering())
                served += MachineServed();
            return boxAnswer;
        });
    }

    void TearDown() override { lan::TViewForm::SetNotReadyWait(notReadyWait); }

    // The machine reports its state: true once its window shows it, which
    // only a main thread that serves it does.
    bool MachineServed() {
        window->edRepeat2->clear();
        machine->Send({0x55, 0x3E, 0x55, 0x4D, 0x07, 0x00, 0x44, 0x44, 0x46, 0x0A, 0x00, 0x02, 0x00});
        return PumpUntil([&] { return window->edRepeat2->text() == "3 / 10"; }, testsupport::kMustHappenMs);
    }

    std::string NotAnswering() const {
        return share->Path().string() + " is not accessible.\nThe device is not ready.";
    }
    int NotAnsweringBoxes() const {
        const auto texts = BoxTexts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), NotAnswering()));
    }
    // The share's files, hidden ones too, once it answers.
    std::vector<std::string> ShareNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(share->Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<testsupport::TStuckFolder> share;
    std::unique_ptr<MachineFixture::Machine> machine;
    lan::TMDIChild* window = nullptr;
    Bytes tape;
    Bytes info;
    int served = 0; // boxes during which the machine was served
    std::chrono::milliseconds notReadyWait{};
};

// Save As and a parameter dialog's OK while the design's folder does not
// answer: each says so at once, the machine is served meanwhile, and the
// window keeps its changes. The save cut off in its write is undone once
// the folder answers: the design and its information file as they were, and
// nothing else.
TEST_F(StuckShareTest, SavingIntoAFolderThatStopsAnsweringHoldsNoMachineAndLeavesNothingHalfWritten) {
    std::unique_ptr<testsupport::TReleaseAtDeadline> guard;
    inner = [&](QDialog& dialog) {
        if (auto* offset = qobject_cast<TfrmOffset*>(&dialog)) {
            offset->show();
            TypeInto(offset->edOfsX, "-12.5");
            QTest::mouseClick(offset->btnOffsetOk, Qt::LeftButton);
            return offset->result();
        }
        if (!qobject_cast<TSaveDialog*>(&dialog))
            return 0;
        return testsupport::AnswerSaveDialog((share->Path() / "ROSE.TAP").string())(dialog);
    };
    Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
        ASSERT_TRUE(view.Loaded());
        EXPECT_EQ(view.Design().Header().OffsetX, 40);
        boxes.clear();
        // The share goes before the offset's OK.
        share->Hold();
        guard = std::make_unique<testsupport::TReleaseAtDeadline>(
            *share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        view.Action("tbtnOffset")->trigger();
        EXPECT_FALSE(guard->Fired()) << "the window waited for the share";
        EXPECT_EQ(NotAnsweringBoxes(), 1);
        EXPECT_EQ(view.Design().Header().OffsetX, 40); // as the file has it
        share->Release();
        guard->End();
        ASSERT_TRUE(PumpUntil([&] { return !platform::IsSilent(share->Path()); }, testsupport::kMustHappenMs));
        EXPECT_EQ(FileBytes(share->Path() / "ROSE.QM1"), info);

        view.Action("SimpleEdit1")->trigger();
        boxAnswer = platform::IdYes;
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        ASSERT_TRUE(view.Dirty());
        // The share goes while the design is written.
        share->HoldAtCall("write");
        guard = std::make_unique<testsupport::TReleaseAtDeadline>(
            *share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        view.Action("SaveAs1")->trigger();
        EXPECT_FALSE(guard->Fired()) << "the window waited for the share";
        EXPECT_EQ(NotAnsweringBoxes(), 2);
        EXPECT_EQ(served, 2);
        EXPECT_TRUE(view.isVisible());
        EXPECT_TRUE(view.Dirty());
        EXPECT_EQ(view.windowTitle().toStdString(), (share->Path() / "ROSE.TAP").string());
        share->Release();
        guard->End();
        ASSERT_TRUE(PumpUntil([&] { return !platform::IsSilent(share->Path()); }, testsupport::kMustHappenMs));
        // Closing ends simple edit; No lets the changes go.
        boxAnswer = platform::IdNo;
        view.Action("ExitX1")->trigger();
        EXPECT_FALSE(view.isVisible());
    });
    ASSERT_TRUE(patternShown);
    // The save told not ready makes no further file call once the share
    // answers: what it wrote goes, the design and its information file stay
    // as they were.
    const std::vector<std::string> names{"ROSE.QM1", "ROSE.TAP"};
    PumpUntil([&] { return ShareNames() == names && FileBytes(share->Path() / "ROSE.TAP") == tape; },
              testsupport::kMustHappenMs);
    EXPECT_EQ(ShareNames(), names);
    EXPECT_EQ(FileBytes(share->Path() / "ROSE.TAP"), tape);
    EXPECT_EQ(FileBytes(share->Path() / "ROSE.QM1"), info);
}

// The window opened on a design in a folder that no longer answers: the
// operator is told so at once, no window shows, the machine is served.
TEST_F(StuckShareTest, OpeningADesignInAFolderThatStopsAnsweringSaysSoAtOnce) {
    std::unique_ptr<testsupport::TReleaseAtDeadline> guard;
    beforeOpen = [&] {
        share->Hold();
        guard = std::make_unique<testsupport::TReleaseAtDeadline>(
            *share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    };
    Pattern("ROSE.TAP", [](lan::TViewForm&) {});
    ASSERT_NE(guard, nullptr);
    EXPECT_FALSE(guard->Fired()) << "the library waited for the share";
    EXPECT_FALSE(patternShown);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{NotAnswering()});
    EXPECT_EQ(served, 1);
    share->Release();
    guard->End();
    EXPECT_EQ(ShareNames(), (std::vector<std::string>{"ROSE.QM1", "ROSE.TAP"}));
}

// On a share answering each call after 0.3 s the window reads its design
// again in the coding chosen, and on a slow one it saves it over itself, while
// the main thread never waits for the share (drawing the design read again
// is the window's own work, not a wait).
TEST_F(StuckShareTest, ASlowShareIsReadAndSavedToWhileTheMainThreadServes) {
    std::unique_ptr<testsupport::MainThreadWaits> waits;
    inner = [&](QDialog& dialog) {
        if (!qobject_cast<TSaveDialog*>(&dialog))
            return 0;
        return testsupport::AnswerSaveDialog((share->Path() / "ROSE.TAP").string())(dialog);
    };
    Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
        share->AnswerSlowly(std::chrono::milliseconds(300));
        waits = std::make_unique<testsupport::MainThreadWaits>();
        const auto radios = view.rgpDataFormat->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        QTest::mouseClick(radios[1], Qt::LeftButton);
        EXPECT_LT(waits->LongestMs(), testsupport::kMostMainThreadWaitMs) << "reading: " << waits->Describe();
        ASSERT_TRUE(view.Loaded());
        EXPECT_EQ(view.TapeCoding(), 1);
        EXPECT_EQ(view.Design().Header().OffsetX, 40);
        view.Action("SimpleEdit1")->trigger();
        boxAnswer = platform::IdYes;
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        // The save makes many more calls than the read (some 200): each answered after 5 ms.
        share->AnswerSlowly(std::chrono::milliseconds(5));
        waits->Reset();
        view.Action("SaveAs1")->trigger();
        EXPECT_LT(waits->LongestMs(), testsupport::kMostMainThreadWaitMs) << "saving: " << waits->Describe();
        EXPECT_FALSE(view.Dirty());
        share->AnswerSlowly({});
        boxAnswer = platform::IdNo;
        view.Action("ExitX1")->trigger();
    });
    ASSERT_TRUE(patternShown);
    EXPECT_EQ(ShareNames(), (std::vector<std::string>{"ROSE.QM1", "ROSE.TAP"}));
    EXPECT_EQ(FileBytes(share->Path() / "ROSE.TAP").size(), tape.size() + 3);
}

// The share stops answering while Save As writes over the design: the
// operator waits with a box while the main thread serves, and his Cancel
// leaves the design as it was once the share answers again.
TEST_F(StuckShareTest, CancellingASaveAsHeldInTheShareLeavesTheOldDesignWhole) {
    std::unique_ptr<testsupport::TReleaseAtDeadline> guard;
    testsupport::MainThreadWaits waits;
    inner = [&](QDialog& dialog) {
        if (!qobject_cast<TSaveDialog*>(&dialog))
            return 0;
        return testsupport::AnswerSaveDialog((share->Path() / "ROSE.TAP").string())(dialog);
    };
    // The operator reads the box until the design's write is held, then cancels.
    QTimer operatorWaits;
    bool cancelled = false;
    QObject::connect(&operatorWaits, &QTimer::timeout, [&] {
        QDialog* box = testsupport::FileWaitBox();
        if (!box || share->Waiting() == 0)
            return;
        operatorWaits.stop();
        QTest::mouseClick(box->findChild<QPushButton*>("FileWaitCancel"), Qt::LeftButton);
        cancelled = true;
    });
    Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        boxAnswer = platform::IdYes;
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        boxes.clear();
        share->HoldAtCall("write");
        guard = std::make_unique<testsupport::TReleaseAtDeadline>(
            *share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        operatorWaits.start(10);
        view.Action("SaveAs1")->trigger();
        const double longest = waits.LongestMs();
        share->Release();
        guard->End();
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(guard->Fired()) << "the window waited for the share";
        EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
        // The Save dialog asked before the design is replaced; the operator gave up the save: nothing to tell.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{testsupport::ReplaceQuestion("ROSE.TAP")});
        EXPECT_TRUE(view.Dirty());
        boxAnswer = platform::IdNo;
        view.Action("ExitX1")->trigger();
    });
    ASSERT_TRUE(patternShown);
    // What the save wrote before the Cancel goes once the share answers.
    const std::vector<std::string> names{"ROSE.QM1", "ROSE.TAP"};
    PumpUntil([&] { return ShareNames() == names && FileBytes(share->Path() / "ROSE.TAP") == tape; },
              testsupport::kMustHappenMs);
    EXPECT_EQ(ShareNames(), names);
    EXPECT_EQ(FileBytes(share->Path() / "ROSE.TAP"), tape);
    EXPECT_EQ(FileBytes(share->Path() / "ROSE.QM1"), info);
}

// Save As over the design on a share that holds the call making the save's
// record visible until the window tells that the share does not answer: the
// operator reads that whether the design was saved is told once it answers,
// and the window keeps its changes meanwhile. The share then refuses that
// call (he reads that the design was not saved, the window is still
// changed and the share holds the design as it was) or makes it (he reads
// that it will be saved, the window is saved, the share holds the design
// saved).
TEST_F(StuckShareTest, ASaveAsGivenUpWhileTheShareHoldsItsRecordIsTakenAsSavedOnlyOnceMade) {
    const std::string known = "The folder does not answer. Whether the design was saved will be told as soon as it answers.";
    const std::string savedLater = "The folder does not answer. The design will be saved as soon as it answers.";
    inner = [&](QDialog& dialog) {
        if (!qobject_cast<TSaveDialog*>(&dialog))
            return 0;
        return testsupport::AnswerSaveDialog((share->Path() / "ROSE.TAP").string())(dialog);
    };
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "made");
        Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
            view.Action("SimpleEdit1")->trigger();
            boxAnswer = platform::IdYes;
            QTest::mouseClick(view.spbNull, Qt::LeftButton);
            ASSERT_TRUE(view.Dirty());
            boxes.clear();
            share->HoldOneCall("rename", 1, ".making");
            testsupport::TReleaseAtDeadline guard(*share, std::chrono::milliseconds(testsupport::kMustHappenMs));
            view.Action("SaveAs1")->trigger();
            EXPECT_EQ(BoxTexts(), (std::vector<std::string>{testsupport::ReplaceQuestion("ROSE.TAP"), known}));
            EXPECT_EQ(share->HeldCalls(), 1);
            EXPECT_TRUE(view.Dirty());
            if (refused)
                share->FailHeldCall(EACCES);
            else
                share->ReleaseHeldCall();
            EXPECT_TRUE(PumpUntil([&] { return BoxTexts().size() == 3; }, testsupport::kMustHappenMs));
            EXPECT_EQ(BoxTexts().back(), refused ? "The design was not saved." : savedLater);
            EXPECT_EQ(view.Dirty(), refused);
            EXPECT_FALSE(guard.Fired()) << "the share was let go at the deadline";
            guard.End();
            const auto ended = [&] {
                const std::vector<std::string> names = ShareNames();
                return std::none_of(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; });
            };
            EXPECT_TRUE(PumpUntil(ended, testsupport::kMustHappenMs));
            EXPECT_EQ(FileBytes(share->Path() / "ROSE.TAP") == tape, refused);
            boxAnswer = platform::IdNo;
            view.Action("ExitX1")->trigger();
        });
        ASSERT_TRUE(patternShown);
    }
}

// The offset dialog's OK on a share that holds the call making its
// placement's record visible until the window tells that the share does not
// answer: the operator reads that whether it was saved is told once it
// answers, and the window keeps the offset the file has. The share then
// refuses that call (not saved: the file and the window as they were) or
// makes it (it will be saved: the file and the window take the new offset).
TEST_F(StuckShareTest, AParameterSaveGivenUpWhileTheShareHoldsItsRecordTakesItsValuesOnlyOnceMade) {
    const std::string known = "The folder does not answer. Whether the design was saved will be told as soon as it answers.";
    inner = OffsetOk("7");
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "made");
        Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
            boxes.clear();
            share->HoldOneCall("rename", 1, ".making");
            testsupport::TReleaseAtDeadline guard(*share, std::chrono::milliseconds(testsupport::kMustHappenMs));
            view.Action("OffsetO1")->trigger();
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{known});
            EXPECT_EQ(view.Design().Header().OffsetX, 40);
            if (refused)
                share->FailHeldCall(EACCES);
            else
                share->ReleaseHeldCall();
            EXPECT_TRUE(PumpUntil([&] { return BoxTexts().size() == 2; }, testsupport::kMustHappenMs));
            EXPECT_EQ(BoxTexts().back(), refused ? "The design was not saved."
                                                 : "The folder does not answer. The design will be saved as soon as it answers.");
            EXPECT_EQ(view.Design().Header().OffsetX, refused ? 40 : 70);
            EXPECT_FALSE(guard.Fired()) << "the share was let go at the deadline";
            guard.End();
            DesignInfoHeader written;
            EXPECT_TRUE(PumpUntil([&] { return ReadInfoHeaderFile(share->Path() / "ROSE.QM1", written) &&
                                               written.OffsetX == (refused ? 40 : 70); },
                                  testsupport::kMustHappenMs));
        });
        ASSERT_TRUE(patternShown);
    }
}

// Save As over the design on a share that holds the call making the save's
// record visible until the window tells that the share does not answer. The
// operator reads that whether the design was saved is told once it answers,
// and the share answers while he still reads it: the open box then reads
// the outcome, and nothing else is told after he presses OK.
TEST_F(StuckShareTest, TheBoxOfASaveAsGivenUpReadsItsOutcomeOnceTheShareAnswersWhileItIsOpen) {
    const std::string known = "The folder does not answer. Whether the design was saved will be told as soon as it answers.";
    inner = [&](QDialog& dialog) {
        if (!qobject_cast<TSaveDialog*>(&dialog))
            return 0;
        return testsupport::AnswerSaveDialog((share->Path() / "ROSE.TAP").string())(dialog);
    };
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "made");
        const std::string outcome = refused ? "The design was not saved." : "The design was saved.";
        Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
            view.Action("SimpleEdit1")->trigger();
            boxAnswer = platform::IdYes;
            QTest::mouseClick(view.spbNull, Qt::LeftButton);
            ASSERT_TRUE(view.Dirty());
            boxes.clear();
            share->HoldOneCall("rename", 1, ".making");
            testsupport::TReleaseAtDeadline guard(*share, std::chrono::milliseconds(testsupport::kMustHappenMs));
            // The operator reads the box; the share answers while it is open.
            std::string read;
            platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
                boxes.push_back(box);
                if (!box.liveText)
                    return boxAnswer;
                if (refused)
                    share->FailHeldCall(EACCES);
                else
                    share->ReleaseHeldCall();
                PumpUntil([&] { return box.liveText->Text() == outcome; }, testsupport::kMustHappenMs);
                read = box.liveText->Text();
                return int(platform::IdOk);
            });
            view.Action("SaveAs1")->trigger();
            EXPECT_EQ(read, outcome);
            EXPECT_TRUE(PumpUntil([&] { return view.Dirty() == refused; }, testsupport::kMustHappenMs));
            EXPECT_FALSE(guard.Fired()) << "the share was let go at the deadline";
            guard.End();
            const auto ended = [&] {
                const std::vector<std::string> names = ShareNames();
                return std::none_of(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; });
            };
            EXPECT_TRUE(PumpUntil(ended, testsupport::kMustHappenMs));
            EXPECT_EQ(FileBytes(share->Path() / "ROSE.TAP") == tape, refused);
            EXPECT_EQ(BoxTexts(), (std::vector<std::string>{testsupport::ReplaceQuestion("ROSE.TAP"), known}));
            boxAnswer = platform::IdNo;
            view.Action("ExitX1")->trigger();
        });
        ASSERT_TRUE(patternShown);
    }
}

// The session ends while the Save dialog waits for the share to tell about
// the name typed (the share stopped answering as it was asked): the dialog,
// its wait and the window end unanswered, nothing is written and no box asks.
TEST_F(StuckShareTest, TheProgramsEndWhileTheSaveDialogWaitsForTheShareSavesNothing) {
    // The held look is waited for until the signal comes, however late a
    // busy machine lets it come.
    lan::TViewForm::SetNotReadyWait(std::chrono::milliseconds(testsupport::kMustHappenMs));
    // As the program's entry does, less the end of every event loop.
    const platform::ShutdownSignals shutdown([&] { fixture.form->EndAtShutdown(); });
    std::unique_ptr<testsupport::TReleaseAtDeadline> guard;
    int result = -1;
    inner = [&](QDialog& dialog) {
        auto* save = qobject_cast<TSaveDialog*>(&dialog);
        if (!save)
            return 0;
        testsupport::ShowSaveDialog(*save);
        share->HoldFromLookupOf("T01.tap");
        guard = std::make_unique<testsupport::TReleaseAtDeadline>(
            *share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        // The operator reads the wait box; the signal comes meanwhile.
        QTimer signal;
        QObject::connect(&signal, &QTimer::timeout, [&] {
            if (!testsupport::FileWaitBox() || share->Waiting() == 0)
                return;
            signal.stop();
            ::kill(::getpid(), SIGTERM);
        });
        signal.start(10);
        QTest::mouseClick(save->edSaveFileName, Qt::LeftButton);
        QTest::keyClick(save->edSaveFileName, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(save->edSaveFileName, "T01");
        QTest::mouseClick(save->btnSaveOk, Qt::LeftButton);
        signal.stop();
        result = save->result();
        return result;
    };
    Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
        view.Action("SimpleEdit1")->trigger();
        boxAnswer = platform::IdYes;
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        boxes.clear();
        view.Action("SaveAs1")->trigger();
    });
    ASSERT_TRUE(patternShown);
    ASSERT_NE(guard, nullptr);
    EXPECT_FALSE(guard->Fired()) << "the dialog waited for the share";
    share->Release();
    guard->End();
    EXPECT_TRUE(shutdown.Received());
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(fixture.form->isVisible());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    ASSERT_TRUE(PumpUntil([&] { return share->Waiting() == 0; }, testsupport::kMustHappenMs));
    EXPECT_EQ(ShareNames(), (std::vector<std::string>{"ROSE.QM1", "ROSE.TAP"}));
    EXPECT_EQ(FileBytes(share->Path() / "ROSE.TAP"), tape);
}

// Save As while the design's folder does not answer: the Save dialog opens
// on it at once and says in its list that it does not answer, the machine
// served meanwhile; a name typed there and saved is told not ready, and the
// operator goes up out of the share and cancels. The main thread never
// waits for the share.
TEST_F(StuckShareTest, SaveAsOnAFolderThatDoesNotAnswerSaysSoInTheDialog) {
    std::unique_ptr<testsupport::TReleaseAtDeadline> guard;
    fs::path shown;
    std::vector<std::string> listed;
    std::vector<std::string> listedAbove;
    const auto items = [](QListWidget* list) {
        std::vector<std::string> texts;
        for (int row = 0; row < list->count(); ++row)
            texts.push_back(list->item(row)->text().toStdString());
        return texts;
    };
    inner = [&](QDialog& dialog) {
        auto* save = qobject_cast<TSaveDialog*>(&dialog);
        if (!save)
            return 0;
        save->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(save));
        shown = save->CurrentFolder();
        proposed = save->edSaveFileName->text().toStdString();
        served += MachineServed();
        EXPECT_TRUE(PumpUntil([&] { return !save->IsReading(); }, testsupport::kMustHappenMs));
        listed = items(save->lstSaveFiles);
        QTest::mouseClick(save->edSaveFileName, Qt::LeftButton);
        QTest::keyClick(save->edSaveFileName, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(save->edSaveFileName, "T01");
        QTest::mouseClick(save->btnSaveOk, Qt::LeftButton);
        EXPECT_TRUE(save->isVisible());
        QTest::mouseClick(save->btnSaveUp, Qt::LeftButton);
        EXPECT_TRUE(PumpUntil([&] { return !save->IsReading(); }, testsupport::kMustHappenMs));
        listedAbove = items(save->lstSaveFiles);
        return testsupport::CancelSave(*save);
    };
    Pattern("ROSE.TAP", [&](lan::TViewForm& view) {
        boxes.clear();
        share->Hold();
        guard = std::make_unique<testsupport::TReleaseAtDeadline>(
            *share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        testsupport::MainThreadWaits waits;
        view.Action("SaveAs1")->trigger();
        const double longest = waits.LongestMs();
        share->Release();
        guard->End();
        EXPECT_FALSE(guard->Fired()) << "the window waited for the share";
        EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
        EXPECT_EQ(shown, share->Path());
        EXPECT_EQ(proposed, "ROSE.TAP");
        EXPECT_EQ(listed, std::vector<std::string>{"The folder does not answer\n(not ready)."});
        const std::string shareName = share->Path().filename().string();
        EXPECT_NE(std::find(listedAbove.begin(), listedAbove.end(), shareName), listedAbove.end());
        EXPECT_TRUE(view.isVisible());
    });
    ASSERT_TRUE(patternShown);
    EXPECT_EQ(served, 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{(share->Path() / "T01").string() +
                                                   " is not accessible.\nThe device is not ready."});
}

} // namespace
