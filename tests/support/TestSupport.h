#pragma once
// Helpers shared by the test programs of the Qt folders: the file helpers, and
// the settings store and program clock of this test process.
#include "tests/support/core/TestFiles.h"

#include <filesystem>
#include <functional>

class QColor;
class QListWidget;

namespace testsupport {

// Wipes the settings store of this test process.
void ClearSettings();

// A time-out for waiting until something happens (a reply, bytes on the
// line): ten times what the program allows, since such a wait ends as soon as
// the thing happens and a loaded test machine must not fail it.
constexpr int Generous(int programMs) { return programMs * 10; }

// Processes the main thread's events until pred holds; false after a generous
// time-out (see Generous).
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);

// Runs body with no file of this process allowed to grow past maxBytes (as on
// a full drive); a write past it fails instead of ending the process.
void WithFileSizeLimit(std::size_t maxBytes, const std::function<void()>& body);

// The colour drawn at the left part of row's colour box, whose left edge is
// swatchLeft from the row's (left of any text on it).
QColor SwatchColour(QListWidget* list, int row, int swatchLeft);

// A small tape design of one colour and a few dozen moves, written to path.
std::filesystem::path WriteSampleTape(const std::filesystem::path& path);

// Runs the program clock at the given scale while it exists.
class TimeScaleScope {
public:
    explicit TimeScaleScope(double scale);
    ~TimeScaleScope();
    TimeScaleScope(const TimeScaleScope&) = delete;
    TimeScaleScope& operator=(const TimeScaleScope&) = delete;

private:
    double saved_;
};

// Runs the program clock at real speed while it exists, for tests whose
// bounds lie closer together than a loaded machine keeps at the fast clock.
class RealTimeScope : public TimeScaleScope {
public:
    RealTimeScope() : TimeScaleScope(1.0) {}
};

} // namespace testsupport
