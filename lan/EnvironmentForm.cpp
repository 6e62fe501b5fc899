/*
 * Edits the LAN settings in a three-tab dialog: the machine table kept in the main form's hosts
 * file, the server port with the PC's address, and the machine window mode. The constructor builds
 * the widgets in CreateForm and then fills them from LanSettings and the hosts file in FormCreate,
 * which needs the widgets to exist. Each list row keeps its file line, so Add and Delete change
 * the list and then write it all back through StoreTable. On a failed write StoreTable restores
 * the list as it was before the change. Settings changes go to LanSettings and to the main form at
 * once.
 */
#include "lan/EnvironmentForm.h"

#include "lan/LanSettings.h"
#include "lan/MainForm.h"
#include "lan/MessageBoxes.h"
#include "messages/Lanmessage.h"
#include "platform/Dialogs.h"
#include "widgets/Printing.h"
#include "widgets/TableBox.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lan {

namespace {
// Each address part field takes at most three characters; the width below fits that many digits.
constexpr int kAddressPartLength = 3;
constexpr int kAddressPartWidth = 30;
// Print line pitch is the font size turned into 1/300-inch units, times this factor: a 10 pt font
// gives 10*300/72*1.4 = 58 units.
constexpr double kLinePitchFactor = 1.4;
// Turned into layout pixels when printing: 12*300/72 = 50.
constexpr int kPrintPointSize = 12;
// The table's print layout is in units of 1/300 inch.
constexpr int kLayoutDpi = 300;

std::string Text(const QLineEdit* field) {
    return field->text().toStdString();
}

// A maxLength of 0 or less keeps Qt's default length limit. Input methods are off, so the field
// gets only direct key input, which the change handlers then filter.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength, const char* hint = nullptr) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    if (hint)
        edit->setToolTip(hint);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // With auto-default off, Enter in a field does not press the nearest button; keyPressEvent
    // keeps the dialog's default-button handling from doing it either.
    button->setAutoDefault(false);
    return button;
}
} // namespace

// The printer is owned by the dialog and lives as long as it does, so the print dialog's choices
// carry over between printouts.
TfrmEnvironment::TfrmEnvironment(TMainForm& mainForm)
    : QDialog(&mainForm), mainForm_(mainForm), printer_(std::make_unique<QPrinter>()) {
    CreateForm();
    FormCreate();
}

TfrmEnvironment::~TfrmEnvironment() = default;

