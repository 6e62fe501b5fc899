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

RealTimeScope::RealTimeScope() : saved_(platform::TimeScale()) { platform::SetTimeScale(1.0); }
RealTimeScope::~RealTimeScope() { platform::SetTimeScale(saved_); }

} // namespace testsupport
