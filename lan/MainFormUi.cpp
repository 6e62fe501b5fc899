// The main window's controls: menus, the tool bar with the connection
// indicator, the status bar and the break signal's timer.
#include "lan/MainForm.h"

#include "platform/Clock.h"
#include "platform/WindowSize.h"
#include "widgets/ActionTable.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace lan {

namespace {
constexpr QSize kButtonSize(27, 26);
constexpr int kImageSide = 20;

// The tool buttons' pictures: the window arrangements they make, and a design.
enum class Picture { TileVertical, TileHorizontal, Cascade, Pattern };

QIcon DrawPicture(Picture picture) {
    QPixmap pixmap(kImageSide, kImageSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 1));
    auto window = [&](const QRect& r) {
        painter.fillRect(r, Qt::white);
        painter.drawRect(r);
        painter.fillRect(QRect(r.left() + 1, r.top() + 1, r.width() - 1, 3), QColor(0, 0, 128));
    };
    switch (picture) {
    case Picture::TileVertical:
        window({1, 2, 8, 15});
        window({10, 2, 8, 15});
        break;
    case Picture::TileHorizontal:
        window({1, 1, 17, 8});
        window({1, 10, 17, 8});
        break;
    case Picture::Cascade:
        window({1, 1, 11, 9});
        window({4, 4, 11, 9});
        window({7, 7, 11, 9});
        break;
    case Picture::Pattern: {
        painter.fillRect(QRect(1, 1, 17, 17), QColor(255, 255, 224));
        painter.drawRect(QRect(1, 1, 17, 17));
        painter.setPen(QPen(QColor(200, 0, 0), 1));
        const QPoint stitches[] = {{3, 15}, {6, 4}, {9, 15}, {12, 4}, {15, 15}};
        painter.drawPolyline(stitches, 5);
        break;
    }
    }
    return QIcon(pixmap);
}

} // namespace

void TMainForm::CreateForm() {
    setObjectName("MainForm");
    setWindowTitle("QIMRA LAN");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    setPalette(QPalette(QColor(kSilver)));
    resize(800, 600);
    platform::CentreOnScreen(*this);

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName("MdiArea");
    setCentralWidget(mdiArea_);

    tmBreakSignal_ = new QTimer(this);
    tmBreakSignal_->setObjectName("tmBreakSignal");
    tmBreakSignal_->setInterval(platform::ScaledInterval(kBreakSignalMs));
    connect(tmBreakSignal_, &QTimer::timeout, this, &TMainForm::tmBreakSignalTimer);

    CreateMenus();
    CreateToolBar();
    statusBar()->setObjectName("StatusBar");
    UpdateConnectionState();
}

