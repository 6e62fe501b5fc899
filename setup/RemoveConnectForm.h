#pragma once
// The box before a driver installation: unplug the machine first.
#include <QDialog>

class TfrmRemoveConnect : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNext = 1;
    static constexpr int kCancel = 2;
    // hideNote: the XP note means nothing on Windows 9x.
    TfrmRemoveConnect(bool hideNote, QWidget* parent);
};