void TfrmEnvironment::CreateForm() {
    setObjectName("frmEnvironment");
    setWindowTitle("Environment options");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    resize(401, 290);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");

    // "Configuration": the machine table.
    auto* configuration = new QWidget;
    configuration->setObjectName("tsConfiguration");
    lbIpAndName = new QListWidget(configuration);
    lbIpAndName->setObjectName("lbIpAndName");
    lbIpAndName->setToolTip("IP address and name");
    lbIpAndName->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont fixed("Monospace");
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(13);
    lbIpAndName->setFont(fixed);
    // The first three parts are the network prefix shared with the basic settings and stay
    // disabled; only the last part, edIp0, is typed per machine.
    edIp3 = MakeEdit(configuration, "edIp3", kAddressPartLength);
    edIp2 = MakeEdit(configuration, "edIp2", kAddressPartLength);
    edIp1 = MakeEdit(configuration, "edIp1", kAddressPartLength);
    edIp0 = MakeEdit(configuration, "edIp0", kAddressPartLength, "IP address");
    for (QLineEdit* shared : {edIp3, edIp2, edIp1})
        shared->setEnabled(false);
    // The name field's limit comes from the hosts table's own maximum name length.
    edClientName =
        MakeEdit(configuration, "edClientName", static_cast<int>(hoststable::kMaxNameLength), "Machine name");
    btnAdd = MakeButton(configuration, "btnAdd", "Add");
    btnDelete = MakeButton(configuration, "btnDelete", "Delete");
    Button1 = MakeButton(configuration, "Button1", "Print");
    auto* address = new QHBoxLayout;
    address->setSpacing(2);
    for (QLineEdit* part : {edIp3, edIp2, edIp1}) {
        part->setFixedWidth(kAddressPartWidth);
        address->addWidget(part);
    }
    address->addWidget(new QLabel("-", configuration));
    edIp0->setFixedWidth(kAddressPartWidth);
    address->addWidget(edIp0);
    address->addStretch();
    // The list shows a whole line: the padded address and the longest name.
    lbIpAndName->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(34, 'W')));
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel("IP address", configuration));
    side->addLayout(address);
    side->addWidget(new QLabel("Machine name", configuration));
    side->addWidget(edClientName);
    side->addStretch();
    side->addWidget(btnAdd);
    side->addWidget(btnDelete);
    side->addWidget(Button1);
    auto* configurationLayout = new QHBoxLayout(configuration);
    configurationLayout->addWidget(lbIpAndName, 1);
    configurationLayout->addLayout(side);
    PageControl1->addTab(configuration, "Configuration");

    // "Basic setting": the server's port and the PC's address.
    auto* basic = new QWidget;
    basic->setObjectName("tsBasicSetting");
    // Max length 0 leaves the port field unlimited here; its range is checked only by ParsePort
    // when the value is used.
    edPort = MakeEdit(basic, "edPort", 0, "Communication port number");
    lblPort = new QLabel("Port number", basic);
    lblPort->setObjectName("lblPort");
    auto* range = new QLabel("7891...7900", basic);
    range->setToolTip("Communication port number");
    auto* lblIPaddress = new QLabel("IP address", basic);
    lblIPaddress->setObjectName("lblIPaddress");
    edBasicSettingIp3 = MakeEdit(basic, "edBasicSettingIp3", kAddressPartLength);
    edBasicSettingIp2 = MakeEdit(basic, "edBasicSettingIp2", kAddressPartLength);
    edBasicSettingIp1 = MakeEdit(basic, "edBasicSettingIp1", kAddressPartLength);
    edBasicSettingIp0 = MakeEdit(basic, "edBasicSettingIp0", kAddressPartLength);
    btnBasicSettingOK = MakeButton(basic, "btnBasicSettingOK", "OK");
    auto* basicLayout = new QGridLayout(basic);
    basicLayout->addWidget(lblPort, 0, 0);
    basicLayout->addWidget(edPort, 0, 1, 1, 2);
    basicLayout->addWidget(range, 0, 3, 1, 2);
    basicLayout->addWidget(lblIPaddress, 1, 0);
    // Column 0 holds the label, so the four address parts fill columns 1 to 4.
    int column = 1;
    for (QLineEdit* part : {edBasicSettingIp3, edBasicSettingIp2, edBasicSettingIp1, edBasicSettingIp0}) {
        part->setFixedWidth(36);
        basicLayout->addWidget(part, 1, column++);
    }
    basicLayout->setRowStretch(2, 1);
    basicLayout->addWidget(btnBasicSettingOK, 3, 3, 1, 2);
    PageControl1->addTab(basic, "Basic setting");

    // "Mode": how the machine windows are laid out.
    auto* mode = new QWidget;
    mode->setObjectName("tsMode");
    rgMode = new QGroupBox("Mode select", mode);
    rgMode->setObjectName("rgMode");
    rgModeItems = new QButtonGroup(rgMode);
    auto* modeItems = new QVBoxLayout(rgMode);
    int item = 0;
    for (const char* caption : {"Normal", "LAN monitor"}) {
        auto* radio = new QRadioButton(caption, rgMode);
        radio->setObjectName(QString("rgModeItem%1").arg(item));
        // Each radio's id is its index, 0 for Normal and 1 for LAN monitor; FormCreate checks a
        // button by this id and btnModeClick stores it.
        rgModeItems->addButton(radio, item++);
        modeItems->addWidget(radio);
    }
    btnMode = MakeButton(mode, "btnMode", "OK");
    auto* modeLayout = new QVBoxLayout(mode);
    modeLayout->addWidget(rgMode);
    modeLayout->addStretch();
    modeLayout->addWidget(btnMode, 0, Qt::AlignRight);
    PageControl1->addTab(mode, "Mode");

    // Fields that are off still show their values legibly.
    for (QLineEdit* field : {edIp3, edIp2, edIp1, edIp0, edPort}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(64, 64, 64));
        field->setPalette(palette);
    }

    btnEnvironmentClose = MakeButton(this, "btnEnvironmentClose", "Close");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(btnEnvironmentClose, 0, Qt::AlignRight);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmEnvironment::btnAddClick);
    // Return in the name field adds the entry just as the Add button does.
    connect(edClientName, &QLineEdit::returnPressed, this, &TfrmEnvironment::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmEnvironment::btnDeleteClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmEnvironment::Button1Click);
    connect(btnBasicSettingOK, &QPushButton::clicked, this, &TfrmEnvironment::btnBasicSettingOKClick);
    connect(btnMode, &QPushButton::clicked, this, &TfrmEnvironment::btnModeClick);
    connect(btnEnvironmentClose, &QPushButton::clicked, this, [this] { done(platform::IdOk); });
    connect(edClientName, &QLineEdit::textChanged, this, &TfrmEnvironment::edClientNameChange);
    // These fields are filtered to digits by DigitFieldChange; the name field has its own filter.
    for (QLineEdit* field :
         {edIp0, edBasicSettingIp3, edBasicSettingIp2, edBasicSettingIp1, edBasicSettingIp0, edPort})
        connect(field, &QLineEdit::textChanged, this, [this, field] { DigitFieldChange(*field); });
    // Enter in the port field checks the port and stores it at once, without the Basic setting OK.
    connect(edPort, &QLineEdit::returnPressed, this, &TfrmEnvironment::edPortKeyPress);
}

