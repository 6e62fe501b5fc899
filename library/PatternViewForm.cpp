// The pattern-setting window: its controls, the load of its design, the view
// commands (zoom, moves, drawing switches, cloth colour, data format) and
// closing.
#include "library/PatternViewForm.h"
#include "library/FileWork.h"

#include "design/DesignStatistics.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/StitchEdit.h"
#include "design/TapeCoding.h"
#include "lan-core/LibraryDesign.h"
#include "library/PatternSettings.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/FileJob.h"
#include "platform/ShutdownSignals.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "platform/WaitCursor.h"
#include "platform/WindowSize.h"
#include "widgets/ActionTable.h"
#include "widgets/ChangeBackColorDialog.h"
#include "widgets/DesignDrawing.h"
#include "widgets/StorageProbe.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

namespace lan {

namespace fs = std::filesystem;

namespace {
// Builds the pattern window around one drawing view (view_), loads a single design into it and
// turns menu, toolbar and panel clicks into calls on that view. Controls are made once by
// CreateForm and found again by object name through actions_, menus_ and indicators_, so the names
// in the tables and the later lookups must agree. Each file access in the design's folder goes
// through InFolder, which runs the work as a job and reports how the wait ended. LoadDesign reads
// into a TDesignRead there and copies it into the view only after a successful read. ReleaseDesign
// runs on reload and on close and deletes the kept temporary info file.
constexpr const char* kPatternTempFile = "qm1ptn.tmp";
// Copied into the drawing's MoveFactor by the constructor.
constexpr int kMoveFactor = 4;
// Passed to ResizeToStored as the smallest side allowed when the stored width and height are
// applied.
constexpr int kMinimumSide = 100;
// Fixed width of the black indicator column beside the view.
constexpr int kIndicatorWidth = 56;
// Fixed width of the right-hand column that holds the data format group and the edit panel.
constexpr int kSidePanelWidth = 214;

// One indicator label: name is its object name and its key in indicators_, text its caption, hint
// its tooltip.
struct IndicatorDef {
    const char* name;
    const char* text;
    const char* hint;
};
// These names must be the ones ShowIndicators looks up, because it indexes indicators_ with them.
constexpr IndicatorDef kIndicators[] = {
    {"ImageNeedleIndi", "Needle", "Needles are set"},
    {"ImageScaleIndi", "Adjust", "The design is adjusted"},
    {"ImageRepeatIndi", "Repeat", "The design repeats"},
    {"ImageFrmoutIndi", "Frame\nout", "Frame out is set"},
    {"ImageOffsetIndi", "Offset", "The design is offset"},
    {"ImageDirtyIndi", "Edited", "The design is edited"},
};
} // namespace

// The current design host is kept so the destructor can hand it back; this window becomes the host
// before any control exists.
TViewForm::TViewForm(LibraryLinks links, QWidget* owner) : QDialog(owner), links_(std::move(links)) {
    previousHost_ = DesignHost();
    SetDesignHost(this);
    CreateForm();
    // FormCreate.
    platform::ResizeToStored(*this, platform::Read(patternsettings::PatternWidth),
                             platform::Read(patternsettings::PatternHeight), kMinimumSide);
    // Jump lines start shown, and the toolbar check mark is set to match the view.
    Action("tbtnJumpLine")->setChecked(true);
    view_->SetShowJumpLines(true);
    view_->Drawing().MoveFactor = kMoveFactor;
    // The view gets the starting step here; edPitchMoveChange sends each later step.
    view_->SetMovePitch(movePitch_);
    // Read again by every LoadDesign, so a colour chosen through tbtnBackColorClick carries over.
    clothColor_ = static_cast<std::uint32_t>(platform::Read(patternsettings::BackColor));
}

// The size is written back so the constructor's ResizeToStored opens the next window at it.
TViewForm::~TViewForm() {
    platform::Write(patternsettings::PatternHeight, height());
    platform::Write(patternsettings::PatternWidth, width());
    // The view is deleted while this window is still the design host, and the previous host is
    // restored only after that.
    delete view_;
    view_ = nullptr;
    SetDesignHost(previousHost_);
}

// Names come from CreateMenus, the builder and the tool table in CreateToolBar.
QAction* TViewForm::Action(const QString& objectName) const {
    return actiontable::Find(actions_, objectName);
}

QMenu* TViewForm::Menu(const QString& objectName) const {
    return actiontable::Find(menus_, objectName);
}

// Returns nullptr for a name that is not in indicators_.
QLabel* TViewForm::Indicator(const char* name) const {
    auto it = indicators_.find(name);
    return it == indicators_.end() ? nullptr : it->second;
}

// A nonzero dirty flag in the view means unsaved edits; rgpDataFormatClick asks before it drops
// them.
bool TViewForm::Dirty() const {
    return *view_->GetDirtyFlag() != 0;
}

// ---- Controls ----

void TViewForm::CreateForm() {
    setObjectName("ViewForm");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    // The menus must exist before Menu() can find them and add them to the bar.
    CreateMenus();
    for (const char* name : {"File1", "ParameterM1"})
        bar->addMenu(Menu(name));
    // Simple edit sits directly on the menu bar as a command rather than inside a menu.
    bar->addAction(Action("SimpleEdit1"));
    // ToolBar1 and ToolBar2 are set by CreateToolBar, so it has to run before they are added to
    // the layout.
    CreateToolBar();
    layout->addWidget(ToolBar1);
    layout->addWidget(ToolBar2);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(2, 2, 2, 2);
    // view_ is of the global ::TViewForm type, made with this window as parent and deleted
    // explicitly in the destructor.
    view_ = new ::TViewForm(this);
    view_->setObjectName("PaintBox1");
    // Stretch 1 gives the view all spare width; the indicator column and side panel have fixed
    // widths.
    body->addWidget(view_, 1);
    body->addWidget(CreateIndicatorColumn());
    auto* side = new QVBoxLayout;
    rgpDataFormat = new QGroupBox("Data format", this);
    rgpDataFormat->setObjectName("rgpDataFormat");
    auto* formats = new QGridLayout(rgpDataFormat);
    dataFormatGroup_ = new QButtonGroup(this);
    int item = 0;
    // Button ids 0 to 3 become tapeCoding_ in rgpDataFormatClick. Two buttons go in each row: id 3
    // lands in row 3/2 = 1, column 3%2 = 1.
    for (const char* text : {"Auto", "Qimra", "Brd", "Zsk"}) {
        auto* radio = new QRadioButton(text, rgpDataFormat);
        radio->setChecked(item == 0);
        dataFormatGroup_->addButton(radio, item);
        formats->addWidget(radio, item / 2, item % 2);
        ++item;
    }
    connect(dataFormatGroup_, &QButtonGroup::idClicked, this, &TViewForm::rgpDataFormatClick);
    side->addWidget(rgpDataFormat);
    side->addWidget(CreateEditPanel());
    side->addStretch();
    auto* sideBox = new QWidget(this);
    sideBox->setFixedWidth(kSidePanelWidth);
    sideBox->setLayout(side);
    body->addWidget(sideBox);
    layout->addLayout(body, 1);

    auto* status = new QStatusBar(this);
    status->setObjectName("infoStatusBar");
    status->setSizeGripEnabled(false);
    // Two status panels; SetStatusText writes panel 1.
    for (int i = 0; i < 2; ++i) {
        statusPanels_[i] = new QLabel(status);
        statusPanels_[i]->setObjectName(QString("infoStatusPanel%1").arg(i));
        status->addWidget(statusPanels_[i], i);
    }
    layout->addWidget(status);
    // The edit controls start disabled. CreateEditPanel has already run through the side panel
    // above, and it must, because SetEditPanel touches its buttons.
    SetEditPanel(false);
}

void TViewForm::CreateMenus() {
    actiontable::TBuilder build(this, &actions_, &menus_);
    // Item names become object names for Action(). The empty entries stand between groups of
    // items.
    build.AddItems(build.NewMenu(this, "File1", "File(&F)"), {{"SaveAs1", "Save As...(&A)"},
                                                              {"Revert1", "Edit revert(&R)"},
                                                              {},
                                                              {"OptionsO1", "Options(&O)"},
                                                              {},
                                                              {"Print2", "Print(&P)"},
                                                              {"Printersetup2", "Printer setup(&U)"},
                                                              {},
                                                              {"ExitX1", "Exit(&X)"}});
    QMenu* parameter = build.NewMenu(this, "ParameterM1", "Parameter(&M)");
    // The menu's own action is registered so that SetParameterTools can enable or disable the
    // whole Parameter menu by name, like any other action.
    actions_["ParameterM1"] = parameter->menuAction();
    build.AddItems(parameter, {{"NeedleselectionN1", "Needle selection(&N)"},
                               {"DesignadjustD1", "Design adjust(&D)"},
                               {"RepeatR1", "Repeat(&R)"},
                               {"FrameoutF1", "Frame out(&F)"},
                               {"OffsetO1", "Offset(&O)"}});
    build.NewAction("SimpleEdit1", "Simple edit(&E)");
    // Both stay off until OpenDesign or rgpDataFormatClick report a loaded design.
    Action("Revert1")->setEnabled(false);
    Action("SaveAs1")->setEnabled(false);

    connect(Action("SaveAs1"), &QAction::triggered, this, &TViewForm::Saveas1Click);
    connect(Action("Revert1"), &QAction::triggered, this, &TViewForm::Revert1Click);
    connect(Action("OptionsO1"), &QAction::triggered, this, &TViewForm::OptionsO1Click);
    connect(Action("Print2"), &QAction::triggered, this, &TViewForm::Print2Click);
    connect(Action("Printersetup2"), &QAction::triggered, this, &TViewForm::Printersetup2Click);
    // Exit goes through reject, the same path closeEvent takes, so the close query and
    // ReleaseDesign run.
    connect(Action("ExitX1"), &QAction::triggered, this, &TViewForm::reject);
    connect(Action("SimpleEdit1"), &QAction::triggered, this, &TViewForm::SimpleEditClick);
    connect(Action("NeedleselectionN1"), &QAction::triggered, this, &TViewForm::NeedleselectionN1Click);
    connect(Action("DesignadjustD1"), &QAction::triggered, this, &TViewForm::DesignadjustD1Click);
    connect(Action("RepeatR1"), &QAction::triggered, this, &TViewForm::RepeatR1Click);
    connect(Action("FrameoutF1"), &QAction::triggered, this, &TViewForm::FrameoutF1Click);
    connect(Action("OffsetO1"), &QAction::triggered, this, &TViewForm::OffsetO1Click);
}

void TViewForm::CreateToolBar() {
    // Two rows: the design's commands, then the view's.
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName("ToolBar2");
    for (QToolBar* bar : {ToolBar1, ToolBar2}) {
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->setIconSize(QSize(16, 16));
    }
    struct ToolDef {
        const char* name;
        const char* caption;
        const char* hint;
        bool checkable;
    };
    // A row without a name is a marker: checkable true switches to the second toolbar, false adds
    // a separator to the current one.
    static constexpr ToolDef kTools[] = {
        {"tbtnNeedle", "Needle", "Needle select", false},
        {"tbtnScale", "Adjust", "Design adjust", false},
        {"tbtnRepeat", "Repeat", "Repeat", false},
        {"tbtnFrmout", "Frame out", "Frame out", false},
        {"tbtnOffset", "Offset", "Offset", false},
        {nullptr, nullptr, nullptr, false},
        {"tbtnEdit", "Simple edit", "Simple Edit", false},
        {"tbtnSend", "Send", "Send pattern", false},
        {"tbtnSaveAs", "Save", "Save pattern", false},
        {"tbtnPrint", "Print", "Print", false},
        {nullptr, nullptr, nullptr, true}, // the second row
        {"tbtnEach", "Block", "Show color change block", true},
        {"tbtnBackColor", "Cloth", "Change cloth color", false},
        {"tbtnZoomin", "Zoom in", "Zoom in", false},
        {"tbtnZoomout", "Zoom out", "Zoom out", false},
        {nullptr, nullptr, nullptr, false},
        {"tbtnJumpLine", "Jump", "Show jump line", true},
        {"tbtnNdlDown", "Points", "Show needle down point", true},
        {"tbtnDotSize", "Dot", "Dot size", true},
        {nullptr, nullptr, nullptr, false},
    };
    QToolBar* bar = ToolBar1;
    for (const ToolDef& tool : kTools) {
        if (!tool.name) {
            if (tool.checkable)
                bar = ToolBar2;
            else
                bar->addSeparator();
            continue;
        }
        auto* a = new QAction(tool.caption, this);
        a->setObjectName(tool.name);
        a->setToolTip(tool.hint);
        a->setCheckable(tool.checkable);
        actions_[tool.name] = a;
        bar->addAction(a);
    }
    // tbtnDotSize is enabled by tbtnNdlDownClick while needle points are shown; tbtnSaveAs is
    // enabled after a successful load.
    Action("tbtnEach")->setEnabled(false);
    Action("tbtnSaveAs")->setEnabled(false);
    Action("tbtnDotSize")->setEnabled(false);

    // The view moves and their step.
    auto* moves = new QWidget(this);
    moves->setObjectName("pnlMoveSet");
    auto* grid = new QHBoxLayout(moves);
    grid->setContentsMargins(4, 0, 0, 0);
    grid->setSpacing(1);
    // Each arrow is a fixed 24x24 push button with a standard style icon. autoDefault is off so
    // pressing Enter in the dialog, for example in the step field, does not press a move button.
    auto arrow = [this, moves, grid](const char* name, QStyle::StandardPixmap picture, const char* hint) {
        auto* button = new QPushButton(moves);
        button->setObjectName(name);
        button->setIcon(style()->standardIcon(picture));
        button->setToolTip(hint);
        button->setFixedSize(24, 24);
        button->setAutoDefault(false);
        grid->addWidget(button);
        return button;
    };
    moveLeft = arrow("moveLeft", QStyle::SP_ArrowLeft, "View point left");
    moveRight = arrow("moveRight", QStyle::SP_ArrowRight, "View point right");
    moveUp = arrow("moveUp", QStyle::SP_ArrowUp, "View point up");
    moveDown = arrow("moveDown", QStyle::SP_ArrowDown, "View point down");
    // The step field starts from movePitch_, and UpDown2 binds to it with a range of 0 to 9999.
    edPitchMove = new QLineEdit(QString::number(movePitch_), moves);
    edPitchMove->setObjectName("edPitchMove");
    edPitchMove->setToolTip("View move step (mm)");
    edPitchMove->setFixedWidth(36);
    grid->addWidget(edPitchMove);
    UpDown2 = MakeUpDown(moves, "UpDown2", 0, 9999, movePitch_, edPitchMove);
    UpDown2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(UpDown2);
    grid->addStretch();
    ToolBar2->addWidget(moves);

    connect(Action("tbtnNeedle"), &QAction::triggered, this, &TViewForm::NeedleselectionN1Click);
    connect(Action("tbtnScale"), &QAction::triggered, this, &TViewForm::DesignadjustD1Click);
    connect(Action("tbtnRepeat"), &QAction::triggered, this, &TViewForm::RepeatR1Click);
    connect(Action("tbtnFrmout"), &QAction::triggered, this, &TViewForm::FrameoutF1Click);
    connect(Action("tbtnOffset"), &QAction::triggered, this, &TViewForm::OffsetO1Click);
    connect(Action("tbtnEdit"), &QAction::triggered, this, &TViewForm::SimpleEditClick);
    connect(Action("tbtnSend"), &QAction::triggered, this, &TViewForm::tbtnSendClick);
    connect(Action("tbtnEach"), &QAction::triggered, this, &TViewForm::tbtnEachClick);
    connect(Action("tbtnBackColor"), &QAction::triggered, this, &TViewForm::tbtnBackColorClick);
    connect(Action("tbtnZoomin"), &QAction::triggered, this, &TViewForm::tbtnZoominClick);
    connect(Action("tbtnZoomout"), &QAction::triggered, this, &TViewForm::tbtnZoomoutClick);
    connect(Action("tbtnSaveAs"), &QAction::triggered, this, &TViewForm::Saveas1Click);
    // The print button redraws the view after printing; the menu's Print item does not.
    connect(Action("tbtnPrint"), &QAction::triggered, this, [this] {
        Print2Click();
        Repaint();
    });
    connect(Action("tbtnJumpLine"), &QAction::triggered, this, &TViewForm::tbtnJumpLineClick);
    connect(Action("tbtnNdlDown"), &QAction::triggered, this, &TViewForm::tbtnNdlDownClick);
    connect(Action("tbtnDotSize"), &QAction::triggered, this, &TViewForm::tbtnDotSizeClick);
    // Signs map to moves this way: positive dx gives MoveLeft, negative dx MoveRight, positive dy
    // MoveUp, negative dy MoveDown.
    connect(moveLeft, &QPushButton::clicked, this, [this] { MoveView(1, 0); });
    connect(moveRight, &QPushButton::clicked, this, [this] { MoveView(-1, 0); });
    connect(moveUp, &QPushButton::clicked, this, [this] { MoveView(0, 1); });
    connect(moveDown, &QPushButton::clicked, this, [this] { MoveView(0, -1); });
    // Every change to the text goes through edPitchMoveChange, which either takes it or puts the
    // old step back.
    connect(edPitchMove, &QLineEdit::textChanged, this, &TViewForm::edPitchMoveChange);
}

QWidget* TViewForm::CreateIndicatorColumn() {
    auto* column = new QWidget(this);
    column->setObjectName("pnlIndicator");
    column->setFixedWidth(kIndicatorWidth);
    // autoFillBackground is needed for the black Window colour of the palette to be painted.
    column->setAutoFillBackground(true);
    QPalette palette = column->palette();
    palette.setColor(QPalette::Window, Qt::black);
    column->setPalette(palette);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(2, 4, 2, 4);
    for (const IndicatorDef& def : kIndicators) {
        auto* label = new QLabel(def.text, column);
        label->setObjectName(def.name);
        label->setToolTip(def.hint);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("QLabel { color: black; background: yellow; border: 1px solid gray; }");
        label->setFixedHeight(36);
        // Hidden until ShowIndicators shows the ones whose state is set.
        label->hide();
        indicators_[def.name] = label;
        layout->addWidget(label);
    }
    layout->addStretch();
    return column;
}

QWidget* TViewForm::CreateEditPanel() {
    editMainPanel = new QGroupBox(this);
    editMainPanel->setObjectName("editMainPanel");
    auto* layout = new QVBoxLayout(editMainPanel);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* search = new QGroupBox("Data search", editMainPanel);
    search->setObjectName("gbxSearch");
    auto* grid = new QGridLayout(search);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(2);
    auto step = [search](const char* name, QStyle::StandardPixmap picture, const char* hint) {
        auto* button = new QToolButton(search);
        button->setObjectName(name);
        button->setIcon(search->style()->standardIcon(picture));
        button->setToolTip(hint);
        return button;
    };
    tbtnSearchLeft = step("tbtnSearchLeft", QStyle::SP_MediaSeekBackward, "Bofore");
    tbtnSearchNext = step("tbtnSearchNext", QStyle::SP_MediaSeekForward, "Next");
    grid->addWidget(tbtnSearchLeft, 0, 0);
    grid->addWidget(tbtnSearchNext, 0, 1);
    auto value = [search, grid](int row, const char* caption, const char* name) {
        grid->addWidget(new QLabel(caption, search), row, 0);
        // Value labels start at "0"; ShowStitchLabels overwrites them.
        auto* label = new QLabel("0", search);
        label->setObjectName(name);
        grid->addWidget(label, row, 1);
        return label;
    };
    lbCurrentNumber = value(1, "Stitch", "lbCurrentNumber");
    lbFunction = value(2, "F:", "lbFunction");
    lbFunction->setText("-");
    lbThreadX = value(3, "X:", "lbThreadX");
    lbThreadY = value(4, "Y:", "lbThreadY");
    rgpSearchData = new QGroupBox("Method", search);
    rgpSearchData->setObjectName("rgpSearchData");
    auto* methods = new QGridLayout(rgpSearchData);
    methods->setContentsMargins(4, 2, 4, 2);
    methods->setVerticalSpacing(0);
    searchGroup_ = new QButtonGroup(this);
    int item = 0;
    // Ids 0 to 6 go to rgpSearchDataClick. The first three fill column 0, rows 0 to 2, and the
    // rest fill column 1, rows 0 to 3, so id 5 ("100") goes to row 2, column 1. Id 3 ("1") starts
    // checked.
    for (const char* text : {"Change", "Jump", "Start /End", "1", "10", "100", "1000"}) {
        auto* radio = new QRadioButton(text, rgpSearchData);
        radio->setChecked(item == 3);
        searchGroup_->addButton(radio, item);
        methods->addWidget(radio, item < 3 ? item : item - 3, item < 3 ? 0 : 1);
        ++item;
    }
    grid->addWidget(rgpSearchData, 5, 0, 1, 2);
    layout->addWidget(search);
    layout->addWidget(new QLabel("Function edit", editMainPanel));
    auto* edits = new QGridLayout;
    auto edit = [this](const char* name, const char* text, const char* hint) {
        auto* button = MakeButton(editMainPanel, name, text);
        button->setToolTip(hint);
        return button;
    };
    spbChange = edit("spbChange", "Change", "Change stitch");
    spbInsert = edit("spbInsert", "Insert", "Insert stitch");
    spbDelete = edit("spbDelete", "Delete", "Delete stitch");
    spbNull = edit("spbNull", "Null", "Insert null stitch");
    edits->addWidget(spbChange, 0, 0);
    edits->addWidget(spbInsert, 0, 1);
    edits->addWidget(spbDelete, 1, 0);
    edits->addWidget(spbNull, 1, 1);
    layout->addLayout(edits);
    btnEditReturn = edit("btnEditReturn", "End", "End simple edit");
    layout->addWidget(btnEditReturn);

    connect(searchGroup_, &QButtonGroup::idClicked, this, &TViewForm::rgpSearchDataClick);
    connect(tbtnSearchLeft, &QToolButton::clicked, this, &TViewForm::tbtnSearchLeftClick);
    connect(tbtnSearchNext, &QToolButton::clicked, this, &TViewForm::tbtnSearchNextClick);
    // After each edit the dirty state is shown again.
    connect(spbChange, &QPushButton::clicked, this, [this] {
        view_->ChangeStitch();
        ShowDirtyState();
    });
    connect(spbInsert, &QPushButton::clicked, this, [this] {
        view_->InsertStitch();
        ShowDirtyState();
    });
    connect(spbDelete, &QPushButton::clicked, this, [this] {
        view_->DeleteStitch();
        ShowDirtyState();
    });
    connect(spbNull, &QPushButton::clicked, this, &TViewForm::spbNullClick);
    connect(btnEditReturn, &QPushButton::clicked, this, &TViewForm::btnEditReturnClick);
    return editMainPanel;
}

// Switches the design commands as a group: the toolbar buttons, the matching menu entries, the
// whole Parameter menu and the data format box.
void TViewForm::SetParameterTools(bool enabled) {
    for (const char* name : {"tbtnNeedle", "tbtnScale", "tbtnRepeat", "tbtnFrmout", "tbtnOffset",
                             "ParameterM1", "tbtnEdit", "tbtnSend", "SimpleEdit1"})
        Action(name)->setEnabled(enabled);
    rgpDataFormat->setEnabled(enabled);
}

// Touches all eight edit panel controls, so CreateEditPanel must have run first.
void TViewForm::SetEditPanel(bool enabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{tbtnSearchLeft, tbtnSearchNext, rgpSearchData, spbChange, spbInsert,
                                         spbDelete, spbNull, btnEditReturn})
        control->setEnabled(enabled);
}

