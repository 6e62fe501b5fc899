// The main window's controls: menus, the mode tool bar, the status bar, the
// indicator, edit, progress and move panels, and the link's timers.
#include "link/MainForm.h"

#include "platform/WindowSize.h"
#include "widgets/ActionTable.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
struct ItemDef {
    const char* name;
    const char* caption;
};
} // namespace

// Looks the action up by object name in actions_, which the builder in CreateForm fills, so a name
// resolves only once its tool bar or menu item has been added there.
QAction* TMainForm::Action(const QString& objectName) const {
    return actiontable::Find(actions_, objectName);
}

// Builds the whole window in one pass, and the order of steps matters. The builder registers every
// action and menu before any lookup by name. Tool bar items come before the menus, and the File
// menu comes before its Language submenu. Every panel and timer is created hidden or stopped.
void TMainForm::CreateForm() {
    setObjectName("MainForm");
    setWindowTitle("QIMRA LINK");
    resize(792, 546);
    platform::CentreOnScreen(*this);

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName("MdiArea");
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Mouse and other events on the MDI area's viewport now pass through this window's eventFilter
    // before the viewport sees them.
    mdiArea_->viewport()->installEventFilter(this);
    setCentralWidget(mdiArea_);

    // The builder records each action it creates in actions_ and each menu in menus_. Action(),
    // the menus_ lookups below and the transfer commands' enable and disable loops all find them
    // there by object name.
    actiontable::TBuilder build(this, &actions_, &menus_);
    // Pairs of action name and tool tip. They are applied only after the tool bar items exist,
    // because each name must resolve through Action().
    const std::pair<const char*, const char*> hints[] = {
        {"tbtnRemoteMode", "Machine remote mode"},
        {"tbtnSendMode", "Pattern send mode"},
        {"tbtnJumpLine", "Show jump line"},
        {"tbtnNdlDown", "Show needle down point"},
        {"tbtnDotSize", "Dot size"},
        {"tbtnEach", "Show color change block"},
        {"tbtnPrint", "Print"},
        {"tbtnBackColor", "change Cloth Color"},
    };
    // The mode tool bar is the one tool bar. The Send command leaves it out of its window input
    // lock and switches it itself, so it is kept apart from the other widgets here.
    tbMode_ = addToolBar("tbMode");
    tbMode_->setObjectName("tbMode");
    tbMode_->setMovable(false);
    tbMode_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Tool bar actions first: menu items that share a command share its action.
    build.AddItems(tbMode_, {
                                {"tbtnRemoteMode", "Remote"},
                                {"tbtnSendMode", "Send mode"},
                                {},
                                {"tbtnOpen", "Open"},
                                {"tbtnSaveAs", "Save as"},
                                {"tbtnPrint", "Print"},
                                {},
                                {"tbtnPatternSend", "Send"},
                                {"tbtnFrameCheck", "Frame check"},
                                {},
                                {"tbtnNeedle", "Needle"},
                                {"tbtnScale", "Adjust"},
                                {"tbtnRepeat", "Repeat"},
                                {"tbtnFrmout", "Frame out"},
                                {"tbtnOffset", "Offset"},
                                {},
                                {"tbtnJumpLine", "Jump"},
                                {"tbtnNdlDown", "Needle pt"},
                                {"tbtnDotSize", "Dot"},
                                {"tbtnEach", "Blocks"},
                                {"tbtnZoomin", "Zoom +"},
                                {"tbtnZoomout", "Zoom -"},
                                {"tbtnBackColor", "Cloth"},
                            });
    for (const auto& [name, hint] : hints)
        Action(name)->setToolTip(hint);
    // A QActionGroup is exclusive by default. Checking Remote therefore unchecks Send mode and the
    // other way round, so at most one mode is checked.
    auto* modeGroup = new QActionGroup(this);
    for (const char* name : {"tbtnRemoteMode", "tbtnSendMode"}) {
        Action(name)->setCheckable(true);
        modeGroup->addAction(Action(name));
    }
    // These four display toggles are checkable but in no group, so each one is on or off
    // independently of the others.
    for (const char* name : {"tbtnJumpLine", "tbtnNdlDown", "tbtnDotSize", "tbtnEach"})
        Action(name)->setCheckable(true);

    build.AddMenu(menuBar(), "File1", "&File",
                  {{"PatternOpen1", "Pattern &open"},
                   {"Close1", "Pattern &close"},
                   {"SaveAs1", "&Save as"},
                   {"Revert1", "Edit &revert"},
                   {},
                   {"Print1", "&Print"},
                   {"Printersetup2", "Printer set&up"},
                   {},
                   {"N232setting1", "&Port setting"},
                   {"Setting3", "&Options"},
                   {"ToolOption1", "&Tool option"}});
    // menus_["File1"] exists only because the File menu was added just above. Moving this line
    // earlier would look up a menu that has not been made yet.
    build.AddMenu(menus_["File1"], "Language1", "Language",
                  {{"English2", "English"}, {"Japanese2", "Other"}});
    // Both language items are checkable, but no group ties them together. Any exclusivity between
    // them has to come from the code that handles their clicks.
    for (const char* name : {"English2", "Japanese2"})
        Action(name)->setCheckable(true);
    // Exit is appended to the File menu after the Language submenu, so it stays the last item.
    build.AddItems(menus_["File1"], {{}, {"Exit3", "E&xit"}});
    Action("ToolOption1")->setEnabled(false);

    build.AddMenu(menuBar(), "View1", "View", {{"ZoomIn1", "Zoom &in"}, {"ZoomOut1", "Zoom &out"}});
    build.AddMenu(menuBar(), "Parameter1", "Para&meter",
                  {{"sNeedle", "&Needle selection"},
                   {"sScale", "&Design adjust"},
                   {"sRepeat", "&Repeat"},
                   {"sFrameout", "&Frame out"},
                   {"sOffset", "&Offset"}});
    // The menu object names built here, such as Send1 and File1, are the names the transfer code
    // lists to disable and re-enable. Renaming a menu here drops it from that list's effect.
    build.AddMenu(menuBar(), "Send1", "&Send",
                  {{"PatternSend1", "Pattern send"}, {"mFramecheck", "&Frame check(Send)"}});
    build.AddMenu(menuBar(), "SimpleEdit1", "Simple&Edit", {{"EditPanel1", "&Edit panel"}});
    build.AddMenu(menuBar(), "Production1", "Pro&duction", {{"PRoduct1", "P&roduction"}});
    build.AddMenu(menuBar(), "Window1", "&Window",
                  {{"TileVertical1", "Tile &vertical"},
                   {"TileHrizontal1", "Tile &horizontal"},
                   {"Cascade1", "&Cascade"},
                   {"ArrangeIcons1", "&Arrange icons"}});
    build.AddMenu(menuBar(), "Help1", "&Help", {{"Help2", "&Help"}, {"Version1", "&About"}});

    // Only the window-arrangement, close and exit commands are connected here. The send commands
    // are connected by ConnectSendCommands.
    connect(Action("Exit3"), &QAction::triggered, this, &TMainForm::Exit3Click);
    connect(Action("TileVertical1"), &QAction::triggered, this, &TMainForm::TileVertical1Click);
    connect(Action("TileHrizontal1"), &QAction::triggered, this, &TMainForm::TileHrizontal1Click);
    connect(Action("Cascade1"), &QAction::triggered, this, &TMainForm::Cascade1Click);
    connect(Action("ArrangeIcons1"), &QAction::triggered, this, &TMainForm::ArrangeIcons1Click);
    connect(Action("Close1"), &QAction::triggered, this, &TMainForm::Close1Click);

    // Status bar: the design information panels.
    statusInfo_ = new QLabel("Design information", this);
    statusInfo_->setObjectName("infoStatusBarPanel0");
    statusInfo_->setAlignment(Qt::AlignCenter);
    statusInfo_->setMinimumWidth(100);
    statusLine_ = new QLabel(this);
    statusLine_->setObjectName("infoStatusBarPanel1");
    statusLine_->setMinimumWidth(50);
    statusBar()->setObjectName("infoStatusBar");
    statusBar()->addWidget(statusInfo_);
    // Stretch factor 1 lets the status line take the width the information panel leaves over.
    statusBar()->addWidget(statusLine_, 1);

    // Left: the indicators and the USB panel, all hidden at start.
    pnlIndicator_ = new QWidget(this);
    pnlIndicator_->setObjectName("pnlIndicator");
    auto* indicatorLayout = new QVBoxLayout(pnlIndicator_);
    indicatorLayout->setContentsMargins(2, 2, 2, 2);
    const ItemDef indicators[] = {{"pnlNeedleIndi", "Needle"}, {"pnlScaleIndi", "Adjust"},
                                  {"pnlRepeatIndi", "Repeat"}, {"pnlFrmoutIndi", "Frame out"},
                                  {"pnlOffsetIndi", "Offset"}, {"pnlDirtyIndi", "Edited"}};
    for (const ItemDef& item : indicators) {
        auto* label = new QLabel(item.caption, pnlIndicator_);
        label->setObjectName(item.name);
        label->setFrameShape(QFrame::Panel);
        label->setAlignment(Qt::AlignCenter);
        label->hide();
        // Each indicator label is kept in indicators_ under its object name, so later code can
        // show or hide one by name.
        indicators_[item.name] = label;
        indicatorLayout->addWidget(label);
    }
    pnlReceive_ = new QLabel("USB", pnlIndicator_);
    pnlReceive_->setObjectName("pnlReceive");
    pnlReceive_->setAlignment(Qt::AlignCenter);
    pnlReceive_->hide();
    indicatorLayout->addWidget(pnlReceive_);
    indicatorLayout->addStretch();
    // With an empty title-bar widget and no dock features, the side panel shows no title and
    // cannot be moved, floated or closed.
    auto* leftDock = new QDockWidget(this);
    leftDock->setObjectName("pnlIndicatorDock");
    leftDock->setTitleBarWidget(new QWidget(leftDock));
    leftDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    leftDock->setWidget(pnlIndicator_);
    addDockWidget(Qt::LeftDockWidgetArea, leftDock);

    // Right: the edit panel (hidden until simple edit).
    auto* rightDock = new QDockWidget(this);
    rightDock->setObjectName("cberEasyEdit");
    rightDock->setTitleBarWidget(new QWidget(rightDock));
    rightDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    rightDock->setWidget(new QWidget(rightDock));
    addDockWidget(Qt::RightDockWidgetArea, rightDock);
    // cberEasyEdit_ holds the dock itself, not the inner widget, so hiding it hides the whole
    // right-hand area.
    cberEasyEdit_ = rightDock;
    cberEasyEdit_->hide();

    // The progress panel of the USB transfer.
    pnlProg_ = new QWidget(this);
    pnlProg_->setObjectName("pnlProg");
    auto* progLayout = new QHBoxLayout(pnlProg_);
    progLayout->setContentsMargins(0, 0, 0, 0);
    progBar2_ = new QProgressBar(pnlProg_);
    progBar2_->setObjectName("ProgBar2");
    progBar2_->setRange(0, 100);
    btnCancel_ = new QPushButton("Cancel", pnlProg_);
    btnCancel_->setObjectName("btnCancel");
    progLayout->addWidget(progBar2_);
    progLayout->addWidget(btnCancel_);
    // As a permanent widget, the progress panel sits at the right end of the status bar and is not
    // covered by temporary status messages.
    statusBar()->addPermanentWidget(pnlProg_);
    pnlProg_->hide();

    // The view-move panel with its step field.
    pnlMoveSet_ = new QWidget(this);
    pnlMoveSet_->setObjectName("pnlMoveSet");
    auto* moveLayout = new QHBoxLayout(pnlMoveSet_);
    moveLayout->setContentsMargins(0, 0, 0, 0);
    const ItemDef moves[] = {{"moveLeft", "<"}, {"moveUp", "^"}, {"moveDown", "v"}, {"moveRight", ">"}};
    for (const ItemDef& item : moves) {
        auto* button = new QPushButton(item.caption, pnlMoveSet_);
        button->setObjectName(item.name);
        button->setFixedWidth(24);
        moveLayout->addWidget(button);
    }
    // The step field and the spin box both start at kInitialMovePitch. The field's two-character
    // limit matches the spin box's range of 0 to 99, but nothing here keeps the two in step.
    edPitchMove_ = new QLineEdit(QString::number(kInitialMovePitch), pnlMoveSet_);
    edPitchMove_->setObjectName("edPitchMove");
    edPitchMove_->setMaxLength(2);
    edPitchMove_->setFixedWidth(30);
    upDown2_ = new QSpinBox(pnlMoveSet_);
    upDown2_->setObjectName("UpDown2");
    upDown2_->setRange(0, 99);
    upDown2_->setValue(kInitialMovePitch);
    moveLayout->addWidget(edPitchMove_);
    moveLayout->addWidget(upDown2_);
    // A widget placed on a tool bar is shown and hidden through the QAction that addWidget
    // returns, so its visibility is kept in moveSetAction_.
    moveSetAction_ = tbMode_->addWidget(pnlMoveSet_);
    moveSetAction_->setVisible(false);

    // The link's timers, all stopped.
    auto makeTimer = [this](const char* name, int interval) {
        auto* timer = new QTimer(this);
        timer->setObjectName(name);
        timer->setInterval(interval);
        return timer;
    };
    tmSync_ = makeTimer("tmSync", 0);
    tmUSBwatch_ = makeTimer("tmUSBwatch", 0);
    tmDsrCheckMsg_ = makeTimer("tmDsrCheckMsg", 0);
}
