// Entry of every test program: Qt on its offscreen platform, a private
// settings folder and runtime folder per process, and a fast test clock.
#include "platform/Clock.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions() {
    // Leaks inside the system's font and display libraries, not ours; and
    // libfuse's, whose folder handles a listing by another program of a
    // test's stuck folder may leave open when it is unmounted.
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libglib\nleak:libfuse3\n";
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const std::string base = home.path().toStdString();
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    ::setenv("HOME", base.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    platform::SetTimeScale(0.1);
    return RUN_ALL_TESTS();
}