void TfrmEnvironment::FormCreate() {
    using namespace LanSettings;
    // A stored mode with no matching button leaves neither radio checked, but the value still
    // reaches the main form.
    const int mode = Read(ChildMode);
    if (QAbstractButton* item = rgModeItems->button(mode))
        item->setChecked(true);
    mainForm_.SetChildMode(mode);

    edPort->setText(QString::number(Read(EthPortNumber)));
    // The three shared fields take the first three parts and the basic fields take all four; edIp0
    // starts empty for the operator to type.
    const std::string parts[] = {Read(EthAdrs3), Read(EthAdrs2), Read(EthAdrs1), Read(EthAdrs0)};
    QLineEdit* shared[] = {edIp3, edIp2, edIp1};
    for (int i = 0; i < 3; ++i)
        shared[i]->setText(QString::fromStdString(parts[i]));
    QLineEdit* basic[] = {edBasicSettingIp3, edBasicSettingIp2, edBasicSettingIp1, edBasicSettingIp0};
    for (int i = 0; i < 4; ++i)
        basic[i]->setText(QString::fromStdString(parts[i]));

    // The port changes only while the server is closed.
    const bool portFree = !mainForm_.IsServerActive();
    edPort->setEnabled(portFree);
    lblPort->setEnabled(portFree);

    hoststable::Lines lines;
    // When the file cannot be opened, the message becomes the list's only row, in red, and the
    // table controls are disabled; the Add and Delete handlers also check tableUsable_.
    if (hoststable::Open(mainForm_.HostsFile(), lines) == hoststable::OpenResult::Failed) {
        tableUsable_ = false;
        QPalette palette = lbIpAndName->palette();
        palette.setColor(QPalette::Text, Qt::red);
        lbIpAndName->setPalette(palette);
        lbIpAndName->addItem(QString::fromStdString(Lanmessage::LoadStr(Lanmessage::_SNotFindHosts)));
        for (QWidget* control :
             std::initializer_list<QWidget*>{edIp3, edIp2, edIp1, edIp0, edClientName, btnAdd, btnDelete})
            control->setEnabled(false);
        return;
    }
    ShowLines(lines);
}

