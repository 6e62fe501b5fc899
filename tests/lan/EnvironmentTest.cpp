// Environment options, reached from the File menu and driven by keys and
// clicks: the machine table, the server port and the PC address, the mode.
#include "lan/EnvironmentForm.h"
#include "lan/LanSettings.h"
#include "lan-core/HostsTable.h"
#include "tests/lan/LanFixture.h"

#include <QAction>
#include <QButtonGroup>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <vector>

namespace {
using namespace lantest;

// Reads in binary mode so that CR bytes and bytes that are not UTF-8 come back unchanged, which
// lets the tests compare the hosts table and the PDF byte for byte.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A port the field takes that nobody listens on now, picked at random among
// them so that two copies of the suite seldom meet; never the program's
// default, on which a qimralan started with its defaults listens. 0 when each
// is taken.
int FreePortOfTheField() {
    // Each candidate is checked by really listening on it. The probe is destroyed at the end of
    // its iteration, so the port is free again, though another process may still take it before
    // the test uses it.
    std::vector<int> free;
    for (int candidate = LanSettings::kFirstPort + 1; candidate <= LanSettings::kLastPort; ++candidate) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, static_cast<quint16>(candidate)))
            free.push_back(candidate);
    }
    // This is the only way to get 0. The random pick below relies on it, because size() - 1 would
    // wrap round on an empty list.
    if (free.empty())
        return 0;
    // The generator is seeded once per process from random_device, so two copies of the suite
    // started together draw different ports.
    static std::mt19937 pick(static_cast<unsigned>(std::random_device{}()));
    // The index is uniform over 0 to size() - 1, and the list is not empty by this point.
    return free[std::uniform_int_distribution<std::size_t>(0, free.size() - 1)(pick)];
}

// The fixture supplies Start, form, port, start, boxes and the onDialog hook that the tests below
// drive.
class EnvironmentTest : public ::testing::Test, public LanFixture {
protected:
    // Opens the options from the menu and runs script on the dialog while it is shown.
    void WithOptions(const std::function<void(lan::TfrmEnvironment&)>& script) {
        bool ran = false;
        // Every dialog shown while this hook is set gets the result 1. The script runs only for
        // the options dialog.
        onDialog = [&](QDialog& dialog) {
            if (auto* options = qobject_cast<lan::TfrmEnvironment*>(&dialog)) {
                ran = true;
                // The dialog reaches the hook without being shown. It is shown here so that the
                // script's isVisible checks and its key and mouse events act on a visible widget.
                options->show();
                script(*options);
            }
            return 1;
        };
        form->Action("EnvironmentoptionO1")->trigger();
        EXPECT_TRUE(ran);
        // Cleared because the hook captures ran and script, which are gone once this returns. A
        // later dialog would otherwise call through dangling references.
        onDialog = nullptr;
    }
    // Clears and types through key events rather than setText, so the field's own filtering runs
    // as it would for an operator. For example, "005" is shown as "5" and "m-1" as "M1".
    static void Type(QLineEdit* field, const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    fs::path Hosts() const { return platform::SettingsFolder() / "hosts"; }
    // Message boxes recorded by the platform add their bare text. The fixture's boxes add
    // "caption:text", as in "INFORMATION:Port over range!". One list then covers both kinds, with
    // platform boxes first.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : platform::RecordedMessageBoxes())
            texts.push_back(box.text);
        for (const auto& box : boxes)
            texts.push_back(box.caption + ":" + box.text);
        return texts;
    }
};