// ---- The design's folder ----
//
// The design's folder may be a share that answers each call slowly, or whose
// server goes: every file call in it then waits until it answers again,
// possibly for minutes. So the window's file work runs as a job on a thread
// of its own, and the window (and with it the server's machines) never waits
// for it: the operator does, with a box he may cancel. The window is run
// modally on its library's stack and goes only once that run ends, so it is
// still there after each wait.

namespace {
// A single value shared by every window, starting at platform::kNotReadyWait. SetNotReadyWait
// changes it for each later wait.
std::chrono::milliseconds notReadyWait = platform::kNotReadyWait;
} // namespace

std::chrono::milliseconds TViewForm::NotReadyWait() {
    return notReadyWait;
}

void TViewForm::SetNotReadyWait(std::chrono::milliseconds wait) {
    notReadyWait = wait;
}

// Returns true only when the job answered and work returned true; every other end returns false.
// savedLater runs once a given-up save is known to be made, and saved lets the box read that
// outcome.
bool TViewForm::InFolder(const fs::path& folder, const QString& text,
                         std::function<bool(platform::TFileCall&)> work, const std::function<void()>& savedLater,
                         std::function<std::optional<bool>()> saved) {
    // Before the window is shown, for example during OpenDesign, the wait box belongs to the
    // parent.
    QWidget* owner = isVisible() ? this : parentWidget();
    const auto waited = platform::WaitForFileWork<bool>(
        owner, text, [work = std::move(work)](platform::TFileCall& call, bool& done) { done = work(call); },
        notReadyWait);
    if (waited.Answered() && *waited.answer)
        return true;
    // The owner went away during the wait, so nothing more is shown.
    if (waited.end == platform::FileWaitEnd::OwnerGone)
        return false;
    // After any shutdown signal the box is not shown now, though it is still built.
    const bool told = !platform::ShutdownSignals::AnyReceived();
    // Given up once made, or while the call that makes it was in flight: the
    // box reads the outcome once the save that goes on alone has ended.
    if (waited.made != platform::TGivenUp::NotMade) {
        const std::shared_ptr<library::TGivenUpBox> box = library::FollowGivenUp<bool>(
            library::TMadeChange::Save, waited,
            [saved = std::move(saved)](bool) { return saved ? saved() : std::optional<bool>(); });
        if (told)
            box->Show(owner);
        // Already made: savedLater runs at once and the call reports failure.
        if (waited.made == platform::TGivenUp::Made) {
            savedLater();
            return false;
        }
        // The outcome is still open. The callback runs later in this window's context, calls
        // savedLater if the save was made, and shows the box only while no shutdown signal has
        // come and the box says the known result is to be told.
        waited.WhenKnown(this, [this, savedLater, box](bool made) {
            if (made)
                savedLater();
            if (!platform::ShutdownSignals::AnyReceived() && box->ToTellKnown(made))
                box->Show(this);
        });
        return false;
    }
    // Either the work returned false or the folder was not ready. A bare file name has an empty
    // parent path, so "." is named instead. Any other end returns quietly.
    if (waited.end == platform::FileWaitEnd::Answered || waited.end == platform::FileWaitEnd::NotReady)
        library::ShowNotAnswering(folder.empty() ? fs::path(".") : folder, owner);
    return false;
}

