#pragma once
// The progress window of a serial design transfer, with its Cancel button.
#include <QDialog>
#include <cstdint>

class QProgressBar;
class QPushButton;

class TprogForm : public QDialog {
    Q_OBJECT
public:
    // Centred on the owner (the main window), on top of the other windows.
    explicit TprogForm(QWidget* owner = nullptr);

    // The transfer sets the bar's maximum, position and step and advances it.
    void SetMax(int maximum);
    void SetPosition(int position);
    void SetStep(int step);
    void StepIt();

    bool IsCancelled() const { return cancelFlag_ != 0; }
    void btnCanselClick();

    QProgressBar* ProgBar = nullptr;
    QPushButton* btnCansel = nullptr;

    // Escape and the window's close box leave the transfer running: only the
    // Cancel button stops it.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::uint8_t cancelFlag_ = 0;
    int step_ = 1;
};