// The first address field shows 192 and is disabled, so the octets are set with setText: a
// disabled field takes no key clicks.
TEST_F(EnvironmentTest, AddingAMachinePutsItsLineFirstInTheTable) {
    fs::create_directories(Hosts().parent_path());
    // A comment in another coding than UTF-8 is kept byte for byte.
    const std::string table = "127.0.0.1       localhost\n# Stickerei f\xFCr Halle 2\n";
    std::ofstream(Hosts()) << table;
    Start();
    WithOptions([&](lan::TfrmEnvironment& options) {
        EXPECT_EQ(options.edIp3->text(), "192");
        EXPECT_FALSE(options.edIp3->isEnabled());
        ASSERT_EQ(options.lbIpAndName->count(), 2);
        options.edIp3->setText("10");
        options.edIp2->setText("0");
        options.edIp1->setText("0");
        Type(options.edIp0, "005"); // leading zeros go as they are typed
        EXPECT_EQ(options.edIp0->text(), "5");
        Type(options.edClientName, "m-1"); // the dash is refused
        EXPECT_EQ(options.edClientName->text(), "M1");
        // Return in the name field adds the line, so the list goes from 2 to 3 lines while the
        // dialog stays open.
        QTest::keyClick(options.edClientName, Qt::Key_Return);
        EXPECT_TRUE(options.isVisible()); // Enter adds, it closes nothing
        ASSERT_EQ(options.lbIpAndName->count(), 3);
    });
    EXPECT_EQ(FileText(Hosts()), "10.0.0.5         M1\n" + table);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(EnvironmentTest, ATakenAddressOrNameIsRefusedAndNothingIsWritten) {
    fs::create_directories(Hosts().parent_path());
    const std::string table = "10.0.0.5         M1\n127.0.0.1       localhost\n";
    std::ofstream(Hosts()) << table;
    struct Case {
        const char* last;
        const char* name;
        std::vector<std::string> messages;
    } cases[] = {
        {"5", "m2", {"IP Address has already been defind."}},
        {"6", "m1", {"Name has already been defind."}},
        {"5", "LOCALHOST", {"IP Address has already been defind.", "Name has already been defind."}},
        {"5", "M1", {"This combination has already been defind."}},
        {"", "M3", {"Please input data."}},
    };
    Start();
    WithOptions([&](lan::TfrmEnvironment& options) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.last) + "/" + c.name);
            // Cleared before each case, so each case's messages are compared alone.
            platform::ClearRecordedMessageBoxes();
            options.edIp3->setText("10");
            options.edIp2->setText("0");
            options.edIp1->setText("0");
            Type(options.edIp0, c.last);
            Type(options.edClientName, c.name);
            Click(options.btnAdd);
            EXPECT_EQ(BoxTexts(), c.messages);
            // A refused add leaves the list at its two lines.
            EXPECT_EQ(options.lbIpAndName->count(), 2);
        }
    });
    // The foreign line's address is compared by the same columns.
    EXPECT_EQ(FileText(Hosts()), table);
}

TEST_F(EnvironmentTest, DeleteRemovesTheSelectedLine) {
    fs::create_directories(Hosts().parent_path());
    std::ofstream(Hosts()) << "# workshop\n10.0.0.5         M1\n";
    Start();
    WithOptions([&](lan::TfrmEnvironment& options) {
        // With no line selected, Delete changes nothing and the list keeps both lines.
        Click(options.btnDelete); // nothing selected
        EXPECT_EQ(options.lbIpAndName->count(), 2);
        QListWidgetItem* line = options.lbIpAndName->item(1);
        // List items are not widgets, so the click goes to the viewport at the centre of the
        // item's rectangle.
        QTest::mouseClick(options.lbIpAndName->viewport(), Qt::LeftButton, {},
                          options.lbIpAndName->visualItemRect(line).center());
        Click(options.btnDelete);
    });
    EXPECT_EQ(FileText(Hosts()), "# workshop\n");
}