// What the operator reads while he waits for the window's file work.
QString TViewForm::WaitText(const char* doing, const fs::path& path) {
    return QString("%1 %2...").arg(doing, QString::fromStdString(path.string()));
}

// ---- Loading ----

bool TViewForm::OpenDesign(const fs::path& path) {
    // Held through a shared pointer so the job's lambda and this call both own the flag, whichever
    // finishes first.
    auto exists = std::make_shared<bool>(false);
    // If Touch fails the work returns false, which InFolder treats as the folder not answering.
    if (!InFolder(path.parent_path(), WaitText("Reading", path), [path, exists](platform::TFileCall& call) {
            if (!call.Touch(path))
                return false;
            std::error_code ec;
            *exists = fs::exists(fs::symlink_status(path, ec));
            call.Untouch();
            return true;
        }))
        return false;
    // Shows the system's text for "no such file" over the parent, since this window may not be
    // shown yet.
    if (!*exists) {
        platform::ShowMessageBox(std::strerror(ENOENT), "Error", platform::BoxIcon::Stop,
                                 platform::BoxButtons::Ok, parentWidget());
        return false;
    }
    // Stored before the load so that rgpDataFormatClick can read the same file again.
    designPath_ = path;
    setWindowTitle(QString::fromStdString(path.string()));
    view_->setWindowTitle(windowTitle());
    // OpenDesign still returns true when the read fails: the window opens empty, with saving
    // disabled.
    const bool loaded = LoadDesign(designPath_);
    Action("tbtnSaveAs")->setEnabled(loaded);
    Action("SaveAs1")->setEnabled(loaded);
    return true;
}

