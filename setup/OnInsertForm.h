#pragma once
// The box after a driver installation: switch the machine on and connect it.
#include <QDialog>

class TfrmOnInsert : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOnInsert(QWidget* parent);
};
