/*
 * Builds the whole simple-edit panel in its constructor. The method radio items sit in a button
 * group whose ids equal their item index, so the checked id indexes kMethodCodes directly. Each
 * popup action is wired to click its panel button, which means both routes reach the same click
 * handlers. SetFunctionsEnabled switches the four buttons and their four actions together.
 */
#include "link/EasyEditPanel.h"

#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
QPushButton* MakeButton(const char* name, const char* caption, const char* hint, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    // Object names are the keys under which language texts are re-read for each widget, so
    // renaming one detaches its translated caption and hint.
    button->setObjectName(name);
    button->setToolTip(QString::fromUtf8(hint));
    return button;
}

QLabel* MakeValueLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The value labels start empty; the minimum width keeps their grid column from collapsing
    // before a record is shown.
    label->setMinimumWidth(48);
    return label;
}
} // namespace

TEasyEditPanel::TEasyEditPanel(QWidget* owner) : QWidget(owner) {
    setObjectName("cberEasyEditContents");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    editMainPanel = new QWidget(this);
    editMainPanel->setObjectName("editMainPanel");
    outer->addWidget(editMainPanel);
    auto* layout = new QVBoxLayout(editMainPanel);

    gbxSearch = new QGroupBox("Data search", editMainPanel);
    gbxSearch->setObjectName("gbxSearch");
    auto* grid = new QGridLayout(gbxSearch);
    lbCurrentNumber = MakeValueLabel("lbCurrentNumber", gbxSearch);
    lbFunction = MakeValueLabel("lbFunction", gbxSearch);
    lbThreadX = MakeValueLabel("lbThreadX", gbxSearch);
    lbThreadY = MakeValueLabel("lbThreadY", gbxSearch);
    // The four caption/value rows take grid rows 0 to 3. The search buttons then take row 4 and
    // the method group takes row 5, spanning both columns.
    const std::pair<const char*, QLabel*> rows[] = {
        {"Stitch :", lbCurrentNumber}, {"F  :", lbFunction}, {"X  :", lbThreadX}, {"Y  :", lbThreadY}};
    int row = 0;
    for (const auto& [caption, value] : rows) {
        grid->addWidget(new QLabel(caption, gbxSearch), row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    tbtnSearchLeft = MakeButton("tbtnSearchLeft", "<", "Before", gbxSearch);
    tbtnSearchNext = MakeButton("tbtnSearchNext", ">", "Next", gbxSearch);
    grid->addWidget(tbtnSearchLeft, row, 0);
    grid->addWidget(tbtnSearchNext, row, 1);
    ++row;
    rgpSearchData = new QGroupBox("Method", gbxSearch);
    rgpSearchData->setObjectName("rgpSearchData");
    auto* methods = new QVBoxLayout(rgpSearchData);
    methodGroup_ = new QButtonGroup(this);
    const char* items[kMethodCount] = {"Change", "Jump", "Start /End", "1", "10", "100", "1000"};
    for (int i = 0; i < kMethodCount; ++i) {
        rgpItems[i] = new QRadioButton(items[i], rgpSearchData);
        // The items are named rgpSearchData0 to rgpSearchData6 in the order of kMethodCodes.
        rgpItems[i]->setObjectName(QString("rgpSearchData%1").arg(i));
        // The id equals the index, which SelectedItem relies on to index kMethodCodes.
        methodGroup_->addButton(rgpItems[i], i);
        methods->addWidget(rgpItems[i]);
    }
    // Item 3 ("1") is checked at the start; SelectedItem falls back to the same item.
    rgpItems[kStartItem]->setChecked(true);
    // Only the operator's clicks reach MethodClicked; setChecked from SelectMethod does not emit
    // idClicked.
    connect(methodGroup_, &QButtonGroup::idClicked, this, [this](int) { emit MethodClicked(); });
    grid->addWidget(rgpSearchData, row, 0, 1, 2);
    layout->addWidget(gbxSearch);

    pnlEditFunction = new QWidget(editMainPanel);
    pnlEditFunction->setObjectName("pnlEditFunction");
    auto* functions = new QVBoxLayout(pnlEditFunction);
    functions->addWidget(new QLabel("Function", pnlEditFunction));
    spbChange = MakeButton("spbChange", "Change", "Function change", pnlEditFunction);
    spbInsert = MakeButton("spbInsert", "Insert", "Function insert", pnlEditFunction);
    spbDelete = MakeButton("spbDelete", "Delete", "Function delete", pnlEditFunction);
    spbNull = MakeButton("spbNull", "Null", "Insert null stitch", pnlEditFunction);
    for (QPushButton* button : {spbChange, spbInsert, spbDelete, spbNull})
        functions->addWidget(button);
    layout->addWidget(pnlEditFunction);

    btnEditReturn = MakeButton("btnEditReturn", "Close", "Close simple edit", editMainPanel);
    layout->addWidget(btnEditReturn);
    layout->addStretch();

    popEdit = new QMenu(this);
    popEdit->setObjectName("popEdit");
    popChange = popEdit->addAction("Change(&C)");
    popInsert = popEdit->addAction("Insert(&I)");
    popDelete = popEdit->addAction("Delete(&D)");
    popNull = popEdit->addAction("Null(&N)");
    // Choosing a menu entry clicks the matching panel button, so the menu needs no handlers of its
    // own.
    connect(popChange, &QAction::triggered, spbChange, &QPushButton::click);
    connect(popInsert, &QAction::triggered, spbInsert, &QPushButton::click);
    connect(popDelete, &QAction::triggered, spbDelete, &QPushButton::click);
    connect(popNull, &QAction::triggered, spbNull, &QPushButton::click);
}

int TEasyEditPanel::SelectedItem() const {
    const int id = methodGroup_->checkedId();
    // checkedId gives -1 when no item is checked, and the start item is reported then.
    return id < 0 ? kStartItem : id;
}

std::uint8_t TEasyEditPanel::SelectedMethod() const {
    // For example, item 0 ("Change") gives 0x81 and item 3 ("1") gives 0.
    return kMethodCodes[SelectedItem()];
}

// The codes are distinct, so at most one item matches. Checking it in the exclusive group unchecks
// the item checked before.
bool TEasyEditPanel::SelectMethod(std::uint8_t code) {
    for (int i = 0; i < kMethodCount; ++i) {
        if (kMethodCodes[i] == code) {
            rgpItems[i]->setChecked(true);
            return true;
        }
    }
    return false;
}

void TEasyEditPanel::SetFunctionsEnabled(bool on) {
    for (QPushButton* button : {spbChange, spbInsert, spbDelete, spbNull})
        button->setEnabled(on);
    // The popup actions follow the buttons, so the menu never offers a function the panel has
    // disabled.
    for (QAction* action : {popChange, popInsert, popDelete, popNull})
        action->setEnabled(on);
}
