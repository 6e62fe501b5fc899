/*
 * Builds the about box from four texts: the caption becomes the window title and the other three
 * are labels beside the program icon, above one default OK button that accepts. The box has a
 * fixed size and is centred on the primary screen each time it is shown modally.
 */
#include "widgets/AboutBox.h"

#include "platform/Dialogs.h"
#include "platform/WindowSize.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TAboutTexts LinkAboutTexts() {
    return {"About QIMRA Link", "Qimra Link", "Version  A3.09", "Qimra"};
}

TAboutTexts LanAboutTexts() {
    return {"About", "QIMRALink LAN", "Version A1.09", "Qimra"};
}

TAboutBox::TAboutBox(QWidget* owner, const TAboutTexts& texts) : QDialog(owner) {
    setObjectName("AboutBox");
    setWindowTitle(texts.caption);

    auto* programIcon = new QLabel(this);
    programIcon->setObjectName("ProgramIcon");
    // With no application window icon set, the style's computer icon is used, so the icon label is
    // never left blank.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    programIcon->setPixmap(icon.pixmap(32, 32));

    auto* productName = new QLabel(texts.productName, this);
    productName->setObjectName("ProductName");
    auto* version = new QLabel(texts.version, this);
    version->setObjectName("Version");
    auto* copyright = new QLabel(texts.copyright, this);
    copyright->setObjectName("Copyright");

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* panel = new QGridLayout;
    // The icon spans rows 0 to 2 in column 0, beside all three texts, and column 1 stretches so
    // the texts take any spare width.
    panel->addWidget(programIcon, 0, 0, 3, 1, Qt::AlignTop);
    panel->addWidget(productName, 0, 1);
    panel->addWidget(version, 1, 1);
    panel->addWidget(copyright, 2, 1);
    panel->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panel);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    setFixedSize(300, 180);
}

int TAboutBox::ShowModalBox() {
    // The box is centred before it runs, and the result is whatever platform::ExecModal returns;
    // OK ends it through accept.
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
    return platform::ExecModal(*this);
}