namespace {
// A design read on its own lists, which become the window's once the read has ended.
struct TDesignRead {
    // read holds the reader's result; drive is filled in by the probe on the job's thread.
    bool read = false;
    StitchList stitches;
    DesignInfoHeader header;
    BlockNeedleSource needles;
    storage::DriveType drive = storage::DriveType::Fixed; // of the design's folder
};
} // namespace

// Returns true only when the design was read and has no more colour changes than kMaxColorBlocks.
bool TViewForm::LoadDesign(const fs::path& path) {
    platform::WaitCursor wait;
    // While loaded_ is false, zoom and move commands do nothing.
    loaded_ = false;
    clothColor_ = static_cast<std::uint32_t>(platform::Read(patternsettings::BackColor));
    // Set even when the read fails, so ReleaseDesign still removes the kept file.
    workingName_ = path;
    designType_ = DesignTypeOfExtension(path);
    // A file with an unknown extension is read as a tap design.
    if (designType_ == kDesignUnknown)
        designType_ = kDesignTap;
    view_->Stitches().Clear();
    view_->Blocks().Clear();
    view_->ReleaseWorkLists();
    // The settings but for the design's storage, which the read probes on its
    // own thread (a probe of a share here would wait for it): asked for a
    // design of the start folder, on a disk of this computer.
    DesignReadSettings settings = links_.readSettings
                                      ? links_.readSettings(platform::StartFolder() / path.filename())
                                      : DesignReadSettings{};
    // Kept for ReleaseDesign, which passes it to DeleteTempInfoFile.
    temps_ = settings.Temps;
    auto design = std::make_shared<TDesignRead>();
    // Copies are captured so the job never reads this window's members.
    const int type = designType_;
    const int coding = tapeCoding_;
    bool read = InFolder(path.parent_path(), WaitText("Reading", path), [path, type, coding, settings, design](platform::TFileCall& call) mutable {
        if (!call.Touch(path))
            return false;
        // The storage probe runs here on the job's thread rather than in the settings call above.
        settings.Storage = ProbeStorageFacts(path);
        design->drive = settings.Storage.DesignDrive;
        try {
            // Tape coding is detected from the file only for a tap design with coding set to auto;
            // otherwise the chosen coding is used.
            const int readCoding =
                type == kDesignTap && coding == kTapeCodingAuto ? DetectTapeCoding(path) : coding;
            design->read =
                library::ReadLibraryDesign(path, type, readCoding, settings, design->stitches, design->header);
            if (design->read)
                design->needles = InfoFileBlockNeedles(FindFileAnyCase(InfoFilePathOf(path)));
        } catch (const std::exception&) {
            design->read = false; // a design the readers could not take opens empty
        }
        call.Untouch();
        // Returns true even when reading failed, so InFolder counts it as answered; the failure
        // shows through design->read.
        return true;
    });
    // Stays Fixed, the default, when the job never set it.
    workingDrive_ = design->drive;
    read = read && design->read;
    if (read) {
        StitchList& stitches = view_->Stitches();
        // Each read stitch is copied into the view's list, then the read list is emptied and the
        // current stitch set to the first one.
        for (auto* node = design->stitches.Head(); node; node = node->next)
            stitches.Emplace(*node->data);
        design->stitches.Clear();
        stitches.SetCurrent(stitches.Head());
        view_->Header() = design->header;
        BuildDesignStatistics(view_->Stitches(), view_->Info(), view_->Blocks(), view_->SpareBlock(),
                              design->needles);
        // A design read without error is still rejected, and the window cleared, when it has more
        // colour changes than kMaxColorBlocks.
        read = view_->Info().ColorChangeCount <= kMaxColorBlocks;
    }
    if (!read) {
        // The window stays empty.
        view_->Stitches().Clear();
        view_->Blocks().Clear();
        view_->Info() = DesignInfo{};
        view_->ClearAndInvalidate();
        ShowIndicators({});
        SetStatusText({});
        return false;
    }
    *view_->GetDstFlag() = designType_ == kDesignTap ? 0 : 1;
    loaded_ = true;
    // Each load resets the display: fitted zoom, jump lines on, blocks off, small dots. The needle
    // point setting is left as it was.
    view_->Drawing().ZoomLevel = drawing::kFittedZoomLevel;
    view_->RewindLists();
    view_->UpdateIndicatorFlags();
    ShowIndicators(view_->Indicators());
    view_->SetShowJumpLines(true);
    Action("tbtnJumpLine")->setChecked(true);
    view_->SetShowEachBlock(false);
    view_->SetDotSize(false);
    Action("tbtnDotSize")->setChecked(false);
    view_->SetBackColor(clothColor_);
    view_->ClearAndInvalidate();
    view_->FitWhenSized();
    view_->ShowDesignInfo();
    std::error_code ec;
    // A leftover temporary pattern file in the start folder is removed after a successful load; an
    // error from the removal is ignored.
    fs::remove(platform::StartFolder() / kPatternTempFile, ec);
    return true;
}