// Keys other than Enter, such as Escape, keep the dialog's normal handling.
void TfrmEnvironment::keyPressEvent(QKeyEvent* event) {
    // Enter acts in the field that has it, never as a press of a button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

// Each row keeps its line's bytes as the file has them: a comment or foreign
// entry that is not UTF-8 is written back unchanged, whatever the list shows.
hoststable::Lines TfrmEnvironment::ListedLines() const {
    hoststable::Lines lines;
    for (int row = 0; row < lbIpAndName->count(); ++row)
        lines.push_back(lbIpAndName->item(row)->data(Qt::UserRole).toByteArray().toStdString());
    return lines;
}

// The row shows the line as TextOfLine renders it, while Qt::UserRole keeps the exact bytes that
// ListedLines writes back.
void TfrmEnvironment::InsertLine(int row, const std::string& line) {
    auto* item = new QListWidgetItem(QString::fromStdString(hoststable::TextOfLine(line)));
    item->setData(Qt::UserRole, QByteArray::fromStdString(line));
    lbIpAndName->insertItem(row, item);
}

// Clears first, so it serves both the first fill and restoring the list after a failed write.
void TfrmEnvironment::ShowLines(const hoststable::Lines& lines) {
    lbIpAndName->clear();
    for (const std::string& line : lines)
        InsertLine(lbIpAndName->count(), line);
}

// Write returning 0 means success. Otherwise the list goes back to `before`, the rows read before
// the change, and false tells the caller nothing was stored.
bool TfrmEnvironment::StoreTable(const hoststable::Lines& before) {
    if (hoststable::Write(mainForm_.HostsFile(), ListedLines()) == 0)
        return true;
    ShowLines(before);
    platform::ShowMessageBox(Lanmessage::LoadStr(Lanmessage::_SHostsNotWritten),
                             Lanmessage::LoadStr(Lanmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, this);
    return false;
}

void TfrmEnvironment::btnAddClick() {
    if (!tableUsable_)
        return;
    // All four address parts and the name must be filled; the shared parts are empty only when the
    // settings hold no prefix.
    for (const QLineEdit* field : {edIp3, edIp2, edIp1, edIp0, edClientName}) {
        if (field->text().isEmpty()) {
            LanBox.Inform(Lanmessage::_SPleaseInputData, Lanmessage::_STitleInformation, this);
            return;
        }
    }
    const std::string address = Text(edIp3) + "." + Text(edIp2) + "." + Text(edIp1) + "." + Text(edIp0);
    const std::string name = Text(edClientName);
    const hoststable::Lines before = ListedLines();
    // A taken pair gives one message and stops. Otherwise a taken address and a taken name are
    // each reported, and either one stops the add.
    const hoststable::AddCheck check = hoststable::CheckAdd(before, address, name);
    if (check.combinationTaken) {
        LanBox.Inform(Lanmessage::_SAlreadyDefind, Lanmessage::_STitleInformation, this);
        return;
    }
    if (check.addressTaken)
        LanBox.Inform(Lanmessage::_SAlreadyDefindIP, Lanmessage::_STitleInformation, this);
    if (check.nameTaken)
        LanBox.Inform(Lanmessage::_SAlreadyDefindName, Lanmessage::_STitleInformation, this);
    if (!check.Free())
        return;
    // The new line goes in at the top row before the whole list is written.
    InsertLine(0, hoststable::MakeLine(address, name));
    StoreTable(before);
}

void TfrmEnvironment::btnDeleteClick() {
    if (!tableUsable_)
        return;
    // A row must be both current and selected; the current row can remain after its selection is
    // cleared.
    const int row = lbIpAndName->currentRow();
    if (row < 0 || !lbIpAndName->item(row)->isSelected())
        return;
    const hoststable::Lines before = ListedLines();
    delete lbIpAndName->takeItem(row);
    StoreTable(before);
}

// The setText calls below raise textChanged again and re-enter this handler. The second pass finds
// upper-case text, or a shorter text that is checked again, so it ends there.
void TfrmEnvironment::edClientNameChange() {
    const QString text = edClientName->text();
    if (text.isEmpty())
        return;
    if (hoststable::IsNameText(text.toStdString())) {
        if (text != text.toUpper())
            edClientName->setText(text.toUpper());
        edClientName->setCursorPosition(static_cast<int>(edClientName->text().size()));
        return;
    }
    // The character just typed is refused.
    edClientName->setText(text.left(text.size() - 1));
    edClientName->setCursorPosition(static_cast<int>(edClientName->text().size()));
}

void TfrmEnvironment::DigitFieldChange(QLineEdit& field) {
    const std::string text = Text(&field);
    // DigitFieldText gives the accepted form of the text. Equal text returns early, which also
    // ends the re-entry that setText causes through textChanged.
    const std::string shown = hoststable::DigitFieldText(text);
    if (shown == text)
        return;
    field.setText(QString::fromStdString(shown));
    field.setCursorPosition(static_cast<int>(field.text().size()));
}

// An invalid port is thrown away and the stored one shown again.
void TfrmEnvironment::ResetPortField() {
    edPort->setText(QString::number(LanSettings::Read(LanSettings::EthPortNumber)));
}

void TfrmEnvironment::edPortKeyPress() {
    int port = 0;
    // A port that is not accepted is neither stored nor passed to the server.
    if (!hoststable::ParsePort(Text(edPort), port)) {
        ShowInformation(&mainForm_, Lanmessage::LoadStr(Lanmessage::_SOverRange));
        ResetPortField();
        return;
    }
    LanSettings::Write(LanSettings::EthPortNumber, port);
    mainForm_.SetServerPort(port);
}

void TfrmEnvironment::btnBasicSettingOKClick() {
    QLineEdit* parts[] = {edBasicSettingIp3, edBasicSettingIp2, edBasicSettingIp1, edBasicSettingIp0};
    // The port must be non-empty even when disabled; FormCreate fills it from the settings, so
    // normally it is.
    for (const QLineEdit* field : {parts[0], parts[1], parts[2], parts[3], edPort}) {
        if (field->text().isEmpty()) {
            LanBox.Inform(Lanmessage::_SPleaseInputData, Lanmessage::_STitleInformation, this);
            return;
        }
    }
    // While the server runs its port is not the operator's to change: the
    // address is stored whatever port the settings hold.
    const bool portChanges = edPort->isEnabled();
    int port = 0;
    if (portChanges && !hoststable::ParsePort(Text(edPort), port)) {
        ShowInformation(&mainForm_, Lanmessage::LoadStr(Lanmessage::_SPort) +
                                        Lanmessage::LoadStr(Lanmessage::_SOverRange));
        ResetPortField();
        return;
    }
    using namespace LanSettings;
    Write(EthAdrs3, Text(parts[0]));
    Write(EthAdrs2, Text(parts[1]));
    Write(EthAdrs1, Text(parts[2]));
    Write(EthAdrs0, Text(parts[3]));
    if (portChanges) {
        Write(EthPortNumber, port);
        mainForm_.SetServerPort(port);
    }
    // The Configuration tab's shared prefix follows the new address at once, so entries added next
    // use it.
    edIp3->setText(parts[0]->text());
    edIp2->setText(parts[1]->text());
    edIp1->setText(parts[2]->text());
    LanBox.Inform(Lanmessage::_SChangeIPaddress, Lanmessage::_STitleInformation, this);
}

void TfrmEnvironment::btnModeClick() {
    // checkedId is -1 when no radio is checked, and that is stored as mode 0, Normal.
    const int mode = std::max(rgModeItems->checkedId(), 0);
    LanSettings::Write(LanSettings::ChildMode, mode);
    mainForm_.SetChildMode(mode);
    mainForm_.RepaintMachineWindows();
}

// Prints the machine table's listed lines, including comment lines, laid out by
// hoststable::LayOutPrint.
void TfrmEnvironment::Button1Click() {
    QPainter painter;
    if (!BeginPrinting(painter, *printer_, "dlgHostsPrint", Lanmessage::LoadStr(Lanmessage::_STitleError),
                       this))
        return;
    // The layout's positions are for a 300 dpi page; other resolutions scale to it.
    const double scale = static_cast<double>(printer_->resolution()) / kLayoutDpi;
    painter.scale(scale, scale);
    // A font sized in pixels reports a point size of -1, so 10 pt is assumed for the pitch.
    const double fontPoints = painter.font().pointSizeF() > 0 ? painter.font().pointSizeF() : 10.0;
    const int pitch = static_cast<int>(fontPoints * kLayoutDpi / 72.0 * kLinePitchFactor);
    QFont font = painter.font();
    // The print font is set after the pitch is worked out, so the pitch follows the painter's
    // starting font and not this 50-pixel one.
    font.setPixelSize(kPrintPointSize * kLayoutDpi / 72);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The page rectangle is in device pixels and is divided by the scale into layout units: 4800
    // pixels wide at 600 dpi becomes 2400 units.
    const QRect page = printer_->pageLayout().paintRectPixels(printer_->resolution());
    const hoststable::PrintCaptions captions{Lanmessage::LoadStr(Lanmessage::_SIPandName),
                                             Lanmessage::LoadStr(Lanmessage::_SIP),
                                             Lanmessage::LoadStr(Lanmessage::_SMachineName)};
    const auto pages = hoststable::LayOutPrint(ListedLines(), pitch, static_cast<int>(page.width() / scale),
                                               static_cast<int>(page.height() / scale), captions);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Every page after the first starts on a new sheet.
        if (i > 0)
            printer_->newPage();
        for (const hoststable::PrintRule& rule : pages[i].rules)
            painter.drawLine(rule.x1, rule.y, rule.x2, rule.y);
        for (const hoststable::PrintText& text : pages[i].texts)
            painter.drawText(QPoint(text.x, text.y), QString::fromStdString(text.text));
    }
    // Ending the painter finishes the print job.
    painter.end();
}

} // namespace lan