TEST_F(EnvironmentTest, LinesWithCarriageReturnsAreWrittenBackByteForByte) {
    fs::create_directories(Hosts().parent_path());
    // The table mixes CR CR LF, CR LF and LF line endings. It is written in binary mode so none is
    // converted.
    const std::string table = "127.0.0.1       localhost\r\r\n10.0.0.5         M1\r\n# shop\n";
    std::ofstream(Hosts(), std::ios::binary) << table;
    Start();
    // Two rounds show that a second opening and a second write still keep every original byte.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WithOptions([&](lan::TfrmEnvironment& options) {
            ASSERT_EQ(options.lbIpAndName->count(), 3);
            // The list shows the line without its CR.
            EXPECT_EQ(options.lbIpAndName->item(1)->text(), "10.0.0.5         M1");
            options.edIp3->setText("10");
            options.edIp2->setText("0");
            options.edIp1->setText("0");
            Type(options.edIp0, "7");
            Type(options.edClientName, "M1"); // the name of a line that ends in CR LF is taken
            Click(options.btnAdd);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Name has already been defind."});
            platform::ClearRecordedMessageBoxes();
            Type(options.edClientName, "M3");
            Click(options.btnAdd);
            // Only the added line is new, and it ends in LF. Every older line keeps its own
            // ending.
            EXPECT_EQ(FileText(Hosts()), "10.0.0.7         M3\n" + table);
            QTest::mouseClick(options.lbIpAndName->viewport(), Qt::LeftButton, {},
                              options.lbIpAndName->visualItemRect(options.lbIpAndName->item(0)).center());
            // Deleting the added line, item 0, must restore the file exactly.
            Click(options.btnDelete);
        });
        EXPECT_EQ(FileText(Hosts()), table);
    }
}

TEST_F(EnvironmentTest, ATableThatCannotBeWrittenIsReportedAndLeftAsItWas) {
    fs::create_directories(Hosts().parent_path());
    const std::string table = "10.0.0.5         M1\n";
    std::ofstream(Hosts()) << table;
    Start();
    WithOptions([&](lan::TfrmEnvironment& options) {
        options.edIp3->setText("10");
        options.edIp2->setText("0");
        options.edIp1->setText("0");
        Type(options.edIp0, "7");
        Type(options.edClientName, "M2");
        // No file may grow past a few bytes while the table is written.
        rlimit saved{};
        // RLIMIT_FSIZE of 4 makes any write past 4 bytes fail. SIGXFSZ is ignored so that the
        // write returns an error instead of ending the process.
        getrlimit(RLIMIT_FSIZE, &saved);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        tiny.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &tiny);
        Click(options.btnAdd);
        // Both the limit and the signal are restored before any ASSERT, so a failing check cannot
        // leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
        // After the failure the list is read again from the file, which still holds its one line.
        EXPECT_EQ(options.lbIpAndName->count(), 1); // the list shows the file again
    });
    EXPECT_EQ(FileText(Hosts()), table);
    // No file whose name starts with ".hosts." may be left in the folder after the failed write.
    for (const auto& entry : fs::directory_iterator(Hosts().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().rfind(".hosts.", 0) == 0) << entry.path();
}

TEST_F(EnvironmentTest, ATableThatCannotBeCreatedOrReadWholeIsShownInRedWithItsControlsOff) {
    // 3 << 30 bytes is 3 GiB. resize_file fills the growth with zeros after the single line.
    const std::uintmax_t huge = std::uintmax_t{3} << 30;
    const std::function<void()> cases[] = {
        [&] { fs::create_directories(Hosts()); }, // a folder where the table should be
        [&] { // longer than any table: a damaged tail of zeros, never written out
            fs::create_directories(Hosts().parent_path());
            std::ofstream(Hosts()) << "10.0.0.5         M1\n";
            fs::resize_file(Hosts(), huge);
        },
    };
    for (const auto& make : cases) {
        std::error_code ec;
        // Clears what the previous case made, whether a folder or a file. The error code absorbs
        // the case where nothing is there yet.
        fs::remove_all(Hosts(), ec);
        make();
        Start();
        WithOptions([&](lan::TfrmEnvironment& options) {
            ASSERT_EQ(options.lbIpAndName->count(), 1);
            EXPECT_EQ(options.lbIpAndName->item(0)->text(), "HOSTS File is not found.");
            EXPECT_EQ(options.lbIpAndName->palette().color(QPalette::Text), QColor(Qt::red));
            for (QWidget* control : std::initializer_list<QWidget*>{options.edIp0, options.edClientName,
                                                                    options.btnAdd, options.btnDelete})
                EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        });
        // Dropping the form lets the next Start build a new one that reads the new table.
        form.reset();
    }
    // The last case's 3 GiB file is unchanged, so the program neither truncated nor rewrote it. It
    // is removed next so that later tests do not start with it.
    EXPECT_EQ(fs::file_size(Hosts()), huge); // left as it was
    fs::remove(Hosts());
}