void TViewForm::ReleaseDesign() {
    if (workingName_.empty())
        return;
    // The kept copy lies in a folder of this computer.
    DeleteTempInfoFile(workingName_, workingDrive_, temps_);
    // Cleared so that later calls from a reload, RemoveOpenDesign or a close delete nothing twice.
    workingName_.clear();
}

void TViewForm::Repaint() {
    view_->RedrawView();
}

// ---- View commands ----

void TViewForm::rgpDataFormatClick(int item) {
    // Reading the file again drops the changes not saved: only when the operator agrees.
    if (Dirty() && platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SRevert1Click),
                                            Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                            platform::BoxIcon::Question, platform::BoxButtons::YesNo,
                                            this) != platform::IdYes) {
        // The refused choice is undone by checking the previous button again, so the group shows
        // the format still in force.
        dataFormatGroup_->button(dataFormatItem_)->setChecked(true);
        return;
    }
    dataFormatItem_ = item;
    // The button id becomes the tape coding that LoadDesign hands to the job.
    tapeCoding_ = item;
    ReleaseDesign();
    const bool loaded = LoadDesign(designPath_);
    *view_->GetDirtyFlag() = 0;
    *view_->GetEditFlag() = 0;
    // The dirty and edit flags were cleared above, so a fresh load shows as unedited.
    ShowDirtyState();
    Action("tbtnSaveAs")->setEnabled(loaded);
    Action("SaveAs1")->setEnabled(loaded);
    Repaint();
}

