#pragma once
// The simple-edit panel of the main window's right dock: the current record
// (number, function, X and Y), the search buttons and method, the edit
// functions and Close, and the popup menu the design image offers meanwhile.
#include <QWidget>
#include <cstdint>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;

class TEasyEditPanel : public QWidget {
    Q_OBJECT
public:
    explicit TEasyEditPanel(QWidget* owner = nullptr);

    // The method codes of the radio items "Change", "Jump", "Start /End", "1", "10", "100", "1000".
    static constexpr int kMethodCount = 7;
    static constexpr std::uint8_t kMethodCodes[kMethodCount] = {0x81, 0x82, 0x80, 0, 1, 2, 3};
    static constexpr int kStartItem = 3; // "1"

    // The code of the chosen item.
    std::uint8_t SelectedMethod() const;
    // Selects the item of code; false (nothing changes) for any other code.
    bool SelectMethod(std::uint8_t code);
    int SelectedItem() const;
    // Change, Insert, Delete and Null, on the panel and in the popup menu.
    void SetFunctionsEnabled(bool on);

    QWidget* editMainPanel = nullptr;
    QGroupBox* gbxSearch = nullptr;
    QLabel* lbCurrentNumber = nullptr;
    QLabel* lbFunction = nullptr;
    QLabel* lbThreadX = nullptr;
    QLabel* lbThreadY = nullptr;
    QPushButton* tbtnSearchLeft = nullptr;
    QPushButton* tbtnSearchNext = nullptr;
    QGroupBox* rgpSearchData = nullptr;
    QRadioButton* rgpItems[kMethodCount] = {};
    QWidget* pnlEditFunction = nullptr;
    QPushButton* spbChange = nullptr;
    QPushButton* spbInsert = nullptr;
    QPushButton* spbDelete = nullptr;
    QPushButton* spbNull = nullptr;
    QPushButton* btnEditReturn = nullptr;
    QMenu* popEdit = nullptr;
    QAction* popChange = nullptr;
    QAction* popInsert = nullptr;
    QAction* popDelete = nullptr;
    QAction* popNull = nullptr;

signals:
    // The operator chose a method item.
    void MethodClicked();

private:
    QButtonGroup* methodGroup_ = nullptr;
};
