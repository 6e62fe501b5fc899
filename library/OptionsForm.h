#pragma once
// "frmOptions": the number of needles of the workshop's machines (6 to 15),
// which lays out the needle dialog's panels. OK stores it.
#include <QDialog>
#include <QGroupBox>

class QLineEdit;
class QPushButton;
class QSlider;
class TUpDown;

namespace library {

// The group "Number of Needle": a track bar, an edit and its up-down, each
// holding the count within 6..15 while the edit shows the last number taken.
class TNeedleCountBox : public QGroupBox {
public:
    static constexpr int kMinNeedles = 6;
    static constexpr int kMaxNeedles = 15;
    explicit TNeedleCountBox(QWidget* parent);
    // Shows a stored count (held to the range by the track bar and the up-down).
    void Show(int count);
    int Position() const;

    void tbNeedleTypeChange();
    void edNeedleTypeChange();

    QSlider* tbNeedleType = nullptr;
    QLineEdit* edNeedleType = nullptr;
    TUpDown* udNeedleType = nullptr;

private:
    int taken_ = kMaxNeedles;
};

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* owner = nullptr);

    // The count read at creation (NDLSPEC/NdlNumber), as stored.
    int NeedleCount() const { return needleCount_; }

    void FormCreate();
    void Button1Click();
    void Button2Click();

    TNeedleCountBox* gbNeedle = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    int needleCount_ = TNeedleCountBox::kMaxNeedles;
};

} // namespace library
