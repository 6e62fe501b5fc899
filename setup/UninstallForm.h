#pragma once
// The box before the link program's installation: uninstall an older one first.
#include <QDialog>

class TfrmUninstall : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContinue = 1;
    static constexpr int kCancel = 2;
    explicit TfrmUninstall(QWidget* parent);
};