void TViewForm::tbtnZoominClick() {
    // Each step doubles the zoom and raises the level by one. From kMaxZoomLevel-1 one more step
    // is allowed; at kMaxZoomLevel the step is refused.
    if (!loaded_ || view_->GetZoomLevel() > drawing::kMaxZoomLevel - 1)
        return;
    view_->SetZoom(view_->GetZoom() * 2.0, view_->GetZoomLevel() + 1);
}

void TViewForm::tbtnZoomoutClick() {
    // Each step halves the zoom; the level never goes below kMinZoomLevel.
    if (!loaded_ || view_->GetZoomLevel() < drawing::kMinZoomLevel + 1)
        return;
    view_->SetZoom(view_->GetZoom() * 0.5, view_->GetZoomLevel() - 1);
}

void TViewForm::MoveView(int dx, int dy) {
    // A step of 0, or no loaded design, makes every move a no-op.
    if (!loaded_ || movePitch_ == 0)
        return;
    // dy is checked first; callers pass exactly one nonzero axis.
    if (dy > 0)
        view_->MoveUp(movePitch_);
    else if (dy < 0)
        view_->MoveDown(movePitch_);
    else if (dx > 0)
        view_->MoveLeft(movePitch_);
    else
        view_->MoveRight(movePitch_);
    view_->RedrawView();
}