TEST_F(EnvironmentTest, PortAndAddressOfBasicSetting) {
    // The server is opened on a port of the field's range at the end.
    const int fieldPort = FreePortOfTheField();
    if (fieldPort == 0)
        GTEST_SKIP() << "every port from " << LanSettings::kFirstPort + 1 << " to " << LanSettings::kLastPort
                     << " is in use on this PC";
    Start();
    // The fixture's port, which refused entries must leave in place.
    const int stored = port;
    struct Case {
        const char* typed;
        bool taken;
    } cases[] = {
        {"7890", false}, {"7901", false}, {"99999999999999999999", false}, {"7891", true}, {"7900", true}};
    form->Action("BreakB1")->trigger(); // the port changes only while the server is closed
    WithOptions([&](lan::TfrmEnvironment& options) {
        // Tab 1 holds the port and the PC address.
        QTest::mouseClick(options.PageControl1->tabBar(), Qt::LeftButton, {},
                          options.PageControl1->tabBar()->tabRect(1).center());
        ASSERT_TRUE(options.edPort->isEnabled());
        // Typed once before the loop, so every accepted OK must also store "25" as the address's
        // last field.
        Type(options.edBasicSettingIp0, "25");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            // Both kinds of box are cleared, so each case is judged by its own messages.
            boxes.clear();
            platform::ClearRecordedMessageBoxes();
            Type(options.edPort, c.typed);
            Click(options.btnBasicSettingOK);
            if (c.taken) {
                // An accepted port reaches both the stored settings and the form's server port,
                // and the PC address message follows.
                EXPECT_EQ(LanSettings::Read(LanSettings::EthPortNumber), std::stoi(c.typed));
                EXPECT_EQ(form->ServerPort(), std::stoi(c.typed));
                EXPECT_EQ(LanSettings::Read(LanSettings::EthAdrs0), "25");
                EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please change IP address of the PC."});
            } else {
                // A refused port leaves the stored value alone and puts it back in the field.
                EXPECT_EQ(LanSettings::Read(LanSettings::EthPortNumber), stored);
                EXPECT_EQ(BoxTexts(), std::vector<std::string>{"INFORMATION:Port over range!"});
                EXPECT_EQ(options.edPort->text().toStdString(), std::to_string(stored));
            }
        }
        // Enter in the field stores the port alone.
        Type(options.edPort, std::to_string(fieldPort).c_str());
        // Return stores the field's port without closing the dialog.
        QTest::keyClick(options.edPort, Qt::Key_Return);
        EXPECT_EQ(LanSettings::Read(LanSettings::EthPortNumber), fieldPort);
        EXPECT_TRUE(options.isVisible());
    });
    boxes.clear();
    // Reopening the server must bind the port chosen above. On failure, the messages it raised are
    // printed.
    form->Action("OpenO1")->trigger();
    ASSERT_TRUE(form->IsServerActive())
        << "port " << fieldPort << ": " << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(form->ServerPort(), fieldPort);
    // While the server runs, the port field is disabled.
    WithOptions([&](lan::TfrmEnvironment& options) { EXPECT_FALSE(options.edPort->isEnabled()); });
}

