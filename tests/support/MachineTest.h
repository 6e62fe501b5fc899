#pragma once
// Small pieces the tests of modal windows that talk to the simulated machine share.
#include "platform/Dialogs.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace testsupport {

// Modal windows run their own event loop while script runs inside it; a
// window the script leaves open is closed then, so no test hangs.
inline void RunModalWindowsWith(std::function<void(QDialog&)> script) {
    platform::SetModalHook([script = std::move(script)](QDialog& dialog) {
        QPointer<QDialog> guard(&dialog);
        QTimer::singleShot(0, &dialog, [script, guard] {
            script(*guard);
            if (guard && guard->isVisible())
                guard->done(QDialog::Rejected);
        });
        return dialog.exec();
    });
}

} // namespace testsupport
