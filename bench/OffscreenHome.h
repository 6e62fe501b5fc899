#pragma once
// The window benchmarks run the link program's windows on Qt's offscreen
// platform, with settings and runtime folders of their own that go away
// with the program.
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

namespace benchdesign {

class OffscreenHome {
public:
    OffscreenHome() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("XDG_CONFIG_HOME", (Path() + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (Path() + "/runtime").c_str(), 1);
        ::setenv("HOME", Path().c_str(), 1);
    }
    std::string Path() const { return home_.path().toStdString(); }

private:
    QTemporaryDir home_;
};

} // namespace benchdesign
