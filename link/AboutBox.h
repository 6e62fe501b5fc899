#pragma once
// The about box: created once at start and shown modally from "&About".
#include <QDialog>

class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);

    // Shows the box modally (through platform::ExecModal); the result is OK.
    int ShowModalBox();

    QPushButton* OKButton = nullptr;
};
