#pragma once
// The link program's main window as the window benchmarks start it: on
// fresh settings, without the communication choice, shown at a size.
#include <QApplication>
#include <QSize>

#include "link/LinkSettings.h"
#include "link/MainForm.h"

namespace benchdesign {

inline void StartMainWindow(TMainForm& form, QSize size) {
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    form.FormCreate();
    form.resize(size);
    form.show();
    QApplication::processEvents();
}

} // namespace benchdesign