TEST_F(EnvironmentTest, WhileTheServerRunsTheAddressIsStoredWhateverPortIsStored) {
    // A port outside 7891 to 7900, which ParsePort refuses. The test shows that OK still stores
    // the address and leaves the stored port as it was.
    ASSERT_TRUE(port < 7891 || port > 7900); // a port the field would refuse
    Start();
    ASSERT_TRUE(form->IsServerActive());
    WithOptions([&](lan::TfrmEnvironment& options) {
        QTest::mouseClick(options.PageControl1->tabBar(), Qt::LeftButton, {},
                          options.PageControl1->tabBar()->tabRect(1).center());
        EXPECT_FALSE(options.edPort->isEnabled());
        Type(options.edBasicSettingIp3, "10");
        Type(options.edBasicSettingIp0, "25");
        Click(options.btnBasicSettingOK);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please change IP address of the PC."});
        // The first page's address field takes the new 10 at once.
        EXPECT_EQ(options.edIp3->text(), "10");
    });
    EXPECT_EQ(LanSettings::Read(LanSettings::EthAdrs3), "10");
    EXPECT_EQ(LanSettings::Read(LanSettings::EthAdrs0), "25");
    EXPECT_EQ(LanSettings::Read(LanSettings::EthPortNumber), port);
    EXPECT_EQ(form->ServerPort(), port);
}

TEST_F(EnvironmentTest, ModeIsStoredByItsOwnButton) {
    Start();
    WithOptions([&](lan::TfrmEnvironment& options) {
        QTest::mouseClick(options.PageControl1->tabBar(), Qt::LeftButton, {},
                          options.PageControl1->tabBar()->tabRect(2).center());
        // Waits until the page is on screen, so that btnMode and the radio buttons can be clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
        ASSERT_TRUE(options.btnMode->isVisible());
        QAbstractButton* monitor = options.rgModeItems->button(1);
        // x = 8 lands on the radio indicator at the button's left edge.
        QTest::mouseClick(monitor, Qt::LeftButton, {}, QPoint(8, monitor->height() / 2)); // on its circle
        ASSERT_EQ(options.rgModeItems->checkedId(), 1);
        // Checking a radio button alone writes nothing. Only btnMode stores the mode, in both the
        // settings and the form.
        EXPECT_EQ(LanSettings::Read(LanSettings::ChildMode), 0); // selecting alone stores nothing
        Click(options.btnMode);
    });
    EXPECT_EQ(LanSettings::Read(LanSettings::ChildMode), 1);
    EXPECT_EQ(form->ChildMode(), 1);
}

TEST_F(EnvironmentTest, PrintGoesToThePrinterChosen) {
    fs::create_directories(Hosts().parent_path());
    std::ofstream(Hosts()) << "10.0.0.5         M1\n";
    Start();
    const fs::path pdf = start / "hosts.pdf";
    WithOptions([&](lan::TfrmEnvironment& options) {
        // Output goes to a PDF file, so the test needs no real printer.
        options.Printer().setOutputFormat(QPrinter::PdfFormat);
        options.Printer().setOutputFileName(QString::fromStdString(pdf.string()));
        // Replaces the options hook for the rest of the script, so the print dialog is confirmed
        // with 1.
        onDialog = [](QDialog&) { return 1; }; // the print dialog, confirmed
        Click(options.Button1);
    });
    ASSERT_TRUE(fs::exists(pdf));
    // rfind with position 0 only matches at the start, so this checks that the file begins with
    // "%PDF".
    EXPECT_EQ(FileText(pdf).rfind("%PDF", 0), 0u);
}

