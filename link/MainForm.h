#pragma once
// The link program's main window: an MDI frame holding one window per open design.
#include <QMainWindow>

class QMdiArea;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QMdiArea* MdiArea() const { return mdiArea_; }

private:
    QMdiArea* mdiArea_ = nullptr;
};

// The one main window of the program while it exists.
extern TMainForm* MainForm;