void TViewForm::edPitchMoveChange() {
    const QString text = edPitchMove->text();
    // Empty text counts as not digits.
    bool digitsOnly = !text.isEmpty();
    for (QChar c : text)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digitsOnly) {
        // "25" gives 25 and "007" gives 7 (shown back as "7"). "2x" or an empty field is rewritten
        // to the step in force.
        movePitch_ = text.toInt();
        view_->SetMovePitch(movePitch_);
    }
    // Anything else typed gives way to the step in force.
    const QSignalBlocker block(edPitchMove);
    edPitchMove->setText(QString::number(movePitch_));
    // The up-down control follows the accepted step.
    UpDown2->SetPosition(movePitch_);
}

void TViewForm::tbtnBackColorClick() {
    std::uint32_t colour = clothColor_;
    // If the pick is cancelled, nothing changes.
    if (!PickClothColor(this, colour))
        return;
    clothColor_ = colour;
    view_->SetBackColor(colour);
    view_->RedrawView();
    // Stored so later loads and new windows start with this cloth colour.
    platform::Write(patternsettings::BackColor, static_cast<int>(colour));
}

void TViewForm::tbtnJumpLineClick() {
    // Toggled from the view's own state, and the check mark then follows it.
    view_->SetShowJumpLines(!view_->GetShowJumpLines());
    Action("tbtnJumpLine")->setChecked(view_->GetShowJumpLines());
    view_->RedrawView();
}