TEST(HostsTable, LinesFieldsAndPorts) {
    EXPECT_EQ(hoststable::MakeLine("10.0.0.5", "M1"), "10.0.0.5" + std::string(9, ' ') + "M1");
    EXPECT_EQ(hoststable::MakeLine("192.168.100.200", "A"), "192.168.100.200  A");
    EXPECT_EQ(hoststable::MakeLine("999.1.1.1", "X").find('X'), hoststable::kNameColumn - 1);
    EXPECT_EQ(hoststable::AddressOfLine("127.0.0.1       localhost"), "127.0.0.1");
    EXPECT_EQ(hoststable::NameOfLine("127.0.0.1       localhost"), "localhost");
    // A line with no name field gives an empty name.
    EXPECT_EQ(hoststable::NameOfLine("short"), "");

    // Leading zeros are dropped, but a lone or all-zero entry keeps one "0". Any non-digit,
    // including "0x1", gives "".
    const std::pair<const char*, const char*> fields[] = {{"", ""},     {"0", "0"},  {"00", "0"},
                                                          {"007", "7"}, {"07", "7"}, {"a", ""},
                                                          {"7a", ""},   {"0x1", ""}, {"120", "120"}};
    for (const auto& [typed, shown] : fields)
        EXPECT_EQ(hoststable::DigitFieldText(typed), shown) << typed;

    // Accepted ports lie from 7891 to 7900, and a leading zero is allowed. 4294967296 is 2^32, and
    // the twenty-digit value exceeds even 2^64; both are refused.
    const std::pair<const char*, int> ports[] = {
        {"7891", 7891}, {"7900", 7900},    {"07895", 7895},
        {"7890", 0},    {"7901", 0},       {"", 0},
        {"x", 0},       {"4294967296", 0}, {"99999999999999999999", 0}};
    for (const auto& [text, expected] : ports) {
        int port = 0;
        // The result is true only for an accepted port. The port is checked only then, as its
        // value after a refusal is not tested.
        EXPECT_EQ(hoststable::ParsePort(text, port), expected != 0) << text;
        if (expected) {
            EXPECT_EQ(port, expected);
        }
    }
}

TEST(HostsTable, TheNameOfAnAddress) {
    const std::pair<const char*, const char*> tables[] = {
        {"127.0.0.120\t", ""},
        {"127.0.0.120", ""},
        {"127.0.0.120   \r", ""},
        {"127.0.0.120 # M9", ""},
        {"# 127.0.0.120 M9", ""},
        {"127.0.0.12 M12", ""},
        {"  127.0.0.120\tM120\r", "M120"},
        {"127.0.0.120\t\r", ""},
        {"127.0.0.120\tM120 alias#x", "M120"},
    };
    for (const auto& [line, name] : tables)
        EXPECT_EQ(hoststable::NameOfAddress({line}, "127.0.0.120"), name) << line;
    // The first line that names the address counts.
    EXPECT_EQ(hoststable::NameOfAddress({"127.0.0.120\t", "127.0.0.120 A", "127.0.0.120 B"}, "127.0.0.120"),
              "A");
}

TEST(HostsTable, PrintPagesHoldNPlusOneRows) {
    // Eleven rows fit a page. On page one they start 8 pitches down, so the last of the eleven
    // sits at 70 × 18 = 1260.
    const int pitch = 70, height = 70 * 20; // n = 20 - 10 = 10 lines a page, 11 rows
    const hoststable::PrintCaptions captions{"T", "A", "N"};
    const hoststable::Lines eleven(11, "x"), twelve(12, "x");
    const auto one = hoststable::LayOutPrint(eleven, pitch, 2400, height, captions);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].texts.front().text, "T");
    EXPECT_EQ(one[0].texts.back().y, pitch * (10 + 8));
    // Twelve lines spill onto a second page. There, rows start again at 70 × 8 = 560 and the
    // headings sit at x 700 and 1000.
    const auto two = hoststable::LayOutPrint(twelve, pitch, 2400, height, captions);
    ASSERT_EQ(two.size(), 2u);
    // The second page: headings moved right, no title, rows from the top again.
    EXPECT_EQ(two[1].texts[0].x, 700);
    EXPECT_EQ(two[1].texts[1].x, 1000);
    EXPECT_EQ(two[1].texts[2].y, pitch * 8);
    EXPECT_EQ(two[1].rules[0].x2, 2200);
}

} // namespace
