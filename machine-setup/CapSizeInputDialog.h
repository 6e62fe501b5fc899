#pragma once
// The height dialog of the cap frame: "Size Height:" in mm, at most two digits.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class TdlgCapSizeInput : public QDialog {
    Q_OBJECT
public:
    enum Result : int { kResultOk = 1, kResultCancel = 2 };

    explicit TdlgCapSizeInput(QWidget* owner = nullptr);

    // Keeps the caller's text: the field shows the number it holds, and OK
    // writes the field's text back into it.
    void BindHeightText(std::string* text);

    void edSizeCapChange();
    void OKBtnClick();

private:
    QLineEdit* edSizeCap_ = nullptr;
    QPushButton* OKBtn_ = nullptr;
    QPushButton* CancelBtn_ = nullptr;
    std::string* heightText_ = nullptr;
    int value_ = 0;
    bool changing_ = false;
};
