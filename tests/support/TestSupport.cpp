#include "tests/support/TestSupport.h"

#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QSettings>

namespace testsupport {
namespace fs = std::filesystem;

void ClearSettings() {
    QSettings store(QSettings::IniFormat, QSettings::UserScope, "Qimra",
                    QString::fromStdString(platform::SettingsApplication()));
    store.clear();
    store.sync();
}

TimeScaleScope::TimeScaleScope(double scale) : saved_(platform::TimeScale()) {
    platform::SetTimeScale(scale);
}
TimeScaleScope::~TimeScaleScope() {
    platform::SetTimeScale(saved_);
}

} // namespace testsupport
