#pragma once
// The about box: created once at start by the program's entry and shown
// modally from the Help menu. Each program gives its own texts.
#include <QDialog>
#include <QString>

class QPushButton;

struct TAboutTexts {
    QString caption;
    QString productName;
    QString version;
    QString copyright;
};

// The texts of each program.
TAboutTexts LinkAboutTexts();
TAboutTexts LanAboutTexts();

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr, const TAboutTexts& texts = LinkAboutTexts());

    // Shows the box modally (through platform::ExecModal); the result is OK.
    int ShowModalBox();

    QPushButton* OKButton = nullptr;
};