void TViewForm::tbtnNdlDownClick() {
    const bool on = !view_->GetShowNeedlePoints();
    view_->SetShowNeedlePoints(on);
    Action("tbtnNdlDown")->setChecked(on);
    // Dot size can only be used while needle points are shown.
    Action("tbtnDotSize")->setEnabled(on);
    view_->RedrawView();
}

void TViewForm::tbtnDotSizeClick() {
    // Ignored unless needle points are shown; the check mark is re-synced either way.
    if (view_->GetShowNeedlePoints())
        view_->SetDotSize(!view_->GetDotSize());
    Action("tbtnDotSize")->setChecked(view_->GetDotSize());
    view_->RedrawView();
}

void TViewForm::tbtnEachClick() {
    view_->SetShowEachBlock(!view_->GetShowEachBlock());
    Action("tbtnEach")->setChecked(view_->GetShowEachBlock());
    view_->RedrawView();
}

// ---- Host ----

void TViewForm::DisableEachBlockButton() {
    // Disables the block toggle button.
    Action("tbtnEach")->setEnabled(false);
}

void TViewForm::RaiseEachBlockButton() {
    // Only unchecks the button; the view's show-each-block setting is not changed.
    Action("tbtnEach")->setChecked(false);
}

void TViewForm::ShowIndicators(const IndicatorState& state) {
    // The pairs name the labels made in CreateIndicatorColumn. An empty state, as a failed
    // LoadDesign passes, hides all of them.
    const std::pair<const char*, bool> shown[] = {
        {"ImageNeedleIndi", state.needle}, {"ImageScaleIndi", state.adjust},
        {"ImageRepeatIndi", state.repeat}, {"ImageFrmoutIndi", state.frameOut},
        {"ImageOffsetIndi", state.offset}, {"ImageDirtyIndi", state.dirty}};
    for (auto [name, on] : shown)
        indicators_[name]->setVisible(on);
}

void TViewForm::SetStatusText(const std::string& text) {
    // Only the second status panel carries text.
    statusPanels_[1]->setText(QString::fromStdString(text));
}

void TViewForm::ShowStitchLabels(const std::string& number, const std::string& function, const std::string& x,
                                 const std::string& y) {
    lbCurrentNumber->setText(QString::fromStdString(number));
    // An empty function text leaves the previous one, starting at "-", in place.
    if (!function.empty())
        lbFunction->setText(QString::fromStdString(function));
    lbThreadX->setText(QString::fromStdString(x));
    lbThreadY->setText(QString::fromStdString(y));
}

// ---- Closing ----

void TViewForm::RemoveOpenDesign(const std::string&) {
    // The name passed in is not used; the current design is released.
    ReleaseDesign();
}

void TViewForm::reject() {
    // closing_ makes a second close request that arrives while FormCloseQuery runs return at once.
    if (closing_)
        return;
    closing_ = true;
    const bool mayClose = view_->FormCloseQuery();
    closing_ = false;
    if (!mayClose)
        return;
    // The design is released only once the close is allowed.
    ReleaseDesign();
    QDialog::reject();
}

void TViewForm::closeEvent(QCloseEvent* event) {
    reject();
    // reject leaves the window visible when the query refused, so the event is ignored to keep it
    // open.
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

} // namespace lan
