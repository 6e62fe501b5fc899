// The print commands of the main window: the print dialog decides, the page
// goes to the printer (a PDF file here), and the set-up dialog is shown.
#include "design/NewQimraTape.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QPrinter>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Writes a coding 1 tape with two colour blocks: colour change 21, then 40 moves of 20 across that
// alternate -60 and +60 down (i = 0 gives -60), a jump marker and a move of (-100, 100), then
// colour change 37 and 20 moves of -30 that alternate -40 and +40. A failed write only records a
// failure, and the path is still returned.
fs::path MakeTape(const fs::path& path) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (int i = 0; i < 40; ++i)
        list.Emplace(StitchRecord::Move(20, i % 2 ? 60 : -60));
    list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
    list.Emplace(StitchRecord::Move(-100, 100));
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 37));
    for (int i = 0; i < 20; ++i)
        list.Emplace(StitchRecord::Move(-30, i % 2 ? 40 : -40));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(1, path));
    return path;
}

struct Fixture {
    Fixture() {
        // Settings are written before the main window exists, so FormCreate reads them.
        testsupport::ClearSettings();
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommUsb); // no serial port
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        form = std::make_unique<TMainForm>();
        form->FormCreate();
        platform::ClearRecordedMessageBoxes(); // the USB link's not-ready notice at start
        // Set after FormCreate, so each print goes to page.pdf in the temporary folder instead of
        // a device.
        form->Printer().setOutputFormat(QPrinter::PdfFormat);
        form->Printer().setOutputFileName(QString::fromStdString(pdf.string()));
    }
    ~Fixture() {
        // The window is destroyed while the hooks are still set, so any box it shows while closing
        // is still answered.
        form.reset();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }
    // Answers every modal dialog with result, noting their names.
    void Answer(int result) {
        // Each call replaces the previous hook, but shown keeps the names from earlier calls.
        platform::SetModalHook([this, result](QDialog& dialog) {
            shown.push_back(dialog.objectName().toStdString());
            return result;
        });
    }
    std::unique_ptr<TMainForm> form;
    testsupport::TempFolder folder;
    // Declared after folder, so folder already exists when this path is built from it.
    fs::path pdf = folder / "page.pdf";
    std::vector<std::string> shown;
};

bool IsPdfPage(const fs::path& path) {
    if (!fs::exists(path))
        return false;
    const auto bytes = testsupport::ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // The text must start with "%PDF-" (rfind at position 0) and hold at least one page object.
    return text.rfind("%PDF-", 0) == 0 && text.find("/Type /Page") != std::string::npos;
}

} // namespace

TEST(PrintCommand, PrintsTheActiveDesignOnlyWhenTheDialogIsConfirmed) {
    Fixture f;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "rose.tap").string()));
    EXPECT_TRUE(f.form->Action("Print1")->isEnabled());
    EXPECT_TRUE(f.form->Action("Printersetup2")->isEnabled());

    f.Answer(QDialog::Rejected);
    f.form->Action("Print1")->trigger();
    EXPECT_EQ(f.shown, std::vector<std::string>{"dlgPrint"});
    // A rejected dialog leaves no file behind.
    EXPECT_FALSE(fs::exists(f.pdf));

    f.Answer(QDialog::Accepted);
    f.form->Action("Print1")->trigger();
    EXPECT_TRUE(IsPdfPage(f.pdf));

    // The tool button leads to the same print, needle points and all.
    fs::remove(f.pdf);
    // Needle points are switched on first, so the print also covers that drawing.
    f.form->tbtnNdlDownClick();
    f.form->Action("tbtnPrint")->trigger();
    EXPECT_TRUE(IsPdfPage(f.pdf));
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST(PrintCommand, SetupShowsItsDialogAndAPrinterThatCannotStartIsReported) {
    Fixture f;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "rose.tap").string()));
    f.Answer(QDialog::Accepted);
    f.form->Action("Printersetup2")->trigger();
    EXPECT_EQ(f.shown, std::vector<std::string>{"dlgPrinterSetup"});
    // The set-up dialog prints nothing.
    EXPECT_FALSE(fs::exists(f.pdf));

    // The folder "missing" is never created, so the printer cannot open its output file.
    f.form->Printer().setOutputFileName(QString::fromStdString((f.folder / "missing" / "page.pdf").string()));
    // Print2Click is called directly, and the hook still answers any dialog with Accepted.
    f.form->Print2Click();
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
}