void TMainForm::CreateMenus() {
    actiontable::TBuilder build(this, &actions_, &menus_);
    QMenu* file = build.AddMenu(menuBar(), "File1", "File(&F)",
                                {{"EnvironmentoptionO1", "Environment options(&O)"}, {}});
    QMenu* language = build.AddMenu(file, "Language2", "Language(&L)",
                                    {{"English2", "English(&E)"}, {"Japanese2", "Other"}});
    actions_["Language2"] = language->menuAction();
    build.AddItems(file, {{}, {"FileExit1", "Exit(&X)"}});

    build.AddMenu(menuBar(), "ConnectionC1", "Connection(&C)",
                  {{"OpenO1", "Open(&O)"}, {"BreakB1", "Break(&B)"}});
    // The design library opens from the menu bar's own item.
    build.AddItems(menuBar(), {{"PatternP2", "Pattern(&P)"}});
    QMenu* windows = build.AddMenu(menuBar(), "Window1", "Window(&W)",
                                   {{"TileVertical", "Tile vertical(&T)"},
                                    {"TileHorizontal", "Tile horizontal(&I)"},
                                    {"TileCascade", "Cascade(&C)"},
                                    {}});
    connect(windows, &QMenu::aboutToShow, this, &TMainForm::UpdateWindowMenu);
    build.AddMenu(menuBar(), "Help1", "Help(&H)", {{"Help", "Help(&H)"}, {"HelpAbout1", "About(&A)"}});

    for (const char* name : {"English2", "Japanese2"})
        Action(name)->setCheckable(true);
    Action("TileVertical")->setIcon(DrawPicture(Picture::TileVertical));
    Action("TileHorizontal")->setIcon(DrawPicture(Picture::TileHorizontal));
    Action("TileCascade")->setIcon(DrawPicture(Picture::Cascade));
    Action("TileVertical")->setStatusTip("Tile vertical");
    Action("TileHorizontal")->setStatusTip("Tile horizontal");
    Action("TileCascade")->setStatusTip("Cascade");

    connect(Action("EnvironmentoptionO1"), &QAction::triggered, this, &TMainForm::EnvironmentoptionO1Click);
    connect(Action("English2"), &QAction::triggered, this, &TMainForm::English2Click);
    connect(Action("Japanese2"), &QAction::triggered, this, &TMainForm::Japanese2Click);
    connect(Action("FileExit1"), &QAction::triggered, this, &TMainForm::FileExit1Execute);
    connect(Action("OpenO1"), &QAction::triggered, this, &TMainForm::OpenO1Click);
    connect(Action("BreakB1"), &QAction::triggered, this, &TMainForm::BreakB1Click);
    connect(Action("TileVertical"), &QAction::triggered, this, &TMainForm::TileVerticalClick);
    connect(Action("TileHorizontal"), &QAction::triggered, this, &TMainForm::TileHorizontalClick);
    connect(Action("TileCascade"), &QAction::triggered, this, &TMainForm::TileCascadeClick);
    connect(Action("Help"), &QAction::triggered, this, &TMainForm::HelpClick);
    connect(Action("HelpAbout1"), &QAction::triggered, this, &TMainForm::HelpAbout1Execute);
}

void TMainForm::UpdateWindowMenu() {
    // Below the arrangements: one item per machine window, the active one ticked.
    QMenu* menu = Menu("Window1");
    for (QAction* action : windowListActions_) {
        menu->removeAction(action);
        action->deleteLater();
    }
    windowListActions_.clear();
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* window = windows[i];
        QString title = window->windowTitle();
        title.replace('&', "&&");
        const QString number = i < 9 ? QString("&%1").arg(i + 1) : QString::number(i + 1);
        QAction* action = menu->addAction(number + ' ' + title);
        action->setCheckable(true);
        action->setChecked(window == mdiArea_->activeSubWindow());
        connect(action, &QAction::triggered, this, [this, shown = QPointer<QMdiSubWindow>(window)] {
            if (shown)
                mdiArea_->setActiveSubWindow(shown);
        });
        windowListActions_.push_back(action);
    }
}

void TMainForm::CreateToolBar() {
    QToolBar* bar = addToolBar("ToolBar1");
    bar->setObjectName("ToolBar1");
    bar->setMovable(false);
    bar->setIconSize(QSize(kImageSide, kImageSide));

    pnlClientConnection_ = new QLabel("0", bar);
    pnlClientConnection_->setObjectName("pnlClientConnection");
    pnlClientConnection_->setFixedSize(kButtonSize);
    pnlClientConnection_->setAlignment(Qt::AlignCenter);
    pnlClientConnection_->setFrameShape(QFrame::Panel);
    pnlClientConnection_->setFrameShadow(QFrame::Sunken);
    pnlClientConnection_->setToolTip("Disconnect indicator");
    pnlClientConnection_->setStatusTip("Disconnect indicator");
    SetIndicatorColour(kSilver);
    bar->addWidget(pnlClientConnection_);
    bar->addSeparator();
    bar->addAction(Action("TileVertical"));
    bar->addAction(Action("TileHorizontal"));
    bar->addAction(Action("TileCascade"));
    bar->addSeparator();

    auto* patternSelect = new QAction(DrawPicture(Picture::Pattern), "Pattern select", this);
    patternSelect->setObjectName("tbPatternSelect");
    patternSelect->setStatusTip("Pattern select");
    actions_["tbPatternSelect"] = patternSelect;
    bar->addAction(patternSelect);
    connect(patternSelect, &QAction::triggered, this, &TMainForm::PatternP2Click);
    connect(Action("PatternP2"), &QAction::triggered, this, &TMainForm::PatternP2Click);
}

} // namespace lan
