#pragma once
// The environment options: the machine table (names and addresses of the
// machines), the server's port and the PC's address, and the window mode of
// the machine windows. Each page's button stores that page at once.
#include "lan-core/HostsTable.h"

#include <QDialog>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QTabWidget;

namespace lan {

class TMainForm;

class TfrmEnvironment : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEnvironment(TMainForm& mainForm);
    ~TfrmEnvironment() override;

    QTabWidget* PageControl1 = nullptr;
    QListWidget* lbIpAndName = nullptr;
    QLineEdit* edIp3 = nullptr;
    QLineEdit* edIp2 = nullptr;
    QLineEdit* edIp1 = nullptr;
    QLineEdit* edIp0 = nullptr;
    QLineEdit* edClientName = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* edPort = nullptr;
    QLabel* lblPort = nullptr;
    QLineEdit* edBasicSettingIp3 = nullptr;
    QLineEdit* edBasicSettingIp2 = nullptr;
    QLineEdit* edBasicSettingIp1 = nullptr;
    QLineEdit* edBasicSettingIp0 = nullptr;
    QPushButton* btnBasicSettingOK = nullptr;
    QGroupBox* rgMode = nullptr;
    QButtonGroup* rgModeItems = nullptr;
    QPushButton* btnMode = nullptr;
    QPushButton* btnEnvironmentClose = nullptr;

    // The printer the table goes to (the print dialog's choice).
    QPrinter& Printer() { return *printer_; }

    void btnAddClick();
    void btnDeleteClick();
    void Button1Click();
    void btnBasicSettingOKClick();
    void btnModeClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateForm();
    void FormCreate();
    void edClientNameChange();
    void DigitFieldChange(QLineEdit& field);
    void edPortKeyPress();
    void ResetPortField();
    // Writes the table; on failure reports it, and the list shows the file again.
    bool StoreTable(const hoststable::Lines& before);
    hoststable::Lines ListedLines() const;
    void ShowLines(const hoststable::Lines& lines);
    void InsertLine(int row, const std::string& line);

    TMainForm& mainForm_;
    std::unique_ptr<QPrinter> printer_;
    bool tableUsable_ = true;
};

} // namespace lan
